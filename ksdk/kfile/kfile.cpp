/*
 * Finds files by name across the game folder, packs and the game disc, and reads and writes them
 * through a fixed set of slots. After file_system_init has set the roots, each registered path
 * type scans its folder into a hash of loose files. locate resolves a name into a FileHandle, and
 * open_located ties that handle to a slot, which holds position, version, read buffer and first
 * error until file_close. Reads and writes do nothing more once an error stands in the slot.
 * slot_of is the way from a handle to its slot, and most calls begin with it.
 */
#include "ksdk/kfile/kfile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ksdk/kfile/folder.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/kfile/textfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/crash.h"
#include "platform/plat_exit.h"
#include "platform/plat_fs.h"
#include "platform/plat_settings.h"

namespace {

// Type 0 is the root folder itself: its folder names stay empty and it counts as valid even when
// unregistered.
struct PathType {
	bool used = false;
	std::string folder;      // lower case with '\\', as registered; compared ignoring case
	std::string disk_folder; // the folder on disc (real spelling when it exists), with '/'
	std::string extensions;  // lower case, a blank appended
	bool search_disc = false;
};

// Nodes are chained from loose_hash and freed by loose_clear. The lower-case name is the search
// key, and disk_name builds the path, which matters where the file system tells case apart.
struct LooseFileNode {
	int type;
	std::string name;      // lower case
	std::string disk_name; // as spelled on disc
	LooseFileNode *next;
};

// One open file; mode 0 marks the slot free. An open slot has either a stream or a pack entry.
// buf_start is the file position of buffer[0], or -1 when the buffer holds nothing; otherwise
// buf_start + buf_offset equals position, while the stream beneath stands at the end of the
// buffered bytes.
struct FileSlot {
	int mode = 0;
	int version = 0;
	int error = 0;
	int position = 0;
	int bytes_done = 0;
	int size = 0;
	int buf_start = -1;
	int buf_offset = 0;
	int buf_fill = 0;
	FILE *stream = nullptr;  // a loose file's stream
	PackEntry *entry = nullptr; // or the pack entry read through the slot
	FileHandle *owner = nullptr;
	unsigned char buffer[FILE_SLOT_BUFFER_SIZE];
};

bool initialized = false;
bool packs_initialized = false;
std::string root;
// Where the program's own files go: the root, or the per-user data folder when
// the root is read-only. Ends with '/' like the root.
std::string write_root;
bool (*write_probe)(const char *folder) = nullptr;
std::string cd_root;
PathType path_types[MAX_PATH_TYPES];
int path_type_top = 1; // one past the highest registered type
LooseFileNode *loose_hash[LOOSE_HASH_SIZE];
FileSlot slots[MAX_OPEN_FILES];

// Refused is kept apart from NotFound because a write may create a name that was not found, but
// not one that was refused.
enum class Located { Found, NotFound, Refused };

char lower(char c)
{
	return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

bool is_sep(char c)
{
	return c == '/' || c == '\\';
}

void lower_in_place(std::string &s)
{
	for (char &c : s)
		c = lower(c);
}

// Case-insensitive (ASCII) substring test.
bool contains_nocase(const std::string &hay, const std::string &needle)
{
	// A name without a '.' has an empty key, which fits every list, so default_type_for gives it
	// type 0.
	if (needle.empty())
		return true;
	auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
			      [](char a, char b) { return lower(a) == lower(b); });
	return it != hay.end();
}

bool copy_text(char *out, size_t out_size, const std::string &s)
{
	if (!out || out_size == 0)
		return false;
	// A cut path would name a different file, so a text that does not fit gives an empty output
	// and false.
	if (s.size() >= out_size) {
		out[0] = 0;
		return false;
	}
	memcpy(out, s.c_str(), s.size() + 1);
	return true;
}

std::string slashes_to_native(const char *s)
{
	std::string r(s ? s : "");
	std::replace(r.begin(), r.end(), '\\', '/');
	return r;
}

unsigned loose_hash_of(const std::string &lower_name)
{
	// The mask at each step keeps h within 0 to 32767, so loose_hash needs that many heads. "a"
	// gives 97 * 127 = 12319; "ab" gives (12319 + 98) * 127 = 1576959, masked to 4095.
	unsigned h = 0;
	for (unsigned char c : lower_name)
		h = ((h + c) * 127) & 0x7FFF;
	return h;
}

LooseFileNode *loose_find(const std::string &lower_name)
{
	for (LooseFileNode *n = loose_hash[loose_hash_of(lower_name)]; n; n = n->next) {
		if (n->name == lower_name)
			return n;
	}
	return nullptr;
}

void loose_clear()
{
	for (LooseFileNode *&head : loose_hash) {
		while (head) {
			LooseFileNode *n = head->next;
			delete head;
			head = n;
		}
	}
}

// Adds the files of a path type's folder whose extension its list names.
void scan_folder(int type)
{
	// The table is a snapshot from registration; files made later are not added to it.
	const PathType &pt = path_types[type];
	std::string dir = root + (type == 0 ? std::string() : pt.disk_folder);
	std::vector<PlatDirEntry> entries;
	if (!plat_fs_list_dir(dir.empty() ? "." : dir.c_str(), entries, false))
		return;
	for (const PlatDirEntry &e : entries) {
		if (e.name.empty() || e.name[0] == '.' || e.is_dir)
			continue;
		// A literal backslash in a name could never be asked for: it separates folders.
		if (e.name.find('\\') != std::string::npos || e.name.size() > FILE_MAX_NAME)
			continue;
		std::string name = e.name;
		lower_in_place(name);
		size_t dot = name.find_last_of('.');
		if (dot == std::string::npos)
			continue;
		// A name already in the table stays with the type scanned first, so the order of
		// registration decides between two folders that hold the same name.
		if (pt.extensions.find(name.substr(dot)) == std::string::npos || loose_find(name))
			continue;
		unsigned h = loose_hash_of(name);
		loose_hash[h] = new LooseFileNode{type, name, e.name, loose_hash[h]};
	}
}

// The first valid type whose extension list holds key (0 when none does).
int default_type_for(const std::string &key)
{
	for (int t = 0; t < path_type_top; t++) {
		if (file_path_type_valid(t) && contains_nocase(path_types[t].extensions, key))
			return t;
	}
	return 0;
}

// ".tbl " for "entity.tbl"; empty without a '.'.
std::string extension_key(const char *name)
{
	const char *dot = strrchr(name, '.');
	if (!dot)
		return std::string();
	std::string key(dot);
	lower_in_place(key);
	// The blank marks the end of the extension, so ".tb" does not match a list that holds ".tbl ".
	key += ' ';
	return key;
}

// Tries the places in a fixed order, and the first hit wins: the write folder for own files, an
// absolute path as it stands, loose files, packs, then the disc. A miss still leaves in h->path
// the place where a new file of that name belongs, and open_located relies on it for writing. An
// empty name returns before the handle is changed.
Located locate(FileHandle *h, const char *name, unsigned flags)
{
	if (!name || !name[0])
		return Located::NotFound;
	h->pack_entry = nullptr;
	h->found = false;
	h->on_disc = false;
	if (!(flags & FILE_TRUSTED_NAME) && !file_name_is_safe(name)) {
		// The emptied path keeps a later call without a name from acting on the file located
		// before.
		h->path[0] = 0;
		return Located::Refused;
	}

	// One of the program's own files: first where the program writes it.
	if ((flags & FILE_OWN_FILE) && !file_is_absolute(name)) {
		int type = default_type_for(extension_key(name));
		char p[FILE_MAX_PATH];
		// This asks the file system and not the loose-file table, so a file written since the scan
		// is found.
		if (file_make_write_path(type, name, p, sizeof p) && plat_fs_is_file(p) &&
		    copy_text(h->path, sizeof h->path, p)) {
			h->path_type = type;
			h->found = true;
			return Located::Found;
		}
	}

	if (file_is_absolute(name)) {
		h->path_type = -1;
		if (!copy_text(h->path, sizeof h->path, name))
			return Located::NotFound;
		// The disc search must come first in this test, because it sets the cd_root that the rest
		// reads. Only the first two characters are compared, the drive letter and its colon.
		h->on_disc = file_find_cd_drive(PATH_TYPE_ANY_CD) >= 0 && cd_root.size() >= 2 &&
			     lower(name[0]) == lower(cd_root[0]) && lower(name[1]) == lower(cd_root[1]);
		h->found = plat_fs_is_file(name);
		return h->found ? Located::Found : Located::NotFound;
	}

	// The loose-file hash holds bare names only.
	size_t len = strlen(name);
	// Longer names were left out by the scan, so looking them up would be useless.
	if (len <= FILE_MAX_NAME) {
		std::string low(name, len);
		lower_in_place(low);
		if (LooseFileNode *n = loose_find(low)) {
			const PathType &pt = path_types[n->type];
			std::string p = root + (n->type == 0 ? std::string() : pt.disk_folder + "/") + n->disk_name;
			if (copy_text(h->path, sizeof h->path, p)) {
				h->path_type = n->type;
				h->found = true;
				return Located::Found;
			}
		}
	}

	std::string key = extension_key(name);
	if (PackEntry *e = packfile_find_entry(name, (flags & FILE_NO_USER_PACKS) != 0)) {
		if (copy_text(h->path, sizeof h->path, name)) {
			// h->path holds just the name as asked here, not a place on disc; the pack entry is
			// what gets opened.
			h->pack_entry = e;
			h->path_type = default_type_for(key);
			h->found = true;
			return Located::Found;
		}
	}

	// The game disc; with no disc root there is no disc to search.
	if (!cd_root.empty()) {
		char p[FILE_MAX_PATH];
		for (int t = 0; t < path_type_top; t++) {
			const PathType &pt = path_types[t];
			// The disc is searched only for types registered with search_disc whose list holds the
			// extension.
			if (!file_path_type_valid(t) || !pt.search_disc || !contains_nocase(pt.extensions, key))
				continue;
			if (file_make_cd_path(t, name, p, sizeof p) && plat_fs_is_file(p)) {
				copy_text(h->path, sizeof h->path, p);
				h->path_type = t;
				h->found = true;
				return Located::Found;
			}
		}
	}

	h->path_type = default_type_for(key);
	file_make_path(h->path_type, name, h->path, sizeof h->path);
	h->on_disc = false;
	return Located::NotFound;
}

FileSlot *slot_of(const FileHandle *h)
{
	// The slot number alone proves nothing, since the slot may have gone to another handle
	// meanwhile. The owner is compared by address, so an open handle must stay where it is in
	// memory.
	if (!h || h->slot < 0 || h->slot >= MAX_OPEN_FILES || slots[h->slot].owner != h)
		return nullptr;
	return &slots[h->slot];
}

int free_slot()
{
	for (int i = 0; i < MAX_OPEN_FILES; i++) {
		// Because mode 0 means free, a file must be opened with a nonzero mode to hold its slot.
		if (slots[i].mode == 0)
			return i;
	}
	return -1;
}

void slot_take(int i, FileHandle *h, int mode, int size, FILE *stream, PackEntry *entry)
{
	FileSlot &s = slots[i];
	s.mode = mode;
	s.version = 0;
	s.error = 0;
	s.position = 0;
	s.bytes_done = 0;
	s.size = size;
	// With buf_start at -1, the bytes the previous file left in the buffer cannot be delivered.
	s.buf_start = -1;
	s.buf_offset = 0;
	s.buf_fill = 0;
	s.stream = stream;
	s.entry = entry;
	s.owner = h;
	h->slot = i;
}

void record(FileSlot &s, int error)
{
	// The first error stays, so the caller learns the cause and not what followed from it.
	if (s.error == 0)
		s.error = error;
}

int stream_size(FILE *f)
{
	if (fseek(f, 0, SEEK_END) != 0)
		return -1;
	long n = ftell(f);
	// The stream is put back to its start for the first read. Positions are ints, so a file larger
	// than INT_MAX bytes is refused.
	if (fseek(f, 0, SEEK_SET) != 0 || n < 0 || n > INT_MAX)
		return -1;
	return (int)n;
}

// The slot part of file_open, for a handle that has been located.
int open_located(FileHandle *h, int mode, const char *name)
{
	if (mode & FILE_MODE_WRITE) {
		// The slot is found before anything on disc is touched; otherwise a full table would be
		// noticed only after "wb" had emptied an existing file.
		int i = free_slot();
		if (i < 0)
			return FILE_ERR_NO_SLOT;
		if (h->pack_entry) {
			// A name that only a pack holds is written where a new file of that name belongs.
			h->pack_entry = nullptr;
			h->path_type = default_type_for(extension_key(name));
			if (!file_make_path(h->path_type, name, h->path, sizeof h->path))
				return FILE_ERR_OS;
		}
		// A write aimed into a read-only game folder goes to the write folder.
		char place[FILE_MAX_PATH];
		if (!file_write_place(h->path, place, sizeof place))
			return FILE_ERR_OS;
		if (strcmp(place, h->path) != 0) {
			copy_text(h->path, sizeof h->path, place);
			std::string folder = place;
			// The paths differ only when the place moved under the write root or a backslash
			// became '/', so there is always a '/' to cut at.
			folder.erase(folder.find_last_of('/'));
			plat_fs_make_dirs(folder.c_str());
		} else if (h->path_type > 0) {
			file_make_dir_of_type(h->path_type);
		}
		// INT_MIN is the top bit of mode and selects appending.
		FILE *f = plat_fs_open(h->path, (mode & INT_MIN) ? "ab" : "wb");
		if (!f)
			return FILE_ERR_OS;
		// Position and size start at 0 when appending too, so file_tell counts only what was
		// written since this open.
		slot_take(i, h, mode, 0, f, nullptr);
		h->found = true;
		return FILE_OK;
	}
	// locate has set found; without it h->path is only the place for a new file.
	if (!h->found)
		return FILE_ERR_NOT_FOUND;
	int i = free_slot();
	if (i < 0)
		return FILE_ERR_NO_SLOT;
	if (h->pack_entry) {
		if (!packfile_entry_open(h->pack_entry))
			return FILE_ERR_OS;
		slot_take(i, h, mode, h->pack_entry->size, nullptr, h->pack_entry);
		return FILE_OK;
	}
	FILE *f = plat_fs_open(h->path, "rb");
	if (!f)
		return FILE_ERR_OS;
	int size = stream_size(f);
	if (size < 0) {
		fclose(f);
		return FILE_ERR_OS;
	}
	// The slot buffers; the stream beneath it does not.
	setvbuf(f, nullptr, _IONBF, 0);
	slot_take(i, h, mode, size, f, nullptr);
	return FILE_OK;
}

// The handle a name is located into: a located name never replaces the place of
// a file that is open through the caller's handle.
FileHandle *lookup_handle(FileHandle *handle, const char *name, FileHandle *tmp)
{
	// A null handle gives the blank tmp even without a name, so callers without a name must test
	// the handle themselves.
	if (!handle || (name && file_is_open(handle)))
		return tmp;
	return handle;
}

size_t stream_read(FileSlot &s, void *buf, size_t n)
{
	if (s.entry)
		return packfile_entry_read(buf, 1, n, s.entry);
	return s.stream ? fread(buf, 1, n, s.stream) : 0;
}

// The console's history file and scripts come through the file system. A script
// may run any command, so it is never taken from a user-map pack.
bool console_read(const char *name, bool for_script, std::string *out)
{
	// The history is the console's own file, read back from where it was written.
	FileHandle h;
	if (file_open(&h, name, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL,
		      for_script ? (unsigned)FILE_NO_USER_PACKS : (unsigned)FILE_OWN_FILE) != FILE_OK)
		return false;
	int size = file_size(&h, nullptr, 0);
	out->assign(size > 0 ? size : 0, '\0');
	// An empty file is a success with an empty text; a short read makes the size test below fail.
	int got = size > 0 ? file_read(&h, out->data(), size) : 0;
	return file_close(&h) == FILE_OK && got == size;
}

bool console_write(const char *name, const std::string &data)
{
	FileHandle h;
	if (file_open(&h, name, FILE_MODE_WRITE, PATH_TYPE_SEARCH_ALL) != FILE_OK)
		return false;
	bool ok = data.empty() || file_write(&h, data.data(), (int)data.size()) > 0;
	// The close stands first so that it runs even after a failed write. It also reports errors
	// that show up only when the stream's own buffer is written out.
	return file_close(&h) == FILE_OK && ok;
}

const ConsoleFileAccess console_files = {console_read, console_write};

// The game folder when the program may write there; else the per-user data
// folder, made (owner-only) when missing. With neither, the game folder stays,
// and its writes fail as they would have.
void choose_write_root()
{
	write_root = root;
	const char *folder = root.empty() ? "." : root.c_str();
	if (write_probe ? write_probe(folder) : plat_fs_dir_writable(folder))
		return;
	std::string user = plat_fs_user_data_dir();
	// The extra 1 leaves room for the '/' appended below.
	if (user.empty() || user.size() + 1 > (size_t)FILE_MAX_ROOT || !plat_make_dirs(user) ||
	    !plat_fs_dir_writable(user.c_str())) {
		// Nothing is dropped without a word.
		console_printf("Neither the game folder %s nor a data folder (%s) can be written: the console "
			       "history, screenshots, reports and saves will not be kept\n",
			       folder, user.empty() ? "no XDG_DATA_HOME or HOME" : user.c_str());
		return;
	}
	std::string real;
	if (plat_fs_resolve(user.c_str(), real, false))
		user = real;
	if (user.back() != '/')
		user += '/';
	write_root = user;
}

} // namespace

