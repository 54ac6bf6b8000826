// The game disc lookup over fake mounted volumes, the settings folder, and
// the insert-disc prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamedisc.h"
#include "ksdk/bink_player/bink_player.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/kfile/packfile_writer.h"
#include "ksdk/os/registry.h"
#include "platform/plat_exit.h"
#include "platform/plat_settings.h"
#include "platform/plat_volumes.h"
#include "tests/movie/movie_fixture.h"
#include "tests/support/test_support.h"

namespace {

// What the fake system shows: the mounted volumes, the settings folder, the
// window and the keys; the prompt's frames are counted.
struct FakeSystem {
	static inline std::vector<std::string> mounted;
	static inline std::string folder;
	static inline bool window = true;
	static inline bool quit = false;
	static inline std::vector<int> keys; // one per prompt frame, 0 none
	static inline std::vector<std::string> drawn;
	static inline std::vector<int> sleeps;
	// Runs after each sleep of the prompt (the player acts meanwhile).
	static inline void (*after_sleep)(int frame) = nullptr;

	static void list(std::vector<PlatVolume> &out)
	{
		out.clear();
		for (const std::string &m : mounted)
			out.push_back({m, "disc"});
	}
	static bool read_folder(char *out, int size)
	{
		if (folder.empty())
			return false;
		snprintf(out, (size_t)size, "%s", folder.c_str());
		return true;
	}
	static bool can_prompt() { return window; }
	static void draw(const char *text) { drawn.emplace_back(text); }
	static int inkey()
	{
		size_t frame = drawn.size() - 1;
		return frame < keys.size() ? keys[frame] : 0;
	}
	static bool quit_requested() { return quit; }
	static void sleep(int ms)
	{
		sleeps.push_back(ms);
		if (after_sleep)
			after_sleep((int)sleeps.size());
		ASSERT_LT(sleeps.size(), 100u) << "the prompt does not end";
	}
	static void install()
	{
		mounted.clear();
		folder.clear();
		window = true;
		quit = false;
		keys.clear();
		drawn.clear();
		sleeps.clear();
		after_sleep = nullptr;
		static const GameDiscHooks h = {list, read_folder, can_prompt, draw, inkey, quit_requested, sleep};
		game_disc_set_hooks(&h);
	}
};

class GameDiscTest : public ::testing::Test {
protected:
	TempDir game, stick, disc1, disc2, copy;

