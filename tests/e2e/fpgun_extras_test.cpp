// The first-person gun's pictures in the running program on the demo level:
// the pistol carries its rounds left as two red digits on the back of its
// slide, and the sniper rifle's scope, zoomed by holding alternate fire,
// shows its round frame with a red ring and its magnification. The pictures
// are loaded when the game starts its player; screenshots are read back from
// the real OpenGL device (Mesa here) and kept as PNG files (test_output_path:
// demo_gun_digits.png, demo_gun_scope.png) for a person to look at.
// The rail gun glows between the prongs of its fork, flashes cyan over the
// view when it fires and smokes from its housing while it cools
// (demo_rail_glow.png, demo_rail_flash.png, demo_rail_smoke.png; the smoke's
// random puffs are left to the eye). The flamethrower burns a small blue
// pilot light under its muzzle (demo_pilot_light.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_fpgun.h"

namespace {

using e2e::copy_demo_packs;
using e2e::game_folder;
using e2e::read_shot;
using e2e::root_in_game_folder;
using e2e::Shot;
using e2e::wait_exit;

int extras_frame = 0;
FILE *extras_trace = nullptr;
constexpr uint64_t EXTRAS_FRAME_US = 16667;
// The script, in frames of the level.
constexpr int DIGITS_SHOT = 40, TAKE_RIFLE_AT = 42, ZOOM_PRESS_AT = 110, SCOPE_SHOT = 170, EXTRAS_QUIT_AT = 172;

// Where a prop point of the gun in hand shows on the screen (-1 when not).
void project_tag(Player *p, int tag, float *sx, float *sy)
{
	*sx = *sy = -1.0f;
	Vector3 at;
	if (!p->fpgun_hand_mesh || tag < 0 ||
	    !kmesh_get_prop_point_world(p->fpgun_hand_mesh, tag, &at, &p->fpgun_view_pos, &p->fpgun_view_orient))
		return;
	if (!gr_project_point(at, sx, sy))
		*sx = *sy = -1.0f;
}

int look_at_the_gun()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = ++extras_frame;
	if (frame == 1) {
		FakeClock::install();
		FakeClock::now = 0;
	}
	FakeClock::now += EXTRAS_FRAME_US;
	Player *p = player_local;
	if (frame == 2)
		weapon_give_all(nullptr);
	switch (frame) {
	case DIGITS_SHOT: {
		// The world's view is set again after the gun: project in it.
		float x1, y1, x2, y2;
		project_tag(p, p->fpgun_digit1_tag, &x1, &y1);
		project_tag(p, p->fpgun_digit2_tag, &x2, &y2);
		const Entity *e = entity_from_handle(p->entity_handle);
		if (extras_trace)
			fprintf(extras_trace, "digits %.1f %.1f %.1f %.1f %d\n", x1, y1, x2, y2,
				e && e->current_weapon >= 0 ? e->ai.clip[e->current_weapon] : -1);
		gr_screenshot("gun_digits", false, 0);
		break;
	}
	case TAKE_RIFLE_AT: player_select_weapon(p, sniper_rifle_weapon_type, 0, 1); break;
	case ZOOM_PRESS_AT: push_button(SDL_BUTTON_RIGHT, true); break;
	case SCOPE_SHOT: {
		const Entity *e = entity_from_handle(p->entity_handle);
		if (extras_trace)
			fprintf(extras_trace, "scope %d %d %.2f\n", e ? e->current_weapon : -1, sniper_rifle_weapon_type,
				player_get_zoom(p));
		gr_screenshot("gun_scope", false, 0);
		break;
	}
	case EXTRAS_QUIT_AT:
		push_button(SDL_BUTTON_RIGHT, false);
		if (extras_trace)
			fclose(extras_trace);
		extras_trace = nullptr;
		gamestate_set(GS_QUIT, false);
		break;
	default: break;
	}
	return ran;
}

// Pixels of the square about (x, y) whose red stands well above green and blue.
int red_pixels(const Shot &s, float x, float y, int half)
{
	return s.count_about(x, y, half, [](int r, int g, int b) { return r > 120 && r > g + 60 && r > b + 60; });
}

