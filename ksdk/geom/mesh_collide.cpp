/*
 * Finds the nearest triangle met by a moving sphere or ray. The public entry points first bring
 * the query into mesh space, then static meshes go submesh by submesh and characters batch by
 * batch, with a box test ahead of the triangle tests. The result's fraction is the shared state: a
 * triangle counts when it is hit strictly earlier, so calls made without reset narrow one result
 * over several meshes. Character vertices are posed into one file-wide scratch array, so two
 * character queries must not run at the same time.
 */
#include "ksdk/geom/mesh_collide.h"

#include <algorithm>
#include <cmath>

#include "ksdk/ca/charinst.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/math/intersect.h"

namespace {

// Posed skin vertices of one batch.
Vector3 posed[CHARACTER_MAX_BATCH_VERTICES];

// The displacement is a direction, so it is rotated but not moved by the mesh position. The
// caller's start and displacement stay as they are.
void to_local(MeshCollideQuery *q)
{
	if (q->flags & MESH_COLLIDE_LOCAL) {
		q->local_start = q->start;
		q->local_displacement = q->displacement;
	} else {
		q->local_start = (q->start - q->position).rotated(q->orientation);
		q->local_displacement = q->displacement.rotated(q->orientation);
	}
}

void reset_result(MeshCollideResult *r)
{
	// Point and normal keep their old values, so they mean something only after a hit. As the
	// comparison is strict, a touch at exactly fraction 1 does not count.
	r->fraction = 1.0f;
	r->face = nullptr;
}

// The plane the triangle faces: normal (p1 - p0) x (p2 - p1); false for a
// triangle without area.
bool plane_of(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, Plane *out)
{
	Vector3 n = (p1 - p0).cross(p2 - p1);
	const float len = n.length();
	// Written as a negated test so that a NaN length is refused too, ahead of the division.
	if (!(len > 0.0f))
		return false;
	n /= len;
	out->normal = n;
	// Points on the plane satisfy normal · p + d = 0. Corners (0,0,2), (1,0,2), (0,1,2) give
	// normal (0,0,1) and d = -2.
	out->d = -n.dot(p0);
	return true;
}

// One static triangle; true when it improved the result.
bool static_triangle(const MeshBatch &b, int k, const MeshCollideQuery &q, MeshCollideResult *r)
{
	const MeshTriangle &tri = b.triangles[k];
	const Vector3 &p0 = b.positions[tri.v[0]], &p1 = b.positions[tri.v[1]], &p2 = b.positions[tri.v[2]];
	const Vector3 *verts[3] = {&p0, &p1, &p2};
	Plane plane;
	if (b.planes) {
		plane.normal = b.planes[k].normal;
		plane.d = b.planes[k].d;
	} else if (!plane_of(p0, p1, p2, &plane)) {
		return false;
	}
	const bool ray = q.radius < MESH_COLLIDE_STATIC_RAY;
	const float facing = q.local_displacement.dot(plane.normal);
	// A positive product means the motion runs along the normal, towards the back of the face. A
	// sphere moving parallel to the face is dropped as well, while a parallel ray is left to the
	// segment test. Two-sided triangles continue with the plane turned round, so the reported
	// normal faces the motion.
	if (facing > 0.0f || (!ray && facing == 0.0f)) {
		if (!(tri.flags & MESH_TRIANGLE_TWO_SIDED))
			return false;
		plane.normal = -plane.normal;
		plane.d = -plane.d;
	}
	Vector3 point;
	float t;
	if (ray) {
		if (!math_segment_plane_intersect(&point, &t, q.local_start, q.local_displacement, plane) ||
		    !(t < r->fraction) || !math_point_in_polygon(point, 3, verts, plane))
			return false;
		r->normal = plane.normal;
	} else {
		// The sphere cannot reach an edge before it reaches the plane holding that edge, so a
		// plane contact that is already too late rules out the whole triangle.
		if (!math_sweep_sphere_plane(q.local_start, q.local_displacement, q.radius, plane, &t, &point) ||
		    !(t < r->fraction))
			return false;
		if (math_point_in_polygon(point, 3, verts, plane)) {
			r->normal = plane.normal;
		} else {
			// The plane contact lies outside the triangle, so the edge sweep replaces both point
			// and t. The new t can be later, hence the second comparison with the best fraction.
			if (!math_sweep_sphere_polygon_edges(&point, q.local_start, q.local_displacement, q.radius, 3, verts,
							     &t) ||
			    !(t < r->fraction))
				return false;
			Vector3 n = q.local_start - point;
			const float len = n.length();
			r->normal = len > 0.0f ? n / len : plane.normal;
		}
	}
	// Reached after all tests have passed, so a rejected triangle leaves the earlier result whole.
	r->fraction = t;
	r->point = point;
	r->face = &tri;
	return true;
}

bool submesh_sweep(const StaticMesh *mesh, int index, const MeshCollideQuery &q, MeshCollideResult *r)
{
	if (!mesh || index < 0 || index >= mesh->submesh_count)
		return false;
	const MeshDetailList *d = mesh->submeshes[index].detail;
	if (!d || d->level_count <= 0)
		return false;
	const MeshDetailLevel *level = d->levels[d->level_count - 1];
	if (level->flags & MESH_LEVEL_COLLIDE_FINE)
		level = d->levels[0];
	// Growing the box by the radius lets the path of the sphere's centre stand in for the sphere.
	const Vector3 grow{q.radius, q.radius, q.radius};
	Vector3 crossing;
	if (!math_segment_box(d->box_min - grow, d->box_max + grow, q.local_start, q.local_start + q.local_displacement,
			      &crossing))
		return false;
	bool hit = false;
	for (int i = 0; i < level->batch_count; i++) {
		const MeshBatch &b = level->batches[i];
		for (int k = 0; k < b.triangle_count; k++) {
			if (static_triangle(b, k, q, r)) {
				hit = true;
				// Stops at the first triangle that improves the result, which need not be the
				// nearest one.
				if (q.flags & MESH_COLLIDE_FIRST_HIT)
					return true;
			}
		}
	}
	return hit;
}

void grow_box(Vector3 *lo, Vector3 *hi, const Vector3 &p)
{
	lo->x = std::min(lo->x, p.x);
	lo->y = std::min(lo->y, p.y);
	lo->z = std::min(lo->z, p.z);
	hi->x = std::max(hi->x, p.x);
	hi->y = std::max(hi->y, p.y);
	hi->z = std::max(hi->z, p.z);
}

// One posed character triangle; true when it improved the result.
bool character_triangle(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, const MeshCollideQuery &q,
			const Vector3 &end, MeshCollideResult *r)
{
	const Vector3 grow{q.radius, q.radius, q.radius};
	Vector3 lo = p0, hi = p0, crossing;
	grow_box(&lo, &hi, p1);
	grow_box(&lo, &hi, p2);
	if (!math_segment_box(lo - grow, hi + grow, q.local_start, end, &crossing))
		return false;
	Plane plane;
	// Unlike static triangles, back faces are dropped here whatever the triangle's flags say.
	if (!plane_of(p0, p1, p2, &plane) || q.local_displacement.dot(plane.normal) > 0.0f)
		return false;
	const Vector3 *verts[3] = {&p0, &p1, &p2};
	Vector3 point;
	float t;
	if (q.radius > MESH_COLLIDE_CHARACTER_RAY) {
		if (!math_sweep_sphere_plane(q.local_start, q.local_displacement, q.radius, plane, &t, &point))
			return false;
		if (!math_point_in_polygon(point, 3, verts, plane) &&
		    !math_sweep_sphere_polygon_edges(&point, q.local_start, q.local_displacement, q.radius, 3, verts, &t))
			return false;
	} else if (!math_ray_polygon_front(q.local_start, q.local_displacement, verts, plane, &point, &t)) {
		return false;
	}
	// The edge sweep may have changed t, so the comparison waits until here.
	if (!(t < r->fraction))
		return false;
	r->fraction = t;
	r->point = point;
	r->normal = plane.normal;
	r->face = nullptr;
	return true;
}

} // namespace

