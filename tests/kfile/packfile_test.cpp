/*
 * Checks pack files from the bytes on disk up to lookups by name. Tests write packs into the temp
 * folder, with the packfile writer or as damaged copies of its output. Starting the file system
 * then adds the game's own packs, and game_register_packs adds mod and user-map packs afterwards.
 * Packs must be in place before these calls, and the game's path types are registered before its
 * packs. The pack tables are shared by the whole process, so a test that mounts more than once
 * shuts the file system down in between.
 */
#include "tests/kfile/kfile_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "gamesrc/bc/game_main.h"
#include "ksdk/kfile/folder.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"

namespace {

// Makes names such as f00000.dat that differ only in their number. A size of 0 gives entries
// without data, which fills the entry table while the pack stays small.
std::vector<PackSource> numbered(int count, size_t size = 1, const char *prefix = "f")
{
	std::vector<PackSource> files;
	for (int i = 0; i < count; i++) {
		char name[64];
		snprintf(name, sizeof name, "%s%05d.dat", prefix, i);
		files.push_back({name, std::string(size, (char)('a' + i % 26))});
	}
	return files;
}

// Overwrites four bytes in place, low byte first; the string must already reach at + 4.
void put_u32(std::string &s, size_t at, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		s[at + i] = (char)(v >> (8 * i));
}

TEST_F(KfileTest, DirectoryBlocksAndDataLayout)
{
	// An entry takes 64 bytes, so 32 of them fill one 2048-byte directory block exactly, and a
	// 33rd needs a second block.
	pack("levels1.kpp", numbered(32));
	pack("levels2.kpp", numbered(33, 1, "g"));
	pack("levels3.kpp", {{"big.dat", std::string(2049, 'b')}, {"after.dat", "after"}});
	mount();
	// Block 0 is the header and block 1 the directory, so data starts at block 2. Every file
	// starts on a block of its own, which puts the 32nd at 2 + 31 = 33. With two directory blocks
	// the data starts at 3.
	EXPECT_EQ(packfile_find_entry("f00000.dat")->first_block, 2);
	EXPECT_EQ(packfile_find_entry("f00031.dat")->first_block, 33);
	EXPECT_EQ(packfile_find_entry("g00000.dat")->first_block, 3);
	// 2049 bytes take two blocks.
	EXPECT_EQ(packfile_find_entry("big.dat")->first_block, 2);
	// big.dat fills blocks 2 and 3.
	EXPECT_EQ(packfile_find_entry("after.dat")->first_block, 4);
	EXPECT_EQ(read_all("after.dat"), "after");
	EXPECT_EQ(read_all("g00032.dat"), "g");
	EXPECT_EQ(read_all("big.dat"), std::string(2049, 'b'));
	PackFile *p = packfile_find("LEVELS2.KPP");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->file_count, 33);
	EXPECT_FALSE(p->user_map);
}

TEST_F(KfileTest, LaterPacksWinAndNamesAreListedOnce)
{
	pack("levels1.kpp", {{"shared.tbl", "levels1"}, {"only1.bcl", "1"}});
	pack("tables.kpp", {{"SHARED.tbl", "tables"}});
	pack("audio.kpp", {{"shared.tbl", "audio"}, {"sound.wav", "w"}});
	mount();
	// All three packs hold this name, one of them in other case, and the copy in tables.kpp wins.
	EXPECT_EQ(read_all("shared.tbl"), "tables");
	EXPECT_EQ(read_all("only1.bcl"), "1");
	EXPECT_EQ(packfile_count(), 3);
	// A pack of a name already listed, in any case, is not read again.
	EXPECT_EQ(packfile_add("AUDIO.kpp", nullptr), 1);
	EXPECT_EQ(packfile_count(), 3);
	EXPECT_EQ(packfile_add("missing.kpp", nullptr), 0);
	// A ".." is refused in the pack's name and, below, in its folder.
	EXPECT_EQ(packfile_add("../tables.kpp", nullptr), 0);
	EXPECT_EQ(packfile_add("x.kpp", "..\\"), 0);
}

