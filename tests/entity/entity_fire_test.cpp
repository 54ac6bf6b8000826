#include <cmath>
#include <cstring>

#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/object/obj_pair.h"
#include "g_solid/light.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/effects/youfired.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/multi/net_history.h"
#include "tests/entity/entity_fixture.h"

namespace {

using entity_tbl::Class;

// The debris thrown and spent shells ejected, by mesh or class name.
std::vector<std::string> thrown;
void record_thrown(const char *step, const char *detail)
{
	if (!strcmp(step, "debris_create") || !strcmp(step, "entity_eject_shell"))
		thrown.push_back(std::string(step) + ":" + (detail ? detail : ""));
}

// Weapon types of the tests, by index.
enum { PISTOL, RIFLE, GRENADE, SHOTGUN, HANDGUN, ROCKETS, FLAME, BURST, KNIFE, NUM_TEST_WEAPONS };

class EntityFire : public EntityTest {
protected:
	Player player;

	void SetUp() override
	{
		EntityTest::SetUp();
		num_weapon_types = NUM_TEST_WEAPONS;
		struct Def {
			const char *name;
			int clip, max, projectiles;
			float wait, spread;
			uint32_t flags, flags2;
		};
		const Def defs[NUM_TEST_WEAPONS] = {
			{"Pistol", 12, 100, 1, 0.5f, 2.0f, 0, 0},
			{"Rifle", 30, 200, 1, 0.1f, 3.0f, 0, 0},
			{"grenade", 0, 10, 1, 1.0f, 0.0f, 0, 0},
			{"Shotgun", 6, 40, 8, 0.8f, 6.0f, WEAPON_FLAG_ALT_FIRE, 0},
			{"12mm handgun", 12, 100, 1, 0.05f, 1.0f, 0, 0},
			{"Rocket Launcher", 1, 10, 1, 1.0f, 0.0f, 0, 0},
			{"flamethrower", 100, 500, 1, 0.1f, 0.0f, WEAPON_FLAG_CONTINUOUS_FIRE, WEAPON_FLAG2_FLAME},
			{"burst gun", 30, 200, 1, 0.2f, 0.0f, WEAPON_FLAG_BURST_PRIMARY, 0},
			{"knife", 0, 0, 1, 0.5f, 0.0f, WEAPON_FLAG_MELEE, 0},
		};
		for (int i = 0; i < NUM_TEST_WEAPONS; i++) {
			WeaponInfo &w = weapon_info[i];
			w.name = defs[i].name;
			w.clip_size = defs[i].clip;
			w.max_ammo = defs[i].max;
			w.num_projectiles = defs[i].projectiles;
			w.fire_wait = w.alt_fire_wait = defs[i].wait;
			w.spread = w.alt_spread = w.ai_spread = w.ai_alt_spread = defs[i].spread;
			w.flags = defs[i].flags;
			w.flags2 = defs[i].flags2;
			w.ammo_type = i;
			w.clip_reload_time = 3.0f;
		}
		weapon_info[BURST].burst_count = 3;
		weapon_info[KNIFE].impact_delay[0] = 0.25f;
		weapon_find_named_types();
		read({Class("soldier"), Class("twin").set("$Flags:", "(\"linked_primaries\")"),
		      Class("sniper").set("$Flags:", "(\"sub\")"), Class("jet").set("$Flags:", "(\"fighter\")")});
		game_set_difficulty(3);
	}

	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		thrown.clear();
		if (camera_slot_in_use(player.camera_slot))
			camera_free(player.camera_slot);
		// The player is this fixture's own: the next test's reset must not
		// reach it through the local player once it is gone.
		if (player_local == &player)
			player_local = nullptr;
		EntityTest::TearDown();
		weapon_find_named_types();
		game_set_difficulty(3);
	}

	Entity *make(const char *cls, int weapon, int clip, int pool)
	{
		Entity *e = entity_new(entity_class_by_name(cls), "", -1, {0, 0, 0}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
				       0, -1);
		EXPECT_NE(e, nullptr);
		e->eye_pos = {0, 1, 0};
		e->eye_orient = Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
		e->ai.has_weapon[weapon] = 1;
		e->current_weapon = e->ai.weapon = weapon;
		e->ai.clip[weapon] = clip;
		e->ai.ammo[weapon_info[weapon].ammo_type] = pool;
		return e;
	}
	Entity *make_player(int weapon, int clip, int pool)
	{
		Entity *e = make("soldier", weapon, clip, pool);
		e->flags |= OF_PLAYER;
		e->controller = &player;
		return e;
	}

	// The projectiles the entity has made, oldest first.
	static std::vector<Weapon *> shots(const Entity *e)
	{
		std::vector<Weapon *> out;
		for (Object *o = obj_first(); o; o = obj_next(o))
			if (o->type == uint32_t(OBJ_TYPE_WEAPON) && o->parent_handle == e->handle)
				out.push_back(static_cast<Weapon *>(o));
		return out;
	}
	static void pass_ms(int ms) { timestamp_advance(ms); }
};

TEST_F(EntityFire, ReloadSplitsThePoolIntoTheClip)
{
	struct Case {
		bool player;
		int weapon, clip, pool, want_clip, want_pool;
	};
	// A player's reload moves rounds from the pool; the AI keeps its pool
	// except with rockets.
	const Case cases[] = {
		{true, RIFLE, 10, 7, 17, 0},
		{true, RIFLE, 10, 100, 30, 80},
		{false, RIFLE, 10, 100, 30, 100},
		{false, ROCKETS, 0, 5, 1, 4},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << weapon_info[c.weapon].name.c_str() << " " << c.clip << "+" << c.pool);
		Entity *e = c.player ? make_player(c.weapon, c.clip, c.pool) : make("soldier", c.weapon, c.clip, c.pool);
		ASSERT_TRUE(entity_start_reload(e, false, false));
		EXPECT_TRUE(entity_is_reloading(e));
		// The table's 3 s reload takes 2 s.
		pass_ms(1990);
		entity_update_reload(e);
		EXPECT_EQ(e->ai.clip[c.weapon], c.clip);
		pass_ms(20);
		entity_update_reload(e);
		EXPECT_FALSE(entity_is_reloading(e));
		EXPECT_EQ(e->ai.clip[c.weapon], c.want_clip);
		EXPECT_EQ(entity_weapon_ammo(e, c.weapon), c.want_pool);
	}
}

