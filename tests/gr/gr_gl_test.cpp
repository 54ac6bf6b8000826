// The front end drawing through the OpenGL device into the game's window,
// read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/gl_test_support.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/render_vertex.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_window.h"
#include "tests/support/test_support.h"

namespace gr_gl_test {

// Draws through the front end into a small real window, then compares the pixels read from the
// back buffer with values worked out by hand. The fixture makes a temp folder and a window for
// each test; the test itself calls start(), which opens the device on that window at the wanted
// depth and mode. Bitmaps are filled through a lock, drawn, and checked against the same texels.
// Some tests take the picture another way: from a captured present, a screenshot file, or a bitmap
// copied from the screen. Comparisons are exact except where blending or filtering may round.
constexpr int W = 64, H = 48;

// Packs an opaque pixel in the layout read() returns. The channels are not masked, so each must be
// 0..255 or it would spill into its neighbour.
uint32_t argb(uint32_t r, uint32_t g, uint32_t b)
{
	return 0xFF000000u | r << 16 | g << 8 | b;
}

class GrGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;

	void SetUp() override
	{
		// The temp folder is the file system's root, so the device report and the screenshots land
		// where dir.read() finds them.
		file_system_init(dir.path().c_str(), false);
		window = plat_window_create("graphics test", false);
		// A fatal failure in SetUp keeps the test body from running, so start() is not reached
		// without a window.
		ASSERT_NE(window, nullptr) << plat_window_error();
	}

	void TearDown() override
	{
		gl_test_end(window);
	}

	void start(int bits = 32, int window_mode = GR_WINDOW_WINDOWED, int w = W, int h = H)
	{
		gr_init(w, h, bits, GR_API_DIRECT3D, window_mode, window, -1, -1);
		// This fatal check ends only start(), not the test that called it.
		ASSERT_NE(gr_d3d.device, nullptr);
	}

	// The back buffer as A8R8G8B8 words, top row first.
	std::vector<uint32_t> read()
	{
		// Holds exactly W x H words, so read() suits only a test started at the default size and
		// 32 bits.
		std::vector<uint32_t> px(size_t(W) * H);
		// The returned format tells the pixel size: 7 goes with four-byte pixels here, while a
		// 16-bit screen gives 3 and two-byte pixels.
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
		for (uint32_t &p : px)
			p |= 0xFF000000u;
		return px;
	}
	// Rows are W words apart: (2, 1) is word 66. Nothing checks the range, so x and y must lie on
	// the screen.
	static uint32_t at(const std::vector<uint32_t> &px, int x, int y) { return px[size_t(y) * W + size_t(x)]; }

	// A 4 x 4 bitmap with alpha whose texels (4444) are set through its lock.
	static int bitmap_4x4(const uint16_t texels[16])
	{
		const int b = bm_create(7, 4, 4);
		GrLock lock{};
		// EXPECT rather than ASSERT, because a fatal check cannot be used in a function that
		// returns a value.
		EXPECT_TRUE(gr_lock(b, 0, &lock, 2));
		// The bitmap is created with format 7 but locks as 4, the 16-bit layout the texels are
		// given in. The pitch below is in bytes, hence the halving to step whole rows of texels.
		EXPECT_EQ(lock.format, 4);
		for (int y = 0; y < 4; y++)
			for (int x = 0; x < 4; x++)
				static_cast<uint16_t *>(lock.data)[size_t(y) * size_t(lock.pitch / 2) + size_t(x)] =
					texels[y * 4 + x];
		gr_unlock(&lock);
		return b;
	}
};

TEST_F(GrGlTest, ClearFillsTheScreenAndTheClipRectangle)
{
	start();
	// The alpha of 0 does not reach the comparison, since read() forces every pixel opaque.
	gr_set_color(10, 20, 30, 0);
	gr_clear();
	auto px = read();
	for (uint32_t p : px)
		ASSERT_EQ(p, argb(10, 20, 30));

	gr_set_clip(8, 6, 16, 10);
	gr_set_color(200, 0, 0, 255);
	gr_clear();
	px = read();
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++) {
			// The clip is half open: 16 wide from 8 is x 8..23, and 10 high from 6 is y 6..15.
			// Pixels outside must keep the first clear's colour.
			const bool in = x >= 8 && x < 24 && y >= 6 && y < 16;
			ASSERT_EQ(at(px, x, y), in ? argb(200, 0, 0) : argb(10, 20, 30)) << x << "," << y;
		}
}

