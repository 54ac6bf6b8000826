// A hand-built level drawn on the OpenGL device: two rooms joined by a portal,
// lightmapped walls, a scrolling wall seen through the portal, a decal and a
// dynamic light, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/gl_test_support.h"
#include "g_solid/decal.h"
#include "g_solid/light.h"
#include "g_solid/render.h"
#include "g_solid/render_cache.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_faces.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/timer.h"
#include "ksdk/ui/ui.h"
#include "platform/plat_exit.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_window.h"
#include "tests/support/solid_builder.h"
#include "tests/support/test_support.h"

namespace faces_gl_test {

constexpr int W = 320, H = 240;
const Vector3 EYE{0.0f, 0.0f, 1.0f};

struct Rgb {
	int r, g, b;
};

class FacesGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;

	void put(const std::string &name, int w, int h, int depth, const std::vector<uint8_t> &pixels)
	{
		std::vector<uint8_t> file;
		ASSERT_EQ(tga_encode(file, pixels.data(), w, h, depth, false), 0);
		std::ofstream(dir.file(name), std::ios::binary)
			.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
	}
	// A w x h picture of one colour (blue, green, red bytes).
	void put_plain(const std::string &name, int w, int h, Rgb c)
	{
		std::vector<uint8_t> px;
		for (int i = 0; i < w * h; i++)
			px.insert(px.end(), {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)});
		put(name, w, h, 24, px);
	}

	void SetUp() override
	{
		// The glow: white, its alpha falling from the centre to the rim.
		std::vector<uint8_t> glow;
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++) {
				const float dx = (float(x) - 15.5f) / 16.0f, dy = (float(y) - 15.5f) / 16.0f;
				const float a = 1.0f - std::sqrt(dx * dx + dy * dy);
				glow.insert(glow.end(), {255, 255, 255, uint8_t(a > 0.0f ? a * 255.0f : 0.0f)});
			}
		put("glograd.tga", 32, 32, 32, glow);
		put_plain("gray16x16.tga", 16, 16, {128, 128, 128});
		put_plain("wall.tga", 16, 16, {200, 200, 200});
		put_plain("floor.tga", 16, 16, {100, 100, 100});
		// Lightmap page: the left half neutral (128), the right half dark (64).
		std::vector<uint8_t> page;
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++) {
				const uint8_t v = x < 16 ? 128 : 64;
				page.insert(page.end(), {v, v, v});
			}
		put("lightmap0.tga", 32, 32, 24, page);
		// Stripes for the scrolling wall: red then green, half a repeat each.
		std::vector<uint8_t> stripes;
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++)
				stripes.insert(stripes.end(), x < 8 ? std::initializer_list<uint8_t>{40, 40, 220}
								    : std::initializer_list<uint8_t>{40, 220, 40});
		put("stripes.tga", 16, 16, 24, stripes);
		// The decal: opaque blue.
		std::vector<uint8_t> mark;
		for (int i = 0; i < 16 * 16; i++)
			mark.insert(mark.end(), {230, 30, 30, 255});
		put("mark.tga", 16, 16, 32, mark);

		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tga", 0);
		bm_init();
		window = plat_window_create("faces test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		render_room_cache_init(4 << 20);
		decals_enabled = 1;
		gr_d3d_room_faces.scroll_clock = 0.0f;
		frame_time = 0.0f;
	}

	void TearDown() override
	{
		render_flush_room_cache();
		decal_live = DecalLiveList();
		light_clear_gathered();
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		gl_test_end(window);
	}

	int load(const char *name)
	{
		const int h = bm_load(name);
		EXPECT_GE(h, 0) << name;
		EXPECT_FALSE(bm_is_placeholder(h)) << name;
		return h;
	}

	std::vector<uint32_t> read()
	{
		std::vector<uint32_t> px(size_t(W) * H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
		return px;
	}

	// The colour where a world point lands on the screen.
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

::testing::AssertionResult near_rgb(Rgb got, Rgb want, int tol)
{
	if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want ("
					     << want.r << ", " << want.g << ", " << want.b << ")";
}

TEST_F(FacesGlTest, TwoRoomsThroughAPortalWithLightmapsScrollingDecalAndLight)
{
	const int wall = load("wall.tga"), floor_tex = load("floor.tga"), stripes = load("stripes.tga");
	const int mark = load("mark.tga"), page = load("lightmap0.tga");

	SolidBuilder sb;
	Room *a = sb.add_room(), *b = sb.add_room();
	const int lm = sb.add_lightmap(page);
	// Lightmap coordinates inside the neutral or the dark half of the page.
	auto quad = [&](Room *r, int axis, float at, float a0, float a1, float b0, float b1, const Vector3 &inside,
			int texture, bool dark) {
		GFace *f = sb.add_quad(r, axis, at, a0, a1, b0, b1, inside, texture, lm);
		GFaceVertex *fv = f->vertices;
		do {
			fv->lightmap_u = (dark ? 0.6f : 0.1f) + (fv->lightmap_u * 0.3f);
			fv->lightmap_v = 0.1f + fv->lightmap_v * 0.8f;
			fv = fv->next;
		} while (fv != f->vertices);
		return f;
	};
	const Vector3 in_a{0, 0, 5}, in_b{0, 0, 15};
	// Room A, z 0..10: dark left wall, neutral right wall, floor, ceiling, and
	// the wall to room B around the portal.
	quad(a, 0, -4, -3, 3, 0, 10, in_a, wall, true);
	quad(a, 0, 4, -3, 3, 0, 10, in_a, wall, false);
	GFace *floor_a = quad(a, 1, -3, 0, 10, -4, 4, in_a, floor_tex, false);
	quad(a, 1, 3, 0, 10, -4, 4, in_a, wall, false);
	quad(a, 2, 0, -4, 4, -3, 3, in_a, wall, false);
	quad(a, 2, 10, -4, -2, -3, 3, in_a, wall, false);
	quad(a, 2, 10, 2, 4, -3, 3, in_a, wall, false);
	quad(a, 2, 10, -2, 2, 1.5f, 3, in_a, wall, false);
	quad(a, 2, 10, -2, 2, -3, -1.5f, in_a, wall, false);
	GFace *portal_a = sb.add_quad(a, 2, 10, -2, 2, -1.5f, 1.5f, in_a, wall);
	portal_a->attributes.portal = 2;
	// Room B, z 10..20, its far wall scrolling.
	quad(b, 0, -4, -3, 3, 10, 20, in_b, wall, false);
	quad(b, 0, 4, -3, 3, 10, 20, in_b, wall, false);
	quad(b, 1, -3, 10, 20, -4, 4, in_b, floor_tex, false);
	quad(b, 1, 3, 10, 20, -4, 4, in_b, wall, false);
	GFace *far = quad(b, 2, 20, -4, 4, -3, 3, in_b, stripes, false);
	GFace *portal_b = sb.add_quad(b, 2, 10, -2, 2, -1.5f, 1.5f, in_b, wall);
	portal_b->attributes.portal = 2;
	sb.add_portal(a, b);
	sb.add_scroll(0.5f, 0.0f, {far});
	sb.finish();
	(void)floor_a;

	// A decal of its own geometry on the dark left wall.
	Decal decal{};
	decal.bitmap = mark;
	decal.alpha = 255;
	decal.room = a;
	DecalPoly poly{};
	poly.decal = &decal;
	poly.point_count = 4;
	const float ys[4] = {-0.5f, -0.5f, 0.5f, 0.5f}, zs[4] = {6.0f, 7.0f, 7.0f, 6.0f};
	for (int k = 0; k < 4; k++) {
		poly.points[k].pos = Vector3{-4.0f, ys[k], zs[k]};
		poly.points[k].u = k == 1 || k == 2 ? 1.0f : 0.0f;
		poly.points[k].v = k >= 2 ? 1.0f : 0.0f;
	}
	poly.decal_next = &poly;
	decal.polys = &poly;
	decal.poly_count = 1;
	decal.next = &decal;
	decal_live.first = &decal;
	decal_live.count = 1;
	// Find the wall the decal lies on, so that the decal follows its face.
	for (GFace *f = a->faces.head; f; f = f->room_next)
		if (f->plane.normal.x > 0.5f)
			poly.face = f;

	// A warm dynamic light just above the floor of room A.
	Light light{};
	light.type = LIGHT_POINT;
	light.dynamic = 1;
	light.pos = Vector3{1.5f, -2.6f, 6.0f};
	light.radius = 2.5f;
	light.r = 1.0f;
	light.g = 0.7f;
	light.b = 0.2f;

	auto frame = [&](bool lit) {
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		gr_setup_3d(EYE, mat_identity, 90.0f, 1, 1);
		light_clear_gathered();
		if (lit) {
			gathered_lights.lights[gathered_lights.count++] = &light;
			gathered_lights.valid = true;
		}
		Room *rooms[2] = {a, b};
		gr_render_room_faces(&sb.solid, rooms, 2);
		gr_direct3d_flush();
	};

	frame(true);
	const std::vector<uint32_t> px = read();
	keep("faces_two_rooms");

	// Lightmap modulation: the neutral lightmap shows the wall's own colour,
	// the dark one half of it (16-bit texels lift both a little).
	const Rgb right = at(px, {3.99f, 1.5f, 6.0f}), left = at(px, {-3.99f, 1.5f, 6.0f});
	EXPECT_TRUE(near_rgb(right, {200, 200, 200}, 16));
	EXPECT_TRUE(near_rgb(left, {right.r / 2, right.g / 2, right.b / 2}, 6));
	// The decal on the dark wall, at full strength over it.
	EXPECT_TRUE(near_rgb(at(px, {-3.99f, 0.0f, 6.5f}), {30, 30, 230}, 16));
	EXPECT_TRUE(near_rgb(at(px, {-3.99f, 0.0f, 7.5f}), left, 4));
	// The far wall of room B through the portal: a red stripe where u = 0.25.
	const Rgb stripe = at(px, {1.0f, 0.0f, 19.99f});
	EXPECT_TRUE(near_rgb(stripe, {220, 40, 40}, 16));
	// Light glow: warm and bright on the floor under the light, plain floor away from it.
	const Rgb under = at(px, {1.5f, -2.99f, 6.0f}), away = at(px, {-2.5f, -2.99f, 8.0f});
	EXPECT_TRUE(near_rgb(away, {100, 100, 100}, 16));
	EXPECT_GT(under.r, away.r + 80);
	EXPECT_GT(under.g, away.g + 50);
	EXPECT_LT(under.b, under.r - 60);

	// Without the light the floor under it is plain again.
	frame(false);
	EXPECT_TRUE(near_rgb(at(read(), {1.5f, -2.99f, 6.0f}), away, 4));

	// One second of scrolling moves the stripes by half a repeat.
	frame_time = 1.0f;
	frame(false);
	frame_time = 0.0f;
	const std::vector<uint32_t> scrolled = read();
	keep("faces_two_rooms_scrolled");
	EXPECT_TRUE(near_rgb(at(scrolled, {1.0f, 0.0f, 19.99f}), {40, 220, 40}, 16));
}

} // namespace faces_gl_test
