#pragma once
// Folders: listings of a path type's folder, folder creation, and the game
// disc's volumes. (Least form for the disc volumes until they land.)

// One file of a listing; heap-allocated and linked into a circular list whose
// head (an entry that holds no file) the caller provides.
struct FileListEntry {
	FileListEntry *next;
	FileListEntry *prev;
	char name[40]; // cut to 39 characters
	int attributes; // 2 read-only, plus 4 archive (never set here)
	int time; // last write, seconds since 1970
};

enum : int {
	FILE_LIST_SORT_NAME = 1, // wins over sorting by time
	FILE_LIST_SORT_TIME = 2, // newest first
	FILE_LIST_KEEP_EXTENSION = 4,
};

using FileListFilter = bool (*)(FileListEntry *entry);

// Fills head with the files matching pattern ("*.kpp"; '*' and '?' wildcards,
// case ignored) in the folder of path type `type`, as the folder is now. A
// folder that cannot be listed, or an invalid type, gives an empty list. The
// filter (optional) returns false to leave an entry out.
void file_list(FileListEntry *head, int type, const char *pattern, int flags, FileListFilter filter);
// Frees every entry of a listing and leaves head empty.
void file_list_free(FileListEntry *head);

// Creates a path type's folder and its missing parents (types above 0).
void file_make_dir_of_type(int type);
// Creates each missing folder of path, the last component too. Failures are
// left for the following open to report. Returns 0.
int file_make_dirs(const char *path);

// The index of the listed disc volume found in a drive, or -1; -1 at once while
// no volume is listed.
int file_find_cd_drive(int index);
