#pragma once
// Our solids handed to an exact mesh-boolean library (CGAL, exact kernel) for
// reference volumes, areas, unions and differences, self-intersection and
// point membership. Kept behind plain types so that the library's headers are
// compiled once.
#include <array>
#include <vector>

#include "g_solid/gsolid.h"

// A closed triangle surface facing outwards.
struct TriSoup {
	std::vector<std::array<float, 3>> points;
	std::vector<std::vector<int>> polygons;
};

// The solid faces of a solid (portal, detail and liquid faces left out) as
// polygons facing away from the side they face (outwards of the volume they
// bound), sharing the solid's vertices.
TriSoup soup_from_solid(const GSolid *solid);
// The same for the faces whose boxes reach within reach of the point (an
// open surface, for local checks).
TriSoup soup_near(const GSolid *solid, const Vector3 &point, float reach);
// An axis-aligned box facing outwards.
TriSoup soup_box(const Vector3 &lo, const Vector3 &hi);

struct CgalMeasure {
	bool ok = false;
	double volume = 0.0;
	double area = 0.0;
};
// Volume and area of a closed surface.
CgalMeasure cgal_measure(const TriSoup &soup);
// The union (op 'u') or difference a - b (op 'd') of closed surfaces, folded
// from left to right, measured; ok false when the library refused.
CgalMeasure cgal_boolean(const std::vector<TriSoup> &soups, char op);
// Whether the surface intersects itself (triangles meeting other than at
// shared edges and corners).
bool cgal_self_intersects(const TriSoup &soup);
// For each point: 1 inside the closed surface, 0 outside, -1 on it.
std::vector<int> cgal_sides(const TriSoup &soup, const std::vector<Vector3> &points);
// Seconds the library takes for one corefinement union of a and b.
double cgal_union_seconds(const TriSoup &a, const TriSoup &b);
