// The FAT volume of a disk image. The allocation table is kept in memory and the
// directories as they are read; every change goes through to the image at once, in
// the order that keeps the volume sound if the run stops between two writes:
// new data first (into clusters the table on the image still calls free), then the
// sectors of the table that changed (every copy), then the directory entry. Releasing
// goes the other way round: the entry first, then the table. The catchable ending
// signals wait while such a group of writes is under way. Every offset is checked
// against the volume's extent, so a damaged image can make a read fail, never a
// write land outside it.
#include "fatimage/fat_volume.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a disk image as a FAT12, FAT16 or FAT32 volume and works on the files and directories
// inside it. load finds where the volume lies, setup turns its boot sector into offsets and sizes,
// and transfers then pass through io. File calls refresh their FatEntry from its directory key and
// slot index, follow chain to the clusters and move data with data_io. Changes start in memory:
// set_fat marks table sectors dirty until commit_fat, and directory edits sit in a cached Dir
// until write_entries. A pointer into a directory's bytes must be fetched again after free_slot,
// which can grow them.
uint16_t u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
// Stores the low 16 bits, low byte first, and drops the rest, so callers can pass a whole cluster
// number: 0x12345 is stored as 45 23. On FAT32 the upper half needs a second put16 at its own
// offset.
void put16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The ending signals wait for a group of writes to be complete.
struct SignalHold {
    // The mask found on entry is put back, rather than the four signals being unblocked, so a hold
    // taken inside another one, or under a caller that already blocks them, does not let them
    // through early. A signal that arrived meanwhile is delivered when the mask is restored.
    sigset_t old;
    SignalHold() {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGINT);
        sigaddset(&s, SIGTERM);
        sigaddset(&s, SIGHUP);
        sigaddset(&s, SIGQUIT);
        sigprocmask(SIG_BLOCK, &s, &old);
    }
    ~SignalHold() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

enum {
    ENT = 32,
    A_RDONLY = 0x01,
    A_VOLID = 0x08,
    A_DIR = 0x10,
    A_ARCH = 0x20,
    // Contains the A_VOLID bit, so a long-name part also looks like a volume label when only that
    // bit is tested; label therefore rules out this exact value first.
    A_LFN = 0x0F,
    // At 32 bytes an entry this bounds a directory at 2 MB, both when dir_of loads one and when
    // free_slot grows one.
    MAX_DIR_ENTRIES = 65536
};

// Floppies written before the boot sector carried its parameters, known by their
// size and the media byte that opens the allocation table (later formats too, for
// images whose boot sector was wiped).
struct OldFormat {
    // The size is the exact length of the image in bytes, and it has to match as well as the media
    // byte, because 0xF9 and 0xF0 each stand for two layouts here.
    uint32_t bytes;
    uint8_t media, per_cluster, fat_sectors;
    uint16_t root_entries;
};
const OldFormat OLD_FORMATS[] = {
    {163840, 0xFE, 1, 1, 64},   {184320, 0xFC, 1, 2, 64},   {327680, 0xFF, 2, 1, 112},
    {368640, 0xFD, 2, 2, 112},  {737280, 0xF9, 2, 3, 112},  {1228800, 0xF9, 1, 7, 224},
    {1474560, 0xF0, 1, 9, 224}, {2949120, 0xF0, 2, 9, 240},
};

bool power_of_two(uint32_t v) { return v && !(v & (v - 1)); }

// The fields of a parameter block that any FAT volume has in range.
bool plausible_bpb(const uint8_t *b) {
    // Checks ranges only; whether the fields agree with each other is left to setup. Sector size
    // and sectors per cluster come out nonzero, which setup needs because it divides by both. The
    // sector total and the table size each have a 16-bit field and a 32-bit one, and one of the
    // two must be filled in.
    uint32_t bps = u16(b + 11), spc = b[13];
    return (b[0] == 0xEB || b[0] == 0xE9) && bps >= 512 && bps <= 4096 && power_of_two(bps) &&
           power_of_two(spc) && spc <= 128 && u16(b + 14) >= 1 && b[16] >= 1 && b[16] <= 4 &&
           (b[21] == 0xF0 || b[21] >= 0xF8) && (u16(b + 19) || u32(b + 32)) &&
           (u16(b + 22) || u32(b + 36));
}

bool fat_partition_type(uint8_t t) {
    switch (t) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0E: // FAT12, FAT16 small and large, LBA
    case 0x0B:
    case 0x0C: // FAT32
    case 0x11:
    case 0x14:
    case 0x16:
    case 0x1B:
    case 0x1C:
    case 0x1E: // the same, hidden
        return true;
    default: return false;
    }
}

// Ties long-name parts to their short entry: the sum is rotated right by one bit before each of
// the 11 stored name bytes is added. For a name starting with A and a space, 0x41 rotates to 0xA0,
// and adding 0x20 gives 0xC0.
uint8_t lfn_checksum(const uint8_t *name) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; i++) sum = (uint8_t)(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// Expects want as entry_name makes it, padded with spaces and in capitals; only the stored side is
// folded here. A stored first byte of 0x05 stands for 0xE5, since 0xE5 itself marks a deleted
// entry.
bool same_name(const uint8_t *raw, const char want[11]) {
    for (int i = 0; i < 11; i++) {
        char have = (char)raw[i];
        if (i == 0 && raw[0] == 0x05) have = (char)0xE5;
        if (upper(have) != want[i]) return false;
    }
    return true;
}

} // namespace

bool FatVolume::entry_name(const std::string &name, char out[11]) {
    std::memset(out, ' ', 11);
    if (name == "." || name == "..") {
        std::memcpy(out, name.data(), name.size());
        return true;
    }
    size_t dot = name.find('.');
    if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
    std::string base = name.substr(0, dot),
                ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty()) return false;
    // As DOS does: a longer name or extension is cut to eight and three.
    if (base.size() > 8) base.resize(8);
    if (ext.size() > 3) ext.resize(3);
    for (const std::string *part : {&base, &ext})
        for (char c : *part)
            if ((unsigned char)c <= ' ' || std::strchr("\"*+,/:;<=>?[\\]|.", c)) return false;
    for (size_t i = 0; i < base.size(); i++) out[i] = upper(base[i]);
    for (size_t i = 0; i < ext.size(); i++) out[8 + i] = upper(ext[i]);
    return true;
}

std::unique_ptr<FatVolume> FatVolume::open(const std::string &path, int part, bool writable,
                                           std::string &why) {
    // Owned from the start, so when load fails the destructor closes whatever descriptor it had
    // opened.
    std::unique_ptr<FatVolume> v(new FatVolume());
    if (v->load(path, part, writable, why) != 0) return nullptr;
    return v;
}

FatVolume::~FatVolume() {
    if (fd_ >= 0) ::close(fd_);
}

