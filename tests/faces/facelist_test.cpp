// Face lists through the texture buckets, the flat debug pass and the
// whole-solid view, on the recording device.
#include "tests/faces/faces_fixture.h"

namespace {

const Vector3 EYE{0.0f, 0.0f, 0.0f};

class FaceListTest : public FacesTest {
protected:
	SolidBuilder sb;
	Room *room = nullptr;

	void SetUp() override
	{
		FacesTest::SetUp();
		room = sb.add_room();
	}

	// A square facing the eye at depth z, centred on (x, y), of half-size h.
	GFace *square(float x, float y, float z, float h, int texture, int lightmap_surface = -1)
	{
		return sb.add_quad(room, 2, z, x - h, x + h, y - h, y + h, EYE, texture, lightmap_surface);
	}

	void draw(std::vector<GFace *> faces, int first = 0, int second = 0)
	{
		sb.solid.render_frame++;
		gr_direct3d_render_face_list(&sb.solid, room, int(faces.size()), faces.data(), first, second);
	}

	// Whether the log holds a whole-buffer discarding lock of the vertex buffer.
	bool vertex_restart_logged()
	{
		for (const std::string &l : log().calls)
			if (l.find(" lock 0 240000 0x2000") != std::string::npos && l.rfind("vb", 0) == 0)
				return true;
		return false;
	}
};

TEST_F(FaceListTest, TwoPassSplitLaysTheLightmapDownBeforeTheTexture)
{
	start(0);
	const int t = bitmap(), lm = bitmap();
	GFace *f = square(0, 0, 10, 1, t, sb.add_lightmap(lm));
	log().clear();
	draw({f});
	ASSERT_EQ(draws().size(), 2u);
	EXPECT_EQ(draws()[0].texture[0], tex(lm));
	EXPECT_EQ(draws()[1].texture[0], tex(t));
	// The texture multiplies what the lightmap laid down.
	EXPECT_EQ(draws()[1].render_state[GFX_RS_SRC_BLEND], uint32_t(GFX_BLEND_DESTCOLOR));
	EXPECT_EQ(draws()[1].render_state[GFX_RS_DEST_BLEND], uint32_t(GFX_BLEND_ZERO));
	// The lightmap pass draws the lightmap's coordinates on stage 0.
	const std::vector<BatchVertex> lv = indexed(draws()[0]);
	for (const BatchVertex &v : lv) {
		EXPECT_TRUE(v.u0 == 0.0f || v.u0 == 1.0f);
		EXPECT_TRUE(v.v0 == 0.0f || v.v0 == 1.0f);
	}
	EXPECT_EQ(render_faces_drawn, 1);
}

TEST_F(FaceListTest, FaceWithoutLightmapIsSplitOverThePlainGrey)
{
	start(0);
	const int t = bitmap();
	GFace *f = square(0, 0, 10, 1, t);
	log().clear();
	draw({f});
	ASSERT_EQ(draws().size(), 2u);
	EXPECT_EQ(draws()[0].texture[0], tex(gr_d3d.gray_bitmap));
	EXPECT_EQ(draws()[1].texture[0], tex(t));
}

TEST_F(FaceListTest, PassesOfOneKeyShareADrawWhateverTheFaceOrder)
{
	start(1);
	const int t1 = bitmap(), t2 = bitmap(), lm = bitmap();
	const int s = sb.add_lightmap(lm);
	std::vector<GFace *> faces = {square(-3, 0, 10, 1, t1, s), square(-1, 0, 10, 1, t2, s), square(1, 0, 10, 1, t1, s),
				      square(3, 0, 10, 1, t2, s)};
	log().clear();
	draw(faces);
	ASSERT_EQ(draws().size(), 2u);
	// Buckets of one priority draw in creation order.
	EXPECT_EQ(draws()[0].texture[0], tex(t1));
	EXPECT_EQ(draws()[0].texture[1], tex(lm));
	EXPECT_EQ(draws()[1].texture[0], tex(t2));
	EXPECT_EQ(draws()[0].indices.size(), 12u);
	EXPECT_EQ(draws()[1].indices.size(), 12u);
	EXPECT_EQ(render_faces_drawn, 4);
	EXPECT_FALSE(gr_d3d_batch.direct_write);
}

TEST_F(FaceListTest, CullingAndClipping)
{
	start(1);
	const int t = bitmap();
	// Beyond the right edge of the view, behind the eye, and crossing the left edge.
	GFace *outside = square(40, 0, 10, 1, t);
	GFace *behind = sb.add_quad(room, 2, -10, -1, 1, -1, 1, Vector3{0, 0, -20}, t);
	GFace *crossing = square(-10, 0, 10, 5, t);
	log().clear();
	const int counter = gr_d3d_batch.vertex_counter;
	draw({outside, behind});
	EXPECT_TRUE(draws().empty());
	EXPECT_EQ(gr_d3d_batch.vertex_counter, counter);
	EXPECT_EQ(render_faces_drawn, 0);

	draw({crossing});
	ASSERT_EQ(draws().size(), 1u);
	const std::vector<BatchVertex> v = indexed(draws()[0]);
	ASSERT_FALSE(v.empty());
	float min_x = 1e9f;
	for (const BatchVertex &b : v) {
		EXPECT_GE(b.x, -0.01f);
		min_x = std::min(min_x, b.x);
	}
	EXPECT_NEAR(min_x, 0.0f, 0.01f); // cut at the screen's left edge

	// With software clipping off the face is sent whole.
	software_clipping(false);
	log().clear();
	draw({crossing});
	ASSERT_EQ(draws().size(), 1u);
	EXPECT_EQ(draws()[0].indices.size(), 6u);
	EXPECT_LT(indexed(draws()[0])[0].x, 0.0f);
	software_clipping(true);
}

TEST_F(FaceListTest, ManyBucketsAreDrawnAndEmptiedBeforeTheNextFace)
{
	start(1);
	std::vector<GFace *> faces;
	for (int i = 0; i < 89; i++)
		faces.push_back(square(float(i % 9) - 4.0f, float(i / 9) * 0.1f - 0.5f, 10, 0.2f, bitmap(2, 2)));
	log().clear();
	draw(faces);
	// 88 buckets drawn before the 89th face, which restarts the buffer at 0.
	ASSERT_EQ(draws().size(), 89u);
	EXPECT_TRUE(vertex_restart_logged());
	EXPECT_EQ(draws().back().num_vertices, 4u);
}

TEST_F(FaceListTest, FullVertexBufferIsDrawnAndRestartedBeforeTheNextFace)
{
	start(1);
	const int t = bitmap();
	std::vector<GFace *> faces;
	for (int i = 0; i < 250; i++)
		faces.push_back(square(float(i % 25) * 0.2f - 2.5f, float(i / 25) * 0.2f - 1.0f, 10, 0.05f, t));
	// Without a restart at the start: 4500 is not above the limit.
	gr_d3d_batch.vertex_counter = GR_D3D_FACE_LIST_RESTART;
	log().clear();
	draw(faces);
	// 248 faces take the counter to 5492; the 249th draws them first.
	ASSERT_EQ(draws().size(), 2u);
	EXPECT_EQ(draws()[0].indices.size(), 248u * 6u);
	EXPECT_EQ(draws()[1].indices.size(), 2u * 6u);
	EXPECT_TRUE(vertex_restart_logged());
	EXPECT_EQ(gr_d3d_batch.vertex_counter, 8);
}

TEST_F(FaceListTest, DynamicLightsGlowOnTheFacesTheyReach)
{
	start(1);
	const int t = bitmap();
	GFace *f = square(0, 0, 10, 1, t);
	// The face's plane is z = 10, its normal towards the eye.
	struct Case {
		std::vector<Vector3> positions;
		int glows;
		uint32_t first_colour;
	};
	const Case cases[] = {
		{{{0, 0, 6}}, 1, 0xFF7F3F1Fu},         // 4 in front of a radius 8: I = 127.5
		{{{0, 0, 2}}, 0, 0},                   // exactly at the radius: not taken
		{{{0, 0, 18}}, 1, 0xFF000000u},        // minus the radius: taken at intensity 0
		{{{0, 0, 9}, {0, 0, 9}, {0, 0, 9}, {0, 0, 9}, {0, 0, 9}}, 4, 0}, // a fifth is ignored
	};
	for (const Case &c : cases) {
		std::vector<Light> lights;
		for (const Vector3 &p : c.positions)
			lights.push_back(make_light(p, 8.0f, 1.0f, 0.5f, 0.25f));
		light_clear_gathered();
		for (Light &l : lights)
			gathered_lights.lights[gathered_lights.count++] = &l;
		gathered_lights.valid = true;
		f->attributes.flags |= FACE_DYNAMIC_LIT;
		log().clear();
		draw({f});
		const RecordedDraw *glow = nullptr;
		for (const RecordedDraw &d : draws())
			if (d.texture[0] == tex(gr_d3d.glow_bitmap))
				glow = &d;
		if (c.glows == 0) {
			EXPECT_EQ(glow, nullptr);
			EXPECT_TRUE(f->attributes.flags & FACE_DYNAMIC_LIT);
			continue;
		}
		ASSERT_NE(glow, nullptr);
		EXPECT_EQ(glow->indices.size(), size_t(c.glows) * 6u);
		EXPECT_FALSE(f->attributes.flags & FACE_DYNAMIC_LIT);
		if (c.glows == 1) {
			EXPECT_EQ(indexed(*glow)[0].diffuse, c.first_colour);
		}
		// Additive blending, no depth writes, drawn last.
		EXPECT_EQ(&draws().back(), glow);
		EXPECT_EQ(glow->render_state[GFX_RS_DEST_BLEND], uint32_t(GFX_BLEND_ONE));
	}
}

TEST_F(FaceListTest, GlowCoordinatesCentreOnTheLightAcrossTwiceItsRadius)
{
	start(1);
	GFace *f = square(0, 0, 10, 1, bitmap());
	Light l = make_light(Vector3{0, 0, 10}, 4.0f, 1, 1, 1); // in the face's plane
	gather({&l});
	f->attributes.flags |= FACE_DYNAMIC_LIT;
	log().clear();
	draw({f});
	const RecordedDraw &glow = draws().back();
	ASSERT_EQ(glow.texture[0], tex(gr_d3d.glow_bitmap));
	// Glow radius 8 around the centre: the corners at 1 are 1/8 from 0.5.
	for (const BatchVertex &v : indexed(glow)) {
		EXPECT_NEAR(std::fabs(v.u0 - 0.5f), 0.125f, 1e-5f);
		EXPECT_NEAR(std::fabs(v.v0 - 0.5f), 0.125f, 1e-5f);
	}
}

TEST_F(FaceListTest, DecalsByTheirKindAndTheOption)
{
	start(1);
	const int t = bitmap(), mapped_bm = bitmap(), own_bm = bitmap();
	GFace *f = square(0, 0, 10, 1, t);
	Decal mapped_decal{}, own_decal{};
	mapped_decal.bitmap = mapped_bm;
	mapped_decal.flags = DECAL_FACE_MAPPED | DECAL_TILE_U;
	mapped_decal.alpha = 200;
	own_decal.bitmap = own_bm;
	own_decal.alpha = 255;
	DecalPoly mapped_poly{}, own_poly{};
	mapped_poly.decal = &mapped_decal;
	mapped_poly.face = f;
	for (int k = 0; k < 4; k++) {
		mapped_poly.face_uv[k][0] = float(k) * 0.25f;
		mapped_poly.face_uv[k][1] = 0.5f;
	}
	own_poly.decal = &own_decal;
	own_poly.face = f;
	own_poly.lightmap_bitmap = -1;
	own_poly.point_count = 3;
	own_poly.points[0].pos = Vector3{0, 0, 10};
	own_poly.points[1].pos = Vector3{0.5f, 0, 10};
	own_poly.points[2].pos = Vector3{0, 0.5f, 10};
	f->decals = &mapped_poly;
	mapped_poly.face_next = &own_poly;
	f->attributes.flags |= FACE_CLIPPED_DECALS | FACE_COVERING_DECALS;

	log().clear();
	draw({f});
	ASSERT_EQ(draws().size(), 3u);
	EXPECT_EQ(draws()[1].texture[0], tex(mapped_bm));
	EXPECT_EQ(indexed(draws()[1])[0].diffuse >> 24, 200u);
	EXPECT_EQ(draws()[2].texture[0], tex(own_bm));
	// The decal's own polygon is drawn a little nearer than its face.
	EXPECT_GT(indexed(draws()[2])[0].z, indexed(draws()[0])[0].z);

	decals_enabled = 0;
	log().clear();
	draw({f});
	ASSERT_EQ(draws().size(), 2u);
	EXPECT_EQ(draws()[1].texture[0], tex(mapped_bm));
}

TEST_F(FaceListTest, PolygonsBeyondTheHundredthBucketAreDropped)
{
	start(1);
	std::vector<GFace *> faces;
	for (int i = 0; i < 87; i++)
		faces.push_back(square(0, 0, 10, 0.1f, bitmap(2, 2)));
	// A face with ten decals mapped onto it and sixteen of their own, every one
	// its own bitmap: 87 + 1 + 10 + 16 passes want 114 buckets.
	GFace *f = square(0, 0, 10, 1, bitmap(2, 2));
	std::vector<Decal> decals(26);
	std::vector<DecalPoly> polys(26);
	for (int i = 0; i < 26; i++) {
		decals[size_t(i)] = Decal{};
		decals[size_t(i)].bitmap = bitmap(2, 2);
		decals[size_t(i)].flags = i < 10 ? DECAL_FACE_MAPPED : 0;
		DecalPoly &p = polys[size_t(i)];
		p = DecalPoly{};
		p.decal = &decals[size_t(i)];
		p.lightmap_bitmap = -1;
		p.point_count = 3;
		p.points[0].pos = Vector3{0, 0, 10};
		p.points[1].pos = Vector3{0.5f, 0, 10};
		p.points[2].pos = Vector3{0, 0.5f, 10};
		p.face_next = i + 1 < 26 ? &polys[size_t(i) + 1] : nullptr;
	}
	f->decals = &polys[0];
	f->attributes.flags |= FACE_CLIPPED_DECALS | FACE_COVERING_DECALS;
	faces.push_back(f);
	log().clear();
	draw(faces);
	EXPECT_EQ(draws().size(), size_t(GR_D3D_MAX_BUCKETS));
}

TEST_F(FaceListTest, FlatPassDrawsTexturelessFacesWithTheStandInAndClearsItsMarks)
{
	start(1);
	const int t = bitmap();
	GFace *a = square(-2, 0, 10, 1, t), *b = square(2, 0, 10, 1, -1), *gone = square(50, 0, 10, 1, t);
	GFace *list[] = {a, b, gone};
	log().clear();
	sb.solid.render_frame++;
	gr_direct3d_render_faces_unlit(&sb.solid, room, 3, list, 0, 0);
	gr_direct3d_flush();
	ASSERT_EQ(draws().size(), 2u);
	EXPECT_EQ(draws()[0].texture[0], tex(t));
	EXPECT_NE(draws()[1].texture[0], 0);
	EXPECT_NE(draws()[1].texture[0], tex(t));
	EXPECT_EQ(render_faces_drawn, 2);
	for (GFace *f : list)
		EXPECT_FALSE(f->attributes.flags & FACE_DRAWN_THIS_FRAME);
}

TEST_F(FaceListTest, WholeSolidDrawsSeeThroughFacesLastAndSkipsHiddenAndPortalFaces)
{
	start(1);
	const int opaque = bitmap(), clear = bitmap(), hidden = bitmap(), portal = bitmap();
	sb.add_quad(room, 2, 10, -1, 1, -1, 1, EYE, clear, -1, 0.25f, 0x100 | FACE_SEE_THROUGH);
	sb.add_quad(room, 2, 12, -1, 1, -1, 1, EYE, opaque);
	sb.add_quad(room, 2, 11, -1, 1, -1, 1, EYE, hidden, -1, 0.25f, 0x100 | FACE_HIDDEN);
	GFace *p = sb.add_quad(room, 2, 13, -1, 1, -1, 1, EYE, portal);
	p->attributes.portal = 2;
	log().clear();
	gr_direct3d_render_solid(&sb.solid, nullptr, nullptr, 0);
	gr_direct3d_flush();
	ASSERT_EQ(draws().size(), 2u);
	EXPECT_EQ(draws()[0].texture[0], tex(opaque));
	EXPECT_EQ(draws()[1].texture[0], tex(clear));

	render_debug_flags.show_portals = true;
	log().clear();
	gr_direct3d_render_solid(&sb.solid, nullptr, nullptr, 0);
	gr_direct3d_flush();
	EXPECT_EQ(draws().size(), 3u);
}

} // namespace
