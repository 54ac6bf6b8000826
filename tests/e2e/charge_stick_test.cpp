// The remote charge and the riot stick of the training room, played in the
// running program: the player walks onto each lying item and takes it up,
// brings it to hand with its category key and a click on the weapon display,
// then uses it as a person would, with the fire, alternate fire and use keys.
// (Changed: each was taken in hand by a direct call, which hid that no key
// reached them.)
// A charge ready to throw sits yellow in the open hand; thrown at the wall
// close ahead it stays there, the detonator comes to hand, the use key takes
// the charge back, and a second one thrown goes off on the detonator's press.
// The riot stick comes with a full battery of a hundred, crackles a blue-white
// spark at its tip once it is drawn, an alternate-fire strike costs one of
// the hundred, and held fire drains them at a hundred in 5 s. Screenshots
// are read back from the real OpenGL device (Mesa here) and kept as PNG files
// (test_output_path: demo_charge_in_hand.png, demo_detonator_in_hand.png,
// demo_stick_spark.png, demo_stick_quiet.png).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_weapons_extra_b.h"

namespace {

namespace wb = demo_weapons_b;

FILE *cs_trace = nullptr;
int cs_frame = 0;

// Where a prop point of the gun in hand shows on the screen (-1 when not).
void cs_project(Player *p, const char *point, float *sx, float *sy)
{
	*sx = *sy = -1.0f;
	Vector3 at;
	const int tag = p->fpgun_hand_mesh ? kmesh_find_prop_point_pub(p->fpgun_hand_mesh, point) : -1;
	if (tag < 0 ||
	    !kmesh_get_prop_point_world(p->fpgun_hand_mesh, tag, &at, &p->fpgun_view_pos, &p->fpgun_view_orient))
		return;
	if (!gr_project_point(at, sx, sy))
		*sx = *sy = -1.0f;
}

Vector3 item_at(int i)
{
	const float *at = wb::TRAINING_ITEMS[i].pos;
	return {at[0], at[1], at[2]};
}

// The weapon brought to hand as a person does: the category key opens the
// weapon display on the weapon, a click of fire a moment later takes it.
// True on the frame the click is let go.
bool take_by_key(SDL_Scancode key, int since)
{
	if (since == 10)
		push_key(key, true);
	else if (since == 11)
		push_key(key, false);
	else if (since == 20)
		push_button(SDL_BUTTON_LEFT, true);
	else if (since == 22)
		push_button(SDL_BUTTON_LEFT, false);
	return since == 22;
}

// Walks onto the item until the body holds its weapon; true once it does.
bool walk_onto(Entity *me, int item, int weapon)
{
	if (me->ai.has_weapon[weapon]) {
		push_key(SDL_SCANCODE_W, false);
		return true;
	}
	e2e::aim_at(me, item_at(item));
	push_key(SDL_SCANCODE_W, true);
	return false;
}

// The charge's script: each step waits for what it needs, then acts.
enum ChargeStep { TAKE_CHARGES, SELECT, HOLD, SHOOT_HAND, THROW, THROWN, TAKE_BACK, TAKEN, THROW_AGAIN, DETONATE, DONE };
ChargeStep charge_step = TAKE_CHARGES;
int step_since = 0, thrown_again = -1, use_at = -1;
Vector3 charge_at;
void next(ChargeStep s, int frame)
{
	charge_step = s;
	step_since = frame;
}

int charge_ammo(const Entity *e)
{
	return entity_weapon_ammo(e, remote_charge_weapon_type);
}

// A point on the east wall at eye height a step ahead of the charges' place.
const Vector3 WALL = {8.0f, 1.6f, 5.0f};

int play_the_charge()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&cs_frame);
	Entity *me = e2e::local_body();
	Player *p = player_local;
	if (!me || frame < 5)
		return ran;
	const int since = frame - step_since;
	switch (charge_step) {
	case TAKE_CHARGES:
		if (walk_onto(me, 0, remote_charge_weapon_type)) {
			fprintf(cs_trace, "taken %d %d\n", charge_ammo(me),
				remote_charge_detonator_weapon_type >= 0 ? me->ai.has_weapon[remote_charge_detonator_weapon_type] : -1);
			next(SELECT, frame);
		}
		break;
	case SELECT:
		// The charges are explosives, the fourth category.
		if (take_by_key(SDL_SCANCODE_4, since))
			next(HOLD, frame);
		break;
	case HOLD:
		e2e::aim_at(me, WALL);
		if (me->current_weapon == remote_charge_weapon_type && !fpgun_weapon_changing(p) && since > 60)
			next(SHOOT_HAND, frame);
		break;
	case SHOOT_HAND: {
		float x, y;
		cs_project(p, "weapon", &x, &y);
		fprintf(cs_trace, "hand %.1f %.1f %d\n", x, y, p->charge_ready);
		gr_screenshot("charge_in_hand", false, 0);
		push_button(SDL_BUTTON_LEFT, true);
		next(THROW, frame);
		break;
	}
	case THROW:
		if (since == 2)
			push_button(SDL_BUTTON_LEFT, false);
		if (since > 90 && me->current_weapon == remote_charge_detonator_weapon_type && !fpgun_weapon_changing(p))
			next(THROWN, frame);
		break;
	case THROWN: {
		// The charge lies still on the wall; the detonator is in hand.
		Weapon *charge = nullptr;
		for (Weapon *w = weapon_first(); w; w = weapon_next(w))
			if (w->info_index == remote_charge_weapon_type && w->parent_handle == me->handle)
				charge = w;
		fprintf(cs_trace, "thrown %d %d %.2f %.2f %.2f %d\n", player_has_live_remote_charge(p), charge_ammo(me),
			charge ? charge->pos.x : -1.0f, charge ? charge->pos.y : -1.0f, charge ? charge->pos.z : -1.0f,
			p->charge_ready);
		gr_screenshot("detonator_in_hand", false, 0);
		charge_at = charge ? charge->pos : WALL;
		next(TAKE_BACK, frame);
		break;
	}
	case TAKE_BACK: {
		// A step up to the charge, then the use key on it.
		e2e::aim_at(me, charge_at);
		const bool near = (charge_at - me->eye_pos).length() < 1.4f;
		if (use_at < 0) {
			push_key(SDL_SCANCODE_W, !near);
			if (near)
				use_at = frame + 10;
		} else if (frame == use_at)
			push_key(SDL_SCANCODE_RETURN, true);
		else if (frame == use_at + 2)
			push_key(SDL_SCANCODE_RETURN, false);
		else if (frame == use_at + 60)
			next(TAKEN, frame);
		break;
	}
	case TAKEN:
		fprintf(cs_trace, "taken_back %d %d\n", player_has_live_remote_charge(p), charge_ammo(me));
		next(THROW_AGAIN, frame);
		break;
	case THROW_AGAIN:
		// Once the charge is back in hand, thrown again.
		e2e::aim_at(me, WALL);
		if (thrown_again < 0 && since >= 60 && me->current_weapon == remote_charge_weapon_type &&
		    !fpgun_weapon_changing(p) && p->charge_ready) {
			push_button(SDL_BUTTON_LEFT, true);
			thrown_again = frame;
		} else if (thrown_again >= 0 && frame == thrown_again + 2)
			push_button(SDL_BUTTON_LEFT, false);
		else if (thrown_again >= 0 && frame > thrown_again + 2 &&
			 me->current_weapon == remote_charge_detonator_weapon_type && !fpgun_weapon_changing(p) &&
			 player_has_live_remote_charge(p)) {
			fprintf(cs_trace, "again %d\n", charge_ammo(me));
			next(DETONATE, frame);
		} else if (since > 400) {
			fprintf(cs_trace, "again never %d %d\n", me->current_weapon, charge_ammo(me));
			next(DONE, frame);
		}
		break;
	case DETONATE:
		if (since == 30)
			push_button(SDL_BUTTON_LEFT, true);
		else if (since == 32)
			push_button(SDL_BUTTON_LEFT, false);
		else if (since == 90) {
			fprintf(cs_trace, "detonated %d\n", player_has_live_remote_charge(p));
			next(DONE, frame);
		}
		break;
	case DONE: e2e::close_trace_and_quit(&cs_trace); break;
	}
	if (frame > 3000 && charge_step != DONE) {
		fprintf(cs_trace, "stuck at step %d\n", int(charge_step));
		next(DONE, frame);
	}
	return ran;
}

