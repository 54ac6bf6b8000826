// The quick-save notice drawn on the OpenGL device: centred 64 pixels above
// the middle of the screen, fading with the frame time, gone once faded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/font_writer.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/timer.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/ponr_tbl_writer.h"
#include "tests/support/test_support.h"

namespace {

// The fixture draws the notice through a real window and device and judges it by the pixels read
// back. SetUp writes a font, a string table and an empty point-of-no-return table to a temporary
// directory, then opens the file system, the device, the font and the strings in that order. The
// test makes a quick save, and each draw() clears the screen, sets the global frame time and draws
// one frame for row() to read.
class SaveNoticeTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;

	void SetUp() override
	{
		window = plat_window_create("notice test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		// The notice's text is three full-coverage bars of 2 x 6 pixels.
		FontSource s;
		s.first_char = ' ';
		s.height = 6;
		s.default_spacing = 3;
		// Only 'I' has pixels: width 2, spacing 3. Every other character is 0 wide with a spacing
		// of 1, so a text with a wrong letter would leave bars missing.
		for (int c = ' '; c <= 'Z'; c++) {
			FontSourceGlyph g;
			g.width = c == 'I' ? 2 : 0;
			g.spacing = g.width + 1;
			g.pixels.assign((size_t)g.width * 6, 14);
			s.glyphs.push_back(g);
		}
		std::string bytes, error;
		ASSERT_TRUE(font_build(s, bytes, &error)) << error;
		dir.write("bars.kf", bytes);
		dir.write("strings.tbl", "#Strings\r\n#967 En: \"III\" Gr: \"III\" Fr: \"III\"\r\n#End\r\n");
		dir.write("ponr.tbl", ponr_tbl::write({}));
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kf .tbl", 0);
		gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		ASSERT_EQ(font_load_default("bars.kf"), 0);
		xstr_init(0);
		game_init_save_folder();
		obj_system_shutdown();
		obj_system_init();
	}
	void TearDown() override
	{
		// The test's Player is a local that is already gone here, so the pointer is dropped before
		// the shutdown calls run.
		player_local = nullptr;
		obj_system_shutdown();
		sr_clear_image();
		font_free_all();
		gl_test_end(window);
		file_system_shutdown();
	}
	// The red of each pixel of the row y.
	static std::vector<int> row(int y)
	{
		std::vector<uint32_t> px(640);
		EXPECT_EQ(gr_read_back_buffer(0, y, 640, 1, px.data()), 7);
		std::vector<int> red;
		for (uint32_t p : px)
			red.push_back(int(p >> 16 & 255));
		return red;
	}
	static void draw(float frame)
	{
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		frame_time = frame;
		sr_quick_save_notice();
	}
};

TEST_F(SaveNoticeTest, AQuickSaveShowsAFadingNotice)
{
	ObjCreateInfo info;
	Object *body = obj_create(OBJ_TYPE_CLUTTER, -1, -1, &info, 0, nullptr);
	ASSERT_NE(body, nullptr);
	Player player;
	player.entity_handle = body->handle;
	player_local = &player;
	level_globals.level_filename = "one.bcl";
	sr_quick_save();
	ASSERT_EQ(sr_quick_save_notice_fade(), 1.0f);

	// "III" advances 9 pixels (three bars of 2, each with a gap of 1), centred:
	// bars at x 315, 318 and 321.
	const int top = 480 / 2 - 64;
	// The fade starts at 1.0 and a draw shows it before taking off its own frame: 240 x 1.0, then
	// 240 x 0.5, then 0.
	struct Frame {
		float seconds;
		int red;
	} frames[] = {{0.5f, 240}, {0.5f, 120}, {0.5f, 0}};
	for (const Frame &f : frames) {
		SCOPED_TRACE(f.red);
		draw(f.seconds);
		// The first and last rows of the six-pixel bars, 176 and 181; rows 175 and 182 must stay
		// black.
		for (int y : {top, top + 5}) {
			const std::vector<int> red = row(y);
			for (int x : {315, 316, 318, 319, 321, 322})
				EXPECT_NEAR(red[x], f.red, 3) << x;
			for (int x : {314, 317, 320, 323})
				EXPECT_EQ(red[x], 0) << x;
		}
		EXPECT_EQ(row(top - 1)[316], 0);
		EXPECT_EQ(row(top + 6)[316], 0);
	}
	// The frame time is a global, so it is put back to zero for whatever runs next.
	frame_time = 0.0f;
}

} // namespace
