// A crater opening in the floor of a generated level, read back as a level
// load reads it and drawn by the level renderer on the OpenGL device after
// each frame of the carve driver. The frames are kept as PNG files
// (test_output_path: crater_frame_<n>.png) for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/decal.h"
#include "g_solid/delvex.h"
#include "g_solid/gsolid_read.h"
#include "g_solid/lightmap.h"
#include "g_solid/render.h"
#include "g_solid/render_cache.h"
#include "g_solid/room.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/delvex/delvex_debris.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/physics.h"
#include "ksdk/os/timer.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/ui/ui.h"
#include "platform/plat_window.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_level.h"
#include "tests/support/test_support.h"

namespace {

// The back buffer, the pixel vectors and the PNG files share this size, and at() indexes by W.
constexpr int W = 320, H = 240;

struct Rgb {
	int r, g, b;
};
// Entry 0 only keeps the indices equal to the file numbers: SetUp writes tex1.tga to tex7.tga.
const Rgb TEXTURES[8] = {{0, 0, 0},	  {200, 60, 60},  {60, 200, 60},  {60, 60, 200},
			 {200, 200, 60}, {150, 110, 70}, {120, 120, 120}, {60, 200, 200}};
// The carved faces' texture: a checker of two oranges, so that new faces show.
const Rgb CARVED_A{240, 150, 40}, CARVED_B{160, 90, 20};

class CraterGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;
	// Owns the level. level_globals.solid is a plain pointer to the same object, so it has to be
	// cleared before this is reset.
	std::unique_ptr<GSolid> solid;

	// Pixels are passed in blue, green, red order, with alpha last at depth 32. The ASSERT only
	// leaves this helper; SetUp carries on after it.
	void put(const std::string &name, int w, int h, int depth, const std::vector<uint8_t> &pixels)
	{
		std::vector<uint8_t> file;
		ASSERT_EQ(tga_encode(file, pixels.data(), w, h, depth, false), 0);
		dir.write(name, std::string(file.begin(), file.end()));
	}