FileHandle::~FileHandle()
{
	// Without this the slot would stay taken and its owner would point at a dead handle. The close
	// result is lost here, so a writer that needs it calls file_close itself.
	if (file_is_open(this))
		file_close(this);
}

// --- file system, path types and lookup ---

int file_system_init(const char *root_folder, bool add_packs)
{
	if (initialized)
		return 0;
	std::string r = root_folder ? slashes_to_native(root_folder) : plat_fs_exe_dir();
	// The closing '/' lets names be appended directly and makes prefix tests end at a folder
	// border: "/g/" is no prefix of "/game/x".
	if (!r.empty() && r.back() != '/')
		r += '/';
	std::string real;
	if (!r.empty() && plat_fs_resolve(r.c_str(), real, false)) {
		if (real.back() != '/')
			real += '/';
		r = real;
	}
	if (r.size() > (size_t)FILE_MAX_ROOT) {
		char text[FILE_MAX_ROOT + 64];
		snprintf(text, sizeof text, "The game folder's path is too long: %.300s...\n", r.c_str());
		console_fatal_error("ksdk/kfile/kfile", __LINE__, text);
	}
	root = r;
	choose_write_root();
	// A crash report is one of the program's own files too.
	if (!write_root.empty())
		crash_set_folder(write_root.c_str());
	// The disc root stays: the game disc lookup runs just before this and
	// sets it (the shutdown empties it).
	for (PathType &pt : path_types)
		pt = PathType{};
	path_type_top = 1;
	loose_clear();
	initialized = true;
	packs_initialized = add_packs;
	if (add_packs)
		packfile_init();
	// The console gets file access only after the roots and packs are ready, since its reads go
	// through file_open.
	console_set_file_access(&console_files);
	plat_atexit(file_system_shutdown);
	return 0;
}