int FatVolume::load(const std::string &path, int part, bool writable, std::string &why) {
    // The image is the file the drive map names, through a link as a drive's
    // directory is; the links that are never followed are those inside a drive.
    fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    // Set between the two attempts on purpose: when write access is refused and the image is
    // opened for reading instead, this stays false, the open still succeeds, and the changing
    // calls answer FAT_E_WRITE_PROTECT.
    writable_ = writable && fd_ >= 0;
    if (fd_ < 0 && writable && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return -1;
    }
    uint64_t size = (uint64_t)st.st_size;
    if (size < 512) {
        why = "too small for a disk image (" + std::to_string(size) + " bytes)";
        return -1;
    }
    uint8_t b[512];
    // For now the volume is taken to be the whole image, so that io can reach the boot sector, the
    // partition's sector and the old table; setup narrows both values once the real extent is
    // known.
    base_ = 0;
    limit_ = size;
    if (io(false, 0, b, 512) != 0) {
        why = "cannot read the first sector";
        return -1;
    }
    bool signed_sector = b[510] == 0x55 && b[511] == 0xAA;
    // Tried before the partition table because the boot sector of a bare volume can end in the
    // same 55 AA signature. A caller that names a partition skips this test and needs a real
    // table.
    if (part == 0 && plausible_bpb(b)) return setup(b, 0, size, true, why);

    // A partition table: four entries of status 0 or 0x80, at least one in use.
    bool table = signed_sector;
    int used = 0;
    for (int i = 0; table && i < 4; i++) {
        const uint8_t *e = b + 446 + 16 * i;
        if (e[0] != 0 && e[0] != 0x80) table = false;
        if (e[4] != 0) used++;
    }
    if (table && used > 0) {
        int pick = -1;
        for (int i = 0; i < 4; i++) {
            const uint8_t *e = b + 446 + 16 * i;
            // A given part counts from 1, so part 2 picks index 1 whatever its type, and the type
            // is checked further down. With part 0 the first entry of a FAT type wins. Only the
            // four entries of this sector are looked at.
            if (part ? i + 1 == part : fat_partition_type(e[4])) {
                pick = i;
                break;
            }
        }
        if (pick < 0) {
            why = "no FAT12, FAT16 or FAT32 partition in its partition table";
            return -1;
        }
        const uint8_t *e = b + 446 + 16 * pick;
        std::string which = "partition " + std::to_string(pick + 1);
        if (!fat_partition_type(e[4])) {
            char t[8];
            std::snprintf(t, sizeof t, "%02X", e[4]);
            why = which + " is of type " + t + ", not FAT";
            return -1;
        }
        // The table counts in units of 512 bytes whatever sector size the volume uses, so start
        // sector 63 is byte 32256. The 64-bit products keep large 32-bit sector numbers from
        // wrapping before they are compared with the image size.
        uint64_t start = (uint64_t)u32(e + 8) * 512, count = (uint64_t)u32(e + 12) * 512;
        if (start == 0 || start + count > size) {
            why = which + " lies beyond the end of the image (truncated)";
            return -1;
        }
        if (io(false, start, b, 512) != 0 || !plausible_bpb(b)) {
            why = which + " holds no FAT boot sector";
            return -1;
        }
        return setup(b, start, count, false, why);
    }
    if (part != 0) {
        why = "part= needs a disk with a partition table";
        return -1;
    }
    // An old floppy: its size and the media byte at the start of the table, and the
    // second copy of the table where that format has it, the same as the first (a disk
    // of this size laid out otherwise, its boot sector gone, is not guessed at: writes
    // would land in the wrong places).
    uint8_t fat0[3];
    auto copies_agree = [&](const OldFormat &f) {
        // Room for two copies of the table at 512 bytes a sector: with 9 sectors that is 9216
        // bytes, and the first 4608 are compared with the second 4608.
        std::vector<uint8_t> both((size_t)f.fat_sectors * 1024);
        return io(false, 512, both.data(), both.size()) == 0 &&
               std::memcmp(both.data(), both.data() + both.size() / 2, both.size() / 2) == 0;
    };
    if (io(false, 512, fat0, 3) == 0)
        for (const OldFormat &f : OLD_FORMATS)
            if (f.bytes == size && fat0[0] == f.media && fat0[1] == 0xFF && fat0[2] == 0xFF &&
                copies_agree(f)) {
                // Builds just the parameter fields setup reads, so an old floppy takes the same
                // path as any other volume. One reserved sector and two tables match the places
                // copies_agree has just read. The block lives in memory only and is not written to
                // the image.
                uint8_t fake[512] = {};
                fake[0] = 0xEB;
                put16(fake + 11, 512);
                fake[13] = f.per_cluster;
                put16(fake + 14, 1);
                fake[16] = 2;
                put16(fake + 17, f.root_entries);
                put16(fake + 19, f.bytes / 512);
                fake[21] = f.media;
                put16(fake + 22, f.fat_sectors);
                return setup(fake, 0, size, true, why);
            }
    if (b[0] == 0xEB || b[0] == 0xE9) {
        why = "the boot sector's parameters make no sense (sector size " +
              std::to_string(u16(b + 11)) + ", " + std::to_string(b[13]) +
              " sectors per cluster, " + std::to_string(b[16]) + " tables)";
        return -1;
    }
    why = "neither a FAT volume nor a disk with a partition table";
    return -1;
}

