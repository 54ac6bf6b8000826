// Guards in a fight: what a weapon gift gives, the ranges, when a guard fires
// and when it holds, the evade on a player's aim by difficulty, the switch off
// a rocket launcher up close and the grenade's throw; a lost riot shield takes
// its marks off the gun of the player looking through that body.
#include <cmath>

#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/character.h"
#include "tests/ai/ai_fixture.h"
#include "tests/support/k3m_writer.h"

namespace {

class CombatTest : public AiTest {
protected:
	void SetUp() override
	{
		AiTest::SetUp();
		using entity_tbl::Class;
		const char *flags = "(\"walk\" \"sentient\" \"humanoid\" \"holds_weapons\")";
		read({Class("guard").set("$Flags:", flags).set("$Default Primary:", "\"Pistol\""),
		      Class("holder")
			      .set("$Flags:", flags)
			      .set("$Default Primary:", "\"Pistol\"")
			      .set("$Attack Style:", "\"stand_ground\""),
		      Class("rocketeer").set("$Flags:", flags).set("$Default Primary:", "\"Pistol\"")});
		// Weapon 0 is the pistol: the first weapon of the table is a weapon
		// like any other.
		weapon_info[0].ai_attack_range = 30.0f;
		weapon_info[0].range = 100.0f;
		weapon_info[0].velocity = 100.0f;
		weapon_info[0].fire_wait = 0.5f;
		weapon_info[1].name = "Rocket Launcher";
		weapon_info[1].ai_attack_range = 60.0f;
		weapon_info[1].range = 200.0f;
		weapon_info[1].damage_radius = 6.0f;
		game_use_difficulty(3);
	}

	// A guard at (5, 1, 2) facing +z with the player d units ahead, attacking.
	Entity *fight(const char *cls, float d, Entity **out_player)
	{
		Entity *g = guard({5, 1, 2}, cls);
		Entity *p = player({5, 1, 2 + d});
		*out_player = p;
		if (!g || !p)
			return nullptr;
		ai_set_target(&g->ai, p->handle);
		ai_start_attack(&g->ai);
		return g;
	}

