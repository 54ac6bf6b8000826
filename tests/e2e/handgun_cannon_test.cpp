// The training room's two lying weapons in the running program on the demo
// data ("train01"): they lie by the west wall, seen from the start
// (demo_training_weapons.png); the player walks over them and takes them up,
// then holds each in front of the view.
// - The 12mm handgun: alternate fire screws the silencer on (its brass band
//   shows at the muzzle, where nothing was before) and the next shot sounds
//   the weapon's silenced launch instead of its plain one
//   (demo_handgun_bare.png, demo_handgun_silenced.png).
// - The shoulder cannon: its screen shows red while it holds charges and
//   green once the last is fired, and each shot leaves an orange blast at
//   the muzzle for a moment (demo_cannon_armed.png, demo_cannon_blast.png,
//   demo_cannon_safe.png). The option that changes an empty weapon is off
//   there, so the spent cannon stays in hand.
// Screenshots are read back from the real OpenGL device (Mesa here).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_weapons_extra_a.h"

namespace {

namespace dw = demo_weapons_a;
using e2e::Shot;

int frame = 0;
FILE *trace = nullptr;
// The sound files the game started since the last report.
std::string heard;
void listen(const char *step, const char *detail)
{
	e2e::legal_screen_seen(step, detail);
	if (detail && std::string(step) == "sound started")
		heard += std::string(heard.empty() ? "" : ",") + detail;
}

// Puts the body at (x, z) on its floor, looking north along the room.
void stand_at(Entity *e, float x, float z)
{
	Vector3 at = {x, e->pos.y, z};
	e->physics.vel = {0, 0, 0};
	e->physics.pos = e->physics.next_pos = at;
	obj_set_position(e, &at);
	// (The eye follows the body in the next frame; aim from where it will be.)
	e->eye_pos.x = x, e->eye_pos.z = z;
	e2e::aim_at(e, Vector3{x, e->eye_pos.y, 8.0f});
}

// Where a point of the gun in hand, in the arm's own frame, shows on the
// screen ("-1 -1" when off it). The world's view is set again after the gun:
// project in it.
std::string on_screen(const Player *p, k3m::V3 local)
{
	const Matrix3 &o = p->fpgun_view_orient;
	const Vector3 at = p->fpgun_view_pos + o.rvec * local.x + o.uvec * local.y + o.fvec * local.z;
	float x = -1, y = -1;
	if (!gr_project_point(at, &x, &y))
		x = y = -1;
	char text[64];
	snprintf(text, sizeof text, "%.1f %.1f", x, y);
	return text;
}

// Where a prop point of the gun in hand shows on the screen.
std::string point_on_screen(Player *p, const char *name)
{
	Vector3 at;
	const int tag = p->fpgun_hand_mesh ? kmesh_find_prop_point_pub(p->fpgun_hand_mesh, name) : -1;
	float x = -1, y = -1;
	if (tag < 0 || !kmesh_get_prop_point_world(p->fpgun_hand_mesh, tag, &at, &p->fpgun_view_pos, &p->fpgun_view_orient) ||
	    !gr_project_point(at, &x, &y))
		x = y = -1;
	char text[64];
	snprintf(text, sizeof text, "%.1f %.1f", x, y);
	return text;
}

// The walk over the lying weapons from (x, z), then the weapon taken in hand
// back at the start. The frames after it are the test's.
constexpr int WALK_AT = 3, WALK_FRAMES = 90, BACK_AT = WALK_AT + WALK_FRAMES + 3, TAKE_AT = BACK_AT + 2,
	      SHOWN_AT = TAKE_AT + 80;
bool walk_and_take(Entity *e, int f, float from_z, const char *weapon)
{
	if (f == 2) {
		gameplay_set_trace(listen);
		stand_at(e, dw::training_items[0].pos[0], from_z);
	} else if (f == WALK_AT) {
		push_key(SDL_SCANCODE_W, true);
	} else if (f == WALK_AT + WALK_FRAMES) {
		push_key(SDL_SCANCODE_W, false);
	} else if (f == BACK_AT) {
		const int w = weapon_type_by_name(weapon);
		fprintf(trace, "owned %d\nammo %d\n", w >= 0 && e->ai.has_weapon[w] ? 1 : 0,
			w >= 0 ? entity_weapon_total_ammo(e, w) : -1);
		stand_at(e, 4.0f, 2.0f);
	} else if (f == TAKE_AT) {
		player_select_weapon(player_local, weapon_type_by_name(weapon), 0, 1);
	} else {
		return false;
	}
	return true;
}

void press(int button, int f, int at)
{
	if (f == at)
		push_button(button, true);
	else if (f == at + 2)
		push_button(button, false);
}

// ---- the handgun ----

constexpr int BARE_SHOT = SHOWN_AT, BARE_FIRE = BARE_SHOT + 2, SILENCER_AT = BARE_FIRE + 30,
	      SILENCED_SHOT = SILENCER_AT + 100, SILENCED_FIRE = SILENCED_SHOT + 2, HANDGUN_QUIT = SILENCED_FIRE + 25;

void report_handgun(Player *p, Entity *e, const char *name)
{
	const int w = weapon_type_by_name(dw::HANDGUN);
	fprintf(trace, "%s_in_hand %d\n%s_silencer_on %d\n%s_point %s\n", name, e->current_weapon == w ? 1 : 0, name,
		p->silencer_on, name, point_on_screen(p, "silencer").c_str());
	gr_screenshot(name, false, 0);
}

int play_handgun()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int f = e2e::count_frame(&frame);
	Entity *e = e2e::local_body();
	Player *p = player_local;
	// First a look from the start at the two weapons lying by the west wall.
	const float *lying = dw::training_items[1].pos;
	if (e && f == 1)
		e2e::aim_at(e, Vector3{lying[0], lying[1], lying[2]});
	if (e && f == 2) {
		float x = -1, y = -1;
		if (!gr_project_point(Vector3{lying[0], lying[1] - 0.2f, lying[2]}, &x, &y))
			x = y = -1;
		fprintf(trace, "lying_cannon %.1f %.1f\n", x, y);
		gr_screenshot("lying", false, 0);
	}
	if (!e || walk_and_take(e, f, 1.2f, dw::HANDGUN))
		return ran;
	press(SDL_BUTTON_LEFT, f, BARE_FIRE);
	press(SDL_BUTTON_RIGHT, f, SILENCER_AT);
	press(SDL_BUTTON_LEFT, f, SILENCED_FIRE);
	if (f == BARE_SHOT)
		report_handgun(p, e, "handgun_bare");
	else if (f == SILENCED_SHOT)
		report_handgun(p, e, "handgun_silenced");
	if (f == BARE_FIRE || f == SILENCED_FIRE)
		heard.clear();
	if (f == BARE_FIRE + 20)
		fprintf(trace, "bare_heard %s\n", heard.empty() ? "-" : heard.c_str());
	if (f == HANDGUN_QUIT) {
		fprintf(trace, "silenced_heard %s\n", heard.empty() ? "-" : heard.c_str());
		e2e::close_trace_and_quit(&trace);
	}
	return ran;
}

