/*
 * Draws level faces straight from their room or solid in two groups, the ordinary ones first and
 * then those flagged by bit 6. The room pass culls and draws ordinary faces at once through the 3D
 * polygon path, sets the others aside with a distance and draws them sorted. The solid pass only
 * collects faces into two lists, sees that lights are gathered and hands the lists to the
 * face-list renderer. The working lists are file-level arrays which a call refills from the start,
 * so neither pass may run inside itself.
 */
#include "ksdk/gr/directx/gr_direct3d_room.h"

#include <cmath>

#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "g_solid/render.h"
#include "g_solid/texanim.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_facelist.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/render_vertex.h"
#include "ksdk/gr/view.h"
#include "ksdk/math/box.h"

namespace {

// The room pass's fixed arrays.
constexpr int ROOM_PASS_THINGS = 256;
constexpr int ROOM_PASS_CORNERS = 25;
constexpr int ROOM_PASS_SEE_THROUGH = 256;

// The key is the mean distance of the corners from the eye; larger keys are drawn earlier.
struct Aside {
	GFace *face;
	float key;
};
Aside aside[ROOM_PASS_SEE_THROUGH];

// The solid pass's two lists, as many as the face pool holds.
GFace *first_list[GSOLID_MAX_FACES];
GFace *second_list[GSOLID_MAX_FACES];

// A face's corners taken to where the level renderer draws them this pass.
void draw_room_face(GFace *face, GrMode mode)
{
	RenderVertex verts[ROOM_PASS_CORNERS];
	RenderVertex *list[ROOM_PASS_CORNERS];
	const SkyRoomState &sky = sky_room_state;
	const Vector3 eye = gr_view.eye;
	int n = 0;
	uint8_t and_codes = 0xFF;
	GFaceVertex *fv = face->vertices;
	if (!fv)
		return;
	// The corner list may close on its first corner or end in null; the loop stops at either.
	do {
		// Faces of more corners than the pass holds are not drawn.
		if (n >= ROOM_PASS_CORNERS)
			return;
		// With a sky rotation the corner is turned about the sky's centre and then placed around
		// the eye, so its direction from the eye does not change as the eye moves.
		Vector3 p = fv->vertex->pos;
		if (sky.drawing && sky.rotation)
			p = (p - sky.centre).rotated(*sky.rotation) + eye;
		else
			p += sky.offset;
		RenderVertex &v = verts[n];
		gr_rotate_vertex(&v, p);
		v.u = fv->u;
		v.v = fv->v;
		and_codes &= v.codes;
		list[n] = &v;
		n++;
		fv = fv->next;
	} while (fv && fv != face->vertices);
	// A bit left in and_codes means that all corners are outside the same view limit. Codes 1 and
	// 3 leave 1 and the face is dropped; codes 1 and 2 leave 0 and it is drawn.
	if (and_codes || n < 3)
		return;
	gr_set_bitmap(face->attributes.texture, -1);
	gr_3d_poly(n, list, TMAP_FLAG_TEXTURED, mode, false, 0.0f);
}

float mean_corner_distance(const GFace *face, const Vector3 &eye)
{
	float total = 0.0f;
	int n = 0;
	const GFaceVertex *fv = face->vertices;
	do {
		total += vec_dist(fv->vertex->pos, eye);
		n++;
		fv = fv->next;
	} while (fv && fv != face->vertices);
	return n ? total / float(n) : 0.0f;
}

} // namespace