int FatVolume::setup(const uint8_t *b, uint64_t base, uint64_t limit, bool bare, std::string &why) {
    uint32_t bps = u16(b + 11), spc = b[13], reserved = u16(b + 14), fats = b[16];
    uint32_t root_entries = u16(b + 17);
    // A zero in the 16-bit field means that the 32-bit one holds the value; the table size on the
    // next line follows the same rule.
    uint64_t total = u16(b + 19) ? u16(b + 19) : u32(b + 32);
    uint64_t fat_sectors = u16(b + 22) ? u16(b + 22) : u32(b + 36);
    // Rounded up to whole sectors. For the 1474560-byte floppy, 224 entries of 32 bytes fill 14
    // sectors, so data starts at sector 1 + 2 * 9 + 14 = 33, and 2880 - 33 leaves 2847 clusters of
    // one sector, which makes it FAT12.
    uint64_t root_sectors = ((uint64_t)root_entries * ENT + bps - 1) / bps;
    uint64_t first_data = reserved + fats * fat_sectors + root_sectors;
    auto nonsense = [&](const std::string &what) {
        why = "the boot sector's parameters make no sense (" + what + ")";
        return -1;
    };
    if (spc * bps > 65536) return nonsense("clusters of more than 64 KB");
    if (first_data >= total) return nonsense("no room for data after the tables");
    uint64_t clusters = (total - first_data) / spc;
    if (clusters == 0) return nonsense("no data clusters");
    // The width of a table entry follows from the number of clusters alone, as the FAT format
    // defines it. The checks after this refuse a volume whose layout fields belong to another
    // width, because its table would be read wrongly.
    bits_ = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    if (bits_ == 32 && (u16(b + 22) != 0 || root_entries != 0))
        return nonsense(std::to_string(clusters) + " clusters, yet a FAT12/16 layout");
    if (bits_ != 32 && u16(b + 22) == 0) return nonsense("a FAT32 layout for a small volume");
    if (bits_ != 32 && root_entries == 0) return nonsense("no root directory");
    // Two entries more than there are clusters, because numbering starts at 2 and entries 0 and 1
    // are reserved. This check is also what lets get_fat and set_fat index the table without a
    // bounds test for clusters up to clusters_ + 1.
    if (fat_sectors * bps * 8 / (uint64_t)bits_ < clusters + 2)
        return nonsense("the allocation table is too small for its " + std::to_string(clusters) +
                        " clusters");
    if (bits_ == 32 && bare) {
        why = "a FAT32 volume without a partition table; only FAT12 and FAT16 volumes are "
              "taken bare";
        return -1;
    }
    uint64_t bytes = total * bps;
    if (bytes > limit) {
        why = "truncated: its boot sector gives " + std::to_string(bytes) + " bytes, the " +
              (base ? "partition" : "image") + " holds " + std::to_string(limit);
        return -1;
    }
    // From here on, offsets given to io count from the start of the volume, and the limit is the
    // size the boot sector states, even where the partition is larger. Both must be set before the
    // information sector and the table are read below.
    base_ = base;
    limit_ = bytes;
    sector_ = bps;
    cluster_bytes_ = spc * bps;
    fats_ = fats;
    fat_off_ = reserved * bps;
    fat_bytes_ = (uint32_t)(fat_sectors * bps);
    root_entries_ = root_entries;
    root_off_ = (uint64_t)fat_off_ + (uint64_t)fats * fat_bytes_;
    data_off_ = first_data * bps;
    clusters_ = (uint32_t)clusters;
    // Values from this one up end a chain, and the one just below marks a bad cluster: 0xFF8 and
    // 0xFF7 on FAT12.
    eoc_min_ = bits_ == 12 ? 0xFF8 : bits_ == 16 ? 0xFFF8 : 0x0FFFFFF8;
    bad_ = eoc_min_ - 1;
    if (bits_ == 32) {
        root_cluster_ = u32(b + 44);
        if (root_cluster_ < 2 || root_cluster_ > clusters_ + 1)
            return nonsense("the root directory starts at cluster " +
                            std::to_string(root_cluster_));
        // The information sector is used only if it lies among the reserved sectors and carries
        // both signatures; commit_fat writes to it later, so a wrong number here must not point
        // into the table or the data.
        uint32_t info = u16(b + 48);
        uint8_t s[512];
        if (info >= 1 && info < reserved && io(false, (uint64_t)info * bps, s, 512) == 0 &&
            u32(s) == 0x41615252 && u32(s + 484) == 0x61417272)
            fsinfo_off_ = info * bps;
    }
    // The table in use is the first; the others are written alike.
    fat_.assign(fat_bytes_, 0);
    if (io(false, fat_off_, fat_.data(), fat_bytes_) != 0) {
        why = "cannot read its allocation table";
        return -1;
    }
    dirty_.assign(fat_bytes_ / sector_ + 1, false);
    // Counted from the table itself instead of taken from the information sector. alloc and
    // free_chain keep the count in step, and so must code that undoes an allocation.
    free_count_ = 0;
    for (uint32_t c = 2; c < clusters_ + 2; c++)
        if (get_fat(c) == 0) free_count_++;
    return 0;
}

// Lets a run be cut short after a given number of writes. A negative value means no limit; 2 lets
// two calls of io write, and later ones are dropped while still reporting success, so the code
// goes on as if they had landed. Reads are not affected.
long long FatVolume::writes_left = -1;

// Moves all n bytes or returns an error; short transfers are continued and interrupted ones
// repeated. The room left is compared with n instead of adding off and n, which could wrap: with a
// limit of 1000, 20 bytes at 990 are refused because only 10 remain. An error can come after part
// of the data has been moved.
int FatVolume::io(bool out, uint64_t off, void *buf, size_t n) {
    // Nothing is read or written outside the volume.
    if (off > limit_ || n > limit_ - off) return FAT_E_DATA;
    if (out && writes_left >= 0 && writes_left-- == 0) {
        writes_left = 0;
        return 0;
    }
    uint8_t *p = (uint8_t *)buf;
    off += base_;
    while (n > 0) {
        ssize_t r = out ? pwrite(fd_, p, n, (off_t)off) : pread(fd_, p, n, (off_t)off);
        if (r < 0 && errno == EINTR) continue;
        // When the file system holding the image has no room for a write, for instance to fill a
        // hole in a sparse image, this is reported as a full disk, the same as running out of
        // clusters.
        if (r < 0)
            return out && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) ? FAT_E_DISK_FULL
                                                                                 : FAT_E_DATA;
        if (r == 0) return FAT_E_DATA; // the image ends early
        p += r;
        off += (uint64_t)r;
        n -= (size_t)r;
    }
    return 0;
}

uint32_t FatVolume::get_fat(uint32_t c) const {
    if (bits_ == 12) {
        // FAT12 packs two entries into three bytes. Cluster 2 is the low 12 bits of bytes 3 and 4,
        // cluster 3 the high 12 bits of bytes 4 and 5; set_fat must therefore keep the neighbour's
        // four bits in the shared byte.
        uint32_t at = c + c / 2;
        uint32_t v = fat_[at] | (uint32_t)fat_[at + 1] << 8;
        return c & 1 ? v >> 4 : v & 0xFFF;
    }
    if (bits_ == 16) return u16(&fat_[2 * (size_t)c]);
    return u32(&fat_[4 * (size_t)c]) & 0x0FFFFFFF;
}

void FatVolume::set_fat(uint32_t c, uint32_t v) {
    uint32_t at, len;
    if (bits_ == 12) {
        at = c + c / 2;
        len = 2;
        uint32_t old = fat_[at] | (uint32_t)fat_[at + 1] << 8;
        old = c & 1 ? (old & 0x000F) | (v & 0xFFF) << 4 : (old & 0xF000) | (v & 0xFFF);
        put16(&fat_[at], old);
    } else if (bits_ == 16) {
        at = 2 * c;
        len = 2;
        put16(&fat_[at], v);
    } else {
        at = 4 * c;
        len = 4;
        // The top four bits are reserved and stay as they are.
        put32(&fat_[at], (u32(&fat_[at]) & 0xF0000000) | (v & 0x0FFFFFFF));
    }
    dirty_[at / sector_] = true;
    // A FAT12 entry can straddle two sectors: that of cluster 341 occupies bytes 511 and 512, so
    // with 512-byte sectors both sector 0 and sector 1 have to be written.
    dirty_[(at + len - 1) / sector_] = true;
}

// Writes each run of neighbouring dirty sectors in one transfer per copy of the table. The flags
// are cleared only after the run has reached every copy, so a run that failed stays dirty and goes
// out again with the next commit.
int FatVolume::commit_fat() {
    size_t sectors = fat_bytes_ / sector_;
    for (size_t s = 0; s < sectors;) {
        if (!dirty_[s]) {
            s++;
            continue;
        }
        size_t e = s;
        while (e < sectors && dirty_[e]) e++;
        for (uint32_t k = 0; k < fats_; k++) {
            int rc = io(true, fat_off_ + (uint64_t)k * fat_bytes_ + s * sector_, &fat_[s * sector_],
                        (e - s) * sector_);
            if (rc) return rc;
        }
        for (size_t i = s; i < e; i++) dirty_[i] = false;
        s = e;
    }
    if (fsinfo_off_) {
        // The free count at byte 488 and the place to search next at 492 are refreshed with each
        // commit, after the table they describe.
        uint8_t info[8];
        put32(info, free_count_);
        put32(info + 4, hint_);
        int rc = io(true, fsinfo_off_ + 488, info, 8);
        if (rc) return rc;
    }
    return 0;
}

