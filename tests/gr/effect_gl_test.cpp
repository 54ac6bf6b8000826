// An effect file made by the writer, loaded, played and drawn piece by piece
// through the effect back end on the OpenGL device, read back pixel by pixel;
// the frame is kept as a screenshot for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/effect_instance.h"
#include "ksdk/geom/effect_mesh.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "platform/plat_window.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/kfx_writer.h"
#include "tests/support/test_support.h"

namespace {

constexpr int W = 256, H = 192;

class EffectGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;

	void SetUp() override
	{
		effect_particles_reset();
		kfx::KfxWriter w;
		kfx::Object quad;
		quad.name = "quad";
		quad.vertex_count = 4;
		quad.faces = {{0, 1, 2}, {0, 2, 3}};
		quad.flags = 0x10; // fully lit
		quad.frame_count = 30;
		quad.frames.resize(30);
		quad.frames[0].scale = {0.01f, 0.01f, 0.01f};
		quad.frames[0].vertices = {-150, -150, 0, -150, 150, 0, 150, 150, 0, 150, -150, 0};
		// Moves right by 3 over the effect's two seconds.
		for (int i = 0; i < 30; i++)
			quad.frames[size_t(i)].position = {float(i) * 0.1f, 0, 0};
		w.objects.push_back(quad);
		dir.write("quad.kfx", w.bytes());
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kfx", 0);
		window = plat_window_create("effect test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
	}

	void TearDown() override
	{
		effect_unload_all();
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		gl_test_end(window);
	}

	std::vector<uint32_t> read()
	{
		std::vector<uint32_t> px(size_t(W) * H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
		return px;
	}

	uint32_t at(const std::vector<uint32_t> &px, const Vector3 &p)
	{
		float x = 0, y = 0;
		EXPECT_TRUE(gr_project_point(p, &x, &y));
		return px[size_t(int(y)) * W + size_t(int(x))];
	}
};

bool lit(uint32_t c)
{
	return (c & 0xffffff) != 0;
}

TEST_F(EffectGlTest, APlayedEffectDrawsWhereItsFramesPutIt)
{
	EffectInstance inst(effect_load("quad.kfx", 0));
	inst.flags = 0;
	inst.time = inst.frame = 0.0f;
	const Vector3 where{-2, 0, 10};
	for (float dt : {0.0f, 1.0f}) {
		ASSERT_TRUE(effect_instance_update(&inst, dt, &where, &mat_identity));
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		gr_setup_3d(vec_zero, mat_identity, 90.0f, 1, 1);
		for (int i = 0; i < effect_sub_count(inst.effect); i++)
			effect_render_sub(&inst, i, &where, &mat_identity);
		const std::vector<uint32_t> px = read();
		// At 1 s the frames have moved the quad 1.5 to the right.
		const float x = where.x + (dt > 0.0f ? 1.5f : 0.0f);
		EXPECT_TRUE(lit(at(px, {x, 0, 10}))) << dt;
		EXPECT_TRUE(lit(at(px, {x + 1.3f, 1.3f, 10}))) << dt;
		EXPECT_FALSE(lit(at(px, {x + 1.8f, 0, 10}))) << dt;
		EXPECT_FALSE(lit(at(px, {x - 1.8f, 0, 10}))) << dt;
		if (dt > 0.0f) {
			gr_screenshot("effect_quad", false, PATH_TYPE_SEARCH_ALL);
			std::ofstream(std::filesystem::temp_directory_path() / "effect_quad.tga", std::ios::binary)
				<< dir.read("effect_quad.tga");
		}
	}
	// Stopped without hold: nothing more is drawn.
	effect_instance_update(&inst, 5.0f, &where, &mat_identity);
	gr_set_color(0, 0, 0, 255);
	gr_clear();
	for (int i = 0; i < effect_sub_count(inst.effect); i++)
		effect_render_sub(&inst, i, &where, &mat_identity);
	EXPECT_FALSE(lit(at(read(), {where.x + 3.0f, 0, 10})));
}

} // namespace
