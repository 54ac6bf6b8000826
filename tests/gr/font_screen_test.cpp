// Text drawn through the graphics front end into the game's window on the
// OpenGL device: the glyph page becomes a bitmap with a texture and each glyph
// a bitmap section. Checked by pixels; a sample in the demo data's fonts is
// kept as a picture for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/gl_test_support.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/font_writer.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_window.h"
#include "tests/support/test_support.h"

namespace {

class FontScreenTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;
	int width = 0, height = 0;

	void SetUp() override
	{
		window = plat_window_create("font test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
	}

	void TearDown() override
	{
		font_free_all();
		gl_test_end(window);
	}

	// The game folder (with the default packs when packs), then the graphics.
	void start(int w, int h, bool packs = false)
	{
		file_system_init(dir.path().c_str(), packs);
		file_register_path_type("", ".kf", 0);
		gr_init(w, h, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		width = w;
		height = h;
		gr_set_color(0, 0, 0, 255);
		gr_clear();
	}

	// The demo data's pack of interface fonts in the game folder.
	void copy_demo_fonts()
	{
		std::ifstream in(std::string(bc_binary_dir) + "/ui.kpp", std::ios::binary);
		ASSERT_TRUE(in) << "the demo data set is built with the program";
		dir.write("ui.kpp", std::string(std::istreambuf_iterator<char>(in), {}));
	}

	std::vector<uint32_t> read()
	{
		std::vector<uint32_t> px(size_t(width) * size_t(height));
		EXPECT_EQ(gr_read_back_buffer(0, 0, width, height, px.data()), 7);
		return px;
	}

	// The columns of a row: '.' no red, '#' full red, '+' partly red.
	std::string lit(const std::vector<uint32_t> &px, int y)
	{
		std::string s;
		for (int x = 0; x < width; x++) {
			const int r = int(px[size_t(y) * size_t(width) + size_t(x)] >> 16 & 255);
			s += r == 0 ? '.' : r > 200 ? '#' : '+';
		}
		return s;
	}

	// 'I': 2 wide, full coverage; 'H': 3 wide, half coverage; both advance one
	// more; ' ' advances 3; 6 rows.
	int load_blocks()
	{
		FontSource s;
		s.first_char = ' ';
		s.height = 6;
		s.default_spacing = 3;
		for (int c = ' '; c <= 'Z'; c++) {
			FontSourceGlyph g;
			g.width = c == 'I' ? 2 : c == 'H' ? 3 : 0;
			g.spacing = c == ' ' ? 3 : g.width + 1;
			g.pixels.assign((size_t)g.width * 6, c == 'I' ? 14 : 7);
			s.glyphs.push_back(g);
		}
		std::string bytes, error;
		EXPECT_TRUE(font_build(s, bytes, &error)) << error;
		dir.write("blocks.kf", bytes);
		file_register_path_type("", ".kf", 0);
		return font_load_default("blocks.kf");
	}
};

TEST_F(FontScreenTest, GlyphsLandOnTheirPixelsWithTheirCoverage)
{
	start(64, 24);
	const int f = load_blocks();
	ASSERT_EQ(f, 0);
	ASSERT_GE(font_get(f)->bitmap, 0) << "the glyph page became a bitmap at load time";
	gr_set_color(255, 0, 0, 255);
	font_draw_string(2, 3, "IHI", f, gr_mode_text);
	const auto px = read();
	const std::string row = "..##.+++.##" + std::string(64 - 11, '.');
	for (int y = 3; y < 9; y++)
		EXPECT_EQ(lit(px, y), row) << "row " << y;
	EXPECT_EQ(lit(px, 2), std::string(64, '.'));
	EXPECT_EQ(lit(px, 9), std::string(64, '.'));
	EXPECT_EQ(px[3 * 64 + 2] & 0xFFFFFF, 0xFF0000u);
	// Coverage 7 of 14 is alpha 7 of 15 in the page: red 119 over black.
	EXPECT_NEAR(int(px[5 * 64 + 6] >> 16 & 255), 119, 2);

	// The back end lets its textures go: the next draw makes the page again.
	const int old = font_get(f)->bitmap;
	gr_release_textures(true);
	EXPECT_EQ(font_get(f)->bitmap, -1);
	int w = -1, h = -1;
	bm_get_size(old, &w, &h);
	EXPECT_EQ(w, 0) << "the old page's bitmap slot was given back";
	gr_set_color(0, 0, 0, 255);
	gr_clear();
	gr_set_color(255, 0, 0, 255);
	font_draw_string(2, 3, "IHI", f, gr_mode_text);
	EXPECT_EQ(lit(read(), 5), row);
}

TEST_F(FontScreenTest, CentredLinesWrappedTextAndClipping)
{
	start(64, 40);
	const int f = load_blocks();
	gr_set_color(255, 255, 255, 255);
	// Two lines, each centred by its own width in the clip rectangle.
	font_draw_string(FONT_CENTER_X, 0, "I\nIHI", f, gr_mode_text);
	// Wrapped into 12 pixels: three lines, drawn 7 apart.
	int lengths[4];
	const char *starts[4];
	ASSERT_EQ(font_wrap_text(lengths, starts, "II II II", 12, 4, 0, f), 3);
	for (int i = 0; i < 3; i++)
		font_draw_string(4, 14 + 7 * i, std::string(starts[i], (size_t)lengths[i]).c_str(), f, gr_mode_text);
	// A glyph across the clip rectangle's left edge loses its cut columns.
	gr_set_clip(60, 34, 4, 6);
	font_draw_string(-1, 0, "I", f, gr_mode_text);
	gr_reset_clip();
	const auto px = read();
	EXPECT_EQ(lit(px, 2).find('#'), (size_t)(64 - 3) / 2);
	EXPECT_EQ(lit(px, 8).substr(27, 10), "##.+++.##.");
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(lit(px, 16 + 7 * i).substr(0, 10), "....##.##.") << "line " << i;
	EXPECT_EQ(lit(px, 36).substr(58), "..#...");
}

TEST_F(FontScreenTest, TextInTheWorldFacesAlongItsOrientation)
{
	start(200, 200);
	const int f = load_blocks();
	gr_view_screen.aspect = 1.0f;
	// 90 degrees across 200 pixels: at distance 10 one unit is 10 pixels.
	gr_setup_3d({0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 90.0f, 0, 1);
	gr_set_color(255, 0, 0, 255);
	font_draw_string_3d({0, 0, 10}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0f, "IHI", f, gr_mode_text);
	const auto px = read();
	// I centred on the start (x 90..109), H on 3 (115..144, half coverage), I
	// on 7 (160..179); each 60 rows high around the middle. The texture is
	// filtered, so a glyph's outermost pixels may mix with the page around it.
	for (int y : {72, 100, 127}) {
		const std::string row = lit(px, y);
		EXPECT_EQ(row.substr(88, 2) + row.substr(111, 3), ".....") << y;
		EXPECT_EQ(row.substr(91, 18), std::string(18, '#')) << y;
		EXPECT_EQ(row.substr(116, 28), std::string(28, '+')) << y;
		EXPECT_EQ(row.substr(146, 13), std::string(13, '.')) << y;
		EXPECT_EQ(row.substr(161, 18), std::string(18, '#')) << y;
		EXPECT_EQ(row.substr(181), std::string(19, '.')) << y;
	}
	EXPECT_EQ(lit(px, 68), std::string(200, '.'));
	EXPECT_EQ(lit(px, 131), std::string(200, '.'));
}

TEST_F(FontScreenTest, SampleInTheDemoFontsForAPerson)
{
	copy_demo_fonts();
	start(480, 200, true);
	const int large = font_load_default("bcpc-large.kf");
	ASSERT_TRUE(font_set_default("bcpc-medium.kf"));
	ASSERT_GE(large, 0);
	gr_set_color(24, 28, 40, 255);
	gr_clear();
	gr_set_color(255, 220, 120, 255);
	font_draw_string(FONT_CENTER_X, 8, "Centred line\nand a longer second line, centred too", large, gr_mode_text);
	gr_set_color(230, 230, 230, 255);
	const char *text = "Text wrapped into a box of 200 pixels: well-known words break at blanks and "
			   "after hyphens; AVATAR WAVE Today shows the kerning pairs. Gr\xFC\xDF" "e, caf\xE9, na\xEF" "ve.";
	int lengths[12];
	const char *starts[12];
	const int n = font_wrap_text(lengths, starts, text, 200, 12, 0, -1);
	EXPECT_GE(n, 3);
	for (int i = 0; i < n; i++)
		font_draw_aligned(FONT_ALIGN_CENTER, 240, 70 + font_get_height(-1) * i,
				  std::string(starts[i], (size_t)lengths[i]).c_str(), -1, gr_mode_text);
	// Something was drawn in the middle of each block, nothing in the corners.
	const auto px = read();
	auto bright = [&](int x, int y) { return (px[size_t(y) * 480 + size_t(x)] >> 8 & 255) > 100; };
	int lit_top = 0, lit_wrapped = 0;
	for (int x = 0; x < 480; x++)
		for (int y = 8; y < 50; y++)
			lit_top += bright(x, y);
	for (int x = 140; x < 340; x++)
		for (int y = 70; y < 70 + 10 * n; y++)
			lit_wrapped += bright(x, y);
	EXPECT_GT(lit_top, 200);
	EXPECT_GT(lit_wrapped, 200);
	EXPECT_FALSE(bright(2, 190));
	gr_screenshot("fonts_sample", false, PATH_TYPE_SEARCH_ALL);
	std::ofstream(std::filesystem::temp_directory_path() / "fonts_sample.tga", std::ios::binary)
		<< dir.read("fonts_sample.tga");
}

TEST_F(FontScreenTest, ConsoleOverlaySlidesDownAndShowsItsText)
{
	copy_demo_fonts();
	start(320, 240, true);
	ASSERT_TRUE(font_set_default("bcpc-medium.kf"));
	console_init(false);
	console_set_drawing(font_console_drawing());
	console_print("Output line above the prompt");
	console_set_input_line("typed text");
	console_open();
	const float saved_frame_time = frame_time;
	frame_time = 0.1f; // 100 pixels a frame

	auto frame = [&]() {
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		console_do_frame(false);
		return read();
	};
	auto row_lit = [&](const std::vector<uint32_t> &px, int y0, int y1) {
		int n = 0;
		for (int y = y0; y < y1; y++)
			for (int x = 0; x < width; x++)
				n += (px[size_t(y) * size_t(width) + size_t(x)] >> 8 & 255) > 150;
		return n;
	};
	auto background = [&](const std::vector<uint32_t> &px, int x, int y) {
		return px[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
	};
	// Halfway: the overlay reaches row 100 + 11.
	auto px = frame();
	EXPECT_TRUE(console_is_sliding());
	EXPECT_NE(background(px, 300, 105), 0u);
	EXPECT_EQ(background(px, 300, 115), 0u);
	// Open: the background down to row 202, the prompt on the last rows, the
	// output one empty row above it.
	frame();
	px = frame();
	EXPECT_FALSE(console_is_sliding());
	const uint32_t bg = background(px, 300, 5);
	EXPECT_NEAR(int(bg >> 16 & 255), 96 * 224 / 255, 2);
	EXPECT_NEAR(int(bg & 255), 88 * 224 / 255, 2);
	EXPECT_EQ(background(px, 300, 202), bg);
	EXPECT_EQ(background(px, 300, 203), 0u);
	EXPECT_GT(row_lit(px, 192, 202), 20) << "the prompt";
	EXPECT_GT(row_lit(px, 172, 182), 40) << "the output line";
	EXPECT_EQ(row_lit(px, 182, 192), 0) << "the empty row";
	gr_screenshot("console_overlay", false, PATH_TYPE_SEARCH_ALL);
	std::ofstream(std::filesystem::temp_directory_path() / "console_overlay.tga", std::ios::binary)
		<< dir.read("console_overlay.tga");

	frame_time = saved_frame_time;
	console_set_drawing(nullptr);
	console_shutdown();
}

} // namespace