TEST(DemoGunExtras, ThePistolShowsItsRoundsAndTheRifleScopeItsFrameAndNumbers)
{
	TempDir folder;
	game_folder = folder.path();
	ASSERT_TRUE(copy_demo_packs(folder));
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		engine_services.file_system_init = root_in_game_folder;
		engine_services.gamestate_process = look_at_the_gun;
		extras_trace = fopen((game_folder + "/extras.txt").c_str(), "w");
		e2e::run_game_then_exit(game_folder, {"-level", "demo01"});
	}
	ASSERT_EQ(wait_exit(pid, 120000), 0) << "the game ended by the quit state";

	std::ifstream in(folder.file("extras.txt"));
	std::string line;
	float x1 = -1, y1 = -1, x2 = -1, y2 = -1, zoom = 0;
	int clip = -1, weapon = -1, rifle = -2;
	ASSERT_TRUE(std::getline(in, line));
	ASSERT_EQ(sscanf(line.c_str(), "digits %f %f %f %f %d", &x1, &y1, &x2, &y2, &clip), 5) << line;
	ASSERT_TRUE(std::getline(in, line));
	ASSERT_EQ(sscanf(line.c_str(), "scope %d %d %f", &weapon, &rifle, &zoom), 3) << line;
	EXPECT_EQ(clip, 12) << "a full clip: the digits read 12";
	ASSERT_GT(x1, 0.0f) << "the pistol's mesh carries the digits' points";
	ASSERT_GT(x2, 0.0f);

	Shot digits, scope;
	ASSERT_TRUE(read_shot(folder.read("gun_digits.tga"), &digits));
	ASSERT_TRUE(read_shot(folder.read("gun_scope.tga"), &scope));
	digits.keep("demo_gun_digits.png");
	scope.keep("demo_gun_scope.png");

	// Each digit glows red where its point shows; the grey slide and the
	// skin of the hand have no such red.
	const int tens = red_pixels(digits, x1, y1, 6), ones = red_pixels(digits, x2, y2, 6);
	printf("digits at (%.0f, %.0f) and (%.0f, %.0f): %d and %d red pixels\n", x1, y1, x2, y2, tens, ones);
	EXPECT_GE(tens, 4) << "the tens digit";
	EXPECT_GE(ones, 4) << "the ones digit";

	// The scope: the rifle in hand and zoomed.
	EXPECT_EQ(weapon, rifle);
	EXPECT_GT(zoom, 1.0f);
	const int w = scope.w, h = scope.h, cx = w / 2, cy = h / 2, q = h / 2;
	int r, g, b;
	// Beyond the ring the frame is black, just inside the square the frame's
	// quarters fill (the bands outside it are black anyway).
	scope.at(cx - q + 4, 4, &r, &g, &b);
	EXPECT_LT(r + g + b, 30) << "the frame's black corner: " << r << " " << g << " " << b;
	// The ring, along the diagonal up and left of the centre, is red.
	const float ring = (demo_fpgun::RING_INNER + 0.02f) * float(q) / std::sqrt(2.0f);
	scope.at(int(float(cx) - ring), int(float(cy) - ring), &r, &g, &b);
	EXPECT_GT(r, 100) << "the ring: " << r << " " << g << " " << b;
	EXPECT_GT(r, g + 60);
	// The range scale to the right of the centre, just below it.
	const int numbers = red_pixels(scope, float(int(0.71f * float(w)) + demo_fpgun::SCOPE_NUMBERS_W / 2),
				       float(cy + 4 + demo_fpgun::SCOPE_NUMBERS_H / 2), 14);
	EXPECT_GE(numbers, 10) << "the scope's numbers";
}

// ---- the rail gun ----

int rail_frame = 0;
FILE *rail_trace = nullptr;
// The script, in frames of the level: the rail gun taken, looked at idle,
// fired, looked at while it flashes and while it smokes.
constexpr int TAKE_RAIL_AT = 4, GLOW_SHOT = 90, FIRE_RAIL_AT = 92, FLASH_SHOT = FIRE_RAIL_AT + 8,
	      SMOKE_SHOT = FIRE_RAIL_AT + 110, RAIL_QUIT_AT = SMOKE_SHOT + 2;

// Where the node of the gun in hand shows on the screen, found as the gun
// finds it (-1 when the mesh has no such node or it is off screen).
void project_node(Player *p, const char *name, float *sx, float *sy)
{
	*sx = *sy = -1.0f;
	const int node = kmesh_find_node_pub(p->fpgun_hand_mesh, name);
	if (node < 0)
		return;
	Vector3 at;
	Matrix3 unused;
	kmesh_get_node_world_transform(p->fpgun_hand_mesh, node, &p->fpgun_view_orient, &p->fpgun_view_pos, &unused,
				       &at);
	if (!gr_project_point(at, sx, sy))
		*sx = *sy = -1.0f;
}

