#include <cfloat>
#include <cmath>
#include <vector>

#include "tests/view3d/view3d_fixture.h"

namespace {

using ViewSetup = View3dTest;
using ViewProject = View3dTest;
using ViewTransform = View3dTest;
using ViewCull = View3dTest;

TEST_F(ViewSetup, ScalesDepthRangeAndPlanes)
{
	// A 640 x 480 clip at aspect 1.0 makes the view 0.75 as high as it is wide.
	struct Case {
		float fov;
		int perspective;
		float far_distance;
		float t;           // half-size of the view at unit distance
		float w_far;
		float depth_scale; // 0.000588 / tan(fov in degrees / 2)
		int planes;
	} cases[] = {
	    {90.0f, 1, 0.0f, 1.0f, 31.25f, 0.000588f, 5},
	    {60.0f, 1, 0.0f, 0.57735027f, 31.25f, 0.0010184457f, 5},
	    // Below 2 the fov is the tangent itself, but the depth scale still reads degrees.
	    {1.5f, 1, 0.0f, 1.5f, 31.25f, 0.044917f, 5},
	    {90.0f, 1, 200.0f, 1.0f, 200.0f, 0.000588f, 6},
	    {90.0f, 1, 5000.0f, 1.0f, 1000.0f, 0.000588f, 6},
	    // Far clipping on below 31.25 keeps the depth range at 31.25.
	    {90.0f, 1, 20.0f, 1.0f, 31.25f, 0.000588f, 6},
	    // Parallel: half the view width in world units; no near or far plane.
	    {10.0f, 0, 200.0f, 5.0f, 200.0f, 0.000588f, 4},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "fov " << c.fov << " perspective " << c.perspective << " far "
						<< c.far_distance);
		setup(640, 480, c.far_distance, c.fov, c.perspective);
		const float k = c.perspective ? 0.98f / c.w_far : 0.98f;
		EXPECT_FLOAT_EQ(gr_view.w_far, c.w_far);
		EXPECT_NEAR(gr_view.sx, k / c.t, 1e-5f * k / c.t);
		EXPECT_NEAR(gr_view.sy, k / (c.t * 0.75f), 1e-5f * k / c.t);
		EXPECT_FLOAT_EQ(gr_view.sz, k);
		EXPECT_NEAR(gr_view.depth_scale, c.depth_scale, c.depth_scale * 1e-4f);
		EXPECT_EQ(mesh_depth_scale, gr_view.depth_scale);
		EXPECT_EQ(gr_view.plane_count, c.planes);
	}
}

TEST_F(ViewSetup, DepthReachesPointNinetyEightAtTheRange)
{
	setup(640, 480, 0.0f);
	EXPECT_FLOAT_EQ(rotated({0, 0, 31.25f}).z, 0.98f);
	setup(640, 480, 100.0f);
	EXPECT_FLOAT_EQ(rotated({0, 0, 100.0f}).z, 0.98f);
	EXPECT_FLOAT_EQ(gr_vertex_view_distance(rotated({0, 0, 40.0f})), 40.0f);
}

TEST_F(ViewSetup, FarClipSwitchesAndTheRangeFollowsAtTheNextSetup)
{
	setup(640, 480, 0.0f);
	gr_set_far_clip(80.0f);
	EXPECT_EQ(gr_view.far_clip_on, 1);
	EXPECT_EQ(gr_view.plane_count, 6);
	EXPECT_FLOAT_EQ(gr_view.w_far, 31.25f);
	EXPECT_EQ(rotated({0, 0, 81.0f}).codes, GR_CODE_FAR);
	gr_setup_3d(vec_zero, mat_identity, 90.0f, 1, 1);
	EXPECT_FLOAT_EQ(gr_view.w_far, 80.0f);

	gr_set_far_clip(1.0f);
	EXPECT_EQ(gr_view.far_clip_on, 0);
	EXPECT_EQ(gr_view.far_distance, 0.0f);
	EXPECT_EQ(gr_view.plane_count, 5);
	EXPECT_EQ(rotated({0, 0, 500.0f}).codes, 0);
}

