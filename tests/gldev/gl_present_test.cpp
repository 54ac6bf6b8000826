#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/plat_window.h"
#include "tests/gldev/gl_fixture.h"

namespace {

uint32_t rgba_at(const std::vector<uint8_t> &rgba, int w, int x, int y)
{
	const uint8_t *p = &rgba[size_t(y * w + x) * 4];
	return argb(255, p[0], p[1], p[2]);
}

// An uncompressed 24-bit TGA, top row first.
bool write_tga(const std::string &path, const std::vector<uint32_t> &px, int w, int h)
{
	std::ofstream f(path, std::ios::binary);
	const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h),
				    uint8_t(h >> 8), 24, 0x20};
	f.write(reinterpret_cast<const char *>(header), sizeof header);
	for (uint32_t c : px) {
		const char bgr[3] = {char(c & 255), char(c >> 8 & 255), char(c >> 16 & 255)};
		f.write(bgr, 3);
	}
	return bool(f);
}

} // namespace

TEST_F(GlDeviceTest, PresentScalesKeepingAspectAndAppliesGamma)
{
	// A 4:3 back buffer in a 2:1 window: bars left and right.
	open(64, 48, GFX_FMT_A8R8G8B8, 128, 64);
	plat_gl_device_capture_presents(dev.get(), true);
	clear(argb(255, 255, 0, 0));
	draw_quad(0, 0, 32, 24, argb(255, 0, 255, 0)); // top-left quarter
	ASSERT_EQ(dev->present(nullptr, nullptr), GFX_OK);
	std::vector<uint8_t> shot;
	int w = 0, h = 0;
	ASSERT_TRUE(plat_gl_device_last_present(dev.get(), &shot, &w, &h));
	ASSERT_EQ(w, 128);
	ASSERT_EQ(h, 64);
	// The picture is 85 x 64 (64 x 48 scaled by 4/3), centred from x 22.
	EXPECT_EQ(rgba_at(shot, w, 10, 32), argb(255, 0, 0, 0));
	EXPECT_EQ(rgba_at(shot, w, 21, 32), argb(255, 0, 0, 0));
	EXPECT_EQ(rgba_at(shot, w, 30, 5), argb(255, 0, 255, 0)); // not upside down
	EXPECT_EQ(rgba_at(shot, w, 100, 60), argb(255, 255, 0, 0));
	EXPECT_EQ(rgba_at(shot, w, 107, 32), argb(255, 0, 0, 0));
	EXPECT_EQ(rgba_at(shot, w, 127, 32), argb(255, 0, 0, 0));

	// The gamma ramp changes what the window shows, not the back buffer.
	GfxGammaRamp inverse;
	for (int i = 0; i < 256; i++)
		inverse.red[i] = inverse.green[i] = inverse.blue[i] = uint16_t((255 - i) << 8);
	dev->set_gamma_ramp(0, inverse);
	ASSERT_EQ(dev->present(nullptr, nullptr), GFX_OK);
	ASSERT_TRUE(plat_gl_device_last_present(dev.get(), &shot, &w, &h));
	EXPECT_EQ(rgba_at(shot, w, 100, 60), argb(255, 0, 255, 255));
	EXPECT_EQ(pixel(read(), 60, 40), argb(255, 255, 0, 0));

	// Back to the identity ramp, the window shows the back buffer's values again.
	GfxGammaRamp identity;
	for (int i = 0; i < 256; i++)
		identity.red[i] = identity.green[i] = identity.blue[i] = uint16_t(i << 8 | i);
	dev->set_gamma_ramp(0, identity);
	ASSERT_EQ(dev->present(nullptr, nullptr), GFX_OK);
	ASSERT_TRUE(plat_gl_device_last_present(dev.get(), &shot, &w, &h));
	EXPECT_EQ(rgba_at(shot, w, 100, 60), argb(255, 255, 0, 0));
	EXPECT_EQ(rgba_at(shot, w, 30, 5), argb(255, 0, 255, 0));
}

