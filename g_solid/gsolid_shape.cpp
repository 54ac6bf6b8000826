/*
 * Builds solids in code, either from fixed triangle tables or as a box cut into a grid. Both
 * builders add vertices first, hang faces on them through the kept vertex pointers, and finish in
 * make_single_room, which needs the complete face list. The box builder lays down one layer and
 * raises it by repeated extrusion, using the solid's face and vertex selections as working state
 * and emptying both before it returns.
 */
#include "g_solid/gsolid_shape.h"

#include <cctype>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/face.h"
#include "g_solid/g_edit.h"
#include "g_solid/gsolid_piece.h"
#include "g_solid/gsolid_shape_data.h"
#include "g_solid/room.h"

namespace {

struct ShapeData {
	const char *name;
	const float (*vertices)[3];
	int vertex_count;
	const ShapeCorner (*triangles)[3];
	int triangle_count;
};

// Both counts are deduced from the array types, so a table that grows or shrinks cannot get out of
// step with its count.
template <size_t NV, size_t NT>
constexpr ShapeData shape(const char *name, const float (&v)[NV][3], const ShapeCorner (&t)[NT][3])
{
	return {name, v, int(NV), t, int(NT)};
}

const ShapeData shapes[] = {
	shape("Holey01.k3d", shape_holey_vertices, shape_holey_triangles),
	shape("bit_driller_double.k3d", shape_driller_double_vertices, shape_driller_double_triangles),
	shape("bit_driller_single.k3d", shape_driller_single_vertices, shape_driller_single_triangles),
	shape("Holey_APC.k3d", shape_apc_vertices, shape_apc_triangles),
};

bool same_name(const char *a, const char *b)
{
	for (; *a && *b; a++, b++) {
		// tolower is undefined for negative values other than EOF, so a char above 127 has to pass
		// through unsigned char.
		if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
			return false;
	}
	// The loop stops at the first terminator, so equality here means both names ended together;
	// abc against abcd compares 0 with d and fails.
	return *a == *b;
}

GFaceAttributes new_face_attributes()
{
	GFaceAttributes attrs;
	attrs.portal = -1;
	attrs.lightmap_surface = -1;
	return attrs;
}

// One room over the solid's box holding every face (planes computed first when
// asked), with its face tree.
void make_single_room(GSolid *solid, bool calc_planes, bool texture)
{
	gsolid_calc_bbox(solid);
	Room *room = new Room(solid, solid->box_min, solid->box_max);
	for (GFace *f = solid->faces.head; f; f = f->solid_next) {
		if (calc_planes)
			face_calc_plane(f, nullptr);
		if (texture)
			texture_apply(solid, f);
		room_add_face(room, f);
	}
	room_rebuild_tree(room);
}

} // namespace

GSolid *gsolid_make_shape(const char *name)
{
	if (!name)
		return nullptr;
	for (const ShapeData &s : shapes) {
		if (!same_name(name, s.name))
			continue;
		GSolid *solid = new GSolid;
		std::vector<GVertex *> verts;
		// Pushed in table order, so a corner's vertex number indexes verts directly.
		for (int i = 0; i < s.vertex_count; i++)
			verts.push_back(gsolid_add_vertex(solid, Vector3{s.vertices[i][0], s.vertices[i][1], s.vertices[i][2]}));
		const GFaceAttributes attrs = new_face_attributes();
		for (int t = 0; t < s.triangle_count; t++) {
			GFace *f = gsolid_add_face(solid, &attrs);
			for (const ShapeCorner &c : s.triangles[t])
				face_add_vertex(f, verts[size_t(c.vertex)], c.u, c.v, 0.0f, 0.0f);
		}
		make_single_room(solid, true, false);
		return solid;
	}
	return nullptr;
}

GSolid *gsolid_make_box(float width, float height, float depth, int width_segments, int height_segments,
			int depth_segments)
{
	const int nx = width_segments < 0 ? 0 : width_segments;
	const int ny = height_segments < 0 ? 0 : height_segments;
	const int nz = depth_segments < 0 ? 0 : depth_segments;
	// A count of n segments gives n + 1 parts: a width of 10 with 4 segments has steps of 2 and 6
	// vertex columns.
	const float step_x = width / float(nx + 1), step_y = height / float(ny + 1), step_z = depth / float(nz + 1);
	GSolid *solid = new GSolid;
	const int columns = nx + 2;
	std::vector<GVertex *> bottom, top;
	// Rows run along z and columns along x. The top starts at step_y, not at the full height,
	// because the extrusions below add the other layers: height 9 with 2 segments goes from 3 to 6
	// to 9.
	for (int i = 0; i <= nz + 1; i++) {
		for (int j = 0; j <= nx + 1; j++) {
			bottom.push_back(gsolid_add_vertex(solid, Vector3{float(j) * step_x, 0.0f, float(i) * step_z}));
			top.push_back(gsolid_add_vertex(solid, Vector3{float(j) * step_x, step_y, float(i) * step_z}));
		}
	}
	auto at = [&](std::vector<GVertex *> &layer, int i, int j) { return layer[size_t(i * columns + j)]; };
	const GFaceAttributes attrs = new_face_attributes();
	// Counter-clockwise seen from the inside, so every normal points into the box.
	auto quad = [&](GVertex *a, GVertex *b, GVertex *c, GVertex *d) {
		GFace *f = gsolid_add_face(solid, &attrs);
		for (GVertex *v : {a, b, c, d})
			face_add_vertex(f, v, 0.0f, 0.0f, 0.0f, 0.0f);
		face_calc_plane(f, nullptr);
		return f;
	};
	// Whatever is selected gets extruded later, so the selection must hold just the top quads
	// added in the next loop.
	gsolid_select_faces_clear(solid);
	for (int i = 0; i <= nz; i++) {
		for (int j = 0; j <= nx; j++) {
			quad(at(bottom, i, j), at(bottom, i + 1, j), at(bottom, i + 1, j + 1), at(bottom, i, j + 1));
			solid->selected_faces.add(quad(at(top, i, j), at(top, i, j + 1), at(top, i + 1, j + 1), at(top, i + 1, j)));
		}
	}
	for (int j = 0; j <= nx; j++) {
		quad(at(bottom, 0, j), at(bottom, 0, j + 1), at(top, 0, j + 1), at(top, 0, j));
		quad(at(bottom, nz + 1, j), at(top, nz + 1, j), at(top, nz + 1, j + 1), at(bottom, nz + 1, j + 1));
	}
	for (int i = 0; i <= nz; i++) {
		quad(at(bottom, i, 0), at(top, i, 0), at(top, i + 1, 0), at(bottom, i + 1, 0));
		quad(at(bottom, i, nx + 1), at(bottom, i + 1, nx + 1), at(top, i + 1, nx + 1), at(top, i, nx + 1));
	}
	for (int k = 0; k < ny; k++) {
		gsolid_extrude_selection(solid);
		// The selection keeps the original top vertices; the walls take the copies.
		gsolid_select_vertices_from_faces(solid);
		for (int n = 0; n < solid->selected_vertices.count; n++)
			static_cast<GVertex *>(solid->selected_vertices.data[n])->pos.y += step_y;
	}
	gsolid_select_faces_clear(solid);
	solid->selected_vertices.count = 0;
	gsolid_calc_bbox(solid);
	gsolid_center_on_centroid(solid);
	// Centring moved the vertices, so the box is computed again inside. The planes were made by
	// quad, while the corners were added with zero texture coordinates and still need texturing.
	make_single_room(solid, false, true);
	return solid;
}