	void SetUp() override
	{
		FakeSystem::install();
		stick.write("photos/cat.jpg", "not a disc");
		disc1.write("BRAMBLECORT.ICO", "icon");
		disc1.write("data/movies/intro.bik", "disc one's movie");
		disc2.write("Music.KPP", "music pack");
		disc2.write("data/movies/outro.bik", "disc two's movie");
		xstr_store("Insert Bramblecort CD #2 (ESC exits game)", GAME_CD_PROMPT_TEXT);
	}
	void TearDown() override
	{
		game_disc_set_hooks(nullptr);
		movie_set_disc_wait(nullptr);
		plat_run_exit_handlers();
	}
	// The game folder mounted as start-up mounts it.
	void mount_game()
	{
		file_system_init(game.path().c_str(), true);
		file_register_path_type("", ".kpp .txt", 1);
		file_register_path_type("data\\movies", "*.bik", 1);
	}
};

TEST_F(GameDiscTest, DiscsAreKnownByTheirMarkers)
{
	EXPECT_EQ(game_find_cd(nullptr), GAME_CD_NO_PLACE);
	FakeSystem::mounted = {stick.path()};
	EXPECT_EQ(game_find_cd(nullptr), GAME_CD_NOT_FOUND);

	// Disc 1 and disc 2 both in: the first in the mount table wins without a label.
	FakeSystem::mounted = {stick.path(), disc1.path(), disc2.path()};
	const struct {
		const char *label;
		int index;
	} cases[] = {{nullptr, 1}, {"BC_1", 1}, {"bc_2", 2}, {"BC_2", 2}, {"BC_3", GAME_CD_NOT_FOUND}, {"", GAME_CD_NOT_FOUND}};
	for (const auto &c : cases)
		EXPECT_EQ(game_find_cd(c.label), c.index) << (c.label ? c.label : "null");
	FakeSystem::mounted = {disc2.path(), disc1.path()};
	EXPECT_EQ(game_find_cd(nullptr), 0);
	EXPECT_EQ(game_find_cd("BC_1"), 1);
}

TEST_F(GameDiscTest, TheSettingsFolderIsSearchedFirst)
{
	copy.write("bramblecort.ico", "icon");
	copy.write("music.kpp", "music pack");
	plat_settings_open(game.file("settings.ini"));
	reg_set_root("Kestrine", "Bramblecort");
	game_disc_set_hooks(nullptr);
	const GameDiscHooks volumes_only = {FakeSystem::list, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
	game_disc_set_hooks(&volumes_only);
	FakeSystem::mounted = {disc1.path()};

	EXPECT_EQ(game_find_cd("BC_2"), GAME_CD_NOT_FOUND);
	ASSERT_EQ(reg_write_string(nullptr, GAME_DISC_FOLDER_SETTING, copy.path().c_str()), 0);
	EXPECT_EQ(game_find_cd(nullptr), 0);
	EXPECT_EQ(game_find_cd("BC_2"), 0);
	EXPECT_EQ(game_set_cd_path(0), 1);
	EXPECT_EQ(std::string(game_cd_root()), copy.path() + "/");
	// A folder that is not there is no place to search.
	FakeSystem::mounted.clear();
	ASSERT_EQ(reg_write_string(nullptr, GAME_DISC_FOLDER_SETTING, copy.file("gone").c_str()), 0);
	EXPECT_EQ(game_find_cd(nullptr), GAME_CD_NO_PLACE);
	plat_settings_open(parked_settings_path());
}

TEST_F(GameDiscTest, TheDiscFoundAtStartUpServesLookups)
{
	FakeSystem::mounted = {stick.path(), disc1.path()};
	EXPECT_EQ(game_init_cd(), 1);
	EXPECT_EQ(std::string(game_cd_root()), disc1.path() + "/");
	// The file system starts after the lookup and keeps its disc root.
	mount_game();
	FileHandle h;
	ASSERT_TRUE(file_locate(&h, "intro.bik", PATH_TYPE_SEARCH_ALL));
	EXPECT_EQ(std::string(h.path), disc1.path() + "/data/movies/intro.bik");

	EXPECT_EQ(game_set_cd_path(-1), 0);
	EXPECT_STREQ(game_cd_root(), "");
	EXPECT_EQ(game_set_cd_path(7), 0); // the last search listed two places

	plat_run_exit_handlers();
	FakeSystem::mounted = {stick.path()};
	EXPECT_EQ(game_init_cd(), 0);
	EXPECT_STREQ(game_cd_root(), "");
}

TEST_F(GameDiscTest, WithoutADiscNothingIsAskedFor)
{
	FakeSystem::mounted = {stick.path()};
	EXPECT_EQ(game_init_cd(), 0);
	EXPECT_FALSE(cd_wait_for_disc2());
	EXPECT_TRUE(FakeSystem::drawn.empty());
	EXPECT_TRUE(FakeSystem::sleeps.empty());
}

TEST_F(GameDiscTest, TheSecondDiscInTheDriveIsTakenAtOnce)
{
	mount_game();
	// A music pack that came into the game folder after start-up.
	std::string pack, error;
	ASSERT_TRUE(packfile_build({{"theme.wav", "music"}}, pack, &error)) << error;
	game.write("music.kpp", pack);
	FakeSystem::mounted = {disc2.path()};
	EXPECT_EQ(game_init_cd(), 1);
	EXPECT_EQ(packfile_find("music.kpp"), nullptr);
	EXPECT_TRUE(cd_wait_for_disc2());
	EXPECT_TRUE(FakeSystem::drawn.empty());
	EXPECT_EQ(std::string(game_cd_root()), disc2.path() + "/");
	EXPECT_NE(packfile_find("music.kpp"), nullptr);
}

void insert_disc2_after_three(int frame);
std::string disc2_path;

void insert_disc2_after_three(int frame)
{
	// The player takes disc 1 out, then puts disc 2 in.
	if (frame == 1)
		FakeSystem::mounted.clear();
	if (frame == 3)
		FakeSystem::mounted = {disc2_path};
}

TEST_F(GameDiscTest, ThePromptWaitsForTheSecondDisc)
{
	FakeSystem::mounted = {disc1.path()};
	EXPECT_EQ(game_init_cd(), 1);
	disc2_path = disc2.path();
	FakeSystem::after_sleep = insert_disc2_after_three;
	FakeSystem::keys = {KEY_SPACE, 0, KEY_ENTER};
	EXPECT_TRUE(cd_wait_for_disc2());
	ASSERT_EQ(FakeSystem::drawn.size(), 3u);
	EXPECT_EQ(FakeSystem::drawn[0], "Insert Bramblecort CD #2 (ESC exits game)");
	EXPECT_EQ(FakeSystem::sleeps, (std::vector<int>{300, 300, 300}));
	EXPECT_EQ(std::string(game_cd_root()), disc2.path() + "/");
}

TEST_F(GameDiscTest, ThePromptCanAlwaysBeLeft)
{
	FakeSystem::mounted = {disc1.path()};
	ASSERT_EQ(game_init_cd(), 1);
	for (int key : {KEY_ESC, KEY_ESC | KEY_SHIFTED}) {
		FakeSystem::drawn.clear();
		FakeSystem::keys = {0, 0, key};
		EXPECT_EXIT_CODE(cd_wait_for_disc2(), 1);
		EXPECT_EQ(FakeSystem::drawn.size(), 3u);
	}
	FakeSystem::keys.clear();
	FakeSystem::quit = true;
	EXPECT_EXIT_CODE(cd_wait_for_disc2(), 1);
	// No window to ask in: nothing is asked.
	FakeSystem::quit = false;
	FakeSystem::window = false;
	FakeSystem::drawn.clear();
	EXPECT_FALSE(cd_wait_for_disc2());
	EXPECT_TRUE(FakeSystem::drawn.empty());
}

TEST_F(GameDiscTest, AMovieThatCannotBeOpenedWithoutADiscIsNotPlayed)
{
	game.write("data/movies/intro.bik", "unreadable");
	mount_game();
	FakeSystem::mounted = {stick.path()};
	game_init_cd(); // no disc; the movie player now asks through the disc prompt
	MemoryScreen screen;
	FakeSource source;
	source.open_ok = false;
	EXPECT_EQ(movie_play_with("intro.bik", screen, source, FakeTime::clock()), MOVIE_CANNOT_OPEN);
	EXPECT_EQ(source.opens, 1);
	EXPECT_TRUE(FakeSystem::drawn.empty());

	// With the second disc in, it is looked up once more and then given up.
	FakeSystem::mounted = {disc2.path()};
	source.opens = 0;
	EXPECT_EQ(movie_play_with("intro.bik", screen, source, FakeTime::clock()), MOVIE_CANNOT_OPEN);
	EXPECT_EQ(source.opens, 2);
	EXPECT_TRUE(FakeSystem::drawn.empty());
	EXPECT_EQ(screen.count("flip"), 0u);
}

} // namespace