void file_system_shutdown()
{
	// This also runs from the exit hook, so after an explicit shutdown the second call ends here.
	if (!initialized)
		return;
	// Open files are closed before the packs shut down, because a slot may still read through a
	// pack entry.
	for (FileSlot &s : slots) {
		if (s.mode != 0 && s.owner)
			file_close(s.owner);
	}
	for (PathType &pt : path_types)
		pt = PathType{};
	path_type_top = 1;
	if (packs_initialized)
		packfile_shutdown();
	packs_initialized = false;
	loose_clear();
	root.clear();
	write_root.clear();
	crash_set_folder(nullptr);
	cd_root.clear();
	file_set_cd_volumes(0, nullptr, nullptr);
	console_set_file_access(nullptr);
	initialized = false;
}

bool file_system_initialized()
{
	return initialized;
}

const char *file_root()
{
	return root.c_str();
}

// Returns the folder's type, or -1 when the folder is refused or no type is free. A folder
// registered before gives its old type and keeps its first extension list and disc flag. An empty
// folder means type 0, whose list and flag are replaced and whose folder is scanned again.
int file_register_path_type(const char *folder, const char *extensions, int search_disc)
{
	if (!initialized)
		return -1;
	std::string f = std::string(folder ? folder : "").substr(0, FILE_MAX_NAME);
	std::string list = std::string(extensions ? extensions : "").substr(0, FILE_MAX_NAME);
	std::replace(f.begin(), f.end(), '/', '\\');
	// "data/" and "data" must compare equal below, or one folder would get two types.
	while (!f.empty() && f.back() == '\\')
		f.pop_back();
	// A data folder lies inside the game folder.
	if (!file_name_is_safe(f.c_str()))
		return -1;
	// Taken before the lower-casing, so the caller's spelling survives for disk_folder.
	std::string given = slashes_to_native(f.c_str());
	lower_in_place(f);
	lower_in_place(list);
	if (!list.empty())
		list += ' ';

	if (f.empty()) {
		path_types[0].used = true;
		path_types[0].extensions = list;
		path_types[0].search_disc = search_disc != 0;
		scan_folder(0);
		return 0;
	}
	int unused = -1;
	for (int i = 1; i < MAX_PATH_TYPES; i++) {
		if (!path_types[i].used) {
			// The lowest free type is remembered, but the loop goes on in case a later type
			// already has this folder.
			if (unused < 0)
				unused = i;
			continue;
		}
		if (path_types[i].folder == f)
			return i;
	}
	if (unused < 0)
		return -1;
	PathType &pt = path_types[unused];
	pt.used = true;
	pt.folder = f;
	pt.extensions = list;
	pt.search_disc = search_disc != 0;
	// Keep the folder's real spelling, so its files open without a search.
	pt.disk_folder = given;
	std::string real;
	std::string full = root + given;
	bool exists = plat_fs_resolve(full.c_str(), real, false);
	// The resolved spelling is used only while it lies below the root. With root "/g/", a given
	// "data/tables" that resolves to "/g/Data/Tables" becomes "Data/Tables"; one that resolves
	// elsewhere keeps the given text.
	if (exists && real.size() > root.size() && real.compare(0, root.size(), root) == 0)
		pt.disk_folder = real.substr(root.size());
	// Searches by extension stop below path_type_top, so a new type is seen only once this is
	// raised; registering type 1 makes it 2.
	path_type_top = std::max(path_type_top, unused + 1);
	if (exists)
		scan_folder(unused);
	return unused;
}