// Gives the clusters of a chain in order, from the cache or by following the table. The result
// points into the cache, so it lasts only until the chain is erased or the cache is emptied;
// callers that go on to change the table copy it first.
int FatVolume::chain(uint32_t first, std::vector<uint32_t> *&out) {
    auto it = chains_.find(first);
    if (it != chains_.end()) {
        out = &it->second;
        return 0;
    }
    // Emptied as a whole once it holds more than 256 chains, which ends the life of pointers
    // handed out earlier.
    if (chains_.size() > 256) chains_.clear();
    std::vector<uint32_t> ch;
    uint32_t c = first;
    for (;;) {
        // A link to a free, bad or missing cluster, or a chain longer than the
        // volume (a loop), is damage.
        if (c < 2 || c > clusters_ + 1 || ch.size() >= clusters_) return FAT_E_DATA;
        ch.push_back(c);
        uint32_t v = get_fat(c);
        if (is_eoc(v)) break;
        c = v;
    }
    out = &(chains_[first] = std::move(ch));
    return 0;
}

// Takes n free clusters and links them into a chain in memory only. The caller writes the data and
// then calls commit_fat, or frees the clusters and restores the count if the data fails. All
// clusters are found before the first is linked, so a failed search changes nothing.
int FatVolume::alloc(uint32_t n, std::vector<uint32_t> &got) {
    got.clear();
    if (n == 0) return 0;
    if (n > free_count_) return FAT_E_DISK_FULL;
    // Searching resumes where the last allocation stopped, which tends to keep new clusters
    // together. The hint is checked for range because cluster numbers run from 2 to clusters_ + 1,
    // where the loop wraps round.
    uint32_t c = hint_ < 2 || hint_ > clusters_ + 1 ? 2 : hint_;
    for (uint32_t seen = 0; seen < clusters_ && got.size() < n; seen++) {
        if (get_fat(c) == 0) got.push_back(c);
        c = c >= clusters_ + 1 ? 2 : c + 1;
    }
    if (got.size() < n) return FAT_E_DISK_FULL; // the count was wrong: cannot be
    // Clusters 5, 6 and 9 become 5 to 6, 6 to 9 and 9 to the end mark; set_fat cuts the 28-bit
    // mark to the width of the table, 0xFFF on FAT12.
    for (size_t i = 0; i < got.size(); i++)
        set_fat(got[i], i + 1 < got.size() ? got[i + 1] : 0x0FFFFFFF);
    free_count_ -= n;
    hint_ = c;
    return 0;
}

// Frees in memory only; commit_fat must follow. Each link is read before its entry is cleared, and
// the walk stops at a free or bad cluster, a number out of range or after as many steps as there
// are clusters, so a damaged chain cannot make it run on.
void FatVolume::free_chain(uint32_t first) {
    chains_.erase(first);
    uint32_t c = first;
    for (uint32_t steps = 0; steps < clusters_ && c >= 2 && c <= clusters_ + 1; steps++) {
        uint32_t v = get_fat(c);
        if (v == 0 || v == bad_) break;
        set_fat(c, 0);
        free_count_++;
        if (is_eoc(v)) break;
        c = v;
    }
}

// ---- directories ----

int FatVolume::dir_of(uint32_t first, Dir *&d) {
    auto it = dirs_.find(first);
    if (it != dirs_.end()) {
        d = &it->second;
        return 0;
    }
    Dir fresh;
    if (first == 0) {
        if (bits_ == 32) return FAT_E_DATA;
        fresh.bytes.assign((size_t)root_entries_ * ENT, 0);
        int rc = io(false, root_off_, fresh.bytes.data(), fresh.bytes.size());
        if (rc) return rc;
    } else {
        std::vector<uint32_t> *ch;
        int rc = chain(first, ch);
        if (rc) return rc;
        if ((uint64_t)ch->size() * cluster_bytes_ > (uint64_t)MAX_DIR_ENTRIES * ENT)
            return FAT_E_DATA;
        fresh.chain = *ch;
        fresh.bytes.assign(ch->size() * cluster_bytes_, 0);
        rc = data_io(false, fresh.chain, 0, fresh.bytes.data(), (uint32_t)fresh.bytes.size());
        if (rc) return rc;
    }
    d = &(dirs_[first] = std::move(fresh));
    return 0;
}

uint64_t FatVolume::entry_off(const Dir &d, uint32_t first, uint32_t index) const {
    uint64_t byte = (uint64_t)index * ENT;
    if (first == 0) return root_off_ + byte;
    // With clusters of 1024 bytes, entry 40 is byte 1280 of the directory, so it lies 256 bytes
    // into the second cluster of the chain.
    return cluster_off(d.chain[byte / cluster_bytes_]) + byte % cluster_bytes_;
}

// Sends entries from the cached directory to the image; edits to the cache go nowhere without it.
// A run is split where a cluster ends, since the next one may lie elsewhere: with 64 entries to a
// cluster, 10 entries from index 60 go as 4 and then 6. The fixed root is contiguous and goes in
// one piece.
int FatVolume::write_entries(uint32_t first, uint32_t from, uint32_t count) {
    Dir *d;
    int rc = dir_of(first, d);
    if (rc) return rc;
    uint32_t per_cluster = cluster_bytes_ / ENT;
    while (count > 0) {
        uint32_t n = count;
        if (first != 0) n = std::min(n, per_cluster - from % per_cluster);
        rc = io(true, entry_off(*d, first, from), &d->bytes[(size_t)from * ENT], (size_t)n * ENT);
        if (rc) return rc;
        from += n;
        count -= n;
    }
    return 0;
}

void FatVolume::decode(const Dir &d, uint32_t parent, uint32_t index, FatEntry &e) const {
    const uint8_t *raw = &d.bytes[(size_t)index * ENT];
    e = FatEntry();
    e.parent = parent;
    e.index = index;
    size_t n = 0;
    for (int i = 0; i < 8 && raw[i] != ' '; i++)
        e.name[n++] = (char)(i == 0 && raw[0] == 0x05 ? 0xE5 : raw[i]);
    if (raw[8] != ' ') {
        e.name[n++] = '.';
        for (int i = 8; i < 11 && raw[i] != ' '; i++) e.name[n++] = (char)raw[i];
    }
    e.attr = raw[11];
    e.time = u16(raw + 22);
    e.date = u16(raw + 24);
    // The upper half of the cluster number is taken only on FAT32; on the smaller types those two
    // bytes are no part of it and must not leak in.
    e.cluster = u16(raw + 26) | (bits_ == 32 ? (uint32_t)u16(raw + 20) << 16 : 0);
    e.size = e.attr & A_DIR ? 0 : u32(raw + 28);
}

FatEntry FatVolume::root_entry() const {
    FatEntry e;
    e.root = true;
    e.attr = A_DIR;
    e.cluster = bits_ == 32 ? root_cluster_ : 0;
    std::strcpy(e.name, "\\");
    return e;
}

// The key of the directory an entry stands for: its first cluster, 0 for a fixed root.
static uint32_t dir_key(const FatEntry &dir) { return dir.cluster; }

// Gives a pointer straight into the cached directory, so a change made through it still needs
// write_entries. Deleted slots, the end mark and long-name parts count as not found, which is how
// a FatEntry whose file has been removed is noticed.
int FatVolume::entry_at(uint32_t parent, uint32_t index, uint8_t *&raw) {
    Dir *d;
    int rc = dir_of(parent, d);
    if (rc) return rc;
    if ((size_t)index * ENT >= d->bytes.size()) return FAT_E_FILE_NOT_FOUND;
    raw = &d->bytes[(size_t)index * ENT];
    if (raw[0] == 0 || raw[0] == 0xE5 || raw[11] == A_LFN) return FAT_E_FILE_NOT_FOUND;
    return 0;
}

