#pragma once
// Files and folders on the host file system.
//
// The game's data and names come from a system whose file names ignore case and
// use backslashes between folders. Every path given here may use '/' or '\\' as
// the separator, and each of its components is matched against the real folder
// entries without regard to ASCII case; what is opened, removed or renamed is
// the real entry. When a folder holds several names that differ only in case,
// the exact spelling wins, else the first of them in byte order, so the choice
// never depends on the order in which the system lists a folder.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Finds the real path of path. With allow_missing_leaf, the last component may
// be missing (a file about to be created) and is kept as written; every folder
// before it must exist. False when the path cannot be matched.
bool plat_fs_resolve(const char *path, std::string &out, bool allow_missing_leaf);

// fopen on the resolved path. Modes that create ("w", "a") may name a missing
// file in an existing folder; they never create folders.
FILE *plat_fs_open(const char *path, const char *mode);

// A file (not a folder) exists at path.
bool plat_fs_is_file(const char *path);
// A folder exists at path.
bool plat_fs_is_dir(const char *path);

// Removes the file at path; false when there is none or the system refuses.
bool plat_fs_remove(const char *path);
// Renames the file at from to to (to's folder must exist). Like the system the
// data comes from, it refuses to replace another existing file; changing only
// the case of a name is allowed.
bool plat_fs_rename(const char *from, const char *to);

// Creates the folder at path and every missing folder before it, reusing
// existing folders whatever their case. False when one cannot be created.
bool plat_fs_make_dirs(const char *path);

struct PlatDirEntry {
	std::string name;
	bool is_dir = false;
	// Filled only when details are asked for.
	bool read_only = false;
	int64_t mtime = 0; // seconds since 1970
	int64_t size = 0;
};

// Lists the folder at path (without "." and ".."), sorted by name bytes.
// False (and an empty list) when the folder cannot be read.
bool plat_fs_list_dir(const char *path, std::vector<PlatDirEntry> &out, bool details);

// The folder that holds the running program, ending with '/'; empty when unknown.
std::string plat_fs_exe_dir();

// The folder at path exists and the running program may create files in it
// (its permissions for this user, and a file system mounted writable).
bool plat_fs_dir_writable(const char *path);
// The per-user data folder: $XDG_DATA_HOME/bramblecort when XDG_DATA_HOME is an
// absolute path, else $HOME/.local/share/bramblecort; empty when neither is
// an absolute path. Not created here.
std::string plat_fs_user_data_dir();