TEST_F(KfileTest, MalformedPacksAreSkippedAndTheNextIsStillAdded)
{
	std::string good, error;
	ASSERT_TRUE(packfile_build({{"one.dat", std::string(3000, '1')}, {"two.dat", "2"}}, good, &error)) << error;
	// One header block, one directory block, two blocks for the 3000 bytes and one for the single
	// byte.
	ASSERT_EQ(good.size(), 4u * PACK_BLOCK_SIZE + PACK_BLOCK_SIZE);
	// Each case damages a copy of the good pack in one way. The header holds the magic at 0, the
	// version at 4 and the file count at 8. A directory entry is a 60-byte name and a 4-byte size,
	// so the two sizes lie at 60 and 124 in the directory block and the second name at 64. Filling
	// all 60 name bytes leaves no room for a terminator. Cutting after three blocks keeps the
	// directory whole but loses part of the data.
	const struct {
		const char *what;
		std::string bytes;
	} cases[] = {
		{"bad magic", [&] { std::string s = good; s[0] ^= 1; return s; }()},
		{"version 0", [&] { std::string s = good; put_u32(s, 4, 0); return s; }()},
		{"count 0", [&] { std::string s = good; put_u32(s, 8, 0); return s; }()},
		{"count far beyond the file", [&] { std::string s = good; put_u32(s, 8, 0xFFFFFFFFu); return s; }()},
		{"count beyond the directory", [&] { std::string s = good; put_u32(s, 8, 40); return s; }()},
		{"size beyond the file", [&] { std::string s = good; put_u32(s, PACK_BLOCK_SIZE + 60, 0x7FFFFFF0u); return s; }()},
		{"size above 2 GB", [&] { std::string s = good; put_u32(s, PACK_BLOCK_SIZE + 124, 0xFFFFFFFFu); return s; }()},
		{"name without end", [&] { std::string s = good; memset(&s[PACK_BLOCK_SIZE], 'n', 60); return s; }()},
		{"empty name", [&] { std::string s = good; s[PACK_BLOCK_SIZE + 64] = 0; return s; }()},
		{"cut in the data", good.substr(0, 3 * PACK_BLOCK_SIZE)},
		{"cut in the directory", good.substr(0, PACK_BLOCK_SIZE + 70)},
		{"cut in the header", good.substr(0, 10)},
		{"empty file", std::string()},
	};
	for (const auto &c : cases) {
		TempDir game;
		game.write("levels1.kpp", c.bytes);
		std::string next;
		ASSERT_TRUE(packfile_build({{"next.dat", "next"}}, next, &error));
		game.write("levels2.kpp", next);
		// Started directly rather than through mount(), which would use the fixture's folder
		// instead of this case's own.
		file_system_init(game.path().c_str(), true);
		EXPECT_EQ(packfile_find("levels1.kpp"), nullptr) << c.what;
		EXPECT_EQ(packfile_find_entry("one.dat"), nullptr) << c.what;
		EXPECT_EQ(packfile_find_entry("two.dat"), nullptr) << c.what;
		EXPECT_NE(packfile_find_entry("next.dat"), nullptr) << c.what;
		// A name already listed would return 1, so 0 also shows that the refused pack left nothing
		// in the list.
		EXPECT_EQ(packfile_add("levels1.kpp", nullptr), 0) << c.what;
		// Empties the tables for the next case, whose packs have the same names.
		file_system_shutdown();
	}
}

