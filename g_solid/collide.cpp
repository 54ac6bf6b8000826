#include "g_solid/collide.h"

#include <cmath>

#include "g_solid/bbox_tree.h"
#include "g_solid/face.h"
#include "ksdk/gr/gr.h"
#include "ksdk/math/intersect.h"

namespace {

// The candidate list: one for the program, filled by a gather and used by the
// sweeps until it is cleared.
struct Gathered {
	GFace *faces[COLLIDE_MAX_GATHERED];
	int count = 0;
	bool full = false;
} gathered;

// Whether the segment start .. start + d meets the box (touching counts).
bool segment_meets_box(const Vector3 &start, const Vector3 &d, const Vector3 &lo, const Vector3 &hi)
{
	float t0 = 0.0f, t1 = 1.0f;
	for (int k = 0; k < 3; k++) {
		const float s = start[k], dk = d[k];
		if (dk == 0.0f) {
			if (s < lo[k] || s > hi[k])
				return false;
			continue;
		}
		const float inv = 1.0f / dk;
		float a = (lo[k] - s) * inv, b = (hi[k] - s) * inv;
		if (a > b) {
			const float x = a;
			a = b;
			b = x;
		}
		if (a > t0)
			t0 = a;
		if (b < t1)
			t1 = b;
		if (t0 > t1)
			return false;
	}
	return true;
}

// The segment of the query in the solid's frame against a box grown by g.
bool query_meets_box(const CollideQuery *q, const Vector3 &lo, const Vector3 &hi, float g)
{
	const Vector3 grow = {g, g, g};
	return segment_meets_box(q->local_start, q->local_displacement, lo - grow, hi + grow);
}

// The box of local start and end grown by the radius.
void swept_box(const CollideQuery *q, Vector3 *lo, Vector3 *hi)
{
	const Vector3 end = q->local_start + q->local_displacement;
	for (int k = 0; k < 3; k++) {
		(*lo)[k] = std::fmin(q->local_start[k], end[k]) - q->radius;
		(*hi)[k] = std::fmax(q->local_start[k], end[k]) + q->radius;
	}
}

bool face_ignored(const GFace *face, uint32_t qf)
{
	const uint32_t a = face->attributes.flags;
	if ((qf & COLLIDE_IGNORE_BIT6) && (a & FACE_SEE_THROUGH))
		return true;
	if ((qf & COLLIDE_IGNORE_BIT7) && (a & FACE_ALPHA_TESTED_2))
		return true;
	if ((qf & COLLIDE_IGNORE_BREAKABLE) && face_in_breakable_room(face))
		return true;
	if (!(qf & COLLIDE_PORTALS) && face_is_portal(&face->attributes))
		return true;
	if (!(qf & COLLIDE_LIQUID) && (a & FACE_LIQUID))
		return true;
	if (!(qf & COLLIDE_ALL_HIDDEN) &&
	    (((a & FACE_INVISIBLE) && !(qf & COLLIDE_INVISIBLE)) || ((a & FACE_HIDDEN) && !(qf & COLLIDE_HIDDEN))))
		return true;
	return false;
}

// Whether a transparent texel under the point lets the sweep through the face.
bool texel_lets_through(const GFace *face, const CollideQuery *q, const Vector3 &p)
{
	const uint32_t a = face->attributes.flags;
	if (face->attributes.texture < 0)
		return false;
	if (!(((q->flags & COLLIDE_ALPHA_BIT6) && (a & FACE_SEE_THROUGH)) ||
	      ((q->flags & COLLIDE_ALPHA_BIT7) && (a & FACE_ALPHA_TESTED_2))))
		return false;
	float u, v;
	// A point that no triangle of the fan holds has no texel: the face stays solid.
	if (!face_uv_at_point(face, p, &u, &v))
		return false;
	Color c;
	gr_get_pixel(face->attributes.texture, u, v, &c);
	return c.a < 128;
}

void record(CollideResult *r, GFace *face, float t, const Vector3 &p, const Vector3 &n, int edge)
{
	r->fraction = t;
	r->point = p;
	r->normal = n;
	r->edge_hit = edge;
	r->face = face;
	r->hit_count++;
}

// The liquid surfaces of a room (not in its tree).
void collide_liquid_faces(Room *room, CollideQuery *q, CollideResult *r)
{
	for (GFace *f = room->faces.head; f; f = f->room_next) {
		if (f->attributes.flags & FACE_LIQUID) {
			if (gsolid_collide_face(f, q, r) && (q->flags & COLLIDE_FIRST_HIT))
				return;
		}
	}
}

void to_local(CollideQuery *q)
{
	if (q->flags & COLLIDE_LOCAL) {
		q->local_start = q->start;
		q->local_displacement = q->displacement;
		return;
	}
	const Vector3 end = q->start + q->displacement;
	q->local_start = (q->start - q->solid_pos).rotated(q->solid_orient);
	const Vector3 local_end = (end - q->solid_pos).rotated(q->solid_orient);
	q->local_displacement = local_end - q->local_start;
}

bool stop(const CollideQuery *q, const CollideResult *r)
{
	return r->hit_count > 0 && (q->flags & COLLIDE_FIRST_HIT);
}

} // namespace