// A picture keeps its colours everywhere, presented at the window's own size
// and scaled up into a larger one. The back buffer is stored blue first so
// that the first is a copy of memory; the software rasterizer's fast path for
// a texture read with alpha set to one once wrote whole tiles of the second
// with red and blue exchanged, all but the tiles along the quad's diagonal.
TEST_F(GlDeviceTest, PresentKeepsItsColoursAcrossThePictureAtAnySize)
{
	struct Case {
		int window_w, window_h;
	};
	for (const Case c : {Case{640, 480}, Case{1024, 768}}) {
		SCOPED_TRACE(c.window_w);
		open(640, 480, GFX_FMT_A8R8G8B8, c.window_w, c.window_h);
		plat_gl_device_capture_presents(dev.get(), true);
		const uint32_t tan = argb(255, 200, 150, 60), red = argb(255, 255, 0, 0);
		clear(tan);
		draw_quad(0, 0, 320, 480, red); // the left half
		ASSERT_EQ(dev->present(nullptr, nullptr), GFX_OK);
		std::vector<uint8_t> shot;
		int w = 0, h = 0;
		ASSERT_TRUE(plat_gl_device_last_present(dev.get(), &shot, &w, &h));
		ASSERT_EQ(w, c.window_w);
		ASSERT_EQ(h, c.window_h);
		for (int y = 8; y < h; y += 64)
			for (int x = 8; x < w; x += 64)
				if (std::abs(x - w / 2) > 4)
					ASSERT_EQ(rgba_at(shot, w, x, y), x < w / 2 ? red : tan) << x << "," << y;
	}
}

TEST_F(GlDeviceTest, PresentAtTheWindowsSizeCopiesPixelForPixel)
{
	plat_gl_device_capture_presents(dev.get(), true);
	clear(argb(255, 0, 0, 0));
	for (int i = 0; i < 8; i++)
		draw_quad(float(i * 7), float(i * 5), 3, 2, argb(255, uint32_t(i * 30), uint32_t(255 - i * 30), 77));
	ASSERT_EQ(dev->present(nullptr, nullptr), GFX_OK);
	std::vector<uint8_t> shot;
	int w = 0, h = 0;
	ASSERT_TRUE(plat_gl_device_last_present(dev.get(), &shot, &w, &h));
	ASSERT_EQ(w, width);
	ASSERT_EQ(h, height);
	const auto px = read();
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			ASSERT_EQ(rgba_at(shot, w, x, y), pixel(px, x, y) | 0xFF000000u) << x << "," << y;
	EXPECT_EQ(plat_gl_device_stats(dev.get()).presents, 1u);
}

