/*
 * Follows weapon objects from creation to deletion: the record and physics flags they start with,
 * tracers, lifetime, homing, the proximity fuse, sticking to a host and what going off does to
 * others. Most tests fire a weapon, overwrite a few of its fields to reach the moment of interest,
 * and call weapon_move, weapon_find_target or weapon_update_stuck directly instead of running
 * whole frames. Two clocks matter here: weapon_move spends frame_time from a weapon's lifetime,
 * while the target search timer runs on the game clock, which moves only when a test advances it.
 */
#include <cmath>

#include "gamesrc/weapon/trail.h"
#include "tests/weapon/weapon_obj_fixture.h"

namespace {

TEST_F(WeaponObjTest, CreationRefusesBadTypesAndAFullPool)
{
	// The first index past the table, then a negative one.
	EXPECT_EQ(fire(num_weapon_types, {5, 5, 5}, {0, 0, 1}), nullptr);
	EXPECT_EQ(fire(-1, {5, 5, 5}, {0, 0, 1}), nullptr);
	EXPECT_EQ(fire(BULLET, {50, 5, 5}, {0, 0, 1}), nullptr) << "outside every room";
	// The refused calls above must not have used up a slot, or fewer than 50 would fit here.
	for (int i = 0; i < 50; i++)
		ASSERT_NE(fire(BULLET, {5, 5, 5}, {0, 0, 1}), nullptr) << i;
	EXPECT_EQ(fire(BULLET, {5, 5, 5}, {0, 0, 1}), nullptr);
	EXPECT_EQ(weapon_count_live(), 50);
}

TEST_F(WeaponObjTest, CreationFillsTheRecordAndThePhysics)
{
	Entity *g = guard({2, 1, 2});
	ASSERT_NE(g, nullptr);
	g->friendliness = 3;
	Weapon *w = fire(RIFLE, {5, 5, 5}, {1, 0, 0}, g->handle);
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(w->info_index, RIFLE);
	EXPECT_EQ(w->info, &weapon_info[RIFLE]);
	// Life and lifetime are separate: life is the object's health, and the lifetime of 2 s is the
	// table's default, since the rifle sets none.
	EXPECT_FLOAT_EQ(w->life, 10);
	EXPECT_FLOAT_EQ(w->lifetime_left, 2);
	EXPECT_FLOAT_EQ(w->pierce_power_left, 1);
	EXPECT_EQ(w->shooter_friendliness, 3);
	EXPECT_EQ(w->stuck_handle, -1);
	EXPECT_EQ(w->target_handle, -1);
	EXPECT_EQ(w->parent_handle, g->handle);
	EXPECT_TRUE(w->flags & OF_ALPHA);
	EXPECT_EQ(w->physics.collide_flags, WEAPON_COLLIDE_LIQUID);
	EXPECT_FLOAT_EQ(w->physics.vel.x, 300);
	EXPECT_EQ(weapon_first(), w);
	// Alt fire is passed as an argument and not as a flag, yet it ends up in weapon_flags beside
	// the impact fuse.
	Weapon *second = weapon_create(GRENADE, -1, {5, 5, 5}, facing({0, 0, 1}), true, WF_IMPACT_FUSE);
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(weapon_next(w), second) << "appended at the tail";
	// A weapon without a shooter gets friendliness 1.
	EXPECT_EQ(second->shooter_friendliness, 1);
	EXPECT_EQ(second->weapon_flags, WF_IMPACT_FUSE | WF_ALT_FIRE);
	EXPECT_EQ(second->material, 2);
	EXPECT_EQ(weapon_obj_from_handle(second->handle), second);
	// The handle is a live one but belongs to a guard, so the lookup checks the object's type as
	// well.
	EXPECT_EQ(weapon_obj_from_handle(g->handle), nullptr);

	// The physics flags: the base word, gravity, no bounce for piercing shots,
	// push regions for slow ones.
	struct {
		int type;
		uint32_t flags;
	} cases[] = {
		{BULLET, 0x80000870u},
		{RIFLE, 0x80000870u | PF_NO_BOUNCE},
		{GRENADE, 0x80000870u | PF_GRAVITY | PF_PUSHABLE},
		{ROCKET, 0x80000870u | PF_PUSHABLE},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.type);
		Weapon *x = fire(c.type, {5, 5, 5}, {0, 0, 1});
		ASSERT_NE(x, nullptr);
		// The three masked groups are left out of the comparison, so the expected words hold just
		// the flags that follow from the weapon type.
		EXPECT_EQ(x->physics.flags & ~(PF_STOPPED_MASK | PF_IN_PHYSICS | PF_INTEGRATED), c.flags);
	}
}