// A FatEntry is only a copy, and its directory key and index are its identity. Decoding the slot
// again picks up a size or first cluster changed through another copy, so the file calls do this
// before they rely on either.
int FatVolume::refresh(FatEntry &e) {
    if (e.root) {
        e = root_entry();
        return 0;
    }
    uint8_t *raw;
    int rc = entry_at(e.parent, e.index, raw);
    if (rc) return rc;
    decode(dirs_[e.parent], e.parent, e.index, e);
    return 0;
}

// Does not test for the end mark: callers must stop at a first byte of 0 before asking, because
// entries after it are not in use.
static bool live_entry(const uint8_t *raw) {
    return raw[0] != 0xE5 && raw[11] != A_LFN && !(raw[11] & A_VOLID);
}

int FatVolume::list(const FatEntry &dir, std::vector<FatEntry> &out) {
    out.clear();
    if (!dir.is_dir()) return FAT_E_PATH_NOT_FOUND;
    // Without this test a damaged subdirectory with no cluster would have key 0 and show the
    // contents of the fixed root.
    if (!dir.root && dir.cluster == 0) return FAT_E_DATA;
    Dir *d;
    int rc = dir_of(dir_key(dir), d);
    if (rc) return rc;
    for (uint32_t i = 0; (size_t)i * ENT < d->bytes.size(); i++) {
        const uint8_t *raw = &d->bytes[(size_t)i * ENT];
        if (raw[0] == 0) break;
        if (!live_entry(raw)) continue;
        out.emplace_back();
        decode(*d, dir_key(dir), i, out.back());
    }
    return 0;
}

int FatVolume::find(const FatEntry &dir, const std::string &name, FatEntry &out) {
    char want[11];
    if (!dir.is_dir()) return FAT_E_PATH_NOT_FOUND;
    // A name that cannot be stored on the volume cannot exist there, so it is reported as not
    // found and not as an error of its own.
    if (!entry_name(name, want)) return FAT_E_FILE_NOT_FOUND;
    if (!dir.root && dir.cluster == 0) return FAT_E_DATA;
    Dir *d;
    int rc = dir_of(dir_key(dir), d);
    if (rc) return rc;
    for (uint32_t i = 0; (size_t)i * ENT < d->bytes.size(); i++) {
        const uint8_t *raw = &d->bytes[(size_t)i * ENT];
        if (raw[0] == 0) break;
        if (live_entry(raw) && same_name(raw, want)) {
            decode(*d, dir_key(dir), i, out);
            return 0;
        }
    }
    return FAT_E_FILE_NOT_FOUND;
}

// Finds a slot but does not mark it as taken; the caller has to fill it before asking again. When
// the directory has to grow, its bytes are extended and may move, so pointers into them taken
// before this call are no longer usable.
int FatVolume::free_slot(uint32_t first, uint32_t &index) {
    Dir *d;
    int rc = dir_of(first, d);
    if (rc) return rc;
    uint32_t count = (uint32_t)(d->bytes.size() / ENT);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t b0 = d->bytes[(size_t)i * ENT];
        if (b0 == 0 || b0 == 0xE5) {
            index = i;
            return 0;
        }
    }
    // A full fixed root cannot grow; a directory in clusters takes one more, zeroed
    // before the table links it in.
    if (first == 0 || count + cluster_bytes_ / ENT > MAX_DIR_ENTRIES) return FAT_E_ACCESS_DENIED;
    std::vector<uint32_t> got;
    rc = alloc(1, got);
    if (rc) return rc;
    std::vector<uint8_t> zero(cluster_bytes_, 0);
    rc = io(true, cluster_off(got[0]), zero.data(), zero.size());
    if (rc == 0) {
        set_fat(d->chain.back(), got[0]);
        SignalHold hold;
        rc = commit_fat();
    } else {
        // The new cluster was not yet linked to the directory, so giving it back and dropping the
        // dirty marks leaves the table as the image has it.
        set_fat(got[0], 0);
        free_count_++;
        std::fill(dirty_.begin(), dirty_.end(), false);
    }
    if (rc) return rc;
    // The cached directory, its chain and the chain cache follow only after the table is
    // committed. The zeroed entries read as the end of the directory, so the first of them is the
    // slot to use.
    d->chain.push_back(got[0]);
    d->bytes.insert(d->bytes.end(), zero.begin(), zero.end());
    chains_[first] = d->chain;
    index = count;
    return 0;
}

// Marks the long-name parts that belong to the short entry at index as deleted (those
// of other entries, and stray ones, are left as they are). The first index touched.
uint32_t FatVolume::drop_long_name(Dir &d, uint32_t index) {
    // The sum is taken over the short name as it stands, so this must run before the name is
    // overwritten or marked deleted. Parts lie directly in front of their entry: with two of them
    // before index 7 the result is 5, and the caller writes entries 5 to 7.
    uint8_t sum = lfn_checksum(&d.bytes[(size_t)index * ENT]);
    uint32_t from = index;
    while (from > 0) {
        uint8_t *raw = &d.bytes[(size_t)(from - 1) * ENT];
        if (raw[11] != A_LFN || raw[0] == 0xE5 || raw[13] != sum) break;
        raw[0] = 0xE5;
        from--;
    }
    return from;
}

int FatVolume::data_io(bool out, const std::vector<uint32_t> &ch, uint32_t pos, uint8_t *buf,
                       uint32_t n) {
    while (n > 0) {
        size_t ci = pos / cluster_bytes_;
        uint32_t within = pos % cluster_bytes_;
        if (ci >= ch.size()) return FAT_E_DATA;
        // Clusters that follow one another in the volume go in one transfer.
        size_t last = ci;
        // With 1024-byte clusters 10, 11, 12 and 20, 3000 bytes from position 512 go as 512 + 1024
        // + 1024 = 2560 bytes in one transfer and the remaining 440 from cluster 20.
        uint64_t span = cluster_bytes_ - within;
        while (span < n && last + 1 < ch.size() && ch[last + 1] == ch[last] + 1) {
            last++;
            span += cluster_bytes_;
        }
        uint32_t len = (uint32_t)std::min<uint64_t>(span, n);
        int rc = io(out, cluster_off(ch[ci]) + within, buf, len);
        if (rc) return rc;
        buf += len;
        pos += len;
        n -= len;
    }
    return 0;
}

// ---- files ----

int FatVolume::read(const FatEntry &file, uint32_t pos, void *buf, uint32_t count, uint32_t &done) {
    done = 0;
    FatEntry e = file;
    int rc = refresh(e);
    if (rc) return rc;
    if (e.is_dir()) return FAT_E_ACCESS_DENIED;
    if (pos >= e.size || count == 0) return 0;
    // Taken as the distance to the end of the file, which cannot overflow as pos + count could:
    // 200 bytes asked for at 900 of 1000 give 100. Reading at or past the end has already returned
    // success with done at 0.
    uint32_t n = std::min(count, e.size - pos);
    if (e.cluster == 0) return FAT_E_DATA;
    std::vector<uint32_t> *ch;
    rc = chain(e.cluster, ch);
    if (rc) return rc;
    // A chain shorter than the size says is damage, not the end of the file.
    if ((uint64_t)ch->size() * cluster_bytes_ < e.size) return FAT_E_DATA;
    rc = data_io(false, *ch, pos, (uint8_t *)buf, n);
    if (rc) return rc;
    done = n;
    return 0;
}