void trace_rail(Player *p, const char *shot)
{
	float fx, fy, cx, cy;
	project_node(p, "fork_1", &fx, &fy);
	project_node(p, "cart_1", &cx, &cy);
	const Entity *e = entity_from_handle(p->entity_handle);
	if (rail_trace)
		fprintf(rail_trace, "%s %.1f %.1f %.1f %.1f %.3f %d\n", shot, fx, fy, cx, cy, p->fpgun_fire_time,
			e && e->current_weapon == rail_gun_weapon_type ? 1 : 0);
	gr_screenshot(shot, false, 0);
}

int look_at_the_rail_gun()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = ++rail_frame;
	if (frame == 1) {
		FakeClock::install();
		FakeClock::now = 0;
	}
	FakeClock::now += EXTRAS_FRAME_US;
	Player *p = player_local;
	switch (frame) {
	case 2: weapon_give_all(nullptr); break;
	case TAKE_RAIL_AT: player_select_weapon(p, rail_gun_weapon_type, 0, 1); break;
	case GLOW_SHOT: trace_rail(p, "rail_glow"); break;
	case FIRE_RAIL_AT: push_button(SDL_BUTTON_LEFT, true); break;
	case FIRE_RAIL_AT + 2: push_button(SDL_BUTTON_LEFT, false); break;
	case FLASH_SHOT: trace_rail(p, "rail_flash"); break;
	case SMOKE_SHOT: trace_rail(p, "rail_smoke"); break;
	case RAIL_QUIT_AT:
		if (rail_trace)
			fclose(rail_trace);
		rail_trace = nullptr;
		gamestate_set(GS_QUIT, false);
		break;
	default: break;
	}
	return ran;
}

struct RailShot {
	float fork_x = -1, fork_y = -1, cart_x = -1, cart_y = -1, fire_time = -1;
	int holding = 0;
	Shot shot;
};

// Pixels of the square about (x, y) of the glow's cyan: green and blue well
// above red (the grey metal, the skin and the level have none such).
int cyan_pixels(const Shot &s, float x, float y, int half)
{
	return s.count_about(x, y, half, [](int r, int g, int b) { return b > 120 && b > r + 60 && g > r + 40; });
}

// The mean of (blue - red) over a rectangle.
float blue_over_red(const Shot &s, int x0, int y0, int x1, int y1)
{
	double d = 0;
	int n = 0;
	for (int y = std::max(0, y0); y < std::min(s.h, y1); y++)
		for (int x = std::max(0, x0); x < std::min(s.w, x1); x++) {
			int r, g, b;
			s.at(x, y, &r, &g, &b);
			d += b - r;
			n++;
		}
	return n ? float(d / n) : 0.0f;
}

TEST(DemoGunExtras, TheRailGunGlowsAtItsForkFlashesWhenItFiresAndSmokesAsItCools)
{
	TempDir folder;
	game_folder = folder.path();
	ASSERT_TRUE(copy_demo_packs(folder));
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		engine_services.file_system_init = root_in_game_folder;
		engine_services.gamestate_process = look_at_the_rail_gun;
		rail_trace = fopen((game_folder + "/rail.txt").c_str(), "w");
		e2e::run_game_then_exit(game_folder, {"-level", "demo01"});
	}
	ASSERT_EQ(wait_exit(pid, 120000), 0) << "the game ended by the quit state";

	std::ifstream in(folder.file("rail.txt"));
	RailShot glow, flash, smoke;
	for (auto [shot, name] : {std::pair{&glow, "rail_glow"}, {&flash, "rail_flash"}, {&smoke, "rail_smoke"}}) {
		std::string line, word;
		ASSERT_TRUE(std::getline(in, line)) << name;
		char read[32] = {};
		ASSERT_EQ(sscanf(line.c_str(), "%31s %f %f %f %f %f %d", read, &shot->fork_x, &shot->fork_y,
				 &shot->cart_x, &shot->cart_y, &shot->fire_time, &shot->holding),
			  7)
			<< line;
		EXPECT_EQ(std::string(read), name);
		EXPECT_EQ(shot->holding, 1) << name << ": the rail gun in hand";
		ASSERT_TRUE(read_shot(folder.read(std::string(name) + ".tga"), &shot->shot)) << name;
		shot->shot.keep("demo_" + std::string(name) + ".png");
	}
	// The demo's rail gun carries both points, and they show in the view.
	ASSERT_GT(glow.fork_x, 0.0f) << "the rail gun's mesh has the point \"fork_1\"";
	ASSERT_GT(glow.cart_x, 0.0f) << "the rail gun's mesh has the point \"cart_1\"";

	// Idle: the glow effect shines cyan between the prongs.
	const int lit = cyan_pixels(glow.shot, glow.fork_x, glow.fork_y, 6);
	printf("fork at (%.0f, %.0f): %d cyan pixels\n", glow.fork_x, glow.fork_y, lit);
	EXPECT_GE(lit, 6) << "the glow at the fork";

	// Fired: while the flash lasts the whole view turns towards cyan.
	EXPECT_GT(flash.fire_time, 0.05f);
	EXPECT_LT(flash.fire_time, 0.4f);
	const int w = glow.shot.w, h = glow.shot.h;
	const float before = blue_over_red(glow.shot, 0, 0, w / 3, h / 3);
	const float after = blue_over_red(flash.shot, 0, 0, w / 3, h / 3);
	printf("blue over red in the top left: %.1f idle, %.1f in the flash\n", before, after);
	EXPECT_GT(after, before + 20.0f) << "the flash over the view";

	// Cooling: the smoke's puffs are random in number and place (and the
	// level behind them varies), so only the moment is pinned here; the
	// screenshot shows them.
	EXPECT_GT(smoke.fire_time, 0.85f);
	EXPECT_LT(smoke.fire_time, 3.5f);
}

