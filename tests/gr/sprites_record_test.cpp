// Sprites, beams, tracers, bolts, debris chunks, glass shards, wire shapes and
// arrows built by the back end, checked vertex by vertex on the recording
// device.
#include <cmath>

#include "g_solid/delvex_debris.h"
#include "ksdk/gr/directx/gr_direct3d_shapes.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/math/rand.h"
#include "tests/gr/gr_fixture.h"

namespace {

constexpr float PI = 3.14159265f;

class SpritesRecordTest : public GrRecordTest {
protected:
	// A 640 x 480 screen with the eye at the origin looking along +z; one unit
	// across at distance 10 is 32 pixels.
	void start_3d()
	{
		start();
		gr_view_screen.aspect = 1.0f;
		gr_setup_3d(vec_zero, mat_identity, 90.0f, 0, 1);
		gr_set_color(255, 255, 255, 255);
		log().clear();
	}

	void TearDown() override
	{
		gr_set_bolt_corners_hook(nullptr);
		GrRecordTest::TearDown();
	}

	static Vector2 screen(const Vector3 &p)
	{
		Vector2 s{0.0f, 0.0f};
		EXPECT_TRUE(gr_project_point(p, &s.x, &s.y)) << p.x << "," << p.y << "," << p.z;
		return s;
	}
	// The vertex lies where the world point projects.
	static void expect_at(const BatchVertex &v, const Vector3 &p, const char *what)
	{
		const Vector2 s = screen(p);
		EXPECT_NEAR(v.x, s.x, 1e-3f) << what;
		EXPECT_NEAR(v.y, s.y, 1e-3f) << what;
	}
	static void expect_uv(const BatchVertex &v, float u, float vv, const char *what)
	{
		EXPECT_FLOAT_EQ(v.u0, u * gr_d3d_render.u_scale[0]) << what;
		EXPECT_FLOAT_EQ(v.v0, vv * gr_d3d_render.v_scale[0]) << what;
	}
	// Every draw queued or made since the log was cleared, as vertices.
	std::vector<BatchVertex> all_vertices()
	{
		gr_direct3d_flush();
		std::vector<BatchVertex> out;
		for (const RecordedDraw &d : log().draws) {
			const std::vector<BatchVertex> v = vertices(d);
			out.insert(out.end(), v.begin(), v.end());
		}
		return out;
	}
	size_t line_draws()
	{
		gr_direct3d_flush();
		size_t n = 0;
		for (const RecordedDraw &d : log().draws)
			n += d.type == GR_D3D_PRIM_LINES ? 1 : 0;
		return n;
	}
};

// ---- sprites ----

// A 2:1 bitmap stretches a sprite of radius 1 to half-sizes 2 and 1, turned
// with its angle; the corners keep the order and texture coordinates of the
// quad, and the sprite is pulled towards the eye by its radius.
TEST_F(SpritesRecordTest, SpriteCornersFollowTheBitmapAspectAndAngle)
{
	struct Case {
		const char *name;
		float angle;
		Vector2 corner[4]; // world offsets from the centre
	};
	const Case cases[] = {
		{"upright", 0.0f, {{-2, -1}, {2, -1}, {2, 1}, {-2, 1}}},
		{"quarter turn", PI / 2, {{1, -2}, {1, 2}, {-1, 2}, {-1, -2}}},
	};
	start_3d();
	const int bm = make_bitmap(32, 16);
	const Vector3 centre{0.5f, -0.25f, 10.0f};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		log().clear();
		gr_depth_bias(0);
		gr_set_bitmap(bm);
		ASSERT_TRUE(gr_3d_bitmap(centre, c.angle, 1.0f, gr_mode_glow));
		const std::vector<BatchVertex> v = flushed();
		ASSERT_EQ(v.size(), 4u);
		const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
		const float depth = gr_depth_units(10.0f) - gr_depth_units(1.0f);
		for (int k = 0; k < 4; k++) {
			expect_at(v[k], centre + Vector3{c.corner[k].x, c.corner[k].y, 0.0f}, "corner");
			expect_uv(v[k], uv[k][0], uv[k][1], "uv");
			EXPECT_NEAR(v[k].rhw, 1.0f / depth, 1e-6f * v[k].rhw);
		}
		EXPECT_EQ(gr_screen.depth_bias, 16);
	}