int FatVolume::write(FatEntry &file, uint32_t pos, const void *buf, uint32_t count,
                     uint32_t stamp) {
    if (!writable_) return FAT_E_WRITE_PROTECT;
    int rc = refresh(file);
    if (rc) return rc;
    if (file.is_dir()) return FAT_E_ACCESS_DENIED;
    if (count == 0) return 0;
    uint64_t end = (uint64_t)pos + count;
    if (end > 0xFFFFFFFFULL) return FAT_E_DISK_FULL;
    uint32_t size = std::max<uint32_t>(file.size, (uint32_t)end);
    // Rounded up, so 2049 bytes need two clusters of 2048. Only what the present chain lacks is
    // allocated, and overwriting inside the file leaves its chain alone.
    uint64_t need = ((uint64_t)size + cluster_bytes_ - 1) / cluster_bytes_;
    std::vector<uint32_t> ch;
    if (file.cluster) {
        std::vector<uint32_t> *have;
        rc = chain(file.cluster, have);
        if (rc) return rc;
        // A copy, since the chain is extended here before it is known whether the data can be
        // written; the cached one stays as it was until the table is committed.
        ch = *have;
        if ((uint64_t)ch.size() * cluster_bytes_ < file.size) return FAT_E_DATA;
    }
    // Marks where the old chain ends, which the failure path needs in order to cut the new
    // clusters off again.
    size_t kept = ch.size();
    std::vector<uint32_t> got;
    if (need > kept) {
        rc = alloc((uint32_t)(need - kept), got);
        if (rc) return rc;
        if (kept) set_fat(ch.back(), got[0]);
        ch.insert(ch.end(), got.begin(), got.end());
    }
    // The gap between the old end and the place written reads as zeros.
    if (pos > file.size) {
        std::vector<uint8_t> zero(std::min<uint32_t>(pos - file.size, 65536), 0);
        for (uint32_t at = file.size; at < pos && rc == 0;) {
            uint32_t n = std::min<uint32_t>(pos - at, (uint32_t)zero.size());
            rc = data_io(true, ch, at, zero.data(), n);
            at += n;
        }
    }
    if (rc == 0) rc = data_io(true, ch, pos, (uint8_t *)buf, count);
    if (rc) {
        // Nothing of the allocation reached the image: the table is as it was.
        for (uint32_t c : got) set_fat(c, 0);
        if (kept) set_fat(ch[kept - 1], 0x0FFFFFFF);
        free_count_ += (uint32_t)got.size();
        std::fill(dirty_.begin(), dirty_.end(), false);
        return rc;
    }
    // The table and the directory entry have to go out together, so signals wait from here. An
    // ending during the data transfers above leaves the table and the entry on the image as they
    // were.
    SignalHold hold;
    rc = commit_fat();
    if (rc) return rc;
    // A file that was empty has key 0 here, and its chain is filed under the first cluster it has
    // just been given.
    chains_.erase(file.cluster);
    chains_[ch[0]] = ch;
    uint8_t *raw;
    rc = entry_at(file.parent, file.index, raw);
    if (rc) return rc;
    put32(raw + 28, size);
    put16(raw + 26, ch[0]);
    if (bits_ == 32) put16(raw + 20, ch[0] >> 16);
    raw[11] |= A_ARCH;
    // The low half of the stamp is the time and the high half the date, both in the form the entry
    // stores. A stamp of 0 leaves the old times alone.
    if (stamp) {
        put16(raw + 22, stamp & 0xFFFF);
        put16(raw + 24, stamp >> 16);
    }
    rc = write_entries(file.parent, file.index, 1);
    refresh(file);
    return rc;
}

// Only shortens: a size at or above the present one leaves the length as it is, and with a stamp
// the call then just updates the time and the archive bit.
int FatVolume::truncate(FatEntry &file, uint32_t size, uint32_t stamp) {
    if (!writable_) return FAT_E_WRITE_PROTECT;
    int rc = refresh(file);
    if (rc) return rc;
    if (file.is_dir()) return FAT_E_ACCESS_DENIED;
    if (size >= file.size && !stamp) return 0;
    uint32_t keep =
        (uint32_t)(((uint64_t)std::min(size, file.size) + cluster_bytes_ - 1) / cluster_bytes_);
    std::vector<uint32_t> ch;
    if (file.cluster) {
        std::vector<uint32_t> *have;
        // A damaged chain is given up from its start: only what can be followed is freed.
        if (chain(file.cluster, have) == 0) ch = *have;
    }
    SignalHold hold;
    uint8_t *raw;
    rc = entry_at(file.parent, file.index, raw);
    if (rc) return rc;
    uint32_t first = file.cluster;
    if (size < file.size) {
        put32(raw + 28, size);
        if (keep == 0) {
            put16(raw + 26, 0);
            if (bits_ == 32) put16(raw + 20, 0);
        }
    }
    raw[11] |= A_ARCH;
    if (stamp) {
        put16(raw + 22, stamp & 0xFFFF);
        put16(raw + 24, stamp >> 16);
    }
    rc = write_entries(file.parent, file.index, 1);
    if (rc) return rc;
    if (size < file.size && first) {
        if (keep == 0) {
            free_chain(first);
        } else if (keep < ch.size()) {
            // At 5000 bytes and clusters of 2048, keep is 3: the third cluster becomes the end and
            // the chain from the fourth on is freed. The entry already has the smaller size on the
            // image by then, so it no longer needs the clusters being released.
            uint32_t rest = ch[keep];
            set_fat(ch[keep - 1], 0x0FFFFFFF);
            free_chain(rest);
            ch.resize(keep);
            chains_[first] = ch;
        } else {
            chains_.erase(first);
        }
        rc = commit_fat();
    }
    refresh(file);
    return rc;
}

// Fills a fresh entry with first cluster and size 0. An empty file is complete that way, while
// mkdir adds the cluster numbers afterwards.
static void fill_entry(uint8_t *raw, const char name[11], uint8_t attr, uint32_t stamp) {
    std::memset(raw, 0, ENT);
    std::memcpy(raw, name, 11);
    // A real first character of 0xE5 would mark the entry as deleted, so it is stored as 0x05;
    // decode and same_name turn it back.
    if ((uint8_t)raw[0] == 0xE5) raw[0] = 0x05;
    raw[11] = attr;
    put16(raw + 14, stamp & 0xFFFF); // made
    put16(raw + 16, stamp >> 16);
    put16(raw + 18, stamp >> 16);    // last used
    put16(raw + 22, stamp & 0xFFFF); // last written
    put16(raw + 24, stamp >> 16);
}

