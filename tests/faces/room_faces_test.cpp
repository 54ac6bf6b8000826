// Rooms drawn from their caches on the recording device: culling and clipping,
// the buffers' wrap rule, texture binding, scrolling, decals and light glow.
#include "ksdk/gr/directx/gr_direct3d_faces.h"
#include "ksdk/os/timer.h"
#include "tests/faces/faces_fixture.h"

namespace {

const Vector3 FACES_EYE{0.0f, 0.0f, 0.0f};

// A test that draws builds its faces with sb, calls start(), clears the log and then calls draw(),
// so draws() holds none of the setup's output. The eye is at the origin looking along +z, and the
// left and right edges of the view lie at x = -z and x = z.
class RoomFacesTest : public FacesTest {
protected:
	SolidBuilder sb;
	Room *room = nullptr;

	void SetUp() override
	{
		FacesTest::SetUp();
		room = sb.add_room();
		frame_time = 0.0f;
	}

	// The quad lies across the z axis (axis 2) and is turned towards FACES_EYE; tests that need a
	// face turned away or edge on call add_quad themselves with another point.
	GFace *square(float x, float y, float z, float h, int texture, int lightmap_surface = -1)
	{
		return sb.add_quad(room, 2, z, x - h, x + h, y - h, y + h, FACES_EYE, texture, lightmap_surface);
	}

	void draw(std::vector<Room *> rooms = {})
	{
		if (rooms.empty())
			rooms.push_back(room);
		gr_direct3d_render_room_faces(&sb.solid, rooms.data(), int(rooms.size()));
	}

	const RecordedDraw *draw_with(int handle)
	{
		for (const RecordedDraw &d : draws())
			if (d.texture[0] == tex(handle))
				return &d;
		return nullptr;
	}
};

TEST_F(RoomFacesTest, RoomOutsideTheViewDrawsNothingAndLeavesTheCounters)
{
	start(1);
	square(0, 0, -10, 1, bitmap()); // behind the eye
	// Non-zero marks, so that either an advance or a reset to 0 would show.
	gr_d3d_batch.vertex_counter = 100;
	gr_d3d_batch.index_counter = 200;
	log().clear();
	draw();
	EXPECT_TRUE(draws().empty());
	EXPECT_EQ(gr_d3d_batch.vertex_counter, 100);
	EXPECT_EQ(gr_d3d_batch.index_counter, 200);
	EXPECT_FALSE(gr_d3d_batch.direct_write);
	EXPECT_NE(room->render_cache, nullptr);
}

TEST_F(RoomFacesTest, FacesAwayFromTheEyeOrEdgeOnAreNotDrawn)
{
	start(1);
	const int t = bitmap();
	square(0, 0, 10, 1, t);                                            // faces the eye
	sb.add_quad(room, 2, 12, -1, 1, -1, 1, Vector3{0, 0, 20}, t);      // faces away
	// Axis 1 takes its ranges as z, then x, so this quad spans z 5 to 7 at y = 0. That is in front
	// of the eye, which leaves only the edge-on rule to drop it.
	sb.add_quad(room, 1, 0, 5, 7, -1, 1, Vector3{0, 5, 6}, t);         // the eye lies in its plane
	log().clear();
	draw();
	ASSERT_EQ(draws().size(), 1u);
	// One quad is two triangles, so 6 indices. The vertex range below still spans all three quads
	// of the batch, 3 x 4 = 12, as dropping a face removes its indices and not its vertices.
	EXPECT_EQ(draws()[0].indices.size(), 6u);
	EXPECT_EQ(render_faces_drawn, 1);
	// Its vertices keep their batch slots: the first four of the batch.
	EXPECT_EQ(draws()[0].num_vertices, 12u);
	EXPECT_EQ(draws()[0].texture[1], tex(gr_d3d.gray_bitmap));
}

TEST_F(RoomFacesTest, ClippingOnlyWhenSoftwareClippingIsOn)
{
	start(1);
	const int t = bitmap();
	// Spans x -15 to -5 where the view's edge is at x = -10, so two corners have to be replaced by
	// cut ones.
	square(-10, 0, 10, 5, t); // crosses the left edge
	// A triangle beyond the upper left corner: no plane has all three corners
	// outside it, yet nothing of it is in view.
	sb.add_face(room, {{{-30, 0, 10}}, {{0, 30, 10}}, {{-30, 30, 10}}}, FACES_EYE, t);
	log().clear();
	draw();
	ASSERT_EQ(draws().size(), 1u);
	const RecordedDraw &d = draws()[0];
	EXPECT_EQ(d.indices.size(), 6u); // the corner triangle is dropped
	EXPECT_GT(d.num_vertices, 7u);   // clipped vertices follow the batch's own
	for (const BatchVertex &v : indexed(d))
		EXPECT_GE(v.x, -0.01f);

	software_clipping(false);
	log().clear();
	draw();
	ASSERT_EQ(draws().size(), 1u);
	// The 4 + 3 corners as built, with no cut ones added.
	EXPECT_EQ(draws()[0].num_vertices, 7u);
	EXPECT_EQ(draws()[0].indices.size(), 9u); // both faces sent whole
	software_clipping(true);
}

TEST_F(RoomFacesTest, PartlyVisibleRoomIsCulledThroughItsTree)
{
	start(1);
	const int t = bitmap();
	// The second square covers x 39 to 41 at z 10, where the view ends at x = 10. The root box
	// holds both squares, so it can't be rejected whole and its children have to be tested.
	GFace *in = square(0, 0, 10, 1, t), *out = square(40, 0, 10, 1, t);
	GBBoxNode *root = sb.add_node({-1, -1, 10}, {41, 1, 10});
	GBBoxNode *a = sb.add_node({-1, -1, 10}, {1, 1, 10}), *b = sb.add_node({39, -1, 10}, {41, 1, 10});
	root->upper = a;
	root->lower = b;
	SolidBuilder::node_add_face(a, in);
	SolidBuilder::node_add_face(b, out);
	room->face_tree = root;
	log().clear();
	draw();
	RoomRenderCache *c = room->render_cache;
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->face_flags[in->render_slot], RENDER_FACE_DRAWN);
	EXPECT_EQ(c->face_flags[out->render_slot], RENDER_FACE_NOT_DRAWN);
	// A node gets the current visit_counter only when the walk accepts it. The upper child has
	// become left and the lower one right, so the box around the hidden square keeps a different
	// stamp.
	EXPECT_EQ(c->root->visit_stamp, gr_d3d_room_faces.visit_counter);
	EXPECT_EQ(c->root->left->visit_stamp, gr_d3d_room_faces.visit_counter);
	EXPECT_NE(c->root->right->visit_stamp, gr_d3d_room_faces.visit_counter);
	ASSERT_EQ(draws().size(), 1u);
	EXPECT_EQ(draws()[0].indices.size(), 6u);
}