	// Its own width and height: no aspect, no depth-bias change.
	log().clear();
	gr_depth_bias(3);
	gr_set_bitmap(bm);
	ASSERT_TRUE(gr_3d_bitmap_angle(centre, 0.0f, 1.0f, 3.0f, gr_mode_glow));
	const std::vector<BatchVertex> v = flushed();
	ASSERT_EQ(v.size(), 4u);
	expect_at(v[0], centre + Vector3{-0.5f, -1.5f, 0}, "width and height");
	expect_at(v[2], centre + Vector3{0.5f, 1.5f, 0}, "width and height");
	EXPECT_NEAR(v[0].rhw, 1.0f / (gr_depth_units(10.0f) - gr_depth_units(0.5f)), 1e-3f);
	EXPECT_EQ(gr_screen.depth_bias, 3);
}

// The pull towards the eye stops short of passing it.
TEST_F(SpritesRecordTest, SpriteNearerThanItsRadiusKeepsItsDepth)
{
	struct Case {
		float distance, radius, drawn_at;
	};
	const Case cases[] = {{10.0f, 1.0f, 9.0f}, {2.0f, 3.0f, 2.0f}, {1.0f, 1.0f, 1.0f}};
	start_3d();
	gr_set_bitmap(-1);
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << "distance " << c.distance << ", radius " << c.radius);
		log().clear();
		ASSERT_TRUE(gr_3d_bitmap({0, 0, c.distance}, 0.0f, c.radius, gr_mode_glow));
		for (const BatchVertex &bv : all_vertices())
			EXPECT_NEAR(bv.rhw, 1.0f / gr_depth_units(c.drawn_at), 1e-4f * bv.rhw);
		EXPECT_EQ(grclip_pool_in_use(), 0);
	}
}

TEST_F(SpritesRecordTest, SpritesOutOfViewOrBehindDrawNothing)
{
	start_3d();
	gr_set_bitmap(-1);
	EXPECT_FALSE(gr_3d_bitmap({0, 0, -5}, 0.0f, 1.0f, gr_mode_glow)) << "behind the eye";
	EXPECT_FALSE(gr_3d_bitmap({40, 0, 10}, 0.0f, 1.0f, gr_mode_glow)) << "beyond the right edge";
	EXPECT_FALSE(gr_3d_bitmap_angle({0, 40, 10}, 0.0f, 1.0f, 1.0f, gr_mode_glow)) << "above the top";
	// A bitmap without area.
	const int empty = make_bitmap(16, 16);
	bm_release(empty);
	gr_screen.current_bitmap = empty;
	EXPECT_FALSE(gr_3d_bitmap({0, 0, 10}, 0.0f, 1.0f, gr_mode_glow));
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty());
}

TEST_F(SpritesRecordTest, OrientedBitmapFacesTheEyeOrIsNotDrawn)
{
	start_3d();
	const int bm = make_bitmap(16, 16);
	gr_set_bitmap(bm);
	// Facing the eye: forward points back at it.
	const Matrix3 facing({-1, 0, 0}, {0, 1, 0}, {0, 0, -1});
	const Vector3 pos{1, 1, 10};
	ASSERT_TRUE(gr_3d_bitmap_oriented(pos, facing, 0.5f, gr_mode_mesh));
	const std::vector<BatchVertex> v = flushed();
	ASSERT_EQ(v.size(), 4u);
	const Vector3 r = facing.rvec * 0.5f, u = facing.uvec * 0.5f;
	expect_at(v[0], pos - r + u, "0");
	expect_at(v[1], pos + r + u, "1");
	expect_at(v[2], pos + r - u, "2");
	expect_at(v[3], pos - r - u, "3");
	expect_uv(v[0], 1, 0, "0");
	expect_uv(v[1], 0, 0, "1");
	expect_uv(v[2], 0, 1, "2");
	expect_uv(v[3], 1, 1, "3");

	log().clear();
	EXPECT_FALSE(gr_3d_bitmap_oriented(pos, mat_identity, 0.5f, gr_mode_mesh)) << "turned away";
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty());
}

