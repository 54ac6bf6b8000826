/*
 * Cuts mesh triangles to a box and keeps the pieces as textured polygons to draw later. The
 * records live in static arrays threaded as circular lists: a decal holds a ring of polygons, and
 * a polygon holds a ring of vertices. meshdecal_init has to run first, because it fills the free
 * rings that meshdecal_create takes from and meshdecal_free gives back to. A decal's ring of
 * polygons also tells whether its record is in use.
 */
#include "g_solid/meshdecal.h"

#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/math/box.h"

namespace {

MeshDecal decal_pool[MESHDECAL_MAX_DECALS];
MeshDecalPoly poly_pool[MESHDECAL_MAX_POLYS];
MeshDecalVertex vert_pool[MESHDECAL_MAX_VERTS];

// A ring of records and how many it holds.
template <class T> struct Ring {
	T *head = nullptr;
	int count = 0;
};

Ring<MeshDecal> free_decals, used_decals;
Ring<MeshDecalPoly> free_polys;
Ring<MeshDecalVertex> free_verts;

// Appends to the ring's end (just before its head).
template <class T> void ring_append(T **head, T *item)
{
	if (!*head) {
		item->next = item->prev = item;
		*head = item;
		return;
	}
	T *last = (*head)->prev;
	item->prev = last;
	item->next = *head;
	last->next = item;
	(*head)->prev = item;
}

// The item must belong to the ring of this head. The head moves on when it is the item removed,
// and becomes null when the item was alone.
template <class T> void ring_unlink(T **head, T *item)
{
	if (item->next == item) {
		*head = nullptr;
	} else {
		item->prev->next = item->next;
		item->next->prev = item->prev;
		if (*head == item)
			*head = item->next;
	}
	item->next = item->prev = nullptr;
}

// Takes from the front while give adds at the end, so a record just freed is the last to be
// reused.
template <class T> T *take(Ring<T> &ring)
{
	T *item = ring.head;
	if (!item)
		return nullptr;
	ring_unlink(&ring.head, item);
	ring.count--;
	return item;
}

template <class T> void give(Ring<T> &ring, T *item)
{
	ring_append(&ring.head, item);
	ring.count++;
}

void free_polys_of(MeshDecal *d)
{
	// Each pass removes the head, so the loop ends with polys null, which is how
	// meshdecal_from_handle recognises a free record.
	while (MeshDecalPoly *p = d->polys) {
		ring_unlink(&d->polys, p);
		while (MeshDecalVertex *v = p->verts) {
			ring_unlink(&p->verts, v);
			give(free_verts, v);
		}
		give(free_polys, p);
	}
}

// The first submesh's finest level: the positions a decal is made from.
const MeshDetailLevel *finest_level(KMesh *mesh)
{
	const StaticMesh *sm = kmesh_get_static_mesh(mesh);
	if (!sm || sm->submesh_count <= 0 || !sm->submeshes || !sm->submeshes[0].detail)
		return nullptr;
	const MeshDetailList *list = sm->submeshes[0].detail;
	return list->level_count > 0 ? list->levels[0] : nullptr;
}

} // namespace

void meshdecal_init()
{
	free_decals = Ring<MeshDecal>();
	used_decals = Ring<MeshDecal>();
	free_polys = Ring<MeshDecalPoly>();
	free_verts = Ring<MeshDecalVertex>();
	for (MeshDecal &d : decal_pool) {
		// The assignment wipes the links as well, so it must come before give threads the record.
		d = MeshDecal();
		give(free_decals, &d);
	}
	for (MeshDecalPoly &p : poly_pool) {
		p = MeshDecalPoly();
		give(free_polys, &p);
	}
	for (MeshDecalVertex &v : vert_pool) {
		v = MeshDecalVertex();
		give(free_verts, &v);
	}
}