void gr_direct3d_render_room_see_through(Room *room)
{
	static const GrMode opaque = GrMode::make(1, 1, 2, 3, 4, 3);
	static const GrMode see_through = GrMode::make(1, 1, 2, 3, 1, 3);
	if (!gr_d3d.device || !room)
		return;

	Room *things[ROOM_PASS_THINGS];
	int thing_count = 0;
	things[thing_count++] = room;
	// The room itself takes slot 0, hence one less here.
	for (int i = 0; i < room->detail_rooms.count && i < ROOM_PASS_THINGS - 1; i++) {
		Room *d = static_cast<Room *>(room->detail_rooms.data[i]);
		if (d && !room_all_faces_bit13(d))
			things[thing_count++] = d;
	}

	const Vector3 eye = gr_view.eye;
	// see_through_total goes on counting past the 256 that fit; the last pass runs only if it did.
	int aside_count = 0, see_through_total = 0;
	for (int t = 0; t < thing_count; t++)
		for (GFace *f = things[t]->faces.head; f; f = things[t]->faces.next(f)) {
			if (face_flag_bit13(f->attributes.flags))
				continue;
			Vector3 on;
			f->plane.point_on(&on);
			if (!gr_normal_faces_eye(f->plane.normal, on + sky_room_state.offset))
				continue;
			if (face_flag_bit6(f->attributes.flags)) {
				if (see_through_total++ < ROOM_PASS_SEE_THROUGH)
					aside[aside_count++] = Aside{f, mean_corner_distance(f, eye)};
				continue;
			}
			draw_room_face(f, opaque);
		}

	// Far to near.
	for (int gap = aside_count / 2; gap > 0; gap /= 2)
		for (int i = gap; i < aside_count; i++) {
			// Shell sort on falling keys. Five faces take gaps 2 and 1; the last gap is a plain
			// insertion sort, which settles the order.
			const Aside a = aside[i];
			int j = i;
			while (j >= gap && aside[j - gap].key < a.key) {
				aside[j] = aside[j - gap];
				j -= gap;
			}
			aside[j] = a;
		}
	for (int i = 0; i < aside_count; i++)
		draw_room_face(aside[i].face, see_through);

	// See-through faces beyond the sorted ones follow in the order they were met.
	if (see_through_total > ROOM_PASS_SEE_THROUGH) {
		// The same walk with the same tests numbers the faces as the first walk did: 0 to 255 are
		// already drawn, so drawing starts at 256. A test changed in one loop must change in the
		// other.
		int seen = 0;
		for (int t = 0; t < thing_count; t++)
			for (GFace *f = things[t]->faces.head; f; f = things[t]->faces.next(f)) {
				if (face_flag_bit13(f->attributes.flags) || !face_flag_bit6(f->attributes.flags))
					continue;
				Vector3 on;
				f->plane.point_on(&on);
				if (!gr_normal_faces_eye(f->plane.normal, on + sky_room_state.offset))
					continue;
				if (seen++ >= ROOM_PASS_SEE_THROUGH)
					draw_room_face(f, see_through);
			}
	}
}

void gr_direct3d_render_solid_at(GSolid *solid, const Vector3 *pos, const Matrix3 *orient, int)
{
	if (!gr_d3d.device || !solid)
		return;
	solid->render_frame++;
	// A refused push is balanced by its pop as well.
	const bool pushed = pos && orient;
	if (pushed)
		gr_push_transform(*pos, *orient);

	int n1 = 0, n2 = 0;
	for (GFace *f = solid->faces.head; f; f = ilist_next(&solid->faces, f)) {
		const GFaceAttributes &a = f->attributes;
		if (face_flag_bit13(a.flags) || (a.flags & FACE_HIDDEN) || face_is_portal(&a) || !gr_point_visible(f->plane))
			continue;
		if (face_flag_bit6(a.flags)) {
			if (n2 < GSOLID_MAX_FACES)
				second_list[n2++] = f;
		} else if (n1 < GSOLID_MAX_FACES) {
			first_list[n1++] = f;
		}
		if (a.flags & FACE_WARP_TEXTURE)
			warptex_find(a.texture);
	}
	render_faces_drawn += n1 + n2;

	bool gathered = false;
	// Lights already gathered by the caller are used as they are and left in place; only a
	// gathering made here is cleared below.
	if (!light_gathered_valid()) {
		// The lights that reach the solid where it stands.
		const Vector3 old_min = solid->box_min, old_max = solid->box_max;
		// The gathering works from the solid's box, so the box is swapped for the placed one and
		// put back afterwards. Left in place, it would be transformed again by the next call.
		math_box_transform(orient ? *orient : mat_identity, pos ? *pos : vec_zero, old_min, old_max, &solid->box_min,
				   &solid->box_max);
		light_gather_for_solid(solid, true, false);
		solid->box_min = old_min;
		solid->box_max = old_max;
		light_transform_gathered();
		gathered = true;
	}
	warptex_update_used();
	// Ordinary faces must be down before the see-through ones blend over them. Neither list is
	// sorted by distance.
	gr_direct3d_render_face_list(solid, nullptr, n1, first_list, 0, 0);
	gr_direct3d_render_face_list(solid, nullptr, n2, second_list, 0, 1);
	if (gathered)
		light_clear_gathered();
	if (pushed)
		gr_pop_transform();
}