TEST_F(RoomFacesTest, BatchesWrapTheBuffersWhenTheyWouldNotFit)
{
	start(1);
	square(0, 0, 10, 1, bitmap());
	gr_d3d_batch.vertex_counter = GR_D3D_VERTICES - 100; // less than 4 + 768 left
	log().clear();
	draw();
	ASSERT_EQ(draws().size(), 1u);
	EXPECT_EQ(draws()[0].min_index, 0u);
	EXPECT_EQ(draws()[0].start_index, 0u);
	size_t restarts = 0;
	// Counts locks that start the vertex buffer over. 30880 bytes are 772 vertices, the 4 + 768
	// above, at 40 bytes each, and 0x2000 is Direct3D's discard flag.
	for (const std::string &l : log().calls)
		restarts += l.rfind("vb", 0) == 0 && l.find(" lock 0 30880 0x2000") != std::string::npos;
	EXPECT_EQ(restarts, 1u);
	// The counters advance by what the batch used, not by the 772 vertices locked.
	EXPECT_EQ(gr_d3d_batch.vertex_counter, 4);
	EXPECT_EQ(gr_d3d_batch.index_counter, 6);

	// The next room appends with no-overwrite after it.
	log().clear();
	draw();
	ASSERT_EQ(draws().size(), 1u);
	EXPECT_EQ(draws()[0].min_index, 4u);
	EXPECT_EQ(draws()[0].start_index, 6u);
}

TEST_F(RoomFacesTest, BatchWhoseTextureFailsIsSkippedAndTheNextTriesAgain)
{
	start(1);
	const int good = bitmap(), lm1 = bitmap(), lm2 = bitmap();
	// A bitmap released before its texture was ever made.
	const int bad = bm_create(7, 8, 8);
	bm_release(bad);
	// The two lightmaps keep these squares in separate batches that ask for the same failing
	// texture one after the other. A single bad batch couldn't show whether the failure had been
	// remembered as a successful binding.
	square(-3, 0, 10, 1, bad, sb.add_lightmap(lm1));
	square(0, 0, 10, 1, bad, sb.add_lightmap(lm2));
	square(3, 0, 10, 1, good);
	log().clear();
	draw();
	// Were the second batch to take the failed binding for done, it would draw
	// with the texture left from before.
	ASSERT_EQ(draws().size(), 1u);
	EXPECT_EQ(draws()[0].texture[0], tex(good));
}