TEST_F(ViewSetup, ScreenMappingFogScaleAndDepthClear)
{
	static int cleared = -1;
	gr_view_screen.clip_x = 100;
	gr_view_screen.clip_y = 50;
	gr_view_screen.fog_on = 1;
	gr_view_screen.fog_far = 60.0f;
	gr_view_screen.zbuffer_clear = [](int flag) { cleared = flag; };
	setup(200, 100, 0.0f);
	EXPECT_EQ(cleared, 1);
	EXPECT_FLOAT_EQ(gr_view.cx, 100.0f);
	EXPECT_FLOAT_EQ(gr_view.cy, 50.0f);
	EXPECT_FLOAT_EQ(gr_view.x_offset, 200.0f);
	EXPECT_FLOAT_EQ(gr_view.y_offset, 100.0f);
	EXPECT_FLOAT_EQ(gr_view.y_scale, -50.0f);
	EXPECT_FLOAT_EQ(gr_view_screen.fog_scale, 255.0f / (gr_view.sz * 60.0f));
	EXPECT_EQ(mesh_fog_scale, gr_view_screen.fog_scale);

	// The pool of clip temporaries is emptied by every set-up.
	ASSERT_NE(grclip_alloc_vertex(), nullptr);
	gr_setup_3d(vec_zero, mat_identity, 90.0f, 0, 1);
	EXPECT_EQ(cleared, 0);
	EXPECT_EQ(grclip_pool_in_use(), 0);
}

TEST_F(ViewSetup, NothingHappensOutsideDirect3D)
{
	setup(640, 480, 0.0f);
	const float sx = gr_view.sx;
	gr_screen.mode = GR_API_NONE;
	gr_setup_3d({5, 5, 5}, mat_identity, 30.0f, 1, 1);
	EXPECT_EQ(gr_view.sx, sx);
	EXPECT_EQ(gr_view.base_eye, vec_zero);

	RenderVertex v{};
	v.codes = 0x55;
	EXPECT_EQ(gr_rotate_vertex(&v, {100, 0, -5}), 0);
	EXPECT_EQ(gr_vertex_codes(&v), 0);
	EXPECT_EQ(v.codes, 0x55);
	EXPECT_EQ(gr_project_vertex(&v), 0);
	float x, y;
	EXPECT_FALSE(gr_project_point({0, 0, 10}, &x, &y));
	EXPECT_FALSE(gr_push_transform(vec_zero, mat_identity));
	EXPECT_EQ(gr_distance_scale({0, 0, 10}), 0.0f);
}

TEST_F(ViewProject, ClipCodes)
{
	// The view covers |x| <= z and |y| <= 0.75 z; far clip at 100.
	setup(640, 480, 100.0f);
	constexpr uint8_t SIDES = GR_CODE_LEFT | GR_CODE_RIGHT | GR_CODE_BOTTOM | GR_CODE_TOP;
	struct Case {
		Vector3 p;
		uint8_t codes;
	} cases[] = {
	    {{0, 0, 10}, 0},
	    {{-11, 0, 10}, GR_CODE_LEFT},
	    {{11, 0, 10}, GR_CODE_RIGHT},
	    {{0, -8, 10}, GR_CODE_BOTTOM},
	    {{0, 8, 10}, GR_CODE_TOP},
	    {{11, 8, 10}, GR_CODE_RIGHT | GR_CODE_TOP},
	    // The comparisons are strict: a point on an edge is inside.
	    {{10, 0, 10}, 0},
	    {{0, 0, 100.0f}, 0},
	    {{0, 0, 101}, GR_CODE_FAR},
	    {{0, 0, 0}, GR_CODE_BEHIND},
	    {{0, 0, -1}, GR_CODE_BEHIND | SIDES},
	    {{NAN, 0, 10}, GR_CODE_BEHIND},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "point " << c.p);
		RenderVertex v{};
		v.flags = 0xFF;
		EXPECT_EQ(gr_rotate_vertex(&v, c.p), c.codes);
		EXPECT_EQ(v.codes, c.codes);
		EXPECT_EQ(v.flags, 0);
		v.codes = 0;
		EXPECT_EQ(gr_vertex_codes(&v), c.codes);
	}
}

