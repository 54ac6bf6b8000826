/*
 * Checks the intersection and distance routines for planes, polygons, spheres, boxes and segments
 * against cases small enough to work out by hand. Results come back through output arguments while
 * the return value tells hit from miss, and some routines write an output even on a miss, which a
 * few cases rely on. Many routines take a start and a motion vector, with t as a fraction of that
 * vector; others take two end points or a direction with a length. The boundary cases matter most,
 * since touching counts as a hit in some routines and as a miss in others.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "ksdk/math/intersect.h"
#include "tests/math/math_test_util.h"

namespace {

Plane plane_of(Vector3 n, Vector3 point)
{
	return Plane(n, point);
}

} // namespace

// A unit square in each axis plane, both facings, so that every projection of the
// polygon test (and its winding swap) is used.
TEST(Intersect, PointInPolygonAllProjections)
{
	for (int axis = 0; axis < 3; axis++) {
		for (float sign : {1.0f, -1.0f}) {
			// The other two axes are taken in cyclic order, so that i, j and axis form a
			// right-handed set: axis 1 gives i = 2 and j = 0. The outline as listed then runs
			// counter-clockwise about the positive axis.
			int i = (axis + 1) % 3, j = (axis + 2) % 3;
			Vector3 corners[4];
			const float uv[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
			for (int k = 0; k < 4; k++) {
				Vector3 c{0, 0, 0};
				c[axis] = 5.0f;
				// Reverse the order for the other facing so the outline stays
				// counter-clockwise about the normal.
				int kk = sign > 0 ? k : 3 - k;
				c[i] = uv[kk][0];
				c[j] = uv[kk][1];
				corners[k] = c;
			}
			// The polygon test takes pointers to vertices, not an array of points.
			const Vector3 *verts[4] = {&corners[0], &corners[1], &corners[2], &corners[3]};
			Vector3 n{0, 0, 0};
			n[axis] = sign;
			Plane plane(n, corners[0]);
			struct Case {
				float u, v;
				bool inside;
			} cases[] = {{1, 1, true},	{0.1f, 1.9f, true}, {0, 1, true},     {2, 2, true},   {1, 0, true},
				     {-0.1f, 1, false}, {1, 2.1f, false},   {3, 3, false},    {2.5f, 1, false}};
			// Points on an edge, such as (0, 1) and (1, 0), and on the corner (2, 2) count as
			// inside, for both facings.
			for (const Case &c : cases) {
				Vector3 p{0, 0, 0};
				p[axis] = 5.0f;
				p[i] = c.u;
				p[j] = c.v;
				EXPECT_EQ(math_point_in_polygon(p, 4, verts, plane), c.inside)
				    << "axis " << axis << " sign " << sign << " at " << c.u << "," << c.v;
			}
		}
	}
}

TEST(Intersect, SegmentsAndRaysAgainstPlanes)
{
	Plane ground = plane_of({0, 1, 0}, {0, 2, 0});
	Vector3 point;
	float t = -1;
	// The fourth argument is the motion, not the end point: from y = 6 down by 8 meets the plane
	// at y = 2 after 4 / 8 = 0.5.
	EXPECT_TRUE(math_segment_plane_intersect(&point, &t, {1, 6, 1}, {0, -8, 0}, ground));
	EXPECT_FLOAT_EQ(t, 0.5f);
	EXPECT_EQ(point, (Vector3{1, 2, 1}));
	// t beyond the segment is stored before the miss.
	EXPECT_FALSE(math_segment_plane_intersect(&point, &t, {1, 6, 1}, {0, -2, 0}, ground));
	EXPECT_FLOAT_EQ(t, 2.0f);
	// Motion parallel to the plane has no t and is a miss.
	EXPECT_FALSE(math_segment_plane_intersect(&point, &t, {1, 6, 1}, {3, 0, 0}, ground));

	struct FrontCase {
		Vector3 start, vector;
		bool hit;
		float t;
	} front[] = {
	    {{0, 6, 0}, {0, -8, 0}, true, 0.5f},   {{0, 2, 0}, {0, -1, 0}, true, 0.0f}, // on the plane, into it
	    {{0, 2, 0}, {1, 0, 0}, false, 0},	     // on the plane, along it: a miss
	    {{0, 1, 0}, {0, -8, 0}, false, 0},	     // behind
	    {{0, 6, 0}, {0, -3, 0}, false, 0},	     // too short
	    {{0, 6, 0}, {0, 8, 0}, false, 0},	     // pointing away
	};
	for (const FrontCase &c : front) {
		float ft = -1;
		EXPECT_EQ(math_ray_plane_front(c.start, c.vector, ground, &ft), c.hit) << c.start << c.vector;
		// The table's t is a filler for the misses, so it is compared on hits only.
		if (c.hit) {
			EXPECT_FLOAT_EQ(ft, c.t);
		}
	}

	EXPECT_TRUE(math_ray_plane_param({0, 6, 0}, {0, 2, 0}, ground, &t));
	// The parameter is not limited to the front: the plane lies 4 below the start and the vector
	// goes up 2, so t = -4 / 2 = -2.
	EXPECT_FLOAT_EQ(t, -2.0f);
	EXPECT_FALSE(math_ray_plane_param({0, 6, 0}, {2, 0, 0}, ground, &t));
	EXPECT_TRUE(math_line_plane_point({3, 6, 0}, {0, 2, 0}, ground, &point));
	EXPECT_EQ(point, (Vector3{3, 2, 0}));
	// Cleared so that the next check can show the ray form writing the point although it reports a
	// miss. The hit lies behind the start, which the line form above accepts.
	point = vec_zero;
	EXPECT_FALSE(math_ray_plane_point({3, 6, 0}, {0, 2, 0}, ground, &point));
	EXPECT_EQ(point, (Vector3{3, 2, 0}));
	EXPECT_TRUE(math_ray_plane_point({3, 6, 0}, {0, -2, 0}, ground, &point));
}

TEST(Intersect, RayAgainstTriangle)
{
	Vector3 a{0, 0, 5}, b{4, 0, 5}, c{0, 4, 5};
	const Vector3 *tri[3] = {&a, &b, &c};
	Plane plane;
	// The order a, c, b turns the normal towards -z, facing a ray that comes from z = 0: (c - a) x
	// (b - a) = (0, 0, -16) before normalising.
	plane.set_from_points(a, c, b);
	ASSERT_EQ(plane.normal, (Vector3{0, 0, -1}));
	Vector3 p;
	float t;
	EXPECT_TRUE(math_ray_polygon_front({1, 1, 0}, {0, 0, 10}, tri, plane, &p, &t));
	EXPECT_EQ(p, (Vector3{1, 1, 5}));
	EXPECT_FLOAT_EQ(t, 0.5f);
	// The slanted side is x + y = 4, so (3, 3) reaches the plane outside the triangle.
	EXPECT_FALSE(math_ray_polygon_front({3, 3, 0}, {0, 0, 10}, tri, plane, &p, &t));
	// This start is at z = 6, behind the front face, so the ray misses although it crosses the
	// triangle.
	EXPECT_FALSE(math_ray_polygon_front({1, 1, 6}, {0, 0, -10}, tri, plane, &p, &t));
}

TEST(Intersect, PlanePlaneLine)
{
	struct Case {
		Plane a, b;
	} cases[] = {
	    {plane_of({0, 1, 0}, {0, 2, 0}), plane_of({1, 0, 0}, {3, 0, 0})},
	    {plane_of({0, 0, 1}, {0, 0, -1}), plane_of({1, 0, 0}, {3, 0, 0})},
	    {plane_of({0, 0, 1}, {0, 0, 4}), plane_of({0, 1, 0}, {0, 7, 0})},
	    {plane_of((Vector3{1, 1, 0}).normalized(), {1, 2, 3}), plane_of((Vector3{0, 1, 2}).normalized(), {-1, 0, 5})},
	};
	for (const Case &c : cases) {
		Vector3 p, d;
		ASSERT_TRUE(math_plane_plane_line(c.a, c.b, &p, &d));
		// Any point on the line would be a right answer, so p is checked by its distance to both
		// planes and d by its length and its right angle to both normals.
		EXPECT_NEAR(c.a.distance(p), 0.0f, 1e-5f);
		EXPECT_NEAR(c.b.distance(p), 0.0f, 1e-5f);
		EXPECT_NEAR(d.length(), 1.0f, 1e-6f);
		EXPECT_NEAR(d.dot(c.a.normal), 0.0f, 1e-6f);
		EXPECT_NEAR(d.dot(c.b.normal), 0.0f, 1e-6f);
	}
	// Equal largest squared components: the y branch (point with y = 0).
	Vector3 p, d;
	// The normals' cross product is (0, 1, 1) / sqrt(2), so y and z tie. With y = 0 the planes x =
	// 2 and y = z meet at (2, 0, 0).
	ASSERT_TRUE(math_plane_plane_line(plane_of({1, 0, 0}, {2, 0, 0}), plane_of((Vector3{0, 1, -1}).normalized(), {0, 3, 3}),
					  &p, &d));
	EXPECT_EQ(p.y, 0.0f);
	EXPECT_NEAR(p.x, 2.0f, 1e-6f);
	// Opposite normals still make parallel planes, so there is no line to return.
	EXPECT_FALSE(math_plane_plane_line(plane_of({0, 1, 0}, {0, 2, 0}), plane_of({0, -1, 0}, {0, 5, 0}), &p, &d));
}

TEST(Intersect, SegmentsAndRaysAgainstSpheres)
{
	const Vector3 centre{0, 0, 10};
	Vector3 out;
	EXPECT_TRUE(math_segment_sphere_first(&out, {0, 0, 0}, {0, 0, 20}, centre, 2));
	EXPECT_VEC_NEAR(out, (Vector3{0, 0, 8}), 1e-6f);
	// A start inside the sphere is itself the first point, not the exit at z = 12.
	EXPECT_TRUE(math_segment_sphere_first(&out, {0, 0, 9}, {0, 0, 20}, centre, 2));
	EXPECT_EQ(out, (Vector3{0, 0, 9}));
	EXPECT_FALSE(math_segment_sphere_first(&out, {0, 0, 0}, {0, 0, 7}, centre, 2));
	EXPECT_FALSE(math_segment_sphere_first(&out, {2, 0, 0}, {2, 0, 20}, centre, 2)); // grazing
	// A segment of no length is tested as a point: 1 from the centre is inside the radius of 2,
	// and 3 in the next case is not.
	EXPECT_TRUE(math_segment_sphere_first(&out, {0, 1, 10}, {0, 1, 10}, centre, 2));
	EXPECT_FALSE(math_segment_sphere_first(&out, {0, 3, 10}, {0, 3, 10}, centre, 2));

	float f = -1;
	EXPECT_TRUE(math_ray_sphere(&out, &f, {0, 0, 0}, {0, 0, 1}, 16, centre, 2));
	EXPECT_VEC_NEAR(out, (Vector3{0, 0, 8}), 1e-6f);
	// The value is a fraction of the ray's length, not a distance: 8 of 16.
	EXPECT_FLOAT_EQ(f, 0.5f);
	EXPECT_TRUE(math_ray_sphere(&out, &f, {0, 0, 9}, {0, 0, 1}, 16, centre, 2));
	EXPECT_EQ(out, (Vector3{0, 0, 9}));
	EXPECT_EQ(f, 0.0f);
	// Inside the sphere but with the centre behind: a miss.
	EXPECT_FALSE(math_ray_sphere(&out, &f, {0, 0, 11}, {0, 0, 1}, 16, centre, 2));
	EXPECT_FALSE(math_ray_sphere(&out, &f, {0, 0, 0}, {0, 0, 1}, 7, centre, 2));
	EXPECT_FALSE(math_ray_sphere(&out, &f, {0, 0, 0}, {0, 0, 1}, 0, centre, 2));
	EXPECT_FALSE(math_ray_sphere(&out, &f, {0, 3, 0}, {0, 0, 1}, 16, centre, 2));

	struct Chord {
		Vector3 s, e;
		float len;
	} chords[] = {
	    {{0, 0, 0}, {0, 0, 20}, 4.0f}, {{0, 0, 10}, {0, 0, 20}, 2.0f}, {{0, 0, 9}, {0, 0, 11}, 2.0f},
	    {{0, 3, 0}, {0, 3, 20}, 0.0f}, {{0, 0, 0}, {0, 0, 7}, 0.0f},	{{2, 0, 0}, {2, 0, 20}, 0.0f},
	};
	// The chord is the part of the segment inside the sphere: from the centre to z = 20 it leaves
	// at 12, giving 2. A segment that only grazes the sphere has length 0.
	for (const Chord &c : chords)
		EXPECT_NEAR(math_segment_sphere_chord(c.s, c.e, centre, 2), c.len, 1e-5f) << c.s << c.e;
	EXPECT_NEAR(math_segment_sphere_chord({0, 0, 0}, {0, 0, 0}, {0.5f, 0, 0}, 1), 1.0f, 1e-6f);

	float cr, angle, cd;
	// Distance 4 and radius 2 give an angle of acos(2 / 4), 60 degrees. The tangent circle has
	// radius 2 * sin 60 = sqrt(3) and lies 2 * cos 60 = 1 from the sphere's centre, towards the
	// apex.
	EXPECT_TRUE(math_sphere_tangent_cone({0, 0, 0}, {0, 0, 4}, 2, &cr, &angle, &cd));
	EXPECT_NEAR(cr, std::sqrt(3.0f), 1e-5f);
	EXPECT_NEAR(cd, 1.0f, 1e-6f);
	EXPECT_NEAR(angle, (float)M_PI / 3.0f, 1e-5f);
	EXPECT_TRUE(math_sphere_tangent_cone({0, 0, 0}, {0, 0, 1e6f}, 1, &cr, &angle, &cd));
	EXPECT_FALSE(std::isnan(angle));
	// An apex inside the sphere has no tangent cone, and neither has a sphere of radius 0.
	EXPECT_FALSE(math_sphere_tangent_cone({0, 0, 3}, {0, 0, 4}, 2, &cr, &angle, &cd));
	EXPECT_FALSE(math_sphere_tangent_cone({0, 0, 0}, {0, 0, 4}, 0, &cr, &angle, &cd));

	EXPECT_TRUE(vec_spheres_overlap({0, 0, 0}, {0, 0, 2.9f}, 1, 2));
	// Spheres that just touch, at distance 1 + 2 = 3, do not overlap.
	EXPECT_FALSE(vec_spheres_overlap({0, 0, 0}, {0, 0, 3}, 1, 2));
}

TEST(Intersect, SweptSphereAgainstPlane)
{
	Plane ground = plane_of({0, 1, 0}, {0, 0, 0});
	float t = -1;
	Vector3 contact;
	// The sphere touches when its centre is one radius above the plane: (5 - 1) / 8 = 0.5. The
	// centre is then at (1, 1, 0) and the contact lies straight below.
	EXPECT_TRUE(math_sweep_sphere_plane({0, 5, 0}, {2, -8, 0}, 1, ground, &t, &contact));
	EXPECT_FLOAT_EQ(t, 0.5f);
	EXPECT_EQ(contact, (Vector3{1, 0, 0}));
	// Already touching: t = 0 and the foot of the perpendicular.
	EXPECT_TRUE(math_sweep_sphere_plane({3, 0.5f, 1}, {0, -8, 0}, 1, ground, &t, &contact));
	EXPECT_EQ(t, 0.0f);
	EXPECT_EQ(contact, (Vector3{3, 0, 1}));
	// The centre stops at height 2, still more than one radius away.
	EXPECT_FALSE(math_sweep_sphere_plane({0, 5, 0}, {0, -3, 0}, 1, ground, &t, &contact));
	EXPECT_FALSE(math_sweep_sphere_plane({0, 5, 0}, {3, 0, 0}, 1, ground, &t, &contact));
	// A sphere that starts behind the plane is not caught.
	EXPECT_FALSE(math_sweep_sphere_plane({0, -5, 0}, {0, -3, 0}, 1, ground, &t, &contact));
}

TEST(Intersect, SweptSphereAgainstEdgesAndOutlines)
{
	// An edge along x at y = 0, z = 0; the sphere falls onto its middle.
	Vector3 a{-5, 0, 0}, b{5, 0, 0};
	Vector3 contact;
	float t = -1;
	// The centre has to fall from 4 to 1, three quarters of the motion.
	ASSERT_TRUE(math_sweep_sphere_edge(&contact, {1, 4, 0}, {0, -4, 0}, 1, a, b, &t, FLT_MAX));
	EXPECT_NEAR(t, 0.75f, 1e-6f);
	EXPECT_VEC_NEAR(contact, (Vector3{1, 0, 0}), 1e-6f);
	// The t limit rejects later hits.
	EXPECT_FALSE(math_sweep_sphere_edge(&contact, {1, 4, 0}, {0, -4, 0}, 1, a, b, &t, 0.75f));
	// Missing the edge's span goes to its start point; past its end is a miss (the
	// end belongs to the next edge).
	ASSERT_TRUE(math_sweep_sphere_edge(&contact, {-5.5f, 4, 0}, {0, -4, 0}, 1, a, b, &t, FLT_MAX));
	EXPECT_EQ(contact, a);
	// The sphere passes 0.5 beside the end point, so it touches when the centre is sqrt(1 - 0.25)
	// = 0.866 above it, at t of about 0.78.
	EXPECT_NEAR(t, 1.0f - std::sqrt(0.75f) / 4.0f, 1e-5f);
	EXPECT_FALSE(math_sweep_sphere_edge(&contact, {5.5f, 4, 0}, {0, -4, 0}, 1, a, b, &t, FLT_MAX));
	// Motion along the edge: only the start point is tested.
	ASSERT_TRUE(math_sweep_sphere_edge(&contact, {-8, 0, 0}, {4, 0, 0}, 1, a, b, &t, FLT_MAX));
	EXPECT_EQ(contact, a);
	// The centre goes from x = -8 to -6, one radius short of the start point: 2 of 4.
	EXPECT_NEAR(t, 0.5f, 1e-6f);
	EXPECT_FALSE(math_sweep_sphere_edge(&contact, {-8, 0.5f, 0}, {-4, 0, 0}, 1, a, b, &t, FLT_MAX));
	// Out of reach.
	EXPECT_FALSE(math_sweep_sphere_edge(&contact, {1, 4, 0}, {0, -2, 0}, 1, a, b, &t, FLT_MAX));

	// A square outline in the xz plane; the sphere slides sideways into its +x edge.
	Vector3 sq[4] = {{-2, 0, -2}, {-2, 0, 2}, {2, 0, 2}, {2, 0, -2}};
	const Vector3 *verts[4] = {&sq[0], &sq[1], &sq[2], &sq[3]};
	// No plane is passed here, only the outline. At height 0.5 the sphere reaches sqrt(0.75) =
	// 0.866 sideways, so it travels 3 - 0.866 of its 4.
	ASSERT_TRUE(math_sweep_sphere_polygon_edges(&contact, {5, 0.5f, 0}, {-4, 0, 0}, 1, 4, verts, &t));
	EXPECT_NEAR(contact.x, 2.0f, 1e-6f);
	EXPECT_NEAR(contact.z, 0.0f, 1e-6f);
	EXPECT_NEAR(t, (3.0f - std::sqrt(0.75f)) / 4.0f, 1e-5f);
	EXPECT_FALSE(math_sweep_sphere_polygon_edges(&contact, {5, 0.5f, 0}, {1, 0, 0}, 1, 4, verts, &t));
	// At height 3 the sphere passes over the outline, out of its radius of 1.
	EXPECT_FALSE(math_sweep_sphere_polygon_edges(&contact, {5, 3, 0}, {-4, 0, 0}, 1, 4, verts, &t));
}

TEST(Intersect, PointsAndBoxes)
{
	Vector3 mn{0, 0, 0}, mx{2, 2, 2};
	// Boxes that share just a corner overlap, and a point on a face is inside.
	EXPECT_TRUE(math_boxes_overlap(mn, mx, {2, 2, 2}, {3, 3, 3}));
	EXPECT_FALSE(math_boxes_overlap(mn, mx, {2.01f, 0, 0}, {3, 3, 3}));
	EXPECT_TRUE(math_point_in_box({2, 0, 1}, mn, mx));
	EXPECT_FALSE(math_point_in_box({2, -0.01f, 1}, mn, mx));
	// The 0.5 is half the cube's side: x = 2.4 is outside the box by 0.4 and still touches it,
	// while 2.6 does not.
	EXPECT_TRUE(math_point_in_cube({2.4f, -0.4f, 1}, 0.5f, mn, mx));
	EXPECT_FALSE(math_point_in_cube({2.6f, 1, 1}, 0.5f, mn, mx));

	Matrix3 h(0.0f, 0.0f, (float)M_PI_4);
	// These are full lengths, so the box reaches 2 from its centre along its own x; unrotated
	// takes the local offsets 1.9 and 2.1 into the world.
	Vector3 size{4, 2, 1};
	EXPECT_TRUE(math_point_in_oriented_box(Vector3{10, 0, 0} + (Vector3{1.9f, 0, 0}).unrotated(h), {10, 0, 0}, h, size));
	EXPECT_FALSE(math_point_in_oriented_box(Vector3{10, 0, 0} + (Vector3{2.1f, 0, 0}).unrotated(h), {10, 0, 0}, h, size));
	// The same 1.9 along world x is about 1.34 off along the box's z, which reaches just 0.5.
	EXPECT_FALSE(math_point_in_oriented_box({11.9f, 0, 0}, {10, 0, 0}, h, size));

	struct Outcode {
		Vector3 p;
		int code;
	} codes[] = {{{1, 1, 1}, 0},	{{3, 1, 1}, 0x01},  {{-1, 1, 1}, 0x02}, {{1, 3, 1}, 0x04},
		     {{1, -1, 1}, 0x08}, {{1, 1, -1}, 0x10}, {{1, 1, 3}, 0x20},	{{3, -1, 3}, 0x29}};
	// Bits add up when a point is out on several axes: 0x01 for high x, 0x08 for low y and 0x20
	// for high z make 0x29.
	for (const Outcode &c : codes)
		EXPECT_EQ(math_box_outcode(mn, mx, c.p), c.code) << c.p;
}

TEST(Intersect, SegmentAgainstBox)
{
	Vector3 mn{0, 0, 0}, mx{2, 2, 2};
	struct Case {
		Vector3 s, e;
		bool hit;
		Vector3 out;
	} cases[] = {
	    {{1, 1, 1}, {5, 5, 5}, true, {1, 1, 1}},	   // start inside
	    {{-4, 1, 1}, {1, 1, 1}, true, {1, 1, 1}},	   // end inside: the end, not the entry
	    {{-2, 1, 1}, {4, 1, 1}, true, {0, 1, 1}},	   // through on x
	    {{1, 5, 1}, {1, -3, 1}, true, {1, 2, 1}},	   // through on y from above
	    {{1, 1, -3}, {1, 1, 7}, true, {1, 1, 0}},	   // through on z
	    {{-2, -2, 1}, {4, 4, 1}, true, {0, 0, 1}},	   // corner region, x face first
	    {{-1, -3, 1}, {3, 5, 1}, true, {0.5f, 0, 1}},  // x face misses, y face hits
	    {{-1, 3, 1}, {-1, 3, 5}, false, {}},	   // same side
	    {{-2, 3, 1}, {3, 5, 1}, false, {}},		   // passes by
	};
	// In the row ending at (0.5, 0, 1), x = 0 is reached at t = 0.25 with y = -1, off the box. The
	// y face then follows at t = 3 / 8, where x = -1 + 1.5 = 0.5.
	for (const Case &c : cases) {
		Vector3 out;
		EXPECT_EQ(math_segment_box(mn, mx, c.s, c.e, &out), c.hit) << c.s << c.e;
		if (c.hit) {
			EXPECT_VEC_NEAR(out, c.out, 1e-6f);
		}
	}

	Matrix3 h(0.0f, 0.0f, (float)M_PI_2);
	Vector3 out;
	EXPECT_TRUE(math_segment_oriented_box({5, 0, 0}, h, {4, 2, 2}, {5, 0, -10}, {5, 0, 10}, &out));
	// The box's local x (4 long) lies along world -z.
	EXPECT_VEC_NEAR(out, (Vector3{5, 0, -2}), 1e-6f);
	// Across the turned box, world x covers just 4 to 6, so a segment at x = 7 misses.
	EXPECT_FALSE(math_segment_oriented_box({5, 0, 0}, h, {4, 2, 2}, {7, 0, -10}, {7, 0, 10}, &out));
}

TEST(Intersect, TwoDSegmentsAndClosestPoints)
{
	EXPECT_TRUE(math_segments_intersect_2d({0, 0}, {2, 2}, {0, 2}, {2, 0}));
	// Sharing an end point counts as crossing. In the next case the lines would meet at (3, 3),
	// beyond the first segment, and the last pair is parallel.
	EXPECT_TRUE(math_segments_intersect_2d({0, 0}, {2, 2}, {2, 2}, {3, 0}));
	EXPECT_FALSE(math_segments_intersect_2d({0, 0}, {2, 2}, {3, 3}, {4, 0}));
	EXPECT_FALSE(math_segments_intersect_2d({0, 0}, {2, 2}, {0, 1}, {2, 3}));

	Vector3 out;
	EXPECT_FLOAT_EQ(math_closest_on_line({3, 5, 0}, {1, 0, 0}, {1, 0, 0}, &out), 2.0f);
	EXPECT_EQ(out, (Vector3{3, 0, 0}));
	// A line has no ends, so the parameter goes negative for points before its origin.
	EXPECT_FLOAT_EQ(math_closest_on_line({-3, 5, 0}, {1, 0, 0}, {1, 0, 0}, &out), -4.0f);

	struct Case {
		Vector3 p;
		float t;
		Vector3 out;
	} cases[] = {{{3, 5, 0}, 2, {3, 0, 0}}, {{-3, 5, 0}, 0, {1, 0, 0}}, {{9, 1, 1}, 4, {5, 0, 0}}};
	for (const Case &c : cases) {
		// The parameter is a distance along the segment, clamped to its length: x = 9 would give 8
		// and is held at 4.
		EXPECT_FLOAT_EQ(math_closest_on_segment(c.p, {1, 0, 0}, {5, 0, 0}, &out), c.t);
		EXPECT_EQ(out, c.out);
	}
	// A segment of no length has no direction to project on; its one point is returned with
	// parameter 0.
	EXPECT_EQ(math_closest_on_segment({3, 5, 0}, {1, 1, 1}, {1, 1, 1}, &out), 0.0f);
	EXPECT_EQ(out, (Vector3{1, 1, 1}));
}
