// Paths over the navigation graph: direct paths, the walkers' ban on air
// nodes, node classification, following and walking a path in the object
// pass, waypoint steps and turning.
#include <cmath>
#include <limits>

#include "tests/ai/ai_fixture.h"

namespace {

bool path_holds(const AiPath &p, const NavNode *n)
{
	for (int i = 0; i < p.count; i++)
		if (p.points[i] == n)
			return true;
	return false;
}

TEST_F(AiTest, GoalInTheEntitysOwnNodeIsADirectPathWithoutSearch)
{
	Entity *g = guard({5, 2, 5});
	g->ai.mode = AI_MODE_IDLE;
	// A search would reset every node's predecessor.
	NavNode *marker = d;
	for (NavNode *n : {a, b, c, d, air})
		n->parent = marker;
	ASSERT_TRUE(ai_path_to(g->handle, {5.5f, 1.0f, 5.5f}));
	const AiPath &p = g->ai.path;
	EXPECT_EQ(p.count, 2);
	EXPECT_EQ(p.points[0], &p.start_point);
	EXPECT_EQ(p.points[1], &p.goal_point);
	EXPECT_EQ(p.from_node, a);
	EXPECT_EQ(p.current, 0);
	EXPECT_EQ(p.next_point, 1);
	for (NavNode *n : {a, b, c, d, air})
		EXPECT_EQ(n->parent, marker) << "searched";
}

TEST_F(AiTest, WalkersNeverPlanThroughAirNodes)
{
	Entity *g = guard({5, 2, 5});
	g->ai.mode = AI_MODE_IDLE;
	ASSERT_TRUE(ai_path_to(g->handle, {20, 1, 20}));
	EXPECT_FALSE(path_holds(g->ai.path, air));
	EXPECT_TRUE(path_holds(g->ai.path, b));
	// With b turned off (radius 0) no way is left for a walker, even one
	// without size.
	b->radius = 0.0f;
	g->ai.move_radius = g->ai.height = 0.0f;
	ai_path_reset(&g->ai.path);
	g->ai.path.from_node = nullptr;
	EXPECT_FALSE(ai_path_to(g->handle, {20, 1, 20}));
	// The air node is the cheaper way: as a walkable node it is taken.
	air->air_only = 0;
	ASSERT_TRUE(ai_path_to(g->handle, {20, 1, 20}));
	EXPECT_TRUE(path_holds(g->ai.path, air));
}

TEST_F(AiTest, FindPathNodeClassifiesPositions)
{
	NavNode *n = nullptr, *m = nullptr;
	struct Case {
		Vector3 pos;
		bool found;
		NavNode *want, *want2;
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const Case cases[] = {
		{{5, 1, 5}, true, a, nullptr},      // inside a
		{{6.55f, 1, 5}, true, a, nullptr},  // touching a (radius 1.5 + 0.5)
		{{5, 1, 12}, true, a, b},           // on the link a-b
		{{nan, 1, 5}, false, nullptr, nullptr},
	};
	for (const Case &k : cases) {
		const bool found = ai_find_path_node(k.pos, 0.5f, 1.0f, true, &n, &m, false);
		EXPECT_EQ(found, k.found) << k.pos.x << " " << k.pos.y << " " << k.pos.z;
		if (k.found) {
			EXPECT_EQ(n, k.want);
			EXPECT_EQ(m, k.want2);
		}
	}
	// Above a, in no node: the nearest node that sees it comes back.
	EXPECT_FALSE(ai_find_path_node({5, 5, 5}, 0.5f, 1.0f, true, &n, &m, false));
	EXPECT_EQ(n, a);
	// A node turned off (radius 0) holds nobody, even a point.
	a->radius = 0.0f;
	EXPECT_FALSE(ai_find_path_node({5, 1, 5}, 0.0f, 0.0f, true, &n, &m, false) && n == a);
	EXPECT_NE(n, a);
	// The air node holds no walker, but a flyer.
	EXPECT_TRUE(ai_find_path_node({12, 4, 12}, 0.5f, 1.0f, false, &n, &m, false));
	EXPECT_EQ(n, air);
	ai_find_path_node({12, 4, 12}, 0.5f, 1.0f, true, &n, &m, false);
	EXPECT_NE(n, air);
}

TEST_F(AiTest, FollowingFailsOutsideThePath)
{
	Entity *g = guard({5, 2, 5});
	g->ai.mode = AI_MODE_IDLE;
	ASSERT_TRUE(ai_path_to(g->handle, {20, 1, 20}));
	AiPath &p = g->ai.path;
	ASSERT_GE(p.count, 2);
	struct Case {
		int next_point, want;
	};
	// One past the last point (a restored or damaged index) is no point.
	const Case cases[] = {{-1, -1}, {p.count, -1}, {p.count + 5, -1}, {1, 0}};
	for (const Case &k : cases) {
		p.current = std::max(k.next_point - 1, 0);
		p.next_point = k.next_point;
		EXPECT_EQ(ai_path_follow(&p), k.want) << k.next_point;
	}
	// Nor is a path whose owner is gone.
	p.owner = -1;
	p.next_point = 1;
	EXPECT_EQ(ai_path_follow(&p), -1);
}

// An investigating guard walks from a over b to its goal by c, through the
// object pass, and goes back to idling there.
TEST_F(AiTest, InvestigatingGuardWalksTheGraphToTheNoise)
{
	Entity *g = guard({5, 2, 5});
	ASSERT_NE(g, nullptr);
	g->ai.mode = AI_MODE_IDLE;
	g->ai.path.goal = {20, 0.55f, 21};
	ai_set_mode(&g->ai, AI_MODE_INVESTIGATE);
	ai_set_submode(&g->ai, AI_SUB_REPATH);
	bool passed_b = false;
	int frames = 0;
	for (; frames < 60 * 20 && g->ai.mode == AI_MODE_INVESTIGATE; frames++) {
		obj_move_all();
		advance(17);
		passed_b = passed_b || vec_dist(g->pos, b->pos) < b->radius;
		ASSERT_LT(vec_dist(g->pos, air->pos), 5.0f + vec_dist(a->pos, air->pos)) << "stays on the graph";
	}
	EXPECT_TRUE(passed_b);
	EXPECT_EQ(g->ai.mode, AI_MODE_IDLE) << "after " << frames << " frames";
	EXPECT_LT(vec_dist(g->pos, {20, 0.55f, 21}), 1.0f);
}

TEST_F(AiTest, WaypointStepsByLoopFlags)
{
	struct Case {
		int index, count, reverse, flags;
		int want, want_reverse, want_flags;
	};
	const Case cases[] = {
		{1, 4, 0, 0, 2, 0, 0},
		{3, 4, 0, 0, 4, 0, 0}, // past the end: the next path fails
		{3, 4, 0, AI_LIST_LOOP, 0, 0, AI_LIST_LOOP},
		{3, 4, 0, AI_LIST_WRAP_ONCE, 0, 0, 0},
		{3, 4, 0, AI_LIST_PING_PONG, 2, 1, AI_LIST_PING_PONG}, // turns at n - 2
		{0, 4, 1, AI_LIST_PING_PONG, 1, 0, AI_LIST_PING_PONG}, // and at 1
		{2, 4, 1, AI_LIST_PING_PONG, 1, 1, AI_LIST_PING_PONG},
		{0, 4, 1, AI_LIST_LOOP, 3, 1, AI_LIST_LOOP},
		{0, 4, 1, AI_LIST_WRAP_ONCE, 3, 1, 0},
	};
	for (const Case &k : cases) {
		int reverse = k.reverse, flags = k.flags;
		EXPECT_EQ(ai_waypoint_step(k.index, k.count, &reverse, &flags), k.want) << k.index << " " << k.flags;
		EXPECT_EQ(reverse, k.want_reverse);
		EXPECT_EQ(flags, k.want_flags);
	}
}

TEST_F(AiTest, TurnsTowardAPointUnlessItCannotTurn)
{
	Entity *g = guard({5, 2, 5});
	Entity *s = guard({10, 2, 5}, "statue");
	ASSERT_TRUE(g && s);
	// To its right (+x): a yaw one way, capped at "$Max Rot Vel:" 3.
	const float left = ai_turn_toward(g, {15, g->eye_pos.y, 5});
	EXPECT_NEAR(left, 3.14159265f / 2, 1e-3f);
	EXPECT_NEAR(std::fabs(g->physics.rot_vel.y), 3.0f, 1e-4f);
	EXPECT_EQ(g->ai.last_turn_time, game_time);
	EXPECT_EQ(ai_turn_toward(s, {20, 2, 5}), 0.0f);
	EXPECT_EQ(s->physics.rot_vel.length(), 0.0f);
	// Straight ahead: nothing left to turn.
	EXPECT_NEAR(ai_turn_toward(g, g->eye_pos + g->eye_orient.fvec * 5.0f), 0.0f, 1e-3f);
}

TEST_F(AiTest, UnknownWaypointListFailsCleanly)
{
	Entity *g = guard({5, 2, 5});
	AiInfo &ai = g->ai;
	EXPECT_FALSE(ai_follow_list(&ai, 7, AI_LIST_LOOP));
	ai.path.list = 7;
	ai.path.list_index = 1000;
	EXPECT_FALSE(ai_path_to_waypoint(g->handle));
	ai.mode = AI_MODE_WAYPOINTS;
	ai_waypoint_reached(&ai);
	EXPECT_EQ(ai.mode, AI_MODE_IDLE) << "back to the default";
}

} // namespace
