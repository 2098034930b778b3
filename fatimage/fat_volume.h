// A FAT file system inside a disk image: recognising the volume (a bare floppy or
// hard-disk volume, old floppies without a parameter block by their media byte, or
// a partition of an MBR disk), its directories, files, attributes, dates, label and
// free space, and every change made to it, written in the order data -> both
// allocation tables -> directory entry so that an interrupted run leaves a volume the
// checkers find consistent. A library of its own that talks to nothing but its image
// and includes nothing of the programs that use it: INSTALL's platform layer (the
// image drives, install/runtime/os_image.cpp), mkdist's image writer and faxconf's
// drives that are disk images. Its error codes are the DOS codes of the same faults,
// so the platform layer hands them on as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// ---- error codes returned by failed routines (0 = success) ----
enum {
    FAT_OK = 0,
    FAT_E_FILE_NOT_FOUND = 2,
    FAT_E_PATH_NOT_FOUND = 3,
    FAT_E_ACCESS_DENIED = 5,
    FAT_E_WRITE_PROTECT = 19,
    FAT_E_DATA = 23,
    FAT_E_FILE_EXISTS = 80,
    FAT_E_DISK_FULL = 112,
};

// ---- the attribute byte of a directory entry ----
enum {
    FAT_A_RDONLY = 0x01,
    FAT_A_HIDDEN = 0x02,
    FAT_A_SYSTEM = 0x04,
    FAT_A_VOLID = 0x08,
    FAT_A_SUBDIR = 0x10,
    FAT_A_ARCH = 0x20
};

// A directory entry as found. A file or directory is known by the place of its short
// entry (the directory's first cluster and the entry's index in it), which stays its
// own until it is renamed into another directory.
struct FatEntry {
    uint32_t parent = 0; // first cluster of the directory holding it (0: fixed root)
    uint32_t index = 0;  // entry number in that directory
    bool root = false;   // the root directory itself (no entry of its own)
    char name[13] = {};  // "NAME.EXT" as stored
    uint8_t attr = 0;
    uint32_t size = 0;
    uint32_t cluster = 0; // first cluster, 0 for none
    uint16_t date = 0, time = 0;
    bool is_dir() const { return root || (attr & 0x10); }
};

class FatVolume {
public:
    // Opens the volume in the image: part 0 takes a bare volume or the first FAT
    // partition of an MBR disk, 1..4 that entry of the partition table. writable opens
    // the image for changes; an image the host will not let us write is opened for
    // reading and reports write-protect on changes. Null with a one-line reason.
    static std::unique_ptr<FatVolume> open(const std::string &path, int part, bool writable,
                                           std::string &why);
    ~FatVolume();
    FatVolume(const FatVolume &) = delete;
    FatVolume &operator=(const FatVolume &) = delete;

    // All routines return 0 or one of the FAT_E_ codes above.
    FatEntry root_entry() const;
    // The entry of name (8.3, letter case ignored) in dir; 2 when it is not there.
    int find(const FatEntry &dir, const std::string &name, FatEntry &out);
    // The live 8.3 entries of dir in directory order (long-name parts, deleted entries
    // and the volume label left out; "." and ".." kept).
    int list(const FatEntry &dir, std::vector<FatEntry> &out);
    // The entry as it stands now (another handle may have changed it).
    int refresh(FatEntry &e);

    int read(const FatEntry &file, uint32_t pos, void *buf, uint32_t count, uint32_t &done);
    // Writes count bytes at pos (a gap after the end is zeroed), allocating clusters;
    // 112 with nothing changed when the table has too few free ones. stamp (packed
    // date and time, 0 for none) becomes the entry's last-write time.
    int write(FatEntry &file, uint32_t pos, const void *buf, uint32_t count, uint32_t stamp);
    // Cuts the file to size bytes (no larger than it is), freeing clusters.
    int truncate(FatEntry &file, uint32_t size, uint32_t stamp);
    // A new empty file (80 when the name is taken); name is a valid 8.3 name.
    int create(const FatEntry &dir, const std::string &name, uint8_t attr, uint32_t stamp,
               FatEntry &out);
    int mkdir(const FatEntry &dir, const std::string &name, uint32_t stamp, FatEntry &out);
    // A file, or an empty directory (5 when it holds entries).
    int remove(const FatEntry &e);
    // Moves e under a new name, in the same or another directory; e follows.
    int rename(FatEntry &e, const FatEntry &dir, const std::string &name);
    // Puts the file src in the place of the file dst, whose data goes: src's entry goes,
    // then dst's entry takes src's clusters, then dst's old clusters are freed, so that
    // the name always holds one file or the other whole and no two entries share
    // clusters. src follows to dst's place.
    int replace(FatEntry &src, const FatEntry &dst);
    int set_attr(FatEntry &e, uint8_t attr);
    int set_time(FatEntry &e, uint32_t packed);

