// Inside and outside by rays: the face test, the cone, the classifiers of the
// carve, flooding, the room holding a point and whether faces enclose matter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "g_solid/ray.h"
#include "g_solid/room.h"
#include "tests/support/solid_builder.h"
#include "tests/support/test_level.h"

namespace {

TEST(ClassifyRayTest, TheConeAroundABase)
{
	for (Vector3 n : {Vector3{0, 1, 0}, Vector3{0, -1, 0}, Vector3{1, 0, 0}, Vector3{0.6f, 0, -0.8f},
			  Vector3{0.48f, 0.6f, 0.64f}}) {
		for (float z : {RAY_CONE_START, 0.5f, 0.0f, -1.0f}) {
			Vector3 d = n;
			ray_perturb_dir(&d, z);
			EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
			EXPECT_NEAR(d.dot(n), z, 1e-5f) << n.x << " " << n.y << " " << z;
		}
	}
}

TEST(ClassifyRayTest, FaceTestSidesToleranceTiesAndEdges)
{
	SolidBuilder sb;
	// A floor at y = 0 facing up and a ceiling at y = 4 facing down, both 4 x 4.
	GFace *floor = sb.add_quad(nullptr, 1, 0, -2, 2, -2, 2, {0, 1, 0}, -1);
	GFace *ceiling = sb.add_quad(nullptr, 1, 4, -2, 2, -2, 2, {0, 1, 0}, -1);
	GFace *floor_down = sb.add_quad(nullptr, 1, 0, -2, 2, -2, 2, {0, -1, 0}, -1);
	const Vector3 up{0, 1, 0};
	struct {
		const char *what;
		Vector3 origin;
		GFace *face;
		bool ambiguous, hit, front;
	} cases[] = {
		{"ceiling from below", {0.3f, 1, 0.3f}, ceiling, false, true, true},
		{"floor from below", {0.3f, -1, 0.3f}, floor, false, true, false},
		{"floor behind the start", {0.3f, 1, 0.3f}, floor, false, false, false},
		{"floor just behind, within tolerance", {0.3f, 0.00005f, 0.3f}, floor, false, true, true},
		{"outside the polygon", {3, -1, 0}, floor, false, false, false},
	};
	for (const auto &c : cases) {
		ClassifyRay ray;
		ray_init(&ray, nullptr, c.origin, up, 10, 0);
		EXPECT_EQ(ray_test_face(&ray, c.face), c.ambiguous) << c.what;
		EXPECT_EQ(ray.nearest == c.face, c.hit) << c.what;
		if (c.hit) {
			EXPECT_EQ(ray.front != 0, c.front) << c.what;
			EXPECT_EQ(ray_class(&ray), c.front ? FACE_CLASS_INSIDE : FACE_CLASS_OUTSIDE);
		}
	}

	// On the boundary (where the half-open inside test takes the point) a ray
	// from below is ambiguous, and one that starts there is a plain hit.
	int ambiguous = 0;
	for (Vector3 p : {Vector3{2, 0, 0.3f}, Vector3{-2, 0, 0.3f}, Vector3{0.3f, 0, 2}, Vector3{0.3f, 0, -2},
			  Vector3{2, 0, 2}, Vector3{-2, 0, -2}, Vector3{2, 0, -2}, Vector3{-2, 0, 2}}) {
		const bool inside = face_point_inside(floor, p);
		ClassifyRay below, on;
		ray_init(&below, nullptr, p - up, up, 10, 0);
		EXPECT_EQ(ray_test_face(&below, floor), inside) << p.x << " " << p.z;
		EXPECT_EQ(below.nearest, nullptr);
		ambiguous += inside;
		ray_init(&on, nullptr, p, up, 10, 0);
		EXPECT_FALSE(ray_test_face(&on, floor));
		EXPECT_EQ(on.nearest == floor, inside);
	}
	EXPECT_GE(ambiguous, 3);

	// Two faces at one distance: the front hit wins in either order.
	for (int order = 0; order < 2; order++) {
		ClassifyRay ray;
		ray_init(&ray, nullptr, {0.3f, 1, 0.3f}, {0, -1, 0}, 10, 0);
		GFace *first = order ? floor_down : floor, *second = order ? floor : floor_down;
		ray_test_face(&ray, first);
		ray_test_face(&ray, second);
		EXPECT_EQ(ray.nearest, floor) << order;
		EXPECT_TRUE(ray.front);
	}
	ClassifyRay ray;
	ray_init(&ray, nullptr, {0.3f, 1, 0.3f}, {0, -1, 0}, 10, 0);
	ray_test_face(&ray, floor);
	GFace *floor2 = sb.add_quad(nullptr, 1, 0.00005f, -2, 2, -2, 2, {0, 1, 0}, -1);
	// Of two of a kind within the window the nearer one stays, found in either order.
	ray_test_face(&ray, floor2);
	EXPECT_EQ(ray.nearest, floor2);
	EXPECT_EQ(ray.hit_count, 2);
	ray_test_face(&ray, floor);
	EXPECT_EQ(ray.nearest, floor2);
	// The end moved to the hit.
	EXPECT_NEAR(ray.end.y, 0.00005f, 1e-6f);
	ClassifyRay none;
	ray_init(&none, nullptr, {}, up, 1, 0);
	EXPECT_EQ(ray_class(&none), FACE_CLASS_OUTSIDE);
}

TEST(ClassifyRayTest, CoplanarSourceFaces)
{
	SolidBuilder sb;
	GFace *floor = sb.add_quad(nullptr, 1, 0, -2, 2, -2, 2, {0, 1, 0}, -1);
	struct {
		const char *what;
		Vector3 inside;
		int cls;
	} cases[] = {
		{"facing the same way", {0, 1, 0}, FACE_CLASS_COPLANAR_SAME},
		{"facing the other way", {0, -1, 0}, FACE_CLASS_COPLANAR_OPPOSITE},
	};
	for (const auto &c : cases) {
		GFace *src = sb.add_quad(nullptr, 1, 0, -1, 1, -1, 1, c.inside, -1);
		ClassifyRay ray;
		ray_init(&ray, src, face_centroid(src) + Vector3{0.1f, 0, 0.1f}, src->plane.normal * -1.0f, 10, 0);
		ray.direction = Vector3{0.1f, -1, 0.05f}.normalized();
		ray.end = ray.origin + ray.direction * 10.0f;
		ray_test_face(&ray, floor);
		ASSERT_EQ(ray.nearest, floor) << c.what;
		EXPECT_EQ(ray_class(&ray), c.cls) << c.what;
	}
	// A source leaning out of the plane: the side with more corners decides.
	GFace *tilted = sb.add_face(nullptr, {{{0, 0, 0}}, {{1, 0.5f, 0}}, {{1, 0.5f, 1}}, {{0, 0, 1}}}, {0, 5, -5}, -1);
	ClassifyRay ray;
	ray_init(&ray, tilted, {0.2f, 0, 0.2f}, {0, -1, 0}, 10, 0);
	ray_test_face(&ray, floor);
	EXPECT_EQ(ray.nearest, floor);
	EXPECT_FALSE(ray.coplanar);
	EXPECT_TRUE(ray.front);
}

// Marks a face as coming from the shape (side 1).
GFace *shape_face(SolidBuilder &sb, int axis, float at, float a0, float a1, float b0, float b1, const Vector3 &inside)
{
	GFace *f = sb.add_quad(nullptr, axis, at, a0, a1, b0, b1, inside, -1);
	f->attributes.flags |= FACE_CARVE_SIDE;
	return f;
}

TEST(ClassifyFaces, ByRayAgainstTheLevelAndItsTrees)
{
	auto lv = make_test_level({.rooms = 2, .cells = 4, .detail = false, .see_through = false, .liquid = false});
	GSolid *s = lv->solid();
	// Shape faces: one in the open space of room 0 facing up, one in the rock
	// below it, one facing the floor from above.
	GFace *open = shape_face(lv->sb, 1, 3, 4.5f, 5.5f, 4.5f, 5.5f, {0, 10, 0});
	GFace *rock = shape_face(lv->sb, 1, -3, 4.5f, 5.5f, 4.5f, 5.5f, {0, 10, 0});
	GFace *low = shape_face(lv->sb, 1, 2, 4.5f, 5.5f, 4.5f, 5.5f, {0, -10, 0});
	struct {
		GFace *face;
		int cls;
	} cases[] = {{open, FACE_CLASS_INSIDE}, {rock, FACE_CLASS_OUTSIDE}, {low, FACE_CLASS_INSIDE}};
	for (auto c : cases) {
		face_classify_by_ray(c.face, s);
		EXPECT_EQ(face_carve_class(c.face), c.cls);
		face_set_carve_class(c.face, 0);
		face_classify_by_ray_rooms(c.face, s);
		EXPECT_EQ(face_carve_class(c.face), c.cls);
		face_classify_in_room(c.face, s, lv->rooms[0]);
		EXPECT_EQ(face_carve_class(c.face), c.cls);
	}
	// Ceiling cells set aside (off the solid's list) are still in the room's
	// tree: the face list sees the sky room's floor from behind, the trees see
	// the ceiling.
	std::vector<GFace *> aside;
	for (GFace *f = lv->rooms[0]->faces.head; f; f = f->room_next)
		if (f->plane.normal.y < -0.5f)
			aside.push_back(f);
	for (GFace *f : aside)
		face_list_unlink(&s->faces, f, &GFace::solid_next);
	face_classify_by_ray(open, s);
	EXPECT_EQ(face_carve_class(open), FACE_CLASS_OUTSIDE);
	face_classify_by_ray_rooms(open, s);
	EXPECT_EQ(face_carve_class(open), FACE_CLASS_INSIDE);
	for (GFace *f : aside)
		face_list_append(&s->faces, f, &GFace::solid_next);
}

TEST(ClassifyFaces, NeighboursOnACutEdge)
{
	// The level's floor and wall meet along the edge (0,0,z) .. (4,0,z) of a
	// shape face F that is touched; F lies in the floor, or leans into the room,
	// or into the rock.
	struct {
		const char *what;
		std::vector<BuildCorner> f;
		Vector3 f_inside;
		bool third;
		bool decided;
		int cls;
	} cases[] = {
		{"in the floor, same way", {{{0, 0, 0}}, {{0, 0, 2}}, {{2, 0, 2}}, {{2, 0, 0}}}, {1, 1, 1}, false, true,
		 FACE_CLASS_COPLANAR_SAME},
		{"in the floor, other way", {{{0, 0, 0}}, {{0, 0, 2}}, {{2, 0, 2}}, {{2, 0, 0}}}, {1, -1, 1}, false, true,
		 FACE_CLASS_COPLANAR_OPPOSITE},
		{"in the open", {{{0, 0, 0}}, {{0, 0, 2}}, {{2, 1, 2}}, {{2, 1, 0}}}, {0, 5, 1}, false, true,
		 FACE_CLASS_INSIDE},
		{"in the rock", {{{0, 0, 0}}, {{0, 0, 2}}, {{-2, -1, 2}}, {{-2, -1, 0}}}, {0, 5, 1}, false, true,
		 FACE_CLASS_OUTSIDE},
		{"three faces on the edge", {{{0, 0, 0}}, {{0, 0, 2}}, {{2, 1, 2}}, {{2, 1, 0}}}, {0, 5, 1}, true, false, 0},
	};
	for (const auto &c : cases) {
		SolidBuilder sb;
		// Floor (y = 0, x >= 0) facing up and wall (x = 0, y >= 0) facing +x: an
		// inner corner of the open space.
		sb.add_face(nullptr, {{{0, 0, 0}}, {{0, 0, 2}}, {{4, 0, 2}}, {{4, 0, 0}}}, {1, 1, 1}, -1);
		sb.add_face(nullptr, {{{0, 0, 0}}, {{0, 0, 2}}, {{0, 4, 2}}, {{0, 4, 0}}}, {1, 1, 1}, -1);
		if (c.third)
			sb.add_face(nullptr, {{{0, 0, 0}}, {{0, 0, 2}}, {{-4, 0, 2}}}, {0, 1, 1}, -1);
		GFace *f = sb.add_face(nullptr, c.f, c.f_inside, -1);
		f->attributes.flags |= FACE_CARVE_SIDE;
		EXPECT_FALSE(face_classify_by_neighbours(f, &sb.solid)) << "untouched";
		f->attributes.flags |= FACE_CARVE_TOUCHED;
		EXPECT_EQ(face_classify_by_neighbours(f, &sb.solid), c.decided) << c.what;
		EXPECT_EQ(face_carve_class(f), c.cls) << c.what;
	}
}

TEST(ClassifyFaces, FloodingSpreadsOverUntouchedFacesOfTheSide)
{
	SolidBuilder sb;
	// A strip of five shape faces sharing edges; the fourth is touched.
	std::vector<GFace *> strip;
	for (int i = 0; i < 5; i++) {
		GFace *f = sb.add_quad(nullptr, 1, 0, 0, 1, float(i), float(i + 1), {0, 1, 0}, -1);
		f->attributes.flags |= FACE_CARVE_SIDE;
		strip.push_back(f);
	}
	strip[3]->attributes.flags |= FACE_CARVE_TOUCHED;
	// A level face sharing the first face's vertices is of the other side.
	GFace *level = sb.add_quad(nullptr, 1, 0, 0, 1, -1, 0, {0, 1, 0}, -1);
	face_set_carve_class(strip[0], FACE_CLASS_OUTSIDE);
	face_flood_class(strip[0]);
	EXPECT_EQ(face_carve_class(strip[1]), FACE_CLASS_OUTSIDE);
	EXPECT_EQ(face_carve_class(strip[2]), FACE_CLASS_OUTSIDE);
	EXPECT_EQ(face_carve_class(strip[3]), 0);
	EXPECT_EQ(face_carve_class(strip[4]), 0);
	EXPECT_EQ(face_carve_class(level), 0);
	// A touched or unclassified start floods nothing.
	face_set_carve_class(strip[3], FACE_CLASS_INSIDE);
	face_flood_class(strip[3]);
	EXPECT_EQ(face_carve_class(strip[4]), 0);
}

TEST(ClassifyRooms, APieceIsSolidAndTheShellIsNot)
{
	auto lv = make_test_level({.see_through = false, .liquid = false});
	EXPECT_FALSE(room_is_solid(lv->rooms[0]));
	EXPECT_TRUE(room_is_solid(lv->crate));
	for (GFace *f = lv->solid()->faces.head; f; f = f->solid_next)
		f->attributes.scratch_label = f->room == lv->crate ? 1 : 0;
	EXPECT_TRUE(gsolid_group_is_solid(lv->solid(), 1));
	EXPECT_FALSE(gsolid_group_is_solid(lv->solid(), 0));
	EXPECT_FALSE(gsolid_group_is_solid(lv->solid(), 5));
}

TEST(ClassifyRooms, TheRoomAtEachPointOfATestLevel)
{
	auto lv = make_test_level({.rooms = 3, .cells = 4});
	GSolid *s = lv->solid();
	const TestLevelSpec &sp = lv->spec;
	// A ray straight up through a ceiling vertex is retried and still finds the room.
	{
		ClassifyRay ray;
		ray_init(&ray, nullptr, {4, 3.5f, 3}, {0, 1, 0}, 100, 0);
		bool ambiguous = false;
		for (GFace *f = lv->rooms[0]->faces.head; f; f = f->room_next)
			ambiguous |= ray_test_face(&ray, f);
		EXPECT_TRUE(ambiguous);
		EXPECT_EQ(gsolid_find_room_containing(s, {4, 3.5f, 3}), lv->rooms[0]);
	}
	// Slices: the room index at each grid point, '.' in rock. Points well inside
	// a room must find it, points outside every room none.
	auto slice = [&](const char *title, auto point_at, int cols, int rows) {
		std::string text = std::string(title) + "\n";
		for (int r = 0; r < rows; r++) {
			for (int c = 0; c < cols; c++) {
				const Vector3 p = point_at(c, r);
				Room *found = gsolid_find_room_containing(s, p);
				text += found ? char('0' + found->index) : '.';
				int expect = -1;
				for (int i = 0; i < sp.rooms; i++) {
					const Vector3 lo{float(i) * sp.length, 0, 0}, hi{float(i + 1) * sp.length, sp.height, sp.width};
					bool in = true, near = false;
					for (int k = 0; k < 3; k++) {
						in = in && p[k] > lo[k] && p[k] < hi[k];
						near = near || std::fabs(p[k] - lo[k]) < 0.01f || std::fabs(p[k] - hi[k]) < 0.01f;
					}
					if (in)
						expect = i;
					if (near)
						expect = -2;
				}
				if (expect != -2) {
					EXPECT_EQ(found ? found->index : -1, expect) << p.x << " " << p.y << " " << p.z;
				}
			}
			text += "\n";
		}
		std::printf("%s", text.c_str());
	};
	const float x0 = -4, step = 1.3f;
	const int cols = int((float(sp.rooms) * sp.length + 8) / step);
	slice("plan at y = 3.3 (x across, z down)", [&](int c, int r) { return Vector3{x0 + float(c) * step, 3.3f, -2.2f + float(r) * 1.1f}; },
	      cols, 15);
	slice("section at z = 5.7 (x across, y up the page)",
	      [&](int c, int r) { return Vector3{x0 + float(c) * step, 10.2f - float(r) * 0.9f, 5.7f}; }, cols, 13);
}

} // namespace
