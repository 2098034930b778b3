// Media that are disk images: the drive services of the platform layer for a drive
// whose medium is a FAT image (the other kind of medium, a host directory, is
// os_hostdir.h's). Each public service of os.h that acts on a drive asks
// os_image_drive first and hands the call to its img_ counterpart here, so nothing
// above the layer knows which kind of medium it has. Used by os_files.cpp,
// os_search.cpp, os_paths.cpp and os_drives.cpp only.
#pragma once

#include <memory>
#include <string>

#include "fatimage/fat_volume.h"
#include "install/runtime/os.h"

// An open file of an image drive.
struct ImgHandle {
    std::shared_ptr<FatVolume> volume;
    FatEntry entry;
    unsigned long pos = 0;
    int drive = -1;
    bool writable = false;
    bool time_set = false; // the installer set its date: writes no longer stamp it
    bool gone = false;     // deleted under the handle
};

// True when member (1-based) of the drive is an image; at parse time: whether a path
// of the drive map names an image, and the volume check (one line why when refused).
bool os_member_is_image(int index, int member);
bool os_path_is_image(const std::string &host);
bool os_image_check(const std::string &host, int part, bool writable, std::string &why);
// Forgets every volume: the map is read again.
void os_images_reset(void);
// The drive of a DOS path when its medium in the drive is an image, else -1.
int os_image_drive(const char *path);
int os_image_drive_index(int index);
// The volume of the medium in the drive (opened once for the whole run, shared by every
// handle on it), or an error code.
int img_volume(int index, std::shared_ptr<FatVolume> &v);
// The DISK.ID label of member (1-based) of an image drive: 1 and the label when there.
int img_member_label(int index, int member, std::string &label);

int img_open(const char *path, int access, int disposition, std::shared_ptr<ImgHandle> &out);
int img_read(ImgHandle &h, void *buf, unsigned count, unsigned *done);
int img_write(ImgHandle &h, const void *buf, unsigned count, unsigned *done);
int img_seek(ImgHandle &h, long offset, int whence, long *new_pos);
int img_get_time(ImgHandle &h, unsigned long *packed);
int img_set_time(ImgHandle &h, unsigned long packed);
int img_set_size(ImgHandle &h, unsigned long size);
int img_get_attr(const char *path, unsigned *attr);
int img_set_attr(const char *path, unsigned attr);
// With replace, an existing file of the new name (not read-only) gives way.
int img_rename(const char *old_path, const char *new_path, bool replace);
int img_delete(const char *path);
int img_mkdir(const char *path);
int img_rmdir(const char *path);
// The DOS form ("X:\DIR") of an existing directory, for the current directory.
int img_dir(const char *path, std::string &dos);
int img_find(FindRecord *rec); // the next entry after rec->last
int img_disk_space(int index, unsigned long long &free_bytes, unsigned long long &total);
