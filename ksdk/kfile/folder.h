#pragma once
#include <vector>
// Folders: listings of a path type's folder, folder creation, and the game
// disc's volumes.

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

// True when a file exists at the path type's folder + name; false for
// PATH_TYPE_SEARCH_ALL, PATH_TYPE_ANY_CD, and names that would leave the folder.
bool file_exists_in_type(const char *name, int type);

// The game's discs: up to FILE_MAX_CD_VOLUMES volume labels (each cut to 255
// characters) and the folder on the disc that holds the game's data (may be
// null). The disc root is emptied until a disc is found.
constexpr int FILE_MAX_CD_VOLUMES = 32;
void file_set_cd_volumes(int count, const char *const *labels, const char *folder);
// Looks for a listed disc among the mounted optical volumes, in the order the
// system lists them. index PATH_TYPE_ANY_CD compares each volume's label with
// every listed label (ignoring case) and answers the first equal one's index;
// another index compares with that label only. On success the disc root
// becomes the volume's mount point followed by the folder. -1 when nothing
// matches, at once when no label is listed.
int file_find_cd_drive(int index);

// Test seam: where file_find_cd_drive takes the mounted volumes from (null:
// the system's mount table).
struct PlatVolume;
void file_set_disc_volume_source(void (*list)(std::vector<PlatVolume> &out));