TEST_F(EntityFire, ReloadRefusalsAndAbandon)
{
	Entity *p = make_player(RIFLE, 30, 50);
	EXPECT_FALSE(entity_start_reload(p, false, false)) << "a full clip";
	Entity *empty = make_player(RIFLE, 5, 0);
	EXPECT_FALSE(entity_start_reload(empty, false, false)) << "nothing in the pool";

	// A weapon change during the reload abandons it: the clip is not filled.
	Entity *e = make_player(RIFLE, 10, 100);
	e->ai.has_weapon[PISTOL] = 1;
	ASSERT_TRUE(entity_start_reload(e, false, false));
	EXPECT_FALSE(entity_start_reload(e, false, false)) << "already reloading";
	e->current_weapon = PISTOL;
	e->ai.clip[PISTOL] = 5;
	entity_update_reload(e);
	EXPECT_FALSE(entity_is_reloading(e));
	e->current_weapon = RIFLE;
	pass_ms(2500);
	entity_update_reload(e);
	EXPECT_EQ(e->ai.clip[RIFLE], 10);
	EXPECT_EQ(entity_weapon_ammo(e, RIFLE), 100);

	// An AI with an empty pool is refilled instead of reloading; its rockets
	// spent, it takes its class's own weapon.
	Entity *ai = make("soldier", RIFLE, 5, 0);
	EXPECT_FALSE(entity_start_reload(ai, false, false));
	EXPECT_EQ(entity_weapon_ammo(ai, RIFLE), 200);
	entity_classes[entity_class_by_name("soldier")].default_primary = PISTOL;
	Entity *rocketeer = make("soldier", ROCKETS, 0, 0);
	EXPECT_FALSE(entity_start_reload(rocketeer, false, false));
	EXPECT_EQ(rocketeer->current_weapon, PISTOL);
	EXPECT_EQ(rocketeer->ai.clip[PISTOL], 12);
	EXPECT_EQ(entity_weapon_ammo(rocketeer, PISTOL), 100);
	EXPECT_TRUE(rocketeer->ai.fire_wait.valid() && !rocketeer->ai.fire_wait.elapsed());
}

TEST_F(EntityFire, GiveAmmoClampsAndReloadsAnEmptyClip)
{
	Entity *e = make_player(PISTOL, 0, -3);
	weapon_info[PISTOL].max_ammo = 40;
	entity_give_ammo(e, PISTOL, 50);
	// A negative pool counts as empty; the empty clip in hand starts a reload
	// from the clamped pool.
	EXPECT_TRUE(entity_is_reloading(e));
	EXPECT_EQ(e->reload_clip, 12);
	EXPECT_EQ(e->reload_pool, 28);
	// Rounds given during the reload reach the pool it ends with.
	entity_give_ammo(e, PISTOL, 5);
	EXPECT_EQ(e->reload_pool, 33);
	EXPECT_EQ(entity_weapon_ammo(e, PISTOL), 40);
	weapon_info[PISTOL].ammo_type = -1;
	entity_give_ammo(e, PISTOL, 5);
	EXPECT_EQ(entity_weapon_ammo(e, PISTOL), 0) << "a weapon without ammunition takes none";
}

TEST_F(EntityFire, ReplayedShotCosts)
{
	Entity *e = make_player(RIFLE, 10, 20);
	e->ai.has_weapon[FLAME] = 1;
	e->ai.clip[FLAME] = 3;
	e->ai.ammo[FLAME] = 150;
	entity_consume_ammo(e, RIFLE, false);
	EXPECT_EQ(entity_weapon_ammo(e, RIFLE), 19);
	entity_consume_ammo(e, FLAME, false);
	EXPECT_EQ(e->ai.clip[FLAME], 100);
	EXPECT_EQ(entity_weapon_ammo(e, FLAME), 50);
	entity_consume_ammo(e, FLAME, false);
	EXPECT_EQ(entity_weapon_ammo(e, FLAME), 0) << "never below empty";
	Entity *ai = make("soldier", RIFLE, 10, 20);
	entity_consume_ammo(ai, RIFLE, false);
	EXPECT_EQ(entity_weapon_ammo(ai, RIFLE), 20) << "only players' shots are replayed";
}

TEST_F(EntityFire, ShotgunDoubleBarrel)
{
	Entity *e = make_player(SHOTGUN, 6, 0);
	entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(e).size(), 16u);
	EXPECT_EQ(e->ai.clip[SHOTGUN], 4);
	EXPECT_TRUE(e->entity_flags2 & EF2_DOUBLE_SHOT);

	// One shell left: alternate fire, one barrel.
	Entity *last = make_player(SHOTGUN, 1, 0);
	entity_fire_primary(last, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(last).size(), 8u);
	EXPECT_EQ(last->ai.clip[SHOTGUN], 0);
	EXPECT_FALSE(last->entity_flags2 & EF2_DOUBLE_SHOT);

	// The AI fires one barrel.
	Entity *ai = make("soldier", SHOTGUN, 6, 0);
	entity_fire_primary(ai, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(ai).size(), 8u);
}

TEST_F(EntityFire, ZeroSpreadKeepsTheExactDirection)
{
	const Vector3 ahead = {0, 0, 1};
	auto all_exact = [&](const Entity *e) {
		const std::vector<Weapon *> made = shots(e);
		EXPECT_FALSE(made.empty());
		for (const Weapon *w : made)
			if (w->orient.fvec.x != ahead.x || w->orient.fvec.y != ahead.y || w->orient.fvec.z != ahead.z)
				return false;
		return true;
	};
	Entity *plain = make("soldier", SHOTGUN, 6, 0);
	entity_fire_primary(plain, false, false, nullptr, nullptr, nullptr);
	EXPECT_FALSE(all_exact(plain)) << "a spread of 6 degrees strays";
	for (const Weapon *w : shots(plain))
		EXPECT_GE(w->orient.fvec.dot(ahead), std::cos(6.0f * 1.8f * 0.0174533f) - 1e-5f);

	Entity *no_spread = make("soldier", SHOTGUN, 6, 0);
	no_spread->entity_flags2 |= EF2_NO_SPREAD;
	entity_fire_primary(no_spread, false, false, nullptr, nullptr, nullptr);
	EXPECT_TRUE(all_exact(no_spread));

	entity_classes[entity_class_by_name("twin")].flags2 |= ECF2_PERFECT_AIM;
	Entity *perfect = make("twin", SHOTGUN, 6, 0);
	entity_fire_primary(perfect, false, false, nullptr, nullptr, nullptr);
	EXPECT_TRUE(all_exact(perfect));

	// An AI shooting at a remote charge: the charge lies straight ahead.
	weapon_info[GRENADE].name = "remote charge";
	weapon_find_named_types();
	Entity *at_charge = make("soldier", SHOTGUN, 6, 0);
	Weapon *charge = weapon_create(GRENADE, -1, {0, 1, 10}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), false, 0);
	ASSERT_NE(charge, nullptr);
	at_charge->ai.target = charge->handle;
	entity_fire_primary(at_charge, false, false, nullptr, nullptr, nullptr);
	EXPECT_TRUE(all_exact(at_charge));
}

