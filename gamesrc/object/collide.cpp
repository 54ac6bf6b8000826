/*
 * Sweeps rays, shots and sphere-built bodies through mover brushes, the level and other objects,
 * and reports the earliest contact. The ray and sphere queries walk the brushes first and the
 * level last, carrying one result along so that a later surface has to beat the nearest fraction
 * so far. The object-against-object tests compare both bodies' current and next poses and write
 * straight into physics.contact, where the fractions already stored decide whether a new contact
 * counts. A contact fraction runs from 0 at the start of a move to 1 at its end. Faces gathered on
 * a solid for a multi-sphere sweep are shared state and are cleared before the function that
 * gathered them returns.
 */
#include "gamesrc/object/collide.h"

#include <cmath>

#include "g_solid/bbox_tree.h"
#include "g_solid/face.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/physics.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_collide.h"
#include "ksdk/math/intersect.h"

namespace {

// A level result (the level sits at the origin unturned) as an answer record.
void fill_level_hit(CollideHit *hit, const CollideResult &r)
{
	hit->fraction = r.fraction;
	hit->point = r.point;
	hit->normal = r.normal;
	hit->face = r.face;
	// Without a face the bitmap is -1, and the material lookup below is made with that same -1.
	hit->bitmap = r.face ? r.face->attributes.texture : -1;
	hit->material = material_of_bitmap(hit->bitmap);
	hit->liquid = r.face && (r.face->attributes.flags & FACE_LIQUID) ? 1 : 0;
	// The level is nobody's object: handle -1, no velocity, and an inverse mass of 0, which stands
	// for a body that cannot be pushed. fill_brush_hit starts from these values too and then
	// replaces the handle.
	hit->mover_handle = -1;
	hit->mover_velocity = {0, 0, 0};
	hit->inv_mass = 0.0f;
	hit->mesh_part = nullptr;
}

// Clips the segment start..start+d against the box one axis at a time. t0 and t1 hold the part
// still inside every slab so far, and the box is missed once that part is empty. With start 0, d
// 10 and a slab from 2 to 4, the axis leaves 0.2 to 0.4. Touching the box's surface counts as
// meeting it.
bool segment_meets_box(const Vector3 &start, const Vector3 &d, const Vector3 &lo, const Vector3 &hi)
{
	float t0 = 0.0f, t1 = 1.0f;
	for (int k = 0; k < 3; k++) {
		// An axis without movement would divide by zero below, so it only asks whether the start
		// already lies within the slab.
		if (d[k] == 0.0f) {
			if (start[k] < lo[k] || start[k] > hi[k])
				return false;
			continue;
		}
		float a = (lo[k] - start[k]) / d[k], b = (hi[k] - start[k]) / d[k];
		// Movement toward the negative side meets hi before lo, so the two fractions are put in
		// order first.
		if (a > b)
			std::swap(a, b);
		t0 = std::fmax(t0, a);
		t1 = std::fmin(t1, b);
		if (t0 > t1)
			return false;
	}
	return true;
}

} // namespace

// Spreads the low eight ray flags over the solid query's bits: bit 0 stays, bits 1 to 4 become 5
// to 8, bit 5 becomes 10, and bits 6 and 7 become 12 and 13. For example 0x22 becomes 0x420.
// Anything above the low byte is dropped.
uint32_t collide_ray_flags(int ray_flags)
{
	const uint32_t f = uint32_t(ray_flags) & 0xFF;
	return (f & 0x01) | ((f & 0x1E) << 4) | ((f & 0x20) << 5) | ((f & 0xC0) << 6);
}

// Tests the level's own solid only; mover brushes are not looked at. The result is reset before
// the check for a loaded level, so without one the caller reads no hits and a fraction of 1.
bool collide_ray_level(const Vector3 &start, const Vector3 &end, int ray_flags, CollideResult *result)
{
	result->hit_count = 0;
	result->fraction = 1.0f;
	GSolid *solid = level_globals.solid;
	if (!solid)
		return false;
	CollideQuery q;
	q.start = start;
	q.displacement = end - start;
	q.radius = 0.0f;
	q.flags = collide_ray_flags(ray_flags) | COLLIDE_LOCAL;
	gsolid_collide(solid, &q, result, true);
	return result->hit_count > 0;
}

namespace {

// A brush result (in the brush's frame) as an answer record in world axes.
void fill_brush_hit(CollideHit *hit, const CollideResult &r, const MoverBrush *b, const Vector3 &brush_pos)
{
	// The level fill supplies the face, material and defaults; then the point and normal are
	// turned out of the brush's frame. The velocity stays zero here, and collide_spheres sets it
	// afterwards because it needs the brush's motion.
	fill_level_hit(hit, r);
	hit->point = r.point.unrotated(b->physics.orient) + brush_pos;
	hit->normal = r.normal.unrotated(b->physics.orient);
	hit->mover_handle = b->handle;
}

bool boxes_touch(const Vector3 &lo, const Vector3 &hi, const Object *o)
{
	return math_boxes_overlap(lo, hi, o->physics.box_min, o->physics.box_max);
}

} // namespace