TEST_F(ViewProject, ParallelViewHasFixedDepthAndSideCodesOnly)
{
	setup(640, 480, 100.0f, 20.0f, 0); // 20 units wide, 15 high
	EXPECT_EQ(gr_view.plane_count, 4);
	for (const Vector3 &p : {Vector3{0, 0, -50}, Vector3{3, 2, 500}, Vector3{-9, -7, 0}}) {
		RenderVertex v = rotated(p);
		EXPECT_EQ(v.z, 0.98f);
		EXPECT_EQ(v.codes, 0) << p;
	}
	EXPECT_EQ(rotated({11, 0, -50}).codes, GR_CODE_RIGHT);
	EXPECT_EQ(rotated({0, -8, 1000}).codes, GR_CODE_BOTTOM);
	RenderVertex v = rotated({5, 3.75f, 7});
	gr_project_vertex(&v);
	EXPECT_NEAR(v.sx, 480.0f, 1e-3f);
	EXPECT_NEAR(v.sy, 120.0f, 1e-3f);
}

TEST_F(ViewProject, ScreenPositionsDepthAndRefusals)
{
	setup(640, 480, 0.0f);
	const float z10 = 10.0f * gr_view.sz;
	struct Case {
		Vector3 p;
		uint8_t software_clipping;
		float bias;
		uint8_t flags;
		float sx, sy, rhw;
	} cases[] = {
	    {{0, 0, 10}, 1, 0, GR_VERTEX_PROJECTED, 320, 240, 1 / z10},
	    {{10, 7.5f, 10}, 1, 0, GR_VERTEX_PROJECTED, 640, 0, 1 / z10},
	    {{-5, -3.75f, 10}, 1, 0, GR_VERTEX_PROJECTED, 160, 360, 1 / z10},
	    // Software clipping holds the screen position to the clip rectangle.
	    {{20, -15, 10}, 1, 0, GR_VERTEX_PROJECTED, 640, 480, 1 / z10},
	    {{20, -15, 10}, 0, 0, GR_VERTEX_PROJECTED, 960, 720, 1 / z10},
	    // Behind the eye: refused, the old screen position stays.
	    {{0, 0, -5}, 1, 0, GR_VERTEX_BEHIND, -1, -1, -1},
	    {{0, 0, 0}, 1, 0, GR_VERTEX_BEHIND, -1, -1, -1},
	    {{0, 0, 0}, 0, 0, GR_VERTEX_PROJECTED, 320, 240, FLT_MAX},
	    // A depth bias pulls rhw of distant vertices, never their screen position.
	    {{0, 0, 10}, 1, 0.01f, GR_VERTEX_PROJECTED, 320, 240, 1 / (z10 - 0.01f)},
	    {{0, 0, 1}, 1, 0.1f, GR_VERTEX_PROJECTED, 320, 240, 1 / (z10 / 10)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "point " << c.p << " sw " << (int)c.software_clipping << " bias "
						<< c.bias);
		gr_view_screen.software_clipping = c.software_clipping;
		gr_view.depth_bias = c.bias;
		RenderVertex v = rotated(c.p);
		v.sx = v.sy = v.rhw = -1;
		EXPECT_EQ(gr_project_vertex(&v), c.flags);
		EXPECT_NEAR(v.sx, c.sx, 1e-3f);
		EXPECT_NEAR(v.sy, c.sy, 1e-3f);
		EXPECT_FLOAT_EQ(v.rhw, c.rhw);
		// A vertex already projected or refused is left alone.
		v.sx = 12345;
		EXPECT_EQ(gr_project_vertex(&v), c.flags);
		EXPECT_EQ(v.sx, 12345);
	}
}