// ---- beams and tracers ----

TEST_F(SpritesRecordTest, BeamFacesTheEye)
{
	start_3d();
	const Vector3 p1{-1, 0, 10}, p2{1, 0, 10};
	EXPECT_TRUE(gr_3d_beam(p1, p2, 0.5f, gr_mode_glow));
	const std::vector<BatchVertex> v = flushed();
	ASSERT_EQ(v.size(), 4u);
	// Across the segment and the line to the eye: up and down the screen.
	const Vector3 side{0, -0.25f, 0};
	expect_at(v[0], p1 + side, "first +");
	expect_at(v[1], p2 + side, "second +");
	expect_at(v[2], p2 - side, "second -");
	expect_at(v[3], p1 - side, "first -");
	expect_uv(v[0], 0, 0, "0");
	expect_uv(v[1], 0, 1, "1");
	expect_uv(v[2], 1, 1, "2");
	expect_uv(v[3], 1, 0, "3");
}

TEST_F(SpritesRecordTest, TracerRunsOnTheScreenBetweenItsEnds)
{
	start_3d();
	// Level, each end 0.5 wide at depth 10 (16 pixels).
	const Vector3 a{-2, 0, 10}, b{2, 0, 10};
	const Vector2 sa = screen(a), sb = screen(b);
	EXPECT_NEAR(gr_3d_tracer(a, b, 0.5f, 0.5f, gr_mode_glow, 0.0f), 10.0f, 1e-4f);
	std::vector<BatchVertex> v = flushed();
	ASSERT_EQ(v.size(), 4u);
	const float half = 8.0f;
	const float want[4][2] = {{sa.x, sa.y - half}, {sb.x, sb.y - half}, {sb.x, sb.y + half}, {sa.x, sa.y + half}};
	for (int k = 0; k < 4; k++) {
		EXPECT_NEAR(v[k].x, want[k][0], 1e-3f) << k;
		EXPECT_NEAR(v[k].y, want[k][1], 1e-3f) << k;
		EXPECT_EQ(v[k].diffuse >> 24, 255u);
	}
	expect_uv(v[0], 0, 1, "0");
	expect_uv(v[2], 1, 0, "2");

	// Longer on the screen than 50 pixels: shortened from the far end, which
	// keeps its depth along the way.
	log().clear();
	const Vector3 far{2, 0, 20};
	const float result = gr_3d_tracer(a, far, 0.5f, 0.5f, gr_mode_glow, 50.0f);
	EXPECT_GT(result, 10.0f);
	EXPECT_LT(result, 15.0f);
	v = flushed();
	ASSERT_EQ(v.size(), 4u);
	EXPECT_NEAR(v[1].x - v[0].x, 50.0f, 0.01f);
	EXPECT_NEAR(v[0].x, sa.x, 1e-3f) << "the near end stays";
	EXPECT_NEAR(1.0f / v[1].rhw, gr_depth_units(2.0f * result - 10.0f), 1e-4f);

	// Shorter than its width: a square as wide as the wider end, centred
	// between the ends.
	log().clear();
	const Vector3 c{0.001f, 0, 10};
	gr_3d_tracer({0, 0, 10}, c, 0.5f, 0.25f, gr_mode_glow, 0.0f);
	v = flushed();
	ASSERT_EQ(v.size(), 4u);
	const Vector2 mid = screen({0.0005f, 0, 10});
	EXPECT_NEAR(v[2].x - v[0].x, 16.0f, 1e-3f);
	EXPECT_NEAR(v[2].y - v[0].y, 16.0f, 1e-3f);
	EXPECT_NEAR((v[0].x + v[2].x) * 0.5f, mid.x, 1e-3f);

	log().clear();
	EXPECT_EQ(gr_3d_tracer({0, 0, -1}, b, 0.5f, 0.5f, gr_mode_glow, 0.0f), 0.0f) << "an end behind the eye";
	EXPECT_EQ(gr_3d_tracer({30, 0, 10}, {40, 0, 10}, 0.5f, 0.5f, gr_mode_glow, 0.0f), 0.0f) << "both right";
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty());
}

