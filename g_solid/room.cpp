/*
 * Keeps a solid's rooms, the faces they list and the portals that join them. A new room enters the
 * solid's full list and its normal list, and only the split between normal and detail rooms
 * changes afterwards. Finding the room of a moving point builds on the face trees: the previous
 * room is kept until the move crosses a face. Liquid is held as settings on the room, from which
 * its surface face is built and joined into the solid. Portals are shared by two rooms, and their
 * faces refer to them by an offset index.
 */
#include "g_solid/room.h"

#include <cmath>

#include "g_solid/bbox_tree.h"
#include "g_solid/delvex.h"
#include "g_solid/face.h"
#include "g_solid/ray.h"
#include "g_solid/texanim.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/math/intersect.h"
#include "ksdk/math/matrix.h"

namespace {
int next_room_uid = 2147483647;
}

void room_uid_reset()
{
	next_room_uid = 2147483647;
}

// The index is read before the room is added, so it equals the room's slot in the solid's room
// list.
Room::Room(GSolid *solid, const Vector3 &min, const Vector3 &max) : box_min(min), box_max(max)
{
	uid = next_room_uid--;
	index = solid->rooms.count;
	solid->rooms.add(this);
	solid->normal_rooms.add(this);
}

Room::~Room()
{
	bbox_tree_free(face_tree);
	face_tree = nullptr;
	decals.count = 0;
	portals.free();
	detail_rooms.free();
	cached_lights.free();
}

// Moves the face out of the room that listed it, if there was one. The box of that earlier room is
// left as it was.
void room_add_face(Room *room, GFace *face)
{
	// A face the room lists already stays where it is (linking it twice would
	// loop the list).
	if (face->room != room) {
		if (face->room)
			face_list_unlink(&face->room->faces, face, &GFace::room_next);
		face->room = room;
		face_list_append(&room->faces, face, &GFace::room_next);
	}
	// The box only grows, and this also runs for a face already listed, so adding a face again
	// after its box changed widens the room.
	for (int k = 0; k < 3; k++) {
		if (face->box_min[k] < room->box_min[k])
			room->box_min[k] = face->box_min[k];
		if (face->box_max[k] > room->box_max[k])
			room->box_max[k] = face->box_max[k];
	}
}

void room_clear_visited(GSolid *solid)
{
	if (!solid)
		return;
	for (int i = 0; i < solid->rooms.count; i++)
		static_cast<Room *>(solid->rooms.data[i])->visited = false;
}

bool room_point_in_liquid(const Room *room, const Vector3 *point)
{
	// Only the height is tested: with a box floor at -2 and a depth of 1.5, every point at y <=
	// -0.5 counts, even one outside the room's walls. The caller must pass the room the point is
	// in.
	return room && room->has_liquid && point->y <= room->box_min.y + room->liquid_depth;
}

void room_get_liquid_info(const Room *room, RoomLiquidInfo *out)
{
	*out = RoomLiquidInfo{};
	if (!room || !room->has_liquid)
		return;
	out->r = room->liquid_colour.r;
	out->g = room->liquid_colour.g;
	out->b = room->liquid_colour.b;
	out->visibility = room->liquid_visibility;
	out->alpha = room->liquid_tint_alpha;
	out->glowball = room->liquid_specks;
}

bool room_all_faces_bit13(const Room *room)
{
	// Returns the result stored by room_check_invisible, so it is only as fresh as that method's
	// last run.
	return room->all_faces_invisible;
}

void room_set_detail(Room *room, GSolid *solid, bool detail)
{
	// Without this return, setting the same value again would add the room to its list a second
	// time.
	if (room->detail == detail)
		return;
	room->detail = detail;
	if (detail) {
		solid->normal_rooms.remove(room);
		solid->detail_rooms.add(room);
	} else {
		solid->detail_rooms.remove(room);
		solid->normal_rooms.add(room);
	}
}

void room_check_invisible(Room *room, GSolid *)
{
	// A room without faces keeps true; one visible face is enough to clear it.
	room->all_faces_invisible = true;
	for (GFace *f = room->faces.head; f; f = f->room_next) {
		if (!(f->attributes.flags & FACE_INVISIBLE)) {
			room->all_faces_invisible = false;
			return;
		}
	}
}

// The room on the other side of the portal from room.
static Room *beyond(const Portal *p, const Room *room)
{
	return p->room_a == room ? p->room_b : p->room_a;
}

