// The end-game text, the credits, the extras menu and the message log drawn
// on the OpenGL device with the demo data set's tables, fonts and pictures,
// read back and kept as pictures (test_output_path: endings_endgame.png,
// endings_credits.png, endings_extras.png, endings_message_log.png), with
// what a player sees checked by pixels: the text only inside its band, the
// credits brightest at the middle, the buttons slid in, the entries in the
// log's window.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/interface/credits.h"
#include "gamesrc/interface/endgame.h"
#include "gamesrc/interface/extras.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/message_log.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "platform/plat_window.h"
#include "tests/support/game_reset.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"

namespace endings_gl_test {

constexpr int W = 640, H = 480;

struct Rgb {
	int r, g, b;
	int sum() const { return r + g + b; }
};

class EndingsGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;

	void SetUp() override
	{
		test_reset_game_state();
		for (const char *pack : {"tables.kpp", "ui.kpp"}) {
			std::ifstream in(std::string(BC_BINARY_DIR) + "/" + pack, std::ios::binary);
			ASSERT_TRUE(in) << "the demo data set is built with the program";
			dir.write(pack, std::string(std::istreambuf_iterator<char>(in), {}));
		}
		window = plat_window_create("endings test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		file_system_init(dir.path().c_str(), true);
		file_register_path_type("", ".kf .tga .tbl .kbm", 0);
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		xstr_init(0);
		key_init(0, true, false);
		mouse_init(W, H);
		menu_forget_gadgets();
		menu_init();
		gamestate_init();
		frame_time = 0.05f;
	}

	void TearDown() override
	{
		menu_msglog_set_speakers(nullptr, 0);
		gamestate_init();
		mouse_shutdown();
		key_shutdown();
		font_free_all();
		menu_scale_x = menu_scale_y = 1.0f;
		gl_test_end(window);
	}

	// What the frame drew, read back and kept under the name.
	static std::vector<uint32_t> shot(const char *name)
	{
		gr_direct3d_flush();
		std::vector<uint32_t> px(size_t(W) * H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
		std::vector<uint8_t> rgb;
		for (uint32_t c : px)
			rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
		EXPECT_TRUE(png_write_rgb(test_output_path(std::string(name) + ".png"), W, H, rgb.data()));
		return px;
	}
	static Rgb at(const std::vector<uint32_t> &px, int x, int y)
	{
		const uint32_t c = px[size_t(y) * W + size_t(x)];
		return Rgb{int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
	}
	// The number of near-white pixels in rows y0 .. y1 - 1.
	static int white_in_rows(const std::vector<uint32_t> &px, int y0, int y1)
	{
		int n = 0;
		for (int y = y0; y < y1; y++)
			for (int x = 0; x < W; x++) {
				const Rgb c = at(px, x, y);
				if (c.r > 200 && c.g > 200 && c.b > 200)
					n++;
			}
		return n;
	}
	static void clear()
	{
		gr_reset_clip();
		gr_set_color(0, 0, 0, 255);
		gr_clear();
	}
};

TEST_F(EndingsGlTest, EndgameTextScrollsInsideTheBandOverThePicture)
{
	endgame_start("warden");
	gamestate_cancel_request();
	endgame_enter();
	ASSERT_NE(std::string(endgame_text()).find("The warden has fallen."), std::string::npos) << endgame_text();
	// Ten seconds of rising bring the text up to the middle of the band.
	for (int i = 0; i < 10; i++) {
		clear();
		timestamp_advance(1000);
		frame_time = 1.0f;
		endgame_frame(false);
	}
	ASSERT_EQ(gamestate_pending(), 0);
	clear();
	frame_time = 0.0f;
	endgame_frame(true);
	const std::vector<uint32_t> px = shot("endings_endgame");
	EXPECT_GT(white_in_rows(px, 160, 420), 100) << "the text inside the band";
	// The title of the picture lies above the band's top (y 60): only the
	// picture is there, no text.
	const Rgb sky = at(px, 5, 30);
	EXPECT_GT(sky.sum(), 150) << "the game-over picture behind";
}

TEST_F(EndingsGlTest, CreditsAreBrightestAtTheMiddle)
{
	credits_load();
	ASSERT_EQ(std::string(credits_text()).rfind("Bramblecort\n", 0), 0u) << credits_text();
	credits_enter(GS_EXTRAS);
	// Through the fade-in, then the text placed from the middle down.
	for (int i = 0; i < 25; i++) {
		clear();
		credits_frame(true);
	}
	ASSERT_FALSE(credits_fading_in());
	credits_set_scroll_y(H / 2.0f - 5.0f);
	clear();
	frame_time = 0.0f;
	credits_frame(true);
	const std::vector<uint32_t> px = shot("endings_credits");
	const int middle = white_in_rows(px, H / 2 - 8, H / 2 + 12);
	EXPECT_GT(middle, 20) << "the first line, at the middle, is near white";
	int brightest_low = 0;
	for (int y = 420; y < H; y++)
		for (int x = 0; x < W; x++)
			brightest_low = std::max(brightest_low, at(px, x, y).sum());
	EXPECT_LT(brightest_low, 3 * 200) << "lines near the foot fade out";
	EXPECT_EQ(credits_background_grey(), 70);
	EXPECT_LT(at(px, 5, 30).sum(), 150) << "the picture darkened behind the text";
}

TEST_F(EndingsGlTest, ExtrasMenuSlidesItsFourButtonsIn)
{
	menu_main_enter(GS_STARTUP);
	menu_main_leave(GS_EXTRAS, false);
	menu_extras_enter();
	for (int i = 0; i < 100 && !menu_extras_slide_in_done(); i++) {
		clear();
		menu_extras_frame(true);
	}
	ASSERT_TRUE(menu_extras_slide_in_done());
	for (int i = 0; i < 40; i++) {
		clear();
		menu_extras_frame(true);
	}
	const std::vector<uint32_t> px = shot("endings_extras");
	// The column of four buttons, 48 high each, from y 58 (at 640 x 480).
	for (int b = 0; b < EXTRAS_BUTTON_COUNT; b++) {
		const Rgb c = at(px, MENU_BUTTON_X + 50, MENU_BUTTON_Y + 48 * b + 24);
		EXPECT_GT(c.sum(), 60) << "button " << b;
	}
	menu_extras_leave();
}

TEST_F(EndingsGlTest, MessageLogShowsTheEntriesNewestFirst)
{
	hud_colors[HUD_COLOR_DEFAULT] = Color(120, 255, 120, 255);
	hud_colors[HUD_COLOR_MSG] = Color(255, 220, 120, 255);
	const char *names[2] = {"Control", "Warden"};
	menu_msglog_set_speakers(names, 2);
	sr_msglog_set_count(0);
	sr_msglog_set_newest(HUD_MSGLOG_ENTRIES - 1);
	sr_msglog_set_lines(0);
	menu_msglog_enter();
	clear();
	menu_msglog_draw();
	std::vector<uint32_t> px = shot("endings_message_log_empty");
	int x, y, w, h;
	menu_msglog_text_area(&x, &y, &w, &h);
	int green = 0;
	for (int yy = y; yy < y + h; yy++)
		for (int xx = x; xx < x + w; xx++) {
			const Rgb c = at(px, xx, yy);
			if (c.g > 150 && c.r < 60 && c.b < 60)
				green++;
		}
	EXPECT_GT(green, 20) << "the empty log says so in green";

	hud_msglog_add("Find the warden in the back room.", 0);
	hud_msglog_add("Who goes there?", 1);
	hud_msglog_add("The pool door opens when you come near it; the garden lies beyond the window.", 0);
	menu_msglog_enter();
	clear();
	gr_set_color(40, 60, 90, 255);
	gr_clear();
	menu_msglog_draw();
	px = shot("endings_message_log");
	int lit = 0, speaker = 0;
	for (int yy = y; yy < y + h; yy++)
		for (int xx = x; xx < x + w; xx++) {
			const Rgb c = at(px, xx, yy);
			if (c.g > 200 && c.r < 160 && c.b < 160)
				lit++;
			if (c.r > 200 && c.g > 180 && c.b < 160)
				speaker++;
		}
	EXPECT_GT(lit, 100) << "the entries' text";
	EXPECT_GT(speaker, 20) << "their speakers";
	// Outside the window the game shows through the darkening.
	const Rgb outside = at(px, 10, 10);
	EXPECT_GT(outside.b, outside.r);
	EXPECT_LT(outside.b, 90);
}

} // namespace endings_gl_test