TEST_F(SpritesRecordTest, BeamOrBitmapFormsAcrossTheView)
{
	start_3d();
	const int bm = make_bitmap(16, 16);
	gr_set_bitmap(bm);
	gr_set_color(10, 20, 30, 40);
	// Ends within 0.001: a sprite of the width as radius.
	gr_3d_beam_or_bitmap({0, 0, 10}, {0.0005f, 0, 10}, 0.5f, gr_mode_glow);
	std::vector<BatchVertex> v = flushed();
	ASSERT_EQ(v.size(), 4u);
	expect_at(v[0], {-0.5f, -0.5f, 10}, "sprite");

	// Along x: a diamond from the first point, its long point past the
	// second end.
	log().clear();
	gr_3d_beam_or_bitmap({0, 0, 10}, {2, 0, 10}, 0.5f, gr_mode_glow);
	v = flushed();
	ASSERT_EQ(v.size(), 4u);
	expect_at(v[0], {2.25f, 0, 10}, "tip");
	expect_at(v[1], {0, -0.25f, 10}, "side");
	expect_at(v[2], {-0.25f, 0, 10}, "back");
	expect_at(v[3], {0, 0.25f, 10}, "other side");
	EXPECT_EQ(v[0].diffuse, Color(10, 20, 30, 40).argb());
	EXPECT_EQ(gr_screen.current_bitmap, bm);
}

TEST_F(SpritesRecordTest, SecondBeamFormStartsNoNearerThanItsNearDepth)
{
	start_3d();
	gr_set_bitmap(make_bitmap(16, 16));
	// From behind the eye to depth 3: the near end comes out to 0.16 (29% of
	// the way) and the whole beam lies at that depth.
	gr_3d_beam_or_bitmap2({0, 0, -1}, {0.2f, 0, 3}, 0.02f, gr_mode_glow);
	std::vector<BatchVertex> v = flushed();
	ASSERT_EQ(v.size(), 4u);
	for (const BatchVertex &bv : v)
		EXPECT_NEAR(bv.rhw, 1.0f / gr_depth_units(0.16f), 1e-3f * bv.rhw);
	// The far end is seen where the line from the eye meets that depth; the
	// quad reaches half the width past both ends.
	const float near_x = screen({0.2f * 0.29f, 0, 0.16f}).x, far_x = screen({0.2f / 3.0f * 0.16f, 0, 0.16f}).x;
	const float h = screen({0.01f, 0, 0.16f}).x - 320.0f;
	float lo = 1e9f, hi = -1e9f;
	for (const BatchVertex &bv : v) {
		lo = std::min(lo, bv.x);
		hi = std::max(hi, bv.x);
		EXPECT_NEAR(std::fabs(bv.y - 240.0f), h, 0.05f);
	}
	EXPECT_NEAR(hi, near_x + h, 0.05f);
	EXPECT_NEAR(lo, far_x - h, 0.05f);

	log().clear();
	gr_3d_beam_or_bitmap2({0, 0, 0.1f}, {0.1f, 0, 0.15f}, 0.02f, gr_mode_glow);
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty()) << "both ends nearer than 0.16";
}

// ---- bolts ----