bool file_path_type_valid(int type)
{
	// PATH_TYPE_SEARCH_ALL passes although it has no folder, so callers that need one exclude it
	// themselves, as file_list does.
	if (type == PATH_TYPE_SEARCH_ALL || type == 0)
		return true;
	return type > 0 && type < MAX_PATH_TYPES && path_types[type].used;
}

bool file_make_path(int type, const char *name, char *out, size_t out_size)
{
	// Only builds text and does not check the name. With root "/g/" and a type stored as "Data",
	// "a\b.tbl" gives "/g/Data/a/b.tbl"; an unregistered type gives a path directly below the
	// root.
	std::string p = root;
	if (type > 0 && type < MAX_PATH_TYPES && path_types[type].used)
		p += path_types[type].disk_folder + "/";
	p += slashes_to_native(name);
	return copy_text(out, out_size, p);
}

const char *file_write_root()
{
	return write_root.c_str();
}

bool file_game_folder_writable()
{
	return write_root == root;
}

bool file_make_write_path(int type, const char *name, char *out, size_t out_size)
{
	std::string p = write_root;
	if (type > 0 && type < MAX_PATH_TYPES && path_types[type].used)
		p += path_types[type].disk_folder + "/";
	p += slashes_to_native(name);
	return copy_text(out, out_size, p);
}

