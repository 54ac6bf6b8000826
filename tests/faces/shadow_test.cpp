// Blob shadows on the recording device, seen from above: the fade with the
// distance from the eye, the eight-a-frame limit, which faces receive one,
// the spill through a doorway and a mover brush at full strength.
#include <algorithm>
#include <cmath>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/shadow.h"
#include "tests/faces/faces_fixture.h"

namespace {

// Looking straight down: screen x grows with world x, screen y with world -z.
const Matrix3 DOWN{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};

class ShadowTest : public FacesTest {
protected:
	SolidBuilder sb;
	static inline std::vector<ShadowCaster> casters;
	static inline std::vector<ShadowMover> movers;

	void SetUp() override
	{
		FacesTest::SetUp();
		// Black, opaque in the middle and clear at the rim.
		std::vector<uint8_t> blob(16 * 16 * 4, 0);
		for (int i = 0; i < 16 * 16; i++)
			blob[size_t(i) * 4 + 3] = 200;
		put_tga("shadow01.tga", blob.data(), 16, 16, 32);
		casters.clear();
		movers.clear();
		shadow_room_casters = [](Room *room) {
			for (const ShadowCaster &c : casters) {
				float fade = 0;
				if (shadow_distance_fade(c.position, &fade))
					shadow_cast(room, c, fade);
			}
		};
		shadow_room_movers = [](Room *, ShadowMover *out, int max) {
			const int n = std::min(int(movers.size()), max);
			std::copy_n(movers.begin(), n, out);
			return n;
		};
	}
	void TearDown() override
	{
		shadow_room_casters = nullptr;
		shadow_room_movers = nullptr;
		shadows_enabled = 1;
		FacesTest::TearDown();
	}

	void begin(float eye_height, float eye_x = 0.0f)
	{
		start();
		shadow_init();
		gr_set_far_clip(0.0f);
		gr_setup_3d(Vector3{eye_x, eye_height, 0}, DOWN, 90.0f, 1, 1);
		log().clear();
	}

	// A floor quad from x0 to x1 (z -10..10) at height 0, facing up.
	GFace *floor(Room *room, float x0, float x1, uint32_t flags = 0x100)
	{
		return sb.add_quad(room, 1, 0.0f, -10, 10, x0, x1, Vector3{0, 1, 0}, 0, -1, 0.25f, flags);
	}

	static ShadowCaster caster(const Vector3 &pos, float radius = 0.5f)
	{
		ShadowCaster c;
		shadow_get_caster(radius, nullptr, -1, pos, mat_identity, &c);
		return c;
	}

	// Every shadow vertex drawn since begin.
	std::vector<BatchVertex> drawn()
	{
		gr_direct3d_flush();
		std::vector<BatchVertex> out;
		for (const RecordedDraw &d : draws()) {
			const std::vector<BatchVertex> v = indexed(d);
			out.insert(out.end(), v.begin(), v.end());
		}
		return out;
	}

