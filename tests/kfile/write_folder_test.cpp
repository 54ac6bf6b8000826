// Where the program's own files go: the game folder when it is writable, else
// the per-user data folder; reading game data never moves.
#include "tests/kfile/kfile_fixture.h"

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <optional>

#include "ksdk/os/console.h"
#include "ksdk/os/crash.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the test's length (null: unset).
class EnvValue {
public:
	EnvValue(const char *name, const char *value) : name_(name)
	{
		if (const char *old = getenv(name))
			old_ = old;
		if (value)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	~EnvValue()
	{
		if (old_)
			setenv(name_, old_->c_str(), 1);
		else
			unsetenv(name_);
	}

private:
	const char *name_;
	std::optional<std::string> old_;
};

bool read_only(const char *)
{
	return false;
}

class WriteFolderTest : public KfileTest {
protected:
	TempDir home;
	EnvValue data_home{"XDG_DATA_HOME", home.path().c_str()};

	void TearDown() override
	{
		console_shutdown();
		KfileTest::TearDown();
		file_set_write_probe(nullptr);
	}

	// The game folder as an installation the player cannot write to.
	void mount_read_only()
	{
		file_set_write_probe(read_only);
		mount();
	}

	std::string user_folder() const { return home.path() + "/bramblecort/"; }

