#include "platform/plat_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

bool iequal(const std::string &a, const std::string &b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
		if (x >= 'A' && x <= 'Z')
			x += 32;
		if (y >= 'A' && y <= 'Z')
			y += 32;
		if (x != y)
			return false;
	}
	return true;
}

std::string trim(const std::string &s)
{
	size_t b = 0, e = s.size();
	while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
		b++;
	while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
		e--;
	return s.substr(b, e - b);
}

int hexval(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

bool parse_value(const std::string &v, SettingValue *out)
{
	if (v.compare(0, 6, "dword:") == 0) {
		std::string num = trim(v.substr(6));
		if (num.empty())
			return false;
		errno = 0;
		char *end = nullptr;
		unsigned long long n;
		if (num[0] == '-') {
			long long s = strtoll(num.c_str(), &end, 0);
			if (s < INT32_MIN)
				return false;
			n = (unsigned long long)(uint32_t)(int32_t)s;
		} else {
			n = strtoull(num.c_str(), &end, 0);
		}
		if (errno != 0 || *end != 0 || n > 0xffffffffull)
			return false;
		out->type = SettingType::Dword;
		out->dword = (uint32_t)n;
		return true;
	}
	if (v.compare(0, 7, "string:") == 0) {
		out->type = SettingType::String;
		out->text = v.substr(7);
		return true;
	}
	if (v.compare(0, 7, "binary:") == 0) {
		std::string hex = trim(v.substr(7));
		if (hex.size() % 2)
			return false;
		out->type = SettingType::Binary;
		out->bytes.clear();
		for (size_t i = 0; i < hex.size(); i += 2) {
			int hi = hexval(hex[i]), lo = hexval(hex[i + 1]);
			if (hi < 0 || lo < 0)
				return false;
			out->bytes.push_back((uint8_t)(hi * 16 + lo));
		}
		return true;
	}
	return false;
}

bool has_line_break(const std::string &s)
{
	return s.find_first_of("\r\n") != std::string::npos;
}

bool is_blank(char c)
{
	return c == ' ' || c == '\t';
}

// Whether the key path and name survive a round trip through the file.
bool writable(const std::string &key, const std::string &name)
{
	if (has_line_break(key) || (!key.empty() && (is_blank(key.front()) || is_blank(key.back()))))
		return false;
	if (name.empty() || has_line_break(name) || name.find('=') != std::string::npos)
		return false;
	return !is_blank(name.front()) && !is_blank(name.back()) && name[0] != ';' && name[0] != '#' &&
	       name[0] != '[';
}

// The value as the store keeps it (a text without its trailing blanks); false
// when the entry could not be written to the file.
bool storable(const std::string &key, const std::string &name, const SettingValue &value, SettingValue *out)
{
	if (!writable(key, name))
		return false;
	*out = value;
	if (out->type == SettingType::String) {
		if (has_line_break(out->text))
			return false;
		while (!out->text.empty() && is_blank(out->text.back()))
			out->text.pop_back();
	}
	return true;
}

// Key path and name as one text that compares without regard to case (a line
// break can be in neither, so it separates them).
std::string folded(const std::string &key, const std::string &name)
{
	std::string f = key + '\n' + name;
	for (char &c : f)
		if (c >= 'A' && c <= 'Z')
			c += 32;
	return f;
}

} // namespace

