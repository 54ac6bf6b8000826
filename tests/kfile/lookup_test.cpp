#include "tests/kfile/kfile_fixture.h"

#include <filesystem>

#include "gamesrc/bc/game_main.h"
#include "ksdk/os/console.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const std::string &folder)
{
	std::vector<std::string> out;
	std::error_code ec;
	for (const auto &e : fs::directory_iterator(folder, ec))
		out.push_back(e.path().filename().string());
	std::sort(out.begin(), out.end());
	return out;
}

TEST_F(KfileTest, LooseFilesAreFoundWhateverTheCaseOnDisc)
{
	dir.write("ReadMe.TXT", "readme");
	dir.write("Data/Players.CFG", "players");
	dir.write("Data/Movies/INTRO.bik", "movie");
	dir.write("Extra/Intro.BIK", "second");
	dir.write("loose.dat", "no folder lists .dat");
	mount();
	int extra = file_register_path_type("extra", "*.bik", 0);

	EXPECT_EQ(read_all("readme.txt"), "readme");
	EXPECT_EQ(read_all("README.txt"), "readme");
	EXPECT_EQ(read_all("players.cfg"), "players");
	// The folder registered first owns a name both hold.
	EXPECT_EQ(read_all("Intro.Bik"), "movie");
	EXPECT_EQ(read_all("loose.dat"), "<error -4>");

	FileHandle h;
	ASSERT_TRUE(file_locate(&h, "PLAYERS.cfg", PATH_TYPE_SEARCH_ALL));
	EXPECT_EQ(h.path_type, t_data);
	EXPECT_EQ(std::string(h.path), std::string(file_root()) + "Data/Players.CFG");
	EXPECT_STREQ(file_get_name(&h), "Players.CFG");
	EXPECT_NE(extra, t_movies);
	// The loose-file hash holds bare names: a folder part does not match it.
	EXPECT_FALSE(file_locate(&h, "data\\players.cfg", t_data));
}

TEST_F(KfileTest, PacksAreSearchedAfterLooseFiles)
{
	dir.write("readme.txt", "loose");
	pack("tables.kpp", {{"entity.tbl", "packed table"}, {"readme.txt", "packed readme"}});
	mount();
	EXPECT_EQ(read_all("readme.txt"), "loose");
	EXPECT_EQ(read_all("ENTITY.TBL"), "packed table");
	// Only the part after the last separator names a pack entry.
	EXPECT_EQ(read_all("data\\entity.tbl"), "packed table");
	EXPECT_EQ(read_all("some/where/entity.tbl"), "packed table");
	FileHandle h;
	ASSERT_TRUE(file_locate(&h, "data\\entity.tbl", 0));
	EXPECT_NE(h.pack_entry, nullptr);
	EXPECT_STREQ(h.path, "data\\entity.tbl");
}

TEST_F(KfileTest, WritingANewNameGoesToTheFolderThatClaimsItsExtension)
{
	dir.write("DATA/other.cfg", "x");
	pack("tables.kpp", {{"packed.dat", "in a pack"}});
	mount();
	const struct {
		const char *name;
		const char *lands; // relative to the game folder
	} cases[] = {
		{"players.cfg", "DATA/players.cfg"}, // the folder exists in capitals: no second folder
		{"save1.svl", "savegame/save1.svl"}, // the missing folder is made
		{"newfile.xyz", "newfile.xyz"},       // no list claims it: the root
		{"noext", "noext"},
		{"packed.dat", "packed.dat"}, // only a pack holds it: the root, not the working folder
	};
	for (const auto &c : cases) {
		FileHandle h;
		ASSERT_EQ(file_open(&h, c.name, FILE_MODE_WRITE, PATH_TYPE_SEARCH_ALL), 0) << c.name;
		EXPECT_EQ(h.pack_entry, nullptr);
		EXPECT_GT(file_write(&h, "abc", 3), 0);
		EXPECT_EQ(file_close(&h), 0);
		EXPECT_EQ(dir.read(c.lands), "abc") << c.name;
	}
	EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"DATA", "newfile.xyz", "noext", "packed.dat",
								  "savegame", "tables.kpp"}));
	// Writing a name that exists in another case replaces that file.
	FileHandle h;
	ASSERT_EQ(file_open(&h, "OTHER.CFG", FILE_MODE_WRITE, 0), 0);
	file_write(&h, "new", 3);
	file_close(&h);
	EXPECT_EQ(names_in(dir.file("DATA")), (std::vector<std::string>{"other.cfg", "players.cfg"}));
	EXPECT_EQ(dir.read("DATA/other.cfg"), "new");
}

