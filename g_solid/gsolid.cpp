/*
 * Creates, fills and tears down a solid's records and computes its bounds. Vertices and tree nodes
 * come from fixed pools while rooms, portals and the like are heap records, so each kind is given
 * back in its own way. A face leaves the solid's list before it is deleted, and selections are
 * cleaned while its corner ring can still be read. Box and sphere start from the same extreme
 * vertices and are not updated by adding or deleting, so callers recompute them.
 */
#include "g_solid/gsolid.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/gpool.h"
#include "g_solid/lightmap.h"
#include "g_solid/nav.h"
#include "g_solid/render_cache.h"
#include "g_solid/texanim.h"

// Follows the room link whatever list it is called on; a solid's list needs ilist_next instead.
GFace *FaceList::next(const GFace *face) const
{
	return face ? face->room_next : nullptr;
}

GFace *ilist_next(const FaceList *, const GFace *face)
{
	return face ? face->solid_next : nullptr;
}

GSolid::~GSolid()
{
	// The room caches point at the rooms and faces about to go.
	render_flush_room_cache();
	// Faces go before the vertices, because their corner rings point at vertices. The head is read
	// afresh on each pass since the unlink moves it.
	while (GFace *f = faces.head) {
		face_list_unlink(&faces, f, &GFace::solid_next);
		face_delete(f);
	}
	for (int i = 0; i < rooms.count; i++)
		delete static_cast<Room *>(rooms.data[i]);
	rooms.free();
	// These two arrays name rooms already deleted through the full room list, so only their
	// storage is released.
	normal_rooms.free();
	detail_rooms.free();
	for (int i = 0; i < vertices.count; i++)
		gvertex_delete(static_cast<GVertex *>(vertices.data[i]));
	vertices.free();
	for (int i = 0; i < sub_solids.count; i++)
		delete static_cast<GSolid *>(sub_solids.data[i]);
	sub_solids.free();
	nav_free_nodes(&nav_nodes);
	for (int i = 0; i < portals.count; i++)
		delete static_cast<Portal *>(portals.data[i]);
	portals.free();
	for (int i = 0; i < lightmap_surfaces.count; i++)
		delete static_cast<LightmapSurface *>(lightmap_surfaces.data[i]);
	lightmap_surfaces.free();
	for (int i = 0; i < scroll_textures.count; i++)
		delete static_cast<TexScroll *>(scroll_textures.data[i]);
	scroll_textures.free();
	name[0] = '\0';
	cached_lights.free();
}

void gsolid_delete(GSolid *solid, int flags)
{
	if (flags & 1) {
		delete solid;
		return;
	}
	solid->~GSolid();
	// A fresh record in the same storage lets the owner's later destruction find empty lists
	// instead of freed pointers.
	new (solid) GSolid();
}

GFace *gsolid_add_face(GSolid *solid, const GFaceAttributes *attributes)
{
	GFace *f = face_new(attributes);
	face_list_append(&solid->faces, f, &GFace::solid_next);
	return f;
}

void gsolid_attach_face(GSolid *solid, GFace *face)
{
	if (GFaceVertex *head = face->vertices) {
		GFaceVertex *fv = head;
		do {
			// Neighbouring faces share vertices, so the search keeps each one listed once; it
			// costs a walk of the list per corner.
			if (solid->vertices.find(fv->vertex) < 0)
				solid->vertices.add(fv->vertex);
			fv = fv->next;
		} while (fv != head);
	}
	face_list_append(&solid->faces, face, &GFace::solid_next);
}

void gsolid_delete_face(GSolid *solid, GFace *face, bool keep_selection)
{
	if (!keep_selection) {
		// A vertex shared with a surviving face loses its selection too.
		if (GFaceVertex *head = face->vertices) {
			GFaceVertex *fv = head;
			do {
				solid->selected_vertices.remove(fv->vertex);
				fv = fv->next;
			} while (fv != head);
		}
		solid->selected_faces.remove(face);
	}
	face_list_unlink(&solid->faces, face, &GFace::solid_next);
	face_delete(face);
}

