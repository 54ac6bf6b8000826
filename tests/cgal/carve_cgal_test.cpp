// The carve against an exact mesh-boolean library: after each carve the
// level's open space must be the library's union (or difference) of the room
// and the placed shapes, closed, free of self-intersection, with planar faces,
// and our room search must agree with the library on which points are open.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "g_solid/bbox_tree.h"
#include "g_solid/delvex.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/lightmap.h"
#include "g_solid/ray.h"
#include "g_solid/room.h"
#include "tests/cgal/carve_shapes.h"
#include "tests/support/tree_check.h"

namespace {

struct Crater {
	Vector3 pos;
	float scale;
	int op = 3;
};

// Box rooms in a row along x, each [11 i, 11 i + 10] x [0,10] x [0,10], with
// a unit of rock between neighbours.
struct Level {
	SolidBuilder sb;
	std::vector<Room *> rooms;
	explicit Level(int n = 1)
	{
		room_uid_reset();
		for (int i = 0; i < n; i++) {
			rooms.push_back(sb.add_box_room({float(i) * 11, 0, 0}, {float(i) * 11 + 10, 10, 10}, 1));
			room_rebuild_tree(rooms.back());
		}
		sb.finish();
	}
	GSolid *solid() { return &sb.solid; }
};

// Empty when the solid's open space agrees with the reference surface.
std::string check_against(GSolid *s, const CgalMeasure &ref, const std::vector<Room *> &rooms, uint32_t seed)
{
	std::string why;
	if (!ref.ok)
		return "the library gave no closed result";
	const double vol = carve_open_volume(s), area = carve_surface_area(s);
	if (std::fabs(vol - ref.volume) > 1e-5 * ref.volume)
		why += "volume " + std::to_string(vol) + " for " + std::to_string(ref.volume) + "; ";
	if (std::fabs(area - ref.area) > 1e-5 * ref.area)
		why += "area " + std::to_string(area) + " for " + std::to_string(ref.area) + "; ";
	why += carve_check_closed(s);
	const TriSoup ours = soup_from_solid(s);
	if (cgal_self_intersects(ours))
		why += "self-intersection; ";
	for (Room *r : rooms)
		why += bbox_tree_check(r);
	// Random points: in open space exactly when our room search finds a room.
	std::mt19937 rng(seed);
	std::vector<Vector3> points;
	std::uniform_real_distribution<float> ux(s->box_min.x - 1, s->box_max.x + 1), uy(s->box_min.y - 1, s->box_max.y + 1),
		uz(s->box_min.z - 1, s->box_max.z + 1);
	while (points.size() < 1000) {
		const Vector3 p{ux(rng), uy(rng), uz(rng)};
		bool near_face = false;
		for (GFace *f = s->faces.head; f && !near_face; f = f->solid_next) {
			Vector3 c;
			face_closest_point(f, p, &c);
			near_face = vec_dist(c, p) < 1e-3f;
		}
		if (!near_face)
			points.push_back(p);
	}
	const std::vector<int> sides = cgal_sides(ours, points);
	int wrong = 0;
	for (size_t i = 0; i < points.size(); i++) {
		const bool ours_open = gsolid_find_room_containing(s, points[i]) != nullptr;
		if (sides[i] >= 0 && ours_open != (sides[i] == 1))
			wrong++;
	}
	if (wrong)
		why += std::to_string(wrong) + " points on the wrong side; ";
	return why;
}

// Runs the craters with the shape and checks against the library's boolean of
// the rooms and every placed shape.
std::string carve_and_check(Level &lv, GSolid *shape, const std::vector<Crater> &craters, const Matrix3 *orient = nullptr)
{
	std::vector<TriSoup> soups;
	for (Room *r : lv.rooms)
		soups.push_back(soup_box(r->box_min + Vector3{0.0001f, 0.0001f, 0.0001f},
					 r->box_max - Vector3{0.0001f, 0.0001f, 0.0001f}));
	// The rooms' boxes are grown by the tolerance; the walls themselves are on
	// whole numbers.
	for (size_t i = 0; i < lv.rooms.size(); i++)
		soups[i] = soup_box({float(i) * 11, 0, 0}, {float(i) * 11 + 10, 10, 10});
	if (soups.size() > 1) {
		const CgalMeasure m = cgal_boolean(soups, 'u');
		(void)m;
	}
	char op = 'u';
	for (const Crater &c : craters) {
		gbool_run(lv.solid(), shape, c.op, &c.pos, orient, nullptr, 0, c.scale, nullptr, nullptr, nullptr);
		soups.push_back(placed_soup(shape, &c.pos, orient, c.scale));
		op = c.op == 1 ? 'd' : 'u';
	}
	// Rooms are unioned first, then the shapes by the operation.
	std::vector<TriSoup> rooms(soups.begin(), soups.begin() + long(lv.rooms.size()));
	CgalMeasure ref = cgal_boolean(rooms, 'u');
	if (soups.size() > lv.rooms.size()) {
		std::vector<TriSoup> shapes(soups.begin() + long(lv.rooms.size()), soups.end());
		std::vector<TriSoup> all = {rooms[0]};
		for (size_t i = 1; i < rooms.size(); i++)
			all.push_back(rooms[i]);
		if (op == 'u') {
			all.insert(all.end(), shapes.begin(), shapes.end());
			ref = cgal_boolean(all, 'u');
		} else {
			const CgalMeasure u = cgal_boolean(all, 'u');
			all = {rooms[0]};
			all.insert(all.end(), shapes.begin(), shapes.end());
			ref = rooms.size() == 1 ? cgal_boolean(all, 'd') : u;
		}
	}
	return check_against(lv.solid(), ref, lv.rooms, 7);
}

} // namespace