bool file_write_place(const char *path, char *out, size_t out_size)
{
	std::string p = slashes_to_native(path);
	const bool under_root = !root.empty() && p.compare(0, root.size(), root) == 0;
	const bool under_write_root = p.compare(0, write_root.size(), write_root) == 0;
	// With root "/g/" and write root "/u/", "/g/save/a.sav" becomes "/u/save/a.sav". A path
	// already below the write root is left alone, since the write root may itself lie inside the
	// game folder and the path would be moved twice.
	if (write_root != root && under_root && !under_write_root)
		p = write_root + p.substr(root.size());
	return copy_text(out, out_size, p);
}

void file_set_write_probe(bool (*writable)(const char *folder))
{
	write_probe = writable;
}

bool file_make_cd_path(int type, const char *name, char *out, size_t out_size)
{
	std::string p = slashes_to_native(cd_root.c_str());
	if (!p.empty() && p.back() != '/')
		p += '/';
	if (type > 0 && type < MAX_PATH_TYPES && path_types[type].used)
		p += slashes_to_native(path_types[type].folder.c_str()) + "/";
	p += slashes_to_native(name);
	return copy_text(out, out_size, p);
}

bool file_path_of_type(int type, char *out, size_t out_size)
{
	std::string p = root;
	if (type > 0 && type < MAX_PATH_TYPES && path_types[type].used)
		p += path_types[type].disk_folder;
	else if (!p.empty() && p != "/")
		p.pop_back();
	return copy_text(out, out_size, p);
}

bool file_is_absolute(const char *name)
{
	if (!name || !name[0])
		return false;
	// name[1] can be read because name[0] is not the terminator. "c:x" counts as absolute as well.
	return name[1] == ':' || is_sep(name[0]);
}

bool file_name_is_safe(const char *name)
{
	if (!name)
		return false;
	if (file_is_absolute(name))
		return false;
	const char *p = name;
	while (*p) {
		const char *e = p;
		while (*e && !is_sep(*e))
			e++;
		// Only a component that is exactly ".." is refused; "a..b" passes. An empty name passes
		// too, which file_register_path_type needs to register the root.
		if (e - p == 2 && p[0] == '.' && p[1] == '.')
			return false;
		p = *e ? e + 1 : e;
	}
	return true;
}

bool file_folder_leaves_root(const char *folder)
{
	if (!folder)
		return false;
	std::string top, real;
	std::string full = root + slashes_to_native(folder);
	// A folder that cannot be resolved counts as staying inside, while a root that cannot be
	// resolved counts as left.
	if (!plat_fs_real_path(full.c_str(), real))
		return false;
	if (!plat_fs_real_path(root.empty() ? "." : root.c_str(), top))
		return true;
	if (top.back() != '/')
		top += '/';
	return real.compare(0, top.size(), top) != 0;
}

const char *file_extension_of(const char *name)
{
	if (!name)
		return "";
	// The result points into name, at its terminator when there is no '.', so it lives only as
	// long as name does.
	const char *dot = strrchr(name, '.');
	return dot ? dot : name + strlen(name);
}