TEST_F(EntityFire, HandgunSpreadGrowsWithQuickShots)
{
	game_set_difficulty(1);
	Entity *e = make_player(HANDGUN, 12, 0);
	const float want[] = {1.0f, 1.4f, 1.8f};
	for (float f : want) {
		entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
		EXPECT_NEAR(e->handgun_spread, f, 1e-4f);
		EXPECT_NEAR(entity_weapon_spread(e, HANDGUN, false, false), f, 1e-4f);
		pass_ms(100);
	}
	pass_ms(200);
	entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
	EXPECT_FLOAT_EQ(e->handgun_spread, 1.0f) << "a pause of 0.3 s resets it";

	game_set_difficulty(0);
	Entity *easy = make_player(HANDGUN, 12, 0);
	for (int i = 0; i < 3; i++) {
		entity_fire_primary(easy, false, false, nullptr, nullptr, nullptr);
		pass_ms(100);
	}
	EXPECT_FLOAT_EQ(easy->handgun_spread, 1.0f);
	EXPECT_EQ(shots(easy).size(), 3u);
	// The AI's spread scales with the difficulty: 1.8 on easy.
	Entity *ai = make("soldier", RIFLE, 30, 0);
	EXPECT_FLOAT_EQ(entity_weapon_spread(ai, RIFLE, false, false), 3.0f * 1.8f);
}

TEST_F(EntityFire, LinkedPrimariesFireFromEachMuzzle)
{
	EntityClass &twin = entity_classes[entity_class_by_name("twin")];
	twin.primary_muzzles.add(0);
	twin.primary_muzzles.add(1);
	Entity *e = make("twin", RIFLE, 30, 0);
	entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(e).size(), 2u);
	EXPECT_EQ(e->ai.clip[RIFLE], 28);
	EXPECT_EQ(e->ai.muzzle, 0);
	EntityClass &soldier = entity_classes[entity_class_by_name("soldier")];
	soldier.primary_muzzles.add(0);
	soldier.primary_muzzles.add(1);
	Entity *single = make("soldier", RIFLE, 30, 0);
	entity_fire_primary(single, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(single).size(), 1u);
	EXPECT_EQ(single->ai.muzzle, 1);
	pass_ms(1000);
	entity_fire_primary(single, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(single->ai.muzzle, 0) << "the next shot leaves from the other muzzle";
}

TEST_F(EntityFire, ShotsThatDoNotHappen)
{
	// A sub's muzzle above water fails and arms the fire timer.
	Entity *sub = make("sniper", RIFLE, 30, 0);
	entity_fire_primary(sub, false, false, nullptr, nullptr, nullptr);
	EXPECT_TRUE(shots(sub).empty());
	EXPECT_TRUE(sub->ai.fire_wait.valid() && !sub->ai.fire_wait.elapsed());

	// The fire timer holds the next shot; a burst's follow-up ignores it.
	Entity *ai = make("soldier", RIFLE, 30, 0);
	entity_fire_primary(ai, false, false, nullptr, nullptr, nullptr);
	entity_fire_primary(ai, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(ai).size(), 1u);
	entity_fire_primary(ai, true, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(ai).size(), 2u);

	// A player with an empty clip does not fire; one that does not own the
	// weapon, a holstered or dying one neither.
	Entity *empty = make_player(RIFLE, 0, 10);
	entity_fire_primary(empty, false, false, nullptr, nullptr, nullptr);
	Entity *unowned = make_player(RIFLE, 30, 0);
	unowned->ai.has_weapon[RIFLE] = 0;
	entity_fire_primary(unowned, false, false, nullptr, nullptr, nullptr);
	Entity *holstered = make_player(RIFLE, 30, 0);
	holstered->entity_flags |= EF_HOLSTERED;
	entity_fire_primary(holstered, false, false, nullptr, nullptr, nullptr);
	for (const Entity *e : {empty, unowned, holstered})
		EXPECT_TRUE(shots(e).empty());

	// Burst, flame and delayed shots are only armed here.
	Entity *burst = make("soldier", BURST, 30, 0);
	entity_fire_primary(burst, false, false, nullptr, nullptr, nullptr);
	EXPECT_TRUE(shots(burst).empty());
	EXPECT_EQ(burst->ai.burst_shots, 3);
	Entity *flame = make_player(FLAME, 100, 0);
	entity_fire_primary(flame, false, false, nullptr, nullptr, nullptr);
	EXPECT_TRUE(shots(flame).empty());
	EXPECT_TRUE(entity_weapon_is_firing(flame->handle, FLAME));
	Entity *knife = make("soldier", KNIFE, 0, 0);
	entity_fire_primary(knife, false, false, nullptr, nullptr, nullptr);
	EXPECT_TRUE(shots(knife).empty());
	EXPECT_TRUE(knife->ai.delayed_shot[0].valid());
	pass_ms(250);
	EXPECT_TRUE(knife->ai.delayed_shot[0].elapsed());
	// A burst's follow-up of a delayed weapon is delayed as well: it costs its
	// round now and leaves its projectile to the delay.
	weapon_info[RIFLE].impact_delay[0] = 0.1f;
	Entity *delayed = make("soldier", RIFLE, 30, 0);
	entity_fire_primary(delayed, true, false, nullptr, nullptr, nullptr);
	EXPECT_TRUE(shots(delayed).empty());
	EXPECT_TRUE(delayed->ai.delayed_shot[0].valid() && !delayed->ai.delayed_shot[0].elapsed());
	EXPECT_EQ(delayed->ai.clip[RIFLE], 29);
}

TEST_F(EntityFire, AiAmmunitionInSinglePlayer)
{
	// An AI's rifle never runs dry; its rockets do, and it falls back to its
	// class's own weapon.
	Entity *rifle = make("soldier", RIFLE, 0, 0);
	entity_fire_primary(rifle, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(rifle).size(), 1u);
	entity_classes[entity_class_by_name("soldier")].default_primary = PISTOL;
	Entity *rockets = make("soldier", ROCKETS, 1, 1);
	entity_fire_primary(rockets, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(rockets).size(), 1u);
	EXPECT_EQ(rockets->ai.clip[ROCKETS], 0);
	// Its next rocket waits 4 s.
	EXPECT_GE(rockets->ai.fire_wait.time_left(), 4000);
	rockets->ai.ammo[ROCKETS] = 0;
	pass_ms(4300);
	entity_fire_primary(rockets, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(rockets).size(), 1u);
	EXPECT_EQ(rockets->current_weapon, PISTOL);
}

TEST_F(EntityFire, AiAimsAtATargetOnlyWithinTheCone)
{
	Entity *ai = make("soldier", RIFLE, 30, 0);
	Entity *target = make("soldier", RIFLE, 30, 0);
	ai->ai.target = target->handle;
	const Vector3 start = ai->eye_pos;
	struct Case {
		float degrees;
		bool at_target;
	};
	for (const Case c : {Case{60.0f, false}, Case{30.0f, true}}) {
		const float a = c.degrees * 0.0174533f;
		target->eye_pos = start + Vector3{std::sin(a), 0, std::cos(a)} * 10.0f;
		Matrix3 orient;
		entity_aim_at_target(ai, start, &orient);
		const Vector3 want = c.at_target ? (target->eye_pos - start).normalized() : ai->eye_orient.fvec;
		EXPECT_NEAR(orient.fvec.dot(want), 1.0f, 1e-5f) << c.degrees;
	}
	// A player's shot keeps the eye's aim.
	Entity *p = make_player(RIFLE, 30, 0);
	p->ai.target = target->handle;
	Matrix3 orient;
	entity_aim_at_target(p, p->eye_pos, &orient);
	EXPECT_NEAR(orient.fvec.z, 1.0f, 1e-6f);
}