TEST_F(GrGlTest, RectangleCoversExactlyItsPixels)
{
	start();
	gr_set_color(0, 0, 0, 255);
	gr_clear();
	gr_set_color(255, 128, 0, 255);
	gr_rect(5, 7, 10, 3, gr_mode_flat);
	// Half-transparent over black: half the colour.
	gr_set_color(0, 0, 255, 128);
	// A negative width runs left from the starting pixel and includes it: 40 with -4 covers x
	// 37..40.
	gr_rect(40, 20, -4, 2, gr_mode_flat_blend);
	const auto px = read();
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++) {
			uint32_t want = argb(0, 0, 0);
			if (x >= 5 && x < 15 && y >= 7 && y < 10)
				want = argb(255, 128, 0);
			if (x >= 37 && x <= 40 && y >= 20 && y < 22)
				want = argb(0, 0, 128);
			// Blue alone gets a step of slack, because 255 x 128 / 255 = 128 may round either way
			// in the blend. Red and green must match exactly.
			ASSERT_NEAR(int(at(px, x, y) & 0xFF), int(want & 0xFF), 1) << x << "," << y;
			ASSERT_EQ(at(px, x, y) & 0xFFFF00, want & 0xFFFF00) << x << "," << y;
		}
}

TEST_F(GrGlTest, OnePixelLinesIncludeTheirFarEnd)
{
	start();
	gr_set_color(0, 0, 0, 255);
	gr_clear();
	gr_set_color(255, 255, 255, 255);
	gr_line(10, 5, 20, 5, gr_mode_flat);
	// Drawn upwards, so including the far end is checked for both directions of travel.
	gr_line(30, 22, 30, 12, gr_mode_flat);
	gr_set_clip(40, 30, 20, 10);
	gr_line(2, 3, 8, 3, gr_mode_flat); // relative to the clip origin
	const auto px = read();
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++) {
			// Both ends count: x 10..20 is 11 pixels. With the clip origin at (40, 30), the last
			// line's (2, 3) to (8, 3) lands on (42, 33) to (48, 33).
			const bool on = (y == 5 && x >= 10 && x <= 20) || (x == 30 && y >= 12 && y <= 22) ||
					(y == 33 && x >= 42 && x <= 48);
			ASSERT_EQ(at(px, x, y), on ? argb(255, 255, 255) : argb(0, 0, 0)) << x << "," << y;
		}
}

TEST_F(GrGlTest, BitmapIsPixelExactAtItsOwnSize)
{
	start();
	gr_set_color(0, 0, 0, 255);
	gr_clear();
	uint16_t texels[16];
	// Each texel differs, so a shifted or swapped one shows up. For i = 5 the fields are 5, 10 and
	// 35 & 15 = 3, giving 0xF5A3.
	for (int i = 0; i < 16; i++)
		texels[i] = uint16_t(0xF000 | (i & 15) << 8 | (15 - i) << 4 | ((i * 7) & 15));
	const int b = bitmap_4x4(texels);
	gr_set_color(255, 255, 255, 255);
	gr_bitmap(b, 10, 12, gr_mode_bitmap);
	// Clipped at the screen's left edge: columns 1..3 at x 0..2.
	gr_bitmap(b, -1, 30, gr_mode_bitmap);
	const auto px = read();
	auto texel = [&](int i) {
		// Multiplying by 17 widens four bits to eight with both ends exact: 0 stays 0 and 15
		// becomes 255. 0xF5A3 becomes (85, 170, 51).
		return argb(uint32_t((texels[i] >> 8 & 15) * 17), uint32_t((texels[i] >> 4 & 15) * 17),
			    uint32_t((texels[i] & 15) * 17));
	};
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++) {
			uint32_t want = argb(0, 0, 0);
			if (x >= 10 && x < 14 && y >= 12 && y < 16)
				want = texel((y - 12) * 4 + (x - 10));
			if (x < 3 && y >= 30 && y < 34)
				want = texel((y - 30) * 4 + x + 1);
			ASSERT_EQ(at(px, x, y), want) << x << "," << y;
		}
}

