// The helper that decodes a library's next small members ahead of the caller, against the
// caller alone: the same bytes, status, error text, damaged framing block and input left
// over for every member of a library, whole, damaged, rewritten between two members and
// with a read of the library failing; its results taken only where the bytes are equal.
#include "press_helpers.h"

#include "install/format/libformat.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using support::noise_bytes;

// One sub-file of a library: its bytes, and how it is stored.
struct Member {
    std::string name;
    Bytes data;
    bool compressed = true;
    long damage_at = -1; // a stored byte flipped; -2: the last one (a check byte)
    long cut = 0;        // stored bytes left off the end (the header tells the shorter size)
};

// The library: headers and stored data back to back; where each member's data begins.
struct Library {
    Bytes bytes;
    std::vector<long> data_at;
    std::vector<long> stored, full;
    std::vector<unsigned> technique;
};

Library build(const std::vector<Member> &members) {
    Library lib;
    for (const Member &m : members) {
        Bytes stored = m.data;
        if (m.compressed) stored = frame(lh5_encode(m.data.data(), m.data.size()));
        if (m.cut) stored.resize(stored.size() - (size_t)m.cut);
        if (m.damage_at >= 0) stored[(size_t)m.damage_at] ^= 0x10;
        if (m.damage_at == -2) stored.back() ^= 0x10;
        LibHeader h{};
        h.date_time = 0x5A210000;
        h.stored_size = stored.size();
        h.full_size = m.data.size();
        h.flags = LIB_FLAG_LAST;
        h.technique = m.compressed ? TECH_COMPRESSED : TECH_STORED;
        snprintf(h.name, sizeof h.name, "%s", m.name.c_str());
        unsigned char raw[LIB_HEADER_LEN];
        lib_header_pack(&h, raw);
        lib.bytes.insert(lib.bytes.end(), raw, raw + LIB_HEADER_LEN);
        lib.data_at.push_back((long)lib.bytes.size());
        lib.stored.push_back((long)stored.size());
        lib.full.push_back((long)m.data.size());
        lib.technique.push_back(h.technique);
        lib.bytes.insert(lib.bytes.end(), stored.begin(), stored.end());
    }
    return lib;
}

using Outcome = PressOutcome;

std::string show(const Outcome &o) {
    return "rc " + std::to_string(o.rc) + " '" + o.message + "' " + std::to_string(o.out.size()) +
           " bytes, budget " + std::to_string(o.budget) + ", left " + std::to_string(o.left) +
           ", block " + std::to_string(o.damaged);
}

// A library of many small members as an installation has them: text, program-like bytes,
// noise, runs, stored ones between, an empty one, ones of several reads of stored data,
// and one that expands past the helper's bound.
std::vector<Member> usual_members() {
    std::vector<Member> m;
    for (unsigned i = 0; i < 24; i++) {
        Member x;
        x.name = "F" + std::to_string(i) + ".DAT";
        size_t n = 200 + (i * 977) % 8000;
        switch (i % 4) {
        case 0: x.data = text_like(n, i); break;
        case 1: x.data = noise_bytes(n, i, 12); break;
        case 2: x.data = noise_bytes(n, i); break;
        default: x.data.assign(n, (unsigned char)i); break;
        }
        x.compressed = i % 6 != 5;
        m.push_back(x);
    }
    m.push_back({"EMPTY.DAT", {}});
    m.push_back({"WIDE.DAT", noise_bytes(70000, 7)});      // two reads of stored data
    m.push_back({"BIG.DAT", noise_bytes(250000, 10, 40)}); // three
    m.push_back({"LONG.DAT", text_like(300000, 8)});
    m.push_back({"HUGE.DAT", text_like(2200000, 11)}); // expands past the helper's bound
    m.push_back({"LAST.DAT", text_like(5000, 9)});
    return m;
}

class AheadPress : public PressTest {
protected:
    void TearDown() override {
        press_ahead_tune(0);
        press_tune(0, 0);
        PressTest::TearDown();
    }

