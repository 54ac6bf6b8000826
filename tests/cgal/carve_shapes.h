#pragma once
// Closed carve shapes the carve tests build (faces facing into the shape), and
// the same shapes placed as the carve places them, for the reference library.
#include <cmath>
#include <vector>

#include "g_solid/face.h"
#include "tests/cgal/cgal_check.h"
#include "tests/support/carve_check.h"

// A non-convex L-shaped prism: the L in x, z ([0,2]^2 without [1,2]^2, centred
// on the origin) from y = -1 to 1. The caps are split into two quads each, so
// every face is convex.
inline void carve_l_shape(SolidBuilder &sb)
{
	auto p = [](float x, float y, float z) { return BuildCorner{{x - 1.0f, y, z - 1.0f}}; };
	auto face = [&](std::vector<BuildCorner> c, const Vector3 &inward) {
		Vector3 centre{0, 0, 0};
		for (auto &k : c)
			centre = centre + k.pos;
		centre = centre * (1.0f / float(c.size()));
		sb.add_face(nullptr, c, centre + inward * 0.01f, 1);
	};
	for (float y : {-1.0f, 1.0f}) {
		const Vector3 in{0, -y, 0};
		face({p(0, y, 0), p(2, y, 0), p(2, y, 1), p(1, y, 1), p(0, y, 1)}, in);
		face({p(0, y, 1), p(1, y, 1), p(1, y, 2), p(0, y, 2)}, in);
	}
	face({p(0, -1, 0), p(2, -1, 0), p(2, 1, 0), p(0, 1, 0)}, {0, 0, 1});                             // z = 0
	face({p(2, -1, 0), p(2, -1, 1), p(2, 1, 1), p(2, 1, 0)}, {-1, 0, 0});                            // x = 2
	face({p(2, -1, 1), p(1, -1, 1), p(1, 1, 1), p(2, 1, 1)}, {0, 0, -1});                            // z = 1 (x 1..2)
	face({p(1, -1, 1), p(1, -1, 2), p(1, 1, 2), p(1, 1, 1)}, {-1, 0, 0});                            // x = 1
	face({p(1, -1, 2), p(0, -1, 2), p(0, 1, 2), p(1, 1, 2)}, {0, 0, -1});                            // z = 2
	face({p(0, -1, 2), p(0, -1, 1), p(0, -1, 0), p(0, 1, 0), p(0, 1, 1), p(0, 1, 2)}, {1, 0, 0});    // x = 0
	sb.finish();
}

// Where the carve puts a shape vertex.
inline Vector3 carve_place(const Vector3 &v, const Vector3 *pos, const Matrix3 *orient, float scale)
{
	Vector3 p = v;
	if (orient)
		p = orient->rvec * p.x + orient->uvec * p.y + orient->fvec * p.z;
	if (scale > 0.0001f)
		p = p * scale;
	if (pos)
		p = p + *pos;
	return p;
}

// The placed shape, facing outwards.
inline TriSoup placed_soup(const GSolid *shape, const Vector3 *pos, const Matrix3 *orient, float scale)
{
	TriSoup s = soup_from_solid(shape);
	for (auto &p : s.points) {
		const Vector3 q = carve_place({p[0], p[1], p[2]}, pos, orient, scale);
		p = {q.x, q.y, q.z};
	}
	return s;
}