bool plat_make_dirs(const std::string &dir)
{
	if (dir.empty())
		return true;
	struct stat st;
	if (stat(dir.c_str(), &st) == 0)
		return S_ISDIR(st.st_mode);
	size_t slash = dir.find_last_of('/');
	if (slash != std::string::npos && slash > 0 && !plat_make_dirs(dir.substr(0, slash)))
		return false;
	return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

void SettingsStore::clear()
{
	entries_.clear();
	lines_.clear();
	damaged_ = false;
	read_only_ = false;
	bom_ = false;
	crlf_ = false;
}

void SettingsStore::parse(const std::string &text, std::vector<std::string> *errors)
{
	std::string key;
	bool have_key = false;
	size_t pos = 0;
	int line_no = 0;
	// A byte-order mark, as some editors write it, is not part of the first line.
	if (lines_.empty() && entries_.empty() && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
		bom_ = true;
		pos = 3;
	}
	// Where each value already is: a file of many values reads in linear time.
	std::unordered_map<std::string, size_t> where;
	for (size_t i = 0; i < entries_.size(); i++)
		where.emplace(folded(entries_[i].key, entries_[i].name), i);
	while (pos < text.size()) {
		size_t nl = text.find('\n', pos);
		std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
		pos = nl == std::string::npos ? text.size() : nl + 1;
		line_no++;
		if (line_no == 1 && lines_.empty())
			crlf_ = !raw.empty() && raw.back() == '\r';
		// Every line is kept as written, so that a rewrite changes only the
		// values the game changed.
		lines_.push_back({raw, Line::Other, key, std::string(), SettingValue()});
		std::string line = trim(raw);
		if (line.empty() || line[0] == ';' || line[0] == '#')
			continue;
		bool ok = true;
		if (line.find('\0') != std::string::npos) {
			// A zero byte would cut the text short wherever it is used.
			ok = false;
		} else if (line[0] == '[') {
			if (line.back() != ']' || line.size() < 2) {
				ok = false;
			} else {
				key = trim(line.substr(1, line.size() - 2));
				have_key = true;
				lines_.back().kind = Line::Key;
				lines_.back().key = key;
			}
		} else {
			size_t eq = line.find('=');
			SettingValue value, kept;
			std::string name = eq != std::string::npos ? trim(line.substr(0, eq)) : std::string();
			ok = eq != std::string::npos && have_key && parse_value(trim(line.substr(eq + 1)), &value) &&
			     storable(key, name, value, &kept);
			if (ok) {
				// A value seen twice keeps the last one.
				auto [at, added] = where.emplace(folded(key, name), entries_.size());
				if (added)
					entries_.push_back({key, name, kept});
				else
					entries_[at->second].value = kept;
				Line &l = lines_.back();
				l.kind = Line::Value;
				l.name = name;
				l.value = kept;
			}
		}
		if (!ok) {
			damaged_ = true;
			if (errors) {
				char buf[64];
				snprintf(buf, sizeof buf, "line %d: ", line_no);
				errors->push_back(buf + line.substr(0, 80));
			}
		}
	}
}

bool SettingsStore::load(const std::string &path, std::vector<std::string> *errors)
{
	clear();
	path_ = path;
	// Not blocking on a pipe left in the file's place.
	int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	struct stat st;
	if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
		close(fd);
		fd = -1;
		errno = EINVAL;
	}
	FILE *f = nullptr;
	if (fd >= 0) {
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
		f = fdopen(fd, "rb");
		if (!f)
			close(fd);
	}
	if (!f) {
		if (errno == ENOENT)
			return true;
		damaged_ = true;
		if (errors)
			errors->push_back(std::string("cannot read: ") + (errno == EINVAL ? "not a regular file" : strerror(errno)));
		return false;
	}
	// A file its owner made read-only is read and never rewritten.
	read_only_ = !(st.st_mode & S_IWUSR) || faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
	std::string text;
	char buf[4096];
	size_t n;
	// A settings file has no business being large; stop at 1 MB.
	while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20))
		text.append(buf, n);
	bool read_error = ferror(f) != 0;
	fclose(f);
	if (read_error || text.size() >= (1u << 20)) {
		damaged_ = true;
		if (errors)
			errors->push_back(read_error ? "read error" : "file too large");
		return false;
	}
	parse(text, errors);
	return !damaged_;
}