std::map<std::string, std::string> read_trace(const std::string &text)
{
	std::map<std::string, std::string> v;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line)) {
		const size_t space = line.find(' ');
		if (space != std::string::npos)
			v[line.substr(0, space)] = line.substr(space + 1);
	}
	return v;
}

// Pixels of the square about the point "x y" that pass the test.
template <class Test> int pixels(const Shot &s, const std::string &point, int half, Test test)
{
	float x = -1, y = -1;
	if (sscanf(point.c_str(), "%f %f", &x, &y) != 2)
		return -1;
	return s.count_about(x, y, half, test);
}

// The silencer's brass: strong red and green over little blue (the level's
// stone, the grey gun and the skin of the hand have none such).
bool brass(int r, int g, int b)
{
	return r > 110 && g > 70 && r > b + 80 && g > b + 45;
}

TEST(DemoTrainingWeapons, TheHandgunTakesItsSilencerOnAlternateFireAndFiresQuietly)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, play_handgun, {"-level", "train01"}, 120000,
				     [] { trace = e2e::open_trace("handgun.txt"); }));
	std::map<std::string, std::string> v = read_trace(folder.read("handgun.txt"));
	ASSERT_EQ(v.count("silenced_heard"), 1u) << "the run reached its end";
	EXPECT_EQ(v["owned"], "1") << "walking over it picked the handgun up";
	EXPECT_EQ(v["ammo"], std::to_string(dw::HANDGUN_ROUNDS));
	EXPECT_EQ(v["handgun_bare_in_hand"], "1");
	EXPECT_EQ(v["handgun_silenced_in_hand"], "1");
	EXPECT_EQ(v["handgun_bare_silencer_on"], "0");
	EXPECT_EQ(v["handgun_silenced_silencer_on"], "1") << "alternate fire fitted the silencer";

	// The cannon lies where the level put it, its olive tube seen.
	Shot lying;
	ASSERT_TRUE(e2e::read_shot(folder, "lying.tga", &lying, "demo_training_weapons.png"));
	const int olive = pixels(lying, v["lying_cannon"], 12, [](int r, int g, int b) {
		return g > 60 && g > r + 8 && g > b + 30;
	});
	printf("cannon lying at %s: %d olive pixels\n", v["lying_cannon"].c_str(), olive);
	EXPECT_GE(olive, 40) << "the shoulder cannon lying by the wall";

	Shot bare, silenced;
	ASSERT_TRUE(e2e::read_shot(folder, "handgun_bare.tga", &bare, "demo_handgun_bare.png"));
	ASSERT_TRUE(e2e::read_shot(folder, "handgun_silenced.tga", &silenced, "demo_handgun_silenced.png"));
	// The arm's muzzle carries the point, and it shows in the view.
	float x = -1, y = -1;
	ASSERT_EQ(sscanf(v["handgun_silenced_point"].c_str(), "%f %f", &x, &y), 2);
	ASSERT_GT(x, 0.0f) << "the handgun's arm has the point \"silencer\"";
	const int before = pixels(bare, v["handgun_bare_point"], 8, brass);
	const int after = pixels(silenced, v["handgun_silenced_point"], 8, brass);
	printf("silencer at %s: %d brass pixels bare, %d fitted\n", v["handgun_silenced_point"].c_str(), before, after);
	EXPECT_LE(before, 2) << "no silencer on the bare gun";
	EXPECT_GE(after, 6) << "the silencer's band at the muzzle";

	// The plain shot sounds the launch, the silenced one its own sound, by
	// their files. (Changed: the group numbers of the two were compared with
	// the sound numbers played, and so pinned the group number played as a
	// sound of the table.)
	const std::string launch = "pistol_fire.wav", silent = "handgun_silenced.wav";
	auto has = [](const std::string &list, const std::string &id) {
		return ("," + list + ",").find("," + id + ",") != std::string::npos;
	};
	EXPECT_TRUE(has(v["bare_heard"], launch)) << v["bare_heard"];
	EXPECT_FALSE(has(v["bare_heard"], silent)) << v["bare_heard"];
	EXPECT_TRUE(has(v["silenced_heard"], silent)) << v["silenced_heard"];
	EXPECT_FALSE(has(v["silenced_heard"], launch)) << v["silenced_heard"];
}