// Returns whether a brush or the level lies on the segment. hit may be null when only that answer
// is wanted, and it is left untouched on a miss.
bool collide_ray(const Vector3 &start, const Vector3 &end, int ray_flags, CollideHit *hit)
{
	const uint32_t flags = collide_ray_flags(ray_flags);
	const Vector3 d = end - start;
	// Brushes first. Every query sweeps the whole segment, so each fraction is
	// of start..end and the best one found so far is the threshold; only the
	// cull segment shrinks to the nearest hit.
	CollideResult r;
	r.fraction = 1.0f;
	Vector3 cull_end = end;
	bool any = false;
	for (MoverBrush *b = mover_brush_first(); b; b = mover_brush_next(b)) {
		// The box test uses the shortened segment, so a brush lying wholly beyond the nearest hit
		// costs no face query.
		if (!b->solid || !segment_meets_box(start, cull_end - start, b->physics.box_min, b->physics.box_max))
			continue;
		CollideQuery q;
		q.solid_pos = b->physics.pos;
		q.solid_orient = b->physics.orient;
		q.start = start;
		q.displacement = d;
		q.flags = flags;
		gsolid_collide(b->solid, &q, &r, false);
		if (r.hit_count == 0)
			continue;
		any = true;
		if (hit)
			fill_brush_hit(hit, r, b, b->physics.pos);
		// With RAY_FIRST_HIT the first brush hit in list order ends the search. It need not be the
		// nearest one, and the level is then not tested.
		if (ray_flags & RAY_FIRST_HIT)
			return true;
		cull_end = start + d * r.fraction;
	}
	GSolid *solid = level_globals.solid;
	if (!solid)
		return any;
	CollideQuery q;
	q.start = start;
	q.displacement = d;
	// The level needs no change of frame, so the local flag is set and no solid position or
	// orientation is given.
	q.flags = flags | COLLIDE_LOCAL;
	gsolid_collide(solid, &q, &r, false);
	if (r.hit_count == 0)
		return any;
	if (hit)
		fill_level_hit(hit, r);
	return true;
}

// Moves all of p's spheres from start to end with p's orientation held fixed. hit->fraction is an
// input as well: the caller sets it to the largest fraction still of interest, and the sweep
// starts with it as its limit. Without spheres, or without a contact, the record is left as it
// was.
bool collide_spheres(const Vector3 &start, const Vector3 &end, const PhysicsInfo *p, CollideHit *hit)
{
	if (p->spheres.count == 0)
		return false;
	// The local flag holds for brushes as well, because each sphere's path is taken into the
	// brush's frame before the query.
	uint32_t flags = p->collide_flags | COLLIDE_LOCAL;
	if (p->radius < 0.05f)
		flags |= COLLIDE_ALPHA_BIT7;
	CollideResult r;
	r.fraction = hit->fraction;
	const Vector3 d = end - start;
	Vector3 lo, hi;
	// Rebuilds the world box around the part of the move up to fraction f, grown by the body's
	// whole radius so that it covers each sphere. Every brush hit calls it again with a smaller f,
	// which rejects more of the remaining brushes and narrows the level gathering.
	auto cull_to = [&](float f) {
		const Vector3 e = start + d * f;
		for (int k = 0; k < 3; k++) {
			lo[k] = std::fmin(start[k], e[k]) - p->radius;
			hi[k] = std::fmax(start[k], e[k]) + p->radius;
		}
	};
	cull_to(1.0f);
	bool any = false;
	for (MoverBrush *b = mover_brush_first(); b; b = mover_brush_next(b)) {
		if (!b->solid || (b->flags & OF_WEAPONS_ONLY) || !boxes_touch(lo, hi, b))
			continue;
		const PhysicsInfo &bp = b->physics;
		for (int i = 0; i < p->spheres.count; i++) {
			const CollisionSphere &s = p->spheres.data[i];
			const Vector3 c = s.centre.unrotated(p->orient);
			CollideQuery q;
			// Both ends use the brush's current position and orientation, so the brush counts as
			// standing still during the sweep. Its motion reaches the caller only through
			// mover_velocity.
			q.start = (c + start - bp.pos).rotated(bp.orient);
			q.displacement = (c + end - bp.pos).rotated(bp.orient) - q.start;
			q.radius = s.radius;
			q.flags = flags;
			gsolid_collide(b->solid, &q, &r, false);
			if (r.hit_count == 0)
				continue;
			fill_brush_hit(hit, r, b, bp.pos);
			// Has to follow fill_brush_hit, which writes a zero velocity.
			hit->mover_velocity = bp.vel;
			any = true;
			cull_to(r.fraction);
		}
	}
	GSolid *solid = level_globals.solid;
	if (solid) {
		// The level's faces near the sweep, once for all spheres.
		if (p->spheres.count > 1)
			gsolid_gather_faces(solid, lo, hi);
		for (int i = 0; i < p->spheres.count; i++) {
			const CollisionSphere &s = p->spheres.data[i];
			CollideQuery q;
			q.start = s.centre.unrotated(p->orient) + start;
			q.displacement = d;
			q.radius = s.radius;
			q.flags = flags;
			gsolid_collide(solid, &q, &r, false);
			if (r.hit_count > 0) {
				// Overwrites the whole record, so no handle or velocity of a brush met earlier
				// remains when the level is nearer.
				fill_level_hit(hit, r);
				any = true;
			}
		}
		// The gathered set covers only this sweep's box, so it must not outlive the loop.
		gsolid_clear_gathered_faces();
	}
	return any;
}