MeshDecal *meshdecal_create(const MeshDecalInfo &info)
{
	if (!free_decals.head)
		return nullptr;
	const Vector3 &x = info.orientation.rvec, &y = info.orientation.uvec, &z = info.orientation.fvec;
	const float s = info.half_size;
	// The normals point out of the box, provided fvec runs from position towards back_point.
	const Plane planes[6] = {
		Plane(z * -1.0f, info.position),      Plane(z, info.back_point),
		Plane(x * -1.0f, info.position - x * s), Plane(x, info.position + x * s),
		Plane(y, info.position + y * s),      Plane(y * -1.0f, info.position - y * s),
	};

	MeshDecal *d = take(free_decals);
	give(used_decals, d);
	d->polys = nullptr;
	Vector3 facing = info.position - info.back_point;
	facing.normalize();

	const MeshDetailLevel *level = finest_level(info.mesh);
	for (int b = 0; level && b < level->batch_count; b++) {
		const MeshBatch &batch = level->batches[b];
		if (info.kind & MESHDECAL_MATERIAL) {
			// A texture index out of range counts as bitmap -1.
			const int bitmap = batch.texture >= 0 && batch.texture < MESH_MAX_TEXTURES
						   ? level->textures[batch.texture]
						   : -1;
			if (bitmap != info.material)
				continue;
		}
		for (int t = 0; t < batch.triangle_count; t++) {
			const MeshTriangle &tri = batch.triangles[t];
			if (tri.v[0] >= batch.vertex_count || tri.v[1] >= batch.vertex_count ||
			    tri.v[2] >= batch.vertex_count)
				continue;
			// The first corner's normal decides for the whole triangle; a dot product of exactly 0
			// counts as front facing.
			const float facing_dot = batch.normals[tri.v[0]].dot(facing);
			const bool accept = facing_dot >= 0.0f ? (info.kind & MESHDECAL_FRONT_FACING) != 0
							       : (info.kind & MESHDECAL_BACK_FACING) != 0;
			if (!accept)
				continue;
			const Vector3 in[3] = {batch.positions[tri.v[0]], batch.positions[tri.v[1]],
					       batch.positions[tri.v[2]]};
			Vector3 out[CLIP_PLANES_MAX_POINTS];
			const int n = math_clip_polygon_planes(3, in, out, planes, 6);
			// Both pools are checked before anything is taken, so nothing needs undoing. A piece
			// that does not fit is dropped and the loop goes on: the decal may lack some pieces,
			// while a later one with fewer corners can still fit.
			if (n < 3 || !free_polys.head || free_verts.count < n)
				continue;
			MeshDecalPoly *p = take(free_polys);
			p->verts = nullptr;
			for (int i = 0; i < n; i++) {
				MeshDecalVertex *v = take(free_verts);
				const Vector3 off = out[i] - info.position;
				v->pos = out[i];
				// With half_size 2, an offset of -2 along x gives 0, the centre gives 0.5 and an
				// offset of 2 gives 1. This relies on x and y having unit length.
				v->u = off.dot(x) / (2.0f * s) + 0.5f;
				v->v = off.dot(y) / (2.0f * s) + 0.5f;
				ring_append(&p->verts, v);
			}
			ring_append(&d->polys, p);
		}
	}

	// Polygons are taken only together with their vertices, so here just the decal record has to
	// go back.
	if (!d->polys) {
		ring_unlink(&used_decals.head, d);
		used_decals.count--;
		give(free_decals, d);
		return nullptr;
	}
	d->bitmap = info.bitmap;
	return d;
}

// The decal must be in use, since its record is unlinked from the used ring and taken off that
// ring's count.
void meshdecal_free(MeshDecal *decal)
{
	if (!decal)
		return;
	free_polys_of(decal);
	ring_unlink(&used_decals.head, decal);
	used_decals.count--;
	give(free_decals, decal);
}

int meshdecal_free_decals()
{
	return free_decals.count;
}

int meshdecal_free_polys()
{
	return free_polys.count;
}

int meshdecal_free_verts()
{
	return free_verts.count;
}

int meshdecal_handle(const MeshDecal *decal)
{
	if (!decal || decal < decal_pool || decal >= decal_pool + MESHDECAL_MAX_DECALS)
		return -1;
	return int(decal - decal_pool);
}

MeshDecal *meshdecal_from_handle(int handle)
{
	if (handle < 0 || handle >= MESHDECAL_MAX_DECALS)
		return nullptr;
	// A decal in use always has polygons; a free record has none.
	MeshDecal *d = &decal_pool[handle];
	return d->polys ? d : nullptr;
}

void meshdecal_render(const MeshDecal *decal, const Vector3 &pos, const Matrix3 &orient, GrMode mode,
		      const Color &color)
{
	if (!decal || !decal->polys)
		return;
	const MeshDecalPoly *p = decal->polys;
	do {
		Vector3 points[CLIP_PLANES_MAX_POINTS];
		Vector2 uvs[CLIP_PLANES_MAX_POINTS];
		int n = 0;
		const MeshDecalVertex *v = p->verts;
		// A ring has no null end, so the walk stops on coming back to its first vertex; the bound
		// on n protects the two arrays.
		do {
			points[n] = v->pos.unrotated(orient) + pos;
			uvs[n] = Vector2{v->u, v->v};
			n++;
			v = v->next;
		} while (v != p->verts && n < CLIP_PLANES_MAX_POINTS);
		gr_3d_textured_poly(decal->bitmap, n, points, uvs, mode, color);
		p = p->next;
	} while (p != decal->polys);
}
