#pragma once
// The file system: the game folder, registered data folders (path types), the
// loose-file hash and the lookup that finds a bare file name among loose files,
// pack entries and the game disc; file handles with their four open slots.
//
// Names: game data names files the way its home system does, so every name is
// matched without regard to case and '\\' separates folders as well as '/'.
// Paths built here use '/' and hold the real on-disk spelling where it is known.
//
// Trust: a name that may come from outside the program (console, command line,
// network, level data) is refused when it is absolute or holds a ".." folder,
// so it cannot reach a file outside the game folder. Callers that built a path
// themselves (from the root, a path type or a system folder) pass
// FILE_TRUSTED_NAME to open it as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PackEntry;

constexpr int MAX_PATH_TYPES = 512;
// No particular folder; every lookup searches the same places whatever the type.
constexpr int PATH_TYPE_SEARCH_ALL = 9999999;
// Any listed disc volume (the disc-drive search).
constexpr int PATH_TYPE_ANY_CD = 9999998;
constexpr int LOOSE_HASH_SIZE = 32768;
constexpr int MAX_OPEN_FILES = 4;
constexpr int FILE_SLOT_BUFFER_SIZE = 32768;
// Capacity of every path text (paths here are longer than on the data's home system).
constexpr int FILE_MAX_PATH = 1024;
// Longest game-folder path accepted.
constexpr int FILE_MAX_ROOT = 511;
// Longest registered folder, extension list or looked-up bare name.
constexpr int FILE_MAX_NAME = 255;

// Results shared by the file operations. An error recorded in an open slot stays
// until the file is closed.
constexpr int FILE_OK = 0;
constexpr int FILE_ERR_SHORT_READ = -1;
constexpr int FILE_ERR_SHORT_WRITE = -2;
constexpr int FILE_ERR_IN_PACK = -3; // needs a loose file, but the name lives in a pack
constexpr int FILE_ERR_NOT_FOUND = -4; // not found, not openable, or a refused name
constexpr int FILE_ERR_NO_SLOT = -6;
constexpr int FILE_ERR_OS = -99999; // the operating system refused (open, close, seek, flush, remove, rename)

// Open modes.
constexpr int FILE_MODE_READ = 1;
constexpr int FILE_MODE_WRITE = 2;
// Writing at the end of the file, in text mode: each line feed becomes CR LF.
constexpr int FILE_MODE_APPEND = (int)0x80000002u;

// Flags of the operations that take a name.
enum : unsigned {
	// The caller built the name itself: absolute names and ".." folders are allowed.
	FILE_TRUSTED_NAME = 1,
	// Never take the file from a pack that came with a user map (console scripts).
	FILE_NO_USER_PACKS = 2,
	// One of the program's own files (the console history, the player's
	// settings, a save): a relative name is looked for first where it is
	// written (file_make_write_path of the folder its extension belongs to),
	// then like any other name.
	FILE_OWN_FILE = 4,
};

// How the program talks to one file: open a name through it, read or write,
// close it. It holds a slot while open, so it must stay where it is until closed.
struct FileHandle {
	int path_type = 0; // where the file was found or will be written; -1 for an absolute name
	bool found = false;
	char path[FILE_MAX_PATH] = ""; // a loose file's full path, or the name itself for a pack entry
	PackEntry *pack_entry = nullptr;
	bool on_disc = false;
	int slot = -1;

	FileHandle() = default;
	~FileHandle();
	FileHandle(const FileHandle &) = delete;
	FileHandle &operator=(const FileHandle &) = delete;
};

// --- file system, path types and lookup ---

// Runs once (a second call does nothing): the game folder is root, or, when root
// is null, the folder of the program file. add_packs mounts the default packs.
// Registers file_system_shutdown with the exit handlers. Returns 0.
int file_system_init(const char *root, bool add_packs);
void file_system_shutdown();
bool file_system_initialized();
// The game folder, ending with '/' (empty before init).
const char *file_root();

// Registers a data folder (relative to the root; "" is the root itself, type 0)
// with its extension list (".kpp .txt", "*.bik") and whether the game disc is
// searched too. Returns the type, the existing type of an equal folder, or -1
// when the table is full or the folder would leave the game folder.
int file_register_path_type(const char *folder, const char *extensions, int search_disc);
bool file_path_type_valid(int type);

// Path builders. Each writes at most out_size bytes and returns false (with an
// empty out) when the path does not fit.
// root + (type's folder + '/') + name (name may be null).
bool file_make_path(int type, const char *name, char *out, size_t out_size);
// The same on the disc root.
bool file_make_cd_path(int type, const char *name, char *out, size_t out_size);
// root + folder, without a final separator (type 0: the root without it).
bool file_path_of_type(int type, char *out, size_t out_size);

// --- the write folder ---

