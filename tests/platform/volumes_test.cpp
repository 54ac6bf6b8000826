/*
 * Feeds a hand-made mount table to the volume listings and checks which entries they keep, in
 * table order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/plat_volumes.h"
#include "tests/support/test_support.h"

namespace {

TEST(MediaVolumes, OpticalDiscsAndLocalRemovableMedia)
{
	TempDir dir;
	// The iso9660 disc counts even outside the media folders. Network shares and tmpfs are left
	// out even inside them, as are /mnt itself and /mediaplayer, which only shares a prefix.
	// "\040" is an octal space, so BC\0402 reads "BC 2".
	dir.write("mounts", "/dev/sda1 / ext4 rw 0 0\n"
			    "/dev/sdb1 /media/user/STICK vfat rw 0 0\n"
			    "/dev/sr0 /srv/discs/game iso9660 ro 0 0\n"
			    "server:/export /mnt/share nfs4 rw 0 0\n"
			    "//server/share /media/user/smb cifs rw 0 0\n"
			    "tmpfs /run/media/user tmpfs rw 0 0\n"
			    "/dev/loop3 /run/media/user/BC\\0402 udf ro 0 0\n"
			    "/dev/sdc1 /mnt/copy/ ext4 rw 0 0\n"
			    "/dev/sdd1 /mnt ext4 rw 0 0\n"
			    "/dev/sde1 /mediaplayer/x ext4 rw 0 0\n"
			    "broken line\n");
	std::vector<PlatVolume> v;
	plat_list_media_volumes_from(dir.file("mounts").c_str(), nullptr, v);
	std::vector<std::string> points;
	for (const PlatVolume &p : v)
		points.push_back(p.mount_point);
	EXPECT_EQ(points, (std::vector<std::string>{"/media/user/STICK", "/srv/discs/game", "/run/media/user/BC 2",
						    "/mnt/copy"}));
	// Without a label folder the label is the mount folder's name.
	EXPECT_EQ(v[2].label, "BC 2");

	// The optical volumes alone are unchanged.
	plat_list_disc_volumes_from(dir.file("mounts").c_str(), nullptr, v);
	// The same vector is passed again, so a size of 2 shows its four earlier entries were
	// replaced.
	ASSERT_EQ(v.size(), 2u);
	EXPECT_EQ(v[0].mount_point, "/srv/discs/game");
	EXPECT_EQ(v[1].mount_point, "/run/media/user/BC 2");
}

} // namespace
