/*
 * Finds routes over a graph of nodes by always expanding the cheapest open node. Each public
 * search first clears the old path, marks which nodes fit the mover and links the start into the
 * graph; the random search then picks a target directly, while the others run nav_search. Costs,
 * parents and marks are stored in the nodes themselves and the open list is shared, so two
 * searches must not overlap. The answer is written into the request.
 */
#include "g_solid/nav.h"

#include <cmath>
#include <vector>

#include "g_solid/collide.h"
#include "ksdk/math/intersect.h"
#include "ksdk/math/rand.h"

namespace {

NavNode *node_at(PtrArray *nodes, int i)
{
	return static_cast<NavNode *>(nodes->data[i]);
}

// The open list of the search, kept between searches so it allocates rarely.
std::vector<NavNode *> open_list;

// Undoes an add made for one search. The node is normally still at the end, where lowering the
// count is enough; otherwise it is looked up and removed.
void remove_last(PtrArray *list, NavNode *node)
{
	if (list->count > 0 && list->data[list->count - 1] == node)
		list->count--;
	else
		list->remove(node);
}

} // namespace

bool nav_node_fits(const NavNode *node, const NavRequest *req)
{
	// A point turned off (radius 0) fits no mover, however small.
	if ((req->ground && node->air_only) || !(node->radius > 0.0f))
		return false;
	// Equal sizes fit: a mover of radius 2 may use a node of radius 2.
	return !(node->radius < req->radius || node->height < req->height);
}

void nav_prepare_nodes(PtrArray *nodes, NavRequest *req)
{
	for (int i = 0; i < nodes->count; i++) {
		NavNode *n = node_at(nodes, i);
		if (nav_node_fits(n, req)) {
			n->excluded = 0;
			n->target = n->pos;
			// Puts a ground mover's target its own height above the node's floor. With pos.y 10,
			// node height 6 and mover height 2, the target is at 10 - 3 + 2 = 9.
			if (req->ground)
				n->target.y = n->pos.y - n->height * 0.5f + req->height;
		} else {
			n->excluded = 1;
		}
	}
}

// The sweep starts at the node's target, so nav_prepare_nodes must have set it. A radius of 0
// makes this a plain line of sight test.
bool nav_can_reach(GSolid *solid, const NavNode *node, const Vector3 &point, float radius, float)
{
	if (!solid)
		return true;
	CollideQuery q;
	q.start = node->target;
	q.displacement = point - node->target;
	q.radius = radius;
	q.flags = COLLIDE_FIRST_HIT | COLLIDE_LOCAL | COLLIDE_IGNORE_BIT7;
	CollideResult r;
	gsolid_collide(solid, &q, &r, true);
	return r.hit_count == 0;
}

bool nav_edge_clear_of(const Vector3 &threat, const Vector3 &a, const Vector3 &b, float clearance)
{
	if (clearance == 0.0f)
		return true;
	Vector3 c;
	math_closest_on_segment(threat, a, b, &c);
	// When a is the closest point, the segment only leads away from the threat and passes, however
	// near a is. With clearance 25, a threat at the origin allows (3,0,0) to (10,0,0), but refuses
	// (-10,3,0) to (10,3,0), whose squared distance is 9.
	if (c.x == a.x && c.y == a.y && c.z == a.z)
		return true;
	return !(vec_dist_squared(threat, c) < clearance);
}

// Tries candidates from the nearest outwards, so the collision sweep stops at the first success.
// It overwrites cost and closed, which nav_search sets anew afterwards.
NavNode *nav_nearest_reachable_node(PtrArray *nodes, NavRequest *req, const Vector3 &pos, const Vector3 *threat)
{
	if (nodes->count == 0)
		return nullptr;
	// closed marks a node tried (or never a candidate) for the length of this search.
	for (int i = 0; i < nodes->count; i++) {
		NavNode *n = node_at(nodes, i);
		n->cost = vec_dist_squared(pos, n->target);
		n->closed = n->excluded || n->cost > NAV_NEAR_LIMIT * NAV_NEAR_LIMIT;
	}
	for (;;) {
		NavNode *best = nullptr;
		for (int i = 0; i < nodes->count; i++) {
			NavNode *n = node_at(nodes, i);
			if (!n->closed && (!best || n->cost < best->cost))
				best = n;
		}
		if (!best)
			return nullptr;
		// Closed before the tests, so every pass uses up one node and the loop ends.
		best->closed = 1;
		if (threat && !nav_edge_clear_of(*threat, pos, best->target, req->clearance))
			continue;
		if (nav_can_reach(req->solid, best, pos, req->radius, req->height))
			return best;
	}
}

