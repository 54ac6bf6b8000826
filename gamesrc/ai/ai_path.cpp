// Paths over the level's navigation graph: the requests, following and
// steering through the node cylinders, the end of a path in each mode,
// waypoint lists, turning and the scripted go-to.
#include <algorithm>
#include <cmath>

#include "g_solid/nav.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/math/rand.h"

namespace {

// Entity flag: runs along waypoints (keeps its class move mode).
constexpr uint32_t EF_RUN_WAYPOINTS = 1u << 20;

// The one request every search fills.
NavRequest request;

// Comparisons with a NaN are false, so a bad position would slip through range tests. The planners
// refuse it here instead.
bool finite(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Anything neither flying nor swimming counts as a walker. That bars it from air_only nodes and
// makes it steer at its own eye height.
bool is_walker(const Entity *e)
{
	return !entity_is_flying(e) && !entity_is_swimming(e);
}

// Fills the request for the entity: its own start point at its position, its
// size, the nodes the last path ended at, the results into its path.
void prepare_request(Entity *e, NavRequest *req)
{
	AiInfo &ai = e->ai;
	AiPath &p = ai.path;
	p.start_point.pos = p.start_point.target = e->pos;
	p.start_point.radius = ai.move_radius;
	p.start_point.height = ai.height;
	const bool walker = is_walker(e);
	p.start_point.air_only = !walker;
	*req = NavRequest{};
	// The request is shared by the searches and has just been cleared, so callers set the goal,
	// hints and clearance after this function, not before.
	req->start = &p.start_point;
	req->start_hint1 = p.from_node;
	// The second hint is meaningful only together with the first, so it is dropped when there is
	// no first node.
	req->start_hint2 = p.from_node ? p.from_node2 : nullptr;
	req->radius = ai.move_radius;
	req->height = ai.height;
	req->ground = walker ? 1 : 0;
	req->solid = level_globals.solid;
	req->path = p.points;
}



// Where the entity aims in a point: the point's steering position (for a
// walker at its own eye height).
Vector3 aim_in(const Entity *e, const NavNode *n, bool walker)
{
	// The path's own points use target, which ai_path_to may have moved to a reachable spot. Graph
	// nodes use pos, because ai_find_path_node overwrites their target as scratch.
	Vector3 v = n == &e->ai.path.goal_point || n == &e->ai.path.start_point ? n->target : n->pos;
	if (walker)
		v.y = e->eye_pos.y;
	return v;
}

// Needs at least two points, since points[1] is read below; callers reject shorter results.
// heading_next is left alone on purpose of the re-plans in ai_path_steer, which rely on it still
// being 0 after an arrival.
void start_path(Entity *e, const NavRequest &req)
{
	AiPath &p = e->ai.path;
	p.count = std::min(req.path_count, AI_PATH_POINTS);
	p.current = 0;
	p.next_point = 1;
	p.pause_time.set(0);
	p.start_eye = e->eye_pos;
	// The last steering point is where the first point is aimed at, not where
	// an earlier path left it (arrival is measured from it).
	p.steering_point = aim_in(e, p.points[1], is_walker(e));
}

// Makes a two-point path straight from the entity to goal_point, without a graph search. The local
// request serves only to hand the count of 2 to start_path.
void direct_path(Entity *e)
{
	AiPath &p = e->ai.path;
	p.start_point.pos = p.start_point.target = e->pos;
	p.points[0] = &p.start_point;
	p.points[1] = &p.goal_point;
	NavRequest req;
	req.path_count = 2;
	start_path(e, req);
}

// Horizontal squared distance.
float flat_dist2(const Vector3 &a, const Vector3 &b)
{
	const float dx = a.x - b.x, dz = a.z - b.z;
	return dx * dx + dz * dz;
}

bool within_height(const NavNode *n, float y)
{
	return y >= n->pos.y - n->height * 0.5f && y <= n->pos.y + n->height * 0.5f;
}

// Whether a body of radius r at pos stands wholly inside the node's cylinder.
bool inside_node(const NavNode *n, const Vector3 &pos, float r)
{
	if (!within_height(n, pos.y) || n->radius <= 0.0f)
		return false;
	// The radius is shrunk by the body's: a node of radius 2 and a body of 0.5 need the centre
	// within 1.5. A body as wide as the node is never inside.
	const float in = n->radius - r;
	return in > 0.0f && flat_dist2(pos, n->pos) < in * in;
}

// The link box between a and b, centred between them, as long as their
// distance, as high as the lower node and half_width to each side.
bool inside_link(const NavNode *a, const NavNode *b, const Vector3 &pos, float half_width, float *dist2)
{
	Vector3 d = {b->pos.x - a->pos.x, 0.0f, b->pos.z - a->pos.z};
	const float len = d.length();
	if (len <= 0.0f || half_width <= 0.0f)
		return false;
	d = d * (1.0f / len);
	const Vector3 rel = {pos.x - a->pos.x, 0.0f, pos.z - a->pos.z};
	// Distance from a along the link, so both ends bound the box and nothing beyond either node
	// counts.
	const float along = rel.dot(d);
	if (along < 0.0f || along > len)
		return false;
	const float side = rel.x * d.z - rel.z * d.x;
	if (std::fabs(side) > half_width)
		return false;
	const NavNode *low = a->height < b->height ? a : b;
	// The floor is interpolated between the two node floors. With floors at 0 and 2, a point
	// halfway along has its floor at 1, and the box reaches up from there by the lower node's
	// height.
	const float floor = a->pos.y - a->height * 0.5f + (b->pos.y - b->height * 0.5f - (a->pos.y - a->height * 0.5f)) *
								   (along / len);
	if (pos.y < floor || pos.y > floor + low->height)
		return false;
	if (dist2)
		*dist2 = side * side;
	return true;
}

bool usable(const NavNode *n, float radius, float height, bool walker)
{
	// The test against 0 matters for queries with radius 0, which would otherwise accept a node
	// with no extent.
	return n->radius > 0.0f && n->radius >= radius && n->height >= height && !(walker && n->air_only);
}

Entity *path_owner(const AiPath *path)
{
	return entity_from_handle(path->owner);
}

float arrival_radius(const Entity *e)
{
	const EntityClass *c = e->info;
	if (c && (c->flags2 & ECF2_LINKED_EYE))
		return e->radius > 2.5f ? 1.3f : 0.5f;
	if (entity_is_jeep(e) || entity_is_apc(e))
		return 3.0f;
	if (entity_is_fighter(e))
		return 2.0f;
	return 0.3f;
}

// The sideways offset of the segment from a to b for the entity.
Vector3 lateral_offset(const AiPath &p, const NavNode *a, const NavNode *b, float move_radius)
{
	Vector3 d = {b->pos.x - a->pos.x, 0.0f, b->pos.z - a->pos.z};
	const float len = d.length();
	if (len <= 0.0f)
		return {0, 0, 0};
	const Vector3 perp = {d.z / len, 0.0f, -d.x / len};
	// The room to either side is the narrower node's radius less the body's, and not below 0, so a
	// tight link cannot flip the side. Radii 3 and 2 with a body of 0.5 leave 1.5; a lateral of
	// 0.5 then shifts the line by 0.75.
	const float room = std::max(std::min(a->radius, b->radius) - move_radius, 0.0f);
	return perp * (p.lateral * room);
}


// The graph nodes standing for a path point: itself, or the goal point's
// links.
void graph_nodes_of(AiPath &p, NavNode *n, NavNode **a, NavNode **b)
{
	if (n == &p.goal_point || n == &p.start_point) {
		*a = n->links.count > 0 ? static_cast<NavNode *>(n->links.data[0]) : nullptr;
		*b = n->links.count > 1 ? static_cast<NavNode *>(n->links.data[1]) : nullptr;
	} else {
		*a = n;
		*b = nullptr;
	}
}

// A point was reached that a re-plan starts from.
void note_arrival(AiPath &p, NavNode *n)
{
	NavNode *a, *b;
	graph_nodes_of(p, n, &a, &b);
	// A point with no graph node behind it leaves the earlier nodes in place, so the next search
	// still has a hint to start from.
	if (a) {
		p.from_node = a;
		p.from_node2 = b;
	}
}

void fail_to_submode12(AiInfo *ai)
{
	ai_set_submode(ai, AI_SUB_REPATH);
	ai->repath_time.set(1000);
	ai_path_reset(&ai->path);
}

Entity *local_player_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

} // namespace

void ai_path_reset(AiPath *path)
{
	// A count of 0 and indexes of -1 make ai_path_follow and ai_path_steer refuse the path. The
	// list, its index, the goal and the from nodes survive; list_flags and reverse do not.
	path->count = 0;
	path->reverse = 0;
	path->current = path->next_point = -1;
	path->list_flags = 0;
	path->wait_mover = -1;
	path->pause_time.set(0);
	path->pause_look = {0, 0, 0};
	// A fresh path starts by heading for its next point rather than by leaving a cylinder.
	path->heading_next = 1;
	path->steering_valid = 0;
}

// Returns true when the position lies in a node (first output) or on a link (both outputs). False
// with a node set means the nearest one that sees the position; false with none means nothing was
// found. It writes target, cost and closed on the shared nodes, so their values do not outlast the
// next call.
bool ai_find_path_node(const Vector3 &pos, float radius, float height, bool walker, NavNode **node, NavNode **node2,
		       bool any_distance)
{
	NavNode *dummy1, *dummy2;
	NavNode **out1 = node ? node : &dummy1, **out2 = node2 ? node2 : &dummy2;
	*out1 = *out2 = nullptr;
	// A position that is not a number lies in no node.
	if (!finite(pos) || !std::isfinite(radius) || !std::isfinite(height))
		return false;
	PtrArray &nodes = level_nav_points();
	// 1-2. Nodes: inside returns at once; the nearest touching one is kept.
	NavNode *touching = nullptr;
	float touching_d2 = 0.0f;
	for (int i = 0; i < nodes.count; i++) {
		NavNode *n = static_cast<NavNode *>(nodes.data[i]);
		if (!usable(n, radius, height, walker) || !within_height(n, pos.y))
			continue;
		const float d2 = flat_dist2(pos, n->pos);
		const float r2 = n->radius * n->radius, e2 = radius * radius;
		// Squares are subtracted, not radii: a node of radius 5 and a body of 3 give 25 - 9 = 16,
		// so the centre may be up to 4 away. The touching test below allows 25 + 9 = 34, about
		// 5.8.
		if (d2 < r2 - e2) {
			*out1 = n;
			return true;
		}
		if (d2 < r2 + e2) {
			Vector3 steer = n->pos;
			// A body standing on the node's floor has its centre half its height above it.
			if (walker)
				steer.y = n->pos.y - n->height * 0.5f + height * 0.5f;
			n->target = steer;
			n->cost = vec_dist_squared(pos, steer);
			if (!touching || n->cost < touching_d2) {
				touching = n;
				touching_d2 = n->cost;
			}
		}
	}
	if (touching) {
		*out1 = touching;
		return true;
	}
	// 3. Links between usable nodes.
	NavNode *ta = nullptr, *tb = nullptr;
	float best = 0.0f;
	for (int i = 0; i < nodes.count; i++) {
		NavNode *a = static_cast<NavNode *>(nodes.data[i]);
		if (!usable(a, radius, height, walker))
			continue;
		for (int k = 0; k < a->links.count; k++) {
			NavNode *b = static_cast<NavNode *>(a->links.data[k]);
			if (!b || !usable(b, radius, height, walker))
				continue;
			const float small = std::min(a->radius, b->radius);
			// The narrow strip holds the whole body and ends the search. The wider one below
			// merely touches, so the link whose centre line is nearest is kept until all have been
			// tried.
			if (inside_link(a, b, pos, small - radius, nullptr)) {
				*out1 = a;
				*out2 = b;
				return true;
			}
			float d2;
			if (inside_link(a, b, pos, small + radius, &d2) && (!ta || d2 < best)) {
				ta = a, tb = b, best = d2;
			}
		}
	}
	if (ta) {
		*out1 = ta;
		*out2 = tb;
		return true;
	}
	// 4. The nearest usable node that sees the position.
	for (int i = 0; i < nodes.count; i++) {
		NavNode *n = static_cast<NavNode *>(nodes.data[i]);
		// Here closed means out of the running. It is set on all nodes, which clears whatever an
		// earlier search left there.
		n->closed = !usable(n, radius, height, walker);
		n->target = n->pos;
		if (walker)
			n->target.y = n->pos.y - n->height * 0.5f + height * 0.5f;
		n->cost = vec_dist_squared(pos, n->target);
		// Nodes more than 25 units away are dropped unless any_distance is set; cost is a squared
		// distance, hence the square.
		if (!any_distance && n->cost > 25.0f * 25.0f)
			n->closed = 1;
	}
	// Takes the open node with the lowest cost, closes it and tests the line to the position.
	// Since each round closes one node, the loop ends at the latest when none are left.
	for (;;) {
		NavNode *pick = nullptr;
		for (int i = 0; i < nodes.count; i++) {
			NavNode *n = static_cast<NavNode *>(nodes.data[i]);
			if (!n->closed && (!pick || n->cost < pick->cost))
				pick = n;
		}
		if (!pick)
			return false;
		pick->closed = 1;
		CollideHit hit;
		if (!collide_ray_objects(pick->target, pos, 2.5f, 0x01, nullptr, nullptr, &hit)) {
			*out1 = pick;
			// The position is still outside the graph, so the answer is false although a node was
			// found. ai_path_to tells the two failures apart by the node.
			return false;
		}
	}
}

// Plans from the entity to goal: a straight line where both share a node or link, a graph search
// otherwise. It depends on the current mode, submode and target, so callers settle those first. It
// does not store path.goal. On failure the count and indexes are not updated; a caller that wants
// the entity to stop resets the path.
bool ai_path_to(int entity_handle, const Vector3 &goal)
{
	Entity *e = entity_from_handle(entity_handle);
	if (!e || !finite(goal))
		return false;
	AiInfo &ai = e->ai;
	AiPath &p = ai.path;
	// 1.
	ai_stop_idle_animation(e);
	NavNode &g = p.goal_point;
	g.pos = g.target = goal;
	const bool attack = ai.mode == AI_MODE_ATTACK;
	// 2.
	if (attack && ai.submode == AI_SUB_CLOSE_IN) {
		// With the links cleared the goal stands for no graph node, so arriving there does not
		// change where the next search starts.
		g.links.clear();
		direct_path(e);
		return true;
	}
	// 3.
	prepare_request(e, &request);
	const bool walker = request.ground != 0;
	g.air_only = !walker;
	float cls_radius = 0.0f, cls_height = 0.0f;
	if (attack)
		if (const Entity *t = entity_from_handle(ai.target)) {
			// In an attack the goal node is chosen for the target's size, not the attacker's. With
			// no target entity, or in other modes, a size of 0 lets any node with some extent
			// qualify.
			cls_radius = t->radius;
			cls_height = t->ai.height;
		}
	NavNode *n1 = nullptr, *n2 = nullptr;
	const bool in = ai_find_path_node(goal, cls_radius, cls_height, walker, &n1, &n2, false);
	if (in && walker) {
		if (!n2) {
			g.target.y = n1->pos.y - n1->height * 0.5f + ai.height;
		} else {
			// Between two linked nodes: their floors blended by where the goal
			// lies along the link, plus the entity's height.
			const Vector3 d = {n2->pos.x - n1->pos.x, 0.0f, n2->pos.z - n1->pos.z};
			const float len2 = d.length_squared();
			// How far along the link the goal projects, clamped to its ends. Floors at 0 and 2
			// with the goal a quarter of the way give a floor of 0.5; zero length falls back to
			// the first node.
			float t = len2 > 0.0f ? Vector3{goal.x - n1->pos.x, 0.0f, goal.z - n1->pos.z}.dot(d) / len2 : 0.0f;
			t = std::clamp(t, 0.0f, 1.0f);
			const float f1 = n1->pos.y - n1->height * 0.5f, f2 = n2->pos.y - n2->height * 0.5f;
			g.target.y = f1 + (f2 - f1) * t + ai.height;
		}
	} else if (!in && n1) {
		Vector3 steer = n1->pos;
		if (walker)
			steer.y = n1->pos.y - n1->height * 0.5f + ai.height;
		Vector3 flat = {goal.x - steer.x, 0.0f, goal.z - steer.z};
		if (flat.length_squared() > 0.0f)
			flat.normalize();
		// The goal is off the graph, so the entity goes to the near edge of the node that sees it.
		// A node radius of 3 and a move radius of 0.5 put the target 2.5 from the centre on the
		// goal's side.
		g.target = steer + flat * std::max(n1->radius - ai.move_radius, 0.0f);
	}
	// 4.
	if (ai.mode != AI_MODE_IDLE && ai.mode != AI_MODE_RUN_TO_ALARM && vec_dist(g.target, goal) > ai_weapon_range(&ai))
		return false;
	// 5.
	g.links.clear();
	// These links tell graph_nodes_of which graph nodes the temporary goal stands for.
	if (n1)
		g.links.add(n1);
	if (n2)
		g.links.add(n2);
	bool direct = false;
	NavNode *f1 = nullptr, *f2 = nullptr;
	const bool e_in = ai_find_path_node(e->pos, ai.move_radius, ai.height, walker, &f1, &f2, false);
	// Both ends lie in one node, so no search is needed.
	if (e_in && !f2 && in && !n2 && n1 == f1) {
		direct = true;
		p.from_node = f1;
		p.from_node2 = nullptr;
	} else if (e_in && f2 && in) {
		const NavNode *a = f1, *b = f2;
		const float small = std::min(a->radius, b->radius);
		// The entity has to fit inside the link with its whole width, while the goal may overhang
		// by cls_radius.
		if (inside_link(a, b, e->pos, small - ai.move_radius, nullptr) &&
		    inside_link(a, b, goal, small + cls_radius, nullptr)) {
			direct = true;
			// The end nearer the entity becomes the first start hint, the other the second.
			const bool a_nearer = vec_dist_squared(e->pos, f1->pos) <= vec_dist_squared(e->pos, f2->pos);
			p.from_node = a_nearer ? f1 : f2;
			p.from_node2 = a_nearer ? f2 : f1;
		}
	}
	if (direct) {
		direct_path(e);
		return true;
	}
	// 6.
	if (!n1)
		return false;
	request.goal = &g;
	request.goal_hint1 = n1;
	request.goal_hint2 = n2;
	request.temporary_goal = 1;
	// An attacker's search gets its weapon range as the near distance; other modes pass 0.
	request.near_distance = attack ? ai_weapon_range(&ai) : 0.0f;
	g.excluded = 0;
	// A result of fewer than two points is refused because start_path reads points[1].
	if (!gsolid_path_find(&level_nav_points(), &request) || request.path_count < 2)
		return false;
	start_path(e, request);
	return true;
}

bool ai_path_to_waypoint(int entity_handle)
{
	Entity *e = entity_from_handle(entity_handle);
	if (!e)
		return false;
	AiPath &p = e->ai.path;
	// A list or index from a save or a script is checked before it is read.
	const int n = waypoint_list_count(p.list);
	if (n <= 0 || p.list_index < 0 || p.list_index >= n)
		return false;
	NavNode *goal = waypoint_list_node(p.list, p.list_index);
	if (!goal)
		return false;
	prepare_request(e, &request);
	// The waypoint is itself a graph node, so it needs no temporary goal and no goal hints.
	request.goal = goal;
	if (!gsolid_path_find(&level_nav_points(), &request) || request.path_count < 2)
		return false;
	start_path(e, request);
	return true;
}

bool ai_path_to_cover(int entity_handle, const Vector3 &threat)
{
	Entity *e = entity_from_handle(entity_handle);
	if (!e || !finite(threat))
		return false;
	prepare_request(e, &request);
	// The clearance of 4 is asked for only while the target handle still leads to an object.
	request.clearance = obj_from_handle(e->ai.target) ? 4.0f : 0.0f;
	if (!gsolid_path_find_to_pos(&level_nav_points(), &request, threat) || request.path_count < 2)
		return false;
	start_path(e, request);
	return true;
}

bool ai_path_random(int entity_handle)
{
	Entity *e = entity_from_handle(entity_handle);
	if (!e)
		return false;
	AiPath &p = e->ai.path;
	prepare_request(e, &request);
	request.goal = &p.goal_point;
	if (!gsolid_path_find_random(&level_nav_points(), &request) || request.path_count < 2)
		return false;
	// The search leaves the place it chose in goal_point. Copying it to goal matters because idle
	// re-plans on the way aim at path.goal.
	p.goal = p.goal_point.pos;
	start_path(e, request);
	return true;
}

int ai_path_advance(AiPath *path)
{
	// With a count of 4 the points are 0 to 3: a next_point of 2 moves on to 3, while 3 is the
	// last and gives -1 with nothing changed.
	if (path->next_point >= path->count - 1)
		return -1;
	path->current = path->next_point;
	path->next_point++;
	return 0;
}

// Gives the spot to steer to now, or false when there is none. heading_next 1 means heading for
// the next point; 0 means it was reached and the entity is first leaving the current cylinder. An
// arrival may re-plan or end the path, so path, mode and submode can differ afterwards.
bool ai_path_steer(AiPath *path, Vector3 *out)
{
	Entity *e = path_owner(path);
	if (!e || path->next_point < 0 || path->next_point >= path->count || path->current < 0)
		return false;
	AiInfo &ai = e->ai;
	const bool walker = is_walker(e);
	const float arrive = arrival_radius(e);
	// 2. Arrival at the point steered to.
	if (path->heading_next) {
		NavNode *next = path->points[path->next_point];
		const Vector3 at = aim_in(e, next, walker);
		// The second distance is measured to the last spot steered to, which includes the sideways
		// offset. Without it a body walking beside the centre line could pass the point unnoticed.
		const float d = std::min(vec_dist(e->eye_pos, at), vec_dist(e->pos, path->steering_point));
		const bool is_own = next == &path->goal_point || next == &path->start_point;
		if (d < arrive || (!is_own && inside_node(next, e->pos, 0.0f))) {
			path->heading_next = 0;
			// In multiplayer about half of the arrivals switch between running and not running.
			if (multi_is_active() && os_rand() % 2)
				ai.flags ^= AIF_RUN;
			const int mode = ai.mode;
			// The list index is checked against the list before the node is read; a bad one just
			// means no waypoint to compare with.
			NavNode *waypoint = waypoint_list_count(path->list) > path->list_index && path->list_index >= 0
						    ? waypoint_list_node(path->list, path->list_index)
						    : nullptr;
			const bool at_goal = mode == AI_MODE_WAYPOINTS ? next == waypoint || next == &path->goal_point
									: next == &path->goal_point;
			bool replan = false, ok = false;
			// These modes plan afresh at each point on the way, from the node just reached,
			// instead of finishing the old route. At the goal itself the ordinary advance below
			// takes over.
			if ((mode == AI_MODE_IDLE || mode == AI_MODE_INVESTIGATE || mode == AI_MODE_RUN_TO_ALARM) && !at_goal) {
				note_arrival(*path, next);
				replan = true;
				ok = ai_path_to(e->handle, path->goal);
				if (!ok) {
					// Running to the alarm keeps its submode on failure; the other two go to the
					// re-path submode, which tries again when the timer is up.
					if (mode != AI_MODE_RUN_TO_ALARM)
						ai_set_submode(&ai, AI_SUB_REPATH);
					ai.repath_time.set(1000);
					ai_path_reset(path);
				}
			} else if (mode == AI_MODE_ATTACK && ai.submode != AI_SUB_EVADE) {
				note_arrival(*path, next);
				replan = true;
				Vector3 t;
				// The target may have moved, so its position is asked for again rather than taken
				// from the old goal.
				ok = ai_target_position(&ai, &t) && ai_path_to(e->handle, t);
				if (!ok)
					ai_path_reset(path);
			} else if (mode == AI_MODE_WAYPOINTS && !at_goal) {
				note_arrival(*path, next);
				replan = true;
				ok = ai_path_to_waypoint(e->handle);
				if (!ok)
					fail_to_submode12(&ai);
			} else if (mode == AI_MODE_FLEE || mode == AI_MODE_AMBUSH) {
				note_arrival(*path, next);
				replan = true;
				Vector3 threat;
				// More than two points are required because the success branch goes straight to
				// points[2].
				ok = ai_target_position(&ai, &threat) && ai_path_to_cover(e->handle, threat) && path->count > 2;
				if (!ok) {
					ai.repath_time.set(1000);
					ai_path_reset(path);
				} else {
					path->current = 1;
					path->next_point = 2;
					path->heading_next = 0;
				}
			} else if (mode == AI_MODE_GO_TO_PLAYER) {
				note_arrival(*path, next);
				replan = true;
				const Entity *lp = local_player_entity();
				ok = lp && ai_path_to(e->handle, lp->pos);
				if (!ok)
					fail_to_submode12(&ai);
			}
			if (replan) {
				if (!ok)
					return false;
				// A new path through the point just reached goes on past it.
				if (path->current == 0 && path->count > 2 && path->points[1] == next) {
					path->current = 1;
					path->next_point = 2;
				}
			} else if (ai_path_advance(path) == 0) {
				NavNode *a = path->points[path->current], *b = path->points[path->next_point];
				if (b == &path->goal_point) {
					// With the goal next, its linked nodes become the start hints for a later
					// search. Otherwise the point just passed is the first hint and the one ahead
					// the second.
					graph_nodes_of(*path, b, &path->from_node, &path->from_node2);
				} else {
					graph_nodes_of(*path, a, &path->from_node, &path->from_node2);
					if (path->from_node && !path->from_node2)
						path->from_node2 = b;
				}
			} else {
				note_arrival(*path, path->points[path->count - 1]);
				ai_path_end(&ai);
				// ai_path_end may have started a new path, emptied it or changed mode, so the
				// indexes are checked again before points is read.
				if (path->current < 0 || path->next_point < 0 || path->next_point >= path->count)
					return false;
			}
		}
	}
	// 3.
	NavNode *cur = path->points[path->current], *next = path->points[path->next_point];
	if (!cur || !next)
		return false;
	const Vector3 side = lateral_offset(*path, cur, next, ai.move_radius);
	const Vector3 to_next = aim_in(e, next, walker) + side;
	if (path->heading_next) {
		*out = to_next;
		return true;
	}
	// 4. Just arrived: first out of the current cylinder.
	const Vector3 cp = aim_in(e, cur, walker), np = aim_in(e, next, walker);
	Vector3 dir = np - cp;
	const float len = dir.length();
	if (len > 0.0f) {
		dir = dir * (1.0f / len);
		// The start point is no real cylinder: its radius is taken as the body's, which puts the
		// exit at its centre.
		const float cur_radius = cur == &path->start_point ? ai.move_radius : cur->radius;
		// The exit is where the line to the next point leaves the cylinder, pulled in by the body.
		// A radius of 3 and a body of 0.5 give 2.5 from the centre. Steering there first keeps the
		// turn from cutting a corner.
		const Vector3 exit = cp + dir * std::max(cur_radius - ai.move_radius, 0.0f) + side;
		if (std::min(vec_dist(e->pos, exit), vec_dist(e->eye_pos, exit)) >= arrive) {
			*out = exit;
			return true;
		}
	}
	if (ai.mode == AI_MODE_FLEE || ai.mode == AI_MODE_AMBUSH) {
		// When fleeing or in ambush, the link now entered becomes the start of the next cover
		// search.
		path->from_node = cur;
		path->from_node2 = next;
	}
	path->heading_next = 1;
	*out = to_next;
	return true;
}

// Moves one step along the path. It returns 0 when the step was handled, waiting included, -1 with
// no usable path or a dying entity, and -2 when something it may not pass is in the way. Turning
// is set directly, while movement is added to wish_move.
int ai_path_follow(AiPath *path)
{
	Entity *e = path_owner(path);
	// 1. The point steered to lies inside the path (a restored index may not).
	if (!e || entity_is_dying(e) || path->next_point < 0 || path->next_point >= path->count)
		return -1;
	AiInfo &ai = e->ai;
	// 2.
	if (path->pause_time.valid() && !path->pause_time.elapsed()) {
		if (path->pause_look.length_squared() > 0.0f)
			ai_turn_toward(e, path->pause_look);
		ai.look_time.invalidate();
		return 0;
	}
	// 3.
	path->pause_look = {0, 0, 0};
	if (path->wait_mover != -1) {
		const Mover *m = mover_from_handle(path->wait_mover);
		// The entity stands still, facing its target if it has one, until the mover is idle or
		// gone. Then the handle is cleared and the path goes on.
		if (m && !mover_is_idle(m)) {
			if (const Object *t = obj_from_handle(ai.target))
				ai_turn_toward(e, obj_is_entity(t) ? static_cast<const Entity *>(t)->eye_pos : t->pos);
			return 0;
		}
		path->wait_mover = -1;
	}
	// A bot looks for targets and shoots while it moves.
	if (ai_is_bot(&ai) && ai_bot_target_tick(&ai))
		return 0;
	// 4.
	Vector3 steer;
	path->steering_valid = ai_path_steer(path, &steer) ? 1 : 0;
	if (path->steering_valid) {
		// Stored only after ai_path_steer has run, since that call measures arrival from the
		// previous value.
		path->steering_point = steer;
		const Object *t = obj_from_handle(ai.target);
		// A runner with a target keeps facing it while moving elsewhere. Fighters, subs and jeeps
		// look level, so a difference in height does not tip them.
		Vector3 face = steer;
		if ((ai.flags & AIF_RUN) && t)
			face = t->pos;
		else if (entity_is_fighter(e) || entity_is_sub(e) || entity_is_jeep(e))
			face.y = e->eye_pos.y;
		ai_turn_toward(e, face);
		ai.look_point = face;
		// 5. Blocked by what it may not walk through.
		for (Entity *o = entity_first(); o; o = entity_next(o)) {
			if (o == e || vec_dist(o->pos, e->pos) > o->radius + e->radius)
				continue;
			const bool vehicle = entity_is_vehicle(o) && !obj_is_hidden(o);
			// An unarmed humanoid in flight is stopped by a cowering humanoid or any visible
			// vehicle it touches. Below, for attack, investigate and flee, a visible vehicle
			// blocks only when nobody rides it.
			if (ai.mode == AI_MODE_FLEE && entity_is_humanoid(e) && !ai_has_any_weapon(&ai) &&
			    ((entity_is_humanoid(o) && entity_in_state(o, ESTATE_COWER)) || vehicle))
				return -2;
			if ((ai.mode == AI_MODE_ATTACK || ai.mode == AI_MODE_INVESTIGATE || ai.mode == AI_MODE_FLEE) &&
			    vehicle && entity_first_rider(o) < 0)
				return -2;
		}
		// 6.
		Vector3 dir = steer - e->eye_pos;
		if (dir.length_squared() > 0.0f)
			dir.normalize();
		float speed = 1.0f;
		// Speed follows the cosine between view and direction: full ahead, 0.5 at 60 degrees, 0
		// from 90 on, so the entity turns before it walks. A runner is exempt because it may be
		// facing its target.
		if (!(ai.flags & AIF_RUN))
			speed = std::max(e->eye_orient.fvec.dot(dir), 0.0f);
		if (entity_is_apc(e) && entity_first_rider(e) < 0)
			speed = 0.25f;
		ai_add_move(&ai, dir, speed);
		return 0;
	}
	// 7.
	if (ai.mode != AI_MODE_FLEE)
		if (const Object *t = obj_from_handle(ai.target))
			ai_turn_toward(e, obj_is_entity(t) ? static_cast<const Entity *>(t)->eye_pos : t->pos);
	return 0;
}

void ai_path_end(AiInfo *ai)
{
	Entity *e = ai->entity;
	// When the bot code handles the end itself, nothing below runs and the flags stay as they are.
	if (!e || ai_bot_path_end(ai))
		return;
	ai->flags &= ~(AIF_SCRIPTED | AIF_BOT_TO_SPOT | AIF_BOT_BUSY);
	if (ai->flags & AIF_GOTO_PLAYER) {
		// The player becomes the target before the mode is dealt with, so what follows already
		// sees it.
		if (const Entity *lp = local_player_entity())
			ai_set_target(ai, lp->handle);
		ai->flags &= ~AIF_GOTO_PLAYER;
	}
	switch (ai->mode) {
	case AI_MODE_IDLE:
		ai_path_reset(&ai->path);
		ai_set_submode(ai, AI_SUB_NONE);
		ai_restore_default_mode(ai);
		break;
	case AI_MODE_INVESTIGATE:
		ai_restore_default_mode(ai);
		break;
	case AI_MODE_ATTACK:
		if (obj_from_handle(ai->target)) {
			if (ai->submode == AI_SUB_EVADE)
				ai_evade_end(ai);
			// ai_evade_end may have left attack mode, and planning a path to the target would then
			// disturb the new mode.
			if (ai->mode != AI_MODE_ATTACK)
				break;
			Vector3 t;
			if (!ai_target_position(ai, &t) || !ai_path_to(e->handle, t))
				ai_path_reset(&ai->path);
		} else {
			ai_restore_default_mode(ai);
		}
		break;
	case AI_MODE_WAYPOINTS:
		ai_waypoint_reached(ai);
		break;
	case AI_MODE_COLLECT:
		// The carry submode of ai_collect: the collector has reached the drop point, so the drop
		// begins and the path is emptied.
		if (ai->submode == 6) {
			ai_set_submode(ai, AI_SUB_DROP);
			ai_path_reset(&ai->path);
		}
		break;
	case AI_MODE_GO_TO_PLAYER:
		ai_set_submode(ai, AI_SUB_NONE);
		break;
	case AI_MODE_RUN_TO_ALARM:
		ai_set_submode(ai, AI_SUB_HIT_ALARM);
		break;
	case AI_MODE_PANIC:
		if (!ai_path_random(e->handle))
			ai_path_reset(&ai->path);
		break;
	default:
		break;
	}
}

// Handles arrival at a waypoint: fires its events, picks the next list entry and plans a path
// there, then pauses. When the list has run out, the planning fails and the entity goes over to
// attacking in multiplayer or to its default mode.
void ai_waypoint_reached(AiInfo *ai)
{
	Entity *e = ai->entity;
	AiPath &p = ai->path;
	// 1.
	entity_delay_idle(e);
	// 2.
	float wait = 0.0f;
	if (p.count > 0 && p.count <= AI_PATH_POINTS) {
		const NavNode *w = p.points[p.count - 1];
		if (w) {
			// level_value is the wait in seconds, held between 0 and one hour; a value that is not
			// finite means no wait.
			wait = std::isfinite(w->level_value) ? std::clamp(w->level_value, 0.0f, 3600.0f) : 0.0f;
			if (w->has_orient) {
				p.pause_look = ai->look_point = w->pos + w->orient.fvec * 100.0f;
			}
			// The array stores event handles cast to pointers, so they are cast back, not
			// followed.
			for (int i = 0; i < w->events.count; i++)
				event_activate((int)(intptr_t)w->events.data[i], e->handle, e->handle);
		}
	}
	// 3.
	const int n = waypoint_list_count(p.list);
	// May come back as n or -1 when no list option applies. That index is stored as it is, and
	// ai_path_to_waypoint refuses it, which ends the round.
	int i = ai_waypoint_step(p.list_index, n, &p.reverse, &p.list_flags);
	// In multiplayer, an entity done with its list goes back to index 1 if another living, visible
	// one stands within 3 units.
	if (i >= n && multi_is_active() && ai->mode == AI_MODE_WAYPOINTS) {
		for (Entity *o = entity_first(); o; o = entity_next(o))
			if (o != e && !entity_is_dying(o) && !obj_is_hidden(o) && vec_dist(o->pos, e->pos) <= 3.0f) {
				i = 1;
				break;
			}
	}
	p.list_index = i;
	// 4.
	ai->look_time.set(5000);
	// 5.
	if (ai_path_to_waypoint(e->handle)) {
		// Has to follow the planning, because start_path sets pause_time to 0.
		p.pause_time.set((int)(wait * 1000.0f));
	} else if (multi_is_active()) {
		ai_start_attack(ai);
	} else {
		ai_restore_default_mode(ai);
	}
}

// Steps one entry in the current direction. Past an end, loop wins over wrap once, which wins over
// ping-pong. With 4 entries, 3 leads to 0 when looping, or to 2 with reverse set for ping-pong,
// and 0 then leads to 1. Wrap once clears its own flag, so the second time the index is returned
// out of range.
int ai_waypoint_step(int index, int count, int *reverse, int *list_flags)
{
	int i = index + (*reverse ? -1 : 1);
	if (i >= count) {
		if (*list_flags & AI_LIST_LOOP) {
			i = 0;
		} else if (*list_flags & AI_LIST_WRAP_ONCE) {
			i = 0;
			*list_flags &= ~AI_LIST_WRAP_ONCE;
		} else if (*list_flags & AI_LIST_PING_PONG) {
			*reverse = 1;
			i = count - 2;
		}
	} else if (i < 0) {
		if (*list_flags & AI_LIST_LOOP) {
			i = count - 1;
		} else if (*list_flags & AI_LIST_WRAP_ONCE) {
			i = count - 1;
			*list_flags &= ~AI_LIST_WRAP_ONCE;
		} else if (*list_flags & AI_LIST_PING_PONG) {
			*reverse = 0;
			i = 1;
		}
	}
	return i;
}

bool ai_follow_list(AiInfo *ai, int list, int flags)
{
	Entity *e = ai->entity;
	if (!e)
		return false;
	AiPath &p = ai->path;
	p.list = list;
	p.list_index = 0;
	p.list_flags = flags;
	// The list fields come first since the planner reads them. The mode changes only after a path
	// exists, so on failure the entity keeps its mode but already holds the new list.
	if (!ai_path_to_waypoint(e->handle))
		return false;
	ai_set_mode(ai, AI_MODE_WAYPOINTS);
	ai_set_submode(ai, AI_SUB_PATH);
	if (e->entity_flags & EF_RUN_WAYPOINTS)
		entity_restore_movemode(e);
	else
		entity_set_walking(e, false);
	return true;
}

// Sets the rotation speed that brings the view toward the point and returns the angle still left,
// in radians. It returns 0 as well when it cannot turn or the point gives no direction, so 0 does
// not prove the entity faces it.
float ai_turn_toward(Entity *e, const Vector3 &point)
{
	if (!e || !e->info || e->info->max_rot_vel <= 0.0f)
		return 0.0f;
	const MoveMode *m = e->movemode;
	const bool eye_turns = m && (m->rot_ref[0] == ROT_REF_EYE_OBJ || m->rot_ref[1] == ROT_REF_EYE_OBJ);
	const Vector3 origin = eye_turns ? e->eye_pos : e->pos;
	Vector3 d = point - origin;
	if (d.length_squared() == 0.0f || !finite(d))
		return 0.0f;
	d.normalize();
	// Yaw: the horizontal right axis that would face d against the eye's.
	Vector3 h = {d.z, 0.0f, -d.x};
	float yaw = 0.0f;
	// A point straight above or below has no heading, so yaw stays 0.
	if (h.length_squared() > 0.0f) {
		h.normalize();
		// acos gives only the size of the angle; the sign comes from the cross product below. The
		// clamp keeps rounding just past 1 from producing a NaN.
		yaw = std::acos(std::clamp(h.dot(e->eye_orient.rvec), -1.0f, 1.0f));
		if (e->eye_orient.rvec.cross(h).y < 0.0f)
			yaw = -yaw;
	}
	const Vector3 down = {0.0f, -1.0f, 0.0f};
	// Both angles are measured from straight down. A level view is at 90 degrees and a point 30
	// below the horizon at 60, so pitch is 30: the view is that far too high.
	const float pitch = std::acos(std::clamp(e->eye_orient.fvec.dot(down), -1.0f, 1.0f)) -
			    std::acos(std::clamp(d.dot(down), -1.0f, 1.0f));
	// pitch is how far the eye looks above the point; a positive turn about x
	// raises the eye, so the turn goes against it.
	Vector3 rv = {-pitch * 30.0f, yaw * 30.0f, 0.0f};
	const float len = rv.length();
	// The whole vector is scaled, so yaw and pitch keep their proportion at the speed limit. An
	// error of 0.1 rad asks for 3 rad/s before the cap.
	if (len > e->info->max_rot_vel)
		rv *= e->info->max_rot_vel / len;
	e->physics.rot_vel = rv;
	const float left = std::fabs(yaw) + std::fabs(pitch);
	// Errors of 0.01 rad or less do not count as turning, so the turn times stay old once the view
	// has settled.
	if (left > 0.01f) {
		e->last_turn_time = game_time;
		e->ai.last_turn_time = game_time;
	}
	// Vehicles steer through their controls.
	if (entity_is_jeep(e) || entity_is_apc(e))
		e->ai.rot_input = rv / e->info->max_rot_vel;
	return left;
}

void ai_add_move(AiInfo *ai, const Vector3 &direction, float factor)
{
	Vector3 d = direction;
	if (d.length_squared() <= 0.0f || !finite(d))
		return;
	d.normalize();
	// Contributions add up, so several calls blend their directions. The length of direction does
	// not matter; factor gives the weight.
	ai->wish_move += d * factor;
}

bool ai_move_to_position(AiInfo *ai, const Vector3 &pos)
{
	Entity *e = ai->entity;
	if (!e || e->max_speed <= 0.001f)
		return false;
	// Planned before any mode change, because ai_path_to goes by the current mode and a failure
	// should leave that mode alone.
	if (!ai_path_to(e->handle, pos))
		return false;
	// Attack and go-to-player keep their mode and just walk the path; other modes change to
	// waypoints.
	if (ai->mode == AI_MODE_ATTACK || ai->mode == AI_MODE_GO_TO_PLAYER) {
		ai_set_submode(ai, AI_SUB_PATH);
	} else {
		ai_set_mode(ai, AI_MODE_WAYPOINTS);
		ai_set_submode(ai, AI_SUB_PATH);
	}
	return true;
}

int ai_goto_position(int entity_handle, const Vector3 &pos, bool run, bool target_player_at_end, bool scripted)
{
	Entity *e = entity_from_handle(entity_handle);
	if (!e)
		return -1;
	AiInfo &ai = e->ai;
	ai_stop_idle_animation(e);
	// Stored because ai_path_to does not do it, and later re-plans in idle mode aim at path.goal.
	ai.path.goal = pos;
	int result = 0;
	if (!ai_move_to_position(&ai, pos)) {
		ai.repath_time.set(1000);
		ai_path_reset(&ai.path);
		result = -1;
	} else {
		// The three flags change only once a path exists. ai_path_end reads the go-to-player flag
		// and clears it together with the scripted one.
		ai.flags = run ? ai.flags | AIF_RUN : ai.flags & ~AIF_RUN;
		ai.flags = target_player_at_end ? ai.flags | AIF_GOTO_PLAYER : ai.flags & ~AIF_GOTO_PLAYER;
		ai.flags = scripted ? ai.flags | AIF_SCRIPTED : ai.flags & ~AIF_SCRIPTED;
	}
	// ai_move_to_position may have set waypoint mode. In idle mode the points on the way re-plan
	// toward path.goal, and the end of the path leads back to the default mode.
	ai_set_mode(&ai, AI_MODE_IDLE);
	ai_set_submode(&ai, AI_SUB_PATH);
	return result;
}

int ai_follow_waypoint_list(int entity_handle, const char *list_name, int flags)
{
	Entity *e = entity_from_handle(entity_handle);
	const int list = waypoint_list_find(list_name);
	if (!e || list < 0)
		return -1;
	// In multiplayer or split screen the loop option is taken off, so the list runs out unless
	// another option turns it round.
	if (multi_is_active() || multi_splitscreen_active())
		flags &= ~AI_LIST_LOOP;
	return ai_follow_list(&e->ai, list, flags) ? 0 : -1;
}