TEST_F(EntityFire, ReplayedPoseMustBeThisShootersMuzzle)
{
	const Matrix3 ahead({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	const float inf = INFINITY, nan = NAN;
	struct Case {
		const char *what;
		Vector3 pos;
		Matrix3 orient;
		bool fires;
	};
	const Case cases[] = {
		{"at the eye", {0.2f, 1.1f, 0.3f}, ahead, true},
		{"at the edge of reach", {0, 1, 2.0f}, ahead, true},
		{"too far from the eye", {0, 1, 50}, ahead, false},
		{"infinite position", {inf, 1, 0}, ahead, false},
		{"not a number", {0, nan, 0}, ahead, false},
		{"not a unit direction", {0, 1, 0}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 3}), false},
		{"infinite direction", {0, 1, 0}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, inf}), false},
	};
	for (const Case &c : cases) {
		Entity *e = make_player(RIFLE, 30, 0);
		e->physics.radius = 0.0f;
		Weapon *made = nullptr;
		entity_fire_primary(e, false, false, &made, &c.pos, &c.orient);
		EXPECT_EQ(made != nullptr, c.fires) << c.what;
		if (made) {
			EXPECT_TRUE(made->pos.x == c.pos.x && made->pos.y == c.pos.y && made->pos.z == c.pos.z) << c.what;
		}
	}
}

// The secondary weapon flies at the AI's target, costs one from the pool and
// waits its fire wait; an empty pool or a running timer stops it, a burst
// weapon only arms its burst.
TEST_F(EntityFire, SecondaryFire)
{
	Entity *ai = make("soldier", RIFLE, 30, 0);
	ai->ai.has_weapon[GRENADE] = 1;
	ai->ai.secondary_weapon = GRENADE;
	ai->ai.ammo[GRENADE] = 2;
	Entity *target = make("soldier", RIFLE, 30, 0);
	Vector3 there = {0, 1, 10};
	obj_set_position(target, &there);
	ai->ai.target = target->handle;
	entity_fire_secondary(ai, false);
	ASSERT_EQ(shots(ai).size(), 1u);
	const Weapon *g = shots(ai)[0];
	EXPECT_NEAR(g->orient.fvec.z, 1.0f, 1e-4f) << "aimed at the target, off the eye's +x";
	EXPECT_EQ(ai->ai.ammo[GRENADE], 1);
	EXPECT_TRUE(ai->ai.alt_fire_wait.valid() && !ai->ai.alt_fire_wait.elapsed());
	entity_fire_secondary(ai, false);
	EXPECT_EQ(shots(ai).size(), 1u) << "the timer holds the next throw";
	pass_ms(1000);
	entity_fire_secondary(ai, false);
	EXPECT_EQ(shots(ai).size(), 2u);
	EXPECT_EQ(ai->ai.ammo[GRENADE], 0);
	pass_ms(1000);
	entity_fire_secondary(ai, false);
	EXPECT_EQ(shots(ai).size(), 2u) << "an empty pool";
	EXPECT_TRUE(ai->ai.alt_fire_wait.valid() && !ai->ai.alt_fire_wait.elapsed());

	Entity *burst = make("soldier", RIFLE, 30, 0);
	burst->ai.has_weapon[BURST] = 1;
	burst->ai.secondary_weapon = BURST;
	burst->ai.ammo[BURST] = 10;
	entity_fire_secondary(burst, false);
	EXPECT_TRUE(shots(burst).empty());
	EXPECT_EQ(burst->ai.alt_burst_shots, 3);
}

TEST_F(EntityFire, HolsterDrawAndRemoveAll)
{
	Entity *e = make_player(FLAME, 100, 10);
	entity_start_firing(e->handle, FLAME, false);
	e->ai.delayed_shot[0].set(100);
	EXPECT_EQ(entity_holster_weapon(e), 0);
	EXPECT_TRUE(entity_weapon_is_holstered(e));
	EXPECT_FALSE(entity_weapon_is_firing(e->handle, FLAME));
	EXPECT_FALSE(e->ai.delayed_shot[0].valid());
	EXPECT_NE(entity_holster_weapon(e), 0) << "already away";
	entity_unholster_weapon(e);
	EXPECT_FALSE(entity_weapon_is_holstered(e));
	// A player's holster timer refuses; nothing in hand refuses.
	player.holster_timer.set(500);
	EXPECT_NE(entity_holster_weapon(e), 0);
	player.holster_timer.invalidate();
	Entity *unarmed = make("soldier", RIFLE, 0, 0);
	unarmed->current_weapon = -1;
	EXPECT_NE(entity_holster_weapon(unarmed), 0);
	// A weapon no longer owned is not drawn again.
	EXPECT_EQ(entity_holster_weapon(e), 0);
	e->ai.has_weapon[FLAME] = 0;
	entity_unholster_weapon(e);
	EXPECT_TRUE(entity_weapon_is_holstered(e));

	e->ai.has_weapon[RIFLE] = 1;
	e->ai.clip[RIFLE] = 30;
	entity_remove_all_weapons(e);
	EXPECT_FALSE(entity_weapon_is_holstered(e));
	EXPECT_EQ(e->current_weapon, -1);
	for (int w : {FLAME, RIFLE}) {
		EXPECT_FALSE(e->ai.has_weapon[w]);
		EXPECT_EQ(e->ai.clip[w], 0);
		EXPECT_EQ(e->ai.ammo[weapon_info[w].ammo_type], 0);
	}
}

TEST_F(EntityFire, AlternateModeAndSilencerMasks)
{
	Entity *e = make_player(HANDGUN, 12, 10);
	entity_weapon_alt_mode_on(e, HANDGUN);
	EXPECT_TRUE(entity_weapon_in_alt_mode(e, HANDGUN));
	EXPECT_TRUE(entity_weapon_zoomed(e, HANDGUN)) << "the handgun's silencer";
	EXPECT_TRUE(player.custom_mode_timer.valid());
	EXPECT_FALSE(entity_weapon_in_alt_mode(e, PISTOL));
	entity_weapon_alt_mode_off(e, HANDGUN);
	EXPECT_FALSE(entity_weapon_in_alt_mode(e, HANDGUN));
	EXPECT_FALSE(entity_weapon_zoomed(e, HANDGUN));
	// Weapons past 31 have no bit; a multiplayer game changes nothing.
	e->alt_mode_mask = e->silencer_mask = 0xFFFFFFFFu;
	EXPECT_FALSE(entity_weapon_in_alt_mode(e, 32));
	EXPECT_FALSE(entity_weapon_zoomed(e, -1));
	entity_weapon_alt_mode_off(e, 40);
	EXPECT_EQ(e->alt_mode_mask, 0xFFFFFFFFu);
	e->alt_mode_mask = e->silencer_mask = 0;
	multi_state.active = true;
	entity_weapon_alt_mode_on(e, HANDGUN);
	EXPECT_FALSE(entity_weapon_in_alt_mode(e, HANDGUN));
	multi_state = MultiState{};
}