TEST_F(KfileTest, UserMapPacksHideTablesAndScripts)
{
	pack("tables.kpp", {{"entity.tbl", "game table"}, {"gamestart.txt", "game script"}, {"mesh.k3m", "game mesh"}});
	pack("user_maps/single/MyMap.KPP",
	     {{"entity.tbl", "map table"}, {"gamestart.txt", "map script"}, {"mymap.bcl", "map level"},
	      {"mesh.k3m", "map mesh"}, {"levelstart.txt", "map level script"}});
	pack("user_maps/multi/dm_arena.kpp", {{"dm_arena.bcl", "arena"}, {"items.tbl", "arena table"}});
	dir.write("user_maps/multi/notes.txt", "not a pack");
	mount();
	game_register_path_types();
	// The user-map packs are added here, after the game's own from mount(), so their files would
	// win by order; tables and scripts are the exception checked below.
	game_register_packs();
	EXPECT_FALSE(packfile_hide_tables());
	ASSERT_NE(packfile_find("mymap.kpp"), nullptr);
	EXPECT_TRUE(packfile_find("mymap.kpp")->user_map);
	EXPECT_TRUE(packfile_find("dm_arena.kpp")->user_map);
	EXPECT_FALSE(packfile_find("tables.kpp")->user_map);

	// The map's table and script are hidden, so the game's copies are found. levelstart.txt and
	// items.tbl exist in map packs alone and so are not found at all.
	EXPECT_EQ(read_all("entity.tbl"), "game table");
	EXPECT_EQ(read_all("gamestart.txt"), "game script");
	EXPECT_EQ(read_all("levelstart.txt"), "<error -4>");
	EXPECT_EQ(read_all("items.tbl"), "<error -4>");
	EXPECT_EQ(read_all("mymap.bcl"), "map level");
	EXPECT_EQ(read_all("dm_arena.bcl"), "arena");
	// Other data of a user map replaces the game's.
	EXPECT_EQ(read_all("mesh.k3m"), "map mesh");
	// Asking without user-map packs falls back to the game's own, or finds nothing.
	EXPECT_EQ(read_all("mesh.k3m", FILE_NO_USER_PACKS), "game mesh");
	EXPECT_EQ(read_all("gamestart.txt", FILE_NO_USER_PACKS), "game script");
	// This level is in a user-map pack alone, so nothing is left to fall back on.
	EXPECT_EQ(read_all("mymap.bcl", FILE_NO_USER_PACKS), "<error -4>");

	char *block = nullptr;
	int count = 0;
	// Only the first three characters of each asked extension count.
	EXPECT_EQ(packfile_list_entries("bcl,TBLX", &block, &count, nullptr), 1);
	ASSERT_NE(block, nullptr);
	// "TBLX" counts as tbl. entity.tbl is listed once although two packs hold it, items.tbl stays
	// hidden, and the two levels make three.
	EXPECT_EQ(count, 3);
	// The names lie back to back, each with its own terminator. The size of the array includes the
	// literal's closing zero, so the comparison also requires an extra zero after the last name.
	const char expect[] = "entity.tbl\0mymap.bcl\0dm_arena.bcl\0";
	EXPECT_EQ(std::string(block, sizeof expect), std::string(expect, sizeof expect));
	// The caller owns the block and must free it.
	free(block);
	// Naming a pack limits the list to its entries.
	EXPECT_EQ(packfile_list_entries("tbl", &block, &count, "tables.kpp"), 1);
	EXPECT_EQ(count, 1);
	EXPECT_STREQ(block, "entity.tbl");
	free(block);
}

// User map packs mount in name order, ignoring case, whatever order the
// folder lists them in: of packs holding the same file, the last by name
// wins on every machine. (Before, they mounted in the folder's own order.)
TEST_F(KfileTest, UserMapPacksMountInNameOrder)
{
	for (const char *name : {"c", "A", "e", "b", "D", "f0", "F1", "g"})
		pack(std::string("user_maps/single/") + name + ".kpp", {{"shared.bcl", name}});
	mount();
	game_register_path_types();
	game_register_packs();
	EXPECT_EQ(read_all("shared.bcl"), "g");
	// Clears the pack tables so the next mount reads the folder afresh; the eight packs stay on
	// disk.
	file_system_shutdown();
	// These names tell the two orders apart: by character code "y" would come last, but ignoring
	// case it is "Z".
	for (const char *name : {"h", "Z", "y"})
		pack(std::string("user_maps/single/") + name + ".kpp", {{"shared.bcl", name}});
	mount();
	game_register_path_types();
	game_register_packs();
	EXPECT_EQ(read_all("shared.bcl"), "Z");
}