// The new file owns no clusters; the first write allocates them. The attribute bits for directory
// and volume label are stripped, so this call cannot make an entry of either kind.
int FatVolume::create(const FatEntry &dir, const std::string &name, uint8_t attr, uint32_t stamp,
                      FatEntry &out) {
    if (!writable_) return FAT_E_WRITE_PROTECT;
    char want[11];
    if (!entry_name(name, want) || name == "." || name == "..") return FAT_E_ACCESS_DENIED;
    FatEntry have;
    int rc = find(dir, name, have);
    if (rc == 0) return FAT_E_FILE_EXISTS;
    if (rc != FAT_E_FILE_NOT_FOUND) return rc;
    uint32_t index;
    rc = free_slot(dir_key(dir), index);
    if (rc) return rc;
    // Fetched after free_slot, because the directory may have just grown and its bytes moved.
    Dir *d;
    rc = dir_of(dir_key(dir), d);
    if (rc) return rc;
    SignalHold hold;
    fill_entry(&d->bytes[(size_t)index * ENT], want, (uint8_t)(attr & ~(A_DIR | A_VOLID)), stamp);
    rc = write_entries(dir_key(dir), index, 1);
    if (rc) return rc;
    decode(*d, dir_key(dir), index, out);
    return 0;
}

int FatVolume::mkdir(const FatEntry &dir, const std::string &name, uint32_t stamp, FatEntry &out) {
    if (!writable_) return FAT_E_WRITE_PROTECT;
    char want[11];
    if (!entry_name(name, want) || name == "." || name == "..") return FAT_E_ACCESS_DENIED;
    FatEntry have;
    int rc = find(dir, name, have);
    if (rc == 0) return FAT_E_ACCESS_DENIED;
    if (rc != FAT_E_FILE_NOT_FOUND) return rc;
    uint32_t index;
    // Must come before alloc below: free_slot may commit the table itself, which would put the new
    // directory's cluster on the image before its contents are written.
    rc = free_slot(dir_key(dir), index);
    if (rc) return rc;
    std::vector<uint32_t> got;
    rc = alloc(1, got);
    if (rc) return rc;
    // Its first cluster holds "." and ".." and nothing else.
    std::vector<uint8_t> data(cluster_bytes_, 0);
    char dot[11], dotdot[11];
    entry_name(".", dot);
    entry_name("..", dotdot);
    // The entry for .. names cluster 0 when the parent is the root, on FAT32 too, where the root
    // does have a cluster number of its own.
    uint32_t up = dir.root ? 0 : dir.cluster;
    fill_entry(&data[0], dot, A_DIR, stamp);
    put16(&data[26], got[0]);
    if (bits_ == 32) put16(&data[20], got[0] >> 16);
    fill_entry(&data[ENT], dotdot, A_DIR, stamp);
    put16(&data[ENT + 26], up);
    if (bits_ == 32) put16(&data[ENT + 20], up >> 16);
    rc = io(true, cluster_off(got[0]), data.data(), data.size());
    if (rc) {
        set_fat(got[0], 0);
        free_count_++;
        std::fill(dirty_.begin(), dirty_.end(), false);
        return rc;
    }
    SignalHold hold;
    rc = commit_fat();
    if (rc) return rc;
    Dir *d;
    rc = dir_of(dir_key(dir), d);
    if (rc) return rc;
    uint8_t *raw = &d->bytes[(size_t)index * ENT];
    fill_entry(raw, want, A_DIR, stamp);
    put16(raw + 26, got[0]);
    if (bits_ == 32) put16(raw + 20, got[0] >> 16);
    rc = write_entries(dir_key(dir), index, 1);
    if (rc) return rc;
    decode(*d, dir_key(dir), index, out);
    return 0;
}

int FatVolume::remove(const FatEntry &target) {
    if (!writable_) return FAT_E_WRITE_PROTECT;
    FatEntry e = target;
    if (e.root) return FAT_E_ACCESS_DENIED;
    int rc = refresh(e);
    if (rc) return rc;
    if (e.is_dir()) {
        std::vector<FatEntry> inside;
        rc = list(e, inside);
        if (rc) return rc;
        for (const FatEntry &x : inside)
            if (std::strcmp(x.name, ".") && std::strcmp(x.name, "..")) return FAT_E_ACCESS_DENIED;
        Dir *sub;
        rc = dir_of(e.cluster, sub);
        if (rc) return rc;
        // list leaves long-name parts out, so the raw entries are searched as well; a part not
        // marked deleted before the end mark makes the directory count as not empty.
        for (size_t i = 0; i < sub->bytes.size(); i += ENT)
            if (sub->bytes[i] == 0)
                break;
            else if (sub->bytes[i] != 0xE5 && sub->bytes[i + 11] == A_LFN)
                return FAT_E_ACCESS_DENIED;
    }
    Dir *d;
    rc = dir_of(e.parent, d);
    if (rc) return rc;
    SignalHold hold;
    uint32_t from = drop_long_name(*d, e.index);
    d->bytes[(size_t)e.index * ENT] = 0xE5;
    rc = write_entries(e.parent, from, e.index - from + 1);
    if (rc) return rc;
    if (e.cluster) {
        // The freed cluster may next belong to another directory, which would otherwise be served
        // these old entries from the cache.
        dirs_.erase(e.cluster);
        free_chain(e.cluster);
        rc = commit_fat();
    }
    return rc;
}

