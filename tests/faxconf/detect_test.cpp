// Detection against simulated machines: the type of every identification reply, the
// misbehaving devices, and the waits on the virtual clock.
#include <gtest/gtest.h>

#include "faxconf/faxconf.h"
#include "faxconf/ports.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Loads a machine the way the program does: FAXCONF_PORTS naming a machine file.
class Machine : public ::testing::Test {
protected:
    void load(const std::string &text) {
        ports_close();
        // One file per process: ctest runs the cases side by side.
        std::string path =
            testing::TempDir() + "faxconf_machine_" + std::to_string(getpid()) + ".txt";
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
        setenv("FAXCONF_PORTS", ("sim:" + path).c_str(), 1);
        ASSERT_TRUE(ports_open());
        init_channel_table(channel_table);
    }
    int detect() {
        testing::internal::CaptureStdout();
        int n = detect_channels(0, CHANNEL_COUNT, channel_table);
        out = testing::internal::GetCapturedStdout();
        return n;
    }
    void TearDown() override {
        ports_close();
        std::remove(
            (testing::TempDir() + "faxconf_machine_" + std::to_string(getpid()) + ".txt").c_str());
        unsetenv("FAXCONF_PORTS");
    }
    std::string out;
};

struct TypeCase {
    const char *settings;
    int type;
};

// Every identification reply at its own candidate address, all in one machine.
TEST_F(Machine, EveryReplyGetsItsType) {
    const TypeCase cases[] = {
        {"class=0 subtype=0 last=0xA8", 1},
        {"class=0 subtype=1", 2},
        {"class=1", 3},
        {"class=2", 4},
        {"class=4", 6},
        {"class=3 subtype=3", 7},
        {"class=3 subtype=2", 8},
        {"class=0 subtype=0 last=0xA6", 9},
        {"class=0 subtype=0 last=0xA7", 0}, // counted, but no type
        {"class=3 subtype=1", 0},
        {"class=5", 0},
        {"class=7 subtype=3", 0},
        {"class=0xF9 subtype=0x70", 3}, // only the low 3 bits are the class
        {"class=0x08 subtype=0x31", 2}, // only the low 4 bits are the subtype
        {"class=0 subtype=0x10 last=0xA8", 1},
        {"class=0 subtype=2 last=0xA8", 0},
    };
    std::string text;
    int n = 0;
    for (const TypeCase &c : cases) {
        char port[16];
        std::snprintf(port, sizeof port, "0x%x ", candidate_ports[n * 4 + 1]);
        text += std::string(port) + c.settings + "\n";
        n++;
    }
    load(text);
    EXPECT_EQ(detect(), n);
    for (int i = 0; i < CHANNEL_COUNT; i++) {
        int expected = (i % 4 == 1 && i / 4 < n) ? cases[i / 4].type : 0;
        EXPECT_EQ(channel_table[i].type, expected)
            << "index " << i << ": " << (i / 4 < n ? cases[i / 4].settings : "");
    }
    // One report line per typed channel, none for the untyped ones.
    EXPECT_NE(out.find("\tQX-10 Basic Fax Channel at address 360\n"), std::string::npos) << out;
    size_t lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(lines, 11u) << out;
}

struct DeviceCase {
    const char *settings;
    bool counted;
    int type;
    bool reported_silent;
};

// Devices that are slow, silent or break off: counted or not, and what type.
TEST_F(Machine, MisbehavingDevices) {
    const DeviceCase cases[] = {
        {"class=2 sync=never", false, 0, true},
        {"class=2 sync=3", true, 4, false}, // answers on a later attempt
        {"class=2 deaf", false, 0, true},
        {"class=2 latency=900", true, 4, false}, // slow, inside the 1 s limit
        {"class=2 reset=7800", true, 4, false},  // slow out of reset
        {"class=2 reset=9000", false, 0, false}, // beyond the 8 s reset wait
        {"class=2 reset=never", false, 0, false},
        {"class=2 reset=50", false, 0, false}, // ready before it was drained
        {"class=2 stuck", false, 0, false},
        {"class=2 stale=7", true, 4, false},           // leftovers drained by the reset
        {"class=1 stop=1", true, 3, false},            // the class byte came
        {"class=1 stop=0", true, 0, false},            // nothing came: zeros, class 0
        {"class=0 last=0xA8 stop=31", true, 0, false}, // the last byte is missing
    };
    for (const DeviceCase &c : cases) {
        SCOPED_TRACE(c.settings);
        load(std::string("0x280 ") + c.settings + "\n");
        EXPECT_EQ(detect(), c.counted ? 1 : 0);
        EXPECT_EQ(channel_table[16].type, c.type);
        EXPECT_EQ(out.find("No answer from the device at address 280") != std::string::npos,
                  c.reported_silent)
            << out;
        ports_close();
    }
}