bool nav_link_start(PtrArray *nodes, NavRequest *req, const Vector3 *threat)
{
	NavNode *s = req->start;
	// Hints are linked without a reach or threat test, and the second counts only when the first
	// is set.
	if (req->start_hint1) {
		s->links.add(req->start_hint1);
		if (req->start_hint2)
			s->links.add(req->start_hint2);
		return true;
	}
	NavNode *n = nav_nearest_reachable_node(nodes, req, s->target, threat);
	if (!n)
		return false;
	s->links.add(n);
	return true;
}

bool nav_link_goal(PtrArray *nodes, NavRequest *req)
{
	if (!req->goal_hint1)
		return false;
	req->goal_hint1->links.add(req->goal);
	if (req->goal_hint2)
		req->goal_hint2->links.add(req->goal);
	// Being in the list lets nav_search reset the goal's cost and parent. The goal joins after
	// nav_prepare_nodes has run, so its target and excluded mark are still the caller's.
	nodes->add(req->goal);
	return true;
}

// Nodes beyond the array's size are dropped without notice; as the path is pushed from the start,
// its beginning is what remains.
void nav_path_push(NavRequest *req, NavNode *node)
{
	if (req->path_count < NAV_PATH_NODES)
		req->path[req->path_count++] = node;
}

float nav_build_path(NavRequest *req, NavNode *node)
{
	// The chain from the node back to the start (or to a node without parent),
	// then pushed from the start outwards: no recursion over long paths.
	std::vector<NavNode *> chain;
	NavNode *n = node;
	while (n != req->start && n->parent) {
		chain.push_back(n);
		n = n->parent;
	}
	float value;
	if (n == req->start) {
		nav_path_push(req, n);
		value = 0.0f;
	} else {
		value = NAV_NO_COST;
	}
	for (size_t i = chain.size(); i-- > 0;) {
		nav_path_push(req, chain[i]);
		// Each cost already runs from the start, so early links count again in later nodes.
		// Squared links of 4 and 9 give node costs 4 and 13, and a value of 17.
		value += chain[i]->cost;
	}
	return value;
}

bool nav_search(PtrArray *nodes, NavRequest *req, const Vector3 *threat)
{
	for (int i = 0; i < nodes->count; i++) {
		NavNode *n = node_at(nodes, i);
		if (n->excluded)
			continue;
		n->cost = NAV_NO_COST;
		n->parent = nullptr;
		n->closed = 0;
		n->queued = 0;
	}
	NavNode *start = req->start;
	// The start is set up by itself because it need not be in the list; closed keeps links from
	// leading back into it.
	start->cost = 0.0f;
	start->closed = 1;
	start->parent = nullptr;
	open_list.clear();
	open_list.push_back(start);
	NavNode *stop = nullptr;
	while (!open_list.empty()) {
		size_t best = 0;
		for (size_t i = 1; i < open_list.size(); i++) {
			if (open_list[i]->cost < open_list[best]->cost)
				best = i;
		}
		NavNode *q = open_list[best];
		open_list.erase(open_list.begin() + std::ptrdiff_t(best));
		if (threat) {
			// Ends at the first node that cannot see the threat, never at the start. Without a
			// solid nav_can_reach is true everywhere, so no such node is found.
			if (q != start && !nav_can_reach(req->solid, q, *threat, 0.0f, req->height)) {
				stop = q;
				break;
			}
		} else {
			if (req->near_distance > 0.0f && vec_dist(q->target, req->goal->pos) < req->near_distance &&
			    nav_can_reach(req->solid, q, req->goal->pos, 0.1f, req->height)) {
				stop = q;
				break;
			}
			if (q == req->goal) {
				stop = q;
				break;
			}
		}
		for (int i = 0; i < q->links.count; i++) {
			NavNode *r = static_cast<NavNode *>(q->links.data[i]);
			if (threat && !nav_edge_clear_of(*threat, q->target, r->target, req->clearance))
				continue;
			if (r->excluded || r->closed)
				continue;
			// The mark stays set after a node leaves the list, so each node enters once. That is
			// enough because link costs are never negative: a node taken out already has its
			// lowest cost.
			if (!r->queued) {
				r->queued = 1;
				open_list.push_back(r);
			}
			const float c = q->cost + vec_dist_squared(q->target, r->target);
			if (c < r->cost) {
				r->cost = c;
				r->parent = q;
			}
		}
	}
	if (!stop)
		return false;
	// Ending at the start still succeeds, but builds no path and leaves path_cost as it was.
	if (stop != start)
		req->path_cost = nav_build_path(req, stop);
	return true;
}