bool mesh_collide_static(const StaticMesh *mesh, MeshCollideQuery *q, MeshCollideResult *r, bool reset)
{
	if (reset)
		reset_result(r);
	if (!mesh)
		return false;
	// Writing the local values back makes the conversion in each submesh call a plain copy.
	// Afterwards the query holds mesh-space values, so a caller must set start, displacement and
	// flags again before using it on another mesh.
	if (!(q->flags & MESH_COLLIDE_LOCAL)) {
		to_local(q);
		q->start = q->local_start;
		q->displacement = q->local_displacement;
		q->flags |= MESH_COLLIDE_LOCAL;
	}
	bool hit = false;
	for (int i = 0; i < mesh->submesh_count; i++) {
		// Passes no reset, so a later submesh has to beat the hits of the earlier ones.
		if (mesh_collide_submesh(mesh, i, q, r, false)) {
			hit = true;
			if (q->flags & MESH_COLLIDE_FIRST_HIT)
				break;
		}
	}
	return hit;
}

bool mesh_collide_submesh(const StaticMesh *mesh, int submesh, MeshCollideQuery *q, MeshCollideResult *r, bool reset)
{
	if (reset)
		reset_result(r);
	// Only the local fields of the query change, so the same query can be passed again for another
	// submesh.
	to_local(q);
	return submesh_sweep(mesh, submesh, *q, r);
}