// The table's frequency of 2 is the number of plain rounds between two tracers, so the cycle is
// three shots long and shots 0 and 3 of the six are tracers. A tracer flies at 0.275 of the table
// speed: 300 * 0.275 = 82.5.
TEST_F(WeaponObjTest, EveryThirdShotOfATracerGunIsATracerAtReducedSpeed)
{
	Entity *g = guard({2, 1, 2});
	std::vector<bool> tracers;
	for (int i = 0; i < 6; i++) {
		Weapon *w = fire(BULLET, {5, 5, 5}, {0, 0, 1}, g->handle);
		ASSERT_NE(w, nullptr);
		tracers.push_back(w->weapon_flags & WF_TRACER);
		EXPECT_FLOAT_EQ(w->physics.vel.z, (w->weapon_flags & WF_TRACER) ? 82.5f : 300.0f);
	}
	EXPECT_EQ(tracers, (std::vector<bool>{true, false, false, true, false, false}));
	// Without a shooter there is nothing to count; in multiplayer there are none.
	EXPECT_FALSE(fire(BULLET, {5, 5, 5}, {0, 0, 1})->weapon_flags & WF_TRACER);
}

TEST_F(WeaponObjTest, LifetimeRunsOutAndOnlyExplosiveKindsGoOff)
{
	Weapon *bullet = fire(BULLET, {5, 5, 5}, {0, 0, 1});
	Weapon *charge = fire(CHARGE, {5, 5, 5}, {0, 0, 1});
	// Less than one frame of 1/60 s, so a single weapon_move uses it up.
	bullet->lifetime_left = 0.01f;
	charge->lifetime_left = 0.01f;
	weapon_move(bullet);
	weapon_move(charge);
	EXPECT_TRUE(bullet->flags & OF_DELETE);
	// A remote charge never expires; something must set its life to 0.
	EXPECT_FALSE(charge->flags & OF_DELETE);
	// The lifetime is not even counted down, which is why a hundred more moves change nothing.
	EXPECT_FLOAT_EQ(charge->lifetime_left, 0.01f);
	for (int i = 0; i < 100; i++)
		weapon_move(charge);
	EXPECT_FALSE(charge->flags & OF_DELETE);
	charge->life = 0;
	weapon_move(charge);
	EXPECT_TRUE(charge->flags & OF_DELETE);
}

// The time since launch is taken from the lifetime spent: 29 steps of 1/60 s come to 0.483 s,
// short of the wakeup of 0.5 s, and the 30th reaches it. From then on a search that finds nothing
// sets the timer 200 ms ahead.
TEST_F(WeaponObjTest, HomingWaitsForWakeupThenSearchesEvery200ms)
{
	Weapon *w = fire(ROCKET, {2, 5, 5}, {1, 0, 0});
	ASSERT_NE(w, nullptr);
	const int made_at = game_clock;
	// 29 frames of 1/60 s: still within the wakeup, no search.
	for (int i = 0; i < 29; i++) {
		weapon_move(w);
		timestamp_advance(17);
	}
	EXPECT_LE(w->target_search_timer.stamp, made_at) << "not searched yet";
	// The 30th frame reaches 0.5 s: the first search, none found.
	weapon_move(w);
	EXPECT_EQ(w->target_handle, -1);
	EXPECT_EQ(w->target_search_timer.time_left(), 200);
	Entity *g = guard({12, 4.5f, 5});
	ASSERT_NE(g, nullptr);
	// Checks at 0, 17 and so on up to 187 ms all fall before the timer is due. The last advance
	// brings the clock to 204 ms, so the next move searches again.
	for (int ms = 0; ms < 199; ms += 17) {
		weapon_move(w);
		ASSERT_EQ(w->target_handle, -1) << "the next search waits for the timer, " << ms << " ms";
		timestamp_advance(17);
	}
	weapon_move(w);
	EXPECT_EQ(w->target_handle, g->handle);
}

// weapon_find_target ignores the search timer: three calls without a clock advance give three
// fresh answers. It also overwrites the old target, with -1 when nobody qualifies.
TEST_F(WeaponObjTest, TargetSearchTakesTheNearestVisibleEntityInTheCone)
{
	// The closest of all, about 3 m away, but behind the rocket.
	Entity *near_behind = guard({1, 4.5f, 5});
	Entity *far_ahead = guard({15, 4.5f, 5});
	Entity *near_ahead = guard({8, 4.5f, 5});
	Entity *beyond_wall = guard({25, 4.5f, 5});
	// About 4 m away and 76 degrees off the flight direction, which is outside the cone; the 90 in
	// the table is therefore not measured to each side.
	Entity *out_of_cone = guard({5, 4.5f, 9});
	ASSERT_TRUE(near_behind && far_ahead && near_ahead && beyond_wall && out_of_cone);
	Weapon *w = fire(ROCKET, {4, 5, 5}, {1, 0, 0});
	weapon_find_target(w);
	EXPECT_EQ(w->target_handle, near_ahead->handle);
	near_ahead->entity_flags |= EF_DYING;
	weapon_find_target(w);
	// The guard ahead is 11 m away and the one outside the cone about 4 m, so this result shows
	// the cone test at work.
	EXPECT_EQ(w->target_handle, far_ahead->handle);
	far_ahead->flags |= OF_HIDDEN;
	weapon_find_target(w);
	EXPECT_EQ(w->target_handle, -1) << "the guard beyond the wall is not seen";
}