void gsolid_delete_faces(GSolid *solid, FaceList *list, GFace *const *faces, int count)
{
	if (count <= 0)
		return;
	std::vector<GFace *> gone(faces, faces + count);
	// Sorted by address for the binary search in is_gone. The caller's array must hold no face
	// twice, as the last loop deletes every entry.
	std::sort(gone.begin(), gone.end());
	auto is_gone = [&gone](const GFace *f) { return std::binary_search(gone.begin(), gone.end(), f); };
	std::vector<Room *> rooms;
	for (GFace *f : gone)
		if (f->room && std::find(rooms.begin(), rooms.end(), f->room) == rooms.end())
			rooms.push_back(f->room);
	FaceList kept;
	for (GFace *f = list->head, *next; f; f = next) {
		// Read before the link is cleared or rewritten by the append.
		next = f->solid_next;
		if (is_gone(f))
			f->solid_next = nullptr;
		else
			face_list_append(&kept, f, &GFace::solid_next);
	}
	*list = kept;
	for (Room *r : rooms) {
		FaceList left;
		for (GFace *f = r->faces.head, *next; f; f = next) {
			next = f->room_next;
			if (is_gone(f))
				f->room_next = nullptr;
			else
				face_list_append(&left, f, &GFace::room_next);
		}
		r->faces = left;
	}
	for (int i = 0; i < count; i++) {
		GFace *f = faces[i];
		// With nothing selected the corner walk is skipped. The inner loop ends at once for a face
		// without corners, else when it is back at the head.
		if (solid->selected_faces.count || solid->selected_vertices.count) {
			for (GFaceVertex *fv = f->vertices; fv;) {
				solid->selected_vertices.remove(fv->vertex);
				if ((fv = fv->next) == f->vertices)
					break;
			}
			solid->selected_faces.remove(f);
		}
		// The room's list has already dropped the face, so it names no room by the time
		// face_delete gets it.
		f->room = nullptr;
		face_delete(f);
	}
}

GVertex *gvertex_new(const Vector3 &pos)
{
	GVertex *v = VertexPool::alloc();
	if (!v)
		solid_pool_exhausted(vertex_pool());
	new (v) GVertex();
	v->pos = pos;
	return v;
}

void gvertex_delete(GVertex *v)
{
	v->faces.free();
	v->~GVertex();
	VertexPool::free(v);
}

GVertex *gsolid_add_vertex(GSolid *solid, const Vector3 &pos)
{
	GVertex *v = gvertex_new(pos);
	solid->vertices.add(v);
	return v;
}

GVertex *gsolid_find_or_add_vertex(GSolid *solid, const Vector3 &pos, bool *found)
{
	for (int i = 0; i < solid->vertices.count; i++) {
		GVertex *v = static_cast<GVertex *>(solid->vertices.data[i]);
		const Vector3 d = v->pos - pos;
		// The cheap axis tests reject most vertices, then the distance decides. An offset of
		// 0.00008 on both x and y passes each axis but gives 1.28e-8, so it is no match; 0.00006
		// on both gives 7.2e-9 and matches.
		if (std::fabs(d.x) <= GSOLID_EPSILON && std::fabs(d.y) <= GSOLID_EPSILON &&
		    std::fabs(d.z) <= GSOLID_EPSILON && d.length_squared() < 9.999999e-9f) {
			if (found)
				*found = true;
			return v;
		}
	}
	if (found)
		*found = false;
	return gsolid_add_vertex(solid, pos);
}