namespace {

// Where a segment that starts behind the face leaves through it: the face
// qualifies when the start is behind or on its plane and the segment crosses
// the plane outward within its length at a point inside the face.
bool pierce_face(GFace *f, const Vector3 &start, const Vector3 &seg, float best, float *t)
{
	// t is the distance behind the plane over the travel along the normal: a start 2 behind the
	// plane with a segment going 5 outward leaves at 0.4. It may be written even when the answer
	// is false, so it counts only on true.
	if (!segment_meets_box(start, seg, f->box_min, f->box_max))
		return false;
	const float dist = f->plane.distance(start);
	const float b = seg.dot(f->plane.normal);
	// The last condition catches a start on the plane with the segment running along it, where
	// both values are 0 and the division below would be 0 by 0.
	if (dist > 0.0f || b < -dist || !(b > 0.0f))
		return false;
	*t = -dist / b;
	return *t < best && face_point_inside(f, start + seg * *t);
}

// Fills only what depends on the face. The point is set by collide_ray_pierce once the nearest
// exit is known, while liquid, inv_mass and mesh_part keep what the caller had in them.
void fill_pierce_hit(CollideHit *hit, GFace *f, float t, const Vector3 &normal)
{
	hit->fraction = t;
	hit->normal = normal;
	hit->face = f;
	hit->bitmap = f->attributes.texture;
	hit->material = material_of_bitmap(hit->bitmap);
	hit->mover_velocity = {0, 0, 0};
	hit->mover_handle = -1;
}

} // namespace

// Finds where a ray that starts inside solid matter comes out again. On entry hit->fraction holds
// the reach along dir, not a fraction; an exit replaces it with a fraction of that reach. The
// return value is the distance along a unit dir to a point just past the nearest exit. If no face
// qualifies, that is the full reach plus the margin, and only hit->point is written.
float collide_ray_pierce(const Vector3 &start, const Vector3 &dir, CollideHit *hit)
{
	// Read before any hit, since fill_pierce_hit overwrites the same field.
	const float power = hit->fraction;
	Vector3 seg = dir * power;
	float best = 1.0f;
	for (MoverBrush *b = mover_brush_first(); b; b = mover_brush_next(b)) {
		if (!b->solid || !segment_meets_box(start, seg * best, b->physics.box_min, b->physics.box_max))
			continue;
		const PhysicsInfo &bp = b->physics;
		// The faces are stored in the brush's own axes, so the ray is brought there. Turning does
		// not change lengths, and t stays comparable between brushes and the level.
		const Vector3 local_start = (start - bp.pos).rotated(bp.orient);
		const Vector3 local_seg = seg.rotated(bp.orient);
		for (GFace *f = b->solid->faces.head; f; f = f->solid_next) {
			float t;
			if (!pierce_face(f, local_start, local_seg, best, &t))
				continue;
			best = t;
			fill_pierce_hit(hit, f, t, f->plane.normal.unrotated(bp.orient));
			hit->mover_velocity = bp.vel;
			hit->mover_handle = b->handle;
		}
	}
	GSolid *solid = level_globals.solid;
	if (solid) {
		// Pending nodes spill past 1024 into growable storage: a tree deepened by
		// many carves is walked whole and nothing is written past the stack.
		BBoxWalkStack stack;
		for (int i = 0; i < solid->rooms.count; i++) {
			Room *room = static_cast<Room *>(solid->rooms.data[i]);
			if (!room->face_tree)
				continue;
			stack.push(room->face_tree);
			while (!stack.empty()) {
				GBBoxNode *node = stack.pop();
				if (!segment_meets_box(start, seg, node->box_min, node->box_max))
					continue;
				// Inner nodes can hold faces too, so a node's own list is tested before its
				// children are pushed.
				for (GFace *f = node->faces.head; f; f = f->node_next) {
					// Portals and liquid surfaces do not bound solid matter, so leaving through
					// one is not an exit.
					if (face_is_portal(&f->attributes) || (f->attributes.flags & FACE_LIQUID))
						continue;
					float t;
					if (!pierce_face(f, start, seg, best, &t))
						continue;
					best = t;
					fill_pierce_hit(hit, f, t, f->plane.normal);
				}
				stack.push_children(node);
			}
		}
	}
	// The margin of 0.02 puts the point beyond the surface rather than on it. A reach of 5 with an
	// exit at 0.4 gives 2.02.
	const float out = best * power + 0.02f;
	hit->point = start + dir * out;
	return out;
}

namespace {

bool segment_meets_object_box(const Vector3 &start, const Vector3 &d, const Object *o)
{
	return segment_meets_box(start, d, o->physics.box_min, o->physics.box_max);
}

// A candidate of the line-of-sight test.
bool sight_candidate(const Object *o, float min_radius, const Object *skip1, const Object *skip2, bool deletable)
{
	// Objects without a mesh are dropped here, so the mesh query that follows can rely on having
	// one. The deletable argument is false for clutter, which therefore still blocks sight when
	// marked for deletion.
	if (o->physics.radius < min_radius || obj_is_hidden(o) || o == skip1 || o == skip2 || !o->mesh)
		return false;
	return !(deletable && (o->flags & OF_DELETE));
}

} // namespace

bool collide_segment_meets_object_box(const Vector3 &start, const Vector3 &d, const Object *obj)
{
	return obj && segment_meets_object_box(start, d, obj);
}