TEST_F(RoomFacesTest, ScrollingPullsWholeRepeatsBack)
{
	start(1);
	// u runs 1.5 .. 2.0 across the face.
	GFace *f = sb.add_face(room, {{{-1, -1, 10}, 1.5f, 0}, {{1, -1, 10}, 2.0f, 0}, {{1, 1, 10}, 2.0f, 1}, {{-1, 1, 10}, 1.5f, 1}},
			       FACES_EYE, bitmap());
	sb.add_scroll(1.0f, 0.0f, {f});
	frame_time = 0.25f;
	log().clear();
	draw();
	const FaceBatch &b = room->render_cache->batches[0];
	ASSERT_TRUE(b.scrolling);
	// 0.25 of scroll, less the whole repeat the offset of 1.5 held.
	EXPECT_FLOAT_EQ(b.u_offset, 0.75f);
	float min_u = 1e9f;
	for (const BatchVertex &v : indexed(draws()[0]))
		min_u = std::min(min_u, v.u0);
	EXPECT_FLOAT_EQ(min_u, 0.75f);
	draw();
	EXPECT_FLOAT_EQ(b.u_offset, 1.0f); // not above 1.0: nothing taken back
	draw();
	// The check against 1.0 looks at the offset before the step is added. The draws give 1.5 - 1 +
	// 0.25 = 0.75, then 0.75 + 0.25 = 1.0, then 1.0 + 0.25 = 1.25, and last 1.25 - 1 + 0.25 = 0.5.
	EXPECT_FLOAT_EQ(b.u_offset, 1.25f);
	draw();
	EXPECT_FLOAT_EQ(b.u_offset, 0.5f);
}

TEST_F(RoomFacesTest, LightsGlowOnTheFacesTheyReach)
{
	start(1);
	square(0, 0, 10, 1, bitmap());
	struct Case {
		float z;
		size_t glow_draws;
		uint32_t colour;
	};
	// The face's plane is z = 10; radius 8.
	const Case cases[] = {{6.0f, 1, 0xFF804020u}, {2.0f, 0, 0}, {18.0f, 1, 0xFF000000u}};
	// At z 6 the light is 4 in front of the plane, half its radius, and each channel is halved: 1,
	// 0.5 and 0.25 become 0x80, 0x40 and 0x20. The two ends differ: 8 in front of the plane gives
	// no draw, while 8 behind it still gives one, in black, which adds nothing to the picture.
	for (const Case &c : cases) {
		Light l = make_light(Vector3{0, 0, c.z}, 8.0f, 1.0f, 0.5f, 0.25f);
		gather({&l});
		log().clear();
		draw();
		size_t glows = 0;
		for (const RecordedDraw &d : draws())
			if (d.texture[0] == tex(gr_d3d.glow_bitmap)) {
				glows++;
				EXPECT_EQ(indexed(d)[0].diffuse, c.colour);
				EXPECT_EQ(indexed(d)[0].specular, 0xFF000000u);
				EXPECT_EQ(d.render_state[GFX_RS_DEST_BLEND], uint32_t(GFX_BLEND_ONE));
			}
		EXPECT_EQ(glows, c.glow_draws) << "light at z " << c.z;
		EXPECT_EQ(gathered_lights.count, 0);
	}
}

TEST_F(RoomFacesTest, OnlyTheFirst32LightsAreDrawn)
{
	start(1);
	square(0, 0, 10, 1, bitmap());
	std::vector<Light> lights;
	for (int i = 0; i < 40; i++)
		lights.push_back(make_light(Vector3{0, 0, 9}, 8.0f, 1, 1, 1));
	// Pointers are taken only once the vector is full, because a push_back that reallocates would
	// leave earlier ones dangling.
	light_clear_gathered();
	for (Light &l : lights)
		gathered_lights.lights[gathered_lights.count++] = &l;
	log().clear();
	draw();
	EXPECT_EQ(draws().size(), 1u + 32u);
	EXPECT_EQ(room->render_cache->batches[0].lit_face_count, 1);
}

TEST_F(RoomFacesTest, LightsMissFacesOutsideTheirReachThroughTheTree)
{
	start(1);
	const int t = bitmap();
	// Both squares are in view, the far one at x 19 to 21 where the edge is at x = 30, so only the
	// light tells them apart. It sits 2 from the near plane and 22 from the far one, with a radius
	// of 4.
	GFace *near = square(0, 0, 10, 1, t), *far = square(20, 0, 30, 1, t);
	GBBoxNode *root = sb.add_node({-1, -1, 10}, {21, 1, 30});
	GBBoxNode *a = sb.add_node({-1, -1, 10}, {1, 1, 10}), *b = sb.add_node({19, -1, 30}, {21, 1, 30});
	root->upper = a;
	root->lower = b;
	SolidBuilder::node_add_face(a, near);
	SolidBuilder::node_add_face(b, far);
	room->face_tree = root;
	Light l = make_light(Vector3{0, 0, 8}, 4.0f, 1, 1, 1);
	gather({&l});
	log().clear();
	draw();
	const RoomRenderCache *c = room->render_cache;
	EXPECT_EQ(c->faces[near->render_slot].light_mask, 1u);
	EXPECT_EQ(c->faces[far->render_slot].light_mask, 0u);
	const RecordedDraw *glow = draw_with(gr_d3d.glow_bitmap);
	ASSERT_NE(glow, nullptr);
	EXPECT_EQ(glow->indices.size(), 6u);
}

