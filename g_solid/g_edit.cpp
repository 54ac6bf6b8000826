/*
 * Stamps the current texture settings on faces, flips whole solids and extrudes the selected
 * faces. The settings are shared by every solid, whichever one is passed to the setters, so they
 * must be set before the faces that should use them go through texture_apply. In the planar modes
 * the face also needs its plane and corners first. Extrusion rebuilds the vertex selection from
 * the selected faces, then uses the vertices' face lists to find where the selection meets the
 * rest.
 */
#include "g_solid/g_edit.h"

#include <vector>

#include "g_solid/face.h"
#include "ksdk/bmpman/bmpman.h"

namespace {
int tex_mode = TEXTURE_MODE_AXIS_PLANAR;
// -1 means no texture; the setters drop negative handles, so only a reset brings it back.
int tex_wall = -1;
int tex_ceiling = -1;
int tex_floor = -1;
float tex_scale = 32.0f;

// scale / size, or 0 for a texture that has no size (no bitmap behind it).
float per_pixel(int size)
{
	// At scale 32 a 256-pixel side gives 0.125 per unit, so a corner 8 units along gets coordinate
	// 1.
	return size > 0 ? tex_scale / float(size) : 0.0f;
}
} // namespace

void texture_set_mode(GSolid *, int mode)
{
	tex_mode = mode;
}
void texture_set_scale(float scale)
{
	tex_scale = scale;
}
void texture_set_wall(GSolid *, int handle)
{
	if (handle >= 0)
		tex_wall = handle;
}
void texture_set_ceiling(GSolid *, int handle)
{
	if (handle >= 0)
		tex_ceiling = handle;
}
void texture_set_floor(int handle)
{
	if (handle >= 0)
		tex_floor = handle;
}

void texture_settings_reset()
{
	tex_mode = TEXTURE_MODE_AXIS_PLANAR;
	tex_wall = tex_ceiling = tex_floor = -1;
	tex_scale = 32.0f;
}

void texture_apply(GSolid *, GFace *face)
{
	switch (tex_mode) {
	case TEXTURE_MODE_SET:
		face->attributes.texture = tex_wall;
		return;
	case TEXTURE_MODE_FACE_PLANAR: {
		Matrix3 m;
		// The matrix is built from the normal as it stands, so the plane must hold a unit normal
		// by now.
		m.set_from_unit_forward(face->plane.normal);
		int w = 0, h = 0;
		bm_get_size(face->attributes.texture, &w, &h);
		const float su = per_pixel(w), sv = per_pixel(h);
		Vector3 origin;
		face->plane.point_on(&origin);
		if (GFaceVertex *head = face->vertices) {
			GFaceVertex *fv = head;
			do {
				const Vector3 d = fv->vertex->pos - origin;
				fv->u = d.dot(m.rvec) * su;
				fv->v = -d.dot(m.uvec) * sv;
				fv = fv->next;
			} while (fv != head);
		}
		face->attributes.texture = tex_wall;
		return;
	}
	case TEXTURE_MODE_AXIS_PLANAR: {
		int axis, i, j;
		Vector3::dominant_axis(face->plane.normal, &axis, &i, &j);
		int t = tex_wall;
		// Axis 1 is y: a face that mostly points up or down takes the floor or ceiling texture,
		// and keeps the wall one while that handle is still -1.
		if (axis == 1) {
			const int vertical = face->plane.normal.y >= 0.0f ? tex_floor : tex_ceiling;
			if (vertical >= 0)
				t = vertical;
		}
		face->attributes.texture = t;
		int w = 0, h = 0;
		bm_get_size(t, &w, &h);
		const float su = per_pixel(w), sv = per_pixel(h);
		if (GFaceVertex *head = face->vertices) {
			GFaceVertex *fv = head;
			do {
				// World positions are used without a face origin, so neighbours with the same
				// dominant axis and texture continue each other's pattern.
				fv->u = fv->vertex->pos[i] * su;
				fv->v = fv->vertex->pos[j] * sv;
				fv = fv->next;
			} while (fv != head);
		}
		return;
	}
	default:
		return;
	}
}

void gsolid_flip_faces(GSolid *solid)
{
	for (GFace *f = solid->faces.head; f; f = f->solid_next)
		face_reverse(f);
}