// Answers whether a mesh, a brush or the level blocks the segment. Mesh hits only affect the
// return value: hit is filled by the final collide_ray alone, so a true result does not mean that
// hit holds anything.
bool collide_ray_objects(const Vector3 &start, const Vector3 &end, float min_radius, int ray_flags, Object *skip1,
			 Object *skip2, CollideHit *hit)
{
	// Changes during the search: clutter hit at half the length leaves half a segment for the
	// clutter and corpses after it. Entities come first and see the full length.
	Vector3 d = end - start;
	bool any = false;
	auto test = [&](Object *o, bool cut) {
		if (!segment_meets_object_box(start, d, o))
			return false;
		MeshCollideQuery q;
		q.position = o->physics.pos;
		q.orientation = o->physics.orient;
		q.start = start;
		q.displacement = d;
		q.radius = 0.0f;
		q.flags = (ray_flags & RAY_FIRST_HIT) ? MESH_COLLIDE_FIRST_HIT : 0u;
		MeshCollideResult r;
		if (!kmesh_collide(o->mesh, &q, &r, true))
			return false;
		any = true;
		// A prop that blocks the sight line also shortens it for the rest.
		if (cut)
			d = d * r.fraction;
		// True means stop searching, not that something was hit. Without RAY_FIRST_HIT a hit is
		// recorded in any and the walk goes on.
		return (ray_flags & RAY_FIRST_HIT) != 0;
	};
	// Entities, clutter, corpses, each kind in creation order (the order of
	// the all-objects list).
	for (int type : {OBJ_TYPE_ENTITY, OBJ_TYPE_CLUTTER, OBJ_TYPE_CORPSE})
		for (Object *o = obj_first(); o; o = obj_next(o))
			if (o->type == uint32_t(type) &&
			    sight_candidate(o, min_radius, skip1, skip2, type != OBJ_TYPE_CLUTTER) &&
			    test(o, type == OBJ_TYPE_CLUTTER))
				return true;
	// Uses the original end rather than the shortened d, so hit describes the nearest wall on the
	// full segment.
	const bool level = collide_ray(start, end, ray_flags, hit);
	return any || level;
}

// Finds the nearest thing a shot meets. A wall sets face and leaves handle at -1; an object sets
// handle and clears face. If neither is met the distance stays at 1e9 and the point is not
// written. *end is pulled back to the wall even when an object is hit before it.
bool collide_shot(const Vector3 &start, Vector3 *end, Object *skip1, Object *skip2, CollideShotResult *result,
		  float radius, bool precise, float box_scale)
{
	result->face = nullptr;
	result->handle = -1;
	result->distance = 1e9f;
	CollideHit wall;
	if (collide_ray(start, *end, RAY_IGNORE_BIT7 | RAY_IGNORE_BREAKABLE, &wall)) {
		*end = wall.point;
		result->point = wall.point;
		result->face = wall.face;
		result->distance = (wall.point - start).length();
	}
	// Starts afresh instead of from the wall's distance, because seg_end already stops at the wall
	// and objects behind it are out of reach.
	float best = 1e9f;
	const Vector3 seg_end = *end;
	auto take = [&](const Object *o, const Vector3 &point) {
		const float dist = (point - start).length();
		if (dist < best) {
			best = dist;
			result->distance = dist;
			result->point = point;
			result->handle = o->handle;
			result->face = nullptr;
		}
	};
	// The returned point lies on the shot's centre line at the hit fraction. With a radius above
	// zero that is the middle of the probe, not the spot where it touches the mesh.
	auto mesh_hit = [&](Object *o, float r, Vector3 *point) {
		if (!o->mesh)
			return false;
		MeshCollideQuery q;
		q.position = o->physics.pos;
		q.orientation = o->physics.orient;
		q.start = start;
		q.displacement = seg_end - start;
		q.radius = r;
		MeshCollideResult mr;
		if (!kmesh_collide(o->mesh, &q, &mr, true))
			return false;
		*point = start + (seg_end - start) * mr.fraction;
		return true;
	};
	for (Object *o = obj_first(); o; o = obj_next(o)) {
		if (o->type != uint32_t(OBJ_TYPE_ENTITY))
			continue;
		Entity *e = static_cast<Entity *>(o);
		if (obj_is_hidden(e) || (e->flags & OF_DELETE) || entity_is_dying(e) || e == skip1 || e == skip2)
			continue;
		const PhysicsInfo &p = e->physics;
		Vector3 point;
		// Without precise the body box alone decides and the entity's mesh is not consulted. At
		// box_scale 1 the box is 0.5 wide and 1.7 tall, and crouching takes 0.425 off the top,
		// leaving 1.275.
		if (!precise) {
			// A box about the body: narrow across, tall, lowered for a crouch.
			const Vector3 half = {0.25f * box_scale, 0.85f, 0.25f * box_scale};
			Vector3 lo = p.pos - half, hi = p.pos + half;
			if (entity_is_crouching(e))
				hi.y -= 0.425f;
			if (!math_segment_box(lo, hi, start, seg_end, &point))
				continue;
		} else {
			// Each corner of the box moves out by the radius along its diagonal.
			const Vector3 diag = (p.box_max - p.box_min).normalized() * radius;
			if (!math_segment_box(p.box_min - diag, p.box_max + diag, start, seg_end, &point) ||
			    !mesh_hit(e, radius, &point))
				continue;
		}
		take(e, point);
	}
	// Clutter goes through its mesh in both modes; skip1 and skip2 concern entities only. Sharing
	// best with the entity loop through take keeps the nearer of the two kinds.
	for (Object *o = obj_first(); o; o = obj_next(o)) {
		if (o->type != uint32_t(OBJ_TYPE_CLUTTER))
			continue;
		Vector3 point;
		if (!math_segment_box(o->physics.box_min, o->physics.box_max, start, seg_end, &point) ||
		    !mesh_hit(o, radius, &point))
			continue;
		take(o, point);
	}
	return result->handle != -1 || result->face != nullptr;
}