// A fighter's gun loop waits for the weapon's start delay; the riot stick's
// swing arms its two hits from the alternate impact delays, rounded.
TEST_F(EntityFire, StartingToFire)
{
	weapon_info[RIFLE].start_delay = 0.5f;
	Entity *jet = make("jet", RIFLE, 30, 0);
	entity_start_firing(jet->handle, RIFLE, false);
	EXPECT_TRUE(entity_weapon_is_firing(jet->handle, RIFLE));
	EXPECT_TRUE(jet->ai.hold_fire_time.valid());
	ASSERT_TRUE(jet->weapon_loop_delay.valid());
	pass_ms(499);
	EXPECT_FALSE(jet->weapon_loop_delay.elapsed());
	pass_ms(1);
	EXPECT_TRUE(jet->weapon_loop_delay.elapsed());
	entity_stop_firing(jet->handle, RIFLE);
	EXPECT_FALSE(entity_weapon_is_firing(jet->handle, RIFLE));
	EXPECT_FALSE(jet->weapon_loop_delay.valid());
	// Other classes have no delay; a reload refuses the start.
	Entity *soldier = make("soldier", RIFLE, 30, 0);
	entity_start_firing(soldier->handle, RIFLE, true);
	EXPECT_FALSE(soldier->weapon_loop_delay.valid());
	EXPECT_TRUE(soldier->ai.flags & AIF_ALT_FIRE);
	Entity *reloading = make("soldier", RIFLE, 30, 0);
	reloading->entity_flags |= EF_RELOADING;
	entity_start_firing(reloading->handle, RIFLE, false);
	EXPECT_FALSE(entity_weapon_is_firing(reloading->handle, RIFLE));

	weapon_info[KNIFE].name = "Riot Stick";
	weapon_find_named_types();
	weapon_info[KNIFE].alt_impact_delay[0] = 0.2496f;
	weapon_info[KNIFE].alt_impact_delay[1] = 0.0004f;
	weapon_info[KNIFE].alt_fire_wait = 0.7f;
	Entity *riot = make("soldier", KNIFE, 0, 0);
	riot->ai.delayed_shot[1].set(5000);
	entity_start_firing(riot->handle, KNIFE, true);
	ASSERT_TRUE(riot->ai.delayed_shot[0].valid());
	pass_ms(249);
	EXPECT_FALSE(riot->ai.delayed_shot[0].elapsed()) << "0.2496 s rounds to 250 ms";
	pass_ms(1);
	EXPECT_TRUE(riot->ai.delayed_shot[0].elapsed());
	EXPECT_FALSE(riot->ai.delayed_shot[1].elapsed()) << "a delay that rounds to 0 leaves its timer";
	EXPECT_FALSE(riot->ai.fire_wait.elapsed());
	pass_ms(450);
	EXPECT_TRUE(riot->ai.fire_wait.elapsed()) << "the alternate fire wait";
}

TEST_F(EntityFire, SpentClipFallsWhenItsPauseIsOverAndOnlyNearTheCamera)
{
	weapon_info[RIFLE].clip_mesh_name = "clip.k3d";
	weapon_info[RIFLE].clip_drop_pause = 0.3f; // about 200 ms
	// The local player watches from the origin.
	Entity *viewer = make_player(PISTOL, 12, 0);
	player.entity_handle = viewer->handle;
	player_local = &player;
	player.camera_slot = camera_create(&player);
	ASSERT_GE(player.camera_slot, 0);
	camera_get_entity(player.camera_slot)->pos = {0, 0, 0};
	gameplay_set_trace(record_thrown);

	Entity *near = make("soldier", RIFLE, 10, 100);
	near->pos = {7.9f, 0, 0};
	Entity *far = make("soldier", RIFLE, 10, 100);
	far->pos = {8.1f, 0, 0};
	Entity *no_model = make("soldier", PISTOL, 5, 100);
	for (Entity *e : {near, far, no_model})
		ASSERT_TRUE(entity_start_reload(e, true, false));
	pass_ms(150);
	for (Entity *e : {near, far, no_model})
		entity_update_reload(e);
	EXPECT_TRUE(thrown.empty());
	pass_ms(100);
	for (Entity *e : {near, far, no_model})
		entity_update_reload(e);
	EXPECT_EQ(thrown, std::vector<std::string>{"debris_create:clip.k3d"});
	pass_ms(500);
	entity_update_reload(near);
	EXPECT_EQ(thrown.size(), 1u) << "one clip per reload";
}

TEST_F(EntityFire, MuzzleLightOnlyForAPlayersLitWeapon)
{
	light_init();
	WeaponLight &flash = weapon_info[RIFLE].muzzle_flash_light;
	flash.outer_radius = 5.0f;
	flash.weight = 2.0f;
	flash.r = 1.0f;
	flash.g = 0.5f;
	Entity *p = make_player(RIFLE, 30, 0);
	p->pos = {3, 0, 0};
	entity_update_muzzle_light(p);
	ASSERT_GE(p->muzzle_light, 0);
	const Light *light = light_get(p->muzzle_light);
	EXPECT_EQ(light->type, LIGHT_POINT);
	EXPECT_FLOAT_EQ(light->radius, 5.0f);
	EXPECT_FLOAT_EQ(light->r, 2.0f);
	EXPECT_FLOAT_EQ(light->g, 1.0f);
	EXPECT_FLOAT_EQ(light->pos.x, 3.0f) << "without hands or muzzles: the entity's position";
	const int first = p->muzzle_light;
	entity_update_muzzle_light(p);
	EXPECT_EQ(p->muzzle_light, first) << "made once per flash";
	entity_release_muzzle_light(p);
	EXPECT_EQ(p->muzzle_light, -1);
	EXPECT_EQ(light_get(first)->type, LIGHT_FREE);

	Entity *ai = make("soldier", RIFLE, 30, 0);
	Entity *unlit = make_player(PISTOL, 12, 0);
	for (Entity *e : {ai, unlit}) {
		entity_update_muzzle_light(e);
		EXPECT_EQ(e->muzzle_light, -1);
	}
}

TEST_F(EntityFire, ShellTimerEjectsOneShellOrTwoForADoubleShot)
{
	gameplay_set_trace(record_thrown);
	Entity *e = make("soldier", SHOTGUN, 6, 0);
	e->shell_timer.set(100);
	entity_update_weapon_effects(e);
	EXPECT_TRUE(thrown.empty());
	pass_ms(100);
	entity_update_weapon_effects(e);
	entity_update_weapon_effects(e);
	EXPECT_EQ(thrown.size(), 1u) << "the timer is spent";
	e->entity_flags2 |= EF2_DOUBLE_SHOT;
	e->shell_timer.set(0);
	entity_update_weapon_effects(e);
	EXPECT_EQ(thrown.size(), 3u);
}

