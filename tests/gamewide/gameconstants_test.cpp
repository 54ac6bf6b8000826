/*
 * Builds a game.tbl text in memory and checks how it fills the global game_constants, first
 * through a parser opened straight on the text, then through the full load from a pack file. The
 * tests share that one global, so it is reset before each successful read. The failure cases
 * expect exit code 1 and then look at the last fatal text, which must be read before another fatal
 * error replaces it.
 */
#include <gtest/gtest.h>

#include <string>

#include "gamesrc/gamewide/gameconstants.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile_writer.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "tests/support/test_support.h"

namespace {

// game.tbl as the game ships it: CR LF lines, comments, every key in order.
std::string game_tbl(bool intro, bool no_limit)
{
	// The number formats vary on purpose: 50 has no fraction, .4 no leading digit, -1.2 a sign,
	// and the acid line ends in a block comment.
	std::string t = "// Game constants\r\n"
			"$Min Fall Damage Height:     4.0\r\n"
			"$Max Fall Damage Height:     20.5\r\n"
			"$Max Entity Jump Height:     1.5\r\n"
			"$Player Footstep Pan:        0.3\r\n"
			"$Player Step Distance:       1.8\r\n"
			"$Player Step Distance Climb: 0.9\r\n"
			"$First Level Filename:       \"l1s1.bcl\"\r\n"
			"$Lava Damage Per Second:     50\r\n"
			"$Acid Damage Per Second:     12.5   /* per second of contact */\r\n"
			"$Legs Pos Y:                 -1.2\r\n"
			"$Legs Pos Z:                 .4\r\n"
			"$Legs FOV:                   90\r\n"
			"$Main Menu Music Filename:   \"menu_theme.wav\"\r\n";
	// Keys are matched in sequence, so this optional line has to sit exactly between the music and
	// weapon keys.
	if (intro)
		t += "$Intro Movie Filename:       \"intro.bik\"\r\n";
	t += "$Default Player Weapon:      \"Riot Stick\"\r\n"
	     "$Multi Damage Modifier:      0.75\r\n"
	     "$Multi Player Acceleration:  2\r\n";
	if (no_limit)
		t += "+No Delvex Limit\r\n";
	return t;
}

void read(const std::string &text)
{
	// Without this reset, a missing optional key could appear to be read because an earlier test's
	// value was still there.
	game_constants = GameConstants{};
	TableParser tp;
	parse_open_text(tp, text.c_str());
	game_constants_read(tp);
}

TEST(GameConstants, ReadsEveryKey)
{
	read(game_tbl(true, true));
	const GameConstants &g = game_constants;
	EXPECT_EQ(g.min_fall_damage_height, 4.0f);
	EXPECT_EQ(g.max_fall_damage_height, 20.5f);
	EXPECT_EQ(g.max_entity_jump_height, 1.5f);
	// Derived from the jump height rather than read: sqrt(2 * 9.8 * 1.5) = sqrt(29.4), about
	// 5.4222, hence the tolerance.
	EXPECT_NEAR(g.entity_jump_speed, 5.4222f, 1e-4);
	EXPECT_EQ(g.player_footstep_pan, 0.3f);
	EXPECT_EQ(g.player_step_distance, 1.8f);
	EXPECT_EQ(g.player_step_distance_climb, 0.9f);
	EXPECT_STREQ(g.first_level_filename, "l1s1.bcl");
	EXPECT_EQ(g.lava_damage_per_second, 50.0f);
	EXPECT_EQ(g.acid_damage_per_second, 12.5f);
	EXPECT_EQ(g.legs_pos_y, -1.2f);
	EXPECT_EQ(g.legs_pos_z, 0.4f);
	EXPECT_EQ(g.legs_fov, 90.0f);
	EXPECT_STREQ(g.main_menu_music_filename, "menu_theme.wav");
	EXPECT_STREQ(g.intro_movie_filename, "intro.bik");
	EXPECT_STREQ(g.default_player_weapon, "Riot Stick");
	EXPECT_EQ(g.multi_damage_modifier, 0.75f);
	EXPECT_EQ(g.multi_player_acceleration, 2.0f);
	EXPECT_TRUE(g.no_delvex_limit);
}

TEST(GameConstants, OptionalKeysMayBeMissing)
{
	read(game_tbl(false, false));
	EXPECT_STREQ(game_constants.intro_movie_filename, "");
	EXPECT_FALSE(game_constants.no_delvex_limit);
	// This key follows the absent intro key, so it shows that skipping an optional key consumes
	// nothing.
	EXPECT_STREQ(game_constants.default_player_weapon, "Riot Stick");
}

TEST(GameConstants, KeysOutOfOrderStopAtTheFirstMismatch)
{
	std::string t = game_tbl(true, false);
	// Swap the two legs positions.
	size_t y = t.find("$Legs Pos Y:"), z = t.find("$Legs Pos Z:"), fov = t.find("$Legs FOV:");
	// Joins the text before Y, the Z line, the Y line, then everything from the FOV on.
	std::string swapped = t.substr(0, y) + t.substr(z, fov - z) + t.substr(y, z - y) + t.substr(fov);
	EXPECT_EXIT_CODE(read(swapped), 1);
	std::string fatal = console_last_fatal_text();
	EXPECT_NE(fatal.find("at line #11\nExpected \"$Legs Pos Y:\" but found this text:\n\n[$Legs Pos Z:"),
		  std::string::npos)
		<< fatal;

	// The cut leaves the damage modifier as the last key, so the text ends where a required key is
	// due.
	EXPECT_EXIT_CODE(read(t.substr(0, t.find("$Multi Player"))), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Expected \"$Multi Player Acceleration:\""),
		  std::string::npos);
}

TEST(GameConstants, LoadsFromThePacksOrStops)
{
	TempDir dir;
	std::string bytes, error;
	ASSERT_TRUE(packfile_build({{"game.tbl", game_tbl(true, false)}}, bytes, &error)) << error;
	dir.write("tables.kpp", bytes);
	file_system_init(dir.path().c_str(), true);
	// The folder holds only tables.kpp and .tbl is not among these extensions, so the table has to
	// come out of the pack.
	file_register_path_type("", ".kpp .plr .txt .map .mfy .mfz .ver", 1);
	game_constants = GameConstants{};
	game_constants_load();
	EXPECT_STREQ(game_constants.default_player_weapon, "Riot Stick");
	EXPECT_STREQ(game_constants.intro_movie_filename, "intro.bik");
	// The exit handler empties two of the names.
	plat_run_exit_handlers();
	EXPECT_STREQ(game_constants.main_menu_music_filename, "");
	EXPECT_STREQ(game_constants.default_player_weapon, "");
	// The level name survives, so the exit handler is no substitute for a full reset.
	EXPECT_STREQ(game_constants.first_level_filename, "l1s1.bcl");

	TempDir empty;
	file_system_init(empty.path().c_str(), true);
	file_register_path_type("", ".kpp .plr .txt .map .mfy .mfz .ver", 1);
	EXPECT_EXIT_CODE(game_constants_load(), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Error: Unable to open game.tbl\nFile: gameconstants - Line: 231\n"),
		  std::string::npos);
	plat_run_exit_handlers();
}

} // namespace