namespace {

// The velocity of an object as another object meets it: an entity's includes
// the ground it rides.
Vector3 carried_velocity(const Object *o)
{
	Vector3 v = o->physics.vel;
	if (o->type == uint32_t(OBJ_TYPE_ENTITY))
		v += static_cast<const Entity *>(o)->ride_vel;
	return v;
}

bool swept_boxes_overlap(const Object *a, const Object *b)
{
	return math_boxes_overlap(a->physics.box_min, a->physics.box_max, b->physics.box_min, b->physics.box_max);
}

bool is_weapon(const Object *o)
{
	return o->type == uint32_t(OBJ_TYPE_WEAPON);
}

// The fields of a contact with object other.
void contact_with(CollideHit *c, const Object *other, float t, const Vector3 &point, const Vector3 &normal)
{
	// Records other as seen by the object being stopped, so the normal should point away from
	// other. Other's mass must not be zero. face and mesh_part are cleared, so callers that know
	// them set them after this call.
	c->fraction = t;
	c->point = point;
	c->normal = normal;
	c->material = other->material;
	c->inv_mass = 1.0f / other->physics.mass;
	c->mover_velocity = carried_velocity(other);
	c->mover_handle = other->handle;
	c->bitmap = -1;
	c->liquid = 0;
	c->face = nullptr;
	c->mesh_part = nullptr;
}

// The fraction of the current sub-step at which o's first contact lies. An
// object that is not stepped in this sub-step (asleep, or a player's or an
// empty vehicle's body kept among the pairs while it stands still) has no
// step of its own: a contact mirrored onto it earlier in the frame belongs to
// another sub-step, and taken here it would hide every later contact with it
// (a player pressing against a parked jeep walked into it by the rest of
// each frame's move).
float step_contact_fraction(const Object *o)
{
	const PhysicsInfo &p = o->physics;
	constexpr uint32_t stepped = PF_IN_PHYSICS | PF_INTEGRATED;
	return (p.flags & stepped) == stepped ? p.contact.fraction : 1.0f;
}

// none: both objects already stop at or before the new fraction. stopped: just one does, and the
// other is held to the same fraction. contact: the new fraction is earlier than both, and the
// caller has to write the contact itself.
enum class Contention { none, stopped, contact };

// Who takes a contact at fraction t between a and b. When only one of them
// already stops earlier, the other stops there too (without a contact hook):
// neither may pass through where the first one stands.
Contention contend(Object *a, Object *b, float t)
{
	// With stops at 0.3 for a and 0.8 for b, a meeting at 0.5 sets b to 0.3 as well. A meeting at
	// 0.2 would be a contact. Equal fractions count as already stopped, so an existing contact is
	// not replaced by a tie. Objects outside physics are not written to.
	PhysicsInfo &pa = a->physics, &pb = b->physics;
	const float ca = step_contact_fraction(a), cb = step_contact_fraction(b);
	if (t >= ca && t >= cb)
		return Contention::none;
	if (t >= ca) {
		if (pb.flags & PF_IN_PHYSICS) {
			pb.contact.fraction = ca;
			pb.flags |= PF_NO_HOOK_ONCE;
		}
		return Contention::stopped;
	}
	if (t >= cb) {
		if (pa.flags & PF_IN_PHYSICS) {
			pa.contact.fraction = cb;
			pa.flags |= PF_NO_HOOK_ONCE;
		}
		return Contention::stopped;
	}
	return Contention::contact;
}

// b takes the mirror of a's new contact: the same fraction and point, the
// normal reversed, the other fields from a.
void mirror_contact(Object *a, Object *b)
{
	// a's contact must be complete before this runs, because the mirror is built from it.
	const CollideHit &c = a->physics.contact;
	CollideHit m;
	contact_with(&m, a, c.fraction, c.point, -c.normal);
	m.face = c.face;
	m.mesh_part = c.mesh_part;
	b->physics.contact = m;
}

// Stops s at the very start of its step. Only these three fields change; point, normal and the
// rest keep their former values, and t's own contact is not touched.
void immediate_contact(Object *s, const Object *t)
{
	CollideHit &c = s->physics.contact;
	c.fraction = 0.0f;
	c.mover_handle = t->handle;
	c.inv_mass = 1.0f / t->physics.mass;
}

// Here and throughout, unrotated takes a vector from an object's axes to world axes, and rotated
// does the reverse.
Vector3 sphere_world(const Vector3 &centre, const Matrix3 &orient, const Vector3 &pos)
{
	return centre.unrotated(orient) + pos;
}

} // namespace

// Sweeps every sphere of one object against every sphere of the other and keeps the earliest
// meeting. True means that a contact was written. When contend merely holds one object back, the
// answer is false, unlike in collide_obj_obj2.
bool collide_obj_obj(Object *a, Object *b)
{
	if (!swept_boxes_overlap(a, b))
		return false;
	// The swept object S moves against the target T, the one with more spheres.
	const PhysicsInfo &qa = a->physics, &qb = b->physics;
	// Equal sphere counts are settled by the larger radius. If that ties too, a is the target.
	const bool b_target =
		qb.spheres.count > qa.spheres.count || (qb.spheres.count == qa.spheres.count && qb.radius > qa.radius);
	Object *s = b_target ? a : b;
	Object *t = b_target ? b : a;
	PhysicsInfo &ps = s->physics, &pt = t->physics;
	if ((ps.flags | pt.flags) & PF_IMMEDIATE_CONTACT) {
		immediate_contact(s, t);
		return true;
	}
	// Lies above the 0 to 1 range of a step, so the first meeting found is taken.
	float best = 2.0f;
	int best_i = -1, best_j = -1;
	Vector3 best_local;
	for (int i = 0; i < ps.spheres.count; i++) {
		const CollisionSphere &si = ps.spheres.data[i];
		// The start uses both current poses and the end both next poses, each seen in the target's
		// axes. The motion of both bodies, turning included, thus becomes one straight path
		// against spheres at rest.
		const Vector3 start = (si.centre.unrotated(ps.orient) + (ps.pos - pt.pos)).rotated(pt.orient);
		const Vector3 end = (si.centre.unrotated(ps.next_orient) + (ps.next_pos - pt.next_pos)).rotated(pt.next_orient);
		Vector3 dir = end - start;
		const float len = dir.length();
		// A sphere at rest relative to the target cannot run into it.
		if (!(len > 0.0f))
			continue;
		dir = dir / len;
		for (int j = 0; j < pt.spheres.count; j++) {
			const CollisionSphere &sj = pt.spheres.data[j];
			Vector3 point;
			float f;
			// Adding the two radii lets the moving sphere be treated as a point.
			if (!math_ray_sphere(&point, &f, start, dir, len, sj.centre, si.radius + sj.radius))
				continue;
			if (f < best) {
				best = f;
				best_i = i;
				best_j = j;
				best_local = point;
			}
		}
	}
	if (best_i < 0)
		return false;
	if (contend(s, t, best) != Contention::contact)
		return false;
	const CollisionSphere &si = ps.spheres.data[best_i];
	// Runs from the target's sphere toward the moving one, turned out with the target's current
	// orientation.
	Vector3 normal = (best_local - pt.spheres.data[best_j].centre).unrotated(pt.orient);
	normal.normalize_safe_len();
	const Vector3 from = sphere_world(si.centre, ps.orient, ps.pos);
	const Vector3 to = sphere_world(si.centre, ps.next_orient, ps.next_pos);
	// The centre of the moving sphere at the contact, stepped back by its radius to the surface: a
	// centre at height 1.3 with radius 0.3 and an upward normal gives a point at height 1.0.
	contact_with(&ps.contact, t, best, from + (to - from) * best - normal * si.radius, normal);
	// A weapon's hit is not mirrored, so a shot does not end the move of what it strikes.
	if (!is_weapon(s))
		mirror_contact(s, t);
	return true;
}