// A room with two portals can take its air from further away. In a chain a - room - c - d, where a
// has one portal and c has two, the room is breathable when d is not airless. Any other layout
// keeps the room's own setting. The portals of the neighbours must exist before this runs.
void room_init_from_level(Room *room)
{
	room->breathable = !room->airless;
	if (room->uid == -1 || room->portals.count != 2)
		return;
	Room *a = beyond(static_cast<Portal *>(room->portals.data[0]), room);
	Room *b = beyond(static_cast<Portal *>(room->portals.data[1]), room);
	if (!a || !b)
		return;
	Room *c;
	if (a->portals.count == 1 && b->portals.count == 2)
		c = b;
	else if (a->portals.count == 2 && b->portals.count == 1)
		c = a;
	else
		return;
	const Portal *cp = static_cast<Portal *>(c->portals.data[0]);
	// One of c's two portals leads back to this room; the other one leads on to d.
	if (cp->room_a == room || cp->room_b == room)
		cp = static_cast<Portal *>(c->portals.data[1]);
	if (Room *d = beyond(cp, c))
		room->breathable = !d->airless;
}

Room *gsolid_find_room(GSolid *solid, Room *hint, const Vector3 &prev, const Vector3 &pos)
{
	if (!hint)
		return gsolid_find_room_containing(solid, pos);
	// A point that has not moved keeps its room without a walk of the trees. The null room makes
	// the test cover every normal room, not just the hint.
	if (vec_dist_squared(prev, pos) > 0.0f && gsolid_segment_hits_face(solid, nullptr, prev, pos))
		return gsolid_find_room_containing(solid, pos);
	return hint;
}

bool gsolid_segment_hits_face(GSolid *solid, Room *room, const Vector3 &a, const Vector3 &b)
{
	// The slack gives the segment's box some thickness; a segment along an axis would otherwise
	// have a flat box that fails the strict overlap test.
	const Vector3 eps{GSOLID_EPSILON, GSOLID_EPSILON, GSOLID_EPSILON};
	Vector3 smin, smax;
	for (int k = 0; k < 3; k++) {
		smin[k] = (a[k] < b[k] ? a[k] : b[k]) - eps[k];
		smax[k] = (a[k] > b[k] ? a[k] : b[k]) + eps[k];
	}
	const Vector3 d = b - a;
	BBoxWalkStack stack;
	if (room) {
		if (room->face_tree)
			stack.push(room->face_tree);
	} else {
		for (int i = 0; i < solid->normal_rooms.count; i++)
			if (GBBoxNode *root = static_cast<Room *>(solid->normal_rooms.data[i])->face_tree)
				stack.push(root);
	}
	while (!stack.empty()) {
		GBBoxNode *node = stack.pop();
		Vector3 hit;
		if (!bbox_overlap_strict(node->box_min, node->box_max, smin, smax) ||
		    !math_segment_box(node->box_min, node->box_max, a, b, &hit))
			continue;
		for (GFace *f = node->faces.head; f; f = f->node_next) {
			// Crossing a liquid surface or a detail face does not count as a hit. Portal faces are
			// not filtered out, so passing through one makes gsolid_find_room search again.
			if (f->attributes.flags & (FACE_LIQUID | FACE_DETAIL))
				continue;
			if (!bbox_overlap_strict(f->box_min, f->box_max, smin, smax))
				continue;
			const float dn = d.dot(f->plane.normal);
			if (dn == 0.0f)
				continue;
			// The hit point as a fraction of the segment: with a 2 in front of the plane and d
			// going 4 against its normal, t = -2 / -4 = 0.5. The parallel case above has already
			// been skipped, so the division is by a nonzero value.
			const float t = -f->plane.distance(a) / dn;
			if (std::fabs(t) <= 1.0001f && face_point_inside(f, a + d * t))
				return true;
		}
		// Children are reached only through a node whose box was hit, so a node's box must enclose
		// those of its children.
		stack.push_children(node);
	}
	return false;
}

Room *gsolid_find_room_by_uid(GSolid *solid, int uid)
{
	for (int i = 0; i < solid->rooms.count; i++) {
		Room *r = static_cast<Room *>(solid->rooms.data[i]);
		if (r->uid == uid)
			return r;
	}
	return nullptr;
}

void render_clear_room_frame_marks(GSolid *solid)
{
	for (int i = 0; i < solid->detail_rooms.count; i++) {
		Room *r = static_cast<Room *>(solid->detail_rooms.data[i]);
		r->frame_mark[0] = r->frame_mark[1] = -1;
	}
}

GFaceAttributes room_liquid_surface_attributes(const Room *room, int *w, int *h)
{
	GFaceAttributes attrs;
	attrs.flags |= FACE_LIQUID | FACE_SEE_THROUGH;
	*w = *h = 0;
	if (room->liquid_warp_texture >= 0) {
		attrs.flags |= FACE_WARP_TEXTURE;
		attrs.texture = warptex_get_bitmap(room->liquid_warp_texture);
		warptex_get_size(room->liquid_warp_texture, w, h);
	} else {
		attrs.texture = room->liquid_texture;
		bm_get_size(room->liquid_texture, w, h);
	}
	return attrs;
}