TEST_F(KfileTest, ModPacksShowTheirTablesAndBadModNamesAreRefused)
{
	pack("tables.kpp", {{"entity.tbl", "game table"}});
	pack("Mods/MyMod/mymod.kpp", {{"entity.tbl", "mod table"}});
	pack("user_maps/single/map.kpp", {{"entity.tbl", "map table"}});
	const char *argv_mod[] = {"bramblecort", "-mod", "mymod"};
	// The mod is chosen on the command line, so the arguments must be set and parsed before the
	// packs are registered.
	cmdline_set_process_args(3, (char **)argv_mod);
	cmdline_parse(false);
	mount();
	game_register_path_types();
	game_register_packs();
	// The mod's table replaces the game's, while the map's table stays hidden. The folder is found
	// although its case differs from the argument.
	EXPECT_EQ(read_all("entity.tbl"), "mod table");
	// A mod pack does not count as a user-map pack, so this flag does not leave it out.
	EXPECT_EQ(read_all("entity.tbl", FILE_NO_USER_PACKS), "mod table");
	file_system_shutdown();

	for (const char *bad : {"..", "../../etc", "x/../../y"}) {
		const char *argv_bad[] = {"bramblecort", "-mod", bad};
		cmdline_set_process_args(3, (char **)argv_bad);
		cmdline_parse(false);
		mount();
		game_register_path_types();
		game_register_packs();
		// A refused name leaves no mod folder registered, and the game goes on with its own
		// tables.
		EXPECT_EQ(game_path_types.mod, -1) << bad;
		EXPECT_EQ(read_all("entity.tbl"), "game table") << bad;
		file_system_shutdown();
	}

	// A mod folder that is a link: one leading outside the game folder is
	// refused, one to another folder inside it is used.
	TempDir outside;
	std::string bytes, error;
	ASSERT_TRUE(packfile_build({{"entity.tbl", "outside table"}}, bytes, &error, 1)) << error;
	outside.write("evil.kpp", bytes);
	ASSERT_EQ(symlink(outside.path().c_str(), dir.file("Mods/evil").c_str()), 0);
	// A relative link is resolved from the folder it lies in, so this one leads to Mods/MyMod.
	ASSERT_EQ(symlink("MyMod", dir.file("Mods/alias").c_str()), 0);
	for (const char *mod : {"evil", "alias"}) {
		const char *argv_link[] = {"bramblecort", "-mod", mod};
		cmdline_set_process_args(3, (char **)argv_link);
		cmdline_parse(false);
		mount();
		game_register_path_types();
		// Captures standard error just around the registration, so the text checked below comes
		// from that step.
		testing::internal::CaptureStderr();
		game_register_packs();
		std::string said = testing::internal::GetCapturedStderr();
		// Of the two names, "evil" is the one that begins with 'e'.
		bool refused = mod[0] == 'e';
		EXPECT_EQ(game_path_types.mod < 0, refused) << mod;
		EXPECT_EQ(read_all("entity.tbl"), refused ? "game table" : "mod table") << mod;
		EXPECT_EQ(said.find("Cannot use the mod folder mods/evil\n") != std::string::npos, refused) << said;
		file_system_shutdown();
	}
	// The command line belongs to the whole process, so the mod option is removed before other
	// tests run.
	const char *none[] = {"bramblecort"};
	cmdline_set_process_args(1, (char **)none);
	cmdline_parse(false);
}