	static float screen_x(float world_x)
	{
		float sx = 0, sy = 0;
		EXPECT_TRUE(gr_project_point(Vector3{world_x, 0, 0}, &sx, &sy));
		return sx;
	}
};

TEST_F(ShadowTest, AlphaFadesBetweenSevenAndAHalfAndThirteenFromTheEye)
{
	struct Case {
		float distance;
		int alpha; // -1: no shadow
	} cases[] = {{5.0f, 255}, {7.5f, 255}, {10.0f, 139}, {12.9f, 5}, {13.0f, -1}, {20.0f, -1}};
	Room *room = sb.add_room();
	floor(room, -10, 10);
	room_rebuild_tree(room);
	for (const Case &c : cases) {
		begin(1.0f + c.distance);
		const ShadowCaster cast = caster(Vector3{0, 1, 0});
		float fade = 0;
		if (shadow_distance_fade(cast.position, &fade))
			shadow_cast(room, cast, fade);
		const std::vector<BatchVertex> v = drawn();
		if (c.alpha < 0) {
			EXPECT_TRUE(v.empty()) << c.distance;
			continue;
		}
		ASSERT_FALSE(v.empty()) << c.distance;
		for (const BatchVertex &bv : v)
			EXPECT_EQ(int(bv.diffuse >> 24), c.alpha) << c.distance;
		// Drawn a little in front of the floor: 1.02 x the floor's 1/z.
		RenderVertex on_floor;
		gr_rotate_vertex(&on_floor, Vector3{0, 0, 0});
		gr_project_vertex(&on_floor);
		EXPECT_NEAR(v[0].rhw / (gr_d3d.rhw_scale * on_floor.rhw), 1.02f, 1e-4f) << c.distance;
		gr_close();
	}
}

TEST_F(ShadowTest, SquareUnderTheCasterWithTheTextureAcrossIt)
{
	Room *room = sb.add_room();
	floor(room, -10, 10);
	begin(6.0f);
	ShadowVolume vol;
	ASSERT_TRUE(shadow_make_volume(caster(Vector3{0, 1, 0}), 1.0f, &vol));
	// The cone from 1.5 above the centre touching the sphere of radius 0.5.
	EXPECT_NEAR(vol.tangent, std::tan(std::asin(1.0f / 3.0f)), 1e-5f);
	EXPECT_NEAR(vol.texture_scale, 2.75f / 1.5f * 0.9f, 1e-5f);
	shadow_cast(room, caster(Vector3{0, 1, 0}), 1.0f);
	const std::vector<BatchVertex> v = drawn();
	ASSERT_EQ(v.size(), 6u) << "one square, two triangles";
	// At the floor the pyramid is 2.5 x tangent wide each way; the square
	// keeps the part the texture spans once (its foot 2.75 below the light,
	// 2.75 x tangent each way, divided by the scale), its clamped rim left out.
	EXPECT_LT(2.75f * vol.tangent / vol.texture_scale, 2.5f * vol.tangent);
	const float half = 2.75f * vol.tangent / vol.texture_scale;
	float min_x = 1e9f, max_x = -1e9f, min_u = 1e9f, max_u = -1e9f;
	for (const BatchVertex &bv : v) {
		min_x = std::min(min_x, bv.x);
		max_x = std::max(max_x, bv.x);
		min_u = std::min(min_u, bv.u0);
		max_u = std::max(max_u, bv.u0);
	}
	EXPECT_NEAR(min_x, screen_x(-half), 0.5f);
	EXPECT_NEAR(max_x, screen_x(half), 0.5f);
	EXPECT_NEAR(min_u, 0.0f, 1e-3f);
	EXPECT_NEAR(max_u, 1.0f, 1e-3f);
}

TEST_F(ShadowTest, NoMoreThanEightShadowsAFrameAndNoneWithTheOptionOff)
{
	Room *room = sb.add_room();
	floor(room, -10, 10);
	room_rebuild_tree(room);
	for (int i = 0; i < 8; i++)
		casters.push_back(caster(Vector3{-2.0f + 0.5f * float(i), 1, 0}));
	casters.push_back(caster(Vector3{4, 1, 0})); // the ninth
	begin(6.0f);
	render_level(&sb.solid, room, 0, nullptr);
	log().clear();
	shadow_do_frame();
	EXPECT_EQ(shadow_count(), 8);
	std::vector<BatchVertex> v = drawn();
	EXPECT_EQ(v.size(), 8u * 6u);
	for (const BatchVertex &bv : v)
		EXPECT_LT(bv.x, screen_x(2.5f)) << "the ninth caster has no shadow";

	shadows_enabled = 0;
	log().clear();
	shadow_do_frame();
	EXPECT_EQ(shadow_count(), 0);
	EXPECT_TRUE(drawn().empty());
}

TEST_F(ShadowTest, OnlyUpwardOrdinaryFacesReceiveAShadow)
{
	struct Case {
		const char *what;
		uint32_t flags;
		int16_t portal;
		bool wall;
		bool drawn;
	} cases[] = {
		{"floor", 0x100, 0, false, true},
		{"liquid surface", 0x100 | FACE_LIQUID, 0, false, false},
		{"alpha-tested", 0x100 | FACE_SEE_THROUGH, 0, false, false},
		{"portal", 0x100, 2, false, false},
		{"wall", 0x100, 0, true, false},
	};
	for (const Case &c : cases) {
		SolidBuilder b;
		Room *room = b.add_room();
		GFace *f = c.wall ? b.add_quad(room, 0, 0.0f, -1, 1, -10, 10, Vector3{1, 0, 0}, 0)
				  : b.add_quad(room, 1, 0.0f, -10, 10, -10, 10, Vector3{0, 1, 0}, 0, -1, 0.25f, c.flags);
		f->attributes.portal = c.portal;
		room_rebuild_tree(room);
		begin(6.0f, 0.5f);
		shadow_cast(room, caster(Vector3{0, 1, 0}), 1.0f);
		EXPECT_EQ(!drawn().empty(), c.drawn) << c.what;
		gr_close();
	}
}

TEST_F(ShadowTest, FloorOfFortyCornersInsideTheShadowKeepsEveryCorner)
{
	Room *room = sb.add_room();
	std::vector<BuildCorner> ring(40);
	for (int i = 0; i < 40; i++) {
		const float a = 6.2831853f * float(i) / 40.0f;
		ring[size_t(i)].pos = Vector3{0.5f * std::cos(a), 0, 0.5f * std::sin(a)};
	}
	sb.add_face(room, ring, Vector3{0, 1, 0}, 0);
	begin(6.0f);
	shadow_cast(room, caster(Vector3{0, 1, 0}), 1.0f);
	EXPECT_EQ(drawn().size(), 3u * 38u);
}

TEST_F(ShadowTest, ShadowNearADoorwaySpillsIntoTheNextRoomOnlyThroughAnOverlappingPortal)
{
	Room *a = sb.add_room();
	Room *b = sb.add_room();
	floor(a, -10, 0);
	floor(b, 0, 10);
	Portal *p = sb.add_portal(a, b);
	p->box_min = Vector3{0, 0, -10};
	p->box_max = Vector3{0, 5, 10};
	struct Case {
		float x;
		bool spills;
	} cases[] = {{-0.3f, true}, {-3.0f, false}};
	for (const Case &c : cases) {
		begin(6.0f);
		shadow_cast(a, caster(Vector3{c.x, 1, 0}), 1.0f);
		const std::vector<BatchVertex> v = drawn();
		ASSERT_FALSE(v.empty());
		const bool beyond = std::any_of(v.begin(), v.end(), [](const BatchVertex &bv) {
			return bv.x > screen_x(0.0f) + 1.0f;
		});
		EXPECT_EQ(beyond, c.spills) << c.x;
		gr_close();
	}
}

TEST_F(ShadowTest, MoverBrushUnderTheCasterGetsItAtFullStrength)
{
	Room *room = sb.add_room();
	floor(room, -10, 10);
	// A small platform in its own frame, standing at (0.2, 0.5, 0) turned a quarter about y.
	SolidBuilder platform;
	platform.add_quad(nullptr, 1, 0.0f, -0.3f, 0.3f, -0.2f, 0.2f, Vector3{0, 1, 0}, 0);
	const Matrix3 quarter{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
	movers.push_back(ShadowMover{&platform.solid, Vector3{0.2f, 0.5f, 0}, quarter});
	begin(11.0f);
	shadow_cast(room, caster(Vector3{0, 1, 0}), 0.5f);
	const std::vector<BatchVertex> v = drawn();
	std::vector<BatchVertex> full;
	for (const BatchVertex &bv : v) {
		if ((bv.diffuse >> 24) == 255)
			full.push_back(bv);
		else
			EXPECT_EQ(int(bv.diffuse >> 24), 128) << "the floor keeps the caster's fade";
	}
	ASSERT_FALSE(full.empty());
	// Turned, the platform's local z (-0.3 .. 0.3) runs along the world's x.
	for (const BatchVertex &bv : full) {
		float sx0 = 0, sx1 = 0, sy = 0;
		ASSERT_TRUE(gr_project_point(Vector3{-0.1f, 0.5f, 0}, &sx0, &sy));
		ASSERT_TRUE(gr_project_point(Vector3{0.5f, 0.5f, 0}, &sx1, &sy));
		EXPECT_GE(bv.x, sx0 - 0.5f);
		EXPECT_LE(bv.x, sx1 + 0.5f);
	}
}

} // namespace