TEST(CarveCgal, ScenariosMatchTheExactBoolean)
{
	SolidBuilder lump, lshape, box;
	carve_lump_shape(lump);
	carve_l_shape(lshape);
	carve_box_shape(box, {10, 2, 2}, {12, 4, 4});
	struct Case {
		const char *name;
		GSolid *shape;
		std::vector<Crater> craters;
	} cases[] = {
		{"open space", &lump.solid, {{{5, 5, 5}, 1.5f}}},
		{"into a wall", &lump.solid, {{{10, 5, 5}, 3.0f}}},
		{"into a corner", &lump.solid, {{{10, 10, 10}, 3.0f}}},
		{"coplanar with a wall", &box.solid, {{{0, 0, 0}, 0.0f}}},
		{"non-convex into the floor", &lshape.solid, {{{4, 0.5f, 5}, 2.0f}}},
		{"the same crater twice", &lump.solid, {{{10, 5, 5}, 3.0f}, {{10, 5, 5}, 3.0f}}},
		{"overlapping craters", &lump.solid, {{{10, 5, 5}, 3.0f}, {{10, 6, 6.5f}, 2.5f}, {{9, 4, 4}, 2.0f}}},
		{"operation 1", &lump.solid, {{{10, 5, 5}, 3.0f, 1}}},
	};
	for (const Case &c : cases) {
		Level lv;
		EXPECT_EQ(carve_and_check(lv, c.shape, c.craters), "") << c.name;
	}
}

TEST(CarveCgal, TwoRoomsGetPortalTwins)
{
	Level lv(2);
	SolidBuilder lump;
	carve_lump_shape(lump);
	EXPECT_EQ(carve_and_check(lv, &lump.solid, {{{10.5f, 5, 5}, 3.0f}}), "");
	// The second room's wall inside the crater became portal faces, each with
	// a reversed twin in the carve room (the first).
	int halves = 0, twins = 0;
	for (GFace *f = lv.solid()->faces.head; f; f = f->solid_next) {
		if (f->attributes.portal < 2)
			continue;
		(f->room == lv.rooms[1] ? halves : twins)++;
		EXPECT_TRUE(f->room == lv.rooms[0] || f->room == lv.rooms[1]);
	}
	EXPECT_GT(halves, 0);
	EXPECT_EQ(halves, twins);
	EXPECT_EQ(lv.solid()->portals.count, 1);
}