namespace {

std::string value_text(const SettingValue &v)
{
	switch (v.type) {
	case SettingType::Dword:
		return "dword:" + std::to_string(v.dword);
	case SettingType::String:
		return "string:" + v.text;
	case SettingType::Binary: {
		std::string out = "binary:";
		static const char hexd[] = "0123456789abcdef";
		for (uint8_t b : v.bytes) {
			out += hexd[b >> 4];
			out += hexd[b & 15];
		}
		return out;
	}
	}
	return std::string();
}

bool same_value(const SettingValue &a, const SettingValue &b)
{
	if (a.type != b.type)
		return false;
	switch (a.type) {
	case SettingType::Dword:
		return a.dword == b.dword;
	case SettingType::String:
		return a.text == b.text;
	case SettingType::Binary:
		return a.bytes == b.bytes;
	}
	return false;
}

// Writes the file anew at path: a new file beside it that nobody else made,
// renamed over it. Owner-only.
bool replace_file(const std::string &path, const std::string &text)
{
	size_t slash = path.find_last_of('/');
	std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
	std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
	std::string tmp;
	int fd = -1;
	for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
		// Not the game's random numbers: the next name is only a guess, and
		// O_EXCL is what keeps the write safe.
		static unsigned counter = 0;
		char suffix[48];
		snprintf(suffix, sizeof suffix, ".%d.%lx.%u.tmp", (int)getpid(), (long)time(nullptr), ++counter);
		tmp = folder + "." + leaf.substr(0, 200) + suffix;
		// O_EXCL: a name that already exists (a planted link included) is
		// never opened; another is tried.
		fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
		if (fd < 0 && errno != EEXIST)
			return false;
	}
	if (fd < 0)
		return false;
	size_t off = 0;
	while (off < text.size()) {
		ssize_t w = write(fd, text.data() + off, text.size() - off);
		if (w < 0) {
			if (errno == EINTR)
				continue;
			close(fd);
			unlink(tmp.c_str());
			return false;
		}
		off += (size_t)w;
	}
	if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
		unlink(tmp.c_str());
		return false;
	}
	return true;
}

} // namespace

std::string SettingsStore::serialize() const
{
	const char *eol = crlf_ ? "\r\n" : "\n";
	std::string out = bom_ ? "\xEF\xBB\xBF" : "";
	// Where each value stands now, and which file line shows it last.
	std::unordered_map<std::string, size_t> at;
	for (size_t i = 0; i < entries_.size(); i++)
		at.emplace(folded(entries_[i].key, entries_[i].name), i);
	std::unordered_map<std::string, size_t> last_line;
	for (size_t i = 0; i < lines_.size(); i++)
		if (lines_[i].kind == Line::Value)
			last_line[folded(lines_[i].key, lines_[i].name)] = i;
	std::vector<bool> shown(entries_.size());
	for (const auto &[f, line] : last_line) {
		auto e = at.find(f);
		if (e != at.end())
			shown[e->second] = true;
	}
	// Values that no line shows yet join the last section of their key, after
	// its last value; keys without a section get one at the end.
	std::vector<std::vector<size_t>> after(lines_.size());
	std::vector<size_t> at_end;
	for (size_t i = 0; i < entries_.size(); i++) {
		if (shown[i])
			continue;
		size_t place = SIZE_MAX;
		for (size_t j = lines_.size(); j-- > 0;) {
			const Line &l = lines_[j];
			if ((l.kind == Line::Value || l.kind == Line::Key) && iequal(l.key, entries_[i].key)) {
				place = j;
				break;
			}
		}
		if (place == SIZE_MAX)
			at_end.push_back(i);
		else
			after[place].push_back(i);
	}
	if (lines_.empty())
		out += std::string("; Bramblecort settings. Values: dword:<number>, string:<text>, binary:<hex bytes>") + eol;
	for (size_t j = 0; j < lines_.size(); j++) {
		const Line &l = lines_[j];
		if (l.kind != Line::Value) {
			out += l.text + "\n";
		} else if (last_line[folded(l.key, l.name)] == j) {
			// Earlier lines of a value given twice were never in force and go.
			auto e = at.find(folded(l.key, l.name));
			if (e != at.end()) {
				const SettingValue &v = entries_[e->second].value;
				if (same_value(v, l.value))
					out += l.text + "\n";
				else
					out += l.name + " = " + value_text(v) + eol;
			}
		}
		for (size_t i : after[j])
			out += entries_[i].name + " = " + value_text(entries_[i].value) + eol;
	}
	std::vector<bool> done(entries_.size());
	for (size_t k = 0; k < at_end.size(); k++) {
		size_t i = at_end[k];
		if (done[i])
			continue;
		out += std::string(eol) + "[" + entries_[i].key + "]" + eol;
		for (size_t m = k; m < at_end.size(); m++) {
			size_t j = at_end[m];
			if (done[j] || !iequal(entries_[j].key, entries_[i].key))
				continue;
			done[j] = true;
			out += entries_[j].name + " = " + value_text(entries_[j].value) + eol;
		}
	}
	return out;
}

