#include "gamesrc/object/collide.h"

#include <cmath>

#include "g_solid/bbox_tree.h"
#include "g_solid/face.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/physics.h"

namespace {

// A level result (the level sits at the origin unturned) as an answer record.
void fill_level_hit(CollideHit *hit, const CollideResult &r)
{
	hit->fraction = r.fraction;
	hit->point = r.point;
	hit->normal = r.normal;
	hit->face = r.face;
	hit->bitmap = r.face ? r.face->attributes.texture : -1;
	hit->material = material_of_bitmap(hit->bitmap);
	hit->liquid = r.face && (r.face->attributes.flags & FACE_LIQUID) ? 1 : 0;
	hit->mover_handle = -1;
	hit->mover_velocity = {0, 0, 0};
	hit->inv_mass = 0.0f;
	hit->mesh_part = nullptr;
}

bool segment_meets_box(const Vector3 &start, const Vector3 &d, const Vector3 &lo, const Vector3 &hi)
{
	float t0 = 0.0f, t1 = 1.0f;
	for (int k = 0; k < 3; k++) {
		if (d[k] == 0.0f) {
			if (start[k] < lo[k] || start[k] > hi[k])
				return false;
			continue;
		}
		float a = (lo[k] - start[k]) / d[k], b = (hi[k] - start[k]) / d[k];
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

uint32_t collide_ray_flags(int ray_flags)
{
	const uint32_t f = uint32_t(ray_flags) & 0xFF;
	return (f & 0x01) | ((f & 0x1E) << 4) | ((f & 0x20) << 5) | ((f & 0xC0) << 6);
}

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

bool collide_ray(const Vector3 &start, const Vector3 &end, int ray_flags, CollideHit *hit)
{
	CollideResult r;
	if (!collide_ray_level(start, end, ray_flags, &r))
		return false;
	if (hit)
		fill_level_hit(hit, r);
	return true;
}

bool collide_spheres(const Vector3 &start, const Vector3 &end, const PhysicsInfo *p, CollideHit *hit)
{
	GSolid *solid = level_globals.solid;
	if (!solid || p->spheres.count == 0)
		return false;
	uint32_t flags = p->collide_flags | COLLIDE_LOCAL;
	if (p->radius < 0.05f)
		flags |= COLLIDE_ALPHA_BIT7;
	CollideResult r;
	r.fraction = hit->fraction;
	const Vector3 d = end - start;
	if (p->spheres.count > 1) {
		Vector3 lo, hi;
		for (int k = 0; k < 3; k++) {
			lo[k] = std::fmin(start[k], end[k]) - p->radius;
			hi[k] = std::fmax(start[k], end[k]) + p->radius;
		}
		gsolid_gather_faces(solid, lo, hi);
	}
	bool any = false;
	for (int i = 0; i < p->spheres.count; i++) {
		const CollisionSphere &s = p->spheres.data[i];
		CollideQuery q;
		q.start = s.centre.unrotated(p->orient) + start;
		q.displacement = d;
		q.radius = s.radius;
		q.flags = flags;
		gsolid_collide(solid, &q, &r, false);
		if (r.hit_count > 0) {
			fill_level_hit(hit, r);
			any = true;
		}
	}
	gsolid_clear_gathered_faces();
	return any;
}

float collide_ray_pierce(const Vector3 &start, const Vector3 &dir, CollideHit *hit)
{
	const float power = hit->fraction;
	const Vector3 seg = dir * power;
	float best = 1.0f;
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
				for (GFace *f = node->faces.head; f; f = f->node_next) {
					if (face_is_portal(&f->attributes) || (f->attributes.flags & FACE_LIQUID))
						continue;
					if (!segment_meets_box(start, seg, f->box_min, f->box_max))
						continue;
					const float dist = f->plane.distance(start);
					const float b = seg.dot(f->plane.normal);
					if (dist > 0.0f || b < -dist || !(b > 0.0f))
						continue;
					const float t = -dist / b;
					if (!(t < best) || !face_point_inside(f, start + seg * t))
						continue;
					best = t;
					hit->fraction = t;
					hit->normal = f->plane.normal;
					hit->face = f;
					hit->bitmap = f->attributes.texture;
					hit->material = material_of_bitmap(hit->bitmap);
					hit->mover_velocity = {0, 0, 0};
					hit->mover_handle = -1;
				}
				stack.push_children(node);
			}
		}
	}
	const float out = best * power + 0.02f;
	hit->point = start + dir * out;
	return out;
}
