#include "platform/plat_fs.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned char lower(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

bool iequal(const char *a, const std::string &b)
{
	size_t n = b.size();
	for (size_t i = 0; i < n; i++) {
		if (!a[i] || lower((unsigned char)a[i]) != lower((unsigned char)b[i]))
			return false;
	}
	return a[n] == 0;
}

std::string with_slashes(const char *path)
{
	std::string p(path);
	std::replace(p.begin(), p.end(), '\\', '/');
	return p;
}

// The entry of folder dir ("" = the working folder, else ending with '/') named
// comp ignoring case: the exact spelling when present, else the smallest match.
bool match_in_dir(const std::string &dir, const std::string &comp, std::string &found)
{
	struct stat st;
	if (lstat((dir + comp).c_str(), &st) == 0) {
		found = comp;
		return true;
	}
	DIR *d = opendir(dir.empty() ? "." : dir.c_str());
	if (!d)
		return false;
	bool any = false;
	while (struct dirent *e = readdir(d)) {
		if (iequal(e->d_name, comp) && (!any || strcmp(e->d_name, found.c_str()) < 0)) {
			found = e->d_name;
			any = true;
		}
	}
	closedir(d);
	return any;
}

void split(const std::string &p, std::vector<std::string> &parts)
{
	size_t i = 0;
	while (i < p.size()) {
		size_t j = p.find('/', i);
		if (j == std::string::npos)
			j = p.size();
		if (j > i) {
			std::string c = p.substr(i, j - i);
			if (c != ".")
				parts.push_back(c);
		}
		i = j + 1;
	}
}

// Walks path component by component. With create_dirs, missing folders are made.
bool walk(const char *path, std::string &out, bool allow_missing_leaf, bool create_dirs)
{
	if (!path || !path[0])
		return false;
	std::string p = with_slashes(path);
	struct stat st;
	if (!create_dirs && stat(p.c_str(), &st) == 0) {
		out = p;
		return true;
	}
	std::string cur = p[0] == '/' ? "/" : "";
	std::vector<std::string> parts;
	split(p, parts);
	for (size_t k = 0; k < parts.size(); k++) {
		const std::string &comp = parts[k];
		bool last = k + 1 == parts.size();
		std::string real;
		if (comp == "..") {
			real = comp;
		} else if (!match_in_dir(cur, comp, real)) {
			if (create_dirs) {
				if (mkdir((cur + comp).c_str(), 0777) != 0)
					return false;
				real = comp;
			} else if (last && allow_missing_leaf) {
				real = comp;
			} else {
				return false;
			}
		}
		cur += real;
		if (create_dirs && (stat(cur.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
			return false;
		if (!last)
			cur += '/';
	}
	if (cur.empty())
		cur = p[0] == '/' ? "/" : ".";
	out = cur;
	return true;
}

bool same_file(const std::string &a, const std::string &b)
{
	struct stat sa, sb;
	return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
	       sa.st_ino == sb.st_ino;
}

} // namespace

bool plat_fs_resolve(const char *path, std::string &out, bool allow_missing_leaf)
{
	return walk(path, out, allow_missing_leaf, false);
}

FILE *plat_fs_open(const char *path, const char *mode)
{
	bool creates = strchr(mode, 'w') || strchr(mode, 'a');
	std::string real;
	if (!plat_fs_resolve(path, real, creates))
		return nullptr;
	return fopen(real.c_str(), mode);
}

bool plat_fs_is_file(const char *path)
{
	std::string real;
	struct stat st;
	return plat_fs_resolve(path, real, false) && stat(real.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool plat_fs_is_dir(const char *path)
{
	std::string real;
	struct stat st;
	return plat_fs_resolve(path, real, false) && stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool plat_fs_remove(const char *path)
{
	std::string real;
	return plat_fs_resolve(path, real, false) && !plat_fs_is_dir(real.c_str()) && unlink(real.c_str()) == 0;
}

bool plat_fs_rename(const char *from, const char *to)
{
	std::string src, dst;
	if (!plat_fs_resolve(from, src, false) || !plat_fs_resolve(to, dst, true))
		return false;
	struct stat st;
	if (lstat(dst.c_str(), &st) == 0) {
		if (!same_file(src, dst))
			return false;
		// The same file under another case: keep the new spelling.
		std::string t = with_slashes(to);
		size_t cut = t.find_last_of('/');
		std::string leaf = cut == std::string::npos ? t : t.substr(cut + 1);
		size_t dcut = dst.find_last_of('/');
		dst = (dcut == std::string::npos ? std::string() : dst.substr(0, dcut + 1)) + leaf;
	}
	return rename(src.c_str(), dst.c_str()) == 0;
}

bool plat_fs_make_dirs(const char *path)
{
	std::string out;
	return walk(path, out, false, true);
}

bool plat_fs_list_dir(const char *path, std::vector<PlatDirEntry> &out, bool details)
{
	out.clear();
	std::string dir;
	if (!plat_fs_resolve(path, dir, false))
		return false;
	DIR *d = opendir(dir.c_str());
	if (!d)
		return false;
	if (dir.back() != '/')
		dir += '/';
	while (struct dirent *e = readdir(d)) {
		if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
			continue;
		PlatDirEntry ent;
		ent.name = e->d_name;
		bool need_stat = details || e->d_type == DT_UNKNOWN || e->d_type == DT_LNK;
		ent.is_dir = e->d_type == DT_DIR;
		if (need_stat) {
			struct stat st;
			if (stat((dir + ent.name).c_str(), &st) != 0)
				continue; // vanished, or a dangling link
			ent.is_dir = S_ISDIR(st.st_mode);
			ent.read_only = !(st.st_mode & S_IWUSR);
			ent.mtime = (int64_t)st.st_mtime;
			ent.size = (int64_t)st.st_size;
		}
		out.push_back(std::move(ent));
	}
	closedir(d);
	std::sort(out.begin(), out.end(), [](const PlatDirEntry &a, const PlatDirEntry &b) { return a.name < b.name; });
	return true;
}

std::string plat_fs_exe_dir()
{
	char buf[4096];
	ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
	if (n <= 0)
		return "";
	buf[n] = 0;
	char *slash = strrchr(buf, '/');
	if (!slash)
		return "";
	slash[1] = 0;
	return buf;
}

bool plat_fs_dir_writable(const char *path)
{
	std::string real;
	if (!path || !plat_fs_resolve(path, real, false) || !plat_fs_is_dir(real.c_str()))
		return false;
	// The effective ids decide, as they do for the opens that follow.
	return faccessat(AT_FDCWD, real.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string plat_fs_user_data_dir()
{
	const char *xdg = getenv("XDG_DATA_HOME");
	if (xdg && xdg[0] == '/')
		return std::string(xdg) + "/bramblecort";
	const char *home = getenv("HOME");
	if (home && home[0] == '/')
		return std::string(home) + "/.local/share/bramblecort";
	return "";
}