TEST_F(WeaponObjTest, SteeringTurnsByTheGainAndKeepsTheSpeed)
{
	Entity *g = guard({10, 5, 9});
	Weapon *w = fire(ROCKET, {10, 5, 2}, {1, 0, 0});
	ASSERT_TRUE(g && w);
	w->target_handle = g->handle;
	float d = 0;
	weapon_steer_to_target(w, &d);
	// The distance comes back through the pointer and is measured to the guard's position, z 9 -
	// 2, not to its eyes.
	EXPECT_FLOAT_EQ(d, 7);
	const float k = frame_time * WEAPON_HOMING_GAIN;
	// The guard lies at a right angle to the flight, so one step adds k along z to the unit
	// direction; scaling the normalized sum by 20 keeps the speed.
	const Vector3 expect = Vector3{1, 0, k}.normalized() * 20.0f;
	EXPECT_NEAR(w->physics.vel.x, expect.x, 1e-4f);
	EXPECT_NEAR(w->physics.vel.z, expect.z, 1e-4f);
	EXPECT_NEAR(w->physics.vel.length(), 20.0f, 1e-4f);
}

// The fuse needs an explosive type, a target within the damage radius of 3 and a target off the
// nose. The rows change one condition at a time from the first, which is the one that goes off.
TEST_F(WeaponObjTest, ProximityFuse)
{
	struct {
		const char *what;
		int type;
		float angle_deg;
		float distance;
		bool goes_off;
	} cases[] = {
		{"2 m, 40 degrees off", ROCKET, 40, 2, true},
		{"2 m, straight ahead", ROCKET, 0, 2, false},
		{"4 m, 40 degrees off", ROCKET, 40, 4, false},
		{"energy, 2 m, 40 degrees off", HOMER, 40, 2, false},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		// Each case starts from an empty level, so a guard left from the last one cannot matter.
		obj_delete_all_but_persistent();
		weapon_list_init();
		const float a = c.angle_deg * 3.14159265f / 180.0f;
		const Vector3 from = {10, 5, 5};
		Entity *g = guard(from + Vector3{std::cos(a), 0, std::sin(a)} * c.distance);
		Weapon *w = fire(c.type, from, {1, 0, 0});
		ASSERT_TRUE(g && w);
		w->target_handle = g->handle;
		w->lifetime_left = w->info->lifetime - 1.0f; // past the wakeup
		w->physics.vel = {0, 0, 0};               // steering keeps a zero speed
		weapon_move(w);
		EXPECT_EQ(w->life <= 0, c.goes_off);
		// The same weapon_move that triggers the fuse also flags the weapon for deletion.
		EXPECT_EQ((w->flags & OF_DELETE) != 0, c.goes_off);
	}
}

// A search runs only while the target is -1. With the clock a second on and no guard left, a
// search would have written -1, so the unchanged handle shows that none ran.
TEST_F(WeaponObjTest, AStaleTargetIsNeitherSteeredToNorReplaced)
{
	Entity *g = guard({15, 5, 5});
	Weapon *w = fire(ROCKET, {5, 5, 5}, {1, 0, 0});
	const int stale = g->handle;
	w->target_handle = stale;
	w->lifetime_left = 2;
	obj_delete(g);
	const Vector3 v = w->physics.vel;
	timestamp_advance(1000);
	weapon_move(w);
	EXPECT_EQ(w->target_handle, stale);
	EXPECT_FLOAT_EQ(w->physics.vel.x, v.x);
	EXPECT_FALSE(w->flags & OF_DELETE);
}