void file_name_of(char *out, const char *path, size_t out_size)
{
	const char *p = path ? path : "";
	for (const char *c = p; *c; c++) {
		if (is_sep(*c))
			p = c + 1;
	}
	if (out && out_size)
		snprintf(out, out_size, "%s", p);
}

void file_strip_extension(char *out, const char *name, size_t out_size)
{
	if (!out || !out_size)
		return;
	// Working on a copy lets out and name be the same buffer. Only the last extension goes:
	// "a.b.kpp" gives "a.b".
	std::string s(name ? name : "");
	size_t dot = s.find_last_of('.');
	if (dot != std::string::npos)
		s.resize(dot);
	snprintf(out, out_size, "%s", s.c_str());
}

void file_replace_extension(char *out, const char *name, const char *ext, size_t out_size)
{
	if (!out || !out_size)
		return;
	std::string s(name ? name : "");
	size_t dot = s.find_last_of('.');
	if (dot != std::string::npos)
		s.resize(dot);
	if (!ext)
		ext = "";
	// "tga" and ".tga" give the same result; an empty ext leaves a closing '.'.
	if (ext[0] != '.')
		s += '.';
	s += ext;
	snprintf(out, out_size, "%s", s.c_str());
}

void file_fix_slashes(char *text)
{
	for (; text && *text; text++) {
		if (*text == '/')
			*text = '\\';
	}
}

bool file_locate(FileHandle *handle, const char *name, int, unsigned flags)
{
	if (!handle)
		return false;
	// No slot is taken; the handle only learns where the file is.
	return locate(handle, name, flags) == Located::Found;
}

namespace {

// The loose file a delete or rename works on: the named one, found into h,
// or else the handle's own; FILE_OK, or why there is none.
int loose_target(const FileHandle *handle, FileHandle *h, const char *name, unsigned flags)
{
	// With a name, h is filled by locate. Without one, h is the caller's own handle and keeps what
	// an earlier lookup put there. A file inside a pack cannot be deleted or renamed by itself,
	// hence the separate error.
	if (name) {
		if (locate(h, name, flags) != Located::Found)
			return FILE_ERR_NOT_FOUND;
	} else if (!handle || !handle->path[0]) {
		return FILE_ERR_NOT_FOUND;
	}
	return h->pack_entry ? FILE_ERR_IN_PACK : FILE_OK;
}

} // namespace

int file_delete(FileHandle *handle, const char *name, int, unsigned flags)
{
	FileHandle tmp;
	FileHandle *h = lookup_handle(handle, name, &tmp);
	if (const int e = loose_target(handle, h, name, flags))
		return e;
	if (!plat_fs_remove(h->path))
		return FILE_ERR_OS;
	h->found = false;
	return FILE_OK;
}

int file_rename(FileHandle *handle, const char *new_name, const char *name, int, unsigned flags)
{
	FileHandle tmp;
	FileHandle *h = lookup_handle(handle, name, &tmp);
	if (!new_name || !new_name[0])
		return FILE_ERR_NOT_FOUND;
	if (!(flags & FILE_TRUSTED_NAME) && !file_name_is_safe(new_name))
		return FILE_ERR_NOT_FOUND;
	if (const int e = loose_target(handle, h, name, flags))
		return e;
	std::string p = h->path;
	size_t cut = p.find_last_of("/\\");
	// The file stays in its folder: "/g/save/a.sav" renamed to "b.sav" becomes "/g/save/b.sav".
	std::string np = (cut == std::string::npos ? std::string() : p.substr(0, cut + 1)) + slashes_to_native(new_name);
	// The length is tested before the rename, so a file is never moved to a path the handle could
	// not hold.
	if (np.size() >= sizeof h->path || !plat_fs_rename(p.c_str(), np.c_str()))
		return FILE_ERR_OS;
	copy_text(h->path, sizeof h->path, np);
	return FILE_OK;
}

void file_set_cd_root(const char *text)
{
	if (text)
		cd_root = text;
}

// --- handles and open slots ---

int file_open(FileHandle *handle, const char *name, int mode, int, unsigned flags)
{
	if (!handle || !name || !name[0])
		return FILE_ERR_NOT_FOUND;
	// The error of the file closed here is dropped; a caller that wants it closes the handle
	// first.
	if (file_is_open(handle))
		file_close(handle);
	// NotFound goes on, because a write creates the file; open_located turns a read away.
	if (locate(handle, name, flags) == Located::Refused)
		return FILE_ERR_NOT_FOUND;
	return open_located(handle, mode, name);
}

// Returns the first error of the whole time the file was open, so a reader can test once at the
// end. A handle that is not open gives FILE_OK. The path stays in the handle for later calls
// without a name.
int file_close(FileHandle *handle)
{
	FileSlot *s = slot_of(handle);
	if (!s)
		return FILE_OK;
	int err = s->error;
	if (s->stream) {
		// fclose writes out what the stream still buffers, so a full disk may show up only here.
		if (fclose(s->stream) != 0 && err == 0)
			err = FILE_ERR_OS;
	} else if (s->entry) {
		packfile_entry_close(s->entry);
	}
	handle->pack_entry = nullptr;
	s->stream = nullptr;
	s->entry = nullptr;
	s->owner = nullptr;
	s->mode = 0;
	handle->slot = -1;
	return err;
}

bool file_is_open(const FileHandle *handle)
{
	return slot_of(handle) != nullptr;
}

int file_mode_has(const FileHandle *handle, int bits)
{
	const FileSlot *s = slot_of(handle);
	return s ? (s->mode & bits) : 0;
}

