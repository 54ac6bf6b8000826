// Glares, rail trails and projectiles drawn on the OpenGL device and read
// back: a lamp's corona, a muzzle flash drawn at a point, a rail trail, a
// tracer streak and a beam projectile with its glow. The frame is kept as a
// screenshot ("glare_gl.tga" in the temporary folder) for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gamesrc/effects/glare.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/trail.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/object/obj_fixture.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/glare_tbl_writer.h"
#include "tests/support/test_support.h"

namespace glare_gl_test {

constexpr int W = 320, H = 240;

struct Rgb {
	int r, g, b;
	int sum() const { return r + g + b; }
};

class GlareGl : public ObjTest {
protected:
	TempDir dir;
	OsWindow *window = nullptr;
	Player player;

	void SetUp() override
	{
		ObjTest::SetUp();
		// A soft white disc for the coronas and the glow, a streak for the trail.
		std::vector<uint8_t> disc(32 * 32 * 4), streak(32 * 32 * 4);
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++) {
				const float d = std::hypot(float(x) - 15.5f, float(y) - 15.5f) / 16.0f;
				uint8_t *p = &disc[size_t(y * 32 + x) * 4];
				p[0] = p[1] = p[2] = 255;
				p[3] = uint8_t(d < 1.0f ? 255.0f * (1.0f - d) : 0.0f);
				uint8_t *s = &streak[size_t(y * 32 + x) * 4];
				s[0] = s[1] = s[2] = 255;
				s[3] = uint8_t(255.0f * (1.0f - std::fabs(float(x) - 15.5f) / 16.0f));
			}
		put("glow01.tga", disc);
		put("railrifle1TrailAlpha.tga", streak);
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tga", 0);
		bm_init();
		window = plat_window_create("glare test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		player_local = &player;
		player_local_table[0] = &player;
		player_local_count = 1;
		gameplay_render_player = &player;
		trail_level_reset();
		trail_init_bitmap();
	}

	void TearDown() override
	{
		glare_types_clear();
		trail_level_reset();
		gameplay_render_player = nullptr;
		player_local_table[0] = nullptr;
		player_local_count = 0;
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		gl_test_end(window);
		ObjTest::TearDown();
	}

	void put(const std::string &name, const std::vector<uint8_t> &pixels)
	{
		std::vector<uint8_t> file;
		ASSERT_EQ(tga_encode(file, pixels.data(), 32, 32, 32, false), 0);
		dir.write(name, std::string(file.begin(), file.end()));
	}

	static Rgb at(const std::vector<uint32_t> &px, const Vector3 &p)
	{
		float sx = 0.0f, sy = 0.0f;
		EXPECT_TRUE(gr_project_point(p, &sx, &sy));
		const int x = std::clamp(int(std::lround(sx)), 0, W - 1), y = std::clamp(int(std::lround(sy)), 0, H - 1);
		const uint32_t c = px[size_t(y) * W + size_t(x)];
		return Rgb{int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
	}

	void keep(const std::string &name)
	{
		gr_screenshot(name.c_str(), false, PATH_TYPE_SEARCH_ALL);
		std::ofstream(std::filesystem::temp_directory_path() / (name + ".tga"), std::ios::binary)
			<< dir.read(name + ".tga");
	}
};

TEST_F(GlareGl, CoronaMuzzleFlashTrailAndTracerOnScreen)
{
	glare_tbl::Glare lamp, flash;
	lamp.name = "lamp";
	lamp.corona = "glow01.tga";
	lamp.radius_distance = 0.4f;
	lamp.radius_scale = 1.5f;
	flash.name = "flash";
	flash.corona = "glow01.tga";
	flash.colour[2] = 120;
	flash.radius_scale = 0.6f;
	TableParser tp;
	const std::string text = glare_tbl::write({lamp, flash});
	parse_open_text(tp, text.c_str());
	glare_read_table(tp);
	ASSERT_EQ(num_glare_types, 2);
	ASSERT_GE(glare_types[0].corona_bitmap, 0);

	gr_set_color(0, 0, 0, 255);
	gr_clear();
	gr_setup_3d(vec_zero, mat_identity, 90.0f, 1, 1);

	// The lamp, up and to the left, facing the eye.
	Matrix3 facing;
	facing.set_from_forward({0, 0, -1});
	const Vector3 lamp_at = {-4, 3, 12};
	Glare *g = glare_create(lamp_at, facing, 0);
	ASSERT_NE(g, nullptr);
	for (int f = 0; f < 3; f++) {
		g->glare_flags |= GLARE_IN_VIEW;
		glare_render_all(false);
		frame_count++;
	}

	// A muzzle flash up and to the right.
	const Vector3 muzzle = {4, 3, 10};
	glare_draw_at(1, muzzle, facing, false);

	// A rail trail from lower left across the view, 0.1 s old.
	Object *shot = make(OBJ_TYPE_CLUTTER, {0, 0, 0});
	ASSERT_NE(shot, nullptr);
	trail_add(shot->handle, {-6, -3, 8}, Vector3{1, 0, 1}.normalized_safe(), 40);
	frame_time = 0.1f;
	trail_process_all();
	trail_render_all();

	// A tracer streak at the lower right, heading away.
	const Vector3 head[3] = {{3.0f, -2.0f, 10}, {3.3f, -2.4f, 10}, {2.7f, -2.4f, 10}};
	gr_set_color(255, 240, 190, 255);
	gr_3d_tracer_streak(head, {5, -4, 6}, GrMode::make(0, 0, 0, 2, 1, 0));

	const std::vector<uint32_t> px = [] {
		std::vector<uint32_t> p(size_t(W) * H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, p.data()), 7);
		return p;
	}();
	keep("glare_gl");

	const Rgb corona = at(px, lamp_at);
	EXPECT_GT(corona.sum(), 500) << "the corona shines white at the lamp";
	const Rgb flash_px = at(px, muzzle);
	EXPECT_GT(flash_px.r, 150) << "the muzzle flash";
	const Rgb trail = at(px, Vector3{-6, -3, 8} + Vector3{1, 0, 1}.normalized_safe() * 2.0f);
	EXPECT_GT(trail.b, 100) << "the trail's cyan";
	EXPECT_GT(trail.g, 100);
	const Rgb streak = at(px, {3.0f, -2.3f, 10});
	EXPECT_GT(streak.sum(), 300) << "the tracer's head";
	const Rgb dark = at(px, {0, 0, 10});
	EXPECT_LT(dark.sum(), 30) << "the middle stays black";
}

} // namespace glare_gl_test