	// Frames of 10 ms; how many shots left the guard's weapon.
	static int run(Entity *g, int frames)
	{
		int shots = 0;
		for (int i = 0; i < frames; i++) {
			const float before = g->ai.last_fire_time;
			level_globals.level_time += 0.01f;
			ai_do_frame(&g->ai);
			shots += g->ai.last_fire_time != before;
			advance(10);
		}
		return shots;
	}
};

TEST_F(CombatTest, WeaponGiftsFollowTheClipAndPoolRules)
{
	struct Case {
		int weapon, rounds, owned_clip, want_clip, want_pool;
	};
	// Pistol: clip 12, pool of type 0 up to 100. Grenade: clip 1 here, so the
	// clipless case uses a clip of 0.
	const Case cases[] = {
		{0, -1, -1, 12, 5},  // -1 fills the clip
		{0, 4, -1, 4, 5},    // fewer rounds than a clip: all in the clip
		{0, 30, -1, 12, 23}, // the rest goes to the pool
		{0, 500, -1, 12, 100},
		{0, 30, 3, 3, 5}, // owned already: nothing changes
	};
	for (const Case &k : cases) {
		AiInfo ai;
		ai.ammo[0] = 5;
		if (k.owned_clip >= 0) {
			ai.has_weapon[0] = 1;
			ai.clip[0] = k.owned_clip;
		}
		ai_give_weapon(&ai, k.weapon, k.rounds);
		EXPECT_TRUE(ai_has_weapon(&ai, k.weapon));
		EXPECT_EQ(ai.clip[k.weapon], k.want_clip) << k.rounds;
		EXPECT_EQ(ai.ammo[0], k.want_pool) << k.rounds;
	}
	// A weapon without a clip: the pool gains the rounds, so -1 takes one away.
	weapon_info[2].clip_size = 0;
	AiInfo ai;
	ai.ammo[2] = 3;
	ai_give_weapon(&ai, 2, -1);
	EXPECT_EQ(ai.ammo[2], 2);
	AiInfo fresh;
	ai_give_weapon(&fresh, 2, 4);
	EXPECT_EQ(fresh.ammo[2], 4);
	EXPECT_FALSE(ai_has_weapon(&fresh, 64));
	EXPECT_FALSE(ai_has_weapon(&fresh, -1));
}

TEST_F(CombatTest, WeaponTypeZeroKeepsItsRange)
{
	AiInfo ai;
	ai.weapon = 0;
	EXPECT_FLOAT_EQ(ai_weapon_range_of(&ai, true), 30.0f);
	EXPECT_FLOAT_EQ(ai_weapon_range_of(&ai, false), 0.5f) << "no secondary: a fist's reach";
	EXPECT_FLOAT_EQ(ai_weapon_range(&ai), 30.0f);
	ai.secondary_weapon = 1;
	EXPECT_FLOAT_EQ(ai_weapon_range(&ai), 60.0f);
	ai.range_override = 1;
	ai.range_override_value = 7.0f;
	EXPECT_FLOAT_EQ(ai_weapon_range(&ai), 7.0f);
}

TEST_F(CombatTest, GuardFiresAtThePlayerInRangeWithBursts)
{
	Entity *p;
	Entity *g = fight("guard", 15.0f, &p);
	ASSERT_TRUE(g);
	EXPECT_EQ(g->ai.mode, AI_MODE_ATTACK);
	EXPECT_EQ(g->ai.submode, 2) << "in range and in sight: stand and fire";
	// The fire wait of 0.5 s paces the shots.
	const int shots = run(g, 200);
	EXPECT_GE(shots, 2);
	EXPECT_LE(shots, 5);
	EXPECT_TRUE(g->ai.flags & AIF_READY) << "a class without a readying action is ready at once";
}

// An auto turret seats its head on its base: the head fires at the player
// once the base stands ready, and holds while it does not. (Pins a changed
// behaviour: the head knew no base and never fired.)
TEST_F(CombatTest, AnAutoTurretsHeadFiresOnceItsBaseIsReady)
{
	k3m::K3mWriter w = k3m::simple_mesh();
	k3m::Dummy seat;
	seat.name = "interface_1";
	seat.pos = {0, 0, 0};
	w.submeshes[0].levels[0].dummies = {seat};
	dir.write("sentry.k3m", w.bytes());
	file_register_path_type("", ".k3m", 0);
	bm_init(true);
	character_system_init(-1);
	meshes_ = true;
	using entity_tbl::Class;
	read({Class("auto turret").set("$K3D Filename:", "\"sentry.k3m\"").set("$Flags:", "(\"sentient\")"),
	      Class("auto turret head")
		      .set("$Flags:", "(\"sentient\" \"holds_weapons\")")
		      .set("$Default Primary:", "\"Pistol\"")});
	Entity *base = guard({5, 1, 2}, "auto turret");
	Entity *p = player({5, 1, 12});
	ASSERT_TRUE(base && p);
	ASSERT_EQ(base->num_seats, 1);
	Entity *head = entity_from_handle(base->seats[0].rider);
	ASSERT_NE(head, nullptr);
	EXPECT_EQ(head->host_handle, base->handle);
	EXPECT_TRUE(head->ai.flags & AIF_TURRET_HEAD);
	for (Entity *e : {base, head}) {
		ai_set_target(&e->ai, p->handle);
		ai_start_attack(&e->ai);
	}
	base->ai.flags &= ~AIF_READY;
	EXPECT_EQ(run(head, 100), 0) << "the base is not ready";
	int shots = 0;
	for (int i = 0; i < 100; i++) {
		ai_do_frame(&base->ai);
		shots += run(head, 1);
	}
	EXPECT_TRUE(base->ai.flags & AIF_READY);
	EXPECT_GE(shots, 1);
}

TEST_F(CombatTest, StandGroundNeverMovesAndHoldsFireBeyondItsRange)
{
	struct Case {
		float distance;
		bool fires;
	};
	const Case cases[] = {{35.0f, false}, {20.0f, true}};
	for (const Case &k : cases) {
		Entity *p;
		Entity *g = fight("holder", k.distance, &p);
		ASSERT_TRUE(g);
		int shots = 0;
		for (int i = 0; i < 600; i++) {
			shots += run(g, 1);
			EXPECT_EQ(g->ai.wish_move.length(), 0.0f) << "frame " << i;
		}
		EXPECT_EQ(shots > 0, k.fires) << k.distance;
		obj_flag_for_deletion(g);
		obj_flag_for_deletion(p);
		obj_delete_all_but_persistent();
	}
}

TEST_F(CombatTest, EvadeOnThePlayersAimFollowsTheDifficulty)
{
	struct Case {
		int difficulty, min_ms, max_ms;
	};
	const Case cases[] = {{3, 0, 10}, {2, 0, 10}, {1, 0, 1200}, {0, 0, 1200}};
	for (const Case &k : cases) {
		game_use_difficulty(k.difficulty);
		Entity *p;
		Entity *g = fight("guard", 10.0f, &p);
		ASSERT_TRUE(g);
		// A first look away: the dodge check is on its timer (600..1200 ms on
		// the easy levels).
		p->eye_orient = Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
		g->ai.attack_submode_time.set(100000);
		g->ai.dodge_check_time.set(0);
		ai_do_frame(&g->ai);
		p->eye_orient = Matrix3({-1, 0, 0}, {0, 1, 0}, {0, 0, -1});
		int after = -1;
		for (int ms = 0; ms <= 3000 && after < 0; ms += 10) {
			timestamp_advance(10);
			game_time += 0.01f;
			ai_do_frame(&g->ai);
			if (g->ai.submode == AI_SUB_EVADE)
				after = ms + 10;
		}
		EXPECT_GE(after, k.min_ms) << "difficulty " << k.difficulty;
		EXPECT_LE(after, k.max_ms) << "difficulty " << k.difficulty;
		if (k.difficulty <= 1) {
			EXPECT_GE(after, 600 - 10) << "the check waited on its timer";
		}
		obj_flag_for_deletion(g);
		obj_flag_for_deletion(p);
		obj_delete_all_but_persistent();
	}
}

TEST_F(CombatTest, RocketLauncherUpCloseSwitchesToTheDefaultPrimary)
{
	struct Case {
		float distance;
		int weapon_after;
	};
	// Half the blast radius is 3.
	const Case cases[] = {{2.5f, 0}, {10.0f, 1}};
	for (const Case &k : cases) {
		Entity *p;
		Entity *g = fight("rocketeer", k.distance, &p);
		ASSERT_TRUE(g);
		ai_give_weapon(&g->ai, 1, -1);
		g->current_weapon = g->ai.weapon = 1;
		g->ai.flags |= AIF_READY;
		g->ai.speech_hold.set(0);
		ai_combat_fire(&g->ai);
		EXPECT_EQ(g->current_weapon, k.weapon_after) << k.distance;
		obj_flag_for_deletion(g);
		obj_flag_for_deletion(p);
		obj_delete_all_but_persistent();
	}
}

TEST_F(CombatTest, NoFireWhileFallingAndTheHoldLasts100To400Ms)
{
	for (int i = 0; i < 8; i++) {
		Entity *p;
		Entity *g = fight("guard", 10.0f, &p);
		ASSERT_TRUE(g);
		g->movemode = movemode_by_index(MM_FALL);
		g->ai.target_visible = 1;
		g->ai.fire_wait.set(0);
		bool stop = false;
		EXPECT_FALSE(ai_should_fire(&g->ai, &stop));
		EXPECT_TRUE(stop);
		EXPECT_TRUE(g->ai.flags & AIF_HOLD_FIRE);
		const int left = g->ai.hold_fire_time.time_left();
		EXPECT_GE(left, 100);
		EXPECT_LE(left, 400);
		obj_flag_for_deletion(g);
		obj_flag_for_deletion(p);
		obj_delete_all_but_persistent();
	}
}

TEST_F(CombatTest, GrenadeIsThrownWithinItsRangeAndBeyondItsBlast)
{
	weapon_info[2].range = 54.0f;
	weapon_info[2].damage_radius = 6.0f;
	struct Case {
		float distance;
		bool throws;
	};
	// The blast's radius plus both bodies' radii is the nearest it is thrown.
	const Case cases[] = {{5.0f, false}, {12.0f, true}, {30.0f, true}};
	for (const Case &k : cases) {
		Entity *p;
		Entity *g = fight("guard", k.distance, &p);
		ASSERT_TRUE(g);
		ai_give_weapon(&g->ai, 2, 3);
		g->ai.secondary_weapon = 2;
		g->ai.target_visible = 1;
		const bool near_blast = k.distance < 6.0f + g->radius + p->radius;
		EXPECT_EQ(ai_should_fire_secondary(&g->ai), k.throws && !near_blast) << k.distance;
		obj_flag_for_deletion(g);
		obj_flag_for_deletion(p);
		obj_delete_all_but_persistent();
	}
	// Beyond its range nothing is thrown either.
	weapon_info[2].range = 20.0f;
	Entity *p;
	Entity *g = fight("guard", 30.0f, &p);
	g->ai.secondary_weapon = 2;
	g->ai.target_visible = 1;
	EXPECT_FALSE(ai_should_fire_secondary(&g->ai));
}

TEST_F(CombatTest, FightTalkLeavesEveryonesPathAlone)
{
	Entity *p;
	Entity *g = fight("guard", 10.0f, &p);
	Entity *walker = guard({5, 1, 20});
	ASSERT_TRUE(g && walker);
	ASSERT_TRUE(ai_path_to(walker->handle, {20, 1, 20}));
	const int points = walker->ai.path.count;
	ai_arm_fight_talk(false);
	advance(10000);
	ai_fight_talk(&g->ai);
	EXPECT_EQ(walker->ai.path.count, points);
	EXPECT_GE(walker->ai.path.next_point, 0);
}

TEST_F(CombatTest, TurnRaisesOrLowersTheEyeTowardThePoint)
{
	// The eye's pitch grows with a positive turn about x: a point above is
	// looked up to, one below down to, never away from.
	struct Case {
		float dy;
		int sign;
	};
	const Case cases[] = {{5.0f, 1}, {-5.0f, -1}, {0.0f, 0}};
	for (const Case &k : cases) {
		Entity *g = guard({5, 2, 5});
		ASSERT_TRUE(g);
		ai_turn_toward(g, g->eye_pos + Vector3{0, k.dy, 10});
		const float x = g->physics.rot_vel.x;
		EXPECT_EQ((x > 0.001f) - (x < -0.001f), k.sign) << k.dy;
		obj_flag_for_deletion(g);
		obj_delete_all_but_persistent();
	}
}

TEST_F(CombatTest, GrenadeArcRisesMoreForNearTargets)
{
	struct Case {
		float distance;
		float f;
	};
	const Case cases[] = {{1.0f, 5.0f}, {3.0f, 34.0f / 7.0f}, {16.0f, 34.0f / 20.0f}, {30.0f, 1.0f}, {60.0f, 1.0f}};
	for (const Case &k : cases) {
		EXPECT_FLOAT_EQ(ai_grenade_lift(k.distance, 4), 1.0f / k.f) << k.distance;
		// The random pick spreads the throw by a sixteenth per step.
		EXPECT_FLOAT_EQ(ai_grenade_lift(k.distance, 0), 1.0f / (k.f * 0.75f));
		EXPECT_FLOAT_EQ(ai_grenade_lift(k.distance, 8), 1.0f / (k.f * 1.25f));
	}
}

} // namespace