TEST_F(EntityFire, FlameTakesOneRingSlotAndTheRingWraps)
{
	youfired_init();
	Entity *e = make("soldier", FLAME, 100, 0);
	entity_start_firing(e->handle, FLAME, false);
	EXPECT_EQ(e->flame_slot, 0);
	entity_stop_firing(e->handle, FLAME);
	entity_start_firing(e->handle, FLAME, false);
	EXPECT_EQ(e->flame_slot, 0) << "firing again switches its own slot back on";
	Entity *rifle = make("soldier", RIFLE, 30, 0);
	entity_start_firing(rifle->handle, RIFLE, false);
	EXPECT_EQ(rifle->flame_slot, -1);
	for (int i = 1; i < YOUFIRED_SLOTS; i++)
		EXPECT_EQ(youfired_create(-1, {0, 0, 0}, {0, 0, 1}), i);
	EXPECT_EQ(youfired_create(-1, {0, 0, 0}, {0, 0, 1}), 0) << "the oldest slot is reused";
}

} // namespace

// A burst leaves one shot a frame at most, each after the burst delay, until
// its count is spent.
TEST_F(EntityFire, BurstShotsFollowAtTheBurstDelay)
{
	weapon_info[BURST].burst_delay = 0.1f;
	Entity *e = make_player(BURST, 30, 100);
	entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(e).size(), 0u) << "the start only arms the burst";
	const struct {
		int pass_ms;
		size_t want;
	} steps[] = {{0, 1}, {0, 1}, {99, 1}, {2, 2}, {100, 3}, {500, 3}};
	for (const auto &s : steps) {
		pass_ms(s.pass_ms);
		ai_fire_bursts(&e->ai);
		EXPECT_EQ(shots(e).size(), s.want);
	}
	EXPECT_EQ(e->ai.clip[BURST], 27);
}

