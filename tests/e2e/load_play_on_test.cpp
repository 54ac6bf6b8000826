// The demo level played in a child as the player who found the fault played
// it: a quick save and load at the start (as a player loads a game), one shot
// from the corridor that brings the guards into a fight, the quick-save key
// pressed while it goes on, the quick-load key that brings that save back,
// and ten seconds more with no input. The warden,
// whom the level placed unarmed in the back room, comes back unarmed (an
// armed listener walks towards the shots and fell to the guards' fire, which
// ended the game), the guards keep the player's new body as their target,
// and no ending plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/math/rand.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

namespace dl = demo_level;

using e2e::game_folder;
using e2e::root_in_game_folder;

constexpr uint64_t PLAY_ON_FRAME_US = 16667;
// In frames of the level: the first save and load, the shot, and from the
// shot on the save once a guard has come into the fight (at least 15 s on, at
// most 60 s: how soon a guard finds the player hangs on the random numbers
// every other thing in the level draws), then its load, the look right after
// it and ten seconds of play.
constexpr int FIRST_SAVE_AT = 5, FIRST_LOAD_AT = 10, SHOT_AT = 30, SAVE_FROM = SHOT_AT + 15 * 60,
	      SAVE_BY = SHOT_AT + 60 * 60;
int save_at = -1;
int load_at() { return save_at + 30; }
int look_at() { return load_at() + 3; }
int played_to() { return look_at() + 10 * 60; }

int play_on_frame = 0;
bool loaded = false;
bool targets_player[2] = {false, false};
std::map<std::string, float> seen;

Entity *entity_by_uid(int uid)
{
	Object *o = obj_find_by_uid(uid);
	return o && o->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(o) : nullptr;
}

void write_and_quit()
{
	if (FILE *f = fopen((game_folder + "/play_on.txt").c_str(), "w")) {
		for (const auto &[name, value] : seen)
			fprintf(f, "%s %g\n", name.c_str(), value);
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
}

int save_load_play_on()
{
	const int ran = gamestate_process();
	if (loaded && ran == GS_END_GAME_TEXT) {
		seen["ending"] = 1;
		write_and_quit();
		return ran;
	}
	if (ran != GS_IN_GAME)
		return ran;
	const int f = ++play_on_frame;
	if (f == 1) {
		FakeClock::install();
		FakeClock::now = 0;
	}
	FakeClock::now += PLAY_ON_FRAME_US;
	Entity *me = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
	// The guards' rounds never end the run: the body takes no damage (the
	// console word quorbanestix), and the save keeps that.
	if (f == 1 && me)
		me->flags |= OF_INVULNERABLE;
	if (f == FIRST_LOAD_AT)
		loaded = true;
	if (f == FIRST_SAVE_AT || f == FIRST_LOAD_AT)
		push_key(f == FIRST_SAVE_AT ? SDL_SCANCODE_F6 : SDL_SCANCODE_F9, true);
	else if (f == FIRST_SAVE_AT + 1 || f == FIRST_LOAD_AT + 1)
		push_key(f == FIRST_SAVE_AT + 1 ? SDL_SCANCODE_F6 : SDL_SCANCODE_F9, false);
	else if (f == SHOT_AT)
		push_button(SDL_BUTTON_LEFT, true);
	else if (f == SHOT_AT + 2)
		push_button(SDL_BUTTON_LEFT, false);
	else if (save_at < 0 && f >= SAVE_FROM) {
		// The guards that have the player as their target when the save is made.
		bool any = false;
		for (int k = 0; k < 2; k++) {
			const Entity *g = entity_by_uid(dl::FIRST_GUARD_UID + k);
			targets_player[k] = g && me && g->ai.target == me->handle;
			any |= targets_player[k];
		}
		if (any || f >= SAVE_BY) {
			save_at = f;
			push_key(SDL_SCANCODE_F6, true);
		}
	} else if (save_at < 0)
		return ran;
	else if (f == save_at + 1)
		push_key(SDL_SCANCODE_F6, false);
	else if (f == load_at()) {
		push_key(SDL_SCANCODE_F9, true);
	} else if (f == load_at() + 1) {
		push_key(SDL_SCANCODE_F9, false);
	} else if (f == load_at() + 2) {
		// The first frame after the load: they still have it, now the new body.
		int kept = 0, had = 0;
		for (int k = 0; k < 2; k++) {
			const Entity *g = entity_by_uid(dl::FIRST_GUARD_UID + k);
			had += targets_player[k] ? 1 : 0;
			kept += targets_player[k] && g && me && g->ai.target == me->handle ? 1 : 0;
		}
		seen["guards on the player at the save"] = (float)had;
		seen["guards on the player after the load"] = (float)kept;
	} else if (f == look_at()) {
		const Entity *warden = entity_by_uid(dl::WARDEN_UID);
		seen["warden armed"] = warden ? (warden->ai.weapon >= 0 ? 1 : 0) : -1;
	} else if (f == played_to()) {
		const Entity *warden = entity_by_uid(dl::WARDEN_UID);
		seen["warden life"] = warden ? warden->life : -1;
		write_and_quit();
	}
	return ran;
}

TEST(DemoLoad, ASaveFromTheFightPlaysOnWithoutAnEnding)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::copy_demo_packs(folder));
	e2e::Proc game = e2e::run_game_child(
		folder.path(), save_load_play_on,
		{"-level", "demo01", "-startpos", "1,4;1,1;1,10", "-startdir", "1,0;1,0;1,1"},
		e2e::seeded<4322>);
	ASSERT_EQ(e2e::wait_exit(game.pid, 400000), 0) << "the game ended by the quit state, not a fatal end";
	game.pid = -1;

	std::istringstream in(folder.read("play_on.txt"));
	std::map<std::string, float> got;
	std::string line;
	while (std::getline(in, line)) {
		const size_t cut = line.rfind(' ');
		got[line.substr(0, cut)] = std::stof(line.substr(cut + 1));
	}
	EXPECT_EQ(got.count("ending"), 0u) << "the warden's ending played after the load";
	EXPECT_EQ(got["warden armed"], 0) << "the warden came back from the save armed";
	// Changed: the guards' target, the player's body, named the old body that
	// the load replaces, and was lost with it.
	EXPECT_GE(got["guards on the player at the save"], 1) << "the shot brought the guards into the fight";
	EXPECT_EQ(got["guards on the player after the load"], got["guards on the player at the save"]);
	EXPECT_GT(got["warden life"], 0) << "ten seconds on, the warden lives";

	// The save printer takes what the game wrote and loaded (it refused every
	// save with items before, while the game loaded them).
	std::string save;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(folder.path()))
		if (entry.path().filename() == "quicksav.svl")
			save = entry.path().string();
	ASSERT_FALSE(save.empty());
	e2e::Proc info = e2e::run_program("svlinfo", {save}, folder.path());
	const size_t said = e2e::wait_for(info, "block 0: \"demo01.bcl\"", 20000);
	EXPECT_NE(said, std::string::npos) << info.seen;
	EXPECT_EQ(e2e::wait_exit(info.pid, 20000), 0) << info.seen;
	info.pid = -1;
}

} // namespace
