// The local player's controls: each action reached through the bindings, the
// fire road's refusals (semi-automatic holds, empty weapons, flame weapons),
// the remote charge placed against a wall, the switch away from an empty
// weapon and the two-press respawn of a dead multiplayer player.
#include <functional>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/player/player_control.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "tests/entity/walk_fixture.h"

namespace {

using entity_tbl::Class;

enum { RIFLE, PISTOL, FLAME, CHARGE, DETONATOR, BLASTER, NUM_TEST_WEAPONS };

std::vector<std::string> &traced()
{
	static std::vector<std::string> steps;
	return steps;
}

class PlayerControl : public WalkTest {
public:
	Player *p = nullptr;
	Entity *e = nullptr;
	Room *room = nullptr;

protected:
	void SetUp() override
	{
		WalkTest::SetUp();
		num_weapon_types = NUM_TEST_WEAPONS;
		struct Def {
			const char *name;
			int clip, max;
			float wait;
			uint32_t flags, flags2;
		};
		const Def defs[NUM_TEST_WEAPONS] = {
			{"Rifle", 30, 200, 0.1f, 0, 0},
			{"Pistol", 12, 100, 0.5f, WEAPON_FLAG_SEMI_AUTOMATIC, 0},
			{"flamethrower", 0, 500, 0.1f, WEAPON_FLAG_CONTINUOUS_FIRE, WEAPON_FLAG2_FLAME},
			{"remote charge", 0, 5, 1.0f, WEAPON_FLAG_REMOTE_CHARGE, 0},
			{"remote charge detonator", 0, 0, 0.5f, WEAPON_FLAG_DETONATOR, 0},
			{"Blaster", 10, 50, 0.3f, 0, WEAPON_FLAG2_DAMAGE_SELF},
		};
		for (int i = 0; i < NUM_TEST_WEAPONS; i++) {
			WeaponInfo &w = weapon_info[i];
			w = WeaponInfo{};
			w.name = defs[i].name;
			w.clip_size = defs[i].clip;
			w.max_ammo = defs[i].max;
			w.fire_wait = w.alt_fire_wait = defs[i].wait;
			w.flags = defs[i].flags;
			w.flags2 = defs[i].flags2;
			w.ammo_type = i;
			w.velocity = 10.0f;
			w.lifetime = 5.0f;
		}
		weapon_info[CHARGE].impact_delay[0] = weapon_info[CHARGE].alt_impact_delay[0] = 0.3f;
		weapon_find_named_types();
		snprintf(game_constants.default_player_weapon, sizeof game_constants.default_player_weapon, "Rifle");
		read({character("miner1", {"stand", "run", "attack_stand", "attack_run", "crouch", "attack_crouch"})
			      .set("$Flags:", "(\"walk\" \"humanoid\")")});
		room = level->add_box_room({0, 0, 0}, {20, 10, 20});
		finish_level();
		key_init(0, true, false);
		key_flush();
		mouse_init(640, 480);
		mouse_flush();
		traced().clear();
		gameplay_set_trace([](const char *step, const char *) { traced().push_back(step); });
		player_weapon_select_reset();

		p = player_create(true);
		camera_create(p);
		const Vector3 at = {10, 1, 10};
		const Matrix3 facing_x({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
		e = player_spawn_entity(p, p->entity_class, &at, &facing_x, -1);
		ASSERT_NE(e, nullptr);
		e->eye_pos = {10, 1.6f, 10};
		e->eye_orient = facing_x;
		for (int w : {RIFLE, PISTOL, FLAME, CHARGE, BLASTER})
			give(w, weapon_info[w].clip_size, weapon_info[w].max_ammo);
		for (int i = 0; i < 32; i++)
			p->weapon_pref[i] = -1;
		p->weapon_pref[0] = BLASTER;
		p->weapon_pref[1] = PISTOL;
		p->weapon_pref[2] = RIFLE;
	}
	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		key_flush();
		mouse_flush();
		while (player_list)
			player_delete(player_list);
		for (int i = 0; i < CAMERA_SLOTS; i++)
			camera_free(i);
		gamestate_cancel_request();
		weapon_find_named_types();
		WalkTest::TearDown();
	}

	void give(int w, int clip, int pool)
	{
		e->ai.has_weapon[w] = 1;
		e->ai.clip[w] = clip;
		e->ai.ammo[weapon_info[w].ammo_type] = pool;
	}
public:
	// The weapon the player ends up with: the one the gun is switching to,
	// else the one in hand.
	int chosen() const { return p->fpgun_pending_weapon != -1 ? p->fpgun_pending_weapon : e->current_weapon; }
	void hold(int w)
	{
		e->current_weapon = w;
		e->ai.fire_wait.set(0);
	}
	int shots() const
	{
		int n = 0;
		for (Object *o = obj_first(); o; o = obj_next(o))
			n += o->type == uint32_t(OBJ_TYPE_WEAPON) && o->parent_handle == e->handle;
		return n;
	}
	static void clear_shots()
	{
		for (Object *o = obj_first(); o;) {
			Object *next = obj_next(o);
			if (o->type == uint32_t(OBJ_TYPE_WEAPON))
				obj_delete(o);
			o = next;
		}
	}
	static int count(const char *step)
	{
		int n = 0;
		for (const std::string &s : traced())
			n += s == step;
		return n;
	}
	// One frame of the controls with the fire button as given.
	void frame_with_fire(bool down, int ms = 16)
	{
		mouse_mark_button(CONTROL_MOUSE_LEFT, down);
		mouse_update();
		player_read_controls(p);
		timestamp_advance(ms);
	}
};

// Each action's default binding (a key, or a mouse button) triggers its
// handler; the wheel controls and the weapon controls are bound to keys here.
TEST_F(PlayerControl, EachActionReachesItsHandlerThroughTheBindings)
{
	constexpr int KEY_N = 49, KEY_B = 48, KEY_P = 25;
	ControlBindings &b = p->controls;
	control_bind_key(&b, CONTROL_NEXT_WEAPON, KEY_N, 0);
	control_bind_key(&b, CONTROL_PREV_WEAPON, KEY_B, 0);
	weapon_cycle_table[0].weapon_type = PISTOL;
	while (b.count < CONTROL_FIRST_WEAPON)
		control_add(&b, "", CONTROL_ONE_SHOT, -1, -1, -1);
	b.count = CONTROL_FIRST_WEAPON;
	ASSERT_EQ(control_add(&b, "Pistol", CONTROL_ONE_SHOT, KEY_P, -1, -1), CONTROL_FIRST_WEAPON);

	struct Case {
		int action;
		int mouse; // -1: the control's first key
		std::function<void(PlayerControl &)> setup;
		std::function<bool(PlayerControl &)> done;
	};
	const std::vector<Case> cases = {
		{CONTROL_FIRE_PRIMARY, CONTROL_MOUSE_LEFT, nullptr, [](PlayerControl &t) { return t.shots() == 1; }},
		{CONTROL_ALT_FIRE, CONTROL_MOUSE_RIGHT, [](PlayerControl &) { weapon_info[RIFLE].flags |= WEAPON_FLAG_ALT_ZOOM; },
		 [](PlayerControl &) { return count("player_toggle_zoom") == 1; }},
		{CONTROL_USE, -1, nullptr, [](PlayerControl &) { return count("player_use_key") == 1; }},
		{CONTROL_JUMP, -1, nullptr, [](PlayerControl &t) { return (t.e->entity_flags & EF_JUMPED) != 0; }},
		{CONTROL_CROUCH, -1, [](PlayerControl &t) { t.p->crouch_toggle = 1; },
		 [](PlayerControl &t) { return t.p->crouched == 1 && entity_is_crouching(t.e); }},
		{CONTROL_HOLSTER, -1, nullptr, [](PlayerControl &t) { return (t.e->entity_flags & EF_HOLSTERED) != 0; }},
		{CONTROL_RELOAD, -1, [](PlayerControl &t) { t.e->ai.clip[RIFLE] = 3; },
		 [](PlayerControl &t) { return entity_is_reloading(t.e); }},
		{CONTROL_NEXT_WEAPON, -1, nullptr, [](PlayerControl &) { return count("player_cycle_weapon") == 1; }},
		{CONTROL_PREV_WEAPON, -1, nullptr, [](PlayerControl &) { return count("player_cycle_weapon_back") == 1; }},
		{CONTROL_CHAT, -1, nullptr, [](PlayerControl &) { return count("multi_chat_begin") == 1; }},
		{CONTROL_TEAM_CHAT, -1, nullptr, [](PlayerControl &) { return count("multi_chat_begin") == 1; }},
		{CONTROL_MESSAGE_LOG, -1, nullptr, [](PlayerControl &) { return gamestate_pending() == GS_MESSAGE_LOG; }},
		{CONTROL_EXPLOSIVE_WEAPONS, -1, nullptr, [](PlayerControl &) { return count("player_cycle_weapon") == 1; }},
		{CONTROL_FIRST_WEAPON, -1, nullptr, [](PlayerControl &t) { return t.chosen() == PISTOL; }},
	};
	const uint32_t flags_before = weapon_info[RIFLE].flags;
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "action " << c.action);
		hold(RIFLE);
		p->fpgun_pending_weapon = -1;
		e->entity_flags &= ~(EF_JUMPED | EF_HOLSTERED | EF_RELOADING);
		e->ai.clip[RIFLE] = 30;
		traced().clear();
		gamestate_cancel_request();
		if (c.setup)
			c.setup(*this);
		// Nothing happens before the press.
		mouse_update();
		player_read_controls(p);
		EXPECT_FALSE(c.done(*this));
		const int key = b.controls[c.action].key1;
		if (c.mouse >= 0)
			mouse_mark_button(c.mouse, true);
		else
			key_mark(key, true, 0);
		mouse_update();
		player_read_controls(p);
		EXPECT_TRUE(c.done(*this));
		mouse_update();
		player_read_controls(p);
		EXPECT_TRUE(c.done(*this)) << "a second frame held";
		if (c.mouse >= 0)
			mouse_mark_button(c.mouse, false);
		else
			key_mark(key, false, 0);
		mouse_update();
		player_read_controls(p);
		clear_shots();
		weapon_info[RIFLE].flags = flags_before;
		p->crouch_toggle = 0;
		if (p->crouched && entity_uncrouch(e))
			p->crouched = 0;
	}
}

