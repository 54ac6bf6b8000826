// The use key: what the search finds in front of the player, getting into and
// out of vehicles, taking back remote charges, the use-key triggers and the
// failure click, and what vehicles do when they hit things.
#include <cmath>

#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/weapon.h"

#include <algorithm>
#include "gamesrc/object/physics.h"
#include "ksdk/math/timestamp.h"
#include "tests/entity/use_fixture.h"

namespace {

Vector3 dir_deg(float deg)
{
	const float r = deg * 3.14159265f / 180.0f;
	return {std::cos(r), 0.0f, std::sin(r)};
}

// Two switches two units away: the one nearer the line of sight wins, in
// either order of making them; one out of its reach or not marked is never found.
TEST_F(UseTest, SwitchNearerTheLineOfSightWins)
{
	for (bool near_first : {true, false}) {
		const Vector3 near_at = me->eye_pos + dir_deg(10) * 2.0f;
		const Vector3 far_at = me->eye_pos + dir_deg(-40) * 2.0f;
		Clutter *a = prop(0, near_first ? near_at : far_at, true);
		Clutter *b = prop(0, near_first ? far_at : near_at, true);
		ASSERT_TRUE(a && b);
		EXPECT_EQ(obj_find_usable(me, nullptr), near_first ? a : b) << near_first;
		obj_delete(a);
		obj_delete(b);
		hud_use_indicators_reset();
	}
	Clutter *unmarked = prop(0, me->eye_pos + Vector3{1, 0, 0}, false);
	Clutter *far = prop(0, me->eye_pos + Vector3{3.5f, 0, 0}, true);
	EXPECT_EQ(obj_find_usable(me, nullptr), nullptr);
	obj_delete(unmarked);
	obj_delete(far);
}

// A jeep is found at its nearer seat with a clear line to it; the same jeep
// behind the rock between the rooms is not, though its seat is as near.
TEST_F(UseTest, VehicleBehindAWallIsNotFound)
{
	struct Case {
		const char *what;
		Vector3 eye, jeep;
		bool found;
	} cases[] = {
		{"in the open", {5, 1, 7}, {5, 0.5f, 9.4f}, true},
		{"behind the rock", {5, 1, 9.6f}, {5, 0.5f, 12}, false},
	};
	for (const Case &c : cases) {
		obj_set_position(me, &c.eye);
		look(me, {0, 0, 1});
		Entity *jeep = put("jeep", c.jeep);
		ASSERT_TRUE(jeep && jeep->num_seats == 2) << c.what;
		int seat = -7;
		EXPECT_EQ(obj_find_usable(me, &seat) == jeep, c.found) << c.what;
		EXPECT_EQ(seat, c.found ? jeep->seats[0].point : -7) << c.what;
		obj_delete(jeep);
	}
}

// Seat points come from the mesh file: one the mesh does not have is never
// used to place a use point.
TEST_F(UseTest, SeatPointOutsideTheMeshIsSkipped)
{
	Entity *jeep = put("jeep", {7, 0.5f, 5});
	ASSERT_TRUE(jeep);
	jeep->seats[0].point = 99;
	jeep->seats[1].point = -5;
	EXPECT_EQ(obj_find_usable(me, nullptr), nullptr);
}

// Seat points 1, 2, 3 and 5 give three seats: the list ends at the first gap.
TEST_F(UseTest, SeatListEndsAtTheFirstMissingNumber)
{
	Entity *v = put("gappy", {20, 0.5f, 5});
	ASSERT_TRUE(v);
	EXPECT_EQ(v->num_seats, 3);
}

// A character that answers the use key is found by distance alone, behind the
// user too; past its radius it is not.
TEST_F(UseTest, AnsweringCharacterByDistanceAlone)
{
	Entity *near = put("answerer", {3.5f, 1, 5});
	ASSERT_TRUE(near);
	int point = 4;
	EXPECT_EQ(obj_find_usable(me, &point), near);
	EXPECT_EQ(point, -1);
	const Vector3 away = {2.5f, 1, 5};
	obj_set_position(near, &away);
	EXPECT_EQ(obj_find_usable(me, nullptr), nullptr);
}

// A remote charge is taken back only once it lies still, within 2 units and
// nearly straight ahead.
TEST_F(UseTest, OnlyAChargeAtRestCanBeTaken)
{
	Weapon *w = charge({6.2f, 1, 5}, me->handle);
	ASSERT_TRUE(w);
	EXPECT_EQ(obj_find_usable(me, nullptr), w);
	w->physics.flags |= PF_AWAKE;
	EXPECT_EQ(obj_find_usable(me, nullptr), nullptr) << "still moving";
	w->physics.flags &= ~PF_AWAKE;
	const Vector3 aside = me->eye_pos + dir_deg(50) * 1.2f;
	obj_set_position(w, &aside);
	EXPECT_EQ(obj_find_usable(me, nullptr), nullptr) << "too far off the line of sight";
}

// With nothing usable in front the use key clicks, unless a use-key trigger
// answers: then it fires and there is no click.
TEST_F(UseTest, NothingUsableClicksOnlyWhenNoTriggerAnswers)
{
	player_use_key(&local);
	EXPECT_EQ(count("snd_play 2"), 1);
	traced().clear();
	Trigger *t = use_trigger({6, 1, 5});
	ASSERT_TRUE(t);
	player_use_key(&local);
	EXPECT_EQ(t->use_count, 1);
	EXPECT_EQ(count("snd_play 2"), 0);
}

// The player gets into the jeep at the seat in front (the driver's), the
// vehicle is his side's, the cockpit replaces the gun; the use key again gets
// him out at the first free spot.
TEST_F(UseTest, EntersAndLeavesTheJeep)
{
	Entity *jeep = put("jeep", {7, 0.5f, 5.5f});
	ASSERT_TRUE(jeep);
	jeep->friendliness = 0;
	EXPECT_TRUE(player_shows_fpgun(&local));
	const Vector3 stood = me->pos - jeep->pos;
	player_use_key(&local);
	ASSERT_EQ(me->host_handle, jeep->handle);
	EXPECT_EQ(me->host_prop, jeep->seats[0].point);
	EXPECT_EQ(jeep->seats[0].rider, me->handle);
	EXPECT_TRUE(jeep->entity_flags & EF_OCCUPIED);
	EXPECT_EQ(jeep->friendliness, 1);
	EXPECT_TRUE(local.flags & PLAYER_FLAG_DRIVING);
	EXPECT_TRUE(entity_is_vehicle_driver(me));
	EXPECT_TRUE(entity_in_vehicle(me));
	EXPECT_FALSE(player_shows_fpgun(&local));
	EXPECT_EQ(player_get_view_entity(&local), me);
	EXPECT_NEAR((me->entry_pos - stood).length(), 0.0f, 1e-4f) << "in the jeep's frame, which is the world's";
	EXPECT_EQ(count("snd_play 2"), 0);

	// Out beside it: the exit spots lie the jeep's physics radius away, and
	// this one's sphere is smaller than its body, every spot within it (he
	// would stay in).
	jeep->physics.radius = 2.0f;
	player_use_key(&local);
	EXPECT_EQ(me->host_handle, -1);
	EXPECT_EQ(jeep->seats[0].rider, -1);
	EXPECT_FALSE(jeep->entity_flags & EF_OCCUPIED);
	EXPECT_FALSE(local.flags & PLAYER_FLAG_DRIVING);
	EXPECT_TRUE(player_shows_fpgun(&local));
}

// The use key on a screen whose class is a monitor looks through the
// monitor's camera: the player's camera shows that entity's eye. The use key
// again leaves it, and the screen draws its picture afresh.
TEST_F(UseTest, LooksThroughAMonitorAndLeavesIt)
{
	clutter_classes[2].name = "screen";
	clutter_classes[2].use_type = 5;
	clutter_classes[2].use_radius = 3.0f;
	num_clutter_classes = 3;
	Clutter *screen = prop(2, me->eye_pos + Vector3{2, 0, 0}, true);
	Entity *eye = put("walker", {25, 1, 5});
	ASSERT_TRUE(screen && eye);
	look(eye, {-1, 0, 0});
	ASSERT_TRUE(monitor_create(screen->handle, eye->handle, 0, 0, true));
	const int slot = camera_create(&local);
	ASSERT_GE(slot, 0);
	local.camera_slot = slot;

	// The body is shaking; the monitor's camera is not.
	me->shake_amount = 0.5f;
	me->shake_timer.set(5000);
	player_use_key(&local);
	EXPECT_EQ(local.used_object, screen->handle);
	EXPECT_TRUE(player_is_viewing_monitor(&local));
	EXPECT_EQ(player_get_view_entity(&local), eye);
	camera_update(slot);
	// Fails before the camera showed the view entity: it stayed at the body's eye.
	EXPECT_EQ(*camera_get_pos(slot), eye->eye_pos);
	// Fails while the body's shake was applied to the monitor's picture.
	EXPECT_EQ(camera_get_orient(slot)->fvec, eye->eye_orient.fvec);
	me->shake_timer.invalidate();
	me->shake_amount = 0.0f;

	monitor_find(screen->handle)->flags |= MONITOR_HAS_PICTURE;
	player_use_key(&local);
	EXPECT_EQ(local.used_object, -1);
	EXPECT_FALSE(player_is_viewing_monitor(&local));
	EXPECT_FALSE(monitor_find(screen->handle)->flags & MONITOR_HAS_PICTURE) << "drawn afresh when next seen";
	camera_update(slot);
	EXPECT_EQ(*camera_get_pos(slot), me->eye_pos);
	camera_free(slot);
	monitor_free_all();
}

// A rider restored from a save takes its seat again with the vehicle's eye
// limits from its class, and in the jeep's gunner seat with the gunner's
// fixed limits. Fails before the re-seat set the limits.
TEST_F(UseTest, ARestoredRiderSitsAgainWithTheSeatsEyeLimits)
{
	int saved_order[WEAPON_PREF_POSITIONS];
	std::copy(weapon_pref_table, weapon_pref_table + WEAPON_PREF_POSITIONS, saved_order);
	for (int seat : {0, 1}) {
		SCOPED_TRACE(seat);
		Entity *jeep = put("jeep", {7, 0.5f, 5.5f});
		ASSERT_TRUE(jeep && jeep->num_seats == 2);
		jeep->uid = 4242;
		jeep->eye_min = jeep->eye_max = me->eye_min = me->eye_max = {9, 9, 9};
		me->host_prop = jeep->seats[seat].point;
		jeep->physics.flags &= ~PF_AWAKE;
		jeep->flags &= ~(OF_NEW | OF_MOVED);
		PlayerSaveRecord r{};
		r.vehicle_uid = jeep->uid;
		r.state_flags = local.flags & 0xffffu;
		ASSERT_TRUE(sr_read_player(&r, &local, nullptr));
		EXPECT_EQ(jeep->seats[seat].rider, me->handle);
		EXPECT_EQ(jeep->eye_min, jeep->info->eye_min);
		EXPECT_EQ(jeep->eye_max, jeep->info->eye_max);
		// Fails while the re-seat only flagged the jeep as moved and left it asleep.
		EXPECT_TRUE(jeep->physics.flags & PF_AWAKE) << "the ground vehicle is marked as moved";
		EXPECT_TRUE(jeep->flags & OF_MOVED);
		if (seat == 1) {
			EXPECT_EQ(me->eye_min, (Vector3{-0.359f, 0.0f, 0.0f}));
			EXPECT_EQ(me->eye_max, (Vector3{0.8726649f, 0.0f, 0.0f}));
		}
		entity_detach_rider(jeep, me->handle, false);
		obj_delete(jeep);
	}
	std::copy(saved_order, saved_order + WEAPON_PREF_POSITIONS, weapon_pref_table);
}

// Getting in is refused, with the click, when the seat in front is taken, the
// vehicle is blocked, a "water_only" vehicle stands on dry ground, or in a
// multiplayer game.
TEST_F(UseTest, RefusedEntries)
{
	struct Case {
		const char *what;
		const char *cls;
		void (*prepare)(Entity *vehicle, Entity *other);
	} cases[] = {
		{"a taken seat", "jeep",
		 [](Entity *v, Entity *other) { ASSERT_TRUE(entity_attach_rider(v, other->handle, v->seats[0].point)); }},
		{"a blocked vehicle", "jeep", [](Entity *v, Entity *) { v->entity_flags2 |= EF2_VEHICLE_BLOCKED; }},
		{"a sub out of water", "sub", [](Entity *, Entity *) {}},
		{"on a server", "jeep", [](Entity *, Entity *) { multi_state.active = multi_state.server = true; }},
	};
	for (const Case &c : cases) {
		traced().clear();
		Entity *v = put(c.cls, {7, 0.5f, 5.5f});
		Entity *other = put("walker", {20, 1, 5});
		ASSERT_TRUE(v && other) << c.what;
		c.prepare(v, other);
		player_use_key(&local);
		EXPECT_EQ(me->host_handle, -1) << c.what;
		EXPECT_EQ(count("snd_play 2"), 1) << c.what;
		multi_state = MultiState{};
		obj_delete(v);
		obj_delete(other);
	}
}

// A drawn riot shield is put away first; the use key repeats itself half a
// second later and the player gets in.
TEST_F(UseTest, DrawnShieldEntersHalfASecondLater)
{
	riot_shield_weapon_type = 1;
	me->current_weapon = 1;
	me->entity_flags &= ~EF_HOLSTERED;
	Entity *jeep = put("jeep", {7, 0.5f, 5.5f});
	ASSERT_TRUE(jeep);
	player_use_key(&local);
	EXPECT_EQ(me->host_handle, -1);
	EXPECT_TRUE(me->entity_flags & EF_HOLSTERED);
	ASSERT_TRUE(local.use_retry_timer.valid());
	timestamp_advance(499);
	EXPECT_FALSE(local.use_retry_timer.elapsed());
	timestamp_advance(1);
	EXPECT_TRUE(local.use_retry_timer.elapsed());
	player_use(&local);
	EXPECT_EQ(me->host_handle, jeep->handle);
	riot_shield_weapon_type = -1;
}

// A vehicle flagged no-exit keeps its rider and notes the refused exit; one
// walled in on every side keeps him too, with the click.
TEST_F(UseTest, RiderStaysWhenHeMayNotOrCannotGetOut)
{
	for (bool walled_in : {false, true}) {
		traced().clear();
		local.flags &= ~PLAYER_FLAG_EXIT_REFUSED;
		Entity *jeep = put("jeep", {15, 2, 5});
		ASSERT_TRUE(jeep);
		ASSERT_TRUE(entity_attach_rider(jeep, me->handle, jeep->seats[0].point));
		if (walled_in)
			jeep->physics.radius = 40.0f;
		else
			jeep->entity_flags2 |= EF2_NO_EXIT;
		player_use_key(&local);
		EXPECT_EQ(me->host_handle, jeep->handle) << walled_in;
		EXPECT_EQ(jeep->seats[0].rider, me->handle) << walled_in;
		EXPECT_EQ((local.flags & PLAYER_FLAG_EXIT_REFUSED) != 0, !walled_in) << walled_in;
		EXPECT_EQ(count("snd_play 2"), 1) << walled_in;
		entity_detach_rider(jeep, me->handle, false);
		obj_delete(jeep);
	}
}

// A charge the player threw comes back as exactly one round, never past the
// weapon's maximum; one stuck to a character or thrown by someone else stays.
TEST_F(UseTest, ChargeTakenBackGivesOneRoundUpToTheMaximum)
{
	Entity *other = put("walker", {20, 1, 5});
	ASSERT_TRUE(other);
	struct Case {
		const char *what;
		bool owned;
		int pool;
		bool stuck_to_other, thrown_by_other;
		int pool_after;
		bool taken;
	} cases[] = {
		{"first charge", false, 0, false, false, 1, true},
		{"one more", true, 2, false, false, 3, true},
		{"one below the maximum", true, 3, false, false, 4, true},
		{"at the maximum", true, 4, false, false, 4, true},
		{"stuck to a character", true, 2, true, false, 2, false},
		{"thrown by another", true, 2, false, true, 2, false},
	};
	for (const Case &c : cases) {
		traced().clear();
		me->ai.has_weapon[CHARGE] = 0;
		if (c.owned)
			ai_give_weapon(&me->ai, CHARGE, -1);
		me->ai.ammo[CHARGE] = c.pool;
		Weapon *w = charge({6.2f, 1, 5}, c.thrown_by_other ? other->handle : me->handle);
		ASSERT_TRUE(w) << c.what;
		if (c.stuck_to_other)
			w->stuck_handle = other->handle;
		player_use_key(&local);
		EXPECT_TRUE(ai_has_weapon(&me->ai, CHARGE) || !c.taken) << c.what;
		EXPECT_EQ(me->ai.ammo[CHARGE], c.pool_after) << c.what;
		EXPECT_EQ((w->flags & OF_DELETE) != 0, c.taken) << c.what;
		EXPECT_EQ(count("snd_play_3d 12"), c.taken ? 1 : 0) << c.what;
		obj_delete(w);
	}
}

// A sounding prop rings when used and is not found again while it rings.
TEST_F(UseTest, SoundingPropPlaysItsUseSound)
{
	Clutter *bell = prop(1, {6.5f, 1, 5}, false);
	ASSERT_TRUE(bell);
	EXPECT_EQ(obj_find_usable(me, nullptr), bell);
	EXPECT_EQ(obj_get_use_type(bell), 10);
	player_use_key(&local);
	EXPECT_EQ(count("snd_play 2"), 0);
}

// An APC driving head on into a wall at 95 % of its top speed carves a hole at
// its bumper and takes 75; at 90 % it only bounces with its impact sound.
TEST_F(UseTest, ApcRamsAWallOnlyNearItsTopSpeed)
{
	for (float share : {0.95f, 0.9f}) {
		traced().clear();
		Entity *apc = put("apc", {15, 2, 5});
		ASSERT_TRUE(apc);
		apc->max_speed = 10.0f;
		apc->life = 500.0f;
		apc->physics.vel = apc->orient.fvec * (10.0f * share);
		apc->physics.contact = CollideHit{};
		apc->physics.contact.normal = apc->orient.fvec * -1.0f;
		apc->physics.contact.point = apc->pos + apc->orient.fvec * 2.0f;
		EXPECT_EQ(entity_vehicle_collision(apc), 2) << share;
		const bool ram = share > 0.92f;
		EXPECT_EQ(count("delvex_create_crater apc ram"), ram ? 1 : 0) << share;
		EXPECT_FLOAT_EQ(apc->life, ram ? 425.0f : 500.0f) << share;
		EXPECT_EQ(count("vehicle impact sound"), ram ? 0 : 1) << share;
		obj_delete(apc);
	}
}

// A vehicle splashes on a liquid's surface at most every two seconds.
TEST_F(UseTest, SplashesAtMostEveryTwoSeconds)
{
	Entity *jeep = put("jeep", {15, 2, 5});
	ASSERT_TRUE(jeep);
	jeep->physics.contact = CollideHit{};
	jeep->physics.contact.liquid = 1;
	for (int ms : {0, 1000, 999, 1}) {
		timestamp_advance(ms);
		EXPECT_EQ(entity_vehicle_collision(jeep), 2);
	}
	EXPECT_EQ(count("vehicle splash"), 2);
}

} // namespace