// A lock of part of a bitmap hands out the part's first texel and sends only
// the part back; a read lock sends nothing back, whatever is written into it.
TEST_F(GrGlTest, PartLocksWriteTheirPartAndReadLocksSendNothing)
{
	start();
	uint16_t black[16];
	for (uint16_t &t : black)
		t = 0xF000;
	const int b = bitmap_4x4(black);
	GrLock part{};
	part.rect_x = 1, part.rect_y = 2, part.rect_w = 2, part.rect_h = 1;
	ASSERT_TRUE(gr_lock(b, 0, &part, 1));
	// The data pointer already stands at the part's corner, so index 0 is texel (1, 2) and no
	// offset is added.
	static_cast<uint16_t *>(part.data)[0] = 0xFF00; // red at (1, 2)
	static_cast<uint16_t *>(part.data)[1] = 0xF0F0; // green at (2, 2)
	gr_unlock(&part);
	GrLock read_only{};
	ASSERT_TRUE(gr_lock(b, 0, &read_only, 0));
	static_cast<uint16_t *>(read_only.data)[0] = 0xFFFF; // never reaches the card
	gr_unlock(&read_only);

	// A blue background tells the bitmap's opaque black texels from pixels that were never drawn.
	gr_set_color(0, 0, 255, 255);
	gr_clear();
	gr_set_color(255, 255, 255, 255);
	gr_bitmap(b, 10, 12, gr_mode_bitmap);
	const auto px = read();
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 4; x++) {
			uint32_t want = argb(0, 0, 0);
			if (y == 2 && x == 1)
				want = argb(255, 0, 0);
			if (y == 2 && x == 2)
				want = argb(0, 255, 0);
			ASSERT_EQ(at(px, 10 + x, 12 + y), want) << x << "," << y;
		}
}

TEST_F(GrGlTest, ScaledBitmapIsFilteredBetweenTexelCentres)
{
	start();
	gr_set_color(0, 0, 0, 255);
	gr_clear();
	// Red rising across the columns 0, 85, 170, 255; the rows alike.
	uint16_t texels[16];
	// Red steps by 5 in four bits, which is 5 x 17 = 85 in eight.
	for (int i = 0; i < 16; i++)
		texels[i] = uint16_t(0xF000 | ((i % 4) * 5) << 8);
	const int b = bitmap_4x4(texels);
	gr_set_color(255, 255, 255, 255);
	gr_bitmap_ex(b, 8, 8, 16, 16, 0, 0, 4, 4, false, false, gr_mode_interface);
	const auto px = read();
	// The picture runs from the first texel's centre to the last one's, so
	// pixel i shows 85 x 3 (i + 0.5) / 16 of red.
	for (int y = 8; y < 24; y++)
		for (int i = 0; i < 16; i++) {
			// Three steps of 85 spread over 16 pixels: pixel 0 expects about 8 and pixel 15 about
			// 247, so the ends never reach pure 0 or 255.
			const double want = 85.0 * 3.0 * (i + 0.5) / 16.0;
			const uint32_t p = at(px, 8 + i, y);
			ASSERT_NEAR(double(p >> 16 & 255), want, 2.0) << i << "," << y;
			ASSERT_EQ(p & 0xFFFF, 0u);
		}
	// Nothing outside the 16 x 16 square.
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++) {
			if (x < 8 || x >= 24 || y < 8 || y >= 24) {
				ASSERT_EQ(at(px, x, y), argb(0, 0, 0)) << x << "," << y;
			}
		}
}

TEST_F(GrGlTest, NearerPolygonsWinTheDepthTest)
{
	start();
	gr_set_color(0, 0, 0, 255);
	gr_clear();
	// The depth buffer is cleared as well as the colour, so that no earlier depth can hide the
	// first quad.
	gr_zbuffer_clear(1);
	// The vertices carry screen positions directly, so rhw alone sets the distance: 0.5 is
	// distance 2 and 0.25 is distance 4.
	auto quad = [](float x, float y, float size, float rhw, Color c) {
		RenderVertex v[4] = {};
		const float xs[4] = {x, x + size, x + size, x}, ys[4] = {y, y, y + size, y + size};
		RenderVertex *list[4];
		for (int i = 0; i < 4; i++) {
			v[i].sx = xs[i];
			v[i].sy = ys[i];
			v[i].rhw = rhw;
			v[i].z = 1.0f / rhw;
			list[i] = &v[i];
		}
		gr_set_color(c.r, c.g, c.b, 255);
		gr_set_bitmap(-1);
		gr_tmapper(4, list, 0, GrMode::make(0, 0, 0, 0, 4, 3));
	};
	quad(10, 10, 20, 0.5f, Color(255, 0, 0, 255)); // at distance 2
	quad(20, 20, 20, 1.0f, Color(0, 255, 0, 255)); // nearer: covers the red
	// Drawn last yet expected to lose wherever the others are, so drawing order alone cannot pass
	// the test.
	quad(5, 5, 40, 0.25f, Color(0, 0, 255, 255));  // farther: only where nothing is
	const auto px = read();
	// The points are chosen by overlap: (15, 15) is in red and blue, (25, 25) in all three, (35,
	// 35) in green and blue, and the last two in blue only.
	EXPECT_EQ(at(px, 15, 15), argb(255, 0, 0));
	EXPECT_EQ(at(px, 25, 25), argb(0, 255, 0));
	EXPECT_EQ(at(px, 35, 35), argb(0, 255, 0));
	EXPECT_EQ(at(px, 6, 6), argb(0, 0, 255));
	EXPECT_EQ(at(px, 42, 8), argb(0, 0, 255));
}