TEST_F(PlayerControl, HeldSemiAutomaticFiresOncePerPress)
{
	hold(PISTOL);
	for (int frame = 0; frame < 60; frame++)
		frame_with_fire(true, 50);
	EXPECT_EQ(shots(), 1) << "three seconds held, six fire waits";
	frame_with_fire(false);
	// A new press fires at once, well within the half-second fire wait.
	frame_with_fire(true);
	EXPECT_EQ(shots(), 2);

	// A fully automatic weapon keeps firing while held.
	hold(RIFLE);
	for (int frame = 0; frame < 10; frame++)
		frame_with_fire(true, 100);
	EXPECT_EQ(shots(), 12);
}

// An empty weapon clicks on the press only, keeps failing while held, and
// tries again after 200 ms or its own fire wait when that is shorter.
TEST_F(PlayerControl, EmptyWeaponClicksOnPressesAndRetriesSoon)
{
	struct Case {
		int weapon;
		int retry_ms;
	} cases[] = {{RIFLE, 100}, {BLASTER, 200}};
	for (const Case &c : cases) {
		SCOPED_TRACE(weapon_info[c.weapon].name.c_str());
		give(c.weapon, 0, 0);
		hold(c.weapon);
		traced().clear();
		player_fire(p, 0, true);
		EXPECT_EQ(count("player_fire_fail_sound"), 1);
		EXPECT_EQ(e->ai.fire_wait.time_left(), c.retry_ms);
		EXPECT_EQ(shots(), 0);
		timestamp_advance(c.retry_ms - 1);
		player_fire(p, 0, false);
		EXPECT_EQ(e->ai.fire_wait.time_left(), 1) << "not tried again before its time";
		timestamp_advance(1);
		player_fire(p, 0, false);
		EXPECT_EQ(e->ai.fire_wait.time_left(), c.retry_ms) << "tried again, silently";
		EXPECT_EQ(count("player_fire_fail_sound"), 1);
	}
}