// The bolt code's own corners: width / 2 either side across the segment and
// the line to the eye.
void test_bolt_corners(const Vector3 *eye, Vector3 *a, Vector3 *b, const Vector3 *dir, const Vector3 *point,
		       float width)
{
	const Vector3 side = dir->cross((*eye - *point).normalized_safe()).normalized_safe() * (width * 0.5f);
	*a = *point + side;
	*b = *point - side;
}

TEST_F(SpritesRecordTest, BoltWithoutBitmapDrawsItsLiveChainsAsLines)
{
	start_3d();
	const Vector3 chain[2] = {{0, 1, 10}, {1, 0, 10}};
	GrBolt bolt;
	bolt.colour = Color(200, 100, 50, 255);
	bolt.slots[0] = {1.0f, {-2, 0, 10}, chain, 2, {2, 0, 10}};
	bolt.slots[1] = {0.0f, {-2, 1, 10}, chain, 2, {2, 1, 10}}; // spent
	bolt.slots[2] = {0.5f, {-2, -1, 10}, nullptr, 0, {2, -1, 10}};
	gr_3d_bolt(bolt, vec_zero, false);
	ASSERT_EQ(line_draws(), 4u);
	const std::vector<BatchVertex> v = vertices(log().draws[0]);
	expect_at(v[0], {-2, 0, 10}, "start");
	expect_at(v[1], chain[0], "first point");
	expect_at(vertices(log().draws[2])[1], {2, 0, 10}, "to the target");
	EXPECT_EQ(v[0].diffuse & 0xFFFFFFu, Color(200, 100, 50, 255).argb() & 0xFFFFFFu);
	// The additive look blends onto what is there.
	EXPECT_EQ(log().draws[0].render_state[GFX_RS_DEST_BLEND], uint32_t(GFX_BLEND_INVSRCALPHA));
	log().clear();
	bolt.flags = GR_BOLT_ADDITIVE;
	gr_3d_bolt(bolt, vec_zero, false);
	ASSERT_EQ(line_draws(), 4u);
	EXPECT_EQ(log().draws[0].render_state[GFX_RS_DEST_BLEND], uint32_t(GFX_BLEND_ONE));
}

TEST_F(SpritesRecordTest, TexturedBoltIsAChainOfCameraFacingQuads)
{
	start_3d();
	const int bm = make_bitmap(16, 16);
	const Vector3 chain[1] = {{0, 0.5f, 10}};
	GrBolt bolt;
	bolt.bitmap = bm;
	bolt.colour = Color(200, 101, 50, 77);
	bolt.width = 0.4f;
	bolt.slots[0] = {1.0f, {-2, 0, 10}, chain, 1, {2, 0, 10}};

	// Without the bolt code's corners nothing can be built.
	gr_3d_bolt(bolt, vec_zero, true);
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty());

	gr_set_bolt_corners_hook(test_bolt_corners);
	gr_3d_bolt(bolt, vec_zero, true);
	std::vector<BatchVertex> v = all_vertices();
	// Two segments of two triangles: steady, half as bright (rounded up) and
	// three quarters as wide.
	ASSERT_EQ(v.size(), 12u);
	EXPECT_EQ(gr_screen.current_color, Color(100, 51, 25, 77));
	const Vector3 eye = vec_zero;
	Vector3 a0, b0, a1, b1, a2, b2;
	const Vector3 d0 = chain[0] - Vector3{-2, 0, 10}, d1 = Vector3{2, 0, 10} - chain[0];
	test_bolt_corners(&eye, &a0, &b0, &d0, &bolt.slots[0].start, 0.3f);
	test_bolt_corners(&eye, &a1, &b1, &d0, &chain[0], 0.3f);
	test_bolt_corners(&eye, &a2, &b2, &d1, &bolt.slots[0].end, 0.3f);
	// Triangles (near a, far a, far b) and (near a, far b, near b); the far
	// edge of the first segment is the near edge of the second.
	const Vector3 want[12] = {a0, a1, b1, a0, b1, b0, a1, a2, b2, a1, b2, b1};
	const float uv[6][2] = {{0, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 0}};
	for (int i = 0; i < 12; i++) {
		expect_at(v[size_t(i)], want[i], "corner");
		expect_uv(v[size_t(i)], uv[i % 6][0], uv[i % 6][1], "uv");
	}

	// Flickering and fading in its last tenth of a second.
	log().clear();
	bolt.flags = GR_BOLT_FADE_OUT;
	bolt.slots[0].life = 0.05f;
	os_srand(7);
	for (int i = 0; i < 20; i++) {
		gr_3d_bolt(bolt, vec_zero, false);
		const Color c = gr_screen.current_color;
		EXPECT_GE(c.r, 10);
		EXPECT_LE(c.r, 100);
		EXPECT_EQ(c.a, 77);
	}
}

