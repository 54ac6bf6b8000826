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

// fopen on the resolved path, made safe against files that others planted:
// - Reading ("r") opens only a regular file: a named pipe, a device or a folder
//   is refused (errno EINVAL for a file that is not a regular one) without
//   waiting for a writer.
// - Replacing ("w") writes a new file in the same folder that nobody else can
//   have made (an exclusive create), which takes the place of the file at path
//   when the stream is closed after every write succeeded (synced first); a failed stream
//   leaves the old file as it was. The new file keeps an old file's permission
//   bits. A file the program may not write is refused, as fopen would.
// - Appending ("a") opens or creates a regular file.
// Neither writing mode follows a symbolic link at path's last component: a
// link there (or anything but a regular file) makes the open fail (errno
// ELOOP for a link) and stays as it is. Writing modes may name a missing file
// in an existing folder; they never create folders.
FILE *plat_fs_open(const char *path, const char *mode);

// A regular file (not a folder, pipe or device) exists at path.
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

// Removes what replacing streams left behind in the folder at path when the
// program stopped mid-write: hidden files named "." + a name ending with
// suffix (".svl") + "." + 16 hex digits, as plat_fs_open makes them, that are
// regular files last changed before this process started. A link of that name
// is left as it is (never followed), and so is anything else. The number removed.
int plat_fs_remove_stale_replacements(const char *path, const char *suffix);

// Lists the folder at path (without "." and ".."), sorted by name bytes.
// False (and an empty list) when the folder cannot be read.
bool plat_fs_list_dir(const char *path, std::vector<PlatDirEntry> &out, bool details);

// The path with every symbolic link and "." or ".." resolved (the names
// matched as plat_fs_resolve does); false when it does not exist.
bool plat_fs_real_path(const char *path, std::string &out);

// The folder that holds the running program, ending with '/'; empty when unknown.
std::string plat_fs_exe_dir();

// The folder at path exists and the running program may create files in it
// (its permissions for this user, and a file system mounted writable).
bool plat_fs_dir_writable(const char *path);
// The per-user data folder: $XDG_DATA_HOME/bramblecort when XDG_DATA_HOME is an
// absolute path, else $HOME/.local/share/bramblecort; empty when neither is
// an absolute path. Not created here.
std::string plat_fs_user_data_dir();