TEST_F(PlayerControl, FlameWeaponWithNothingLeftFails)
{
	hold(FLAME);
	e->ai.ammo[FLAME] = 1;
	player_fire(p, 0, true);
	EXPECT_TRUE(entity_weapon_is_firing(e->handle, FLAME));
	entity_stop_firing(e->handle, FLAME);
	hold(FLAME);
	e->ai.ammo[FLAME] = 0;
	traced().clear();
	player_fire(p, 0, true);
	EXPECT_FALSE(entity_weapon_is_firing(e->handle, FLAME));
	EXPECT_EQ(count("player_fire_fail_sound"), 1);
}

// Thrown at a wall within reach the charge is placed (the alternate throw),
// anywhere else it is thrown; either way the detonator comes up after the
// throw and the charge leaves at the delayed shot, from short of the wall.
TEST_F(PlayerControl, RemoteChargeAtAWallIsPlaced)
{
	struct Case {
		float wall_distance;
		bool placed;
	} cases[] = {{1.5f, true}, {6.0f, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "wall at " << c.wall_distance);
		e->eye_pos = {20.0f - c.wall_distance, 1.6f, 10};
		give(CHARGE, 0, 3);
		hold(CHARGE);
		player_fire(p, 0, true);
		EXPECT_EQ((p->flags & PLAYER_FLAG_ALT_FIRE) != 0, c.placed);
		EXPECT_EQ(p->pending_weapon, DETONATOR);
		EXPECT_TRUE(player_is_firing(p));
		EXPECT_EQ(shots(), 0) << "the charge leaves with the animation's delay";
		timestamp_advance(300);
		player_do_frame(p);
		ASSERT_EQ(shots(), 1);
		EXPECT_FALSE(player_is_firing(p));
		EXPECT_EQ(e->ai.ammo[CHARGE], 2);
		Weapon *w = nullptr;
		for (Object *o = obj_first(); o; o = obj_next(o))
			if (o->type == uint32_t(OBJ_TYPE_WEAPON))
				w = static_cast<Weapon *>(o);
		EXPECT_EQ((w->weapon_flags & WF_ALT_FIRE) != 0, c.placed);
		const float expect_x = c.placed ? e->eye_pos.x + 0.9f * c.wall_distance : e->eye_pos.x + 2.0f;
		EXPECT_NEAR(w->launch_pos.x, expect_x, 0.01f);
		player_do_frame(p);
		EXPECT_EQ(chosen(), DETONATOR);
		// (Deleting the charge asks for the charges again.)
		obj_delete(w);
		p->fpgun_pending_weapon = -1;
	}
}