// A coarser test than collide_obj_obj: each body is one sphere of its largest radius about its
// position, and sphere offsets and orientation play no part. It returns true also when one object
// was only held back by the other's earlier stop.
bool collide_obj_obj2(Object *a, Object *b)
{
	if (!swept_boxes_overlap(a, b))
		return false;
	PhysicsInfo &pa = a->physics, &pb = b->physics;
	const float ra = physics_largest_sphere(pa), rb = physics_largest_sphere(pb);
	// The path of b as seen from a. With radii of 0.5 each, b going from 3 on one side to 1 on the
	// other travels 4 and touches at distance 1, so t is 0.5.
	const Vector3 start = pb.pos - pa.pos;
	const Vector3 end = pb.next_pos - pa.next_pos;
	Vector3 dir = end - start;
	const float len = dir.length();
	if (!(len > 0.0f))
		return false;
	dir = dir / len;
	Vector3 hit;
	float t;
	if (!math_ray_sphere(&hit, &t, start, dir, len, {0, 0, 0}, ra + rb))
		return false;
	switch (contend(a, b, t)) {
	case Contention::none:
		return false;
	case Contention::stopped:
		return true;
	case Contention::contact:
		break;
	}
	// hit is b's offset from a at the touch, so its reverse points from b toward a, as a's contact
	// needs.
	Vector3 normal = -hit;
	normal.normalize_safe_len();
	contact_with(&pa.contact, b, t, pa.pos + (pa.next_pos - pa.pos) * t - normal * ra, normal);
	mirror_contact(a, b);
	return true;
}

// Sweeps obj's spheres against the other object's mesh, with both motions folded into the mesh's
// axes. The contact must come before what either object already has, and nobody is held back as
// contend would do. The mirror for the mesh object depends on mass: 50 against 90 is passed on
// since 100 exceeds 90, while 40 against 90 is not, unless the target is a vehicle.
bool collide_obj_mesh(Object *obj, Object *mesh_obj)
{
	if (!swept_boxes_overlap(obj, mesh_obj))
		return false;
	PhysicsInfo &po = obj->physics, &pm = mesh_obj->physics;
	if ((po.flags | pm.flags) & PF_IMMEDIATE_CONTACT) {
		immediate_contact(obj, mesh_obj);
		return true;
	}
	const float threshold = std::fmin(po.contact.fraction, step_contact_fraction(mesh_obj));
	if (is_weapon(obj) && mesh_obj->type == uint32_t(OBJ_TYPE_ENTITY) &&
	    entity_nano_shield_active(static_cast<const Entity *>(mesh_obj))) {
		// A shot stops on the shield's bubble around the entity.
		Vector3 hit;
		// The bubble has radius 1 about the entity's position. Missing it ends the test, and the
		// mesh inside is not tried.
		if (!math_segment_sphere_first(&hit, po.pos, po.next_pos, pm.pos, 1.0f))
			return false;
		const float len = (po.next_pos - po.pos).length();
		// A path no longer than the shot's own radius counts as a hit at the start, which also
		// keeps a zero length out of the division. Otherwise a hit 1 along a path of 4 gives 0.25.
		const float t = len > po.radius ? (hit - po.pos).length() / len : 0.0f;
		if (!(t < po.contact.fraction))
			return false;
		// The bubble's own normal at the hit, away from the entity.
		Vector3 normal = hit - pm.pos;
		normal.normalize_safe_len();
		contact_with(&po.contact, mesh_obj, t, hit, normal);
		// Replaces the entity's real inverse mass set just above. The entity gets no mirrored
		// contact from a shield hit.
		po.contact.inv_mass = 1.0f;
		return true;
	}
	if (!mesh_obj->mesh)
		return false;
	// One result serves all spheres, so r ends up holding the earliest hit among them.
	MeshCollideResult r;
	r.fraction = 1.0f;
	bool hit = false;
	for (int i = 0; i < po.spheres.count; i++) {
		const CollisionSphere &s = po.spheres.data[i];
		MeshCollideQuery q;
		q.flags = MESH_COLLIDE_LOCAL;
		q.start = (s.centre.unrotated(po.orient) + po.pos - pm.pos).rotated(pm.orient);
		const Vector3 end = (s.centre.unrotated(po.next_orient) + po.next_pos - pm.next_pos).rotated(pm.next_orient);
		q.displacement = end - q.start;
		q.radius = s.radius;
		if (kmesh_collide(mesh_obj->mesh, &q, &r, false))
			hit = true;
	}
	if (!hit || !(r.fraction < threshold))
		return false;
	const float t = r.fraction;
	Vector3 normal = r.normal.unrotated(pm.orient);
	normal.normalize_safe_len();
	// The hit is turned out with the mesh's current orientation and then carried along by the part
	// of the mesh object's move done at t.
	const Vector3 point = r.point.unrotated(pm.orient) + pm.pos + (pm.next_pos - pm.pos) * t;
	contact_with(&po.contact, mesh_obj, t, point, normal);
	po.contact.mesh_part = const_cast<MeshTriangle *>(r.face);
	// A light object does not push a much heavier one (vehicles always feel it).
	if (po.mass * 2.0f > pm.mass || obj_get_use_type(mesh_obj) == USE_TYPE_VEHICLE)
		mirror_contact(obj, mesh_obj);
	return true;
}

