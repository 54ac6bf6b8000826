// Searches over navigation graphs: squared edge costs, the near stop, goals too
// small for the mover, the four kept path nodes with the whole cost, temporary
// goals linked for one search, random targets, the start link within reach, and
// hiding places out of a threat's sight behind a crate of the test level.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>

#include "g_solid/nav.h"
#include "ksdk/math/rand.h"
#include "tests/support/test_level.h"

namespace {

// A graph whose nodes are named by letters in the order they are added; the
// start node is the caller's own and named "s".
struct Graph {
	std::deque<NavNode> store;
	PtrArray nodes;
	NavNode start;
	NavNode *path[NAV_PATH_NODES] = {};
	NavRequest req;

	Graph()
	{
		req.start = &start;
		req.path = path;
	}
	~Graph() { nodes.free(); }

	NavNode *add(const Vector3 &pos, float radius = 1.0f, float height = 2.0f)
	{
		NavNode &n = store.emplace_back();
		n.pos = n.target = pos;
		n.radius = n.radius_copy = radius;
		n.height = height;
		nodes.add(&n);
		return &n;
	}
	static void link(NavNode *a, NavNode *b) { a->links.add(b); }
	void at(const Vector3 &p) { start.pos = start.target = p; }

	std::string name(const NavNode *n) const
	{
		if (n == &start)
			return "s";
		for (size_t i = 0; i < store.size(); i++)
			if (&store[i] == n)
				return std::string(1, char('A' + i));
		return "?";
	}
	std::string path_text() const
	{
		std::string out;
		for (int i = 0; i < req.path_count; i++)
			out += (i ? " " : "") + name(path[i]);
		return out;
	}
	void print(const char *what, bool found) const
	{
		std::printf("%-40s found %d count %d path [%s] cost %g\n", what, found, req.path_count,
			    path_text().c_str(), double(req.path_cost));
	}
};

TEST(NavSearch, PathsOverASmallGraph)
{
	// A line of nodes A..F along x one unit apart, s standing at x = 0; A links to
	// E directly (length 4) and through B, C, D (four links of 1).
	Graph g;
	g.at({0, 0, 0});
	NavNode *n[6];
	for (int i = 0; i < 6; i++)
		n[i] = g.add({float(i + 1), 0, 0});
	Graph::link(n[0], n[4]);
	for (int i = 0; i < 5; i++)
		Graph::link(n[i], n[i + 1]);
	g.req.start_hint1 = n[0];

	struct Row {
		const char *what;
		int goal;
		float near_distance;
		float mover_radius;
		const char *path;
		int count;
		float cost;
	} rows[] = {
		// Costs from the start: A 1, B 2, C 3, D 4, E 5 (not 17 by the long
		// link); the path's value adds them up.
		{"more, shorter links win", 4, 0.0f, 0.0f, "s A B C", 4, 0 + 1 + 2 + 3 + 4 + 5},
		{"five nodes keep four, the whole cost", 3, 0.0f, 0.0f, "s A B C", 4, 0 + 1 + 2 + 3 + 4},
		{"two links", 1, 0.0f, 0.0f, "s A B", 3, 0 + 1 + 2},
		{"near distance stops early", 5, 2.5f, 0.0f, "s A B C", 4, 0 + 1 + 2 + 3 + 4},
		{"near distance 0 runs to the goal", 5, 0.0f, 0.0f, "s A B C", 4, 0 + 1 + 2 + 3 + 4 + 5 + 6},
		{"a goal too small is still the goal", 2, 0.0f, 0.5f, "s A B C", 4, 0 + 1 + 2 + 3},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		g.req.goal = n[row.goal];
		g.req.near_distance = row.near_distance;
		g.req.radius = row.mover_radius;
		n[row.goal]->radius = row.mover_radius > 0.0f ? 0.1f : 1.0f;
		const bool found = gsolid_path_find(&g.nodes, &g.req);
		g.print(row.what, found);
		EXPECT_TRUE(found);
		EXPECT_EQ(g.path_text(), row.path);
		EXPECT_EQ(g.req.path_count, row.count);
		EXPECT_FLOAT_EQ(g.req.path_cost, row.cost);
		n[row.goal]->radius = 1.0f;
	}

	// A node too small for the mover on the way is avoided: B cut out leaves the
	// long link A -> E.
	g.req.goal = n[4];
	g.req.radius = 0.5f;
	n[1]->radius = 0.1f;
	EXPECT_TRUE(gsolid_path_find(&g.nodes, &g.req));
	g.print("a small node on the way is avoided", true);
	EXPECT_EQ(g.path_text(), "s A E");
	EXPECT_FLOAT_EQ(g.req.path_cost, 0 + 1 + 17);
	n[1]->radius = 1.0f;
	g.req.radius = 0.0f;

	// Unreachable goal: the open list runs dry.
	NavNode *lone = g.add({20, 0, 0});
	g.req.goal = lone;
	EXPECT_FALSE(gsolid_path_find(&g.nodes, &g.req));
	EXPECT_EQ(g.req.path_count, 0);

	// Standing near enough to the goal: the search stops at the start itself.
	g.at({5.5f, 0, 0});
	g.req.goal = n[5];
	g.req.near_distance = 1.0f;
	EXPECT_TRUE(gsolid_path_find(&g.nodes, &g.req));
	g.print("stopping at the start", true);
	EXPECT_EQ(g.req.path_count, 0);
}

TEST(NavSearch, TemporaryGoalIsLinkedForOneSearch)
{
	Graph g;
	g.at({0, 0, 0});
	NavNode *a = g.add({1, 0, 0}), *b = g.add({2, 0, 0}), *c = g.add({3, 0, 0});
	Graph::link(a, b);
	Graph::link(b, c);
	Graph::link(c, b);
	NavNode goal;
	goal.target = {2.5f, 0, 1};
	g.req.goal = &goal;
	g.req.temporary_goal = 1;
	// Without a goal hint there is nothing to link to.
	EXPECT_FALSE(gsolid_path_find(&g.nodes, &g.req));
	EXPECT_EQ(g.req.path_count, 0);

	g.req.goal_hint1 = b;
	g.req.goal_hint2 = c;
	EXPECT_TRUE(gsolid_path_find(&g.nodes, &g.req));
	g.print("temporary goal", true);
	EXPECT_EQ(g.path_text(), "s A B ?");
	EXPECT_EQ(g.path[3], &goal);
	EXPECT_EQ(g.nodes.count, 3) << "the goal left the node list again";
	EXPECT_EQ(b->links.count, 1);
	EXPECT_EQ(c->links.count, 1);
	EXPECT_FLOAT_EQ(goal.pos.x, 2.5f);
	EXPECT_FLOAT_EQ(goal.pos.z, 1.0f);
}

TEST(NavSearch, StartLinksToTheNearestReachableNodeWithin50Units)
{
	auto lv = make_test_level();
	Graph g;
	g.req.solid = lv->solid();
	g.req.radius = 0.25f;
	// East of the crate ([2, 4] x [0, 2] x [2, 4]): A west of it is nearer but
	// behind it; B farther but in the open.
	NavNode *a = g.add({1, 1, 3}), *b = g.add({5, 1, 8});
	g.at({5, 1, 3});
	nav_prepare_nodes(&g.nodes, &g.req);
	EXPECT_EQ(nav_nearest_reachable_node(&g.nodes, &g.req, g.start.target, nullptr), b);
	g.req.solid = nullptr;
	EXPECT_EQ(nav_nearest_reachable_node(&g.nodes, &g.req, g.start.target, nullptr), a);
	// A node beyond 50 units is never tried.
	Graph far;
	far.add({60, 1, 3});
	nav_prepare_nodes(&far.nodes, &far.req);
	EXPECT_EQ(nav_nearest_reachable_node(&far.nodes, &far.req, {5, 1, 3}, nullptr), nullptr);

	// Edge clearance: squared distance from the threat to the segment's nearest
	// point; a nearest point at the segment's start always passes.
	EXPECT_TRUE(nav_edge_clear_of({0, 0, 0}, {1, -1, 0}, {1, 1, 0}, 0.0f));
	EXPECT_FALSE(nav_edge_clear_of({0, 0, 0}, {1, -1, 0}, {1, 1, 0}, 1.5f));
	EXPECT_TRUE(nav_edge_clear_of({0, 0, 0}, {1, -1, 0}, {1, 1, 0}, 1.0f));
	EXPECT_TRUE(nav_edge_clear_of({0, 0, 0}, {1, 0, 0}, {5, 0, 0}, 100.0f));
}

TEST(NavSearch, HidingPlacesOutOfTheThreatsSight)
{
	// The threat stands west of the crate; B lies behind it. A sees the threat,
	// C too. Links: A -> B, A -> C, C -> B.
	auto lv = make_test_level();
	Graph g;
	g.req.solid = lv->solid();
	g.at({1.5f, 1, 8});
	NavNode *a = g.add({3, 1, 7}), *b = g.add({6, 1, 3}), *c = g.add({8, 1, 10});
	Graph::link(a, b);
	Graph::link(a, c);
	Graph::link(c, b);
	g.req.start_hint1 = a;
	const Vector3 threat = {1, 1, 3.5f};
	EXPECT_TRUE(gsolid_path_find_to_pos(&g.nodes, &g.req, threat));
	g.print("hiding", true);
	EXPECT_EQ(g.path_text(), "s A B");
	// Keeping 15 (squared) from the threat rules out the link A -> B.
	g.req.clearance = 15.0f;
	EXPECT_TRUE(gsolid_path_find_to_pos(&g.nodes, &g.req, threat));
	g.print("hiding, clear of the threat", true);
	EXPECT_EQ(g.path_text(), "s A C B");
	// With a clearance no link keeps, there is no hiding place.
	g.req.clearance = 100.0f;
	EXPECT_FALSE(gsolid_path_find_to_pos(&g.nodes, &g.req, threat));
	// A start that cannot see the threat still moves on to another node.
	g.req.clearance = 0.0f;
	g.at({7, 1, 3});
	EXPECT_TRUE(gsolid_path_find_to_pos(&g.nodes, &g.req, threat));
	EXPECT_EQ(g.path_text(), "s A B");
}

TEST(NavSearch, RandomTargetsLieInTheFirstLinkOrItsUsableNeighbours)
{
	Graph g;
	g.at({0, 0, 0});
	NavNode *f = g.add({2, 0, 0}, 2.0f), *x = g.add({6, 0, 0}, 1.5f), *y = g.add({2, 0, 5}, 1.0f),
		*tiny = g.add({-2, 0, 0}, 0.1f);
	Graph::link(f, x);
	Graph::link(f, tiny);
	Graph::link(f, y);
	NavNode goal;
	g.req.goal = &goal;
	g.req.radius = 0.5f;
	g.req.height = 1.0f;
	g.req.ground = 1;
	g.req.start_hint1 = f;
	os_srand(7);
	int in_f = 0, in_x = 0, in_y = 0;
	for (int i = 0; i < 300; i++) {
		ASSERT_TRUE(gsolid_path_find_random(&g.nodes, &g.req));
		ASSERT_EQ(goal.links.count, 1);
		NavNode *home = static_cast<NavNode *>(goal.links.data[0]);
		const float dx = goal.pos.x - home->pos.x, dz = goal.pos.z - home->pos.z;
		EXPECT_LE(dx * dx + dz * dz, (home->radius - 0.5f) * (home->radius - 0.5f) + 1e-4f);
		// On the ground: the mover's height above the node's floor.
		EXPECT_FLOAT_EQ(goal.pos.y, home->pos.y - home->height * 0.5f + 1.0f);
		if (home == f) {
			EXPECT_EQ(g.path_text(), "s ?");
			EXPECT_EQ(g.path[1], &goal);
			in_f++;
		} else {
			ASSERT_EQ(g.req.path_count, 4);
			EXPECT_EQ(g.path[1], f);
			EXPECT_EQ(g.path[2], home);
			EXPECT_EQ(g.req.goal_hint1, home);
			in_x += home == x;
			in_y += home == y;
		}
		EXPECT_NE(home, tiny) << "too small for the mover";
	}
	std::printf("random targets: in F %d, in its neighbours %d and %d\n", in_f, in_x, in_y);
	// One chance in three each.
	EXPECT_GT(in_f, 60);
	EXPECT_GT(in_x, 60);
	EXPECT_GT(in_y, 60);
}

} // namespace
