// The program on the demo level with the first-person gun in hand, played as a
// person plays it: the pistol and arm show in the lower right of the view, a
// click fires it (the gun kicks, its muzzle flashes and the shot leaves the
// muzzle, and its spent case flies out), the "3" key opens the weapon display on the heavy weapons and a
// click takes the rocket launcher: the pistol goes down, nothing shows while
// the weapons change, and the launcher comes up. Screenshots are read back
// from the real OpenGL device (Mesa here).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::read_shot;
using e2e::difference;
using e2e::Shot;

int frame_in_game = 0;
FILE *trace = nullptr;
// Spent cases thrown so far: debris made of the pistol's case mesh.
int shells = 0;
void count_shells(const char *step, const char *detail)
{
	e2e::legal_screen_seen(step, detail);
	if (!strcmp(step, "debris_create") && detail && !strcmp(detail, "pistol_shell.k3m"))
		shells++;
}
// The script, in frames of the level.
constexpr int IDLE_SHOT = 30, FIRE_AT = 32, KICK_SHOT = 36, HEAVY_KEY_AT = 50, TAKE_AT = 56, SWITCH_SHOT = 82,
	      LAUNCHER_SHOT = 140, QUIT_AT = 142;

// Each frame: the weapon in hand and the one pending, whether "fire" plays,
// and where the muzzle shows on the screen.
int play_then_quit()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&frame_in_game);
	Player *p = player_local;
	if (frame == 2)
		weapon_give_all(nullptr);
	Vector3 muzzle{};
	float sx = -1, sy = -1;
	if (p && fpgun_get_muzzle(p, &muzzle)) {
		// The world's view is set again after the gun: project in it.
		if (!gr_project_point(muzzle, &sx, &sy))
			sx = sy = -1;
	}
	const Entity *e = p ? entity_from_handle(p->entity_handle) : nullptr;
	if (trace && e)
		fprintf(trace, "%d %d %d %d %.1f %.1f %d %d\n", frame, e->current_weapon, p->fpgun_pending_weapon,
			fpgun_action_playing(p, FPGUN_FIRE) ? 1 : 0, sx, sy, player_weapon_select_active ? 1 : 0,
			shells);
	switch (frame) {
	case IDLE_SHOT: gr_screenshot("gun_idle", false, 0); break;
	case FIRE_AT: push_button(SDL_BUTTON_LEFT, true); break;
	case FIRE_AT + 2: push_button(SDL_BUTTON_LEFT, false); break;
	case KICK_SHOT: gr_screenshot("gun_kick", false, 0); break;
	case HEAVY_KEY_AT: push_key(SDL_SCANCODE_3, true); break;
	case HEAVY_KEY_AT + 2: push_key(SDL_SCANCODE_3, false); break;
	case TAKE_AT: push_button(SDL_BUTTON_LEFT, true); break;
	case TAKE_AT + 2: push_button(SDL_BUTTON_LEFT, false); break;
	case SWITCH_SHOT: gr_screenshot("gun_switch", false, 0); break;
	case LAUNCHER_SHOT: gr_screenshot("gun_launcher", false, 0); break;
	case QUIT_AT:
		e2e::close_trace_and_quit(&trace);
		break;
	default: break;
	}
	return ran;
}

struct TraceRow {
	int frame, weapon, pending, firing;
	float sx, sy;
	int display;
	int shells;
};

TEST(DemoGun, ThePistolShowsLowerRightKicksWhenFiredAndGivesWayToTheLauncher)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, play_then_quit, {"-level", "demo01"}, 90000,
				     [] {
					     trace = e2e::open_trace("gun.txt");
					     gameplay_set_trace(count_shells);
				     }));

	std::ifstream in(folder.file("gun.txt"));
	std::vector<TraceRow> rows;
	std::string line;
	while (std::getline(in, line)) {
		TraceRow r{};
		ASSERT_EQ(sscanf(line.c_str(), "%d %d %d %d %f %f %d %d", &r.frame, &r.weapon, &r.pending, &r.firing,
				 &r.sx, &r.sy, &r.display, &r.shells),
			  8)
			<< line;
		rows.push_back(r);
	}
	ASSERT_GE(rows.size(), size_t(LAUNCHER_SHOT));
	auto row = [&](int frame) { return rows[size_t(frame - 1)]; };
	const int pistol = 0, launcher = 2; // the demo table's order
	// The muzzle shows in the lower right quarter of the 640 x 480 view.
	const TraceRow idle = row(IDLE_SHOT);
	EXPECT_EQ(idle.weapon, pistol);
	EXPECT_GT(idle.sx, 320.0f);
	EXPECT_GT(idle.sy, 240.0f);
	EXPECT_LT(idle.sx, 640.0f);
	EXPECT_LT(idle.sy, 480.0f);
	// The click plays the gun's "fire".
	bool fired = false;
	for (int f = FIRE_AT; f < FIRE_AT + 10; f++)
		fired |= row(f).firing == 1;
	EXPECT_TRUE(fired) << "the gun kicks";
	// The one shot throws one spent case, seen by the player standing by it.
	EXPECT_EQ(row(FIRE_AT - 1).shells, 0);
	EXPECT_EQ(row(FIRE_AT + 10).shells, 1) << "the shot's case flies out";
	// The heavy key opens the display; the click takes the launcher, which
	// waits while the pistol goes down, then comes up.
	EXPECT_EQ(row(HEAVY_KEY_AT + 3).display, 1);
	EXPECT_EQ(row(TAKE_AT + 3).pending, launcher);
	EXPECT_EQ(row(SWITCH_SHOT).pending, launcher);
	EXPECT_EQ(row(LAUNCHER_SHOT).weapon, launcher);
	EXPECT_EQ(row(LAUNCHER_SHOT).pending, -1);

	Shot gun, kick, gone, other;
	ASSERT_TRUE(read_shot(folder, "gun_idle.tga", &gun));
	ASSERT_TRUE(read_shot(folder, "gun_kick.tga", &kick));
	ASSERT_TRUE(read_shot(folder, "gun_switch.tga", &gone));
	ASSERT_TRUE(read_shot(folder, "gun_launcher.tga", &other));
	for (const auto &[shot, name] : {std::pair<const Shot *, const char *>{&gun, "demo_gun_idle.png"},
					 {&kick, "demo_gun_kick.png"},
					 {&gone, "demo_gun_switch.png"},
					 {&other, "demo_gun_launcher.png"}})
		shot->keep(name);
	// The player stood still: away from the gun the frames agree; in the
	// lower right the gun and arm make the difference, and with the weapons
	// changing nothing of them shows.
	const float lower_right = difference(gun, gone, 400, 300, 640, 480);
	const float upper_left = difference(gun, gone, 0, 0, 240, 200);
	printf("gun against no gun: lower right %.1f, upper left %.1f\n", lower_right, upper_left);
	EXPECT_GT(lower_right, 20.0f) << "the gun's pixels lower right";
	EXPECT_LT(upper_left, 2.0f);
	EXPECT_GT(difference(gun, kick, 400, 300, 640, 480), 3.0f) << "the kick moves the gun";
	EXPECT_GT(difference(other, gone, 400, 250, 640, 480), 10.0f) << "the launcher shows";
	EXPECT_GT(difference(other, gun, 400, 250, 640, 480), 5.0f) << "another weapon";
}

} // namespace