TEST(CarveCgal, SeeThroughOperationKeepsDroppedWallsWithTwins)
{
	Level lv;
	SolidBuilder lump;
	carve_lump_shape(lump);
	EXPECT_EQ(carve_and_check(lv, &lump.solid, {{{10, 5, 5}, 3.0f, 4}}), "");
	int marked = 0;
	for (GFace *f = lv.solid()->faces.head; f; f = f->solid_next)
		marked += f->attributes.portal == 1;
	EXPECT_GT(marked, 0);
	EXPECT_EQ(marked % 2, 0);
}

TEST(CarveCgal, CraterAtTheLiquidSurfaceKeepsItsHeight)
{
	Level lv;
	Room *r = lv.rooms[0];
	r->has_liquid = true;
	r->liquid_depth = 3.0f;
	room_make_liquid(r, lv.solid());
	const float H = r->box_min.y + r->liquid_depth;
	SolidBuilder lump;
	carve_lump_shape(lump);
	EXPECT_EQ(carve_and_check(lv, &lump.solid, {{{5, 0, 5}, 4.0f}}), "");
	EXPECT_NEAR(r->box_min.y + r->liquid_depth, H, 1e-4f);
	EXPECT_LT(r->box_min.y, -1.0f);
	// A two-sided surface fills the crater at the old height.
	int up = 0, down = 0;
	for (GFace *f = r->faces.head; f; f = f->room_next) {
		if (!(f->attributes.flags & FACE_LIQUID))
			continue;
		EXPECT_NEAR(f->vertices->vertex->pos.y, H, 1e-3f);
		(f->plane.normal.y > 0 ? up : down)++;
	}
	EXPECT_GT(up, 1);
	EXPECT_EQ(up, down);
}

TEST(CarveCgal, SameEventsGiveByteIdenticalSolids)
{
	auto dump = [](GSolid *s) {
		std::string out;
		for (GFace *f = s->faces.head; f; f = f->solid_next) {
			out.append(reinterpret_cast<const char *>(&f->plane), sizeof(f->plane));
			out.append(reinterpret_cast<const char *>(&f->attributes.flags), sizeof(uint32_t));
			for (GFaceVertex *fv = f->vertices;;) {
				out.append(reinterpret_cast<const char *>(&fv->vertex->pos), sizeof(Vector3));
				out.append(reinterpret_cast<const char *>(&fv->u), 4 * sizeof(float));
				if ((fv = fv->next) == f->vertices)
					break;
			}
		}
		return out;
	};
	SolidBuilder lump;
	carve_lump_shape(lump);
	std::string dumps[2];
	for (std::string &d : dumps) {
		lightmap_free_all();
		Level lv(2);
		const Matrix3 turn(0.3f, 0.2f, 0.7f);
		for (Crater c : std::vector<Crater>{{{10, 5, 5}, 3.0f}, {{10, 9, 3}, 2.0f}, {{3, 0, 4}, 2.5f}})
			gbool_run(lv.solid(), &lump.solid, 3, &c.pos, &turn, nullptr, 0, c.scale, nullptr, nullptr, nullptr);
		d = dump(lv.solid());
	}
	EXPECT_FALSE(dumps[0].empty());
	EXPECT_TRUE(dumps[0] == dumps[1]);
}