	static void write_file(const char *name, const std::string &text, unsigned flags = 0)
	{
		FileHandle h;
		ASSERT_EQ(file_open(&h, name, FILE_MODE_WRITE, PATH_TYPE_SEARCH_ALL, flags), FILE_OK) << name;
		file_write(&h, text.data(), (int)text.size());
		ASSERT_EQ(file_close(&h), FILE_OK);
	}
};

TEST_F(WriteFolderTest, AWritableGameFolderKeepsEveryFileInItsPlace)
{
	mount();
	EXPECT_TRUE(file_game_folder_writable());
	EXPECT_STREQ(file_write_root(), file_root());
	EXPECT_EQ(std::string(crash_report_path()), std::string(file_root()) + "errorlog.txt");

	write_file("players.cfg", "settings");
	EXPECT_EQ(dir.read("data/players.cfg"), "settings");
	char path[FILE_MAX_PATH];
	ASSERT_TRUE(file_make_write_path(t_save, "quick.svl", path, sizeof path));
	EXPECT_EQ(std::string(path), std::string(file_root()) + "savegame/quick.svl");
	EXPECT_FALSE(fs::exists(user_folder())) << "nothing is made in the user's folder";
}

TEST_F(WriteFolderTest, AReadOnlyGameFolderSendsWritesToTheUsersDataFolder)
{
	dir.write("data/players.cfg", "shipped");
	dir.write("savegame/old.svl", "shipped save");
	mount_read_only();
	ASSERT_FALSE(file_game_folder_writable());
	EXPECT_EQ(std::string(file_write_root()), user_folder());
	EXPECT_EQ(fs::status(user_folder()).permissions() & fs::perms::all, fs::perms::owner_all);
	EXPECT_EQ(std::string(crash_report_path()), user_folder() + "errorlog.txt");

	// A name found in the game folder, a new one, and a path built in the
	// game folder: each is written at the same place under the user's folder.
	write_file("players.cfg", "mine");
	write_file("new.svl", "new save");
	char built[FILE_MAX_PATH];
	ASSERT_TRUE(file_make_path(t_save, "old.svl", built, sizeof built));
	write_file(built, "overwritten", FILE_TRUSTED_NAME);
	EXPECT_EQ(dir.read("data/players.cfg"), "shipped");
	EXPECT_EQ(dir.read("savegame/old.svl"), "shipped save");
	EXPECT_FALSE(fs::exists(dir.file("savegame/new.svl")));
	EXPECT_EQ(home.read("bramblecort/data/players.cfg"), "mine");
	EXPECT_EQ(home.read("bramblecort/savegame/new.svl"), "new save");
	EXPECT_EQ(home.read("bramblecort/savegame/old.svl"), "overwritten");

	// Reading is not moved; only a reader of its own file looks there first.
	EXPECT_EQ(read_all("players.cfg"), "shipped");
	EXPECT_EQ(read_all("players.cfg", FILE_OWN_FILE), "mine");
	EXPECT_EQ(read_all("new.svl"), "<error -4>");
	EXPECT_EQ(read_all("new.svl", FILE_OWN_FILE), "new save");

	char place[FILE_MAX_PATH];
	ASSERT_TRUE(file_write_place(built, place, sizeof place));
	EXPECT_EQ(std::string(place), user_folder() + "savegame/old.svl");
	ASSERT_TRUE(file_write_place("/elsewhere/file.txt", place, sizeof place));
	EXPECT_STREQ(place, "/elsewhere/file.txt");
}

TEST_F(WriteFolderTest, TheConsoleHistoryIsWrittenAndReadBackInTheWriteFolder)
{
	// Newest entry 0: "run mine", as the console writes it.
	const std::string mine = std::string("\0\0\0\0\x08\0run mine", 14);
	dir.write("console_history", std::string("\0\0\0\0\x0b\0run shipped", 17));
	home.write("bramblecort/console_history", mine);
	mount_read_only();
	console_init(true);
	ASSERT_EQ(console_history_newest(), 0);
	EXPECT_STREQ(console_history_entry(0), "run mine");
	console_shutdown();
	EXPECT_EQ(home.read("bramblecort/console_history"), mine);
	EXPECT_EQ(dir.read("console_history").substr(6), "run shipped");
}

TEST_F(WriteFolderTest, WithoutAUserFolderTheGameFolderStays)
{
	{
		EnvValue no_data_home("XDG_DATA_HOME", nullptr);
		EnvValue no_home("HOME", nullptr);
		testing::internal::CaptureStderr();
		mount_read_only();
		std::string said = testing::internal::GetCapturedStderr();
		EXPECT_TRUE(file_game_folder_writable());
		EXPECT_STREQ(file_write_root(), file_root());
		// Which files will not be kept is said, once.
		EXPECT_NE(said.find("nor a data folder (no XDG_DATA_HOME or HOME) can be written: the console history, "
				    "screenshots, reports and saves will not be kept\n"),
			  std::string::npos)
			<< said;
		file_system_shutdown();
	}
	// A data folder that cannot be made (a file stands in its way).
	home.write("blocked", "x");
	EnvValue blocked("XDG_DATA_HOME", (home.path() + "/blocked").c_str());
	testing::internal::CaptureStderr();
	mount_read_only();
	std::string said = testing::internal::GetCapturedStderr();
	EXPECT_NE(said.find("/blocked/bramblecort) can be written"), std::string::npos) << said;
}

// A link planted at one of the program's own files is left as it is, and so
// is the file it leads to: the write fails instead.
TEST_F(WriteFolderTest, APlantedLinkIsNeverWrittenThrough)
{
	home.write("victim", "precious");
	for (const char *name : {"console_history", "bcd3d.id", "timedemo.txt"})
		ASSERT_EQ(symlink((home.path() + "/victim").c_str(), dir.file(name).c_str()), 0);
	mount();
	for (const char *name : {"console_history", "bcd3d.id"}) {
		FileHandle h;
		EXPECT_EQ(file_open(&h, name, FILE_MODE_WRITE, PATH_TYPE_SEARCH_ALL), FILE_ERR_OS) << name;
	}
	FileHandle h;
	EXPECT_EQ(file_open(&h, "timedemo.txt", FILE_MODE_APPEND, PATH_TYPE_SEARCH_ALL), FILE_ERR_OS);
	EXPECT_EQ(home.read("victim"), "precious");
	EXPECT_TRUE(fs::is_symlink(dir.file("console_history")));
}

} // namespace