namespace {

// The box of a world box seen in the frame (pos, orient).
void box_in_frame(const Vector3 &lo, const Vector3 &hi, const Vector3 &pos, const Matrix3 &orient, Vector3 *out_lo,
		  Vector3 *out_hi)
{
	// Turns the centre and sums each half size by the absolute share it has along every axis,
	// which gives the smallest box in the new frame that encloses the old one. A half size of 1 by
	// 1 turned by 45 degrees becomes about 1.41 by 1.41.
	const Vector3 c = ((lo + hi) * 0.5f - pos).rotated(orient);
	const Vector3 h = (hi - lo) * 0.5f;
	const Vector3 rows[3] = {orient.rvec, orient.uvec, orient.fvec};
	for (int k = 0; k < 3; k++) {
		const float e = std::fabs(rows[k].x) * h.x + std::fabs(rows[k].y) * h.y + std::fabs(rows[k].z) * h.z;
		(*out_lo)[k] = c[k] - e;
		(*out_hi)[k] = c[k] + e;
	}
}

} // namespace

// Sweeps obj's spheres against the solid of a piece of debris. The debris is taken at its current
// pose throughout, so its own move does not enter the sweep.
bool collide_obj_debris_solid(Object *obj, Object *debris)
{
	if (debris->type != uint32_t(OBJ_TYPE_DEBRIS))
		return false;
	GSolid *solid = static_cast<Debris *>(debris)->solid;
	if (!solid || !swept_boxes_overlap(obj, debris))
		return false;
	PhysicsInfo &po = obj->physics, &pd = debris->physics;
	if (po.spheres.count > 1) {
		Vector3 lo, hi;
		// The faces are gathered in the solid's own axes, so obj's world box has to be brought
		// there first.
		box_in_frame(po.box_min, po.box_max, pd.pos, pd.orient, &lo, &hi);
		gsolid_gather_faces(solid, lo, hi);
	}
	CollideResult r;
	// Starting at the earlier of the two existing stops means that a later meeting is no contact.
	r.fraction = std::fmin(po.contact.fraction, step_contact_fraction(debris));
	for (int i = 0; i < po.spheres.count; i++) {
		const CollisionSphere &s = po.spheres.data[i];
		CollideQuery q;
		q.solid_pos = pd.pos;
		q.solid_orient = pd.orient;
		// Unlike collide_obj_mesh, the path stays in world axes and the query gets the solid's
		// pose. The result still comes back in the solid's axes, hence the turning out below.
		q.start = sphere_world(s.centre, po.orient, po.pos);
		q.displacement = sphere_world(s.centre, po.next_orient, po.next_pos) - q.start;
		q.radius = s.radius;
		q.flags = 0;
		gsolid_collide(solid, &q, &r, false);
	}
	gsolid_clear_gathered_faces();
	if (r.hit_count == 0)
		return false;
	contact_with(&po.contact, debris, r.fraction, r.point.unrotated(pd.orient) + pd.pos, r.normal.unrotated(pd.orient));
	po.contact.face = r.face;
	if (!is_weapon(obj))
		mirror_contact(obj, debris);
	return true;
}