TEST_F(ViewProject, ProjectPointAndScreenRaysAgree)
{
	gr_view_screen.clip_x = 40;
	gr_view_screen.clip_y = 30;
	gr_view_screen.clip_w = 400;
	gr_view_screen.clip_h = 300;
	gr_view_screen.aspect = 1.2f;
	gr_setup_3d({3, -2, 7}, Matrix3(0.3f, 0.2f, -1.1f), 75.0f, 1, 1);

	float x, y;
	EXPECT_FALSE(gr_project_point({3, -2, 7}, &x, &y)); // the eye itself
	// The ray through a screen point (from the clip origin) passes back through it.
	for (const float sx : {1.0f, 37.0f, 200.0f, 398.0f}) {
		for (const float sy : {1.0f, 150.0f, 298.0f}) {
			GrRay ray;
			gr_screen_ray(&ray, sx, sy);
			EXPECT_NEAR(ray.direction.length(), 1.0f, 1e-5f);
			EXPECT_VEC_NEAR(ray.origin, (Vector3{3, -2, 7}), 0);
			ASSERT_TRUE(gr_project_point(ray.origin + ray.direction * 5.0f, &x, &y)) << sx << "," << sy;
			EXPECT_NEAR(x, sx + 40, 2e-3f);
			EXPECT_NEAR(y, sy + 30, 2e-3f);
		}
	}
	Vector3 eye;
	Matrix3 orient;
	gr_get_view(&eye, &orient);
	EXPECT_EQ(eye, (Vector3{3, -2, 7}));
	GrRay centre;
	gr_screen_ray(&centre, 200, 150);
	EXPECT_VEC_NEAR(centre.direction, orient.fvec, 1e-6f);
}

TEST_F(ViewProject, ScalesAndFacing)
{
	setup(640, 480, 0.0f);
	EXPECT_FLOAT_EQ(gr_distance_scale({0, 6, 8}), 10.0f); // half-width at distance 10 (fov 90)
	EXPECT_FLOAT_EQ(gr_projected_size(rotated({0, 0, 10}), 2.0f), 64.0f);
	EXPECT_FLOAT_EQ(gr_depth_units(10.0f), 10.0f * gr_view.sz);

	const Plane facing({0, 0, -1}, {0, 0, 5}), away({0, 0, 1}, {0, 0, 5});
	EXPECT_TRUE(gr_point_visible(facing));
	EXPECT_FALSE(gr_point_visible(away));
	EXPECT_TRUE(gr_normal_faces_eye({0, 0, -1}, {0, 0, 5}));
	EXPECT_FALSE(gr_normal_faces_eye({0, 0, 1}, {0, 0, 5}));

	// Parallel views compare the normal with the view direction only.
	setup(640, 480, 0.0f, 20.0f, 0);
	EXPECT_TRUE(gr_point_visible(Plane({0, 0, -1}, {0, 0, -5})));
	EXPECT_FALSE(gr_normal_faces_eye({0, 0, 1}, {0, 0, -5}));
}

TEST_F(ViewTransform, LocalFramesMatchTheirWorldPoints)
{
	setup(640, 480, 100.0f);
	gr_setup_3d({1, 2, -3}, Matrix3(0.1f, 0.4f, 0.7f), 90.0f, 1, 1);
	const Vector3 p1{4, -1, 20}, p2{-2, 3, 1};
	const Matrix3 r1(0.5f, -0.3f, 1.2f), r2(-0.8f, 0.6f, 0.1f);
	const Vector3 local{1.5f, -0.5f, 2.0f};
	// The point in world terms: through the inner frame, then the outer.
	const Vector3 world = (local.unrotated(r2) + p2).unrotated(r1) + p1;
	const RenderVertex expect = rotated(world);

	ASSERT_TRUE(gr_push_transform(p1, r1));
	ASSERT_TRUE(gr_push_transform(p2, r2));
	EXPECT_EQ(gr_transform_depth(), 2);
	RenderVertex got = rotated(local);
	EXPECT_NEAR(got.x, expect.x, 1e-5f);
	EXPECT_NEAR(got.y, expect.y, 1e-5f);
	EXPECT_NEAR(got.z, expect.z, 1e-5f);
	EXPECT_EQ(got.codes, expect.codes);
	// The accumulated frame takes local points to the world.
	EXPECT_VEC_NEAR(local.unrotated(gr_view.local_orient) + gr_view.local_pos, world, 1e-4f);
	// Culling and the view itself stay in world space.
	Vector3 eye;
	gr_get_view(&eye, nullptr);
	EXPECT_EQ(eye, (Vector3{1, 2, -3}));

	EXPECT_TRUE(gr_pop_transform());
	EXPECT_TRUE(gr_pop_transform());
	EXPECT_EQ(gr_transform_depth(), 0);
	got = rotated(world);
	EXPECT_EQ(got.x, expect.x);
	EXPECT_EQ(got.z, expect.z);
}

