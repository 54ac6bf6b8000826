// A generated level written as a geometry block, read back and drawn by the
// level renderer on the OpenGL device: the next rooms through the portals, a
// shut door with the sky behind it, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/gsolid_read.h"
#include "g_solid/lightmap.h"
#include "g_solid/render.h"
#include "g_solid/render_cache.h"
#include "g_solid/room.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_window.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/test_level.h"
#include "tests/support/test_support.h"

namespace {

constexpr int W = 320, H = 240;

struct Rgb {
	int r, g, b;
};
// The plain colour of each texture the generated level names (tex<n>.tga).
const Rgb TEXTURES[8] = {{0, 0, 0},	  {200, 60, 60},  {60, 200, 60},  {60, 60, 200},
			 {200, 200, 60}, {150, 110, 70}, {120, 120, 120}, {60, 200, 200}};
const Rgb CLEAR{0, 0, 0};

::testing::AssertionResult near_rgb(Rgb got, Rgb want, int tol = 16)
{
	if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want ("
					     << want.r << ", " << want.g << ", " << want.b << ")";
}

class RenderLevelGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;
	std::unique_ptr<GSolid> solid;

	void SetUp() override
	{
		for (int t = 1; t < 8; t++) {
			std::vector<uint8_t> px;
			for (int i = 0; i < 16 * 16; i++)
				px.insert(px.end(), {uint8_t(TEXTURES[t].b), uint8_t(TEXTURES[t].g), uint8_t(TEXTURES[t].r)});
			put("tex" + std::to_string(t) + ".tga", 16, 16, 24, px);
		}
		std::vector<uint8_t> grey(16 * 16 * 3, 128);
		put("gray16x16.tga", 16, 16, 24, grey);
		put("glograd.tga", 16, 16, 24, grey);
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tga", 0);
		bm_init();
		window = plat_window_create("render level test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		render_room_cache_init(4 << 20);
	}

	void TearDown() override
	{
		render_flush_room_cache();
		solid.reset();
		lightmap_free_all();
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		gl_test_end(window);
	}

	void put(const std::string &name, int w, int h, int depth, const std::vector<uint8_t> &pixels)
	{
		std::vector<uint8_t> file;
		ASSERT_EQ(tga_encode(file, pixels.data(), w, h, depth, false), 0);
		dir.write(name, std::string(file.begin(), file.end()));
	}

	// The generated level through its geometry block, as a level load reads it.
	void load(const TestLevelSpec &spec)
	{
		auto lv = make_test_level(spec);
		const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), GSOLID_READ_MAX_VERSION);
		DataStream s;
		s.open_memory(block.data(), int(block.size()), "geometry");
		s.set_version(GSOLID_READ_MAX_VERSION);
		solid.reset(gsolid_read(&s));
		ASSERT_NE(solid, nullptr) << gsolid_read_error();
		for (int i = 0; i < solid->normal_rooms.count; i++)
			room_make_liquid(static_cast<Room *>(solid->normal_rooms.data[i]), solid.get());
	}
	Room *room(int i) { return static_cast<Room *>(solid->rooms.data[i]); }

	// One frame from eye looking along +x.
	std::vector<uint32_t> frame(const Vector3 &eye, Room *camera)
	{
		gr_set_color(CLEAR.r, CLEAR.g, CLEAR.b, 255);
		gr_clear();
		Matrix3 along_x;
		along_x.rvec = Vector3{0, 0, -1};
		along_x.uvec = Vector3{0, 1, 0};
		along_x.fvec = Vector3{1, 0, 0};
		gr_setup_3d(eye, along_x, 90.0f, 1, 1);
		render_level(solid.get(), camera, 0, nullptr);
		gr_direct3d_flush();
		std::vector<uint32_t> px(size_t(W) * H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
		return px;
	}

	static Rgb at(const std::vector<uint32_t> &px, const Vector3 &p)
	{
		float sx = 0.0f, sy = 0.0f;
		EXPECT_TRUE(gr_project_point(p, &sx, &sy));
		const int x = int(std::lround(sx)), y = int(std::lround(sy));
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

// Three rooms in a row along x (16 long, 8 high, 12 wide), their shared walls
// open in the middle (y 2..6, z 3..9); the sky room floats above.
TEST_F(RenderLevelGlTest, RoomsThroughPortalsAndTheSkyBehindAShutDoor)
{
	TestLevelSpec spec;
	spec.rooms = 3;
	spec.liquid = false;
	spec.detail = false;
	spec.see_through = false;
	load(spec);
	Room *r0 = room(0), *r1 = room(1);
	const Vector3 eye{2.0f, 4.0f, 6.0f};

	std::vector<uint32_t> px = frame(eye, r0);
	keep("level_portals");
	Room *const *drawn = nullptr;
	ASSERT_EQ(render_get_drawn_rooms(&drawn), 3);
	// Room 0's wall around the first opening, room 1's around the second, the
	// far wall of room 2 through both.
	EXPECT_TRUE(near_rgb(at(px, {16.0f, 7.0f, 6.0f}), TEXTURES[1]));
	EXPECT_TRUE(near_rgb(at(px, {32.0f, 6.5f, 6.0f}), TEXTURES[2]));
	EXPECT_TRUE(near_rgb(at(px, {48.0f, 4.0f, 6.0f}), TEXTURES[3]));
	EXPECT_TRUE(near_rgb(at(px, {48.0f, 4.0f, 6.0f}), TEXTURES[3]));

	// Room 1 shut: room 2 is not drawn, and the sky drawn first shows through.
	r1->portals_closed = true;
	px = frame(eye, r0);
	keep("level_shut_door");
	EXPECT_EQ(render_get_drawn_rooms(&drawn), 2);
	EXPECT_TRUE(near_rgb(at(px, {48.0f, 4.0f, 6.0f}), TEXTURES[7]));
	EXPECT_TRUE(near_rgb(at(px, {32.0f, 6.5f, 6.0f}), TEXTURES[2]));
	EXPECT_TRUE(near_rgb(at(px, {16.0f, 7.0f, 6.0f}), TEXTURES[1]));
}

} // namespace
