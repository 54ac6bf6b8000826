#pragma once
// Searches over the level's navigation graph: a path from a mover to a goal, a
// random wandering target next to the mover, and a place out of sight of a
// threat. A search works on one request, which the caller fills and reads back;
// the answer is the first four nodes of the path (start first) and its cost.
// Edge costs are squared distances, so a route of more, shorter links costs
// less than one long link; the open list is a plain array scanned for its
// minimum.
#include "g_solid/gsolid.h"

constexpr int NAV_PATH_NODES = 4;
// The cost of a node not reached.
constexpr float NAV_NO_COST = 3.4028235e38f;
// Only nodes within this distance of the mover are tried for the start link.
constexpr float NAV_NEAR_LIMIT = 50.0f;

struct NavRequest {
	// Owned by the caller: the mover's own position (as position and target
	// point); its links are rebuilt by every search.
	NavNode *start = nullptr;
	// Nodes next to the mover when the caller knows them.
	NavNode *start_hint1 = nullptr;
	NavNode *start_hint2 = nullptr;
	// The node to reach; for a temporary goal a node of the caller's standing for
	// the goal position, linked in for the search by the goal hints.
	NavNode *goal = nullptr;
	NavNode *goal_hint1 = nullptr;
	NavNode *goal_hint2 = nullptr;
	// The mover's size.
	float radius = 0.0f;
	float height = 0.0f;
	// 1 for a mover that stays on the ground.
	uint8_t ground = 0;
	// 1 when the goal is not a node of the graph.
	uint8_t temporary_goal = 0;
	// For line-of-sight tests; none: every test passes.
	GSolid *solid = nullptr;
	// Above 0: a search may end at a node within this distance of the goal that
	// sees the goal.
	float near_distance = 0.0f;
	// Compared with squared distances from the threat; 0 turns the test off.
	float clearance = 0.0f;
	// Written by the search.
	float path_cost = 0.0f;
	int path_count = 0;
	// The caller's array of NAV_PATH_NODES nodes.
	NavNode **path = nullptr;
};

bool gsolid_path_find(PtrArray *nodes, NavRequest *req);
// A random target in the start's first linked node or one of its usable
// neighbours; the goal node receives it.
bool gsolid_path_find_random(PtrArray *nodes, NavRequest *req);
// A path to the nearest node (by path cost) from which the threat cannot be
// seen, keeping the path's links clear of the threat.
bool gsolid_path_find_to_pos(PtrArray *nodes, NavRequest *req, const Vector3 &threat);

// Marks each node excluded or not and sets its target point.
void nav_prepare_nodes(PtrArray *nodes, NavRequest *req);
bool nav_node_fits(const NavNode *node, const NavRequest *req);
// The node nearest the position (within 50 units) that the mover can reach
// from it, or none; with a threat, only nodes whose segment from the position
// keeps clear of it.
NavNode *nav_nearest_reachable_node(PtrArray *nodes, NavRequest *req, const Vector3 &pos, const Vector3 *threat);
// Whether the segment a-b keeps the squared clearance from the threat.
bool nav_edge_clear_of(const Vector3 &threat, const Vector3 &a, const Vector3 &b, float clearance);
// Whether a sphere of the radius moves from the node's target point to the
// point without meeting the solid (true without a solid).
bool nav_can_reach(GSolid *solid, const NavNode *node, const Vector3 &point, float radius, float height);
bool nav_link_start(PtrArray *nodes, NavRequest *req, const Vector3 *threat);
bool nav_link_goal(PtrArray *nodes, NavRequest *req);
bool nav_search(PtrArray *nodes, NavRequest *req, const Vector3 *threat);
// Pushes the path from the start to the node and gives its cost: the total of
// the nodes' costs from the start.
float nav_build_path(NavRequest *req, NavNode *node);
void nav_path_push(NavRequest *req, NavNode *node);
void nav_random_point_in_node(const NavRequest *req, const NavNode *node, Vector3 *out);
// Frees every node (its link list first), then the list.
void nav_free_nodes(PtrArray *nodes);
