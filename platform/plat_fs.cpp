#include "platform/plat_fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// When the process started, as near as static set-up tells: files changed
// before it cannot belong to a write of this run.
const timespec process_start = [] {
	timespec t{};
	clock_gettime(CLOCK_REALTIME, &t);
	return t;
}();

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

namespace {

// Takes the non-blocking flag off a descriptor that was opened with it (so
// that a pipe could not hold the open) and gives it a stream.
FILE *stream_of(int fd, const char *mode)
{
	int flags = fcntl(fd, F_GETFL);
	if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
		close(fd);
		return nullptr;
	}
	FILE *f = fdopen(fd, mode);
	if (!f) {
		int e = errno;
		close(fd);
		errno = e;
	}
	return f;
}

// fd names a regular file; else it is closed and errno set.
bool keep_if_regular(int fd)
{
	struct stat st;
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
		return true;
	close(fd);
	errno = EINVAL;
	return false;
}

FILE *open_read(const std::string &real, const char *mode)
{
	int fd = open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0 || !keep_if_regular(fd))
		return nullptr;
	return stream_of(fd, mode);
}

FILE *open_append(const std::string &real, const char *mode)
{
	int fd = open(real.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
	if (fd < 0 || !keep_if_regular(fd))
		return nullptr;
	return stream_of(fd, mode);
}

// A replacing write: the bytes go to a new file beside the target, renamed
// over it when the stream closes after every write succeeded.
struct Replacement {
	int fd = -1;
	std::string temp;
	std::string target;
	bool failed = false;
};

ssize_t replacement_write(void *cookie, const char *buf, size_t size)
{
	Replacement &r = *(Replacement *)cookie;
	size_t done = 0;
	while (done < size) {
		ssize_t w = write(r.fd, buf + done, size - done);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0) {
			r.failed = true;
			return done > 0 ? (ssize_t)done : -1;
		}
		done += (size_t)w;
	}
	return (ssize_t)done;
}

int replacement_seek(void *cookie, off64_t *offset, int whence)
{
	Replacement &r = *(Replacement *)cookie;
	off64_t at = lseek64(r.fd, *offset, whence);
	if (at < 0)
		return -1;
	*offset = at;
	return 0;
}

int replacement_close(void *cookie)
{
	Replacement *r = (Replacement *)cookie;
	bool ok = !r->failed;
	// Synced before the rename, so that a crash or power loss right after
	// leaves either the whole old file or the whole new one.
	ok = ok && fsync(r->fd) == 0;
	ok = close(r->fd) == 0 && ok;
	ok = ok && rename(r->temp.c_str(), r->target.c_str()) == 0;
	if (!ok)
		unlink(r->temp.c_str());
	delete r;
	return ok ? 0 : -1;
}

uint64_t random_word()
{
	uint64_t v = 0;
	if (getrandom(&v, sizeof v, GRND_NONBLOCK) != (ssize_t)sizeof v) {
		static uint64_t counter = 0;
		v = (uint64_t)time(nullptr) * 6364136223846793005ull + (uint64_t)getpid() * 1442695040888963407ull +
		    ++counter * 0x9E3779B97F4A7C15ull;
	}
	return v;
}