int FatVolume::rename(FatEntry &e, const FatEntry &dir, const std::string &name) {
    if (!writable_) return FAT_E_WRITE_PROTECT;
    if (e.root) return FAT_E_ACCESS_DENIED;
    int rc = refresh(e);
    if (rc) return rc;
    char want[11];
    if (!entry_name(name, want) || name == "." || name == "..") return FAT_E_ACCESS_DENIED;
    FatEntry have;
    rc = find(dir, name, have);
    // Finding the entry itself under the new name is allowed, so renaming a file to its own name
    // succeeds. Any other holder of the name blocks the rename.
    if (rc == 0 && !(have.parent == e.parent && have.index == e.index)) return FAT_E_ACCESS_DENIED;
    if (rc != 0 && rc != FAT_E_FILE_NOT_FOUND) return rc;
    uint32_t to = dir_key(dir);
    if (e.is_dir() && to != e.parent) {
        // A directory cannot go below itself.
        FatEntry up = dir;
        // Climbs from the destination through its .. entries and refuses if it meets the directory
        // being moved, which would cut that branch off from the root. Cluster 0 or the FAT32 root
        // ends the climb, and the depth limit stops a damaged tree whose .. entries form a circle.
        for (int depth = 0; !up.root && depth < 4096; depth++) {
            if (up.cluster == e.cluster) return FAT_E_ACCESS_DENIED;
            FatEntry next;
            if (find(up, "..", next) != 0) break;
            if (next.cluster == 0 || (bits_ == 32 && next.cluster == root_cluster_)) break;
            up = next;
            // The climb goes on through find, which accepts only entries with the directory bit.
            up.attr |= A_DIR;
        }
        if (up.cluster == e.cluster && !up.root) return FAT_E_ACCESS_DENIED;
    }
    if (to == e.parent) {
        Dir *d;
        rc = dir_of(e.parent, d);
        if (rc) return rc;
        SignalHold hold;
        uint32_t from = drop_long_name(*d, e.index);
        uint8_t *raw = &d->bytes[(size_t)e.index * ENT];
        std::memcpy(raw, want, 11);
        if (raw[0] == 0xE5) raw[0] = 0x05;
        rc = write_entries(e.parent, from, e.index - from + 1);
        if (rc) return rc;
        return refresh(e);
    }
    uint32_t index;
    rc = free_slot(to, index);
    if (rc) return rc;
    // Both are looked up after free_slot, which may have extended the destination.
    Dir *src, *dst;
    if ((rc = dir_of(e.parent, src)) != 0 || (rc = dir_of(to, dst)) != 0) return rc;
    SignalHold hold;
    uint8_t *raw = &dst->bytes[(size_t)index * ENT], moving[ENT];
    // Kept apart because the entry written first has its cluster and size blanked, and the real
    // values are needed again for the last step.
    std::memcpy(moving, &src->bytes[(size_t)e.index * ENT], ENT);
    std::memcpy(raw, moving, ENT);
    std::memcpy(raw, want, 11);
    if (raw[0] == 0xE5) raw[0] = 0x05;
    // A file's clusters are never named by two entries at once: the new entry comes
    // empty, the old one goes, then the new one takes the clusters. (Stopped between,
    // the clusters are merely unclaimed.) A directory keeps its clusters throughout, as
    // its own entries point back at it.
    bool file = !e.is_dir();
    if (file) {
        put16(raw + 26, 0);
        put16(raw + 20, 0);
        put32(raw + 28, 0);
    }
    rc = write_entries(to, index, 1);
    if (rc) return rc;
    if (e.is_dir() && e.cluster) {
        Dir *sub;
        if (dir_of(e.cluster, sub) == 0 && sub->bytes.size() >= 2 * ENT) {
            // Entry 1 of a directory is its .., which has to name the new parent, with 0 for the
            // root as in mkdir.
            uint32_t upc = dir.root ? 0 : dir.cluster;
            put16(&sub->bytes[ENT + 26], upc);
            if (bits_ == 32) put16(&sub->bytes[ENT + 20], upc >> 16);
            rc = write_entries(e.cluster, 1, 1);
            if (rc) return rc;
        }
    }
    if ((rc = dir_of(e.parent, src)) != 0) return rc;
    uint32_t from = drop_long_name(*src, e.index);
    src->bytes[(size_t)e.index * ENT] = 0xE5;
    rc = write_entries(e.parent, from, e.index - from + 1);
    if (rc) return rc;
    if (file) {
        if ((rc = dir_of(to, dst)) != 0) return rc;
        raw = &dst->bytes[(size_t)index * ENT];
        std::memcpy(raw + 20, moving + 20, 2);
        // Six bytes from offset 26 are the low half of the first cluster and the size; the two
        // bytes at 20 are the upper half of the cluster.
        std::memcpy(raw + 26, moving + 26, 6);
        rc = write_entries(to, index, 1);
        if (rc) return rc;
    }
    e.parent = to;
    e.index = index;
    return refresh(e);
}

// Puts the file src in the place of target and leaves src describing that place. The old file's
// clusters are released last, once no entry on the image names them.
int FatVolume::replace(FatEntry &src, const FatEntry &target) {
    if (!writable_) return FAT_E_WRITE_PROTECT;
    FatEntry dst = target;
    int rc = refresh(src);
    if (rc == 0) rc = refresh(dst);
    if (rc) return rc;
    if (src.is_dir() || dst.is_dir()) return FAT_E_ACCESS_DENIED;
    if (src.parent == dst.parent && src.index == dst.index) return 0;
    uint8_t *from, *to;
    if ((rc = entry_at(src.parent, src.index, from)) != 0 ||
        (rc = entry_at(dst.parent, dst.index, to)) != 0)
        return rc;
    uint32_t old_first = dst.cluster;
    SignalHold hold;
    // The temporary entry goes first, so that no two entries ever share the clusters:
    // stopped in between, the name still holds the old file and the new one's clusters
    // are merely unclaimed. The name keeps its own letters; the rest is the new file's.
    uint8_t moving[ENT], name[11];
    std::memcpy(moving, from, ENT);
    Dir *d;
    if ((rc = dir_of(src.parent, d)) != 0) return rc;
    uint32_t lo = drop_long_name(*d, src.index);
    d->bytes[(size_t)src.index * ENT] = 0xE5;
    rc = write_entries(src.parent, lo, src.index - lo + 1);
    if (rc) return rc;
    if ((rc = entry_at(dst.parent, dst.index, to)) != 0) return rc;
    std::memcpy(name, to, 11);
    std::memcpy(to, moving, ENT);
    // Keeping the 11 name bytes also keeps the long-name parts in front of the target valid,
    // because their checksum is made from these bytes.
    std::memcpy(to, name, 11);
    rc = write_entries(dst.parent, dst.index, 1);
    if (rc) return rc;
    // An old file without clusters has nothing to free, and if both entries named the same first
    // cluster, freeing it would take the data from the file just put in place.
    if (old_first && old_first != src.cluster) {
        free_chain(old_first);
        rc = commit_fat();
    }
    src.parent = dst.parent;
    src.index = dst.index;
    refresh(src);
    return rc;
}

int FatVolume::set_attr(FatEntry &e, uint8_t attr) {
    if (!writable_) return FAT_E_WRITE_PROTECT;
    if (e.root) return FAT_E_ACCESS_DENIED;
    uint8_t *raw;
    int rc = entry_at(e.parent, e.index, raw);
    if (rc) return rc;
    // The directory and label bits stay as stored, and only the low three bits and A_ARCH can be
    // set by the caller: a directory, 0x10, given 0x21 becomes 0x31.
    raw[11] = (uint8_t)((raw[11] & (A_DIR | A_VOLID)) | (attr & ~(A_DIR | A_VOLID) & 0x27));
    SignalHold hold;
    rc = write_entries(e.parent, e.index, 1);
    refresh(e);
    return rc;
}

// Takes the time in the low half and the date in the high half. Unlike the stamp of write and
// truncate, a value of 0 is stored like any other.
int FatVolume::set_time(FatEntry &e, uint32_t packed) {
    if (!writable_) return FAT_E_WRITE_PROTECT;
    if (e.root) return FAT_E_ACCESS_DENIED;
    uint8_t *raw;
    int rc = entry_at(e.parent, e.index, raw);
    if (rc) return rc;
    put16(raw + 22, packed & 0xFFFF);
    put16(raw + 24, packed >> 16);
    SignalHold hold;
    rc = write_entries(e.parent, e.index, 1);
    refresh(e);
    return rc;
}

// Returns the first label entry of the root directory as its 11 raw characters, joined without a
// dot and with the trailing spaces cut. No label and an unreadable root both give an empty string.
std::string FatVolume::label() {
    Dir *d;
    uint32_t key = bits_ == 32 ? root_cluster_ : 0;
    if (dir_of(key, d) == 0)
        for (size_t i = 0; i < d->bytes.size(); i += ENT) {
            const uint8_t *raw = &d->bytes[i];
            if (raw[0] == 0) break;
            if (raw[0] != 0xE5 && raw[11] != A_LFN && (raw[11] & A_VOLID)) {
                std::string s((const char *)raw, 11);
                while (!s.empty() && s.back() == ' ') s.pop_back();
                return s;
            }
        }
    return "";
}

// Directories and chains are built again when next asked for. The allocation table, its dirty
// marks and the free count stay in memory, so this does not pick up a table changed on the image
// from outside.
void FatVolume::forget() {
    dirs_.clear();
    chains_.clear();
}