TEST_F(Machine, EmptyMachineIsScannedWithoutWaiting) {
    load("");
    EXPECT_EQ(detect(), 0);
    EXPECT_EQ(out, "");
    EXPECT_LT(sim_elapsed_ms(), 55u);
}

// Every address holds a slow or silent device: minutes of waiting on the virtual clock,
// which the test's time limit keeps to real milliseconds.
TEST_F(Machine, FullScanOfSlowAndSilentDevices) {
    const char *kinds[] = {"sync=never", "class=1 stop=0", "class=2 reset=8000",
                           "class=4 latency=950", "reset=never"};
    std::string text;
    for (int i = 0; i < CHANNEL_COUNT; i++) {
        char line[64];
        std::snprintf(line, sizeof line, "0x%x %s\n", candidate_ports[i], kinds[i % 5]);
        text += line;
    }
    load(text);
    int n = detect();
    // The 13 that never synchronise and the 12 never out of reset are not counted.
    EXPECT_EQ(n, 39);
    EXPECT_GT(sim_elapsed_ms(), 10u * 60 * 1000);
}

TEST_F(Machine, WaitsCountWholeTicks) {
    load("0x350\n");
    uint64_t t0 = sim_elapsed_ms();
    delay_ms(54); // less than a tick: the deadline is now
    EXPECT_LT(sim_elapsed_ms() - t0, 55u);
    t0 = sim_elapsed_ms();
    delay_ms(1000); // 18 ticks
    uint64_t waited = sim_elapsed_ms() - t0;
    EXPECT_GE(waited, 17u * 1000 / 18.2);
    EXPECT_LE(waited, 19u * 1000 / 18.2 + 2);
    // A channel with nothing to say: the read times out after its second and gives 0.
    t0 = sim_elapsed_ms();
    EXPECT_EQ(read_byte(0x350, 1000), 0);
    waited = sim_elapsed_ms() - t0;
    EXPECT_GE(waited, 18u * 1000 / 18.2);
    EXPECT_LE(waited, 20u * 1000 / 18.2 + 2);
}

TEST(SimulatorFile, BadDescriptionsAreRefusedWithTheirLineAndWhy) {
    struct Case {
        const char *text, *error;
    } bad[] = {
        {"0x350 colour=3\n", "line 1: unknown setting \"colour=3\""},
        {"0x350 colour=x\n", "line 1: unknown setting \"colour=x\""}, // not "not a number"
        {"0x350 colour=never\n", "line 1: unknown setting \"colour=never\""},
        {"0x350 loud\n", "line 1: unknown setting \"loud\""},
        {"0x350 class=300\n", "line 1: a byte is 0 to 255 in \"class=300\""},
        {"0x350 class=x\n", "line 1: not a number in \"class=x\""},
        {"zz class=1\n", "line 1: "},
        {"0x350\n0x352 class=1\n", "line 2: "},
        {"0x350 stop=never\n", "line 1: \"never\" does not fit \"stop=never\""},
    };
    for (const Case &c : bad) {
        char error[300] = "";
        EXPECT_FALSE(sim_load_text(c.text, error, sizeof error)) << c.text;
        EXPECT_NE(std::string(error).find(c.error), std::string::npos) << error;
    }
    char error[300] = "";
    EXPECT_TRUE(
        sim_load_text("# nothing\n\n  0x350 class=1 # a comment\n0x354\n", error, sizeof error))
        << error;
    sim_unload();
}

} // namespace
