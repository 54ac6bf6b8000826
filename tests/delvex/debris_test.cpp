// What a crater leaves: pieces measured, cut with a slab and handed over as
// debris; chunks counted by probes, thrown, moved, bounced, splashed, batched
// into impact sounds, aged while drawn and recycled from a full pool.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "g_solid/g_edit.h"
#include "g_solid/gpool.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/render.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/physics.h"
#include "ksdk/os/timer.h"
#include "tests/delvex/delvex_fixture.h"
#include "tests/support/carve_check.h"

namespace {

// A piece as a carve cuts it loose: a box whose faces face away from its
// matter, held around its centre.
GSolid *box_piece(float x, float y, float z)
{
	GSolid *s = gsolid_make_box(x, y, z, 0, 0, 0);
	gsolid_flip_faces(s);
	return s;
}

std::vector<DelvexDebrisChunk *> active_chunks()
{
	std::vector<DelvexDebrisChunk *> out;
	for (DelvexDebrisChunk *c = delvex_debris_next(nullptr); c; c = delvex_debris_next(c))
		out.push_back(c);
	return out;
}

class Debris : public DelvexLevel {
protected:
	void SetUp() override
	{
		DelvexLevel::SetUp();
		physics_set_gravity(9.8f);
		frame_time = 1.0f / 30.0f;
	}
	void TearDown() override
	{
		frame_time = 0.0f;
		DelvexLevel::TearDown();
	}