void room_make_liquid(Room *room, GSolid *solid)
{
	// The old surface goes first, while has_liquid is still set, so this can be called again after
	// a change of settings. The next pointer is read before the face is deleted.
	if (room->has_liquid) {
		for (GFace *f = room->faces.head, *next; f; f = next) {
			next = f->room_next;
			if (f->attributes.flags & FACE_LIQUID)
				gsolid_delete_face(solid, f, false);
		}
	}
	if (!(room->liquid_depth > 0.0f))
		room->has_liquid = false;
	if (!room->has_liquid)
		return;
	// The warp texture is made once and its handle kept in the room. This must come before the
	// attributes are read, since they choose the warp texture by that handle.
	if (room->liquid_warp_texture < 0 && room->liquid_warp_type >= 0) {
		int w = 0, h = 0;
		bm_get_size(room->liquid_texture, &w, &h);
		room->liquid_warp_texture = warptex_create(w, h, room->liquid_warp_type, room->liquid_texture);
	}
	int w = 0, h = 0;
	const GFaceAttributes attrs = room_liquid_surface_attributes(room, &w, &h);
	const Vector3 &lo = room->box_min, &hi = room->box_max;
	const float y = lo.y + room->liquid_depth;
	const Vector3 c1{lo.x, y, lo.z}, c2{lo.x, y, hi.z}, c3{hi.x, y, lo.z}, c4{hi.x, y, hi.z};
	const float lx = vec_dist(c1, c3), lz = vec_dist(c1, c2);
	// A texture that did not load has no size: its coordinates stay 0 rather
	// than becoming infinite.
	const float u = w > 0 ? float(room->liquid_repeat_u) * lz / float(w) : 0.0f;
	// u runs along z and v along x: a repeat of 2 over an x length of 16 with a height of 64 gives
	// v = 2 * 16 / 64 = 0.5.
	const float v = h > 0 ? float(room->liquid_repeat_v) * lx / float(h) : 0.0f;
	const Matrix3 turn(0.0f, 0.0f, room->liquid_angle);
	Vector3 t[4] = {{0, 0, 0}, {u, 0, 0}, {u, 0, v}, {0, 0, v}};
	// The coordinates sit in x and z so they can be turned as vectors; t[0] is the origin and
	// stays put, so the pattern turns about corner c1.
	for (Vector3 &tv : t)
		tv.rotate(turn);
	// The surface is joined into the room like any body: cut by the room's
	// faces, kept where it lies in the room, and made two-sided.
	GSolid body;
	GFace *surface = face_new(&attrs);
	// The corners must go round the rectangle in order, each with its own t, because
	// face_calc_plane works from this outline.
	face_add_vertex(surface, gsolid_add_vertex(&body, c2), t[1].x, t[1].z, 0, 0);
	face_add_vertex(surface, gsolid_add_vertex(&body, c4), t[2].x, t[2].z, 0, 0);
	face_add_vertex(surface, gsolid_add_vertex(&body, c3), t[3].x, t[3].z, 0, 0);
	face_add_vertex(surface, gsolid_add_vertex(&body, c1), t[0].x, t[0].z, 0, 0);
	face_calc_plane(surface, nullptr);
	gsolid_attach_face(&body, surface);
	gbool_join(solid, &body, room);
}

void portal_create(Portal *portal, GSolid *solid, Room *a, Room *b)
{
	portal->index = solid->portals.count;
	solid->portals.add(portal);
	a->portals.add(portal);
	b->portals.add(portal);
	portal->room_a = a;
	portal->room_b = b;
}

// Rooms a and b share one portal however many faces it has; it is looked up in a's list, whichever
// way round the two were given when it was created.
void portal_add_face(GSolid *solid, GFace *face, Room *a, Room *b)
{
	Portal *portal = nullptr;
	for (int i = 0; i < a->portals.count && !portal; i++) {
		Portal *p = static_cast<Portal *>(a->portals.data[i]);
		if (p->room_a == b || p->room_b == b)
			portal = p;
	}
	if (!portal) {
		portal = new Portal();
		portal_create(portal, solid, a, b);
		// The box starts from the first face, so the growth below extends real bounds.
		portal->box_min = face->box_min;
		portal->box_max = face->box_max;
	}
	// Portal 0 is stored as 2, portal 5 as 7, and 0 is kept for no valid index. The field has 16
	// bits, so the index must not exceed 32765.
	face->attributes.portal = int16_t(portal->index >= 0 ? portal->index + 2 : 0);
	face->attributes.texture = -1;
	face->attributes.lightmap_surface = -1;
	for (int k = 0; k < 3; k++) {
		if (face->box_min[k] < portal->box_min[k])
			portal->box_min[k] = face->box_min[k];
		if (face->box_max[k] > portal->box_max[k])
			portal->box_max[k] = face->box_max[k];
	}
}
