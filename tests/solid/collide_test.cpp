// Sweeps through solids: the face test's rules (front side only, touching
// spheres, ties, edges), the filters, the visiting order, mover-style placement,
// the candidate list and the single-room query. Each table prints its rows as
// start, end, radius, flags -> fraction, point, normal, edge, face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "g_solid/collide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/collide.h"
#include "tests/gr/gr_fixture.h"
#include "tests/support/test_level.h"

namespace {

struct Case {
	const char *what;
	Vector3 start, end;
	float radius;
	uint32_t flags;
	// Expected: hit count above 0, fraction, edge hit, and the face's normal.
	bool hit;
	float fraction;
	int edge;
	Vector3 normal;
};

std::string v3(const Vector3 &v)
{
	char b[64];
	std::snprintf(b, sizeof b, "(%.3g %.3g %.3g)", double(v.x), double(v.y), double(v.z));
	return b;
}

// A face named by its room's index and its normal.
std::string face_name(const GFace *f)
{
	if (!f)
		return "-";
	return "room " + std::to_string(f->room ? f->room->index : -1) + " " + v3(f->plane.normal);
}

CollideResult sweep(GSolid *solid, const Vector3 &start, const Vector3 &end, float radius, uint32_t flags,
		    bool print = true, float fraction = 1.0f)
{
	CollideQuery q;
	q.start = start;
	q.displacement = end - start;
	q.radius = radius;
	q.flags = flags | COLLIDE_LOCAL;
	CollideResult r;
	r.fraction = fraction;
	gsolid_collide(solid, &q, &r, fraction == 1.0f);
	if (print)
		std::printf("%s -> %s r %.2g flags 0x%x: hits %d fraction %.4f point %s normal %s edge %d face %s\n",
			    v3(start).c_str(), v3(end).c_str(), double(radius), flags, r.hit_count, double(r.fraction),
			    v3(r.point).c_str(), v3(r.normal).c_str(), r.edge_hit, face_name(r.face).c_str());
	return r;
}

void check(GSolid *solid, const Case &c)
{
	SCOPED_TRACE(c.what);
	std::printf("%-34s ", c.what);
	const CollideResult r = sweep(solid, c.start, c.end, c.radius, c.flags);
	ASSERT_EQ(r.hit_count > 0, c.hit);
	EXPECT_NEAR(r.fraction, c.fraction, 1e-4f);
	if (!c.hit)
		return;
	EXPECT_EQ(r.edge_hit, c.edge);
	EXPECT_NEAR(r.normal.x, c.normal.x, 1e-4f);
	EXPECT_NEAR(r.normal.y, c.normal.y, 1e-4f);
	EXPECT_NEAR(r.normal.z, c.normal.z, 1e-4f);
	// The recorded point lies on the recorded face's plane.
	EXPECT_NEAR(r.face->plane.distance(r.point), 0.0f, 1e-3f);
}

class CollideLevel : public ::testing::Test {
protected:
	std::unique_ptr<TestLevel> lv = make_test_level();
	GSolid *solid() { return lv->solid(); }
	void TearDown() override { gsolid_clear_gathered_faces(); }
};

// The default level: rooms x in [0, 16] and [16, 32], y in [0, 8], z in [0, 12];
// a portal in the middle of x = 16; a crate [2, 4] x [0, 2] x [2, 4] in room 0;
// a glass pane at x = 12; liquid 2 deep in room 1; the sky room at y 58 .. 78.
TEST_F(CollideLevel, CaseTable)
{
	const Vector3 up = {0, 1, 0}, down = {0, -1, 0};
	const Case cases[] = {
		{"ray starting on the floor", {7, 0, 5}, {7, -1, 5}, 0, 0, true, 0.0f, 0, up},
		{"ray down to the floor", {7, 4, 5}, {7, -4, 5}, 0, 0, true, 0.5f, 0, up},
		{"ray from behind the floor", {7, -1, 5}, {7, 1, 5}, 0, 0, false, 1.0f, 0, up},
		{"sphere from behind the floor", {7, -1, 5}, {7, 1, 5}, 0.5f, 0, false, 1.0f, 0, up},
		{"sphere overlapping the floor", {7, 0.3f, 5}, {7, -0.7f, 5}, 0.5f, 0, true, 0.0f, 0, up},
		{"sphere down to the floor", {7, 3, 5}, {7, -1, 5}, 0.5f, 0, true, 0.625f, 0, up},
		{"sphere moving away from the floor", {7, 0.3f, 5}, {7, 2, 5}, 0.5f, 0, false, 1.0f, 0, up},
		{"sphere along the floor", {5, 0.3f, 5}, {7, 0.3f, 5}, 0.5f, 0, false, 1.0f, 0, up},
		// The crate's side at x = 2 ends at z = 2: a sphere 0.3 beside it meets
		// the vertical edge when its centre is 0.4 short of the plane.
		{"sphere past the crate's edge", {0.5f, 1, 1.7f}, {3.5f, 1, 1.7f}, 0.5f, 0, true, 1.1f / 3.0f, 1,
		 {-0.8f, 0, -0.6f}},
		// A sphere that already touches that edge (its centre 0.4995 from it,
		// towards -x and -z) meets it at once only when it moves in on it;
		// round it or off it at a slant it goes free, as along or away from
		// a face.
		{"sphere on the crate's edge, moving in", {1.7003f, 1, 1.6004f}, {2.3003f, 1, 2.4004f}, 0.5f, 0, true,
		 0.0f, 1, {-0.6f, 0, -0.8f}},
		{"sphere on the crate's edge, round it", {1.7003f, 1, 1.6004f}, {2.5003f, 1, 1.0004f}, 0.5f, 0, false,
		 1.0f, 0, up},
		{"sphere on the crate's edge, moving off", {1.7003f, 1, 1.6004f}, {2.4703f, 1, 0.9604f}, 0.5f, 0, false,
		 1.0f, 0, up},
		{"sphere into the crate's side", {0.5f, 1, 3}, {3.5f, 1, 3}, 0.5f, 0, true, 1.0f / 3.0f, 0, {-1, 0, 0}},
		{"ray through the portal", {8, 4, 6}, {24, 4, 6}, 0, 0, false, 1.0f, 0, up},
		{"ray at the portal with 0x2", {8, 4, 6}, {24, 4, 6}, 0, COLLIDE_PORTALS, true, 0.5f, 0, {-1, 0, 0}},
		{"ray into the liquid", {24, 5, 6}, {24, -1, 6}, 0, 0, true, 5.0f / 6.0f, 0, up},
		{"ray at the surface with 0x1000", {24, 5, 6}, {24, -1, 6}, 0, COLLIDE_LIQUID, true, 3.0f / 6.0f, 0, up},
		{"ray up from under the surface", {24, 1, 6}, {24, 3, 6}, 0, COLLIDE_LIQUID, true, 0.5f, 0, down},
		{"ray in the sky room", {10, 60, 10}, {10, 57, 10}, 0, 0, false, 1.0f, 0, up},
		{"ray in the sky room with 0x8", {10, 60, 10}, {10, 57, 10}, 0, COLLIDE_ALL_HIDDEN, true, 2.0f / 3.0f, 0,
		 up},
		{"ray at the glass", {8, 2, 6}, {14, 2, 6}, 0, 0, true, 4.0f / 6.0f, 0, {-1, 0, 0}},
		{"ray at the glass, bit 6 ignored", {8, 2, 6}, {14, 2, 6}, 0, COLLIDE_IGNORE_BIT6, false, 1.0f, 0, up},
		{"ray at the glass, no breakables", {8, 2, 6}, {14, 2, 6}, 0, COLLIDE_IGNORE_BREAKABLE, false, 1.0f, 0, up},
		{"no displacement", {8, 0, 6}, {8, 0, 6}, 0.5f, 0, false, 1.0f, 0, up},
	};
	for (const Case &c : cases)
		check(solid(), c);
}

TEST_F(CollideLevel, FirstHitStopsInVisitingOrderNotAtTheNearest)
{
	// From room 1 towards room 0: room 0 is visited first, so its far wall at
	// x = 0 is recorded although room 1's wall at x = 16 is nearer.
	CollideResult r = sweep(solid(), {18, 1, 1}, {-2, 1, 1}, 0.5f, COLLIDE_FIRST_HIT);
	ASSERT_GT(r.hit_count, 0);
	EXPECT_EQ(r.hit_count, 1);
	EXPECT_EQ(r.face->room, lv->rooms[0]);
	EXPECT_FLOAT_EQ(r.fraction, 0.875f);
	r = sweep(solid(), {18, 1, 1}, {-2, 1, 1}, 0.5f, 0);
	EXPECT_EQ(r.face->room, lv->rooms[1]);
	EXPECT_FLOAT_EQ(r.fraction, 0.075f);
	// The hint face comes first with the first-hit flag, even when farther.
	GFace *far_wall = nullptr;
	for (GFace *f = lv->rooms[1]->faces.head; f; f = f->room_next)
		if (f->plane.normal.x < -0.5f && face_point_inside(f, {32, 1, 1}))
			far_wall = f;
	ASSERT_NE(far_wall, nullptr);
	CollideQuery q;
	q.hint_face = far_wall;
	q.start = {14, 1, 1};
	q.displacement = {20, 0, 0};
	q.radius = 0.5f;
	q.flags = COLLIDE_FIRST_HIT | COLLIDE_LOCAL;
	gsolid_collide(solid(), &q, &r, true);
	EXPECT_EQ(r.face, far_wall);
	EXPECT_EQ(r.hit_count, 1);
}

TEST_F(CollideLevel, GatheredFacesAreTheOnlyOnesTestedUntilTheListIsFull)
{
	// A list over the floor near x = 7: the ceiling is not in it.
	EXPECT_GT(gsolid_gather_faces(solid(), {6, -1, 4}, {8, 1, 6}), 0);
	EXPECT_FALSE(gsolid_gathered_full());
	EXPECT_EQ(sweep(solid(), {7, 4, 5}, {7, 9, 5}, 0, 0).hit_count, 0);
	EXPECT_FLOAT_EQ(sweep(solid(), {7, 4, 5}, {7, -4, 5}, 0, 0).fraction, 0.5f);
	// Liquid faces are tested beside the list.
	EXPECT_NEAR(sweep(solid(), {24, 5, 6}, {24, -1, 6}, 0, COLLIDE_LIQUID).fraction, 0.5f, 1e-4f);
	gsolid_clear_gathered_faces();
	EXPECT_FLOAT_EQ(sweep(solid(), {7, 4, 5}, {7, 9, 5}, 0, 0).fraction, 0.8f);

	// Over 1024 faces: the list fills, and the sweeps search the rooms again.
	TestLevelSpec spec;
	spec.cells = 30;
	auto big = make_test_level(spec);
	EXPECT_EQ(gsolid_gather_faces(big->solid(), {-1, -1, -1}, {40, 10, 14}), COLLIDE_MAX_GATHERED);
	EXPECT_TRUE(gsolid_gathered_full());
	EXPECT_FLOAT_EQ(sweep(big->solid(), {7, 4, 5}, {7, 9, 5}, 0, 0).fraction, 0.8f);
	// Exactly the faces whose boxes overlap the box strictly, tree by tree.
	EXPECT_EQ(gsolid_gather_faces(big->solid(), {7.01f, -1, 5.01f}, {7.02f, 0.00005f, 5.02f}), 1);
	EXPECT_EQ(gsolid_gather_faces(big->solid(), {7.01f, -1, 5.01f}, {7.02f, 0.00005f, 5.02f}, big->rooms[1]), 0)
		<< "room 1's tree holds none of them";
}

TEST_F(CollideLevel, SingleRoomQueryKeepsTheCallersFraction)
{
	CollideQuery q;
	q.start = {7, 4, 5};
	q.displacement = {0, -8, 0};
	q.flags = COLLIDE_LOCAL;
	CollideResult r;
	r.fraction = 0.3f;
	gsolid_collide_room(solid(), &q, &r, lv->rooms[0]);
	EXPECT_EQ(r.hit_count, 0);
	EXPECT_FLOAT_EQ(r.fraction, 0.3f);
	r.fraction = 1.0f;
	gsolid_collide_room(solid(), &q, &r, lv->rooms[1]);
	EXPECT_EQ(r.hit_count, 0) << "room 1's tree only";
	gsolid_collide_room(solid(), &q, &r, lv->rooms[0]);
	EXPECT_EQ(r.hit_count, 1);
	EXPECT_FLOAT_EQ(r.fraction, 0.5f);
	// The crate is a detail room: not part of room 0's own tree.
	q.start = {3, 4, 3};
	r.fraction = 1.0f;
	gsolid_collide_room(solid(), &q, &r, lv->rooms[0]);
	EXPECT_FLOAT_EQ(r.fraction, 0.5f);
	gsolid_collide(solid(), &q, &r, true);
	EXPECT_FLOAT_EQ(r.fraction, 0.25f) << "the full query reaches the crate's top";
}

// A solid without rooms (a carve shape or a brush): two coincident quads, A then
// B, facing up at y = 0 over [0, 2] x [0, 2].
class CollideRoomless : public ::testing::Test {
protected:
	SolidBuilder sb;
	GFace *a = nullptr, *b = nullptr;
	void SetUp() override
	{
		a = sb.add_quad(nullptr, 1, 0, 0, 2, 0, 2, {1, 1, 1}, 1);
		b = sb.add_quad(nullptr, 1, 0, 0, 2, 0, 2, {1, 1, 1}, 2);
		sb.finish();
	}
	void TearDown() override { gsolid_clear_gathered_faces(); }
};

TEST_F(CollideRoomless, TiesGoToTheLaterFaceForPlanesAndToTheFirstForEdges)
{
	CollideResult r = sweep(&sb.solid, {1, 1, 1}, {1, -1, 1}, 0, 0);
	EXPECT_EQ(r.face, b);
	EXPECT_EQ(r.hit_count, 2);
	EXPECT_FLOAT_EQ(r.fraction, 0.5f);
	// The face-by-face loop of a room-less solid does not stop at the first hit.
	EXPECT_EQ(sweep(&sb.solid, {1, 1, 1}, {1, -1, 1}, 0, COLLIDE_FIRST_HIT).face, b);
	// A sphere passing the edge x = 2 from outside touches it in both faces at
	// the same fraction: the first one keeps it.
	r = sweep(&sb.solid, {2.3f, 2, 1}, {2.3f, -2, 1}, 0.5f, 0);
	EXPECT_EQ(r.face, a);
	EXPECT_EQ(r.hit_count, 1);
	EXPECT_EQ(r.edge_hit, 1);
	EXPECT_NEAR(r.fraction, (2.0f - 0.4f) / 4.0f, 1e-5f);
	EXPECT_NEAR(r.normal.x, 0.6f, 1e-4f);
	EXPECT_NEAR(r.normal.y, 0.8f, 1e-4f);
	// Through the candidate list the first hit does stop the sweep.
	EXPECT_EQ(gsolid_gather_faces(&sb.solid, {-1, -1, -1}, {3, 1, 3}), 2);
	r = sweep(&sb.solid, {1, 1, 1}, {1, -1, 1}, 0, COLLIDE_FIRST_HIT);
	EXPECT_EQ(r.face, a);
	EXPECT_EQ(r.hit_count, 1);
}

TEST_F(CollideRoomless, PlacedSolidAnswersInItsOwnFrame)
{
	// The solid turned a quarter about z (its up is the world's -x) and placed at
	// (10, 0, 0): its floor is the world plane x = 10, facing -x.
	CollideQuery q;
	q.solid_pos = {10, 0, 0};
	q.solid_orient = Matrix3({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
	q.start = {9, 1, 1};
	q.displacement = {2, 0, 0};
	CollideResult r;
	gsolid_collide(&sb.solid, &q, &r, true);
	ASSERT_GT(r.hit_count, 0);
	EXPECT_FLOAT_EQ(r.fraction, 0.5f);
	EXPECT_NEAR(r.point.x, 1.0f, 1e-5f);
	EXPECT_NEAR(r.point.y, 0.0f, 1e-5f);
	EXPECT_NEAR(r.point.z, 1.0f, 1e-5f);
	EXPECT_FLOAT_EQ(r.normal.y, 1.0f);
	EXPECT_NEAR(q.local_start.y, 1.0f, 1e-5f);
	EXPECT_NEAR(q.local_displacement.y, -2.0f, 1e-5f);
}

// Faces whose attribute bits 6 or 7 mark alpha-tested textures: with 0x80 or
// 0x100 a texel of alpha below 128 lets the sweep through.
class CollideAlpha : public GrRecordTest {};

TEST_F(CollideAlpha, TexelAlphaDecidesWithTheFlag)
{
	start();
	// Textures with eight bits of alpha, so that 127 and 128 stay apart.
	gr_d3d.alpha_format = GFX_FMT_A8R8G8B8;
	auto lv = make_test_level();
	const int bitmap = bm_create(BM_FORMAT_8888, 16, 16);
	ASSERT_GE(bitmap, 0);
	GFace *glass[2] = {};
	int n = 0;
	for (GFace *f = lv->pane->faces.head; f; f = f->room_next)
		glass[n++] = f;
	ASSERT_EQ(n, 2);
	for (GFace *f : glass)
		f->attributes.texture = bitmap;
	auto fill_alpha = [&](uint8_t alpha) {
		GrLock lock{};
		ASSERT_TRUE(gr_lock(bitmap, 0, &lock, 2));
		ASSERT_EQ(lock.format, BM_FORMAT_8888);
		for (int y = 0; y < lock.h; y++) {
			uint8_t *row = static_cast<uint8_t *>(lock.data) + size_t(y) * size_t(lock.pitch);
			for (int x = 0; x < lock.w; x++) {
				row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 200;
				row[x * 4 + 3] = alpha;
			}
		}
		gr_unlock(&lock);
	};
	struct Row {
		uint8_t alpha;
		uint32_t flags;
		uint32_t face_bits;
		bool hit;
	} rows[] = {
		{127, COLLIDE_ALPHA_BIT6, FACE_SEE_THROUGH, false},
		{128, COLLIDE_ALPHA_BIT6, FACE_SEE_THROUGH, true},
		{127, 0, FACE_SEE_THROUGH, true},
		{127, COLLIDE_ALPHA_BIT7, FACE_SEE_THROUGH, true},
		{127, COLLIDE_ALPHA_BIT7, FACE_ALPHA_TESTED_2, false},
		{128, COLLIDE_ALPHA_BIT7, FACE_ALPHA_TESTED_2, true},
	};
	for (const Row &row : rows) {
		fill_alpha(row.alpha);
		for (GFace *f : glass)
			f->attributes.flags = (f->attributes.flags & ~(FACE_SEE_THROUGH | FACE_ALPHA_TESTED_2)) | row.face_bits;
		std::printf("alpha %d, face bits 0x%x: ", row.alpha, row.face_bits);
		const CollideResult r = sweep(lv->solid(), {8, 2, 6}, {14, 2, 6}, 0, row.flags);
		EXPECT_EQ(r.hit_count > 0, row.hit) << "alpha " << int(row.alpha) << " flags " << row.flags;
	}
	// A texture left in the bitmap manager would give a later test's made-up
	// texture number a size.
	bm_release(bitmap);
}

TEST(CollideRayLevel, LevelSolidWithRayFlags)
{
	struct {
		int ray;
		uint32_t level;
	} flags[] = {{0x00, 0x0000}, {0x01, 0x0001}, {0x03, 0x0021}, {0x05, 0x0041}, {0x11, 0x0101},
		     {0x24, 0x0440}, {0x27, 0x0461}, {0x80, 0x2000}, {0xFF, 0x35E1}, {0x48, 0x1080}};
	for (const auto &f : flags)
		EXPECT_EQ(collide_ray_flags(f.ray), f.level) << f.ray;

	CollideResult r;
	r.fraction = 0.1f;
	EXPECT_FALSE(collide_ray_level({7, 4, 5}, {7, -4, 5}, 0, &r)) << "no level loaded";
	auto lv = make_test_level();
	level_globals.solid = lv->solid();
	EXPECT_TRUE(collide_ray_level({7, 4, 5}, {7, -4, 5}, 0, &r));
	EXPECT_FLOAT_EQ(r.fraction, 0.5f);
	EXPECT_TRUE(collide_ray_level({24, 5, 6}, {24, -1, 6}, RAY_LIQUID, &r));
	EXPECT_NEAR(r.fraction, 0.5f, 1e-4f);
	EXPECT_FALSE(collide_ray_level({8, 2, 6}, {14, 2, 6}, RAY_IGNORE_BREAKABLE, &r));
	// A gathered list is used.
	gsolid_gather_faces(lv->solid(), {6, -1, 4}, {8, 1, 6});
	EXPECT_FALSE(collide_ray_level({7, 4, 5}, {7, 9, 5}, 0, &r));
	gsolid_clear_gathered_faces();
	EXPECT_TRUE(collide_ray_level({7, 4, 5}, {7, 9, 5}, 0, &r));
	level_globals.solid = nullptr;
}

} // namespace
