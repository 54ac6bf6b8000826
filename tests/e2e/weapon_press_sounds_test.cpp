// One press of a weapon's fire or alternate fire, by the mouse buttons in the
// running program on the demo level, starts its sound file once: the thrown
// grenade and remote charge their throws, the riot stick's held fire its buzz
// and its alternate strike its snap, an emptied grenade (it has no empty
// sound of its own) the failure click. Heard by the sound files the game starts (the sound
// front end's trace of each sound that starts playing).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/weapon_keys.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"

namespace {

struct Press {
	const char *weapon;
	int button; // SDL_BUTTON_LEFT fire, SDL_BUTTON_RIGHT alternate fire
	int hold;   // frames the button is held
	bool empty; // pressed with nothing left to fire
	const char *file;
	const char *not_file; // a sound the press must not start ("" none)
};
const Press PRESSES[] = {
	{"Pistol", SDL_BUTTON_LEFT, 3, false, "pistol_fire.wav", ""},
	{"grenade", SDL_BUTTON_LEFT, 3, false, "grenade_throw.wav", ""},
	{"remote charge", SDL_BUTTON_LEFT, 3, false, "charge_throw.wav", ""},
	{"Riot Stick", SDL_BUTTON_LEFT, 20, false, "riot_buzz.wav", "riot_strike.wav"},
	{"Riot Stick", SDL_BUTTON_RIGHT, 3, false, "riot_strike.wav", "riot_buzz.wav"},
	{"grenade", SDL_BUTTON_LEFT, 3, true, "fail_click.wav", "grenade_throw.wav"},
};
constexpr size_t PRESS_COUNT = sizeof PRESSES / sizeof PRESSES[0];

FILE *ps_trace = nullptr;
int ps_frame = 0;
std::string ps_heard;

void ps_listen(const char *step, const char *detail)
{
	e2e::legal_screen_seen(step, detail);
	if (detail && !strcmp(step, "sound started"))
		ps_heard += (ps_heard.empty() ? "" : ",") + std::string(detail);
}

struct PressRun {
	size_t next = 0;
	int phase = 0, since = 0;
	weapon_keys::Walk take;
};
PressRun run;

// Each press in turn: its weapon taken by its key, a moment to settle, the
// button held and let go, and a second later the report
// "press <row> <files heard, comma-separated, or ->".
bool press_step(Player *p, Entity *me)
{
	if (run.next >= PRESS_COUNT)
		return true;
	const Press &want = PRESSES[run.next];
	const int w = weapon_type_by_name(want.weapon);
	run.since++;
	switch (run.phase) {
	case 0:
		if (run.since == 1) {
			weapon_give_all(nullptr);
			run.take = weapon_keys::Walk{{w}, 0, false, true};
		}
		if (weapon_keys::in_hand(me, w) && !fpgun_weapon_changing(p) && run.since > 1)
			run.take.done = true;
		weapon_keys::step(run.take, p, me, ps_trace);
		if (run.take.done)
			run.phase = 1, run.since = 0;
		break;
	case 1:
		if (run.since == 30 && want.empty) {
			if (w < AI_WEAPON_SLOTS)
				me->ai.clip[w] = 0;
			entity_give_ammo(me, w, -entity_weapon_ammo(me, w));
		}
		if (run.since == 40) {
			ps_heard.clear();
			push_button(want.button, true);
		} else if (run.since == 40 + want.hold) {
			push_button(want.button, false);
		} else if (run.since == 100) {
			fprintf(ps_trace, "press %zu %s\n", run.next, ps_heard.empty() ? "-" : ps_heard.c_str());
			fflush(ps_trace);
			run.next++;
			run.phase = 0, run.since = 0;
		}
		break;
	}
	return run.next >= PRESS_COUNT;
}

int press_each()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int f = e2e::count_frame(&ps_frame);
	Entity *me = e2e::local_body();
	if (!me)
		return ran;
	if (f == 2)
		gameplay_set_trace(ps_listen);
	if ((f > 10 && press_step(player_local, me)) || f > 20000)
		e2e::close_trace_and_quit(&ps_trace);
	return ran;
}

int times_in(const std::string &list, const std::string &file)
{
	int n = 0;
	std::istringstream in(list);
	std::string one;
	while (std::getline(in, one, ','))
		n += one == file ? 1 : 0;
	return n;
}

TEST(WeaponPressSounds, EachPressStartsItsOwnSoundOnce)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, press_each, {"-level", "demo01"}, 300000,
				     [] { ps_trace = e2e::open_trace("presses.txt"); }));
	const std::string text = folder.read("presses.txt");
	std::map<size_t, std::string> heard;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line)) {
		size_t row;
		char files[4096];
		if (sscanf(line.c_str(), "press %zu %4095s", &row, files) == 2)
			heard[row] = files;
	}
	for (size_t i = 0; i < PRESS_COUNT; i++) {
		const Press &want = PRESSES[i];
		SCOPED_TRACE(std::string(want.weapon) + (want.button == SDL_BUTTON_LEFT ? " fire" : " alternate fire"));
		ASSERT_EQ(heard.count(i), 1u) << "not pressed:\n" << text;
		EXPECT_EQ(times_in(heard[i], want.file), 1) << "heard " << heard[i];
		if (want.not_file[0]) {
			EXPECT_EQ(times_in(heard[i], want.not_file), 0) << "heard " << heard[i];
		}
	}
}

} // namespace