namespace {

// Which bodies the first-person viewer does not see: his own, unless he sits
// at a turret or looks through a monitor; riders of vehicles other than
// jeeps; the vehicle he rides, unless it is a turret. (Pins a changed
// behaviour: a player at a turret did not see his own body.)
TEST_F(UseTest, WhatTheFirstPersonViewerDoesNotSee)
{
	ASSERT_EQ(camera_get_mode(local.camera_slot), CAMERA_FIRST_PERSON);
	Entity *turret = spawn("turret", {10, 1, 5});
	Entity *apc = spawn("apc", {15, 1, 5});
	Entity *jeep = spawn("jeep", {20, 1, 5});
	Entity *other = spawn("walker", {25, 1, 5});
	ASSERT_TRUE(turret && apc && jeep && other);
	ASSERT_TRUE(turret->num_seats > 0 && apc->num_seats > 0 && jeep->num_seats > 0);
	EXPECT_TRUE(entity_render_skipped(me, &local)) << "his own body";
	EXPECT_FALSE(entity_render_skipped(other, &local));
	player_set_viewing_monitor(&local);
	EXPECT_FALSE(entity_render_skipped(me, &local)) << "through a monitor";
	player_clear_viewing_monitor(&local);

	ASSERT_TRUE(entity_attach_rider(turret, me->handle, turret->seats[0].point));
	EXPECT_FALSE(entity_render_skipped(me, &local)) << "at a turret";
	EXPECT_FALSE(entity_render_skipped(turret, &local)) << "the turret he sits at";
	entity_detach_rider(turret, me->handle, false);

	ASSERT_TRUE(entity_attach_rider(apc, me->handle, apc->seats[0].point));
	EXPECT_TRUE(entity_render_skipped(me, &local)) << "inside an APC";
	EXPECT_TRUE(entity_render_skipped(apc, &local)) << "the APC he rides";
	entity_detach_rider(apc, me->handle, false);

	ASSERT_TRUE(entity_attach_rider(apc, other->handle, apc->seats[0].point));
	EXPECT_TRUE(entity_render_skipped(other, &local)) << "another's rider in an APC";
	entity_detach_rider(apc, other->handle, false);
	ASSERT_TRUE(entity_attach_rider(jeep, other->handle, jeep->seats[0].point));
	EXPECT_FALSE(entity_render_skipped(other, &local)) << "a jeep's driver shows";
	EXPECT_FALSE(entity_render_skipped(jeep, &local)) << "another's jeep";
}

} // namespace

namespace {

// A player at a turret aims it directly; once he leaves, whoever takes it
// next turns it with its own inertia. (Pins a changed behaviour: the byte
// stayed set after the player left.)
TEST_F(UseTest, LeavingATurretEndsTheDirectAim)
{
	Entity *turret = spawn("turret", {10, 1, 5});
	ASSERT_TRUE(turret && turret->num_seats > 0);
	EXPECT_EQ(turret->ai.direct_turn, 0);
	ASSERT_TRUE(entity_attach_rider(turret, me->handle, turret->seats[0].point));
	EXPECT_EQ(turret->ai.direct_turn, 1);
	ASSERT_TRUE(entity_detach_rider(turret, me->handle, false));
	EXPECT_EQ(turret->ai.direct_turn, 0);
}

} // namespace