// The charge's yellow: red and green high, blue far below (the skin, the
// sleeve, the metal and the room's walls have none such).
bool charge_yellow(int r, int g, int b)
{
	return r > 110 && g > 90 && b * 3 < g;
}

std::map<std::string, std::string> read_trace(const TempDir &folder, const char *name)
{
	std::map<std::string, std::string> lines;
	std::ifstream in(folder.file(name));
	for (std::string line; std::getline(in, line);)
		lines[line.substr(0, line.find(' '))] = line;
	return lines;
}

TEST(DemoChargeAndStick, TheRemoteChargeSitsInTheHandSticksWhereThrownComesBackAndGoesOff)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, play_the_charge, {"-level", "train01"}, 240000,
				     [] { cs_trace = e2e::open_trace("charge.txt"); }));
	auto lines = read_trace(folder, "charge.txt");
	EXPECT_EQ(lines.count("stuck"), 0u) << lines["stuck"];
	int ammo = -1, detonator = -1, ready = -1, live = -1;
	ASSERT_EQ(sscanf(lines["taken"].c_str(), "taken %d %d", &ammo, &detonator), 2) << lines["taken"];
	EXPECT_EQ(ammo, wb::CHARGE_COUNT) << "the item's charges";
	EXPECT_EQ(detonator, 1) << "the detonator comes with them";

	float x = -1, y = -1;
	ASSERT_EQ(sscanf(lines["hand"].c_str(), "hand %f %f %d", &x, &y, &ready), 3) << lines["hand"];
	EXPECT_EQ(ready, 1) << "a charge ready to throw";
	ASSERT_GT(x, 0.0f) << "the arm's point \"weapon\" shows";

	float cx = -1, cy = -1, cz = -1;
	ASSERT_EQ(sscanf(lines["thrown"].c_str(), "thrown %d %d %f %f %f %d", &live, &ammo, &cx, &cy, &cz, &ready), 6)
		<< lines["thrown"];
	EXPECT_EQ(live, 1) << "the charge is out";
	EXPECT_EQ(ammo, wb::CHARGE_COUNT - 1);
	EXPECT_EQ(ready, 0) << "none in hand";
	EXPECT_GT(cx, 7.7f) << "stuck on the east wall, where it was thrown";

	ASSERT_EQ(sscanf(lines["taken_back"].c_str(), "taken_back %d %d", &live, &ammo), 2) << lines["taken_back"];
	EXPECT_EQ(live, 0) << "the use key took the charge";
	EXPECT_EQ(ammo, wb::CHARGE_COUNT) << "back among the charges";

	ASSERT_EQ(sscanf(lines["again"].c_str(), "again %d", &ammo), 1) << lines["again"];
	EXPECT_EQ(ammo, wb::CHARGE_COUNT - 1);
	ASSERT_EQ(sscanf(lines["detonated"].c_str(), "detonated %d", &live), 1) << lines["detonated"];
	EXPECT_EQ(live, 0) << "the detonator set it off";

	// In the open hand the yellow charge; with the detonator in hand none.
	e2e::Shot hand, detonator_shot;
	ASSERT_TRUE(e2e::read_shot(folder, "charge_in_hand.tga", &hand, "demo_charge_in_hand.png"));
	ASSERT_TRUE(e2e::read_shot(folder, "detonator_in_hand.tga", &detonator_shot, "demo_detonator_in_hand.png"));
	const int held = hand.count_about(x, y, 12, charge_yellow);
	const int none = detonator_shot.count_about(x, y, 12, charge_yellow);
	printf("the palm at (%.0f, %.0f): %d yellow pixels with a charge, %d with the detonator\n", x, y, held, none);
	EXPECT_GE(held, 40) << "the charge in hand";
	EXPECT_LE(none, 2) << "no charge in the detonator's hand";
}