// The write folder, ending with '/' (empty before init).
const char *file_write_root();
// Whether the game folder itself is the write folder.
bool file_game_folder_writable();
// Where the program writes a file of a path type: the write folder + (type's
// folder + '/') + name. Folders are not made here.
bool file_make_write_path(int type, const char *name, char *out, size_t out_size);
// A path aimed into the game folder, moved to the same place under the write
// folder; any other path unchanged. file_open does this for every write; a
// writer that opens its file by other means calls it itself.
bool file_write_place(const char *path, char *out, size_t out_size);
// Test seam: how file_system_init asks whether the game folder is writable
// (null: the system's answer).
void file_set_write_probe(bool (*writable)(const char *folder));

// Name helpers.
bool file_is_absolute(const char *name);
// Neither absolute nor holding a ".." folder: the name stays inside the folder it is joined to.
bool file_name_is_safe(const char *name);
// The folder (relative to the game folder) exists and, once every link on its
// way is followed, lies outside the game folder.
bool file_folder_leaves_root(const char *folder);
// The last '.' of name, or an empty text.
const char *file_extension_of(const char *name);
// The part after the last '\\' or '/'.
void file_name_of(char *out, const char *path, size_t out_size);
void file_strip_extension(char *out, const char *name, size_t out_size);
// The stripped name, then '.' when ext does not begin with one, then ext.
void file_replace_extension(char *out, const char *name, const char *ext, size_t out_size);
// Every '/' becomes '\\' in place.
void file_fix_slashes(char *text);

// Finds name (the type does not change the search): an absolute name as it is
// (FILE_TRUSTED_NAME only), else (FILE_OWN_FILE) its place in the write folder,
// the loose-file hash, the pack entries, the disc, and when nothing is found
// the default place where it would be written.
// Fills the handle's path, path type, pack entry and found flag.
bool file_locate(FileHandle *handle, const char *name, int type, unsigned flags = 0);
// Removes a loose file (-4 not found, -3 in a pack, -99999 refused). A null name
// uses the handle's current path.
int file_delete(FileHandle *handle, const char *name, int type, unsigned flags = 0);
// Renames a loose file within its folder to new_name.
int file_rename(FileHandle *handle, const char *new_name, const char *name, int type, unsigned flags = 0);
// Sets the game disc's root folder (null is ignored).
void file_set_cd_root(const char *text);

// --- handles and open slots ---

// Locates name and opens it: FILE_MODE_READ, FILE_MODE_WRITE or FILE_MODE_APPEND.
// Writing creates the file in its path type's folder (made when missing), in
// the write folder (file_write_place).
// Returns 0 or an error code. An open handle is closed first.
int file_open(FileHandle *handle, const char *name, int mode, int type, unsigned flags = 0);
// Returns the slot's error (0 when all went well) and frees the slot.
int file_close(FileHandle *handle);
bool file_is_open(const FileHandle *handle);
int file_mode_has(const FileHandle *handle, int bits);
int file_error(const FileHandle *handle);
int file_tell(const FileHandle *handle); // -1 when closed
bool file_eof(const FileHandle *handle);
int file_get_version(const FileHandle *handle);
void file_set_version(FileHandle *handle, int version);
bool file_version_at_least(const FileHandle *handle, int version);
const char *file_get_path(const FileHandle *handle);
const char *file_get_name(const FileHandle *handle);

// Size in bytes: of the named file (located first; -4 when not found), else of
// the handle's pack entry or open file, else of the file at its path. A null
// handle uses a temporary one.
int file_size(FileHandle *handle, const char *name, int type, unsigned flags = 0);
// origin 0 from the start, 1 from the current position, 2 from the end.
// Returns 0, or -99999 (a negative target moves nothing).
int file_seek(FileHandle *handle, int offset, int origin);
// Bytes delivered; 0 at once when the slot's version is below min_version or the
// slot holds an error. Fewer than count records -1.
int file_read(FileHandle *handle, void *buffer, int count, int min_version = 0);
// The slot's running byte total after the write, 0 on a short write (-2
// recorded), or the pending error code.
int file_write(FileHandle *handle, const void *data, int count);
// The text (length -1: up to its zero) and a line feed: 1, the pending error, or
// 0 on a short write.
int file_write_text(FileHandle *handle, const char *text, int length);
int file_flush(FileHandle *handle);
// For a pack entry: the pack's path and the entry's byte offset in it.
bool file_pack_location(const FileHandle *handle, char *out_path, size_t out_size, int64_t *out_offset);
// CRC-32 of the whole file (see Crc32), of name when given (located first) or of
// the handle's file. An open handle must be reading and keeps its position.
int file_checksum(FileHandle *handle, uint32_t *out_crc, const char *name, int type, unsigned flags = 0);