TEST_F(KfileTest, NamesFromOutsideCannotLeaveTheGameFolder)
{
	TempDir outside;
	outside.write("secret.txt", "secret");
	dir.write("game/readme.txt", "inside");
	// The game folder is a sub-folder, so "../" lands in a folder the test owns.
	file_system_init(dir.file("game").c_str(), true);
	file_register_path_type("", ".kpp .txt", 1);

	const std::string abs = outside.file("secret.txt");
	const std::string names[] = {"../escape.txt", "..\\escape.txt", "sub\\..\\..\\escape.txt", abs, "/escape.txt",
				     "c:\\escape.txt"};
	for (const std::string &n : names) {
		FileHandle h;
		EXPECT_EQ(file_open(&h, n.c_str(), FILE_MODE_READ, 0), FILE_ERR_NOT_FOUND) << n;
		EXPECT_EQ(file_open(&h, n.c_str(), FILE_MODE_WRITE, 0), FILE_ERR_NOT_FOUND) << n;
		EXPECT_EQ(file_open(&h, n.c_str(), FILE_MODE_APPEND, 0), FILE_ERR_NOT_FOUND) << n;
		EXPECT_EQ(file_size(nullptr, n.c_str(), 0), FILE_ERR_NOT_FOUND) << n;
		uint32_t crc = 0;
		EXPECT_EQ(file_checksum(nullptr, &crc, n.c_str(), 0), FILE_ERR_NOT_FOUND) << n;
		EXPECT_EQ(file_delete(nullptr, n.c_str(), 0), FILE_ERR_NOT_FOUND) << n;
		EXPECT_EQ(file_rename(nullptr, "moved.txt", n.c_str(), 0), FILE_ERR_NOT_FOUND) << n;
		EXPECT_FALSE(file_locate(&h, n.c_str(), 0)) << n;
	}
	EXPECT_EQ(file_rename(nullptr, "..\\moved.txt", "readme.txt", 0), FILE_ERR_NOT_FOUND);
	EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"game"}));
	EXPECT_EQ(names_in(dir.file("game")), (std::vector<std::string>{"readme.txt"}));
	EXPECT_EQ(outside.read("secret.txt"), "secret");

	// The engine's own callers open absolute paths they built themselves.
	EXPECT_EQ(read_all(abs.c_str(), FILE_TRUSTED_NAME), "secret");
	FileHandle h;
	ASSERT_TRUE(file_locate(&h, abs.c_str(), 0, FILE_TRUSTED_NAME));
	EXPECT_EQ(h.path_type, -1);
	EXPECT_FALSE(h.on_disc);
}

TEST_F(KfileTest, TheHashKeepsWhatWasScannedAtRegistration)
{
	dir.write("gone.txt", "x");
	dir.write("save1.svl", "save");
	mount();
	fs::remove(dir.file("gone.txt"));
	dir.write("late.txt", "created after start-up");
	FileHandle h;
	EXPECT_TRUE(file_locate(&h, "gone.txt", 0));
	EXPECT_EQ(file_open(&h, "gone.txt", FILE_MODE_READ, 0), FILE_ERR_OS);
	// Not in the hash, but its default place is where it lies.
	EXPECT_FALSE(file_locate(&h, "late.txt", 0));
	EXPECT_EQ(std::string(h.path), std::string(file_root()) + "late.txt");
}