namespace {

const Vector3 &vertex_pos(const GSolid *solid, int i)
{
	return static_cast<const GVertex *>(solid->vertices.data[i])->pos;
}

// The indices of the extreme vertices on each axis (the first found wins ties)
// of a solid with vertices; the box and the sphere start from them, so one walk
// serves both.
void find_extremes(const GSolid *solid, int lo[3], int hi[3])
{
	Vector3 lo_p = vertex_pos(solid, 0), hi_p = lo_p;
	for (int k = 0; k < 3; k++)
		lo[k] = hi[k] = 0;
	for (int i = 1; i < solid->vertices.count; i++) {
		const Vector3 &p = vertex_pos(solid, i);
		for (int k = 0; k < 3; k++) {
			if (p[k] < lo_p[k]) {
				lo_p[k] = p[k];
				lo[k] = i;
			}
			if (p[k] > hi_p[k]) {
				hi_p[k] = p[k];
				hi[k] = i;
			}
		}
	}
}

// Ritter's sphere grown from the pair of extremes farthest apart.
void sphere_from_extremes(GSolid *solid, const int lo[3], const int hi[3])
{
	auto pos = [solid](int i) -> const Vector3 & { return vertex_pos(solid, i); };
	int axis = 0;
	float best = vec_dist_squared(pos(lo[0]), pos(hi[0]));
	for (int k = 1; k < 3; k++) {
		const float d = vec_dist_squared(pos(lo[k]), pos(hi[k]));
		if (d > best) {
			best = d;
			axis = k;
		}
	}
	Vector3 centre = (pos(lo[axis]) + pos(hi[axis])) * 0.5f;
	float radius = std::sqrt(best) * 0.5f;
	for (int i = 0; i < solid->vertices.count; i++) {
		const Vector3 &p = pos(i);
		const float d2 = vec_dist_squared(p, centre);
		// Grows the sphere just enough to touch p while keeping its far side. With centre 0,
		// radius 1 and p at x = 3, d is 3, the new radius 2 and the new centre x = 1, spanning -1
		// to 3. Being outside means d is above 0, so the division holds.
		if (d2 > radius * radius) {
			const float d = std::sqrt(d2);
			const float r2 = (d + radius) * 0.5f;
			centre = (p * (d - r2) + centre * r2) / d;
			radius = r2;
		}
	}
	solid->bsphere_centre = centre;
	solid->bsphere_radius = radius;
}

} // namespace

void gsolid_calc_bbox(GSolid *solid)
{
	// The old sphere stays as well as the old box, whereas gsolid_calc_bsphere resets it.
	if (solid->vertices.count == 0)
		return;
	int lo[3], hi[3];
	find_extremes(solid, lo, hi);
	const Vector3 eps{GSOLID_EPSILON, GSOLID_EPSILON, GSOLID_EPSILON};
	for (int k = 0; k < 3; k++) {
		// The margin gives even a flat solid a box 0.0002 thick; the sphere gets no such margin.
		solid->box_min[k] = vertex_pos(solid, lo[k])[k] - eps[k];
		solid->box_max[k] = vertex_pos(solid, hi[k])[k] + eps[k];
	}
	sphere_from_extremes(solid, lo, hi);
}

void gsolid_calc_bsphere(GSolid *solid)
{
	if (solid->vertices.count == 0) {
		solid->bsphere_radius = 0.0f;
		solid->bsphere_centre = Vector3{0.0f, 0.0f, 0.0f};
		return;
	}
	int lo[3], hi[3];
	find_extremes(solid, lo, hi);
	sphere_from_extremes(solid, lo, hi);
}

GBBoxNode *bbox_node_new()
{
	GBBoxNode *node = BBoxPool::alloc();
	if (!node)
		solid_pool_exhausted(bbox_pool());
	return new (node) GBBoxNode();
}

void bbox_tree_free(GBBoxNode *node)
{
	if (!node)
		return;
	// The child pointers live in the node, so both subtrees go before its slot does. The caller's
	// own pointer to the root is not cleared.
	bbox_tree_free(node->upper);
	bbox_tree_free(node->lower);
	node->~GBBoxNode();
	BBoxPool::free(node);
}