	void SetUp() override
	{
		for (int t = 1; t < 8; t++) {
			std::vector<uint8_t> px;
			for (int i = 0; i < 16 * 16; i++)
				px.insert(px.end(), {uint8_t(TEXTURES[t].b), uint8_t(TEXTURES[t].g), uint8_t(TEXTURES[t].r)});
			put("tex" + std::to_string(t) + ".tga", 16, 16, 24, px);
		}
		std::vector<uint8_t> carved;
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++) {
				// Squares of 8 by 8 texels: texel (0,0) has an even sum and gets CARVED_B, texel
				// (8,0) an odd one and gets CARVED_A.
				const Rgb c = ((x / 8 + y / 8) & 1) ? CARVED_A : CARVED_B;
				carved.insert(carved.end(), {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)});
			}
		put("carved.tga", 32, 32, 24, carved);
		// The blast mark: a black disc fading out to its rim.
		std::vector<uint8_t> mark;
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++) {
				const float dx = (float(x) - 15.5f) / 16.0f, dy = (float(y) - 15.5f) / 16.0f;
				// 1 at the centre, 0 at the rim and negative in the corners. Times 400 and capped
				// at 255, the mark is fully opaque until a falls below about 0.64, then fades to
				// nothing.
				const float a = 1.0f - std::sqrt(dx * dx + dy * dy);
				mark.insert(mark.end(), {10, 10, 10, uint8_t(a > 0.0f ? std::fmin(a * 400.0f, 255.0f) : 0.0f)});
			}
		put("blastmark02.tga", 32, 32, 32, mark);
		std::vector<uint8_t> grey(16 * 16 * 3, 128);
		put("gray16x16.tga", 16, 16, 24, grey);
		put("glograd.tga", 16, 16, 24, grey);
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tga", 0);
		bm_init();
		window = plat_window_create("crater test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		render_room_cache_init(4 << 20);
		decal_free_list_init();
		decals_enabled = 1;
	}

	void TearDown() override
	{
		// Runs an unfinished carve to its end while the level still exists, so that no carving
		// state is left pointing into a freed solid.
		while (delvex_do_carve()) {
		}
		delvex_level_init();
		delvex_debris_level_init();
		level_globals.solid = nullptr;
		// The level pointer is cleared and the room cache flushed before the solid is freed,
		// because both refer to it or its rooms.
		render_flush_room_cache();
		solid.reset();
		decal_free_list_init();
		lightmap_free_all();
		multi_state = MultiState();
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		gl_test_end(window);
	}

	void load(const TestLevelSpec &spec)
	{
		auto lv = make_test_level(spec);
		// The generated level is written out and read back, so the renderer gets a solid built by
		// the level reader. lv is gone when load returns; solid lives on.
		const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), GSOLID_READ_MAX_VERSION);
		DataStream s;
		s.open_memory(block.data(), int(block.size()), "geometry");
		s.set_version(GSOLID_READ_MAX_VERSION);
		solid.reset(gsolid_read(&s));
		ASSERT_NE(solid, nullptr) << gsolid_read_error();
		for (int i = 0; i < solid->normal_rooms.count; i++)
			room_make_liquid(static_cast<Room *>(solid->normal_rooms.data[i]), solid.get());
		// Shapes are set up once per process and kept across levels.
		if (delvex_shape_count() == 0)
			delvex_shapes_init();
		level_globals.solid = solid.get();
		level_globals.default_hardness = 0;
		level_globals.delvex_texture = bm_load("carved.tga");
		multi_state = MultiState();
		game_settings.dedicated = false;
		delvex_applied_list_reset();
		delvex_level_init();
		delvex_crater_init();
		delvex_debris_level_init();
		// A fixed seed makes the random part of the run the same each time.
		os_srand(3);
	}
	Room *room(int i) { return static_cast<Room *>(solid->rooms.data[i]); }

	// One frame from the eye looking along +x and down a little.
	std::vector<uint32_t> frame(const Vector3 &eye, Room *camera)
	{
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		Matrix3 view;
		view.set_from_forward(Vector3{1.0f, -0.45f, 0.0f});
		gr_setup_3d(eye, view, 90.0f, 1, 1);
		render_level(solid.get(), camera, 0, nullptr);
		// Draws whatever is still batched; without it the read-back could miss the last polygons.
		gr_direct3d_flush();
		std::vector<uint32_t> px(size_t(W) * H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
		return px;
	}

	// Looks up the pixel where a world point was drawn. It projects with the view that the last
	// frame() left set, so px must come from the same eye, and the point must fall inside the
	// picture.
	static Rgb at(const std::vector<uint32_t> &px, const Vector3 &p)
	{
		float sx = 0.0f, sy = 0.0f;
		EXPECT_TRUE(gr_project_point(p, &sx, &sy));
		const int x = int(std::lround(sx)), y = int(std::lround(sy));
		const uint32_t c = px[size_t(y) * W + size_t(x)];
		return Rgb{int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
	}

	static void keep(const std::vector<uint32_t> &px, const std::string &name)
	{
		std::vector<uint8_t> rgb;
		for (uint32_t c : px)
			rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
		EXPECT_TRUE(png_write_rgb(test_output_path(name + ".png"), W, H, rgb.data()));
	}
};

bool near_rgb(Rgb a, Rgb b, int tol)
{
	return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

TEST_F(CraterGlTest, ACraterOpensInTheFloorOverTheFramesOfItsCarve)
{
	load({.detail = false, .see_through = false, .liquid = false});
	Room *r0 = room(0);
	const Vector3 eye{2.0f, 5.0f, 6.0f};
	const Vector3 point{10.0f, 0.0f, 6.0f};

	std::vector<uint32_t> before = frame(eye, r0);
	keep(before, "crater_frame_00");
	// The untouched floor's colour, sampled before the crater is requested; the final check
	// compares against it.
	const Rgb floor = at(before, point);

	ASSERT_TRUE(delvex_create_crater(3.0f, -1, r0, point, {0, 1, 0}, DELVEX_SHAPE_HOLEY, 0));
	std::vector<uint32_t> px;
	int n = 0;
	std::vector<int> stages;
	// A global hook, and frame_time below is global as well. Both are put back once the chunks
	// have flown, so that other tests do not inherit them.
	render_room_drawers[RENDER_DRAW_DEBRIS] = delvex_debris_render_room;
	physics_set_gravity(9.8f);
	frame_time = 1.0f / 30.0f;
	do {
		delvex_do_frame(1.0f / 30.0f);
		delvex_debris_do_frame();
		stages.push_back(delvex_stage());
		px = frame(eye, r0);
		keep(px, "crater_frame_" + std::string(n + 1 < 10 ? "0" : "") + std::to_string(n + 1));
		// A stage of 0 or more means a carve is under way, and a pending count above 0 that one
		// still waits. The limit of 40 frames turns a carve that hangs into a failed check below
		// instead of an endless loop.
		n++;
	} while ((delvex_stage() >= 0 || delvex_pending_count() > 0) && n < 40);
	EXPECT_EQ(delvex_stage(), -1);
	EXPECT_GT(delvex_debris_active_count(), 0) << "chunks thrown out of the crater";
	// The chunks fly on for a while.
	for (int i = 0; i < 20; i++) {
		delvex_debris_do_frame();
		std::vector<uint32_t> later = frame(eye, r0);
		// Keeps every fifth frame: i = 4, 9, 14 and 19 give the files numbered 5, 10, 15 and 20.
		if (i % 5 == 4)
			keep(later, "crater_frame_chunks_" + std::to_string(i + 1));
	}
	render_room_drawers[RENDER_DRAW_DEBRIS] = nullptr;
	frame_time = 0.0f;
	// The floor under the point has gone: the crater's own faces show there.
	const Rgb centre = at(px, point + Vector3{0.0f, -1.0f, 0.0f});
	EXPECT_FALSE(near_rgb(centre, floor, 30)) << centre.r << " " << centre.g << " " << centre.b;
	int changed = 0;
	for (size_t i = 0; i < px.size(); i++)
		changed += px[i] != before[i];
	// 320 * 240 / 50 is 1536 pixels, so a few stray differences do not pass for a crater.
	EXPECT_GT(changed, W * H / 50);
	// The one decal is the blast mark: the request gave a direction and no flag against it.
	EXPECT_EQ(decal_live.count, 1);
}

} // namespace