TEST_F(CombatTest, LosingTheRiotShieldFreesTheMarksOnTheViewersGun)
{
	constexpr int SHIELD = 2;
	riot_shield_weapon_type = SHIELD;
	Entity *me = player({5, 1, 5});
	Entity *other = guard({8, 1, 5});
	ASSERT_TRUE(me && other);
	player_local_table[0] = &local;
	player_local_count = 1;
	struct Case {
		Entity *owner;
		int weapon;
		bool freed;
	};
	const Case cases[] = {{me, 0, false}, {other, SHIELD, false}, {me, SHIELD, true}};
	for (const Case &k : cases) {
		for (int i = 0; i < PLAYER_GUN_HIT_DECALS; i++)
			local.gun_hit_decals[i] = i % 2 ? 100 + i : -1;
		k.owner->ai.has_weapon[k.weapon] = 1;
		ai_remove_weapon(&k.owner->ai, k.weapon);
		EXPECT_EQ(k.owner->ai.has_weapon[k.weapon], 0);
		int kept = 0;
		for (int decal : local.gun_hit_decals)
			kept += decal != -1;
		EXPECT_EQ(kept, k.freed ? 0 : PLAYER_GUN_HIT_DECALS / 2) << k.weapon;
	}
	player_local_table[0] = nullptr;
	player_local_count = 0;
	riot_shield_weapon_type = -1;
}