FILE *open_replace(const std::string &real)
{
	mode_t keep = 0;
	struct stat st;
	if (lstat(real.c_str(), &st) == 0) {
		if (S_ISLNK(st.st_mode)) {
			errno = ELOOP;
			return nullptr;
		}
		if (!S_ISREG(st.st_mode)) {
			errno = EINVAL;
			return nullptr;
		}
		// What fopen would have refused stays refused.
		if (faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0)
			return nullptr;
		keep = st.st_mode & 07777;
	} else if (errno != ENOENT) {
		return nullptr;
	}
	size_t slash = real.find_last_of('/');
	std::string folder = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
	std::string leaf = slash == std::string::npos ? real : real.substr(slash + 1);
	auto *r = new Replacement;
	r->target = real;
	for (int attempt = 0; attempt < 100 && r->fd < 0; attempt++) {
		char suffix[32];
		snprintf(suffix, sizeof suffix, ".%016llx", (unsigned long long)random_word());
		r->temp = folder + "." + leaf.substr(0, 200) + suffix;
		// O_EXCL: the name must be new, so nothing planted there (a link
		// included) can be opened in its place.
		r->fd = open(r->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
		if (r->fd < 0 && errno != EEXIST)
			break;
	}
	if (r->fd < 0) {
		delete r;
		return nullptr;
	}
	if (keep)
		fchmod(r->fd, keep);
	cookie_io_functions_t io = {nullptr, replacement_write, replacement_seek, replacement_close};
	FILE *f = fopencookie(r, "w", io);
	if (!f) {
		close(r->fd);
		unlink(r->temp.c_str());
		delete r;
	}
	return f;
}

} // namespace

FILE *plat_fs_open(const char *path, const char *mode)
{
	if (!mode)
		return nullptr;
	bool append = strchr(mode, 'a') != nullptr;
	bool replace = !append && strchr(mode, 'w') != nullptr;
	std::string real;
	if (!plat_fs_resolve(path, real, append || replace))
		return nullptr;
	if (strchr(mode, '+')) {
		// Not used by the program; no safe form is offered.
		errno = EINVAL;
		return nullptr;
	}
	if (append)
		return open_append(real, mode);
	if (replace)
		return open_replace(real);
	return open_read(real, mode);
}

bool plat_fs_is_file(const char *path)
{
	std::string real;
	struct stat st;
	return plat_fs_resolve(path, real, false) && stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
		return rename(src.c_str(), dst.c_str()) == 0;
	}
	// Nothing stood at the target when looked at; the rename itself refuses
	// one made since, so a file that appears in between is never replaced.
	if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
		return true;
	if (errno != EINVAL && errno != ENOSYS)
		return false;
	// A file system without the no-replace rename: a hard link is made only
	// where nothing stands, then the old name goes.
	if (link(src.c_str(), dst.c_str()) != 0)
		return false;
	unlink(src.c_str());
	return true;
}

bool plat_fs_make_dirs(const char *path)
{
	std::string out;
	return walk(path, out, false, true);
}

namespace {

// "." + a name ending with suffix + "." + 16 lowercase hex digits.
bool is_replacement_name(const char *name, const char *suffix)
{
	const size_t n = strlen(name), k = strlen(suffix), random = 17;
	if (name[0] != '.' || n < 1 + 1 + k + random || name[n - random] != '.')
		return false;
	for (size_t i = n - random + 1; i < n; i++)
		if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
			return false;
	return strncmp(name + n - random - k, suffix, k) == 0;
}

bool before(const timespec &a, const timespec &b)
{
	return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

int plat_fs_remove_stale_replacements(const char *path, const char *suffix)
{
	std::string dir;
	if (!path || !suffix || !plat_fs_resolve(path, dir, false))
		return 0;
	const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	DIR *d = fdopendir(fd);
	if (!d) {
		close(fd);
		return 0;
	}
	int removed = 0;
	while (struct dirent *e = readdir(d)) {
		if (!is_replacement_name(e->d_name, suffix))
			continue;
		// Looked at through the folder itself and without following a link:
		// a link planted under such a name is neither followed nor removed.
		struct stat st;
		if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
		    !before(st.st_mtim, process_start))
			continue;
		if (unlinkat(fd, e->d_name, 0) == 0)
			removed++;
	}
	closedir(d);
	return removed;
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

bool plat_fs_real_path(const char *path, std::string &out)
{
	std::string found;
	if (!plat_fs_resolve(path, found, false))
		return false;
	char *real = realpath(found.c_str(), nullptr);
	if (!real)
		return false;
	out = real;
	free(real);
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