int file_error(const FileHandle *handle)
{
	const FileSlot *s = slot_of(handle);
	return s ? s->error : 0;
}

int file_tell(const FileHandle *handle)
{
	const FileSlot *s = slot_of(handle);
	return s ? s->position : -1;
}

bool file_eof(const FileHandle *handle)
{
	const FileSlot *s = slot_of(handle);
	// A handle that is not open counts as at its end, so loops that read until the end stop.
	return !s || s->position >= s->size;
}

int file_get_version(const FileHandle *handle)
{
	const FileSlot *s = slot_of(handle);
	return s ? s->version : 0;
}

void file_set_version(FileHandle *handle, int version)
{
	// A slot opens with version 0, so a reader must set the version from its header before any
	// versioned read.
	if (FileSlot *s = slot_of(handle))
		s->version = version;
}

bool file_version_at_least(const FileHandle *handle, int version)
{
	const FileSlot *s = slot_of(handle);
	return s && s->version >= version;
}

const char *file_get_path(const FileHandle *handle)
{
	return handle ? handle->path : "";
}

const char *file_get_name(const FileHandle *handle)
{
	if (!handle)
		return "";
	// The result points into the handle and changes when the handle is used for another name.
	const char *p = handle->path;
	for (const char *c = handle->path; *c; c++) {
		if (is_sep(*c))
			p = c + 1;
	}
	return p;
}

int file_size(FileHandle *handle, const char *name, int, unsigned flags)
{
	FileHandle tmp;
	FileHandle *h = lookup_handle(handle, name, &tmp);
	if (name) {
		if (locate(h, name, flags) != Located::Found)
			return FILE_ERR_NOT_FOUND;
	} else if (!handle) {
		return FILE_ERR_NOT_FOUND;
	}
	// The size comes from the pack entry or the open slot when there is one; otherwise the file is
	// opened just to measure it.
	if (h->pack_entry)
		return h->pack_entry->size;
	if (const FileSlot *s = slot_of(h))
		return s->size;
	FILE *f = h->path[0] ? plat_fs_open(h->path, "rb") : nullptr;
	if (!f)
		return FILE_ERR_NOT_FOUND;
	int size = stream_size(f);
	fclose(f);
	return size < 0 ? FILE_ERR_NOT_FOUND : size;
}

int file_seek(FileHandle *handle, int offset, int origin)
{
	FileSlot *s = slot_of(handle);
	if (!s)
		return FILE_ERR_OS;
	// 64 bits keep position + offset from overflowing before the range test.
	int64_t target;
	if (origin == 0)
		target = offset;
	else if (origin == 1)
		target = (int64_t)s->position + offset;
	else if (origin == 2)
		target = (int64_t)s->size + offset;
	else
		return FILE_ERR_OS;
	// A position before the start would read bytes that are not the file's.
	if (target < 0 || target > INT_MAX)
		return FILE_ERR_OS;
	// Inside the buffered bytes only the offset moves and the stream is left alone. With buf_start
	// 100 and buf_fill 50, target 120 sets buf_offset to 20, while 150 lies just past the buffer
	// and goes to the stream.
	if ((s->mode & FILE_MODE_READ) && s->buf_start >= 0 && target >= s->buf_start &&
	    target < (int64_t)s->buf_start + s->buf_fill) {
		s->buf_offset = (int)(target - s->buf_start);
		s->position = (int)target;
		return FILE_OK;
	}
	s->position = (int)target;
	s->buf_start = -1;
	s->buf_offset = 0;
	s->buf_fill = 0;
	// The two calls report success in opposite ways: the pack seek with nonzero, fseek with 0.
	bool ok = s->entry ? packfile_entry_seek(s->entry, (long)target, SEEK_SET) != 0
				     : (s->stream && fseek(s->stream, (long)target, SEEK_SET) == 0);
	if (!ok) {
		// Where the stream stands is unknown now: no later read may trust it.
		record(*s, FILE_ERR_OS);
		return FILE_ERR_OS;
	}
	return FILE_OK;
}

// Delivers from the buffer first, then reads the rest directly when it is large or through a fresh
// buffer fill when it is small. Returns the bytes delivered, and a read that gets fewer than count
// records an error, after which further reads give 0.
int file_read(FileHandle *handle, void *buffer, int count, int min_version)
{
	FileSlot *s = slot_of(handle);
	// A file older than min_version gives 0 without an error and without moving the position, so
	// the caller can use its default.
	if (!s || s->version < min_version || s->error != 0 || count <= 0 || !buffer)
		return 0;
	unsigned char *out = (unsigned char *)buffer;
	int delivered = 0;
	if (s->buf_start >= 0) {
		int n = std::min(s->buf_fill - s->buf_offset, count);
		if (n > 0) {
			memcpy(out, s->buffer + s->buf_offset, n);
			s->buf_offset += n;
			delivered = n;
		}
	}
	int remaining = count - delivered;
	if (remaining > 0) {
		// The buffer is used up or empty at this point, so the stream stands exactly at pos.
		int pos = s->position + delivered;
		int left = s->size - pos; // never deliver past the end
		if (remaining >= FILE_SLOT_BUFFER_SIZE) {
			if (left > 0) {
				size_t got = stream_read(*s, out + delivered, std::min(remaining, left));
				delivered += (int)got;
			}
			// The stream has moved past the buffered bytes, so they must not be used again.
			s->buf_start = -1;
			s->buf_offset = s->buf_fill = 0;
		} else if (left > 0) {
			// Fills as much as fits, whatever was asked. If 10 bytes are wanted and 4 were
			// buffered, the fill starts at position + 4, 6 bytes come from its front, and
			// buf_offset becomes 6.
			int want = std::min(left, FILE_SLOT_BUFFER_SIZE);
			int got = (int)stream_read(*s, s->buffer, want);
			// Recorded before the short-read error below, so a failing loose file is reported as a
			// system error.
			if (!s->entry && got < want)
				record(*s, FILE_ERR_OS);
			s->buf_start = pos;
			s->buf_fill = got;
			int n = std::min(remaining, got);
			memcpy(out + delivered, s->buffer, n);
			s->buf_offset = n;
			delivered += n;
		}
	}
	s->position += delivered;
	s->bytes_done += delivered;
	if (delivered < count)
		record(*s, FILE_ERR_SHORT_READ);
	return delivered;
}