TEST_F(ViewTransform, SixthPushIsRefusedAndItsPopBalances)
{
	setup(640, 480, 0.0f);
	const Vector3 step{0, 0, 1};
	for (int i = 0; i < GR_TRANSFORM_STACK_SIZE; i++)
		ASSERT_TRUE(gr_push_transform(step, mat_identity));
	const RenderVertex at_five = rotated({0, 0, 5});
	EXPECT_FLOAT_EQ(at_five.z, rotated({0, 0, 0}).z + 5 * gr_view.sz);

	// Two more pushes are refused; nothing past the stack is written.
	EXPECT_FALSE(gr_push_transform(step, mat_identity));
	EXPECT_FALSE(gr_push_transform(step, mat_identity));
	EXPECT_EQ(gr_transform_depth(), GR_TRANSFORM_STACK_SIZE);
	EXPECT_EQ(rotated({0, 0, 5}).z, at_five.z);
	// Their pops take back the refusals and leave the fifth frame in place.
	EXPECT_TRUE(gr_pop_transform());
	EXPECT_TRUE(gr_pop_transform());
	EXPECT_EQ(gr_transform_depth(), GR_TRANSFORM_STACK_SIZE);
	EXPECT_EQ(rotated({0, 0, 5}).z, at_five.z);

	for (int i = 0; i < GR_TRANSFORM_STACK_SIZE; i++)
		EXPECT_TRUE(gr_pop_transform());
	EXPECT_FALSE(gr_pop_transform());
	EXPECT_EQ(gr_transform_depth(), 0);
	EXPECT_FLOAT_EQ(rotated({0, 0, 5}).z, 5 * gr_view.sz);
}

TEST_F(ViewCull, SpheresAgainstEveryPlane)
{
	setup(640, 480, 100.0f);
	struct Case {
		Vector3 centre;
		float radius;
		bool culled;
	} cases[] = {
	    {{0, 0, 10}, 1, false},   {{-20, 0, 10}, 1, true},   {{20, 0, 10}, 1, true},
	    {{0, -20, 10}, 1, true},  {{0, 20, 10}, 1, true},    {{-20, 0, 10}, 8, false},
	    {{0, 0, 105}, 4, true},   {{0, 0, 105}, 6, false},
	    // Exactly the radius outside the near plane is not culled.
	    {{0, 0, -2}, 2, false},   {{0, 0, -2}, 1.999f, true},
	};
	for (const Case &c : cases)
		EXPECT_EQ(gr_sphere_culled(c.centre, c.radius), c.culled) << c.centre << " r " << c.radius;
}