bool gsolid_collide_face(GFace *face, CollideQuery *q, CollideResult *r)
{
	if (face_ignored(face, q->flags))
		return false;
	const Vector3 &n = face->plane.normal;
	const Vector3 &s = q->local_start;
	const Vector3 &d = q->local_displacement;
	const bool ray = q->radius < COLLIDE_RAY_RADIUS;
	const float dist = face->plane.distance(s);
	const float towards = -d.dot(n);
	float t;
	Vector3 p;
	// The plane tests come before the box tests: both must pass, and the
	// plane's are cheaper and turn away every face the sweep does not head into.
	if (ray) {
		// A ray lying in the plane never reaches it (and would divide 0 by 0).
		if (dist < 0.0f || !(towards > 0.0f) || towards < dist)
			return false;
		if (!query_meets_box(q, face->box_min, face->box_max, 0.0f))
			return false;
		t = dist / towards;
		p = s + d * t;
	} else {
		if (!(towards > 0.0f) || dist < 0.0f)
			return false;
		if (!query_meets_box(q, face->box_min, face->box_max, q->radius))
			return false;
		if (dist < q->radius) {
			t = 0.0f;
			p = s - n * dist;
		} else {
			if (towards < dist - q->radius)
				return false;
			t = (dist - q->radius) / towards;
			p = s - n * q->radius + d * t;
		}
	}
	// Equal fractions pass: of two faces met together the later one is recorded.
	if (t > r->fraction)
		return false;
	if (face_point_inside(face, p)) {
		if (texel_lets_through(face, q, p))
			return false;
		record(r, face, t, p, n, 0);
		return true;
	}
	if (ray)
		return false;
	// The sphere may still touch an edge or corner; edges must come strictly
	// earlier, each against the fraction the earlier edges left.
	Vector3 lo, hi;
	swept_box(q, &lo, &hi);
	bool hit = false;
	const GFaceVertex *head = face->vertices;
	if (!head)
		return false;
	const GFaceVertex *fv = head;
	do {
		const Vector3 &a = fv->vertex->pos, &b = fv->next->vertex->pos;
		float te;
		Vector3 c;
		// A sphere that already touches the edge meets it only while it
		// moves in on it, as on a face: one that went along it or away
		// from it met it again at once at every step, made no move and
		// hung there.
		if (segment_meets_box(a, b - a, lo, hi) &&
		    math_sweep_sphere_edge(&c, s, d, q->radius, a, b, &te, r->fraction) && te < r->fraction &&
		    d.dot(s + d * te - c) < 0.0f) {
			Vector3 nn = s + d * te - c;
			const float len = nn.length();
			nn = len > 0.0f ? nn / len : n;
			record(r, face, te, c, nn, 1);
			hit = true;
		}
		fv = fv->next;
	} while (fv != head);
	return hit;
}

void gsolid_collide_tree(GSolid *, GBBoxNode *root, CollideQuery *q, CollideResult *r)
{
	if (!root)
		return;
	BBoxWalkStack stack;
	stack.push(root);
	const bool first = (q->flags & COLLIDE_FIRST_HIT) != 0;
	while (!stack.empty()) {
		GBBoxNode *node = stack.pop();
		if (!query_meets_box(q, node->box_min, node->box_max, q->radius))
			continue;
		for (GFace *f = node->faces.head; f; f = f->node_next) {
			if (gsolid_collide_face(f, q, r) && first)
				return;
		}
		stack.push_children(node);
	}
}