// ---- the flamethrower's pilot light ----

int pilot_frame = 0;
FILE *pilot_trace = nullptr;
constexpr int TAKE_FLAMER_AT = 4, PILOT_SHOT = 90, PILOT_QUIT_AT = 92;

int look_at_the_pilot_light()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = ++pilot_frame;
	if (frame == 1) {
		FakeClock::install();
		FakeClock::now = 0;
	}
	FakeClock::now += EXTRAS_FRAME_US;
	Player *p = player_local;
	switch (frame) {
	case 2: weapon_give_all(nullptr); break;
	case TAKE_FLAMER_AT: player_select_weapon(p, flamethrower_weapon_type, 0, 1); break;
	case PILOT_SHOT: {
		float x, y;
		project_tag(p, kmesh_find_prop_point_pub(p->fpgun_hand_mesh, "pilot_light_1"), &x, &y);
		const Entity *e = entity_from_handle(p->entity_handle);
		if (pilot_trace)
			fprintf(pilot_trace, "pilot %.1f %.1f %d\n", x, y,
				e && e->current_weapon == flamethrower_weapon_type ? 1 : 0);
		gr_screenshot("pilot_light", false, 0);
		break;
	}
	case PILOT_QUIT_AT:
		if (pilot_trace)
			fclose(pilot_trace);
		pilot_trace = nullptr;
		gamestate_set(GS_QUIT, false);
		break;
	default: break;
	}
	return ran;
}

// Pixels of the square about (x, y) of the pilot light's blue: its hue, not
// the blue-grey of the level's walls (no pixel of the level, the arm or the
// other guns has it).
int blue_pixels(const Shot &s, float x, float y, int half)
{
	return s.count_about(x, y, half,
			     [](int r, int g, int b) { return b > 90 && b * 2 > r * 5 && g * 2 > r * 3 && b * 5 > g * 7; });
}

TEST(DemoGunExtras, TheFlamethrowerBurnsItsPilotLightUnderTheMuzzle)
{
	TempDir folder;
	game_folder = folder.path();
	ASSERT_TRUE(copy_demo_packs(folder));
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		engine_services.file_system_init = root_in_game_folder;
		engine_services.gamestate_process = look_at_the_pilot_light;
		pilot_trace = fopen((game_folder + "/pilot.txt").c_str(), "w");
		e2e::run_game_then_exit(game_folder, {"-level", "demo01"});
	}
	ASSERT_EQ(wait_exit(pid, 120000), 0) << "the game ended by the quit state";

	std::ifstream in(folder.file("pilot.txt"));
	std::string line;
	ASSERT_TRUE(std::getline(in, line));
	float x = -1, y = -1;
	int holding = 0;
	ASSERT_EQ(sscanf(line.c_str(), "pilot %f %f %d", &x, &y, &holding), 3) << line;
	EXPECT_EQ(holding, 1) << "the flamethrower in hand";
	ASSERT_GT(x, 0.0f) << "the flamethrower's mesh has the point \"pilot_light_1\"";
	Shot shot;
	ASSERT_TRUE(read_shot(folder.read("pilot_light.tga"), &shot));
	shot.keep("demo_pilot_light.png");
	const int lit = blue_pixels(shot, x, y, 6);
	printf("pilot light at (%.0f, %.0f): %d blue pixels\n", x, y, lit);
	EXPECT_GE(lit, 6) << "the pilot light";
}

} // namespace
