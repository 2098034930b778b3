// mkdist's floppy images: a disk directory written into a fresh FAT12 image, for
// `mkdist image` and for `mkdist build --images`. Uses the FAT volume library
// (fatimage/fat_volume.cpp) for everything after the format.
#pragma once

#include <string>
#include <vector>

// mkdist image DIR IMAGE [--size SIZE] [--label NAME]
int cmd_image(int argc, char **argv);
// The disks of a build as images DIR.img beside each directory: the smallest floppy
// format that holds the manifest's capacity, labelled after each DISK.ID.
void build_images(const std::vector<std::string> &dirs, unsigned long long capacity);