// ---- the shoulder cannon ----

constexpr int ARMED_SHOT = SHOWN_AT, FIRST_FIRE = ARMED_SHOT + 2, BLAST_SHOT = FIRST_FIRE + 7,
	      SECOND_FIRE = FIRST_FIRE + 110, SAFE_SHOT = SECOND_FIRE + 150, CANNON_QUIT = SAFE_SHOT + 2;
constexpr k3m::V3 SCREEN_MIDDLE = {(dw::SCREEN_LO.x + dw::SCREEN_HI.x) / 2, (dw::SCREEN_LO.y + dw::SCREEN_HI.y) / 2,
				   dw::SCREEN_LO.z};

void report_cannon(Player *p, Entity *e, const char *name)
{
	const int w = weapon_type_by_name(dw::CANNON);
	fprintf(trace, "%s_in_hand %d\n%s_ammo %d\n%s_fire_time %.3f\n%s_screen %s\n%s_muzzle %s\n", name,
		e->current_weapon == w ? 1 : 0, name, entity_weapon_total_ammo(e, w), name, p->fpgun_fire_time, name,
		on_screen(p, SCREEN_MIDDLE).c_str(), name, point_on_screen(p, "Muzzle_1").c_str());
	gr_screenshot(name, false, 0);
}

int play_cannon()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int f = e2e::count_frame(&frame);
	Entity *e = e2e::local_body();
	Player *p = player_local;
	// With the option that changes an empty weapon off (Options, Game), the
	// spent cannon stays in hand and shows its screen.
	if (f == 2 && p)
		p->autoswitch_empty = 0;
	if (!e || walk_and_take(e, f, 3.8f, dw::CANNON))
		return ran;
	press(SDL_BUTTON_LEFT, f, FIRST_FIRE);
	press(SDL_BUTTON_LEFT, f, SECOND_FIRE);
	if (f == ARMED_SHOT)
		report_cannon(p, e, "cannon_armed");
	else if (f == BLAST_SHOT)
		report_cannon(p, e, "cannon_blast");
	else if (f == SAFE_SHOT)
		report_cannon(p, e, "cannon_safe");
	else if (f == CANNON_QUIT)
		e2e::close_trace_and_quit(&trace);
	return ran;
}