    // Expands every compressed member in order, each with the hint the install pass gives
    // (the next member's header), on one thread or with the helper; the outcome of each.
    std::vector<Outcome> expand_all(int lib, const Library &l, bool helper,
                                    std::function<void(size_t)> before = nullptr) {
        press_tune(helper ? 2 : 1, 0);
        press_ahead_tune(helper ? 1 : 0);
        std::vector<Outcome> all;
        for (size_t i = 0; i < l.data_at.size(); i++) {
            if (l.technique[i] != TECH_COMPRESSED) continue;
            if (before) before(i);
            long next = i + 1 < l.data_at.size() ? l.data_at[i + 1] - LIB_HEADER_LEN
                                                 : l.data_at[i] + l.stored[i];
            EXPECT_EQ(os_seek(lib, l.data_at[i], OS_SEEK_SET, nullptr), 0);
            press_ahead(lib, next);
            Outcome o;
            press_output().clear();
            press_message().clear();
            o.rc = press(PRESS_DECOMPRESS, 0, lib, 0, nullptr, collect_output, record_error,
                         record_error, l.stored[i], l.full[i], &o.budget, &o.left, 1, 1);
            o.message = press_message();
            o.out = press_output();
            o.damaged = press_damaged_block();
            all.push_back(o);
        }
        return all;
    }

    // The library as T:\LIB.RED, open for reading.
    int open_library(const Library &l) { return put("LIB.RED", l.bytes); }

    void expect_alike(const std::vector<Outcome> &one, const std::vector<Outcome> &two) {
        ASSERT_EQ(one.size(), two.size());
        for (size_t i = 0; i < one.size(); i++)
            EXPECT_TRUE(one[i] == two[i])
                << "member " << i << ": " << show(one[i]) << " against " << show(two[i]);
    }

    // Rewrites bytes of the library file in place, beside the layer.
    void rewrite(long at, const Bytes &b) {
        int fd = ::open((dir + "/LIB.RED").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, b.data(), b.size(), at), (ssize_t)b.size());
        ::close(fd);
    }
};

TEST_F(AheadPress, MembersExpandAsOnOneThreadWholeAndDamaged) {
    struct Case {
        const char *name;
        std::function<void(std::vector<Member> &)> change;
        long taken; // members the helper's results stand for
    } cases[] = {
        // all small ones but the first (the caller's before any hint)
        {"whole", [](std::vector<Member> &) {}, 23},
        // a stream bit, a check byte, the stream cut short: the helper has no result, and
        // the caller reports the damage as always
        {"damaged",
         [](std::vector<Member> &m) {
             m[0].damage_at = 100;
             m[2].damage_at = 9;
             m[3].cut = 3;
             m[4].damage_at = -2;               // the last block's check value
             m[26].damage_at = 2 * 61440 + 500; // in the third read of three
         },
         19},
        // the member that follows a damaged one still comes from the helper
        {"damaged last", [](std::vector<Member> &m) { m.back().damage_at = 20; }, 22},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Member> members = usual_members();
        c.change(members);
        Library l = build(members);
        int lib = open_library(l);
        std::vector<Outcome> one = expand_all(lib, l, false);
        EXPECT_EQ(press_ahead_tune(0), 0);
        std::vector<Outcome> two = expand_all(lib, l, true);
        EXPECT_EQ(press_ahead_tune(0), c.taken);
        expect_alike(one, two);
        os_close(lib);
        open_handles.pop_back();
    }
}

// The threads of this process, from the host's own list.
size_t threads_now() {
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
    }
    return n;
}