void gsolid_select_faces_clear(GSolid *solid)
{
	solid->selected_faces.count = 0;
}

void gsolid_select_vertices_from_faces(GSolid *solid)
{
	solid->selected_vertices.count = 0;
	for (int i = 0; i < solid->selected_faces.count; i++) {
		const GFace *f = static_cast<const GFace *>(solid->selected_faces.data[i]);
		if (GFaceVertex *head = f->vertices) {
			GFaceVertex *fv = head;
			do {
				// A vertex turns up once for each selected face around it; the search keeps it
				// single.
				if (solid->selected_vertices.find(fv->vertex) < 0)
					solid->selected_vertices.add(fv->vertex);
				fv = fv->next;
			} while (fv != head);
		}
	}
}

static bool selected(GSolid *solid, const GFace *f)
{
	return solid->selected_faces.find(const_cast<GFace *>(f)) >= 0;
}

bool gsolid_edge_reversed_in_selection(GSolid *solid, GFace *except, GVertex *v, GVertex *w)
{
	// A face with the edge w -> v must use v, so v's own face list is enough to search.
	for (int i = 0; i < v->faces.count; i++) {
		GFace *f = static_cast<GFace *>(v->faces.data[i]);
		if (f == except || !selected(solid, f))
			continue;
		GFaceVertex *fw = face_find_vertex(f, w);
		if (fw && fw->next->vertex == v)
			return true;
	}
	return false;
}

void gsolid_extrude_selection(GSolid *solid)
{
	gsolid_select_vertices_from_faces(solid);
	std::vector<GVertex *> boundary;
	for (int i = 0; i < solid->selected_vertices.count; i++) {
		GVertex *v = static_cast<GVertex *>(solid->selected_vertices.data[i]);
		for (int k = 0; k < v->faces.count; k++) {
			// One unselected face is enough to put v on the boundary; vertices used by selected
			// faces alone are not doubled.
			if (!selected(solid, static_cast<GFace *>(v->faces.data[k]))) {
				boundary.push_back(v);
				break;
			}
		}
	}
	std::vector<GVertex *> copies;
	for (GVertex *v : boundary) {
		GVertex *c = gsolid_add_vertex(solid, v->pos);
		copies.push_back(c);
		// k advances only past selected faces: removing f is expected to bring another face into
		// slot k.
		for (int k = 0; k < v->faces.count;) {
			GFace *f = static_cast<GFace *>(v->faces.data[k]);
			if (selected(solid, f)) {
				k++;
				continue;
			}
			// The corner changes its vertex in place and so keeps its ring position and
			// coordinates; both vertices' face lists must follow.
			face_find_vertex(f, v)->vertex = c;
			c->faces.add(f);
			v->faces.remove(f);
		}
	}
	auto copy_of = [&](GVertex *v) -> GVertex * {
		for (size_t i = 0; i < boundary.size(); i++)
			if (boundary[i] == v)
				return copies[i];
		return nullptr;
	};
	for (size_t b = 0; b < boundary.size(); b++) {
		GVertex *v = boundary[b];
		// The new faces join v's list while it is walked: walk a snapshot.
		std::vector<GFace *> faces;
		for (int k = 0; k < v->faces.count; k++)
			faces.push_back(static_cast<GFace *>(v->faces.data[k]));
		for (GFace *g : faces) {
			if (!selected(solid, g))
				continue;
			// Each selected face answers only for its edge leaving v, so a boundary edge is met
			// once, from its start.
			GVertex *w = face_find_vertex(g, v)->next->vertex;
			GVertex *wc = copy_of(w);
			// No wall where w has no copy, or where another selected face runs the edge backwards:
			// that edge lies inside the selection even if both ends are on its boundary.
			if (!wc || gsolid_edge_reversed_in_selection(solid, g, v, w))
				continue;
			GFace *q = gsolid_add_face(solid, &g->attributes);
			// The ring v, copy of v, copy of w, w closes with w -> v, against g's v -> w, which
			// keeps the winding consistent. Extruding one side of a cube of six quads makes 4
			// copies and 4 such walls.
			face_add_vertex(q, v, 0, 0, 0, 0);
			face_add_vertex(q, copies[b], 0, 0, 0, 0);
			face_add_vertex(q, wc, 0, 0, 0, 0);
			face_add_vertex(q, w, 0, 0, 0, 0);
		}
	}
}
