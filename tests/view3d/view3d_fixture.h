#pragma once
// A Direct3D-mode view at the origin looking along +z, with the screen values
// the view reads put back to their defaults around each test.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/view.h"

inline std::ostream &operator<<(std::ostream &os, const Vector3 &v)
{
	return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

inline ::testing::AssertionResult vec_near(const Vector3 &a, const Vector3 &b, float tol)
{
	if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << a << " is not within " << tol << " of " << b;
}
#define EXPECT_VEC_NEAR(a, b, tol) EXPECT_TRUE(vec_near((a), (b), (tol)))

class View3dTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		saved_mode_ = gr_screen.mode;
		saved_fog_ = mesh_fog_scale;
		saved_depth_ = mesh_depth_scale;
		gr_screen.mode = GR_API_DIRECT3D;
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		grclip_reset_pool();
		grclip_reset_large_pool();
	}
	void TearDown() override
	{
		gr_screen.mode = saved_mode_;
		mesh_fog_scale = saved_fog_;
		mesh_depth_scale = saved_depth_;
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		grclip_reset_pool();
		grclip_reset_large_pool();
	}

	// A clip rectangle and a view at the origin along +z (fov 90 unless given).
	static void setup(int w, int h, float far_distance, float fov = 90.0f, int perspective = 1)
	{
		gr_view_screen.clip_w = w;
		gr_view_screen.clip_h = h;
		gr_set_far_clip(far_distance);
		gr_setup_3d(vec_zero, mat_identity, fov, 1, perspective);
	}

	static RenderVertex rotated(const Vector3 &p)
	{
		RenderVertex v{};
		gr_rotate_vertex(&v, p);
		return v;
	}

private:
	int saved_mode_ = 0;
	float saved_fog_ = 0.0f, saved_depth_ = 0.0f;
};