bool mesh_collide_character(const MeshDetailList *skin, CharacterInstance *inst, MeshCollideQuery *q,
			    MeshCollideResult *r, bool reset)
{
	if (reset)
		reset_result(r);
	if (!skin || skin->level_count <= 0 || !inst)
		return false;
	to_local(q);
	// An earlier hit shortens the path for the box tests: at fraction 0.25 they cover just its
	// first quarter. Hits found during this call do not shorten it further; the fraction
	// comparison handles those.
	const Vector3 end = q->local_start + q->local_displacement * r->fraction;
	const MeshDetailLevel *level = skin->levels[skin->level_count - 1];
	// Has to precede the loop, which poses the vertices from the instance's skin matrices.
	charinst_update_skin(inst);
	const int bones = inst->base ? inst->base->bone_count : 0;
	const Vector3 grow{q->radius, q->radius, q->radius};
	bool hit = false;
	for (int i = 0; i < level->batch_count; i++) {
		const MeshBatch &b = level->batches[i];
		// Loading keeps batches within the scratch and skin bones within the skeleton.
		const int n = std::min(int(b.vertex_count), CHARACTER_MAX_BATCH_VERTICES);
		if (n == 0)
			continue;
		for (int v = 0; v < n; v++) {
			if (!b.weights) {
				posed[v] = b.positions[v];
				continue;
			}
			Vector3 sum{0, 0, 0};
			// Weights 192 and 64 blend 0.75 of the first bone's point with 0.25 of the second's. A
			// bone index beyond the skeleton is skipped, which keeps the matrix lookup in range.
			for (int k = 0; k < 4 && b.weights[v].weight[k]; k++) {
				const int bone = b.weights[v].bone[k];
				if (bone >= bones)
					continue;
				Vector3 p;
				inst->skin[bone].transform_point(&p, b.positions[v]);
				sum += p * (float(b.weights[v].weight[k]) / 256.0f);
			}
			posed[v] = sum;
		}
		// Seeded from the first posed vertex, which is why empty batches are skipped above.
		Vector3 lo = posed[0], hi = posed[0], crossing;
		for (int v = 1; v < n; v++)
			grow_box(&lo, &hi, posed[v]);
		if (!math_segment_box(lo - grow, hi + grow, q->local_start, end, &crossing))
			continue;
		for (int k = 0; k < b.triangle_count; k++) {
			const MeshTriangle &tri = b.triangles[k];
			// Slots from n on were not posed for this batch and may still hold vertices of an
			// earlier one.
			if (tri.v[0] >= n || tri.v[1] >= n || tri.v[2] >= n)
				continue;
			if (character_triangle(posed[tri.v[0]], posed[tri.v[1]], posed[tri.v[2]], *q, end, r)) {
				hit = true;
				if (q->flags & MESH_COLLIDE_FIRST_HIT)
					return true;
			}
		}
	}
	return hit;
}