TEST_F(ViewCull, BoxesAgainstThePlanes)
{
	setup(640, 480, 100.0f);
	struct Case {
		Vector3 min, max;
		bool culled;
		int in_view2;
	} cases[] = {
	    {{-1, -1, 9}, {1, 1, 11}, false, -1},
	    {{-15, -1, 9}, {-5, 1, 11}, false, 0},  // crosses the left plane
	    {{-25, -1, 9}, {-15, 1, 11}, true, 1},  // wholly left
	    {{-1, -1, 90}, {1, 1, 110}, false, 0},  // crosses the far plane
	    {{-1, -1, 101}, {1, 1, 110}, true, 1},
	    {{-1, -1, -3}, {1, 1, -1}, true, 1},    // behind the eye
	    {{-1, -1, -2}, {1, 1, 0}, false, 0},    // touching the near plane
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.min << " .. " << c.max);
		EXPECT_EQ(gr_box_in_view(c.min, c.max), c.culled);
		EXPECT_EQ(gr_box_in_view2(c.min, c.max), c.in_view2);
		unsigned mask = (1u << gr_view.plane_count) - 1;
		EXPECT_EQ(gr_box_cull_masked(c.min, c.max, &mask), c.culled);
	}

	// A box crossing only the left plane (slot 0) narrows the mask to that plane,
	// and a plane left out of the mask is not tested.
	unsigned mask = 0x3F;
	EXPECT_FALSE(gr_box_cull_masked({-15, -1, 9}, {-5, 1, 11}, &mask));
	EXPECT_EQ(mask, 1u);
	mask = 0x3E;
	EXPECT_FALSE(gr_box_cull_masked({-25, -1, 9}, {-15, 1, 11}, &mask));
	EXPECT_EQ(mask, 0u);
	mask = 0x3F;
	EXPECT_TRUE(gr_box_cull_masked({-25, -1, 9}, {-15, 1, 11}, &mask));
	EXPECT_EQ(mask, 0x3Fu);
}

TEST_F(ViewCull, LocalBoxesUseTheirFrame)
{
	setup(640, 480, 100.0f);
	const Vector3 min{-50, -0.5f, -0.5f}, max{50, 0.5f, 0.5f};
	// Lying across the view behind the eye: culled.
	EXPECT_TRUE(gr_box_in_view_local(mat_identity, {0, 0, -60}, min, max));
	// Turned a quarter about y, its long axis points along z into the view.
	const Matrix3 turned(0.0f, 0.0f, 1.5707964f);
	EXPECT_FALSE(gr_box_in_view_local(turned, {0, 0, -40}, min, max));
	EXPECT_TRUE(gr_box_in_view_local(turned, {0, 0, -60}, min, max));
	// An identity frame agrees with the world test.
	for (const Vector3 &p : {Vector3{0, 0, 10}, Vector3{-30, 0, 10}, Vector3{0, 0, -2}}) {
		const Vector3 lo{-1, -1, -1}, hi{1, 1, 1};
		EXPECT_EQ(gr_box_in_view_local(mat_identity, p, lo, hi), gr_box_in_view(p + lo, p + hi)) << p;
	}
}

TEST_F(ViewCull, InstanceViewNarrowsTheSidePlanes)
{
	setup(640, 480, 100.0f);
	GrRay upper_left, lower_right;
	gr_screen_ray(&upper_left, 160, 120);
	gr_screen_ray(&lower_right, 480, 360);
	const Vector3 a = upper_left.direction * 20.0f, b = lower_right.direction * 20.0f;
	EXPECT_FALSE(gr_sphere_culled(b, 0.5f));

	// Only the upper left quarter of the screen; the low byte of reset is clear.
	gr_start_instance_view(0x100, 0, 0, 320, 240);
	EXPECT_EQ(gr_view.plane_count, 6);
	EXPECT_FALSE(gr_sphere_culled(a, 0.5f));
	EXPECT_TRUE(gr_sphere_culled(b, 0.5f));
	EXPECT_TRUE(gr_sphere_culled({0, 0, 120}, 0.5f)); // the far plane stays
	EXPECT_EQ(gr_view.planes[0].code, GR_CODE_LEFT);
	EXPECT_EQ(gr_view.planes[3].code, GR_CODE_TOP);

	gr_start_instance_view(1, 0, 0, 0, 0);
	EXPECT_FALSE(gr_sphere_culled(b, 0.5f));
}

} // namespace