// Returns the running total since the open, not count: writes of 4 and then 6 bytes return 4 and
// 10. A failed write gives 0, and each later one gives the recorded error.
int file_write(FileHandle *handle, const void *data, int count)
{
	FileSlot *s = slot_of(handle);
	if (!s)
		return 0;
	if (s->error != 0)
		return s->error;
	if (count <= 0)
		return 0;
	bool ok = s->stream != nullptr && data != nullptr;
	if (ok && (s->mode & INT_MIN)) {
		// Appending writes text: a line feed becomes CR LF.
		const char *p = (const char *)data, *end = p + count;
		while (ok && p < end) {
			// "a\nb" goes out as "a", CR LF, "b": four bytes in the file, though position moves by
			// the 3 bytes passed in.
			const char *lf = (const char *)memchr(p, '\n', end - p);
			const char *stop = lf ? lf : end;
			if (stop > p)
				ok = fwrite(p, 1, stop - p, s->stream) == (size_t)(stop - p);
			if (ok && lf)
				ok = fwrite("\r\n", 1, 2, s->stream) == 2;
			p = lf ? lf + 1 : end;
		}
	} else if (ok) {
		ok = fwrite(data, 1, count, s->stream) == (size_t)count;
	}
	if (!ok) {
		record(*s, FILE_ERR_SHORT_WRITE);
		return 0;
	}
	s->position += count;
	s->bytes_done += count;
	return s->bytes_done;
}

int file_write_text(FileHandle *handle, const char *text, int length)
{
	FileSlot *s = slot_of(handle);
	if (!s)
		return 0;
	if (s->error != 0)
		return s->error;
	// A negative length means the text's own length; a null text writes just the line end.
	int n = text ? (length < 0 ? (int)strlen(text) : length) : 0;
	if (n > 0 && file_write(handle, text, n) == 0)
		return 0;
	// The line feed goes through file_write, so it becomes CR LF when appending and stays a single
	// byte otherwise.
	if (file_write(handle, "\n", 1) == 0)
		return 0;
	return 1;
}

int file_flush(FileHandle *handle)
{
	FileSlot *s = slot_of(handle);
	if (!s)
		return 0;
	if (s->stream && fflush(s->stream) != 0)
		record(*s, FILE_ERR_OS);
	// An earlier error comes back too, even when this flush succeeds.
	return s->error;
}

bool file_pack_location(const FileHandle *handle, char *out_path, size_t out_size, int64_t *out_offset)
{
	// The handle only has to be located in a pack, not open. Both outputs are optional.
	if (!handle || !handle->pack_entry || !handle->pack_entry->pack)
		return false;
	if (out_path)
		copy_text(out_path, out_size, handle->pack_entry->pack->path);
	if (out_offset)
		*out_offset = (int64_t)handle->pack_entry->first_block * PACK_BLOCK_SIZE;
	return true;
}

namespace {

void checksum_loop(FileHandle *h, uint32_t *out_crc)
{
	Crc32 crc;
	unsigned char buf[1024];
	// The handle must be open, since the slot is used untested. A file of 2500 bytes is read as
	// 1024, 1024 and 452. The loop body runs once even for an empty file, so out_crc is still set.
	int left = slot_of(h)->size;
	do {
		int n = std::min(left, (int)sizeof buf);
		int got = file_read(h, buf, n, 0);
		crc32_update(crc, buf, got);
		// Stored on each pass, so after a failed read it covers the bytes read so far.
		if (out_crc)
			*out_crc = crc.value();
		if (got < n || file_error(h))
			break;
		left -= n;
	} while (left > 0);
}

} // namespace

int file_checksum(FileHandle *handle, uint32_t *out_crc, const char *name, int, unsigned flags)
{
	FileHandle tmp;
	FileHandle *h = lookup_handle(handle, name, &tmp);
	if (name) {
		if (locate(h, name, flags) != Located::Found)
			return FILE_ERR_NOT_FOUND;
	} else if (!handle) {
		return FILE_ERR_NOT_FOUND;
	}
	// A file that is not open is opened just for this and closed again, and the close hands back
	// any read error.
	if (!file_is_open(h)) {
		int r = open_located(h, FILE_MODE_READ, name ? name : h->path);
		if (r != FILE_OK)
			return r;
		checksum_loop(h, out_crc);
		return file_close(h);
	}
	if (!file_mode_has(h, FILE_MODE_READ))
		return FILE_ERR_SHORT_READ;
	// For a file the caller has open, the sum covers the whole file from its start, and the
	// caller's position is put back afterwards.
	int pos = file_tell(h);
	if (pos < 0)
		return pos;
	file_seek(h, 0, 0);
	checksum_loop(h, out_crc);
	file_seek(h, pos, 0);
	return file_error(h);
}