// ---- debris and shards ----

TEST_F(SpritesRecordTest, DebrisChunkDrawsItsTwelveTriangles)
{
	start_3d();
	DelvexDebrisChunk chunk{};
	chunk.position = {1, 0, 10};
	chunk.orientation = Matrix3({0, 0, 1}, 0.3f);
	chunk.texture = make_bitmap(16, 16);
	for (int i = 0; i < 8; i++)
		chunk.corners[i] = {(i & 1) ? 0.2f : -0.2f, (i & 2) ? 0.2f : -0.2f, (i & 4) ? 0.2f : -0.2f};
	static constexpr int TRIS[12][3] = {{0, 2, 6}, {0, 6, 4}, {0, 3, 2}, {0, 1, 3}, {0, 1, 5}, {0, 5, 4},
					    {7, 3, 1}, {7, 1, 5}, {7, 4, 6}, {7, 5, 4}, {7, 2, 3}, {7, 6, 2}};
	for (int t = 0; t < 12; t++)
		for (int k = 0; k < 3; k++)
			chunk.triangles[t][k] = {float(k == 1), float(k == 2), TRIS[t][k]};
	gr_3d_debris_chunk(chunk, 99);
	const std::vector<BatchVertex> v = all_vertices();
	ASSERT_EQ(v.size(), 36u);
	for (int i = 0; i < 36; i++) {
		const Vector3 world = chunk.corners[TRIS[i / 3][i % 3]].unrotated(chunk.orientation) + chunk.position;
		expect_at(v[size_t(i)], world, "corner");
		expect_uv(v[size_t(i)], float(i % 3 == 1), float(i % 3 == 2), "uv");
		EXPECT_EQ(v[size_t(i)].diffuse >> 24, 99u);
	}
	EXPECT_EQ(gr_screen.current_bitmap, chunk.texture);
}

TEST_F(SpritesRecordTest, GlassShardIsOneTexturedQuad)
{
	start_3d();
	GrGlassShard shard;
	shard.position = {0, 0, 10};
	shard.orientation = Matrix3({0, 0, 1}, PI / 2); // right axis along +y
	shard.colour = Color(255, 255, 255, 200);
	shard.bitmap = make_bitmap(16, 16);
	shard.corners[0] = {{0, 0, 0}, 0, 0};
	shard.corners[1] = {{1, 0, 0}, 1, 0};
	shard.corners[2] = {{1, 1, 0}, 1, 1};
	shard.corners[3] = {{0, 1, 0}, 0, 1};
	EXPECT_TRUE(gr_3d_glass_shard(shard));
	const std::vector<BatchVertex> v = flushed();
	ASSERT_EQ(v.size(), 4u);
	for (int k = 0; k < 4; k++) {
		expect_at(v[k], shard.corners[k].position.unrotated(shard.orientation) + shard.position, "corner");
		expect_uv(v[k], shard.corners[k].u, shard.corners[k].v, "uv");
		EXPECT_EQ(v[k].diffuse >> 24, 200u);
	}
	EXPECT_NEAR(v[1].y, screen({0, 1, 10}).y, 1e-3f) << "the right axis points up";
}

// ---- wire shapes and arrows ----