TEST_F(GrGlTest, WindowedStartSizesTheWindowAndPresentsIntoIt)
{
	start();
	int w = 0, h = 0;
	plat_window_client_size(window, &w, &h);
	EXPECT_EQ(w, W);
	EXPECT_EQ(h, H);
	EXPECT_TRUE(gr_d3d.params.windowed);
	// Capturing has to be on before gr_flip(), or there would be no present to fetch afterwards.
	plat_gl_device_capture_presents(gr_d3d.device.get(), true);
	gr_set_color(0, 0, 255, 255);
	gr_clear();
	gr_set_color(255, 255, 0, 255);
	gr_rect(0, H - 8, 8, 8, gr_mode_flat);
	gr_flip();
	std::vector<uint8_t> rgba;
	int pw = 0, ph = 0;
	ASSERT_TRUE(plat_gl_device_last_present(gr_d3d.device.get(), &rgba, &pw, &ph));
	ASSERT_EQ(pw, W);
	ASSERT_EQ(ph, H);
	// Pixel for pixel. (SDL's offscreen driver keeps the drawing surface the
	// window was made with, 32 x 32 at its bottom left, so the checks look
	// there.)
	auto rgb = [&](int x, int y) {
		// The captured picture is four bytes a pixel, red first, with the top row first: the
		// yellow square drawn at the bottom is looked up at H - 1.
		const uint8_t *p = &rgba[(size_t(y) * size_t(pw) + size_t(x)) * 4];
		return argb(p[0], p[1], p[2]);
	};
	EXPECT_EQ(rgb(0, H - 1), argb(255, 255, 0));
	EXPECT_EQ(rgb(7, H - 8), argb(255, 255, 0));
	EXPECT_EQ(rgb(8, H - 8), argb(0, 0, 255));
	EXPECT_EQ(rgb(20, H - 20), argb(0, 0, 255));
}

TEST_F(GrGlTest, FullScreenCoversTheDesktop)
{
	start(16, GR_WINDOW_FULLSCREEN);
	EXPECT_EQ(gr_d3d.screen_format, uint32_t(GFX_FMT_R5G6B5));
	EXPECT_FALSE(gr_d3d.params.windowed);
	EXPECT_FLOAT_EQ(gr_screen.aspect, 1.0f);
	int dw = 0, dh = 0, w = 0, h = 0;
	ASSERT_TRUE(plat_desktop_size(window, &dw, &dh));
	plat_window_client_size(window, &w, &h);
	// The window grows to the desktop's size while the picture keeps W x H, which is why the pixel
	// below is read at W / 2, H / 2.
	EXPECT_EQ(w, dw);
	EXPECT_EQ(h, dh);
	gr_set_color(255, 0, 0, 255);
	gr_clear();
	uint16_t px = 0;
	EXPECT_EQ(gr_read_back_buffer(W / 2, H / 2, 1, 1, &px), 3);
	// Full red in 5-6-5 is 31 << 11.
	EXPECT_EQ(px, 0xF800);
	gr_flip();
}

TEST_F(GrGlTest, DeviceReportNamesTheOpenGLDriver)
{
	start();
	const std::string report = dir.read("bcd3d.id");
	const GfxAdapterIdentifier &id = gr_d3d.identifier;
	// Empty strings here would let the searches below match a report line with nothing after its
	// label.
	EXPECT_FALSE(id.driver.empty());
	EXPECT_FALSE(id.version_text.empty());
	// Finding the text at position 0, with the search limited to that position, makes this a test
	// of how the report begins.
	EXPECT_EQ(report.rfind("----------------------------\r\nD3D Device Information:\r\n\r\nDevice Description: " +
				       id.description + "\r\nVendor ID: 0\r\n",
			       0),
		  0u)
		<< report;
	EXPECT_NE(report.find("Driver filename: " + id.driver + "\r\n"), std::string::npos);
	EXPECT_NE(report.find("Driver Location: " + id.version_text + "\r\n"), std::string::npos);
	EXPECT_NE(report.find("ScreenFormat: 22\r\n"), std::string::npos) << "windowed: the desktop's format";
	EXPECT_NE(report.find("D3Dmt: on\r\nD3Dm2x: on\r\n"), std::string::npos);
}