TEST_F(PlayerControl, EmptyWeaponSwitchesToTheNextPreferred)
{
	struct Case {
		bool autoswitch, avoid_self_damage;
		int blaster_ammo;
		int expect;
	} cases[] = {
		{true, false, 50, BLASTER},
		{true, true, 50, PISTOL},   // the self-damaging first choice is passed over
		{false, false, 50, RIFLE},  // the option is off: no switch
		{true, false, 0, PISTOL},   // no ammunition for the first choice
	};
	for (const Case &c : cases) {
		give(BLASTER, 0, c.blaster_ammo);
		give(RIFLE, 0, 0);
		hold(RIFLE);
		p->fpgun_pending_weapon = -1;
		p->autoswitch_empty = c.autoswitch;
		p->avoid_self_damage = c.avoid_self_damage;
		player_out_of_ammo(p, 0);
		EXPECT_EQ(chosen(), c.expect) << c.autoswitch << c.avoid_self_damage << c.blaster_ammo;
	}
	for (int w = 0; w < NUM_TEST_WEAPONS; w++)
		e->ai.has_weapon[w] = w == RIFLE;
	p->avoid_self_damage = 0;
	EXPECT_EQ(player_pick_next_weapon(p), -1);
}

// A weapon that stops firing empty hands over to the next preferred one; one
// that was not firing, or still has rounds, stays. (Pins a changed behaviour:
// the gun was not told of the stop.)
TEST_F(PlayerControl, AnEmptyWeaponThatStopsFiringGivesWay)
{
	struct Case {
		bool firing;
		int rounds;
		int expect;
	} cases[] = {{true, 0, PISTOL}, {false, 0, RIFLE}, {true, 5, RIFLE}};
	for (const Case &c : cases) {
		give(BLASTER, 0, 0);
		give(RIFLE, 0, c.rounds);
		hold(RIFLE);
		p->fpgun_pending_weapon = -1;
		p->autoswitch_empty = 1;
		e->ai.weapon_firing[RIFLE] = c.firing ? 1 : 0;
		entity_stop_firing(e->handle, RIFLE);
		EXPECT_EQ(chosen(), c.expect) << c.firing << " " << c.rounds;
	}
}

TEST_F(PlayerControl, FiringAtAMonitorLeavesItWithoutAShot)
{
	hold(RIFLE);
	player_set_viewing_monitor(p);
	p->used_object = 5;
	player_fire(p, 0, true);
	EXPECT_FALSE(player_is_viewing_monitor(p));
	EXPECT_EQ(p->used_object, -1);
	EXPECT_EQ(shots(), 0);
	EXPECT_EQ(e->ai.fire_wait.time_left(), 100);
}

TEST_F(PlayerControl, DeadMultiplayerPlayerRespawnsOnTwoPressesASecondApart)
{
	multi_state.active = true;
	multi_state.server = true;
	player_respawn_press_reset();
	p->entity_handle = -1;
	player_do_action(p, CONTROL_FIRE_PRIMARY, true);
	timestamp_advance(999);
	player_do_action(p, CONTROL_FIRE_PRIMARY, true);
	player_do_action(p, CONTROL_FIRE_PRIMARY, false);
	EXPECT_EQ(count("multi_respawn_player"), 0);
	timestamp_advance(1);
	player_do_action(p, CONTROL_ALT_FIRE, true);
	EXPECT_EQ(count("multi_respawn_player"), 1);
	player_do_action(p, CONTROL_FIRE_PRIMARY, true);
	EXPECT_EQ(count("multi_respawn_player"), 1) << "the count starts again";
	player_do_action(p, CONTROL_RELOAD, true);
	player_do_action(p, CONTROL_CHAT, true);
	EXPECT_EQ(count("multi_chat_begin"), 1);
}

} // namespace