TEST_F(AheadPress, AHelperStartsOnlyWhereAMemberCanBeDecodedAhead) {
    // A library of one member, hinted behind it (its last member being expanded) or at
    // its own header (the library just opened): a thread only for one the helper takes.
    struct Case {
        const char *name;
        Bytes data;
        bool at_own_header;
        size_t threads_more;
    } cases[] = {
        {"small, behind it", text_like(60000, 3), false, 0},
        {"large, at its header", text_like(2200000, 7), true, 0}, // past the helper's bound
        {"small, at its header", text_like(60000, 3), true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        press_reset();
        ASSERT_EQ(press(PRESS_INIT | PRESS_DECOMPRESS, 0, 0, 0, nullptr, nullptr, record_error,
                        record_error, 0, 0, nullptr, nullptr, 0, 0),
                  0);
        press_tune(2, 0);
        Library l = build({{"ONLY.DAT", c.data}});
        int lib = open_library(l);
        size_t before = threads_now();
        press_ahead(lib, c.at_own_header ? 0 : l.data_at[0] + l.stored[0]);
        EXPECT_EQ(threads_now(), before + c.threads_more);
    }
}

TEST_F(AheadPress, ALibraryRewrittenAfterTheHelperReadItGivesItsNewBytes) {
    std::vector<Member> members;
    for (unsigned i = 0; i < 6; i++)
        members.push_back({"M" + std::to_string(i) + ".DAT", noise_bytes(3000, 40 + i)});
    members.push_back({"M6.DAT", noise_bytes(250000, 46)}); // five reads of stored data
    members.push_back({"M7.DAT", noise_bytes(250000, 47)});
    members.push_back({"M8.DAT", text_like(4000, 48)});
    Library before = build(members);
    // The same sizes, other bytes (noise with two of its bytes swapped: the same codes):
    // member 2, and member 6 in its fifth read (its first four blocks went out before
    // the change is seen); members 4 and 7 (in its third read) damaged.
    std::vector<Member> changed = members;
    std::swap(changed[2].data[10], changed[2].data[2000]);
    std::swap(changed[6].data[248000], changed[6].data[248100]);
    ASSERT_NE(changed[2].data, members[2].data);
    Library after = build(changed);
    ASSERT_EQ(after.bytes.size(), before.bytes.size());
    after.bytes[(size_t)after.data_at[4] + 50] ^= 1;
    after.bytes[(size_t)after.data_at[7] + 2 * 61440 + 100] ^= 1;
    ASSERT_NE(Bytes(after.bytes.begin() + after.data_at[6] + 4 * 61440, after.bytes.end()),
              Bytes(before.bytes.begin() + before.data_at[6] + 4 * 61440, before.bytes.end()));
    ASSERT_EQ(Bytes(after.bytes.begin() + after.data_at[6],
                    after.bytes.begin() + after.data_at[6] + 4 * 61440),
              Bytes(before.bytes.begin() + before.data_at[6],
                    before.bytes.begin() + before.data_at[6] + 4 * 61440));

    // what one thread makes of the library as it is now
    int now = put("AFTER.RED", after.bytes);
    std::vector<Outcome> want = expand_all(now, after, false);
    int lib = open_library(before);
    std::vector<Outcome> got = expand_all(lib, before, true, [&](size_t i) {
        if (i != 1) return;
        // the helper has decoded every member after the first one by now
        press_ahead_tune(2);
        rewrite(0, after.bytes);
    });
    // members 1, 3, 5 and 8 from the helper, the others as they are now
    EXPECT_EQ(press_ahead_tune(0), 4);
    expect_alike(want, got);
    EXPECT_EQ(got[2].out, changed[2].data);
    EXPECT_EQ(got[6].out, changed[6].data);
    EXPECT_EQ(got[4].message, PRESS_E_CORRUPT);
    EXPECT_EQ(got[7].message, PRESS_E_CORRUPT);
    EXPECT_EQ(got[7].damaged, 31u); // the first block of the third read
    EXPECT_GT(got[7].out.size(), 0u);
}

TEST_F(AheadPress, AFailingReadOfTheLibraryStrikesAsOnOneThread) {
    std::vector<Member> members = usual_members();
    Library l = build(members);
    // bytes the drive has read before each member's stream (only streams are read here)
    std::vector<long> read_before;
    long total = 0;
    for (size_t i = 0; i < members.size(); i++) {
        read_before.push_back(total);
        if (l.technique[i] == TECH_COMPRESSED && l.full[i]) total += l.stored[i];
    }
    // the read of a member's stream that crosses the set byte fails, once: the second
    // member's, one the helper has decoded, the third of one of three, the last one's
    for (long at : {read_before[1] + 10, read_before[8] + 1, read_before[26] + 2 * 61440 + 7,
                    read_before.back() + 100}) {
        SCOPED_TRACE(at);
        std::vector<Outcome> runs[2];
        for (int helper = 0; helper < 2; helper++) {
            setenv("INSTALL_DRIVES", ("T=" + dir + ",hard,failread=" + std::to_string(at)).c_str(),
                   1);
            platform_init();
            int lib = open_library(l);
            runs[helper] = expand_all(lib, l, helper != 0);
            os_close(lib);
            open_handles.pop_back();
        }
        expect_alike(runs[0], runs[1]);
        size_t failed = 0;
        for (const Outcome &o : runs[1]) failed += o.message == PRESS_E_READ;
        EXPECT_EQ(failed, 1u);
    }
}

} // namespace