TEST_F(GrGlTest, ScreenshotOfATestScene)
{
	constexpr int SW = 160, SH = 120;
	start(32, GR_WINDOW_WINDOWED, SW, SH);
	gr_set_color(24, 32, 64, 255);
	gr_clear();

	// A colour ramp: scaled with filtering, mirrored, and rotated.
	const int ramp = bm_create(7, 8, 8);
	GrLock lock{};
	ASSERT_TRUE(gr_lock(ramp, 0, &lock, 2));
	for (int y = 0; y < 8; y++)
		for (int x = 0; x < 8; x++)
			static_cast<uint16_t *>(lock.data)[y * lock.pitch / 2 + x] =
				uint16_t(0xF000 | (x * 2) << 8 | (y * 2) << 4 | (x == 0 || y == 0 ? 15 : 4));
	gr_unlock(&lock);
	gr_set_color(255, 255, 255, 255);
	gr_bitmap_ex(ramp, 8, 8, 64, 64, 0, 0, 8, 8, false, false, gr_mode_interface);
	gr_bitmap_ex(ramp, 80, 8, 32, 32, 0, 0, 8, 8, true, false, gr_mode_interface);
	gr_bitmap(ramp, 120, 8, gr_mode_bitmap);
	gr_bitmap_ex(ramp, 120, 24, 32, 32, 0, 0, 8, 8, false, false, gr_mode_text);
	gr_rotated_bitmap(ramp, 40.0f, 96.0f, 2.5f, 0.6f, gr_mode_interface);

	// Flat and blended rectangles, an outline and lines.
	gr_set_color(255, 140, 0, 255);
	gr_rect(80, 48, 30, 20, gr_mode_flat);
	gr_set_color(255, 255, 255, 96);
	gr_rect(95, 58, 40, 30, gr_mode_flat_blend);
	gr_set_color(0, 255, 128, 255);
	gr_rect_outline(70, 76, 80, 36);
	gr_line(72, 110, 148, 78, gr_mode_flat);
	// Clipped: a bitmap across the clip rectangle's edge.
	gr_set_clip(120, 60, 30, 14);
	gr_set_color(255, 255, 255, 255);
	// Placed relative to the clip origin, the bitmap starts at x 112; only x 120..135 and y 60..73
	// survive the clip.
	gr_bitmap_ex(ramp, -8, 0, 24, 24, 0, 0, 8, 8, false, false, gr_mode_interface);
	gr_reset_clip();

	std::vector<uint8_t> back(size_t(SW) * SH * 4);
	// Read without a flip in between, so the screenshot is taken from the same picture it is
	// compared with.
	ASSERT_EQ(gr_read_back_buffer(0, 0, SW, SH, back.data()), 7);
	gr_screenshot("scene", false, PATH_TYPE_SEARCH_ALL);
	const std::string file = dir.read("scene.tga");
	// A TGA header is 18 bytes, so anything longer has data after it.
	ASSERT_GT(file.size(), 18u);
	TgaHeader header;
	ASSERT_TRUE(tga_parse_header(reinterpret_cast<const uint8_t *>(file.data()), file.size(), &header));
	// Type 10 is run-length encoded true colour, so the file has to be decoded before comparing.
	EXPECT_EQ(header.image_type, 10);
	EXPECT_EQ(header.depth, 24);
	EXPECT_EQ(header.width, SW);
	EXPECT_EQ(header.height, SH);
	std::vector<uint8_t> decoded(size_t(SW) * SH * 3);
	ASSERT_EQ(tga_decode(reinterpret_cast<const uint8_t *>(file.data()), file.size(), decoded.data(), decoded.size(),
			     nullptr, nullptr, nullptr),
		  0);
	// Both buffers hold blue, green, red in that order; only the step differs, 3 bytes against 4,
	// and the back buffer's fourth byte is skipped.
	for (size_t i = 0; i < size_t(SW) * SH; i++)
		for (int c = 0; c < 3; c++)
			ASSERT_EQ(decoded[i * 3 + size_t(c)], back[i * 4 + size_t(c)]) << "pixel " << i;
	// Kept where a person can look at it.
	std::ofstream(std::filesystem::temp_directory_path() / "grfront_scene.tga", std::ios::binary) << file;

	gr_screenshot("scene", true, PATH_TYPE_SEARCH_ALL);
	const std::string jpeg = dir.read("scene.jpg");
	ASSERT_GT(jpeg.size(), 2u);
	// JPEG is lossy, so only its two-byte start marker is checked, not the pixels.
	EXPECT_EQ(uint8_t(jpeg[0]), 0xFF);
	EXPECT_EQ(uint8_t(jpeg[1]), 0xD8);
}