namespace {

// Partner p at rest, in its own axes: every sphere of o moved from start to end.
bool sweep_spheres_spheres(const Object *o, const Object *p, const Vector3 &start, const Vector3 &end, CollideHit *hit)
{
	const PhysicsInfo &po = o->physics, &pp = p->physics;
	bool any = false;
	for (int i = 0; i < po.spheres.count; i++) {
		const CollisionSphere &s = po.spheres.data[i];
		const Vector3 a = (s.centre.unrotated(po.orient) + start - pp.pos).rotated(pp.orient);
		const Vector3 b = (s.centre.unrotated(po.orient) + end - pp.pos).rotated(pp.orient);
		Vector3 dir = b - a;
		const float len = dir.length();
		if (!(len > 0.0f))
			continue;
		dir = dir / len;
		for (int j = 0; j < pp.spheres.count; j++) {
			const CollisionSphere &q = pp.spheres.data[j];
			Vector3 point;
			float t;
			if (!math_ray_sphere(&point, &t, a, dir, len, q.centre, s.radius + q.radius))
				continue;
			// Only a head-on meeting counts: a sphere grazing past slides on.
			if (!(t < hit->fraction) || (point - q.centre).dot(dir) >= -0.5f)
				continue;
			Vector3 n = (point - q.centre).unrotated(pp.orient);
			n.normalize_safe_len();
			hit->fraction = t;
			hit->normal = n;
			// Fraction, point and normal are enough here, since collide_obj_pairs fills in the
			// partner's material, handle, velocity and mass.
			hit->point = s.centre.unrotated(po.orient) + start + (end - start) * t - n * s.radius;
			hit->face = nullptr;
			hit->mesh_part = nullptr;
			any = true;
		}
	}
	return any;
}

bool sweep_spheres_mesh(const Object *o, const Object *p, const Vector3 &start, const Vector3 &end, CollideHit *hit)
{
	const PhysicsInfo &po = o->physics, &pp = p->physics;
	MeshCollideResult r;
	// Seeded with the caller's limit, so a partner farther away than an earlier hit leaves the
	// record unchanged.
	r.fraction = hit->fraction;
	bool any = false;
	for (int i = 0; i < po.spheres.count; i++) {
		const CollisionSphere &s = po.spheres.data[i];
		MeshCollideQuery q;
		q.flags = MESH_COLLIDE_LOCAL;
		q.start = (s.centre.unrotated(po.orient) + start - pp.pos).rotated(pp.orient);
		// obj keeps its orientation during the move, so all its spheres share this displacement.
		q.displacement = (end - start).rotated(pp.orient);
		q.radius = s.radius;
		if (kmesh_collide(p->mesh, &q, &r, false))
			any = true;
	}
	if (!any)
		return false;
	hit->fraction = r.fraction;
	hit->normal = r.normal.unrotated(pp.orient);
	hit->normal.normalize_safe_len();
	hit->point = r.point.unrotated(pp.orient) + pp.pos;
	hit->face = nullptr;
	hit->mesh_part = const_cast<MeshTriangle *>(r.face);
	return true;
}

bool sweep_spheres_solid(const Object *o, const Object *p, const Vector3 &start, const Vector3 &end, CollideHit *hit)
{
	// The cast relies on collide_obj_pairs having checked that p is debris.
	GSolid *solid = static_cast<const Debris *>(p)->solid;
	if (!solid)
		return false;
	const PhysicsInfo &po = o->physics, &pp = p->physics;
	CollideResult r;
	r.fraction = hit->fraction;
	for (int i = 0; i < po.spheres.count; i++) {
		const CollisionSphere &s = po.spheres.data[i];
		CollideQuery q;
		q.solid_pos = pp.pos;
		q.solid_orient = pp.orient;
		q.start = s.centre.unrotated(po.orient) + start;
		q.displacement = end - start;
		q.radius = s.radius;
		// World axes: the query takes them into the solid's own.
		q.flags = po.radius < 0.05f ? COLLIDE_ALPHA_BIT7 : 0u;
		gsolid_collide(solid, &q, &r, false);
	}
	if (r.hit_count == 0)
		return false;
	hit->fraction = r.fraction;
	hit->normal = r.normal.unrotated(pp.orient);
	hit->point = r.point.unrotated(pp.orient) + pp.pos;
	hit->face = r.face;
	hit->mesh_part = nullptr;
	return true;
}

} // namespace

// Tries the move start..end of obj against the partners it is paired with, each held at rest. The
// caller sets hit->fraction to its limit first. A nearer partner lowers that limit for the rest of
// the list, so the record ends with the earliest one.
bool collide_obj_pairs(Object *obj, const Vector3 &start, const Vector3 &end, CollideHit *hit, Object *skip)
{
	const PhysicsInfo &po = obj->physics;
	Vector3 lo, hi;
	for (int k = 0; k < 3; k++) {
		lo[k] = std::fmin(start[k], end[k]) - po.radius;
		hi[k] = std::fmax(start[k], end[k]) + po.radius;
	}
	bool any = false;
	for (ObjPair *n = obj_pairs_first(); n; n = n->next) {
		// obj may stand on either side of a pair; pairs without it give null and are passed over.
		Object *p = n->a == obj ? n->b : n->b == obj ? n->a : nullptr;
		if (!p || p == skip)
			continue;
		const PhysicsInfo &pp = p->physics;
		const Vector3 r = {pp.radius, pp.radius, pp.radius};
		if (!math_boxes_overlap(lo, hi, pp.pos - r, pp.pos + r))
			continue;
		// The most exact shape available is chosen: the debris solid, then a static mesh, then
		// bare spheres. Spheres serve only for clutter or debris with a radius above 0.4 that is
		// not attached to obj. Other partners do not block here.
		bool got;
		if ((n->kind & (PAIR_SOLID_OF_A | PAIR_SOLID_OF_B)) && p->type == uint32_t(OBJ_TYPE_DEBRIS))
			got = sweep_spheres_solid(obj, p, start, end, hit);
		else if ((n->kind & (PAIR_MESH_OF_A | PAIR_MESH_OF_B)) && p->mesh && kmesh_get_kind(p->mesh) == KMESH_STATIC)
			got = sweep_spheres_mesh(obj, p, start, end, hit);
		else if ((p->type == uint32_t(OBJ_TYPE_CLUTTER) || p->type == uint32_t(OBJ_TYPE_DEBRIS)) &&
			 p->parent_handle != obj->handle && pp.radius > 0.4f)
			got = sweep_spheres_spheres(obj, p, start, end, hit);
		else
			continue;
		if (got) {
			// The sweeps write only the geometry, so the partner's own data is added here. Doing
			// it on every hit replaces what a farther partner left.
			hit->material = p->material;
			hit->mover_handle = p->handle;
			hit->mover_velocity = pp.vel;
			hit->inv_mass = 1.0f / pp.mass;
			hit->bitmap = -1;
			hit->liquid = 0;
			any = true;
		}
	}
	return any;
}