namespace {

// Every reported step, as "step" or "step detail".
std::vector<std::string> steps;
void record_step(const char *step, const char *detail)
{
	steps.push_back(detail ? std::string(step) + " " + detail : std::string(step));
}
size_t count_of(const char *step)
{
	size_t n = 0;
	for (const std::string &s : steps)
		n += s == step || s.rfind(std::string(step) + " ", 0) == 0;
	return n;
}

class EntityFireMulti : public EntityFire {
protected:
	void SetUp() override
	{
		EntityFire::SetUp();
		steps.clear();
		gameplay_set_trace(record_step);
	}
	void TearDown() override
	{
		multi_state = MultiState{};
		EntityFire::TearDown();
		steps.clear();
	}
	static void serve() { multi_state.active = multi_state.server = true; }
	static void join() { multi_state.active = true; }
	// Another machine's player: its entity stands here without a controller.
	Entity *remote_player(int weapon, int clip, int pool)
	{
		Entity *e = make("soldier", weapon, clip, pool);
		e->flags |= OF_PLAYER;
		return e;
	}
};

// Other machines hear of every volley that is neither continuous nor part of a
// burst, once per muzzle that fired; a burst is sent once, by a player's
// entity, when it starts.
TEST_F(EntityFireMulti, ShotsAreSentOncePerMuzzleAndOncePerBurst)
{
	EntityClass &twin = entity_classes[entity_class_by_name("twin")];
	twin.primary_muzzles.add(0);
	twin.primary_muzzles.add(1);
	weapon_info[BURST].burst_delay = 0.05f;
	struct Case {
		const char *what;
		bool multi;
		const char *cls;
		bool player;
		int weapon;
		bool continuous;
		size_t want_shots, want_sent;
	};
	const Case cases[] = {
		{"single player", false, "soldier", false, RIFLE, false, 1, 0},
		{"one muzzle", true, "soldier", false, RIFLE, false, 1, 1},
		{"eight pellets from one muzzle", true, "soldier", false, SHOTGUN, false, 8, 1},
		{"two linked muzzles", true, "twin", false, RIFLE, false, 2, 2},
		{"continuous", true, "soldier", false, RIFLE, true, 1, 0},
		{"a player's burst", true, "soldier", true, BURST, false, 3, 1},
		{"an AI's burst", true, "soldier", false, BURST, false, 3, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		multi_state.active = c.multi;
		weapon_info[RIFLE].flags = c.continuous ? WEAPON_FLAG_CONTINUOUS_FIRE : 0;
		Entity *e = c.player ? remote_player(c.weapon, 30, 100) : make(c.cls, c.weapon, 30, 100);
		steps.clear();
		entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
		EXPECT_EQ(count_of("multi_send_weapon_fire"), c.want_sent) << "the trigger pull";
		for (int i = 0; i < 4; i++) {
			pass_ms(60);
			ai_fire_bursts(&e->ai);
		}
		EXPECT_EQ(shots(e).size(), c.want_shots);
		EXPECT_EQ(count_of("multi_send_weapon_fire"), c.want_sent) << "the burst's follow-ups are not sent";
	}
}

// A client pairs another player's fast shot with nothing while its option to
// skip them is on, as it is from the start; with it off the shot is paired.
TEST_F(EntityFireMulti, AClientSkipsOtherPlayersFastShotsUnlessToldNot)
{
	join();
	EXPECT_TRUE(multi_state.skip_remote_projectiles) << "on by default";
	weapon_info[RIFLE].flags2 |= WEAPON_FLAG2_FAST;
	Entity *mark = remote_player(PISTOL, 12, 0);
	Entity *shooter = remote_player(RIFLE, 30, 100);
	mark->pos = shooter->pos + Vector3{0, 0, 2};
	for (bool skip : {true, false}) {
		SCOPED_TRACE(skip ? "skipping" : "not skipping");
		multi_state.skip_remote_projectiles = skip;
		const int before = obj_pairs_active_count();
		ASSERT_NE(weapon_create(RIFLE, shooter->handle, shooter->pos, shooter->orient, false, 0), nullptr);
		EXPECT_EQ(obj_pairs_active_count() > before, !skip);
	}
}

// A server's fast shot first moves every player the shooter saw back to when
// it saw them; the shot in flight is marked as judged, and its twin is tested
// at once and deleted.
TEST_F(EntityFireMulti, ServerRewindsThePlayersTheShooterSawForAFastShot)
{
	serve();
	weapon_info[RIFLE].flags2 |= WEAPON_FLAG2_FAST;
	Player *seen[2] = {player_create(false), player_create(false)};
	const int ids[2] = {3, 5};
	Entity *targets[2];
	for (int i = 0; i < 2; i++) {
		seen[i]->net->id = uint8_t(ids[i]);
		targets[i] = remote_player(PISTOL, 12, 0);
		seen[i]->entity_handle = targets[i]->handle;
	}
	Entity *shooter = remote_player(RIFLE, 30, 100);
	// A player's entity in a multiplayer game has a history from its creation.
	ASSERT_NE(shooter->net_history, nullptr);
	NetHistory &h = *shooter->net_history;
	// Player 9 has left: its entry is passed over.
	const uint8_t shot_ids[] = {5, 9, 3};
	const uint16_t stamps[] = {700, 800, 65000};
	for (int i = 0; i < 3; i++) {
		h.shot_ids[i] = shot_ids[i];
		h.shot_stamps[i] = stamps[i];
	}
	h.shot_count = 3;

	Weapon *made = nullptr;
	entity_fire_primary(shooter, false, false, &made, nullptr, nullptr);
	const std::string h5 = std::to_string(targets[1]->handle), h3 = std::to_string(targets[0]->handle);
	const std::vector<std::string> lag = {"multi_rewind_reset", "multi_rewind_entity " + h5 + " 700",
					      "multi_rewind_entity " + h3 + " 65000", "multi_rewind_hit_test"};
	std::vector<std::string> got;
	for (const std::string &s : steps)
		if (s.rfind("multi_rewind", 0) == 0)
			got.push_back(s);
	EXPECT_EQ(got, lag);
	const std::vector<Weapon *> made_all = shots(shooter);
	ASSERT_EQ(made_all.size(), 2u);
	ASSERT_NE(made, nullptr);
	EXPECT_TRUE(made->weapon_flags & WF_REWOUND);
	EXPECT_FALSE(made->flags & OF_DELETE) << "the shot in flight shows";
	Weapon *twin = made_all[0] == made ? made_all[1] : made_all[0];
	EXPECT_TRUE(twin->flags & OF_DELETE);
	EXPECT_FALSE(twin->weapon_flags & WF_REWOUND);
	EXPECT_TRUE(made->pos.x == twin->pos.x && made->pos.y == twin->pos.y && made->pos.z == twin->pos.z);

	// A slow weapon is not rewound; neither is a fast one in single player.
	steps.clear();
	Entity *slow = remote_player(PISTOL, 12, 0);
	entity_fire_primary(slow, false, false, nullptr, nullptr, nullptr);
	multi_state = MultiState{};
	Entity *alone = make("soldier", RIFLE, 30, 0);
	entity_fire_primary(alone, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(count_of("multi_rewind_reset"), 0u);
	EXPECT_EQ(shots(alone).size(), 1u);
	EXPECT_FALSE(shots(alone)[0]->weapon_flags & WF_REWOUND);
	for (Player *p : seen)
		player_delete(p);
}

// A client shows another machine's fast shot but lets the server judge it:
// the projectile goes at once, except a rail gun's; its own shots fly.
TEST_F(EntityFireMulti, ClientDeletesOtherMachinesFastShots)
{
	join();
	weapon_info[RIFLE].flags2 |= WEAPON_FLAG2_FAST;
	weapon_info[PISTOL].flags2 |= WEAPON_FLAG2_FAST;
	weapon_info[PISTOL].name = "rail_gun";
	weapon_find_named_types();
	Entity *own = make_player(RIFLE, 30, 0);
	player.entity_handle = own->handle;
	player_local = &player;
	struct Case {
		const char *what;
		Entity *e;
		bool deleted;
	};
	const Case cases[] = {
		{"another player's fast shot", remote_player(RIFLE, 30, 0), true},
		{"the server's AI", make("soldier", RIFLE, 30, 0), true},
		{"a rail gun", remote_player(PISTOL, 12, 0), false},
		{"a slow shot", remote_player(SHOTGUN, 6, 0), false},
		{"its own shot", own, false},
	};
	for (const Case &c : cases) {
		Weapon *made = nullptr;
		entity_fire_primary(c.e, false, false, &made, nullptr, nullptr);
		ASSERT_NE(made, nullptr) << c.what;
		EXPECT_EQ((made->flags & OF_DELETE) != 0, c.deleted) << c.what;
	}
	player_local = nullptr;
}

// A server takes a client's continuous fire from the pose the client's own
// history holds, and leaves the entity where it stood.
TEST_F(EntityFireMulti, ServerTakesAClientsContinuousFireFromItsHistoryPose)
{
	serve();
	weapon_info[RIFLE].flags = WEAPON_FLAG_CONTINUOUS_FIRE;
	static Entity *client;
	client = remote_player(RIFLE, 30, 100);
	client->entity_flags2 |= EF2_NO_SPREAD;
	// The history puts the client 5 units along x, turned to face +x.
	gameplay_set_trace([](const char *step, const char *detail) {
		record_step(step, detail);
		if (!strcmp(step, "multi_entity_apply_history_pose")) {
			client->pos = {5, 0, 0};
			client->eye_pos = {5, 1, 0};
			client->orient = client->eye_orient = Matrix3({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
		}
	});
	Weapon *made = nullptr;
	entity_fire_primary(client, false, false, &made, nullptr, nullptr);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(count_of("multi_entity_apply_history_pose"), 1u);
	EXPECT_NEAR((made->pos - Vector3{5.3f, 1, 0}).length(), 0.0f, 1e-4f) << "the eye of the history pose";
	EXPECT_NEAR(made->orient.fvec.x, 1.0f, 1e-5f);
	EXPECT_TRUE(client->pos.x == 0 && client->eye_pos.x == 0 && client->eye_pos.y == 1);
	EXPECT_TRUE(client->orient.fvec.z == 1 && client->eye_orient.fvec.z == 1);

	// The server's own AI and a single shot of a client keep their pose.
	Entity *ai = make("soldier", RIFLE, 30, 100);
	weapon_info[RIFLE].flags = 0;
	Entity *single = remote_player(RIFLE, 30, 100);
	steps.clear();
	for (Entity *e : {ai, single})
		entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(count_of("multi_entity_apply_history_pose"), 0u);
}

// After the shot: the shooter's first-person gun plays its fire animation, an
// emptied weapon is switched away from, and the local player's view shakes.
TEST_F(EntityFireMulti, ThePlayersGunViewAndEmptyWeaponFollowTheShot)
{
	weapon_info[PISTOL].flags |= WEAPON_FLAG_CAMERA_SHAKE;
	weapon_info[PISTOL].shake_distance = 0.02f;
	weapon_info[PISTOL].shake_time = 0.5f;
	Entity *e = make_player(PISTOL, 1, 0);
	e->ai.has_weapon[RIFLE] = 1;
	e->ai.clip[RIFLE] = 30;
	for (int &w : player.weapon_pref)
		w = -1;
	player.weapon_pref[0] = PISTOL;
	player.weapon_pref[1] = RIFLE;
	player.entity_handle = e->handle;
	player_local = &player;
	player.camera_slot = camera_create(&player);
	ASSERT_GE(player.camera_slot, 0);

	entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(shots(e).size(), 1u);
	EXPECT_EQ(count_of("fpgun_on_fire"), 1u);
	EXPECT_EQ(player.fpgun_pending_weapon, RIFLE) << "the empty pistol is put away";
	EXPECT_FLOAT_EQ(e->shake_amount, 0.02f);
	EXPECT_FLOAT_EQ(e->shake_duration, 0.5f);

	// A melee swing plays the gun too; an AI's shot touches no gun or view.
	Entity *knife = make_player(KNIFE, 0, 0);
	knife->ai.has_weapon[KNIFE] = 1;
	steps.clear();
	entity_fire_primary(knife, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(count_of("fpgun_on_fire"), 1u);
	Entity *ai = make("soldier", PISTOL, 12, 0);
	steps.clear();
	entity_fire_primary(ai, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(count_of("fpgun_on_fire"), 0u);
	EXPECT_FLOAT_EQ(ai->shake_amount, 0.0f);
	player_local = nullptr;
}

// Under water the last projectile is marked as fired there and bubbles rise
// from the muzzle (a player's only from the gun in view, which it lacks here).
TEST_F(EntityFireMulti, UnderwaterShotMarksItsProjectileAndBubbles)
{
	weapon_info[RIFLE].flags |= WEAPON_FLAG_UNDERWATER;
	struct Case {
		bool player;
		size_t bubbles;
	};
	for (const Case c : {Case{false, 1}, Case{true, 0}}) {
		Entity *e = c.player ? make_player(RIFLE, 30, 0) : make("soldier", RIFLE, 30, 0);
		e->entity_flags |= EF_EYE_UNDERWATER;
		steps.clear();
		Weapon *made = nullptr;
		entity_fire_primary(e, false, false, &made, nullptr, nullptr);
		ASSERT_NE(made, nullptr);
		EXPECT_EQ(made->water_state & (WATER_UNDER | WATER_ENTERED), WATER_UNDER | WATER_ENTERED);
		EXPECT_EQ(count_of("entity_muzzle_bubbles"), c.bubbles) << c.player;
	}
	Entity *dry = make("soldier", RIFLE, 30, 0);
	Weapon *made = nullptr;
	entity_fire_primary(dry, false, false, &made, nullptr, nullptr);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->water_state & WATER_ENTERED, 0u);
}

// A weapon with a shell model throws a shell with each volley, or after its
// pause for primary fire.
TEST_F(EntityFireMulti, ShellsLeaveWithTheShotOrAfterThePause)
{
	weapon_info[RIFLE].shell_mesh_name = "shell.k3m";
	Entity *now = make("soldier", RIFLE, 30, 0);
	entity_fire_primary(now, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(count_of("entity_eject_shell"), 1u);
	EXPECT_FALSE(now->shell_timer.valid());
	weapon_info[RIFLE].shell_pause_time = 0.25f;
	Entity *later = make("soldier", RIFLE, 30, 0);
	steps.clear();
	entity_fire_primary(later, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(count_of("entity_eject_shell"), 0u);
	ASSERT_TRUE(later->shell_timer.valid());
	EXPECT_EQ(later->shell_timer.time_left(), 250);
	Entity *plain = make("soldier", PISTOL, 12, 0);
	entity_fire_primary(plain, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(count_of("entity_eject_shell"), 0u) << "no shell model";
}

} // namespace

namespace {

// Remote charges of one thrower go off on their next move, or are deleted;
// other projectiles and other throwers' charges stay.
TEST_F(EntityFire, RemoteChargesGoOffOrAreRemoved)
{
	weapon_info[GRENADE].flags |= WEAPON_FLAG_REMOTE_CHARGE;
	weapon_info[GRENADE].lifetime = 30.0f;
	Entity *a = make("soldier", RIFLE, 30, 0);
	Entity *b = make("soldier", RIFLE, 30, 0);
	const Matrix3 ahead({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	Weapon *mine = weapon_create(GRENADE, a->handle, {0, 1, 2}, ahead, false, 0);
	Weapon *bullet = weapon_create(RIFLE, a->handle, {0, 1, 3}, ahead, false, 0);
	Weapon *theirs = weapon_create(GRENADE, b->handle, {0, 1, 4}, ahead, false, 0);
	ASSERT_TRUE(mine && bullet && theirs);
	const float kept = theirs->life;
	EXPECT_TRUE(entity_detonate_remote_charges(a));
	EXPECT_LT(mine->life, 0.0f);
	EXPECT_FLOAT_EQ(theirs->life, kept);
	EXPECT_TRUE(entity_remove_remote_charges(b));
	EXPECT_TRUE(theirs->flags & OF_DELETE);
	EXPECT_FALSE(mine->flags & OF_DELETE);
	EXPECT_FALSE(bullet->flags & OF_DELETE);
	Entity *none = make("soldier", RIFLE, 30, 0);
	EXPECT_FALSE(entity_remove_remote_charges(none));
	EXPECT_FALSE(entity_detonate_remote_charges(nullptr));
}

// A thrower who dies in a network game takes his live charges with him, on
// the server and on a client; in single player they stay where they lie.
// Fails before the death removed them.
TEST_F(EntityFireMulti, ADeadThrowersChargesGoWithHimInANetworkGame)
{
	weapon_info[GRENADE].flags |= WEAPON_FLAG_REMOTE_CHARGE;
	weapon_info[GRENADE].lifetime = 30.0f;
	const Matrix3 ahead({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	for (int game = 0; game < 3; game++) {
		SCOPED_TRACE(game == 0 ? "single player" : game == 1 ? "server" : "client");
		multi_state = MultiState{};
		if (game == 1)
			serve();
		else if (game == 2)
			join();
		Entity *thrower = make("soldier", RIFLE, 30, 0);
		Weapon *charge = weapon_create(GRENADE, thrower->handle, {0, 1, 2}, ahead, false, 0);
		ASSERT_NE(charge, nullptr);
		if (game == 2)
			thrower->flags |= OF_SERVER_KILLED; // a client's bodies die when the server says
		entity_die(thrower);
		EXPECT_EQ((charge->flags & OF_DELETE) != 0, game != 0);
	}
}

// The fire action: crouched while attacking or behind low cover, else the
// standing one for the mode fired.
TEST_F(EntityFire, FireActionFollowsPostureAndCover)
{
	struct Case {
		bool crouching;
		int mode, cover_kind;
		bool alt;
		int want;
	};
	const Case cases[] = {
		{true, 3, 0, false, 4},  {true, 3, 0, true, 4},   {true, 12, 1, false, 4}, {true, 12, 2, false, 2},
		{false, 3, 0, false, 2}, {false, 12, 1, true, 3}, {true, 5, 1, true, 3},
	};
	Entity *e = make("soldier", RIFLE, 30, 0);
	for (const Case &c : cases) {
		e->entity_flags = c.crouching ? EF_CROUCHING : 0;
		e->ai.mode = c.mode;
		e->ai.cover_kind = c.cover_kind;
		EXPECT_EQ(entity_fire_action_index(e, c.alt), c.want)
			<< c.crouching << " mode " << c.mode << " cover " << c.cover_kind << " alt " << c.alt;
	}
}

} // namespace
