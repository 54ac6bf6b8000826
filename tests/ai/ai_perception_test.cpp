// What guards notice: the reaction tick by difficulty, a disguised player, a
// turret's eye for motion, noises and their throttle, the attitude matrix.
#include "tests/ai/ai_fixture.h"

namespace {

// How long a guard on its reaction tick takes to notice a player who steps
// into view just after a scan.
int reaction_ms(AiTest *, Entity *g, Entity *p)
{
	ai_set_mode(&g->ai, AI_MODE_WAYPOINTS);
	ai_set_submode(&g->ai, AI_SUB_REPATH);
	p->flags |= OF_HIDDEN;
	ai_do_frame(&g->ai); // scans, finds nobody, waits for the next tick
	p->flags &= ~OF_HIDDEN;
	for (int ms = 0; ms <= 2000; ms += 10) {
		ai_do_frame(&g->ai);
		if (g->ai.target == p->handle)
			return ms;
		timestamp_advance(10);
		game_time += 0.01f;
	}
	return -1;
}

TEST_F(AiTest, ReactionTickFollowsTheDifficulty)
{
	const int want[4] = {600, 450, 300, 200};
	for (int difficulty = 0; difficulty < 4; difficulty++) {
		game_use_difficulty(difficulty);
		Entity *g = guard({5, 2, 5});
		Entity *p = player({5, 2, 15});
		ASSERT_TRUE(g && p);
		EXPECT_EQ(reaction_ms(this, g, p), want[difficulty]) << "difficulty " << difficulty;
		EXPECT_EQ(g->ai.mode, AI_MODE_ATTACK);
		obj_flag_for_deletion(g);
		obj_flag_for_deletion(p);
		obj_delete_all_but_persistent();
	}
}

TEST_F(AiTest, DisguisedHolsteredPlayerPassesUnlessCloseOrAttacked)
{
	struct Case {
		float distance;
		bool holstered, attacked, seen;
		int disguised_ms = 5000; // how long ago the disguise went on
	};
	const Case cases[] = {
		{10.0f, true, false, false},
		{3.5f, true, false, true},   // within 4 units
		{10.0f, false, false, true}, // weapon drawn
		{10.0f, true, true, true},   // someone already attacks him
		{10.0f, true, false, true, 1000}, // not yet more than a second in disguise
		{10.0f, true, false, false, 1001},
	};
	for (const Case &k : cases) {
		Entity *g = guard({5, 2, 5});
		Entity *p = player({5, 2, 5 + k.distance});
		ASSERT_TRUE(g && p);
		p->ai.flags |= AIF_DISGUISED;
		p->disguise_timer.set(-k.disguised_ms);
		if (k.holstered)
			p->entity_flags |= EF_HOLSTERED;
		Entity *other = guard({30, 2, 30});
		if (k.attacked) {
			other->ai.mode = AI_MODE_ATTACK;
			other->ai.target = p->handle;
		}
		EXPECT_EQ(ai_find_enemy(g, 100.0f), k.seen ? p->handle : -1)
			<< k.distance << " holstered " << k.holstered << " attacked " << k.attacked;
		for (Entity *e : {g, p, other})
			obj_flag_for_deletion(e);
		obj_delete_all_but_persistent();
	}
}

TEST_F(AiTest, TurretSeesOnlyWhatMovedTurnedOrShotLately)
{
	Entity *g = guard({5, 2, 5});
	Entity *p = player({5, 2, 15});
	ai_set_mode(&g->ai, AI_MODE_TURRET);
	p->last_move_time = p->last_turn_time = p->ai.last_action_time = p->ai.last_fire_time = game_time - 1.0f;
	EXPECT_EQ(ai_find_enemy(g, 100.0f), -1) << "standing still for a second";
	float *moments[] = {&p->last_move_time, &p->last_turn_time, &p->ai.last_fire_time};
	for (float *m : moments) {
		*m = game_time - 0.1f;
		EXPECT_EQ(ai_find_enemy(g, 100.0f), p->handle);
		*m = game_time - 1.0f;
	}
}

TEST_F(AiTest, EnemiesBehindOrAroundTheConeNeedAnAlert)
{
	Entity *g = guard({5, 2, 5});
	Entity *p = player({5, 2, 1}); // behind the guard
	EXPECT_EQ(ai_find_enemy(g, 100.0f), -1);
	g->ai.flags |= AIF_ALERTED;
	EXPECT_EQ(ai_find_enemy(g, 100.0f), p->handle);
	EXPECT_FALSE(g->ai.flags & AIF_ALERTED) << "one scan only";
	EXPECT_EQ(ai_find_enemy(g, 100.0f), -1);
	// A neutral is no one's enemy, nor is anyone its enemy until it is attacked.
	Entity *n = spawn("neutral", {5, 2, 10});
	EXPECT_FALSE(ai_is_enemy(g, n));
	EXPECT_FALSE(ai_is_enemy(n, p));
	n->ai.attackers.push(p->handle);
	EXPECT_TRUE(ai_is_enemy(n, p));
	EXPECT_TRUE(ai_is_enemy(g, p));
	EXPECT_TRUE(ai_is_enemy(p, g));
}

TEST_F(AiTest, SecondNoiseWithinThrottleIsHeardOnlyWhenLarger)
{
	Entity *g = guard({5, 2, 5});
	Entity *p = player({5, 2, 1}); // behind the guard: a noise it must go and see
	ASSERT_TRUE(g && p);
	g->ai.mode = AI_MODE_IDLE;
	struct Step {
		int after_ms;
		float radius;
		bool heard;
	};
	const Step steps[] = {
		{0, 40.0f, true},
		{100, 10.0f, false}, // weaker, within 750 ms
		{100, 40.0f, false}, // the same, not larger
		{100, 50.0f, true},  // larger
		{800, 10.0f, true},  // the throttle has run out
	};
	for (const Step &s : steps) {
		advance(s.after_ms);
		g->ai.mode = AI_MODE_IDLE;
		g->ai.target = -1;
		ai_alert_by_noise(p->handle, p->pos, s.radius, true);
		EXPECT_EQ(g->ai.mode == AI_MODE_INVESTIGATE, s.heard) << s.radius << " after " << s.after_ms;
		if (s.heard) {
			EXPECT_EQ(g->ai.target, p->handle);
			EXPECT_EQ(g->ai.submode, AI_SUB_REPATH);
			EXPECT_NEAR(vec_dist(g->ai.path.goal, p->pos), 0.0f, 1e-5f);
		}
	}
}

TEST_F(AiTest, HitGuardTurnsOnItsAttacker)
{
	Entity *g = guard({5, 2, 5});
	Entity *p = player({5, 2, 1});
	g->ai.mode = AI_MODE_IDLE;
	os_srand(1);
	// A dodge (one time in four) would flee instead: try seeds until it attacks.
	for (int i = 0; i < 8 && g->ai.mode != AI_MODE_ATTACK; i++)
		ai_react_to_hit(&g->ai, p->handle, 10.0f, 0);
	EXPECT_EQ(g->ai.mode, AI_MODE_ATTACK);
	EXPECT_EQ(g->ai.target, p->handle);
	// Inactive entities and missing attackers cause nothing.
	Entity *h = guard({30, 2, 30});
	h->ai.mode = AI_MODE_INACTIVE;
	ai_react_to_hit(&h->ai, p->handle, 10.0f, 0);
	EXPECT_EQ(h->ai.target, -1);
	h->ai.mode = AI_MODE_IDLE;
	ai_react_to_hit(&h->ai, 0x7fff0001, 10.0f, 0);
	EXPECT_EQ(h->ai.target, -1);
}

// One that holds its ground and is hit while it stands and fights ducks out
// at once (before, it waited for the fight's own timers).
TEST_F(AiTest, AHitStandingGroundGuardEvades)
{
	Entity *g = guard({5, 2, 5});
	Entity *p = player({5, 2, 1});
	ASSERT_TRUE(entity_is_humanoid(g));
	g->ai.attack_style = 2;
	ai_set_target(&g->ai, p->handle);
	ai_start_attack(&g->ai);
	ASSERT_EQ(g->ai.mode, AI_MODE_ATTACK);
	g->ai.submode = 2;
	ai_react_to_hit(&g->ai, p->handle, 10.0f, 0);
	EXPECT_EQ(g->ai.submode, AI_SUB_EVADE);
}

} // namespace
