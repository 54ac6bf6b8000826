#pragma once
// Mounted disc volumes. There are no drive letters here: a disc is a mounted
// optical volume (ISO 9660 or UDF), known by its mount point and its label.
#include <string>
#include <vector>

struct PlatVolume {
	std::string mount_point; // without a final '/'
	std::string label;	 // the volume label; the mount folder's name when the system has none
};

// The optical volumes mounted now, in the order of the system's mount table.
// (A drive without a disc is not mounted, so it is not seen here.)
void plat_list_disc_volumes(std::vector<PlatVolume> &out);
// The same from a mount table in the form of /proc/self/mounts and a folder of
// links named by label (as /dev/disk/by-label).
void plat_list_disc_volumes_from(const char *mount_table, const char *by_label, std::vector<PlatVolume> &out);

// The volumes that may hold a game disc or a copy of one, in the order of the
// system's mount table: every optical volume, and every volume of a local
// device (a USB stick, a mounted disc image) mounted under the usual folders
// for removable media (/media, /run/media, /mnt). Network and virtual file
// systems are left out: looking into them may block for a long time.
void plat_list_media_volumes(std::vector<PlatVolume> &out);
void plat_list_media_volumes_from(const char *mount_table, const char *by_label, std::vector<PlatVolume> &out);