TEST_F(KfileTest, TheEntryTableIsFullOnlyForTheGamesOwnPacks)
{
	// Another player's pack that would overflow the tables is skipped.
	pack("user_maps/single/huge.kpp", numbered(MAX_PACKFILE_ENTRIES + 1, 0));
	std::vector<PackSource> long_names;
	for (int i = 0; i < 5000; i++) {
		char name[64];
		// Each name is 56 digits and ".d", 58 characters. With terminators, 5000 of them come to
		// 295000 bytes of names, so this pack strains the space for names even though its files
		// are empty.
		snprintf(name, sizeof name, "%056d.d", i);
		long_names.push_back({name, ""});
	}
	pack("user_maps/single/names.kpp", long_names);
	pack("user_maps/single/ok.kpp", {{"ok.bcl", "ok"}});
	mount();
	game_register_path_types();
	game_register_packs();
	EXPECT_EQ(packfile_find("huge.kpp"), nullptr);
	EXPECT_EQ(packfile_find("names.kpp"), nullptr);
	// Packs mount in name order, so ok.kpp comes after both refused ones and shows that they do
	// not stop the rest.
	EXPECT_EQ(read_all("ok.bcl"), "ok");
	file_system_shutdown();

	// The game's own packs must fit: running out ends the program.
	pack("tables.kpp", numbered(MAX_PACKFILE_ENTRIES + 1, 0));
	// The same oversized content under the name of a game pack ends the program with code 1
	// instead of being skipped.
	EXPECT_EXIT_CODE(file_system_init(dir.path().c_str(), true), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Out of packfile space!"), std::string::npos);
}

TEST_F(KfileTest, DeepPathsAreAddedAndNamesOfThirtyTwoCharactersRefused)
{
	// An installation's absolute path easily passes 128 characters; a pack
	// there is still added (paths are refused only at the file system's own
	// limit). A pack name of 32 characters or more is refused, never cut.
	std::string folder;
	for (int i = 0; i < 6; i++)
		folder += "a_rather_long_folder_name_" + std::to_string(i) + "\\";
	// The pack functions get the folder with backslashes; writing the file to disk needs forward
	// slashes.
	std::string disk = folder;
	for (char &c : disk)
		if (c == '\\')
			c = '/';
	pack(disk + "deep.kpp", {{"deep.dat", "deep"}});
	// 28 characters and ".kpp" make 32, one too many for a name with its terminator in 32 bytes.
	// The 27-character name makes 31 and fits.
	const std::string long_name(28, 'n');
	pack(long_name + ".kpp", {{"long.dat", "long"}});
	pack(std::string(27, 'n') + ".kpp", {{"fits.dat", "fits"}});
	mount();
	ASSERT_GT(dir.path().size() + folder.size(), 128u);
	// The pack lies in a folder that start-up does not search, so it is added by hand.
	EXPECT_EQ(packfile_add("deep.kpp", folder.c_str()), 1);
	EXPECT_EQ(read_all("deep.dat"), "deep");
	EXPECT_EQ(packfile_add((long_name + ".kpp").c_str(), nullptr), 0);
	EXPECT_EQ(packfile_find_entry("long.dat"), nullptr);
	EXPECT_EQ(packfile_add((std::string(27, 'n') + ".kpp").c_str(), nullptr), 1);
	EXPECT_EQ(read_all("fits.dat"), "fits");
}

TEST_F(KfileTest, AnEntrySeeksFromItsOwnEnd)
{
	// Seeking from the end means the entry's end, not the pack's: the entry
	// is followed by padding and other entries.
	pack("ui.kpp", {{"a.dat", "abcdef"}, {"b.dat", "XYZ"}});
	mount();
	PackEntry *e = packfile_find_entry("a.dat");
	ASSERT_NE(e, nullptr);
	// The entry must be open before it can be sought or read.
	ASSERT_EQ(packfile_entry_open(e), 1);
	char got[4] = {};
	const struct {
		long offset;
		int origin;
		int ok;
		const char *read;
	} cases[] = {
		{-2, SEEK_END, 1, "ef"}, {-6, SEEK_END, 1, "abcd"}, {0, SEEK_END, 1, ""},
		{-7, SEEK_END, 0, ""},  {2, SEEK_SET, 1, "cdef"},  {-1, SEEK_SET, 0, ""},
	};
	for (const auto &c : cases) {
		// Going back to the start makes each case independent of where the last one stopped.
		ASSERT_EQ(packfile_entry_seek(e, 0, SEEK_SET), 1);
		// a.dat has 6 bytes: -6 from the end lands on its first byte, and -7 would fall before it
		// and is refused. Seeking to the end itself is allowed and leaves nothing to read.
		EXPECT_EQ(packfile_entry_seek(e, c.offset, c.origin), c.ok) << c.offset << " from " << c.origin;
		if (!c.ok)
			continue;
		memset(got, 0, sizeof got);
		const size_t n = strlen(c.read);
		EXPECT_EQ(packfile_entry_read(got, 1, n, e), n);
		// The bytes read carry no terminator, so the string is built from their count.
		EXPECT_EQ(std::string(got, n), c.read) << c.offset << " from " << c.origin;
	}
	packfile_entry_close(e);
}

TEST_F(KfileTest, WholePackReads)
{
	pack("ui.kpp", {{"a.dat", "abc"}});
	mount();
	PackFile *p = packfile_find("ui.kpp");
	ASSERT_NE(p, nullptr);
	// A header, a directory and one data block; the three bytes of "abc" are padded to a full
	// block.
	EXPECT_EQ(p->total_size, 3u * PACK_BLOCK_SIZE);
	std::string buf(p->total_size, '\0');
	EXPECT_EQ(packfile_read_whole(buf.data(), buf.size(), "UI.kpp"), 1);
	EXPECT_EQ(buf, dir.read("ui.kpp"));
	// A buffer one byte too small is refused outright, not filled in part.
	EXPECT_EQ(packfile_read_whole(buf.data(), buf.size() - 1, "ui.kpp"), 0);
	EXPECT_EQ(packfile_read_whole(buf.data(), buf.size(), "nosuch.kpp"), 0);
}

TEST(PackWriter, RefusesWhatTheReaderCouldNotFind)
{
	std::string out, error;
	// Refused are an empty list, an empty name, a name of 60 characters that leaves no room for
	// its terminator, names with a separator, which a lookup by the last part could not match, and
	// two names that differ only in case.
	const std::vector<PackSource> bad[] = {
		{},
		{{"", "x"}},
		{{std::string(60, 'n'), "x"}},
		{{"sub\\file.dat", "x"}},
		{{"sub/file.dat", "x"}},
		{{"same.dat", "1"}, {"SAME.DAT", "2"}},
	};
	for (const auto &files : bad) {
		EXPECT_FALSE(packfile_build(files, out, &error)) << (files.empty() ? "(none)" : files[0].name);
		EXPECT_FALSE(error.empty());
	}
	EXPECT_TRUE(packfile_build({{std::string(59, 'n'), ""}}, out, &error));
	// 59 characters and the terminator just fill the name field. An empty file takes no data
	// block, so the header and the directory are all there is.
	EXPECT_EQ(out.size(), 2u * PACK_BLOCK_SIZE);
}

TEST_F(KfileTest, WriterBuildsFromAFolderOrAList)
{
	dir.write("src/b.tbl", "bee");
	dir.write("src/A.bcl", "ay");
	dir.write("src/sub/ignored.dat", "x");
	dir.write("src/c.dat", "sea");
	std::string error;
	ASSERT_TRUE(packfile_write_folder(dir.file("tables.kpp").c_str(), dir.file("src").c_str(), &error)) << error;
	// The source is given as a path, but the entry is stored under the bare name c.dat.
	ASSERT_TRUE(packfile_write_files(dir.file("ui.kpp").c_str(), {dir.file("src/c.dat")}, &error)) << error;
	EXPECT_FALSE(packfile_write_files(dir.file("x.kpp").c_str(), {dir.file("src/none.dat")}, &error));
	mount();
	// b.tbl, A.bcl and c.dat are packed; the file in the sub-folder is left out.
	EXPECT_EQ(packfile_find("tables.kpp")->file_count, 3);
	EXPECT_STREQ(packfile_find("tables.kpp")->entries[0].name, "A.bcl");
	EXPECT_EQ(read_all("a.bcl"), "ay");
	EXPECT_EQ(read_all("b.tbl"), "bee");
	EXPECT_EQ(read_all("c.dat"), "sea");
	EXPECT_EQ(packfile_find("ui.kpp")->file_count, 1);
	EXPECT_EQ(read_all("ignored.dat"), "<error -4>");
}

} // namespace