    uint64_t free_bytes() const { return (uint64_t)free_count_ * cluster_bytes_; }
    uint64_t total_bytes() const { return (uint64_t)clusters_ * cluster_bytes_; }
    std::string label();
    bool writable() const { return writable_; }
    int fat_bits() const { return bits_; }
    // Drops what is kept in memory of the directories (the image is written through).
    void forget();

    // The 11 characters of a directory entry for a DOS name, false when it is no
    // valid 8.3 name (wildcards, reserved marks, too long).
    static bool entry_name(const std::string &name, char out[11]);

    // For the tests of interrupted runs: after this many more writes to any image, the
    // writes stop reaching it (as when the machine stops), without an error. -1: never.
    static long long writes_left;

private:
    FatVolume() = default;
    struct Dir {
        std::vector<uint8_t> bytes;  // the whole directory
        std::vector<uint32_t> chain; // its clusters (empty for the fixed root)
    };
    int load(const std::string &path, int part, bool writable, std::string &why);
    int setup(const uint8_t *boot, uint64_t base, uint64_t limit, bool bare, std::string &why);
    int io(bool out, uint64_t off, void *buf, size_t n);
    uint32_t get_fat(uint32_t c) const;
    void set_fat(uint32_t c, uint32_t v);
    bool is_eoc(uint32_t v) const { return v >= eoc_min_; }
    int chain(uint32_t first, std::vector<uint32_t> *&out);
    int alloc(uint32_t n, std::vector<uint32_t> &got);
    void free_chain(uint32_t first);
    int commit_fat();
    uint64_t cluster_off(uint32_t c) const {
        return data_off_ + (uint64_t)(c - 2) * cluster_bytes_;
    }
    int dir_of(uint32_t first, Dir *&d);
    uint64_t entry_off(const Dir &d, uint32_t first, uint32_t index) const;
    int write_entries(uint32_t first, uint32_t from, uint32_t count);
    void decode(const Dir &d, uint32_t parent, uint32_t index, FatEntry &e) const;
    int entry_at(uint32_t parent, uint32_t index, uint8_t *&raw);
    int free_slot(uint32_t first, uint32_t &index);
    uint32_t drop_long_name(Dir &d, uint32_t index);
    int data_io(bool out, const std::vector<uint32_t> &ch, uint32_t pos, uint8_t *buf, uint32_t n);

    int fd_ = -1;
    bool writable_ = false;
    uint64_t base_ = 0;  // byte offset of the volume in the image
    uint64_t limit_ = 0; // bytes of the volume
    uint32_t sector_ = 512;
    uint32_t cluster_bytes_ = 512;
    uint32_t fat_off_ = 0;   // offsets within the volume
    uint32_t fat_bytes_ = 0; // one copy
    uint32_t fats_ = 2;
    uint64_t root_off_ = 0; // fixed root (FAT12/16)
    uint32_t root_entries_ = 0;
    uint32_t root_cluster_ = 0; // FAT32
    uint64_t data_off_ = 0;
    uint32_t clusters_ = 0; // data clusters; valid numbers 2 .. clusters_ + 1
    int bits_ = 12;
    uint32_t eoc_min_ = 0xFF8, bad_ = 0xFF7;
    uint32_t fsinfo_off_ = 0;  // FAT32 information sector, 0 when none
    std::vector<uint8_t> fat_; // the first table, as in the image
    std::vector<bool> dirty_;  // its sectors changed since the last commit
    uint32_t free_count_ = 0;
    uint32_t hint_ = 2; // where the search for a free cluster starts
    std::unordered_map<uint32_t, Dir> dirs_;
    std::unordered_map<uint32_t, std::vector<uint32_t>> chains_;
};
