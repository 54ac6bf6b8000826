/*
 * Checks folder listings, existence tests, folder creation and the search for game discs. The
 * folder tests lay out files in a temp folder, mount it without packs and use the path types the
 * fixture registered. The disc tests replace the system's list of mounted volumes, once with a
 * function that returns made-up volumes and once with a mount table written to a file. The volume
 * labels must be set before a disc search can succeed, and the search result then decides the
 * folder that disc paths start with.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ksdk/kfile/folder.h"
#include "platform/plat_volumes.h"
#include "tests/kfile/kfile_fixture.h"

namespace {

std::vector<std::string> names(int type, const char *pattern, int flags, FileListFilter filter = nullptr)
{
	FileListEntry head{};
	file_list(&head, type, pattern, flags, filter);
	std::vector<std::string> out;
	// The list is circular with head as a dummy node, so the walk ends on coming back to head. An
	// empty list must point head at itself, since a null would not stop the loop.
	for (FileListEntry *e = head.next; e != &head; e = e->next)
		out.push_back(e->name);
	// The names are copied into out first, because the entries are released here.
	file_list_free(&head);
	return out;
}

// Sets the time explicitly, since files written in quick succession could get times too close to
// sort by.
void set_age(const std::string &path, int seconds_ago)
{
	std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
						       std::chrono::seconds(seconds_ago));
}

using FolderTest = KfileTest;

TEST_F(FolderTest, ListingsSortAndName)
{
	dir.write("savegame/old.svl", "1");
	dir.write("savegame/newest.svl", "2");
	dir.write("savegame/middle.svl", "3");
	dir.write("savegame/notes.txt", "x");
	// A folder whose own name matches *.svl, which must not turn up as a file.
	dir.write("savegame/folder.svl/inside.svl", "x");
	set_age(dir.file("savegame/old.svl"), 300);
	set_age(dir.file("savegame/middle.svl"), 200);
	set_age(dir.file("savegame/newest.svl"), 100);
	dir.write("user_maps/multi/b.kpp", "");
	dir.write("user_maps/multi/A.kpp", "");
	// A long name is cut to 39 characters in the listing. Here that takes off 11 of the 50 n's and
	// the whole extension, even when extensions are kept.
	dir.write("user_maps/multi/" + std::string(50, 'n') + ".kpp", "");
	mount(false);

	// Sorting by time puts the newest file first.
	EXPECT_EQ(names(t_save, "*.svl", FILE_LIST_SORT_TIME | FILE_LIST_KEEP_EXTENSION),
		  (std::vector<std::string>{"newest.svl", "middle.svl", "old.svl"}));
	EXPECT_EQ(names(t_save, "*.SVL", FILE_LIST_SORT_NAME | FILE_LIST_SORT_TIME),
		  (std::vector<std::string>{"middle", "newest", "old"}))
		<< "sorting by name wins; without flag 4 the extension goes";
	EXPECT_EQ(names(t_multi, "*.kpp", FILE_LIST_SORT_NAME | FILE_LIST_KEEP_EXTENSION),
		  (std::vector<std::string>{"A.kpp", "b.kpp", std::string(39, 'n')}));
	// The filter drops an entry by returning false, so "middle" is missing.
	EXPECT_EQ(names(t_save, "*.svl", FILE_LIST_SORT_NAME, [](FileListEntry *e) { return e->name[0] != 'm'; }),
		  (std::vector<std::string>{"newest", "old"}));
	// Files written after start-up are listed; a missing folder lists nothing.
	dir.write("savegame/later.svl", "4");
	EXPECT_EQ(names(t_save, "*.svl", FILE_LIST_SORT_NAME).size(), 4u);
	EXPECT_TRUE(names(t_single, "*.kpp", 0).empty());
}

TEST_F(FolderTest, FoldersAndExistence)
{
	dir.write("data/players.cfg", "x");
	mount(false);
	EXPECT_TRUE(file_exists_in_type("players.cfg", t_data));
	EXPECT_TRUE(file_exists_in_type("PLAYERS.CFG", t_data));
	EXPECT_FALSE(file_exists_in_type("players.cfg", t_save));
	// The file is there, but the test needs one definite folder: neither the search-all value nor
	// the any-disc value finds it.
	EXPECT_FALSE(file_exists_in_type("players.cfg", PATH_TYPE_SEARCH_ALL));
	EXPECT_FALSE(file_exists_in_type("players.cfg", PATH_TYPE_ANY_CD));
	// The path would lead to the real file, yet a name that climbs out with ".." is refused.
	EXPECT_FALSE(file_exists_in_type("../data/players.cfg", t_save));

	// Neither user_maps nor single exists yet, so the parent folder has to be made as well.
	file_make_dir_of_type(t_single);
	EXPECT_TRUE(std::filesystem::is_directory(dir.file("user_maps/single")));
	EXPECT_EQ(file_make_dirs(dir.file("a/b/c").c_str()), 0);
	EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
	EXPECT_EQ(file_make_dirs(dir.file("a/b/c").c_str()), 0) << "existing folders are fine";
}

void two_discs(std::vector<PlatVolume> &out)
{
	// The first volume matches no label the test sets. The second and third match in reverse order
	// of the label list, with different case.
	out = {{"/media/user/DATA_DISC", "DATA_DISC"}, {"/media/user/GAME2", "game2"}, {"/mnt/cd", "Game1"}};
}

std::string cd_path(const char *name)
{
	char out[FILE_MAX_PATH];
	file_make_cd_path(0, name, out, sizeof out);
	return out;
}

TEST_F(FolderTest, DiscVolumes)
{
	mount(false);
	file_set_disc_volume_source(two_discs);
	EXPECT_EQ(file_find_cd_drive(PATH_TYPE_ANY_CD), -1) << "no label listed";
	const char *labels[] = {"GAME1", "GAME2"};
	file_set_cd_volumes(2, labels, "data\\bc");
	EXPECT_EQ(cd_path("x.tbl"), "x.tbl");
	// The result is an index into the labels, not into the volumes. GAME2 is mounted ahead of
	// Game1, so its index, 1, is returned.
	EXPECT_EQ(file_find_cd_drive(PATH_TYPE_ANY_CD), 1) << "the first mounted volume that matches";
	EXPECT_EQ(cd_path("x.tbl"), "/media/user/GAME2/data/bc/x.tbl");
	// Asking for one index looks for that label alone and moves the disc path to its mount point.
	EXPECT_EQ(file_find_cd_drive(0), 0);
	EXPECT_EQ(cd_path("x.tbl"), "/mnt/cd/data/bc/x.tbl");
	// Two labels are set, so index 2 is out of range.
	EXPECT_EQ(file_find_cd_drive(2), -1);
	const char *other[] = {"GAME3"};
	file_set_cd_volumes(1, other, nullptr);
	EXPECT_EQ(file_find_cd_drive(PATH_TYPE_ANY_CD), -1);
	// Removes the made-up volumes so that later tests do not search them.
	file_set_disc_volume_source(nullptr);
}

TEST(DiscVolumes, ReadFromTheMountTable)
{
	TempDir dir;
	// In a mount table \040 stands for a space, so the second line's folder is "GAME 1". The ext4
	// and proc lines are not discs and must be left out.
	dir.write("mounts", "/dev/sda1 / ext4 rw 0 0\n"
			    "/dev/sr0 /media/user/GAME\\0401 iso9660 ro 0 0\n"
			    "/dev/sr1 /run/media/user/Other udf ro 0 0\n"
			    "proc /proc proc rw 0 0\n");
	std::filesystem::create_directories(dir.file("by-label"));
	dir.write("sr1", "");
	// Label links write a space as \x20, so this link gives the label "BC DISC".
	std::filesystem::create_symlink(dir.file("sr1"), dir.file("by-label/BC\\x20DISC"));
	// The device of the second volume is the file linked by label.
	std::string table = dir.read("mounts");
	// Swaps the 8 characters of /dev/sr1 for the temp file the link points to, so the device can
	// be matched with its label.
	table.replace(table.find("/dev/sr1"), 8, dir.file("sr1"));
	dir.write("mounts", table);
	std::vector<PlatVolume> v;
	plat_list_disc_volumes_from(dir.file("mounts").c_str(), dir.file("by-label").c_str(), v);
	ASSERT_EQ(v.size(), 2u);
	EXPECT_EQ(v[0].mount_point, "/media/user/GAME 1");
	// No label link leads to this device, so its label comes from the last part of the mount
	// point.
	EXPECT_EQ(v[0].label, "GAME 1");
	EXPECT_EQ(v[1].mount_point, "/run/media/user/Other");
	EXPECT_EQ(v[1].label, "BC DISC");
	// A table that cannot be read must clear the two volumes left in v.
	plat_list_disc_volumes_from(dir.file("none").c_str(), nullptr, v);
	EXPECT_TRUE(v.empty());
}

} // namespace