// ---- the riot stick ----

enum StickStep { TAKE_STICK, DRAW, WAIT_SPARK, SHOOT_SPARK, SHOOT_QUIET, STRIKE, STRUCK, BUZZ, STICK_DONE };
StickStep stick_step = TAKE_STICK;
int stick_since = 0;
FILE *stick_trace = nullptr;
int stick_frame = 0;
void next_stick(StickStep s, int frame)
{
	stick_step = s;
	stick_since = frame;
}

void trace_stick(Player *p, const Entity *me, const char *shot)
{
	float x, y;
	cs_project(p, "thruster_1", &x, &y);
	fprintf(stick_trace, "%s %.1f %.1f %d %d\n", shot, x, y, me->current_weapon == riot_stick_weapon_type ? 1 : 0,
		me->ai.clip[riot_stick_weapon_type]);
	gr_screenshot(shot, false, 0);
}

int play_the_stick()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&stick_frame);
	Entity *me = e2e::local_body();
	Player *p = player_local;
	if (!me || frame < 5)
		return ran;
	const int since = frame - stick_since;
	const int w = riot_stick_weapon_type;
	switch (stick_step) {
	case TAKE_STICK:
		if (walk_onto(me, 1, w)) {
			fprintf(stick_trace, "taken %d %d\n", me->ai.clip[w], entity_weapon_ammo(me, w));
			next_stick(DRAW, frame);
		}
		break;
	case DRAW:
		// Looking along the room, away from the wall.
		e2e::aim_at(me, Vector3{4.0f, 1.6f, 7.0f});
		// The stick is a close-combat weapon, the first category.
		if (take_by_key(SDL_SCANCODE_1, since))
			next_stick(WAIT_SPARK, frame);
		break;
	case WAIT_SPARK:
		// The spark starts as the draw ends, and waits 6 to 8 s for the next.
		if (me->current_weapon == w && p->riot_spark_timer.valid() && p->riot_spark_timer.time_left() > 5000)
			next_stick(SHOOT_SPARK, frame);
		else if (since > 600) {
			fprintf(stick_trace, "no_spark %d\n", me->current_weapon);
			next_stick(STICK_DONE, frame);
		}
		break;
	case SHOOT_SPARK:
		if (since == 3) {
			trace_stick(p, me, "stick_spark");
			next_stick(SHOOT_QUIET, frame);
		}
		break;
	case SHOOT_QUIET:
		if (since == 60) {
			trace_stick(p, me, "stick_quiet");
			next_stick(STRIKE, frame);
		}
		break;
	case STRIKE:
		if (since == 5)
			push_button(SDL_BUTTON_RIGHT, true);
		else if (since == 7)
			push_button(SDL_BUTTON_RIGHT, false);
		else if (since == 60)
			next_stick(STRUCK, frame);
		break;
	case STRUCK:
		fprintf(stick_trace, "struck %d\n", me->ai.clip[w]);
		next_stick(BUZZ, frame);
		break;
	case BUZZ:
		// Held fire for a second.
		if (since == 5)
			push_button(SDL_BUTTON_LEFT, true);
		else if (since == 65)
			push_button(SDL_BUTTON_LEFT, false);
		else if (since == 90) {
			fprintf(stick_trace, "buzzed %d\n", me->ai.clip[w]);
			next_stick(STICK_DONE, frame);
		}
		break;
	case STICK_DONE: e2e::close_trace_and_quit(&stick_trace); break;
	}
	if (frame > 3000 && stick_step != STICK_DONE) {
		fprintf(stick_trace, "stuck at step %d\n", int(stick_step));
		next_stick(STICK_DONE, frame);
	}
	return ran;
}