bool SettingsStore::save()
{
	if (damaged_ || read_only_ || path_.empty())
		return false;
	std::string target = path_;
	struct stat st;
	if (lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
		// The user's own link: the file it leads to is rewritten, and the
		// link stays.
		char *real = realpath(path_.c_str(), nullptr);
		if (!real)
			return false;
		target = real;
		free(real);
	} else {
		size_t slash = path_.find_last_of('/');
		if (slash != std::string::npos && !plat_make_dirs(path_.substr(0, slash)))
			return false;
	}
	if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
		return false;
	return replace_file(target, serialize());
}

const SettingValue *SettingsStore::find(const std::string &key, const std::string &name) const
{
	for (const Entry &e : entries_)
		if (iequal(e.key, key) && iequal(e.name, name))
			return &e.value;
	return nullptr;
}

bool SettingsStore::set(const std::string &key, const std::string &name, const SettingValue &value)
{
	SettingValue v;
	if (!storable(key, name, value, &v))
		return false;
	for (Entry &e : entries_)
		if (iequal(e.key, key) && iequal(e.name, name)) {
			e.value = v;
			return true;
		}
	entries_.push_back({key, name, v});
	return true;
}

bool SettingsStore::remove_key(const std::string &key)
{
	const std::string prefix = key + "\\";
	bool any = false;
	for (const Entry &e : entries_) {
		if (e.key.size() > prefix.size() && iequal(e.key.substr(0, prefix.size()), prefix))
			return false;
		if (iequal(e.key, key))
			any = true;
	}
	if (!any)
		return false;
	for (size_t i = entries_.size(); i-- > 0;)
		if (iequal(entries_[i].key, key))
			entries_.erase(entries_.begin() + (long)i);
	return true;
}

bool SettingsStore::remove(const std::string &key, const std::string &name)
{
	for (size_t i = 0; i < entries_.size(); i++)
		if (iequal(entries_[i].key, key) && iequal(entries_[i].name, name)) {
			entries_.erase(entries_.begin() + (long)i);
			return true;
		}
	return false;
}

std::string plat_config_dir()
{
	const char *xdg = getenv("XDG_CONFIG_HOME");
	if (xdg && xdg[0] == '/')
		return std::string(xdg) + "/bramblecort";
	const char *home = getenv("HOME");
	if (home && home[0])
		return std::string(home) + "/.config/bramblecort";
	return ".";
}

namespace {
SettingsStore global_store;
bool global_loaded = false;
std::vector<std::string> global_errors;
int global_generation = 0;
} // namespace

SettingsStore &plat_settings()
{
	if (!global_loaded) {
		global_loaded = true;
		global_store.load(plat_config_dir() + "/settings.ini", &global_errors);
		global_generation++;
	}
	return global_store;
}

std::vector<std::string> plat_settings_open(const std::string &path)
{
	std::vector<std::string> errors;
	global_loaded = true;
	global_store.load(path, &errors);
	global_errors = errors;
	global_generation++;
	return errors;
}

int plat_settings_generation()
{
	plat_settings();
	return global_generation;
}

std::vector<std::string> plat_settings_take_errors()
{
	std::vector<std::string> e;
	e.swap(global_errors);
	return e;
}