void nav_random_point_in_node(const NavRequest *req, const NavNode *node, Vector3 *out)
{
	if (req->ground)
		out->y = node->target.y;
	else
		out->y = node->pos.y + math_rand_range(-1.0f, 1.0f) * (node->height - req->height) * 0.5f;
	// The spare radius keeps the whole mover inside the node, so the node must be at least as
	// large as the mover.
	const float d = math_rand_range(0.0f, node->radius - req->radius);
	const float a = math_rand_range(0.0f, 6.2831855f);
	out->x = node->pos.x + std::cos(a) * d;
	out->z = node->pos.z + std::sin(a) * d;
}

namespace {

// The common opening of the searches: no path yet, the start's links rebuilt.
bool begin(PtrArray *nodes, NavRequest *req, const Vector3 *threat)
{
	req->path_count = 0;
	req->start->links.clear();
	// Must precede the linking, which reads the excluded marks and target points set here.
	nav_prepare_nodes(nodes, req);
	return nav_link_start(nodes, req, threat);
}

} // namespace

bool gsolid_path_find(PtrArray *nodes, NavRequest *req)
{
	if (!begin(nodes, req, nullptr))
		return false;
	if (req->temporary_goal) {
		if (!nav_link_goal(nodes, req)) {
			req->path_count = 0;
			return false;
		}
		const bool found = nav_search(nodes, req, nullptr);
		// The goal is taken out again whether or not a path was found, so the graph does not keep
		// it.
		remove_last(nodes, req->goal);
		remove_last(&req->goal_hint1->links, req->goal);
		if (req->goal_hint2)
			remove_last(&req->goal_hint2->links, req->goal);
		if (!found) {
			req->path_count = 0;
			return false;
		}
		req->goal->pos = req->goal->target;
		return true;
	}
	// The goal and the first hint stay usable even if the mover does not fit them. This has to
	// follow begin, which sets the marks, and precede nav_search, which resets only nodes not
	// excluded.
	req->goal->excluded = 0;
	if (req->start_hint1)
		req->start_hint1->excluded = 0;
	return nav_search(nodes, req, nullptr);
}

bool gsolid_path_find_random(PtrArray *nodes, NavRequest *req)
{
	if (!begin(nodes, req, nullptr))
		return false;
	NavNode *f = static_cast<NavNode *>(req->start->links.data[0]);
	int k = 1;
	for (int i = 0; i < f->links.count; i++)
		k += static_cast<NavNode *>(f->links.data[i])->excluded ? 0 : 1;
	// With three usable neighbours k is 4: results 0 to 2 pick a neighbour, and 3 stays in the
	// first node.
	const int r = os_rand() % k;
	NavNode *goal = req->goal;
	goal->links.clear();
	if (r == k - 1) {
		nav_random_point_in_node(req, f, &goal->target);
		req->path_count = 0;
		nav_path_push(req, req->start);
		nav_path_push(req, goal);
		goal->links.add(f);
	} else {
		NavNode *pick = nullptr;
		for (int i = 0, seen = 0; i < f->links.count; i++) {
			NavNode *n = static_cast<NavNode *>(f->links.data[i]);
			// Only usable nodes advance the count, by the same test that made k, so a pick is
			// found.
			if (!n->excluded && seen++ == r) {
				pick = n;
				break;
			}
		}
		req->goal_hint1 = pick;
		nav_random_point_in_node(req, pick, &goal->target);
		goal->links.add(pick);
		req->path_count = 0;
		nav_path_push(req, req->start);
		nav_path_push(req, f);
		nav_path_push(req, pick);
		nav_path_push(req, goal);
	}
	goal->pos = goal->target;
	return true;
}

bool gsolid_path_find_to_pos(PtrArray *nodes, NavRequest *req, const Vector3 &threat)
{
	if (!begin(nodes, req, &threat))
		return false;
	return nav_search(nodes, req, &threat);
}

// Deletes the nodes themselves, so they must come from new, and links between them are not
// followed.
void nav_free_nodes(PtrArray *nodes)
{
	for (int i = 0; i < nodes->count; i++) {
		NavNode *n = node_at(nodes, i);
		n->links.free();
		n->events.free();
		delete n;
	}
	nodes->free();
}
