/*
 * Lists a path type's folder into a circular list, creates folders, and looks for the game disc
 * among the mounted volumes. A listing turns type and pattern into one path, splits it into folder
 * and pattern, and links a heap entry for each file that passes the pattern and the filter. The
 * disc labels and folder are shared state: file_set_cd_volumes fills them, file_find_cd_drive
 * compares them with the volumes and hands a match on through file_set_cd_root, so the labels must
 * be set before a search.
 */
#include "ksdk/kfile/folder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ksdk/kfile/kfile.h"
#include "platform/plat_fs.h"
#include "platform/plat_volumes.h"

namespace {

char lower(char c)
{
	return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

int compare_nocase(const char *a, const char *b)
{
	for (;; a++, b++) {
		int x = (unsigned char)lower(*a), y = (unsigned char)lower(*b);
		if (x != y || !x)
			return x - y;
	}
}

// Wildcard match ignoring case: '*' any run, '?' one character.
bool wild_match(const char *pat, const char *s)
{
	const char *star = nullptr, *resume = nullptr;
	while (*s) {
		// A '*' in the pattern is kept out of this branch even when the name holds a '*' too, so
		// it still works as a wildcard.
		if (*pat == '?' || (*pat && *pat != '*' && lower(*pat) == lower(*s))) {
			pat++;
			s++;
		} else if (*pat == '*') {
			star = pat++;
			resume = s;
		} else if (star) {
			// A mismatch after a '*' lets that '*' take one more character and tries again. With
			// "*ab" on "aab", 'b' fails on the second 'a', the match restarts there, and "ab" then
			// fits.
			pat = star + 1;
			s = ++resume;
		} else {
			return false;
		}
	}
	while (*pat == '*')
		pat++;
	return !*pat;
}

bool pattern_matches(const char *pattern, const char *name)
{
	// "*.*" names every file, with or without a '.'.
	if (pattern[0] == '*' && pattern[1] == '.' && pattern[2] == '*' && !pattern[3])
		return true;
	return wild_match(pattern, name);
}

// Copies at most cap - 1 characters and terminates.
void copy_cut(char *dst, size_t cap, const char *src)
{
	size_t n = strlen(src);
	if (n >= cap)
		n = cap - 1;
	memcpy(dst, src, n);
	dst[n] = 0;
}

void insert_before(FileListEntry *at, FileListEntry *e)
{
	// at->prev must be read before it is overwritten, or the old predecessor is lost.
	e->next = at;
	e->prev = at->prev;
	at->prev->next = e;
	at->prev = e;
}

} // namespace

void file_list(FileListEntry *head, int type, const char *pattern, int flags, FileListFilter filter)
{
	if (!head)
		return;
	// The self-linked head is the empty list that the returns below leave behind. Entries still
	// linked to head are not freed here, so call file_list_free before using it again.
	head->next = head->prev = head;
	if (!pattern || !file_path_type_valid(type) || type == PATH_TYPE_SEARCH_ALL)
		return;
	char path[FILE_MAX_PATH];
	if (!file_make_path(type, pattern, path, sizeof path))
		return;
	// The pattern may name a subfolder: "sub\*.kpp" lists "sub" below the type's folder with
	// "*.kpp".
	std::string full(path);
	size_t cut = full.find_last_of('/');
	std::string dir = cut == std::string::npos ? std::string(".") : full.substr(0, cut + 1);
	std::string pat = cut == std::string::npos ? full : full.substr(cut + 1);
	std::vector<PlatDirEntry> found;
	if (!plat_fs_list_dir(dir.c_str(), found, true))
		return;
	for (const PlatDirEntry &f : found) {
		if (f.is_dir || !pattern_matches(pat.c_str(), f.name.c_str()))
			continue;
		FileListEntry *e = new FileListEntry{};
		if (flags & FILE_LIST_KEEP_EXTENSION) {
			copy_cut(e->name, sizeof e->name, f.name.c_str());
		} else {
			char stripped[FILE_MAX_PATH];
			file_strip_extension(stripped, f.name.c_str(), sizeof stripped);
			copy_cut(e->name, sizeof e->name, stripped);
		}
		e->attributes = f.read_only ? 2 : 0;
		e->time = (int)f.mtime;
		// The filter sees a filled entry that is not linked yet. A rejected one is deleted at
		// once, so the filter must not keep the pointer.
		if (filter && !filter(e)) {
			delete e;
			continue;
		}
		FileListEntry *at = head;
		if (flags & FILE_LIST_SORT_NAME) {
			for (at = head->next; at != head && compare_nocase(at->name, e->name) < 0; at = at->next) {
			}
		} else if (flags & FILE_LIST_SORT_TIME) {
			// Entries of equal time keep the order they were found in. Stopping at head means
			// inserting before head, which is the end of the list.
			for (at = head->next; at != head && at->time >= e->time; at = at->next) {
			}
		}
		insert_before(at, e);
	}
}

void file_list_free(FileListEntry *head)
{
	if (!head || !head->next)
		return;
	FileListEntry *e = head->next;
	while (e && e != head) {
		FileListEntry *n = e->next;
		delete e;
		e = n;
	}
	head->next = head->prev = head;
}

void file_make_dir_of_type(int type)
{
	if (type <= 0 || type >= MAX_PATH_TYPES || !file_path_type_valid(type))
		return;
	char path[FILE_MAX_PATH];
	if (file_path_of_type(type, path, sizeof path))
		file_make_dirs(path);
}

int file_make_dirs(const char *path)
{
	if (path && path[0])
		plat_fs_make_dirs(path);
	return 0;
}

namespace {

std::vector<std::string> cd_labels;
std::string cd_folder;
void (*volume_source)(std::vector<PlatVolume> &) = nullptr;

} // namespace

bool file_exists_in_type(const char *name, int type)
{
	if (!name || !name[0] || type == PATH_TYPE_SEARCH_ALL || type == PATH_TYPE_ANY_CD)
		return false;
	if (!file_path_type_valid(type) || !file_name_is_safe(name))
		return false;
	char path[FILE_MAX_PATH];
	// Only the type's folder below the root is tested, not packs or the disc.
	return file_make_path(type, name, path, sizeof path) && plat_fs_is_file(path);
}

void file_set_cd_volumes(int count, const char *const *labels, const char *folder)
{
	cd_labels.clear();
	// A null label becomes an empty one, so the indexes still agree with the caller's array.
	for (int i = 0; labels && i < count && i < FILE_MAX_CD_VOLUMES; i++)
		cd_labels.emplace_back(labels[i] ? labels[i] : "", 0, FILE_MAX_NAME);
	cd_folder = folder ? folder : "";
	if (!cd_folder.empty() && cd_folder.back() != '\\' && cd_folder.back() != '/')
		cd_folder += '\\';
	// A root found with the old labels no longer counts.
	file_set_cd_root("");
}

int file_find_cd_drive(int index)
{
	if (cd_labels.empty())
		return -1;
	if (index != PATH_TYPE_ANY_CD && (index < 0 || index >= (int)cd_labels.size()))
		return -1;
	std::vector<PlatVolume> volumes;
	if (volume_source)
		volume_source(volumes);
	else
		plat_list_disc_volumes(volumes);
	for (const PlatVolume &v : volumes) {
		int found = -1;
		if (index == PATH_TYPE_ANY_CD) {
			for (size_t i = 0; i < cd_labels.size() && found < 0; i++)
				if (compare_nocase(v.label.c_str(), cd_labels[i].c_str()) == 0)
					found = (int)i;
		} else if (compare_nocase(v.label.c_str(), cd_labels[(size_t)index].c_str()) == 0) {
			found = index;
		}
		if (found >= 0) {
			file_set_cd_root((v.mount_point + "/" + cd_folder).c_str());
			return found;
		}
	}
	return -1;
}

void file_set_disc_volume_source(void (*list)(std::vector<PlatVolume> &))
{
	volume_source = list;
}
