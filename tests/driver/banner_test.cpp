#include <gtest/gtest.h>
#include <cstdio>
#include <string>

TEST(Banner, VersionSwitchPrintsBanner) {
    FILE *p = popen(INSTALL_BIN " -v", "r");
    ASSERT_NE(p, nullptr);
    std::string out; char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0);
    EXPECT_NE(out.find("3.20.20"), std::string::npos);
}