TEST_F(KfileTest, TheDiscIsSearchedOnlyWhenItHasARoot)
{
	TempDir disc, cwd;
	disc.write("Data/Movies/Outro.bik", "from disc");
	disc.write("savegame/disc.svl", "not searched");
	cwd.write("data/movies/cwd.bik", "working folder");
	mount();
	fs::path old = fs::current_path();
	fs::current_path(cwd.path());
	FileHandle h;
	bool in_cwd = file_locate(&h, "cwd.bik", 0);
	fs::current_path(old);
	EXPECT_FALSE(in_cwd);

	file_set_cd_root(disc.path().c_str());
	file_set_cd_root(nullptr); // ignored
	EXPECT_EQ(read_all("outro.bik"), "from disc");
	ASSERT_TRUE(file_locate(&h, "OUTRO.BIK", 0));
	EXPECT_EQ(h.path_type, t_movies);
	EXPECT_FALSE(file_locate(&h, "disc.svl", 0));
	EXPECT_EQ(h.path_type, t_save);
}

TEST_F(KfileTest, DeleteAndRename)
{
	dir.write("savegame/Save1.SVL", "one");
	dir.write("savegame/save2.svl", "two");
	pack("tables.kpp", {{"packed.svl", "p"}});
	mount();
	FileHandle h;
	EXPECT_EQ(file_delete(&h, "nosuch.svl", t_save), FILE_ERR_NOT_FOUND);
	EXPECT_EQ(file_delete(&h, "packed.svl", t_save), FILE_ERR_IN_PACK);
	EXPECT_EQ(file_rename(&h, "x.svl", "packed.svl", t_save), FILE_ERR_IN_PACK);

	// Renaming onto another existing save is refused and loses nothing.
	EXPECT_EQ(file_rename(&h, "SAVE2.svl", "save1.svl", t_save), FILE_ERR_OS);
	EXPECT_EQ(dir.read("savegame/save2.svl"), "two");
	EXPECT_EQ(file_rename(&h, "save3.svl", "save1.svl", t_save), 0);
	EXPECT_EQ(std::string(file_get_name(&h)), "save3.svl");
	EXPECT_EQ(dir.read("savegame/save3.svl"), "one");
	// Only the case changes.
	EXPECT_EQ(file_rename(&h, "SAVE3.svl", nullptr, t_save), 0);
	EXPECT_EQ(names_in(dir.file("savegame")), (std::vector<std::string>{"SAVE3.svl", "save2.svl"}));

	EXPECT_EQ(file_delete(&h, nullptr, t_save), 0);
	EXPECT_FALSE(h.found);
	EXPECT_EQ(file_delete(&h, "save2.svl", t_save), 0);
	EXPECT_TRUE(names_in(dir.file("savegame")).empty());
	// Still in the hash from start-up, but the system has nothing to remove.
	EXPECT_EQ(file_delete(&h, "save2.svl", t_save), FILE_ERR_OS);
}

} // namespace

namespace {

bool console_has_line(const std::string &text)
{
	for (int i = 0; i < console_current_line(); i++) {
		if (text == console_line(i).text)
			return true;
	}
	return false;
}

TEST_F(KfileTest, TheConsoleReadsScriptsAndHistoryThroughTheFileSystem)
{
	pack("tables.kpp", {{"gamestart.txt", "// game script\n"}});
	pack("user_maps/single/map.kpp", {{"mapscript.txt", "// map script\n"}, {"map.bcl", "level"}});
	dir.write("Loose.TXT", "// loose script\n");
	mount();
	game_register_path_types();
	game_register_packs();
	console_shutdown();
	console_init(true);
	console_run_script("gamestart");
	console_run_script("loose.kcs");
	console_run_script("mapscript");
	EXPECT_TRUE(console_has_line("Executing script file 'gamestart.txt'..."));
	EXPECT_TRUE(console_has_line("Executing script file 'loose.txt'..."));
	EXPECT_FALSE(console_has_line("Executing script file 'mapscript.txt'..."));
	// The history file lands in the game folder, not the working folder.
	console_shutdown();
	EXPECT_FALSE(dir.read("console_history").empty());
}

} // namespace