TEST_F(RoomFacesTest, DecalsOnDrawnFacesAndTheOption)
{
	start(1);
	const int t = bitmap(), decal_bm = bitmap();
	GFace *f = square(0, 0, 10, 1, t);
	GFace *hidden = sb.add_quad(room, 2, 12, -1, 1, -1, 1, Vector3{0, 0, 20}, t); // faces away
	Decal decal{};
	decal.bitmap = decal_bm;
	decal.alpha = 128;
	decal.room = room;
	DecalPoly polys[2] = {};
	for (int i = 0; i < 2; i++) {
		DecalPoly &p = polys[i];
		p.decal = &decal;
		p.face = i == 0 ? f : hidden;
		p.point_count = 3;
		const float z = i == 0 ? 10.0f : 12.0f;
		p.points[0].pos = Vector3{0, 0, z};
		p.points[1].pos = Vector3{0.5f, 0, z};
		p.points[2].pos = Vector3{0, 0.5f, z};
		// The polygons form a ring of two and the decal below a ring of one, so neither list ends
		// in null.
		p.decal_next = &polys[1 - i];
	}
	decal.polys = &polys[0];
	decal.poly_count = 2;
	decal.next = &decal;
	decal_live.first = &decal;
	decal_live.count = 1;

	log().clear();
	draw();
	ASSERT_EQ(draws().size(), 2u);
	// In these vertices a larger z is nearer, which is why the depth check below asks for more.
	const RecordedDraw &d = draws()[1];
	EXPECT_EQ(d.texture[0], tex(decal_bm));
	EXPECT_EQ(d.indices.size(), 3u); // only the polygon on the drawn face
	// Drawn a little nearer than the face under it.
	EXPECT_GT(indexed(d)[0].z, indexed(draws()[0])[0].z);
	EXPECT_FALSE(gr_d3d_batch.direct_write);
	EXPECT_EQ(gr_view.depth_bias, 0.0f);

	decals_enabled = 0;
	log().clear();
	draw();
	EXPECT_EQ(draws().size(), 1u);
}

TEST_F(RoomFacesTest, TwoRoomsThroughAPortalAndTheirBorrowedPasses)
{
	// With 0 the lightmap gets a draw of its own, where under start(1) it goes into the second
	// texture stage of the same draw.
	start(0);
	const int t = bitmap(), lm = bitmap();
	const int s = sb.add_lightmap(lm);
	Room *other = sb.add_room();
	square(0, 0, 10, 1, t, s);
	GFace *portal = square(0, 0, 8, 3, t);
	portal->attributes.portal = 2;
	sb.add_quad(other, 2, 20, -1, 1, -1, 1, FACES_EYE, t, s);
	sb.add_portal(room, other);
	log().clear();
	draw({room, other});
	// Each room: its texture pass, then its lightmap pass borrowing the flags.
	ASSERT_EQ(draws().size(), 4u);
	EXPECT_EQ(draws()[0].texture[0], tex(t));
	EXPECT_EQ(draws()[1].texture[0], tex(lm));
	EXPECT_EQ(draws()[1].render_state[GFX_RS_SRC_BLEND], uint32_t(GFX_BLEND_DESTCOLOR));
	EXPECT_EQ(draws()[2].texture[0], tex(t));
	EXPECT_EQ(draws()[3].texture[0], tex(lm));
	EXPECT_EQ(portal->render_slot, -1);
	EXPECT_EQ(render_faces_drawn, 2);
}

TEST_F(RoomFacesTest, FogByteRule)
{
	// The expected bytes fit 255 - 100 x first / second, held to 0..255: 10 / 10 gives 155, 30 /
	// 10 gives -45 and so 0, and -5 / 10 gives 305 and so 255. At 10.04 the result of 154.6 comes
	// out as 155.
	EXPECT_EQ(gr_direct3d_fog_byte(0.0f, 10.0f), 255);
	EXPECT_EQ(gr_direct3d_fog_byte(10.0f, 10.0f), 155);
	EXPECT_EQ(gr_direct3d_fog_byte(10.04f, 10.0f), 155);
	EXPECT_EQ(gr_direct3d_fog_byte(30.0f, 10.0f), 0);
	EXPECT_EQ(gr_direct3d_fog_byte(-5.0f, 10.0f), 255);
}

} // namespace
