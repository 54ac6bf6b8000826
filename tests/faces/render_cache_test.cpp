// Room face batches: what a room's cache holds after a build.
#include <algorithm>

#include "tests/faces/faces_fixture.h"

namespace {

// Builds small rooms by hand and checks the batches, passes, vertices, limits and face tree that
// render_build_room_batches leaves in the room's cache. Each test calls start() to choose the
// multitexture setting, adds faces, and only then builds, since the cache reflects the room as it
// stood at that moment. A face's render_slot ties the results together: it indexes the cache's
// face entries, and both the tree nodes and the borrowing batches refer to faces by it.
const Vector3 INSIDE{0.0f, 0.0f, 0.0f};

class RenderCacheTest : public FacesTest {
protected:
	SolidBuilder sb;
	Room *room = nullptr;

	void SetUp() override
	{
		FacesTest::SetUp();
		room = sb.add_room();
	}

	// Centred on (x, y) with half-size h, so square(5, 0, 10, 1, t) spans x 4..6 and y -1..1 at z
	// = 10. The default surface of -1 gives the face no lightmap.
	GFace *square(float x, float y, float z, float h, int texture, int lightmap_surface = -1)
	{
		return sb.add_quad(room, 2, z, x - h, x + h, y - h, y + h, INSIDE, texture, lightmap_surface);
	}

	// EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
	// returns a value. After a failed build the test carries on with whatever render_cache holds.
	RoomRenderCache *build()
	{
		EXPECT_EQ(render_build_room_batches(&sb.solid, room), 0);
		return room->render_cache;
	}
};

TEST_F(RenderCacheTest, BatchesByTextureAndLightmapInOneOrTwoPasses)
{
	for (int multitexture : {1, 0}) {
		start(multitexture);
		SolidBuilder local;
		Room *r = local.add_room();
		const int t1 = bitmap(), t2 = bitmap(), lm = bitmap();
		const int s = local.add_lightmap(lm);
		GFace *a = local.add_quad(r, 2, 10, -1, 1, -1, 1, INSIDE, t1, s);
		GFace *b = local.add_quad(r, 2, 10, 2, 4, -1, 1, INSIDE, t2, s);
		GFace *c = local.add_quad(r, 2, 10, 5, 7, -1, 1, INSIDE, t1, s);
		ASSERT_EQ(render_build_room_batches(&local.solid, r), 0);
		RoomRenderCache *cache = r->render_cache;
		ASSERT_NE(cache, nullptr);
		if (multitexture) {
			ASSERT_EQ(cache->batch_count, 2);
			EXPECT_EQ(cache->face_count, 3);
			for (int i = 0; i < 2; i++) {
				EXPECT_EQ(cache->batches[i].second_texture, lm);
				EXPECT_EQ(cache->batches[i].mode, GrMode::make(4, 1, 0, 0, 4, 0));
				EXPECT_FALSE(cache->batches[i].borrowed_visibility);
			}
			// Faces of one texture and lightmap share a batch, welded where they meet.
			const FaceBatch &pair = cache->batches[0].texture == t1 ? cache->batches[0] : cache->batches[1];
			// Faces a and c carry t1, and each quad splits into two triangles, hence 4.
			EXPECT_EQ(pair.face_count, 2);
			EXPECT_EQ(pair.triangle_count, 4);
		} else {
			// Two textures times two passes give 4 batches, and the 3 faces are counted once per
			// pass, giving 6. Each texture pass is directly followed by its lightmap pass, so the
			// loop steps by two.
			ASSERT_EQ(cache->batch_count, 4);
			EXPECT_EQ(cache->face_count, 6);
			for (int i = 0; i < 4; i += 2) {
				const FaceBatch &tex_pass = cache->batches[i], &lm_pass = cache->batches[i + 1];
				EXPECT_EQ(tex_pass.mode, GrMode::make(1, 1, 0, 0, 4, 2));
				EXPECT_EQ(lm_pass.mode, GrMode::make(1, 1, 2, 5, 4, 2));
				EXPECT_EQ(lm_pass.texture, lm);
				EXPECT_EQ(lm_pass.second_texture, -1);
				ASSERT_TRUE(lm_pass.borrowed_visibility);
				// The lightmap pass takes each face's flag from its texture pass.
				for (int k = 0; k < lm_pass.face_count; k++)
					EXPECT_EQ(lm_pass.face_index_list[k], uint16_t(tex_pass.faces[k].face->render_slot));
				// Its stage-0 coordinates are the lightmap's.
				EXPECT_EQ(lm_pass.uvs[0].u0, tex_pass.uvs[0].u1);
			}
		}
		// Every drawn face has a first-pass entry that the tree lists.
		for (GFace *f : {a, b, c}) {
			ASSERT_GE(f->render_slot, 0);
			EXPECT_EQ(cache->faces[f->render_slot].face, f);
			const uint16_t *begin = cache->root->faces, *end = begin + cache->root->face_count;
			EXPECT_NE(std::find(begin, end, uint16_t(f->render_slot)), end);
		}
		// Three quads that share no corner give 3 * 4 positions. The count is the same in both
		// modes because the second pass reuses the positions of the first.
		EXPECT_EQ(cache->position_count, 12);
		// Flushing clears the render_cache pointer of cached rooms, so it has to run while the
		// local solid still exists.
		render_flush_room_cache();
		gr_close();
		tex_ids.clear();
	}
}

TEST_F(RenderCacheTest, SharedVertexWithDifferentCoordinatesIsTwoBatchVerticesOfOnePosition)
{
	start(1);
	const int t = bitmap();
	// Two triangles meeting at the origin corner with different u there.
	sb.add_face(room, {{{0, 0, 10}, 0.0f, 0.0f}, {{1, 0, 10}, 1.0f, 0.0f}, {{0, 1, 10}, 0.0f, 1.0f}}, INSIDE, t);
	sb.add_face(room, {{{0, 0, 10}, 0.5f, 0.0f}, {{-1, 0, 10}, 1.0f, 0.0f}, {{0, 1, 10}, 0.0f, 1.0f}}, INSIDE, t);
	RoomRenderCache *cache = build();
	ASSERT_EQ(cache->batch_count, 1);
	const FaceBatch &b = cache->batches[0];
	// Six corners at four distinct points. The corner at (0, 1, 10) has equal coordinates in both
	// triangles and is welded, while the origin corner has u 0 and 0.5 and stays split, so 5
	// vertices remain.
	EXPECT_EQ(cache->position_count, 4);
	EXPECT_EQ(b.vertex_count, 5);
	int origin = 0;
	// vertex_map leads from a batch vertex to its room position, so this counts the batch vertices
	// lying on the origin corner.
	for (int i = 0; i < b.vertex_count; i++)
		origin += cache->positions[b.vertex_map[i]] == Vector3{0, 0, 10};
	EXPECT_EQ(origin, 2);
}

TEST_F(RenderCacheTest, FaceWithoutLightmapTakesThePlainGrey)
{
	start(1);
	square(0, 0, 10, 1, bitmap());
	RoomRenderCache *cache = build();
	ASSERT_EQ(cache->batch_count, 1);
	EXPECT_EQ(cache->batches[0].second_texture, gr_d3d.gray_bitmap);
}

TEST_F(RenderCacheTest, DecalMappedOntoAFaceIsABatchThatBorrowsTheFacesVisibility)
{
	start(1);
	const int t = bitmap(), decal_bm = bitmap();
	GFace *f = square(0, 0, 10, 1, t);
	Decal decal{};
	decal.bitmap = decal_bm;
	decal.flags = DECAL_FACE_MAPPED | DECAL_LEVEL_OPTION;
	DecalPoly poly{};
	poly.decal = &decal;
	poly.face = f;
	for (int k = 0; k < 4; k++)
		poly.face_uv[k][0] = poly.face_uv[k][1] = 0.5f * float(k);
	// The face points at locals of this test, so the build must happen while they are in scope.
	f->decals = &poly;
	RoomRenderCache *cache = build();
	ASSERT_EQ(cache->batch_count, 2);
	const FaceBatch &d = cache->batches[1];
	EXPECT_EQ(d.texture, decal_bm);
	EXPECT_EQ(d.mode, GrMode::make(2, 1, 2, 3, 1, 0));
	ASSERT_TRUE(d.borrowed_visibility);
	EXPECT_EQ(d.face_index_list[0], uint16_t(f->render_slot));
	EXPECT_EQ(d.uvs[0].u0, poly.face_uv[0][0]);
}

TEST_F(RenderCacheTest, DetailRoomsGiveTheirOpaqueFacesAfterTheRoomsOwn)
{
	start(1);
	const int t = bitmap(), glass = bitmap();
	square(0, 0, 10, 1, t);
	Room *detail = sb.add_room(true);
	detail->see_through = true;
	sb.add_quad(detail, 2, 8, -1, 1, -1, 1, INSIDE, glass, -1, 0.25f, 0x100 | FACE_SEE_THROUGH);
	GFace *frame = sb.add_quad(detail, 2, 9, -1, 1, -1, 1, INSIDE, t);
	sb.add_detail(room, detail);
	RoomRenderCache *cache = build();
	// The frame has the same texture as the room's square and neither has a lightmap, yet they are
	// not merged: the detail room's faces start a batch of their own.
	ASSERT_EQ(cache->batch_count, 2);
	EXPECT_EQ(cache->batches[1].faces[0].face, frame);
	for (GFace *f = detail->faces.head; f; f = f->room_next)
		if (f != frame) {
			EXPECT_EQ(f->render_slot, -1);
		}
	// The root takes the detail room's faces.
	EXPECT_EQ(cache->root->face_count, 2);
}

TEST_F(RenderCacheTest, RoomsKeepWithinTheRenderersScratch)
{
	start(1);
	const int t = bitmap();
	// 2100 separate squares: 8400 vertices, more than a room may have.
	for (int i = 0; i < 2100; i++)
		square(float(i % 50) * 3.0f, float(i / 50) * 3.0f, 10, 1, t);
	// A face of 300 corners.
	std::vector<BuildCorner> ring;
	// The ring is centred at x = -300, well away from the grid of squares, so it shares no vertex
	// with them.
	for (int k = 0; k < 300; k++) {
		const float a = float(k) * 6.2831853f / 300.0f;
		ring.push_back(BuildCorner{{std::cos(a) * 5.0f - 300.0f, std::sin(a) * 5.0f, 10.0f}, 0, 0, 0, 0});
	}
	sb.add_face(room, ring, INSIDE, t);
	RoomRenderCache *cache = build();
	ASSERT_NE(cache, nullptr);
	EXPECT_LE(cache->position_count, RENDER_MAX_ROOM_VERTICES);
	int faces = 0;
	for (int i = 0; i < cache->batch_count; i++) {
		EXPECT_LE(cache->batches[i].vertex_count, RENDER_MAX_BATCH_VERTICES);
		EXPECT_LE(3 * cache->batches[i].triangle_count, RENDER_MAX_BATCH_INDICES);
		faces += cache->batches[i].face_count;
	}
	EXPECT_EQ(faces, cache->face_count);
	// 2100 squares plus the ring make 2101. The build still succeeds when a room is over the
	// limits, leaving out faces instead of failing.
	EXPECT_LT(faces, 2101);
}

TEST_F(RenderCacheTest, RunsAreCutAt640Faces)
{
	start(1);
	const int t = bitmap();
	for (int i = 0; i < 641; i++)
		square(float(i % 30) * 3.0f, float(i / 30) * 3.0f, 10, 1, t);
	RoomRenderCache *cache = build();
	// All the faces share one texture and would form a single run, so only the face limit splits
	// them, into 640 and 1.
	ASSERT_EQ(cache->batch_count, 2);
	EXPECT_EQ(cache->batches[0].face_count, RENDER_MAX_BATCH_FACES);
	EXPECT_EQ(cache->batches[1].face_count, 1);
}

TEST_F(RenderCacheTest, FailedBuildsLeaveNoCacheAndTakeNoArena)
{
	start(1);
	// More than 512 runs.
	for (int i = 0; i < 513; i++)
		square(float(i), 0, 10, 0.4f, bitmap(2, 2));
	// Each square has its own bitmap, so no two faces can share a run and 513 faces need 513 runs.
	EXPECT_EQ(render_build_room_batches(&sb.solid, room), -1);
	EXPECT_EQ(room->render_cache, nullptr);

	// An arena too small for the room, then one that holds it.
	SolidBuilder other;
	Room *small = other.add_room();
	other.add_quad(small, 2, 10, -1, 1, -1, 1, INSIDE, bitmap());
	render_room_cache_init(64);
	EXPECT_EQ(render_build_room_batches(&other.solid, small), -1);
	EXPECT_EQ(small->render_cache, nullptr);
	render_room_cache_init(1 << 20);
	// The same untouched room now builds, so the failed attempt left nothing behind that blocks a
	// retry.
	EXPECT_EQ(render_build_room_batches(&other.solid, small), 0);
	ASSERT_NE(small->render_cache, nullptr);
	render_flush_room_cache();
	EXPECT_EQ(small->render_cache, nullptr);
}

TEST_F(RenderCacheTest, TreeMirrorsTheRoomsFaceTree)
{
	start(1);
	const int t = bitmap();
	GFace *l = square(-5, 0, 10, 1, t), *r = square(5, 0, 10, 1, t);
	GBBoxNode *root = sb.add_node({-6, -1, 10}, {6, 1, 10});
	GBBoxNode *left = sb.add_node({-6, -1, 10}, {-4, 1, 10});
	GBBoxNode *right = sb.add_node({4, -1, 10}, {6, 1, 10});
	root->upper = left;
	root->lower = right;
	SolidBuilder::node_add_face(left, l);
	SolidBuilder::node_add_face(right, r);
	// The tree must be attached before the build, which follows upper into left and lower into
	// right. Each leaf box matches its square, for example x -6..-4 for l.
	room->face_tree = root;
	RoomRenderCache *cache = build();
	const RenderTreeNode *n = cache->root;
	ASSERT_NE(n->left, nullptr);
	ASSERT_NE(n->right, nullptr);
	// Both faces belong to leaves, so the root lists none itself.
	EXPECT_EQ(n->face_count, 0);
	ASSERT_EQ(n->left->face_count, 1);
	EXPECT_EQ(n->left->faces[0], uint16_t(l->render_slot));
	ASSERT_EQ(n->right->face_count, 1);
	EXPECT_EQ(n->right->faces[0], uint16_t(r->render_slot));
}

} // namespace