	// One chunk thrown in room 0, then placed and aimed by the test.
	DelvexDebrisChunk *one_chunk(const Vector3 &at, const Vector3 &velocity, int bounces = 3)
	{
		delvex_debris_level_init();
		delvex_debris_create({12, 0.5f, 9}, 2.0f, {0, 1, 0}, -1, room(0));
		std::vector<DelvexDebrisChunk *> all = active_chunks();
		EXPECT_FALSE(all.empty());
		if (all.empty())
			return nullptr;
		// Keep one: the others rest at once and are left alone by the frame.
		for (DelvexDebrisChunk *c : all)
			c->bounces_left = 0;
		DelvexDebrisChunk *c = all.front();
		c->position = at;
		c->velocity = velocity;
		c->bounces_left = bounces;
		c->room = room(at.x < 16.0f ? 0 : 1);
		return c;
	}
};

TEST_F(Debris, APieceIsMeasuredAlongItsLongestSide)
{
	struct Case {
		Vector3 box;
		Vector3 axis;
		float ratio;
	} cases[] = {
		{{12, 3, 3}, {1, 0, 0}, 4.0f},
		{{4, 3, 2}, {1, 0, 0}, 2.0f},
		{{3, 3, 2}, {0, 1, 0}, 1.5f}, // x and y tie: y
		{{2, 2, 2}, {0, 0, 1}, 1.0f}, // all tie: z
		{{1, 5, 5}, {0, 0, 1}, 5.0f},
	};
	for (const Case &c : cases) {
		DelvexPieceNode node;
		node.piece = box_piece(c.box.x, c.box.y, c.box.z);
		delvex_piece_measure(&node);
		EXPECT_EQ(node.long_axis, c.axis) << c.box.x << " " << c.box.y << " " << c.box.z;
		EXPECT_NEAR(node.ratio, c.ratio, 1e-3f);
		gsolid_delete(node.piece, 1);
	}
}

TEST_F(Debris, LongOrThickPiecesAreCutAndEveryPieceLeavesTheList)
{
	struct Case {
		const char *what;
		Vector3 box;
		bool cut;
	} cases[] = {
		{"12 x 3 x 3, ratio 4", {12, 3, 3}, true},
		{"4 x 3 x 2, ratio 2, shortest 2", {4, 3, 2}, false},
		{"radius below 1.5, ratio 4", {2.4f, 0.6f, 0.6f}, false},
		{"22 x 21 x 21, shortest above 10", {22, 21, 21}, true},
	};
	const int faces = face_pool_num_free(), vertices = vertex_pool_num_free();
	for (const Case &c : cases) {
		ASSERT_TRUE(delvex_piece_add(box_piece(c.box.x, c.box.y, c.box.z), {8, 4, 6})) << c.what;
		EXPECT_EQ(delvex_process_pieces() > 0, c.cut) << c.what;
		EXPECT_EQ(delvex_pieces_waiting(), 0) << c.what;
	}
	// Every piece went to the debris code, which owns it: deleting the debris
	// objects frees them all.
	std::vector<Object *> pieces;
	for (Object *o = obj_first(); o; o = obj_next(o))
		if (o->type == OBJ_TYPE_DEBRIS)
			pieces.push_back(o);
	for (Object *o : pieces)
		obj_delete(o);
	EXPECT_EQ(face_pool_num_free(), faces);
	EXPECT_EQ(vertex_pool_num_free(), vertices);
}

TEST_F(Debris, CutsStopAtTenInOneProcessing)
{
	ASSERT_TRUE(delvex_piece_add(box_piece(60, 1, 1), {8, 4, 6}));
	ASSERT_TRUE(delvex_piece_add(box_piece(60, 1, 1), {8, 4, 6}));
	EXPECT_EQ(delvex_process_pieces(), 10);
	EXPECT_EQ(delvex_pieces_waiting(), 0);
}

TEST_F(Debris, ThePieceListHoldsThirtyTwo)
{
	std::vector<GSolid *> refused;
	for (int i = 0; i < 33; i++) {
		GSolid *p = box_piece(1, 1, 1);
		if (!delvex_piece_add(p, {8, 4, 6}))
			refused.push_back(p);
	}
	ASSERT_EQ(refused.size(), 1u);
	gsolid_delete(refused[0], 1);
	EXPECT_EQ(delvex_pieces_waiting(), 32);
	delvex_process_pieces();
	EXPECT_TRUE(delvex_piece_add(box_piece(1, 1, 1), {8, 4, 6}));
	delvex_process_pieces();
}

// Probes from the middle of a closed box of half-sizes 0.05, 0.06, 0.07: the
// six along the axes meet its walls at the half-size / S of their length, the
// eight diagonal ones its x walls at 0.05 / (0.57735 S). Open air gives
// nothing; a detail face counts as air.
TEST(DebrisProbes, TheChunkCountComesFromTheFourteenProbes)
{
	const Vector3 p{3.0f, 3.0f, 3.0f};
	const Vector3 half{0.05f, 0.06f, 0.07f};
	struct Case {
		float size;
		bool detail;
		int count;
	} cases[] = {
		// 2 (7 - 2 (0.1 + 0.12 + 0.14) - 8 x 0.1732) = 9.79
		{0.5f, false, 9},
		// 2 (14 - 2 (0.05 + 0.06 + 0.07) - 8 x 0.0866) = 25.9, at most 16
		{1.0f, false, 16},
		{1.0f, true, 0},
	};
	for (const Case &c : cases) {
		SolidBuilder sb;
		carve_box_shape(sb, p - half, p + half);
		if (c.detail)
			for (GFace *f = sb.solid.faces.head; f; f = f->solid_next)
				f->attributes.flags |= FACE_DETAIL;
		level_globals.solid = &sb.solid;
		EXPECT_EQ(delvex_debris_estimate_count(p, c.size, nullptr), c.count) << c.size << " " << c.detail;
		// Far outside the cube every probe meets nothing.
		EXPECT_EQ(delvex_debris_estimate_count(p + Vector3{10, 0, 0}, c.size, nullptr), 0);
		level_globals.solid = nullptr;
	}
}

TEST_F(Debris, ChunksFollowTheirSizeAndTheEightyFirstTakesTheOldestRecord)
{
	// Thrown from the floor into the room's corner, where walls surround it.
	for (int i = 0; i < 12 && delvex_debris_active_count() < DELVEX_CHUNKS; i++)
		delvex_debris_create({0.3f, 0.3f, 0.3f}, 2.0f, {1, 1, 1}, -1, room(0));
	ASSERT_EQ(delvex_debris_active_count(), DELVEX_CHUNKS);
	for (DelvexDebrisChunk *c : active_chunks()) {
		EXPECT_GE(c->size, 0.05f);
		EXPECT_LE(c->size, 0.25f);
		EXPECT_EQ((c->flags & DELVEX_CHUNK_HARMLESS) != 0, c->size < 0.15f) << c->size;
		const float speed = c->velocity.length();
		if (c->size < 0.13f)
			EXPECT_NEAR(speed, 12.0f, 1e-3f);
		else
			EXPECT_NEAR(speed, 6.0f * (1.0f - c->normalised_size) * 1.4f, 1e-3f);
		EXPECT_GE(c->bounces_left, 3);
		EXPECT_LE(c->bounces_left, 5);
		for (int i = 0; i < 8; i++)
			for (int k = 0; k < 3; k++) {
				const float v = c->corners[i][k];
				EXPECT_TRUE((i >> k & 1) ? v >= 0.2f * c->size : v <= -0.2f * c->size);
			}
	}
	// The next crater's chunks take the oldest records, in order, and go to
	// the end of the list.
	const std::vector<DelvexDebrisChunk *> before = active_chunks();
	delvex_debris_create({0.3f, 0.3f, 0.3f}, 2.0f, {1, 1, 1}, -1, room(0));
	EXPECT_EQ(delvex_debris_active_count(), DELVEX_CHUNKS);
	const std::vector<DelvexDebrisChunk *> now = active_chunks();
	ASSERT_EQ(now.size(), size_t(DELVEX_CHUNKS));
	const size_t n = size_t(std::find(before.begin(), before.end(), now.front()) - before.begin());
	ASSERT_GT(n, 0u);
	ASSERT_LT(n, before.size());
	for (size_t i = 0; i < n; i++)
		EXPECT_EQ(now[now.size() - n + i], before[i]) << i;
	for (size_t i = n; i < before.size(); i++)
		EXPECT_EQ(now[i - n], before[i]) << i;
}

TEST_F(Debris, ATextureWithoutSizeGivesUvZero)
{
	delvex_debris_create({0.3f, 0.3f, 0.3f}, 2.0f, {1, 1, 1}, -1, room(0));
	ASSERT_GT(delvex_debris_active_count(), 0);
	for (const auto &tri : active_chunks().front()->triangles)
		for (const DelvexDebrisVertex &v : tri) {
			EXPECT_EQ(v.u, 0.0f);
			EXPECT_EQ(v.v, 0.0f);
		}
}

TEST_F(Debris, FloorHitsCountImpactsBySpeedAndSixPlayOneSound)
{
	struct Case {
		float speed;
		int impacts;
	} cases[] = {{1.5f, 0}, {20.0f, 1}};
	for (const Case &c : cases) {
		DelvexDebrisChunk *chunk = one_chunk({12, 0.2f, 9}, {0, -c.speed, 0});
		ASSERT_TRUE(chunk);
		frame_time = 0.5f;
		delvex_debris_do_frame();
		EXPECT_EQ(chunk->bounces_left, 2) << c.speed;
		EXPECT_TRUE(chunk->flags & DELVEX_CHUNK_HARMLESS);
		EXPECT_EQ(delvex_debris_impact_count(), c.impacts) << c.speed;
	}
	// Five impacts wait; the sixth plays their sound and starts counting anew.
	delvex_debris_level_init();
	delvex_debris_create({12, 0.5f, 9}, 2.0f, {0, 1, 0}, -1, room(0));
	std::vector<DelvexDebrisChunk *> all = active_chunks();
	ASSERT_GE(all.size(), 6u);
	for (DelvexDebrisChunk *c : all)
		c->bounces_left = 0;
	frame_time = 0.5f;
	std::vector<int> counts;
	for (int i = 0; i < 6; i++) {
		all[size_t(i)]->position = {8.0f + float(i), 0.2f, 9};
		all[size_t(i)]->velocity = {0, -20.0f, 0};
		all[size_t(i)]->bounces_left = 3;
		delvex_debris_do_frame();
		all[size_t(i)]->bounces_left = 0;
		counts.push_back(delvex_debris_impact_count());
	}
	EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 5, 0}));
}