bool red(int r, int g, int b)
{
	return r > 90 && r > g + 50 && r > b + 50;
}
bool green(int r, int g, int b)
{
	return g > 90 && g > r + 50 && g > b + 50;
}
// The blast's orange laid over the room: bright red, some green, blue well
// below (the room's stone is dimmer, the gun grey, the screen's red has no
// green).
bool orange(int r, int g, int b)
{
	return r > 180 && g > 80 && r > b + 60;
}

TEST(DemoTrainingWeapons, TheShoulderCannonsScreenSaysArmedAndItsShotLeavesABlastAtTheMuzzle)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, play_cannon, {"-level", "train01"}, 120000,
				     [] { trace = e2e::open_trace("cannon.txt"); }));
	std::map<std::string, std::string> v = read_trace(folder.read("cannon.txt"));
	ASSERT_EQ(v.count("cannon_safe_screen"), 1u) << "the run reached its end";
	EXPECT_EQ(v["owned"], "1") << "walking over it picked the cannon up";
	EXPECT_EQ(v["ammo"], std::to_string(dw::CANNON_CHARGES));
	for (const char *s : {"cannon_armed", "cannon_blast", "cannon_safe"})
		EXPECT_EQ(v[std::string(s) + "_in_hand"], "1") << s;
	EXPECT_EQ(v["cannon_armed_ammo"], std::to_string(dw::CANNON_CHARGES));
	EXPECT_EQ(v["cannon_safe_ammo"], "0") << "both charges fired";

	Shot armed, blast, safe;
	ASSERT_TRUE(e2e::read_shot(folder, "cannon_armed.tga", &armed, "demo_cannon_armed.png"));
	ASSERT_TRUE(e2e::read_shot(folder, "cannon_blast.tga", &blast, "demo_cannon_blast.png"));
	ASSERT_TRUE(e2e::read_shot(folder, "cannon_safe.tga", &safe, "demo_cannon_safe.png"));

	// The screen: red while armed, green when spent.
	const int armed_red = pixels(armed, v["cannon_armed_screen"], 10, red),
		  armed_green = pixels(armed, v["cannon_armed_screen"], 10, green);
	const int safe_red = pixels(safe, v["cannon_safe_screen"], 10, red),
		  safe_green = pixels(safe, v["cannon_safe_screen"], 10, green);
	printf("screen at %s: armed %d red %d green; spent %d red %d green\n", v["cannon_armed_screen"].c_str(),
	       armed_red, armed_green, safe_red, safe_green);
	EXPECT_GE(armed_red, 40) << "armed: the red picture";
	EXPECT_LE(armed_green, 2);
	EXPECT_GE(safe_green, 40) << "spent: the green picture";
	EXPECT_LE(safe_red, 2);

	// The blast: the moment is within the blast's play time, past the muzzle
	// flash's; orange at the muzzle that was not there before the shot.
	float t = -1;
	ASSERT_EQ(sscanf(v["cannon_blast_fire_time"].c_str(), "%f", &t), 1);
	EXPECT_GT(t, 0.06f);
	EXPECT_LT(t, 0.4f);
	float x = -1, y = -1;
	ASSERT_EQ(sscanf(v["cannon_blast_muzzle"].c_str(), "%f %f", &x, &y), 2);
	ASSERT_GT(x, 0.0f) << "the cannon's muzzle shows in the view";
	const int before = pixels(armed, v["cannon_armed_muzzle"], 40, orange);
	const int after = pixels(blast, v["cannon_blast_muzzle"], 40, orange);
	printf("muzzle at %s: %d orange pixels before the shot, %d in the blast\n", v["cannon_blast_muzzle"].c_str(),
	       before, after);
	EXPECT_LE(before, 5);
	EXPECT_GE(after, 60) << "the blast at the muzzle";
}

} // namespace
