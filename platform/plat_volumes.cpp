/*
 * Reads a mount table line by line and keeps optical volumes and, when media is set, device
 * volumes mounted under the removable-media folders. The public functions all end in list_volumes
 * and differ only in the paths and that flag. The label is looked up last, only for volumes that
 * are kept, since it scans a folder and resolves its links.
 */
#include "platform/plat_volumes.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace {

// The mount table writes blanks and a few other characters as \ooo.
std::string unescape_octal(const char *s)
{
	std::string out;
	for (; *s; s++) {
		if (s[0] == '\\' && s[1] >= '0' && s[1] <= '7' && s[2] >= '0' && s[2] <= '7' && s[3] >= '0' && s[3] <= '7') {
			// For example \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
			out += (char)((s[1] - '0') * 64 + (s[2] - '0') * 8 + (s[3] - '0'));
			s += 3;
		} else {
			out += *s;
		}
	}
	return out;
}

// Label links write unsafe characters as \xHH.
std::string unescape_hex(const char *s)
{
	std::string out;
	for (; *s; s++) {
		// The tests run left to right and stop at the first mismatch, so a backslash near the end
		// never reads past the NUL.
		if (s[0] == '\\' && s[1] == 'x' && isxdigit((unsigned char)s[2]) && isxdigit((unsigned char)s[3])) {
			char hex[3] = {s[2], s[3], 0};
			out += (char)strtol(hex, nullptr, 16);
			s += 3;
		} else {
			out += *s;
		}
	}
	return out;
}

std::string real_path(const std::string &path)
{
	char buf[PATH_MAX];
	// A path that cannot be resolved is compared as it stands.
	return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string label_of(const std::string &device, const std::string &mount_point, const char *by_label)
{
	if (by_label) {
		if (DIR *d = opendir(by_label)) {
			std::string target = real_path(device);
			std::string found;
			while (struct dirent *e = readdir(d)) {
				if (e->d_name[0] == '.')
					continue;
				// Both sides are resolved, since the label entry is a link and the device in the
				// table may be one too.
				if (real_path(std::string(by_label) + "/" + e->d_name) == target) {
					found = unescape_hex(e->d_name);
					break;
				}
			}
			closedir(d);
			if (!found.empty())
				return found;
		}
	}
	size_t slash = mount_point.find_last_of('/');
	// /media/DISC gives DISC; the root folder gives an empty label.
	return slash == std::string::npos ? mount_point : mount_point.substr(slash + 1);
}

bool is_optical(const char *type)
{
	return strcmp(type, "iso9660") == 0 || strcmp(type, "udf") == 0;
}

bool under(const std::string &path, const char *folder)
{
	size_t n = strlen(folder);
	// The slash must follow the folder's name: /mnt/x passes, while /mnt itself and /mnt2/x do
	// not.
	return path.size() > n && path.compare(0, n, folder) == 0 && path[n] == '/';
}

bool on_removable_media(const std::string &device, const std::string &mount_point)
{
	return device.compare(0, 5, "/dev/") == 0 &&
	       (under(mount_point, "/media") || under(mount_point, "/run/media") || under(mount_point, "/mnt"));
}

void list_volumes(const char *mount_table, const char *by_label, bool media, std::vector<PlatVolume> &out)
{
	out.clear();
	FILE *f = fopen(mount_table, "r");
	if (!f)
		return;
	char line[4096];
	while (fgets(line, sizeof line, f)) {
		char device[1024], mount[1024], type[64];
		if (sscanf(line, "%1023s %1023s %63s", device, mount, type) != 3)
			continue;
		// Unescaped only after the line is split, so a blank inside a path cannot end its field
		// early.
		std::string dev = unescape_octal(device);
		PlatVolume v;
		v.mount_point = unescape_octal(mount);
		// The size test keeps the root folder as a single slash.
		while (v.mount_point.size() > 1 && v.mount_point.back() == '/')
			v.mount_point.pop_back();
		if (!is_optical(type) && !(media && on_removable_media(dev, v.mount_point)))
			continue;
		v.label = label_of(dev, v.mount_point, by_label);
		out.push_back(v);
	}
	fclose(f);
}

} // namespace

void plat_list_disc_volumes_from(const char *mount_table, const char *by_label, std::vector<PlatVolume> &out)
{
	list_volumes(mount_table, by_label, false, out);
}

void plat_list_media_volumes_from(const char *mount_table, const char *by_label, std::vector<PlatVolume> &out)
{
	list_volumes(mount_table, by_label, true, out);
}

void plat_list_media_volumes(std::vector<PlatVolume> &out)
{
	plat_list_media_volumes_from("/proc/self/mounts", "/dev/disk/by-label", out);
}

void plat_list_disc_volumes(std::vector<PlatVolume> &out)
{
	plat_list_disc_volumes_from("/proc/self/mounts", "/dev/disk/by-label", out);
}