TEST_F(Debris, AChunkFallingIntoLiquidSplashesOnceThenSlows)
{
	unload_level();
	load_level({.liquid = true});
	ASSERT_TRUE(lv->liquid);
	// Room 1 holds the liquid: its surface at 2.
	DelvexDebrisChunk *c = one_chunk({24, 2.3f, 6}, {0, -6.0f, 0});
	ASSERT_TRUE(c);
	c->room = lv->liquid;
	frame_time = 0.1f;
	delvex_debris_do_frame();
	EXPECT_NEAR(c->position.y, 2.3f - 0.6f, 1e-4f) << "through the surface at full speed";
	const float y = c->position.y, vy = c->velocity.y;
	delvex_debris_do_frame();
	EXPECT_NEAR(c->position.y, y + vy * 0.1f * 0.2f, 1e-4f) << "a fifth of its speed in liquid";
	EXPECT_EQ(c->bounces_left, 3);
}

TEST_F(Debris, RestingChunksAgeOnlyWhileTheirRoomIsDrawnAndGoAfterTheirFade)
{
	DelvexDebrisChunk *c = one_chunk({12, 0.2f, 9}, {0, -20.0f, 0}, 1);
	ASSERT_TRUE(c);
	frame_time = 0.5f;
	delvex_debris_do_frame();
	ASSERT_EQ(c->bounces_left, 0);
	EXPECT_EQ(c->age, c->fade_start) << "a chunk that comes to rest starts its fade";
	const float age = c->age;
	for (int i = 0; i < 10; i++)
		delvex_debris_do_frame();
	EXPECT_EQ(c->age, age);
	const int count = delvex_debris_active_count();
	frame_time = 0.4f;
	delvex_debris_render_room(room(1));
	EXPECT_EQ(c->age, age) << "another room drawn";
	delvex_debris_render_room(room(0));
	delvex_debris_render_room(room(0));
	EXPECT_NEAR(c->age, age + 0.8f, 1e-5f);
	EXPECT_EQ(delvex_debris_active_count(), count);
	delvex_debris_render_room(room(0));
	delvex_debris_render_room(room(0));
	EXPECT_LT(delvex_debris_active_count(), count) << "freed once drawn a second past its fade";
}

TEST_F(Debris, ACraterNearbyFadesRestingChunksAndThrowsFlyingOnesAgain)
{
	DelvexDebrisChunk *c = one_chunk({12, 0.2f, 9}, {0, 0, 0}, 0);
	ASSERT_TRUE(c);
	c->age = 0.0f;
	delvex_debris_fade_near({12, 0.2f, 10}, 0.9f);
	EXPECT_EQ(c->age, 0.0f) << "farther than the distance";
	delvex_debris_fade_near({12, 0.2f, 10}, 1.1f);
	EXPECT_EQ(c->age, c->fade_start);
	// A crater within reach throws a resting chunk again with new bounces.
	c->velocity = vec_zero;
	delvex_debris_create({12, 0.5f, 9.5f}, 2.0f, {0, 1, 0}, -1, room(0));
	EXPECT_GE(c->bounces_left, 3);
	EXPECT_GT(c->velocity.length(), 0.0f);
}

} // namespace