// Random craters near the walls of two rooms; the solid must stay sound after
// every one. With the lump the sequence reaches a spot where four planes
// nearly meet (two crossings a little over the tolerance apart) and craters
// that cut where earlier ones did; then the four built-in shapes in turn.
TEST(CarveCgal, TwoHundredRandomCratersKeepTheSolidSound)
{
	SolidBuilder lump;
	carve_lump_shape(lump);
	std::vector<std::unique_ptr<GSolid>> builtin;
	for (const char *name : {"Holey01.k3d", "bit_driller_double.k3d", "bit_driller_single.k3d", "Holey_APC.k3d"}) {
		builtin.emplace_back(gsolid_make_shape(name));
		ASSERT_TRUE(builtin.back()) << name;
	}
	const struct {
		const char *name;
		std::vector<GSolid *> shapes;
		uint32_t seed;
	} runs[] = {
		{"the lump", {&lump.solid}, 2024},
		{"the built-in shapes", {builtin[0].get(), builtin[1].get(), builtin[2].get(), builtin[3].get()}, 77},
	};
	for (const auto &run : runs) {
		Level lv(2);
		std::mt19937 rng(run.seed);
		std::uniform_real_distribution<float> along(0.0f, 20.0f), across(0.0f, 10.0f), angle(0.0f, 6.2831853f),
			size(0.5f, 2.5f);
		for (int i = 0; i < 200; i++) {
			// Near a wall, floor or ceiling, so most craters cut.
			Vector3 pos{along(rng), across(rng), across(rng)};
			const int axis = int(rng() % 3);
			const float walls_x[4] = {0.0f, 10.0f, 11.0f, 21.0f};
			pos[axis] = axis == 0 ? walls_x[rng() % 4] : (rng() % 2) * 10.0f;
			const Matrix3 turn(angle(rng), angle(rng), angle(rng));
			const float size_now = size(rng);
			// Scaled by the radius, as a crater of that size scales its shape.
			GSolid *shape = run.shapes[size_t(i) % run.shapes.size()];
			const float scale = shape == &lump.solid ? size_now : size_now / shape->bsphere_radius;
			gbool_run(lv.solid(), shape, 3, &pos, &turn, nullptr, 0, scale, nullptr, nullptr, nullptr);
			std::string why = carve_check_closed(lv.solid(), 1 << 30, GSOLID_EPSILON);
			for (Room *r : lv.rooms)
				why += bbox_tree_check(r);
			for (GFace *f = lv.solid()->faces.head; f; f = f->solid_next)
				if (face_carve_side(f) == 1 && face_num_vertices(f) > GBOOL_MAX_FACE_VERTICES)
					why += "a new face over 16 corners; ";
			if (why.empty() && cgal_self_intersects(soup_near(lv.solid(), pos, 1.2f * size_now)))
				why = "self-intersection";
			ASSERT_EQ(why, "") << run.name << ", crater " << i << " at " << pos.x << " " << pos.y << " "
					   << pos.z << " size " << size_now;
		}
	}
}

TEST(CarveCgal, BuiltInShapesAreSimpleAndCarveLikeTheExactBoolean)
{
	const struct {
		const char *name;
		float radius;
	} shapes[] = {{"Holey01.k3d", 0.19f}, {"bit_driller_double.k3d", 6.23f}, {"bit_driller_single.k3d", 4.28f},
		      {"Holey_APC.k3d", 3.10f}};
	for (const auto &s : shapes) {
		GSolid *shape = gsolid_make_shape(s.name);
		ASSERT_TRUE(shape) << s.name;
		EXPECT_FALSE(cgal_self_intersects(soup_from_solid(shape))) << s.name;
		// Craters about 3 across, as a crater scales the shape by its radius:
		// into a wall, into a corner, and the same one twice.
		const float k = 3.0f / s.radius;
		const std::vector<Crater> scenarios[] = {{{{10, 5, 5}, k}},
							 {{{10, 10, 10}, k}},
							 {{{10, 5, 5}, k}, {{10, 5, 5}, k}}};
		for (const std::vector<Crater> &craters : scenarios) {
			Level lv;
			EXPECT_EQ(carve_and_check(lv, shape, craters), "") << s.name << ", " << craters.size() << " at "
									   << craters[0].pos.y;
		}
		delete shape;
	}
}