// The spark's blue-white: blue high, red well below it (the skin, the metal
// and the room's grey-blue walls have none so strong).
bool spark_blue(int r, int g, int b)
{
	return b > 170 && g > 110 && b > r + 70;
}

TEST(DemoChargeAndStick, TheRiotStickComesChargedSparksAtItsTipAndSpendsItsBattery)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, play_the_stick, {"-level", "train01"}, 240000,
				     [] { stick_trace = e2e::open_trace("stick.txt"); }));
	auto lines = read_trace(folder, "stick.txt");
	EXPECT_EQ(lines.count("stuck"), 0u) << lines["stuck"];
	EXPECT_EQ(lines.count("no_spark"), 0u) << lines["no_spark"];
	int clip = -1, pool = -1, holding = 0;
	ASSERT_EQ(sscanf(lines["taken"].c_str(), "taken %d %d", &clip, &pool), 2) << lines["taken"];
	EXPECT_EQ(clip, wb::STICK_CLIP) << "a full battery";
	EXPECT_EQ(pool, 0);

	float x = -1, y = -1, qx = -1, qy = -1;
	int quiet_clip = -1;
	ASSERT_EQ(sscanf(lines["stick_spark"].c_str(), "stick_spark %f %f %d %d", &x, &y, &holding, &clip), 4)
		<< lines["stick_spark"];
	EXPECT_EQ(holding, 1) << "the riot stick in hand";
	ASSERT_GT(x, 0.0f) << "the stick's point \"thruster_1\" shows";
	ASSERT_EQ(sscanf(lines["stick_quiet"].c_str(), "stick_quiet %f %f %d %d", &qx, &qy, &holding, &quiet_clip), 4)
		<< lines["stick_quiet"];
	EXPECT_EQ(quiet_clip, wb::STICK_CLIP) << "drawn and idle, the battery keeps";
	int struck = -1;
	ASSERT_EQ(sscanf(lines["struck"].c_str(), "struck %d", &struck), 1) << lines["struck"];
	EXPECT_EQ(struck, wb::STICK_CLIP - 1) << "a strike costs one";
	// Held fire drains the battery: a hundred in 5 s, so about 20 in a second.
	int buzzed = -1;
	ASSERT_EQ(sscanf(lines["buzzed"].c_str(), "buzzed %d", &buzzed), 1) << lines["buzzed"];
	EXPECT_LE(buzzed, struck - 15);
	EXPECT_GE(buzzed, struck - 25);

	e2e::Shot sparking, quiet;
	ASSERT_TRUE(e2e::read_shot(folder, "stick_spark.tga", &sparking, "demo_stick_spark.png"));
	ASSERT_TRUE(e2e::read_shot(folder, "stick_quiet.tga", &quiet, "demo_stick_quiet.png"));
	const int lit = sparking.count_about(x, y, 14, spark_blue);
	const int dark = quiet.count_about(qx, qy, 14, spark_blue);
	printf("the tip at (%.0f, %.0f): %d blue-white pixels in the spark, %d a second later\n", x, y, lit, dark);
	EXPECT_GE(lit, 12) << "the spark at the tip";
	EXPECT_LE(dark, 2) << "gone once it has played";
}

} // namespace