TEST_F(SpritesRecordTest, WireShapesDrawTheirLines)
{
	start_3d();
	EXPECT_TRUE(gr_3d_wire_cylinder({0, 0, 20}, mat_identity, 1.0f, 2.0f, gr_mode_flat_zbuf));
	EXPECT_EQ(line_draws(), 48u) << "two rings and 16 lines between them";
	std::vector<BatchVertex> v = vertices(log().draws[0]);
	expect_at(v[0], {1, -1, 20}, "first ring point, lower ring");

	log().clear();
	EXPECT_TRUE(gr_direct3d_3d_wire_cone({0, 0, 20}, mat_identity, 1.0f, 3.0f, gr_mode_flat_zbuf));
	EXPECT_EQ(line_draws(), 32u) << "16 lines from the apex and the ring";
	v = vertices(log().draws[0]);
	expect_at(v[0], {0, 0, 20}, "apex");
	expect_at(v[1], {1, 0, 23}, "ring");

	// Segments by the size on the screen: 5 at the least, 32 at the most.
	struct Case {
		float distance, radius;
		int segments;
	};
	const Case cases[] = {{1000.0f, 1.0f, 5}, {20.0f, 5.0f, 32}, {20.0f, 0.5f, 8}};
	for (const Case &c : cases) {
		RenderVertex centre{};
		gr_rotate_vertex(&centre, {0, 0, c.distance});
		EXPECT_EQ(gr_direct3d_wire_sphere_segments(centre, c.radius), c.segments) << c.distance;
	}
	log().clear();
	EXPECT_TRUE(gr_3d_wire_sphere({0, 0, 20}, 0.5f, gr_mode_flat_zbuf));
	EXPECT_EQ(line_draws(), 27u) << "three circles of 8 segments, each with its diameter";
}

TEST_F(SpritesRecordTest, ArrowsDrawShaftAndBarbs)
{
	start_3d();
	gr_3d_arrow(-2, 0, 10, 2, 0, 10, 10, 20, 30);
	ASSERT_EQ(line_draws(), 3u);
	EXPECT_EQ(gr_screen.current_color, Color(10, 20, 30, 255));
	// The head sits at the middle: tip a length / 8 along, barbs a length / 16
	// to either side.
	std::vector<BatchVertex> barb = vertices(log().draws[1]);
	expect_at(barb[0], {0.5f, 0, 10}, "tip");
	expect_at(barb[1], {0, -0.25f, 10}, "barb");
	barb = vertices(log().draws[2]);
	expect_at(barb[1], {0, 0.25f, 10}, "other barb");

	log().clear();
	gr_3d_arrow(0, 0, 10, 0, 0, 10.000001f, 10, 20, 30);
	gr_3d_arrow_head(0, 0, 10, 0, 0, 10.000001f, 10, 20, 30);
	gr_3d_arrow_head(0, 0, 10, 0, 0, 12, 10, 20, 30);
	EXPECT_EQ(line_draws(), 0u) << "too short, or along the view's axis";
	gr_3d_arrow_head(-2, 0, 10, 2, 0, 10, 10, 20, 30);
	EXPECT_EQ(line_draws(), 3u);
}

TEST_F(SpritesRecordTest, NothingHappensOutsideDirect3D)
{
	start_3d();
	gr_screen.mode = GR_API_NONE;
	EXPECT_FALSE(gr_3d_bitmap({0, 0, 10}, 0, 1, gr_mode_glow));
	EXPECT_FALSE(gr_3d_beam({0, 0, 10}, {1, 0, 10}, 1, gr_mode_glow));
	EXPECT_EQ(gr_3d_tracer({0, 0, 10}, {1, 0, 10}, 1, 1, gr_mode_glow, 0), 0.0f);
	EXPECT_FALSE(gr_3d_wire_sphere({0, 0, 10}, 1, gr_mode_flat_zbuf));
	gr_3d_arrow(0, 0, 10, 1, 0, 10, 1, 2, 3);
	gr_screen.mode = GR_API_DIRECT3D;
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty());
}

} // namespace