void gsolid_collide(GSolid *solid, CollideQuery *q, CollideResult *r, bool reset_fraction)
{
	r->hit_count = 0;
	r->edge_hit = 0;
	r->face = nullptr;
	if (reset_fraction)
		r->fraction = 1.0f;
	if (q->displacement.length_squared() == 0.0f)
		return;
	to_local(q);
	const bool first = (q->flags & COLLIDE_FIRST_HIT) != 0;
	if (q->hint_face && first) {
		if (gsolid_collide_face(q->hint_face, q, r))
			return;
	}
	if (gathered.count > 0 && !gathered.full) {
		for (int i = 0; i < gathered.count; i++) {
			gsolid_collide_face(gathered.faces[i], q, r);
			if (stop(q, r))
				return;
		}
		if (q->flags & COLLIDE_LIQUID) {
			for (int i = 0; i < solid->normal_rooms.count; i++) {
				Room *room = static_cast<Room *>(solid->normal_rooms.data[i]);
				if (room->has_liquid && query_meets_box(q, room->box_min, room->box_max, 0.0f)) {
					collide_liquid_faces(room, q, r);
					if (stop(q, r))
						return;
				}
			}
		}
		return;
	}
	if (solid->rooms.count == 0) {
		for (GFace *f = solid->faces.head; f; f = f->solid_next)
			gsolid_collide_face(f, q, r);
		return;
	}
	Vector3 lo, hi;
	swept_box(q, &lo, &hi);
	for (int i = 0; i < solid->normal_rooms.count; i++) {
		Room *room = static_cast<Room *>(solid->normal_rooms.data[i]);
		const bool overlaps = math_boxes_overlap(room->box_min, room->box_max, lo, hi);
		if (!room->sky || (q->flags & COLLIDE_ALL_HIDDEN)) {
			if (overlaps) {
				gsolid_collide_tree(solid, room->face_tree, q, r);
				if (stop(q, r))
					return;
				for (int j = 0; j < room->detail_rooms.count; j++) {
					Room *detail = static_cast<Room *>(room->detail_rooms.data[j]);
					if (!math_boxes_overlap(detail->box_min, detail->box_max, lo, hi))
						continue;
					gsolid_collide_tree(solid, detail->face_tree, q, r);
					if (stop(q, r))
						return;
				}
			}
		}
		if ((q->flags & COLLIDE_LIQUID) && room->has_liquid && overlaps) {
			collide_liquid_faces(room, q, r);
			if (stop(q, r))
				return;
		}
	}
}

void gsolid_collide_room(GSolid *solid, CollideQuery *q, CollideResult *r, Room *room)
{
	r->hit_count = 0;
	r->edge_hit = 0;
	r->face = nullptr;
	if (solid->faces.count == 0 || q->displacement.length_squared() == 0.0f)
		return;
	to_local(q);
	if (room)
		gsolid_collide_tree(solid, room->face_tree, q, r);
}

// ---- The candidate list ----

namespace {

bool append(GFace *f)
{
	if (gathered.count >= COLLIDE_MAX_GATHERED)
		return false;
	gathered.faces[gathered.count++] = f;
	if (gathered.count == COLLIDE_MAX_GATHERED)
		gathered.full = true;
	return true;
}

void gather_tree(GBBoxNode *root, const Vector3 &lo, const Vector3 &hi)
{
	if (!root)
		return;
	BBoxWalkStack stack;
	stack.push(root);
	while (!stack.empty() && !gathered.full) {
		GBBoxNode *node = stack.pop();
		for (GFace *f = node->faces.head; f && !gathered.full; f = f->node_next) {
			if (bbox_overlap_strict(f->box_min, f->box_max, lo, hi))
				append(f);
		}
		if (node->upper && bbox_overlap_strict(node->upper->box_min, node->upper->box_max, lo, hi))
			stack.push(node->upper);
		if (node->lower && bbox_overlap_strict(node->lower->box_min, node->lower->box_max, lo, hi))
			stack.push(node->lower);
	}
}

} // namespace

int gsolid_gather_faces(GSolid *solid, const Vector3 &lo, const Vector3 &hi, Room *room)
{
	gsolid_clear_gathered_faces();
	if (solid->rooms.count == 0) {
		for (GFace *f = solid->faces.head; f && !gathered.full; f = f->solid_next) {
			if (bbox_overlap_strict(f->box_min, f->box_max, lo, hi))
				append(f);
		}
		return gathered.count;
	}
	if (room) {
		gather_tree(room->face_tree, lo, hi);
		return gathered.count;
	}
	for (int i = 0; i < solid->normal_rooms.count && !gathered.full; i++) {
		Room *r = static_cast<Room *>(solid->normal_rooms.data[i]);
		if (r->sky || !bbox_overlap_strict(r->box_min, r->box_max, lo, hi))
			continue;
		gather_tree(r->face_tree, lo, hi);
		for (int j = 0; j < r->detail_rooms.count && !gathered.full; j++) {
			Room *detail = static_cast<Room *>(r->detail_rooms.data[j]);
			if (bbox_overlap_strict(detail->box_min, detail->box_max, lo, hi))
				gather_tree(detail->face_tree, lo, hi);
		}
	}
	return gathered.count;
}

void gsolid_clear_gathered_faces()
{
	gathered.count = 0;
	gathered.full = false;
}

int gsolid_gathered_count()
{
	return gathered.count;
}

bool gsolid_gathered_full()
{
	return gathered.full;
}
