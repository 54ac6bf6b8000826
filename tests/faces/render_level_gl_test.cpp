// A generated level written as a geometry block, read back and drawn by the
// level renderer on the OpenGL device: the next rooms through the portals, a
// shut door with the sky behind it, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_window.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/test_level.h"
#include "tests/support/test_support.h"

namespace render_level_gl_test {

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
	void load(const TestLevelSpec &spec, int liquid_texture = -1)
	{
		auto lv = make_test_level(spec);
		const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), GSOLID_READ_MAX_VERSION);
		DataStream s;
		s.open_memory(block.data(), int(block.size()), "geometry");
		s.set_version(GSOLID_READ_MAX_VERSION);
		solid.reset(gsolid_read(&s));
		ASSERT_NE(solid, nullptr) << gsolid_read_error();
		for (int i = 0; i < solid->normal_rooms.count; i++) {
			Room *r = static_cast<Room *>(solid->normal_rooms.data[i]);
			r->liquid_texture = liquid_texture;
			room_make_liquid(r, solid.get());
		}
	}
	Room *room(int i) { return static_cast<Room *>(solid->rooms.data[i]); }

	// One frame from eye looking along +x, or along forward (kept level: x and z only) tipped by pitch.
	std::vector<uint32_t> frame(const Vector3 &eye, Room *camera, float pitch = 0.0f)
	{
		gr_set_color(CLEAR.r, CLEAR.g, CLEAR.b, 255);
		gr_clear();
		Matrix3 along_x;
		along_x.rvec = Vector3{0, 0, -1};
		along_x.uvec = Vector3{std::sin(pitch), std::cos(pitch), 0};
		along_x.fvec = Vector3{std::cos(pitch), -std::sin(pitch), 0};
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

// Room 0 with lightmaps of its own: the far wall's upper right cells lit
// brightly, its upper left cells dimly, the rest at the middle level, which
// shows the texture as it is (the lightmap scales by twice its level).
TEST_F(RenderLevelGlTest, LightmapsScaleTheWallTexture)
{
	TestLevelSpec spec;
	spec.rooms = 2;
	spec.liquid = spec.detail = spec.see_through = spec.sky = false;
	load(spec);
	Room *r0 = room(0);
	const Vector3 bright_at{16.0f, 7.0f, 1.5f}, dim_at{16.0f, 7.0f, 10.5f};
	for (GFace *f = r0->faces.head; f; f = r0->faces.next(f)) {
		if (f->attributes.portal > 0)
			continue;
		lightmap_new_for_face(solid.get(), f, 2.0f);
		auto *s = static_cast<LightmapSurface *>(solid->lightmap_surfaces.data[f->attributes.lightmap_surface]);
		const Vector3 mid = (f->box_min + f->box_max) * 0.5f;
		const bool far_wall = std::fabs(mid.x - 16.0f) < 0.01f && mid.y > 6.0f;
		const uint8_t level = !far_wall ? 128 : mid.z < 6.0f ? 255 : 64;
		for (int r = 0; r < s->height; r++)
			for (int c = 0; c < s->width; c++) {
				uint8_t *p = s->page->pixels + (size_t(s->y + r) * size_t(s->page->width) + size_t(s->x + c)) * 3;
				p[0] = p[1] = p[2] = level;
			}
		s->flags = LIGHTMAP_COPY_PIXELS;
		lightmap_light_surface(s, solid.get(), 0);
	}
	const std::vector<uint32_t> px = frame({2.0f, 4.0f, 6.0f}, r0);
	keep("level_lightmapped");
	const Rgb bright = at(px, bright_at), dim = at(px, dim_at);
	EXPECT_TRUE(near_rgb(at(px, {16.0f, 1.0f, 1.5f}), TEXTURES[1]));
	EXPECT_TRUE(near_rgb(bright, {255, 120, 120}, 24));
	EXPECT_TRUE(near_rgb(dim, {100, 30, 30}, 16));
}

// The last room's liquid surface (y = 2) drawn with its own texture, seen from
// above in place of the floor and from below in place of the ceiling.
TEST_F(RenderLevelGlTest, LiquidSurfaceFromAboveAndBelow)
{
	TestLevelSpec spec;
	spec.rooms = 2;
	spec.detail = spec.see_through = spec.sky = false;
	spec.liquid = true;
	spec.liquid_depth = 2.0f;
	const int water = bm_load("tex7.tga");
	ASSERT_GE(water, 0);
	load(spec, water);
	Room *r1 = room(1);
	ASSERT_TRUE(r1->has_liquid);
	const Vector3 floor_point{26.0f, 0.0f, 6.0f}, ceiling_point{26.0f, 8.0f, 6.0f};

	std::vector<uint32_t> px = frame({18.0f, 6.0f, 6.0f}, r1, 0.5f);
	keep("level_liquid_above");
	const Rgb above = at(px, floor_point);
	EXPECT_FALSE(near_rgb(above, TEXTURES[2], 30)) << "the floor shows instead of the surface";
	EXPECT_GT(above.g + above.b, 2 * above.r) << above.r << " " << above.g << " " << above.b;

	px = frame({18.0f, 1.0f, 6.0f}, r1, -0.5f);
	keep("level_liquid_below");
	const Rgb below = at(px, ceiling_point);
	EXPECT_FALSE(near_rgb(below, TEXTURES[2], 30)) << "the ceiling shows instead of the surface";
	EXPECT_GT(below.g + below.b, 2 * below.r) << below.r << " " << below.g << " " << below.b;
}

// Translucent squares drawn by the test's collector: one behind the window
// (red, larger than the window), one in front of it (green, a band across
// it), both half transparent.
struct Square {
	float x, y0, y1, z0, z1;
	Color colour;
};
const Square SQUARES[2] = {{14.0f, 0.5f, 3.5f, 3.0f, 9.0f, Color(255, 0, 0, 128)},
			   {10.0f, 1.6f, 2.4f, 4.0f, 8.0f, Color(0, 255, 0, 128)}};
int white_bitmap = -1;

void draw_square(intptr_t i, GSolid *)
{
	const Square &q = SQUARES[i];
	const Vector3 pts[4] = {{q.x, q.y0, q.z0}, {q.x, q.y1, q.z0}, {q.x, q.y1, q.z1}, {q.x, q.y0, q.z1}};
	const Vector2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
	gr_3d_textured_poly(white_bitmap, 4, pts, uvs, GrMode::make(1, 2, 3, 3, 1, 0), q.colour);
}

// The see-through pane of room 0 (x = 12, y 1..3, z 4..8) with a translucent
// red square behind it and a green one in front: the red one is drawn before
// the pane (it tints the wall around the pane and not the pane), the green
// one after it (it tints the pane).
TEST_F(RenderLevelGlTest, WindowSortsTranslucentThingsBehindAndInFront)
{
	put("white.tga", 4, 4, 24, std::vector<uint8_t>(4 * 4 * 3, 255));
	TestLevelSpec spec;
	spec.rooms = 1;
	spec.liquid = spec.detail = spec.sky = false;
	spec.see_through = true;
	load(spec);
	white_bitmap = bm_load("white.tga");
	ASSERT_GE(white_bitmap, 0);
	const Vector3 eye{2.0f, 2.0f, 6.0f};
	const Vector3 pane_plain{12.0f, 2.8f, 6.0f}, pane_green{12.0f, 2.0f, 6.0f}, wall_red{14.0f, 3.3f, 6.0f};
	std::vector<uint32_t> px = frame(eye, room(0));
	const Rgb pane = at(px, pane_plain), wall = at(px, wall_red);

	render_room_collectors[RENDER_COLLECT_OBJECTS] = [](Room *, bool) {
		for (int i = 0; i < 2; i++) {
			const Vector3 mid{SQUARES[i].x, 2.0f, 6.0f};
			render_object_add(i, &mid, &mid, 3.5f, draw_square, true);
		}
	};
	px = frame(eye, room(0));
	render_room_collectors[RENDER_COLLECT_OBJECTS] = nullptr;
	keep("level_window");
	// Half-transparent squares of pure red and pure green halve the other two channels.
	const Rgb tinted_wall = at(px, wall_red), tinted_pane = at(px, pane_green);
	EXPECT_TRUE(near_rgb(at(px, pane_plain), pane)) << "the red square shows over the pane";
	EXPECT_NEAR(tinted_wall.g, wall.g / 2, 8);
	EXPECT_NEAR(tinted_wall.b, wall.b / 2, 8);
	EXPECT_NEAR(tinted_pane.r, pane.r / 2, 8) << "the pane hides the green square";
	EXPECT_NEAR(tinted_pane.b, pane.b / 2, 8) << "the pane hides the green square";
}

} // namespace render_level_gl_test