TEST_F(GrGlTest, SixteenBitPicturesWidenTheirFieldsInScreenshots)
{
	start(16, GR_WINDOW_FULLSCREEN);
	// Three white pixels and a blue one, as a 2 x 2 picture; the blue one decodes to bytes 9..11.
	const uint16_t white[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0x001F};
	gr_write_screenshot(white, 3, 2, 2, "shot565", false, PATH_TYPE_SEARCH_ALL);
	const std::string file = dir.read("shot565.tga");
	std::vector<uint8_t> px(12);
	ASSERT_EQ(tga_decode(reinterpret_cast<const uint8_t *>(file.data()), file.size(), px.data(), px.size(), nullptr,
			     nullptr, nullptr),
		  0);
	// Blue, green, red: 0xFFFF becomes (248, 252, 248).
	EXPECT_EQ(px[0], 248);
	// Fields are shifted up with zero low bits: five bits give 31 << 3 = 248, six bits give 63 <<
	// 2 = 252.
	EXPECT_EQ(px[1], 252);
	EXPECT_EQ(px[2], 248);
	EXPECT_EQ(px[9], 248); // 0x001F: blue only
	EXPECT_EQ(px[11], 0);
	const uint16_t x1555[1] = {0x7FFF};
	gr_write_screenshot(x1555, 5, 1, 1, "shot1555", false, PATH_TYPE_SEARCH_ALL);
	const std::string f2 = dir.read("shot1555.tga");
	ASSERT_EQ(tga_decode(reinterpret_cast<const uint8_t *>(f2.data()), f2.size(), px.data(), px.size(), nullptr,
			     nullptr, nullptr),
		  0);
	// Green has only five bits in this layout, so it comes out as 248 like the others. A single
	// pixel rewrites just the first three bytes of px.
	EXPECT_EQ(px[0], 248);
	EXPECT_EQ(px[1], 248);
	EXPECT_EQ(px[2], 248);
}

// A rectangle of the screen copied into a bitmap, on a 32-bit and on a 16-bit
// screen: the bitmap (16-bit, as a monitor's screen) holds the picture.
TEST_F(GrGlTest, CaptureToBitmapCopiesTheScreenAtEitherDepth)
{
	for (int bits : {32, 16}) {
		SCOPED_TRACE(bits);
		start(bits);
		gr_set_color(0, 0, 255, 255);
		gr_clear();
		// Paints a red 4 x 2 corner on the blue, so a copy with rows or columns displaced would
		// show.
		gr_set_clip(0, 0, 4, 2);
		gr_set_color(255, 0, 0, 255);
		gr_clear();
		gr_reset_clip();
		const int b = bm_create(BM_FORMAT_565, 8, 4);
		ASSERT_GE(b, 0);
		gr_capture_to_bitmap(0, 0, 8, 4, b);
		GrLock lock{};
		ASSERT_TRUE(gr_lock(b, 0, &lock, 0));
		ASSERT_EQ(lock.format, BM_FORMAT_565);
		for (int y = 0; y < 4; y++)
			for (int x = 0; x < 8; x++) {
				const uint16_t v = static_cast<const uint16_t *>(lock.data)[size_t(y) * size_t(lock.pitch / 2) + size_t(x)];
				// Full red and full blue convert exactly from 32 bits to 5-6-5, so both depths
				// must give the same words.
				EXPECT_EQ(v, x < 4 && y < 2 ? 0xF800 : 0x001F) << x << "," << y;
			}
		gr_unlock(&lock);
		bm_release(b);
		// Closed inside the loop so that the next pass can start the front end again at the other
		// depth on the same window.
		gr_close();
	}
}

} // namespace gr_gl_test
