// A quick save that a player made in the corridor while the guards fought
// (tests/data/save/corridor-fight.svl.gz, written by this game), loaded with
// the quick-load key and played on thirty seconds with no input, once for
// each of several random seeds. The warden, armed in that save and standing
// in the north passage between the back-room guard and the player, lives,
// and no ending plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/rand.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

namespace dl = demo_level;

using e2e::game_folder;

constexpr uint64_t FRAME_US = 16667;
// In frames of the level: the save put in place, the quick-load key, and
// thirty seconds of play after it.
constexpr int PLACE_AT = 5, LOAD_AT = 8, PLAYED_TO = LOAD_AT + 30 * 60;

int frame = 0;
bool loaded = false;
std::map<std::string, float> seen;
FILE *trace = nullptr;
float warden_life = -1;

Entity *entity_by_uid(int uid)
{
	Object *o = obj_find_by_uid(uid);
	return o && o->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(o) : nullptr;
}

void write_and_quit()
{
	if (FILE *f = fopen((game_folder + "/corridor.txt").c_str(), "w")) {
		for (const auto &[name, value] : seen)
			fprintf(f, "%s %g\n", name.c_str(), value);
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
}

// What hurt the warden: his life each time it drops, with the live
// projectiles (type, shooter uid, position) of that frame.
void trace_warden(const Entity *warden)
{
	if (!trace || !warden || warden->life == warden_life)
		return;
	fprintf(trace, "frame %d warden life %g at %g %g %g", frame, warden->life, warden->pos.x, warden->pos.y,
		warden->pos.z);
	for (const Weapon *w = weapon_first(); w; w = weapon_next(w)) {
		const Object *from = obj_from_handle(w->parent_handle);
		fprintf(trace, " | type %d from %d at %g %g %g", w->info_index, from ? from->uid : -1,
			w->pos.x, w->pos.y, w->pos.z);
	}
	fprintf(trace, "\n");
	fflush(trace);
	warden_life = warden->life;
}

int load_and_play_on()
{
	const int ran = gamestate_process();
	if (loaded && ran == GS_END_GAME_TEXT) {
		seen["ending"] = 1;
		seen["ending frame"] = (float)frame;
		write_and_quit();
		return ran;
	}
	// After the load every frame counts, so that a player killed by the
	// guards (the death popup) still ends the run on time.
	if (ran != GS_IN_GAME && !loaded)
		return ran;
	const int f = ++frame;
	if (ran != GS_IN_GAME)
		seen["frames out of the level"] += 1;
	if (f == 1) {
		FakeClock::install();
		FakeClock::now = 0;
		trace = fopen((game_folder + "/warden.txt").c_str(), "w");
	}
	FakeClock::now += FRAME_US;
	if (f == PLACE_AT) {
		std::filesystem::create_directories(game_save_folder());
		std::filesystem::copy_file(game_folder + "/corridor.svl", std::string(game_save_folder()) + "quicksav.svl",
					   std::filesystem::copy_options::overwrite_existing);
	} else if (f == LOAD_AT)
		push_key(SDL_SCANCODE_F9, true);
	else if (f == LOAD_AT + 1) {
		push_key(SDL_SCANCODE_F9, false);
		loaded = true;
	} else if (f == LOAD_AT + 3) {
		const Entity *warden = entity_by_uid(dl::WARDEN_UID);
		seen["warden armed after the load"] = warden ? (warden->ai.weapon >= 0 ? 1 : 0) : -1;
		seen["warden z after the load"] = warden ? warden->pos.z : -1;
		const Entity *me = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
		seen["player z after the load"] = me ? me->pos.z : -1;
	} else if (f > LOAD_AT + 3)
		trace_warden(entity_by_uid(dl::WARDEN_UID));
	if (f == PLAYED_TO) {
		const Entity *warden = entity_by_uid(dl::WARDEN_UID);
		seen["warden life"] = warden ? warden->life : -1;
		write_and_quit();
	}
	return ran;
}

class CorridorSave : public ::testing::TestWithParam<uint32_t> {};

TEST_P(CorridorSave, PlaysOnThirtySecondsWithoutAnEnding)
{
#ifdef BC_SANITIZED
	// The seeds differ in the draws of one fight, not in the code it runs:
	// the first seed takes it through the sanitizers, and every seed's
	// outcome is judged in the optimised build.
	if (GetParam() != 8u)
		GTEST_SKIP() << "seed 8 runs the same code under the sanitizers";
#endif
	TempDir folder;
	ASSERT_TRUE(e2e::copy_demo_packs(folder));
	const std::string gz = std::string(BC_SOURCE_DIR) + "/tests/data/save/corridor-fight.svl.gz";
	ASSERT_EQ(std::system(("gzip -dc '" + gz + "' > '" + folder.path() + "/corridor.svl'").c_str()), 0);
	e2e::small_screen(folder);
	static uint32_t seed;
	seed = GetParam();
	e2e::Proc game =
		e2e::run_game_child(folder.path(), load_and_play_on, {"-level", "demo01"}, [] { e2e::seeded_with(seed); });
	// Everything the game says, until it closes its output (it ends).
	for (char buf[4096];;) {
		const ssize_t n = read(game.out, buf, sizeof buf);
		if (n <= 0)
			break;
		game.seen.append(buf, (size_t)n);
	}
	ASSERT_EQ(e2e::wait_exit(game.pid, 600000), 0) << "the game ended by the quit state, not a fatal end\n" << game.seen;
	game.pid = -1;

	std::istringstream in(folder.read("corridor.txt"));
	std::map<std::string, float> got;
	std::string line;
	while (std::getline(in, line)) {
		const size_t cut = line.rfind(' ');
		got[line.substr(0, cut)] = std::stof(line.substr(cut + 1));
	}
	const std::string hurt = folder.read("warden.txt");
	// The save was loaded: the warden stands in the north passage, the
	// player in the corridor, not where the level puts them.
	EXPECT_GT(got["warden z after the load"], 44) << "the save was not loaded";
	EXPECT_LT(got["warden z after the load"], 52) << "the save was not loaded";
	EXPECT_EQ(got.count("ending"), 0u) << "an ending played at frame " << got["ending frame"] << "\n" << hurt;
	EXPECT_GT(got["warden life"], 0) << hurt;
}

// The seeds under which the back-room guard's grenades, thrown at the player
// far beyond their reach, fell on the warden (changed: the demo grenade's
// range is now a throw's reach). Seeds 7, 10 and 11 played on before too and
// are left out to keep the test's time down.
INSTANTIATE_TEST_SUITE_P(Seeds, CorridorSave, ::testing::Values(8u, 9u, 12u));

} // namespace
