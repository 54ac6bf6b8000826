#pragma once
// Builds pack files (.kpp) in the format the pack reader mounts: for the data
// tools and for tests that need packs.
#include <cstdint>
#include <string>
#include <vector>

struct PackSource {
	std::string name; // the entry name: no folder, at most 59 characters
	std::string data;
};

// The bytes of a pack holding files in the given order (each file padded to
// whole blocks). False, with *error set, when there are no files, a name is
// empty, too long, holds a folder separator or repeats (ignoring case), or the
// pack would not fit its 32-bit sizes.
bool packfile_build(const std::vector<PackSource> &files, std::string &out, std::string *error, uint32_t version = 1);
// Builds and writes the pack to path.
bool packfile_write(const char *path, const std::vector<PackSource> &files, std::string *error, uint32_t version = 1);
// Reads each listed file (named in the pack by its file name) and writes a pack.
bool packfile_write_files(const char *path, const std::vector<std::string> &files, std::string *error);
// Every file of folder (sub-folders are not entered), in name order.
bool packfile_write_folder(const char *path, const char *folder, std::string *error);
