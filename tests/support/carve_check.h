#pragma once
// Measures of a solid after a carve: the open-space volume from the faces'
// planes, the surface area, watertightness by edge twins, planarity, and box
// shapes for the carve to cut with.
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/gsolid.h"
#include "tests/support/solid_builder.h"

// The faces that bound open space: solid faces (portal and detail faces are
// openings or props, liquid surfaces are two-sided).
inline bool carve_check_counts(const GFace *f)
{
	return face_is_solid(f);
}

// Volume enclosed by faces that face into it: (1/3) sum of area times plane distance.
inline double carve_open_volume(const GSolid *s)
{
	double v = 0.0;
	for (const GFace *f = s->faces.head; f; f = f->solid_next)
		if (carve_check_counts(f))
			v += double(face_area(f)) * double(f->plane.d);
	return v / 3.0;
}

inline double carve_surface_area(const GSolid *s)
{
	double a = 0.0;
	for (const GFace *f = s->faces.head; f; f = f->solid_next)
		if (carve_check_counts(f))
			a += double(face_area(f));
	return a;
}

// Empty when every directed edge of the counted faces has exactly one twin,
// every face's corners lie within off_plane of its plane and none has more
// than max_corners.
inline std::string carve_check_closed(const GSolid *s, int max_corners = 1 << 30, float off_plane = 2 * GSOLID_EPSILON)
{
	std::ostringstream why;
	std::map<std::pair<const GVertex *, const GVertex *>, int> edges;
	for (const GFace *f = s->faces.head; f; f = f->solid_next) {
		if (!carve_check_counts(f) || !f->vertices)
			continue;
		if (face_num_vertices(f) > max_corners)
			why << "a face of " << face_num_vertices(f) << " corners; ";
		const GFaceVertex *fv = f->vertices;
		do {
			edges[{fv->vertex, fv->next->vertex}]++;
			if (std::fabs(f->plane.distance(fv->vertex->pos)) > off_plane)
				why << "a corner off its plane by " << f->plane.distance(fv->vertex->pos) << "; ";
			fv = fv->next;
		} while (fv != f->vertices);
	}
	int open = 0;
	for (const auto &[e, n] : edges) {
		auto twin = edges.find({e.second, e.first});
		if (n != 1 || twin == edges.end() || twin->second != 1) {
			if (open++ < 3)
				why << "edge (" << e.first->pos.x << " " << e.first->pos.y << " " << e.first->pos.z << ")-("
				    << e.second->pos.x << " " << e.second->pos.y << " " << e.second->pos.z << ") x" << n << "; ";
		}
	}
	if (open)
		why << open << " unmatched edges";
	return why.str();
}

// A convex lump of 10 vertices and 16 triangles about the origin: a ring of 8
// of uneven radius between two apexes (turned off the axes, so that placed on
// whole numbers its corners do not fall on a room's walls).
inline void carve_lump_shape(SolidBuilder &sb)
{
	std::vector<Vector3> ring;
	for (int i = 0; i < 8; i++) {
		const float a = 0.1f + float(i) * 0.785398163f, r = (i & 1) ? 0.9f : 1.0f;
		ring.push_back({r * std::cos(a), (i % 3) * 0.05f, r * std::sin(a)});
	}
	const Vector3 top{0.05f, 1.1f, -0.05f}, bottom{-0.05f, -0.9f, 0.05f}, inside{0, 0.05f, 0};
	for (int i = 0; i < 8; i++) {
		const Vector3 a = ring[size_t(i)], b = ring[size_t((i + 1) % 8)];
		sb.add_face(nullptr, {{top}, {a}, {b}}, inside, 1);
		sb.add_face(nullptr, {{bottom}, {b}, {a}}, inside, 1);
	}
	sb.finish();
}

// An axis-aligned box whose faces face into it (a carve shape).
inline void carve_box_shape(SolidBuilder &sb, const Vector3 &lo, const Vector3 &hi)
{
	const Vector3 inside = (lo + hi) * 0.5f;
	for (int axis = 0; axis < 3; axis++) {
		const int a = (axis + 1) % 3, b = (axis + 2) % 3;
		for (float at : {lo[axis], hi[axis]})
			sb.add_quad(nullptr, axis, at, lo[a], hi[a], lo[b], hi[b], inside, 1);
	}
	sb.finish();
}