TEST_F(WeaponObjTest, StuckWeaponsFollowTheirHostAndComeLoose)
{
	Entity *g = guard({10, 1, 5});
	Weapon *w = fire(CHARGE, {10, 2, 4}, {0, 0, 1});
	ASSERT_TRUE(g && w);
	w->stuck_handle = g->handle;
	// Position and orientation are kept in the host's own frame, so they turn with the host.
	w->stick_pos = {0, 1, -1};
	w->stick_orient = mat_identity;
	Vector3 p = {12, 1, 5};
	obj_set_position(g, &p);
	g->orient = facing({1, 0, 0});
	weapon_update_stuck();
	// (0, 1, -1) in a frame facing +x is one up and one back along -x.
	EXPECT_NEAR(w->pos.x, 11, 1e-5f);
	EXPECT_NEAR(w->pos.y, 2, 1e-5f);
	EXPECT_NEAR(w->pos.z, 5, 1e-5f);
	EXPECT_NEAR(w->orient.fvec.x, 1, 1e-5f);

	// A host that is dying but still exists frees the weapon and wakes its physics; a host that no
	// longer exists, as below, takes the weapon with it.
	g->entity_flags |= EF_DYING;
	weapon_update_stuck();
	EXPECT_EQ(w->stuck_handle, -1) << "a dying host lets go";
	EXPECT_TRUE(w->physics.flags & PF_AWAKE);

	Entity *h = guard({5, 1, 5});
	w->stuck_handle = h->handle;
	obj_delete(h);
	weapon_update_stuck();
	EXPECT_TRUE(w->flags & OF_DELETE) << "its host is gone";
}

// Whoever reacts to a grenade or a charge (fleeing it or shooting at it)
// turns on its thrower when it goes off; a rocket going off changes nobody's
// target.
TEST_F(WeaponObjTest, AThrownChargeGoingOffTurnsItsWatchersOnTheThrower)
{
	const struct {
		int type;
		bool turns;
	} cases[] = {{GRENADE, true}, {CHARGE, true}, {ROCKET, false}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.type);
		Entity *thrower = guard({2, 1, 2});
		Entity *watcher = guard({10, 1, 5});
		Entity *other = guard({14, 1, 5});
		Weapon *w = fire(c.type, {12, 5, 5}, {0, 0, 1}, thrower->handle);
		watcher->ai.target = w->handle;
		other->ai.target = -1;
		// Life at or below 0 makes the next weapon_move set the weapon off, whatever lifetime it
		// has left.
		w->life = -1;
		weapon_move(w);
		ASSERT_TRUE(w->flags & OF_DELETE);
		EXPECT_EQ(watcher->ai.target, c.turns ? thrower->handle : w->handle);
		// Someone who was not targeting the weapon keeps what they had, here no target.
		EXPECT_EQ(other->ai.target, -1);
		obj_delete_all_but_persistent();
		weapon_list_init();
	}
}

// A charge counts for the entity whose handle it carries as parent, and only while its life is
// above 0 and it is not flagged for deletion. Life is put back to 10 before the flag is set, so
// that each condition is tested alone.
TEST_F(WeaponObjTest, LiveRemoteCharges)
{
	Entity *g = guard({10, 1, 5});
	Player p;
	p.entity_handle = g->handle;
	EXPECT_FALSE(player_has_live_remote_charge(&p));
	Weapon *w = fire(CHARGE, {5, 5, 5}, {0, 0, 1}, g->handle);
	EXPECT_TRUE(player_has_live_remote_charge(&p));
	EXPECT_TRUE(entity_has_live_remote_charge(g));
	EXPECT_FALSE(player_has_live_remote_charge(nullptr));
	w->life = 0;
	EXPECT_FALSE(entity_has_live_remote_charge(g));
	w->life = 10;
	obj_flag_for_deletion(w);
	EXPECT_FALSE(entity_has_live_remote_charge(g));
}

TEST_F(WeaponObjTest, DeletionUnlinksAndAPassDeletesSpentShots)
{
	Weapon *a = fire(BULLET, {5, 5, 5}, {0, 0, 1});
	Weapon *b = fire(BULLET, {5, 5, 6}, {0, 0, 1});
	Weapon *c = fire(CHARGE, {5, 5, 7}, {0, 0, 1});
	// obj_delete unlinks at once, so the list and the count are right without a pass in between.
	obj_delete(b);
	EXPECT_EQ(weapon_next(a), c);
	EXPECT_EQ(weapon_count_live(), 2);
	a->lifetime_left = 0.001f;
	frame();
	frame();
	EXPECT_EQ(weapon_count_live(), 1);
	EXPECT_EQ(weapon_first(), c);
}

// The knife reaches 2 m and the guard is 1.5 m away. The swing is worked out inside weapon_create,
// so the object comes back already flagged for deletion and no move is needed.
TEST_F(WeaponObjTest, AMeleeSwingResolvesAtOnce)
{
	Entity *g = guard({10, 5, 5});
	ASSERT_NE(g, nullptr);
	Weapon *w = fire(KNIFE, {8.5f, 5, 5}, {1, 0, 0});
	ASSERT_NE(w, nullptr) << "the swing object is still returned";
	EXPECT_TRUE(w->flags & OF_DELETE);
}

} // namespace