// Draws a small scene with most of what the device offers and writes it as a
// TGA into the temp folder, for a person to look at.
TEST_F(GlDeviceTest, SceneScreenshot)
{
	open(160, 120, GFX_FMT_A8R8G8B8);
	dev->set_render_state(GFX_RS_Z_ENABLE, GFX_ZB_TRUE);
	dev->set_render_state(GFX_RS_Z_FUNC, GFX_CMP_GREATEREQUAL);
	clear(argb(255, 30, 40, 70));

	// A checkered floor in perspective, fogged toward the horizon.
	uint32_t checker[64];
	for (int i = 0; i < 64; i++)
		checker[i] = ((i / 8 + i % 8) & 1) ? argb(255, 220, 200, 150) : argb(255, 90, 60, 40);
	auto floor_tex = make_texture(8, 8, GFX_FMT_A8R8G8B8, checker);
	stage(0, GFX_TOP_MODULATE, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG2, GFX_TA_TEXTURE,
	      GFX_TA_DIFFUSE);
	filter(0, GFX_FILTER_POINT);
	dev->set_texture(0, floor_tex.get());
	dev->set_render_state(GFX_RS_FOG_ENABLE, 1);
	dev->set_render_state(GFX_RS_FOG_COLOR, argb(255, 30, 40, 70));
	std::vector<TestVertex> v(4);
	// A floor below the eye projects to x = 80 + X rhw, y = 60 + 60 rhw: the
	// near edge (rhw 1) spans x -40..200 at y 120, the far edge (rhw 0.2)
	// x 56..104 at y 72. Depth follows rhw; u, v are plain texture
	// coordinates, interpolated in perspective through rhw.
	const float n = 1.0f, f = 0.2f;
	v[0] = {80 - 120 * f - 0.5f, 60 + 60 * f - 0.5f, f, f, 0xFFFFFFFFu, 0x30000000u, 0, 0, 0, 0};
	v[1] = {80 + 120 * f - 0.5f, 60 + 60 * f - 0.5f, f, f, 0xFFFFFFFFu, 0x30000000u, 2, 0, 0, 0};
	v[2] = {80 + 120 * n - 0.5f, 60 + 60 * n - 0.5f, n, n, 0xFFFFFFFFu, 0xFF000000u, 2, 3, 0, 0};
	v[3] = {80 - 120 * n - 0.5f, 60 + 60 * n - 0.5f, n, n, 0xFFFFFFFFu, 0xFF000000u, 0, 3, 0, 0};
	dev->set_texture_stage_state(0, GFX_TSS_ADDRESS_U, GFX_ADDRESS_WRAP);
	draw_quads(v);
	dev->set_render_state(GFX_RS_FOG_ENABLE, 0);

	// Two overlapping opaque boxes sorted by depth, not by order.
	flat();
	dev->set_texture(0, nullptr);
	draw_quad(20, 15, 50, 35, argb(255, 200, 40, 40), 0.6f);
	draw_quad(45, 30, 50, 35, argb(255, 40, 160, 220), 0.7f);

	// A soft round glow blended on top, from an alpha texture.
	uint32_t glow[256];
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 16; x++) {
			const double d = std::hypot(x - 7.5, y - 7.5) / 8.0;
			glow[y * 16 + x] = argb(uint32_t(std::clamp(255.0 * (1.0 - d), 0.0, 255.0)), 255, 240, 120);
		}
	auto glow_tex = make_texture(16, 16, GFX_FMT_A8R8G8B8, glow);
	stage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE,
	      GFX_TA_DIFFUSE);
	filter(0, GFX_FILTER_LINEAR);
	dev->set_texture_stage_state(0, GFX_TSS_ADDRESS_U, GFX_ADDRESS_CLAMP);
	dev->set_texture_stage_state(0, GFX_TSS_ADDRESS_V, GFX_ADDRESS_CLAMP);
	dev->set_texture(0, glow_tex.get());
	dev->set_render_state(GFX_RS_Z_ENABLE, GFX_ZB_FALSE);
	dev->set_render_state(GFX_RS_ALPHA_BLEND_ENABLE, 1);
	dev->set_render_state(GFX_RS_SRC_BLEND, GFX_BLEND_SRCALPHA);
	dev->set_render_state(GFX_RS_DEST_BLEND, GFX_BLEND_ONE);
	draw_quad(100, 5, 48, 48, 0xFFFFFFFFu);

	const auto px = read();
	const std::string path = (std::filesystem::temp_directory_path() / "gldev_scene.tga").string();
	ASSERT_TRUE(write_tga(path, px, width, height));
	// The nearer box covers the overlap; the glow brightens the sky.
	EXPECT_EQ(pixel(px, 60, 40), argb(255, 40, 160, 220));
	EXPECT_EQ(pixel(px, 25, 20), argb(255, 200, 40, 40));
	EXPECT_GT(chan(pixel(px, 124, 29), 16), 200);
}

TEST(GlDeviceOnGameWindow, DrawsIntoTheWindowLayersWindow)
{
	OsWindow *window = plat_window_create("gldev", false);
	ASSERT_NE(window, nullptr) << plat_window_error();
	{
		std::string error;
		auto driver = plat_gl_driver_create(plat_window_sdl(window), &error);
		ASSERT_NE(driver, nullptr) << error;
		GfxPresentParams p;
		p.back_buffer_width = 64;
		p.back_buffer_height = 48;
		p.back_buffer_format = GFX_FMT_X8R8G8B8;
		std::unique_ptr<GfxDevice> dev;
		ASSERT_EQ(driver->create_device(0, p, &dev), GFX_OK);
		plat_gl_device_capture_presents(dev.get(), true);
		ASSERT_EQ(dev->clear(0, nullptr, GFX_CLEAR_TARGET, argb(255, 0, 0, 255), 0.0f, 0), GFX_OK);
		ASSERT_EQ(dev->present(nullptr, nullptr), GFX_OK);
		std::vector<uint8_t> shot;
		int w = 0, h = 0;
		ASSERT_TRUE(plat_gl_device_last_present(dev.get(), &shot, &w, &h));
		EXPECT_EQ(rgba_at(shot, w, w / 2, h / 2), argb(255, 0, 0, 255));
		EXPECT_EQ(plat_gl_device_take_errors(dev.get()), 0);
	}
	plat_window_destroy(window);
}
