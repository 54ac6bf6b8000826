// Game-wide drawing on the OpenGL device, read back by pixels: the darkened
// screen, and screenshots written at the end of the frame under their names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/gl_test_support.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gamewide/gamewide.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/os.h"
#include "platform/plat_exit.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_window.h"
#include "tests/support/test_support.h"
#include "tests/support/quiet_states.h"

namespace fs = std::filesystem;

namespace {

// Draws through the game-wide calls on a real OpenGL device, reads the back buffer as 32-bit
// pixels and compares them with expected colours. The fixture makes the window before each test,
// but graphics come up only when the test calls start(), so a test can choose its folders first.
// The last test follows a screenshot all the way from the key press to the decoded file.
constexpr int W = 64, H = 48;

// Answers "not writable" for whatever it is asked, which sends the write root to the user's
// folder.
bool read_only(const char *)
{
	return false;
}


class GameWideGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;

	void SetUp() override
	{
		window = plat_window_create("game-wide test", false);
		// A fatal failure in SetUp keeps the test body from running without a window.
		ASSERT_NE(window, nullptr) << plat_window_error();
		key_flush();
	}

	void TearDown() override
	{
		gl_test_end(window);
		// The probe is shared by the program, and left in place it would reach the next test's
		// folders too.
		file_set_write_probe(nullptr);
	}

	void start()
	{
		// The screenshot test sets up the files itself, under its probe; that set-up is kept.
		if (!file_system_initialized())
			file_system_init(dir.path().c_str(), false);
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
	}

	// The red channel of every pixel, top row first.
	static std::vector<int> reds()
	{
		std::vector<uint32_t> px(size_t(W) * H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
		std::vector<int> out;
		// Red sits in bits 16 to 23: 0x60A000 gives 0x60.
		for (uint32_t p : px)
			out.push_back(int(p >> 16 & 0xFF));
		return out;
	}

	static void white_screen()
	{
		// A clip rectangle set earlier is dropped first, so the clear covers the whole screen.
		gr_reset_clip();
		gr_set_color(255, 255, 255, 255);
		gr_clear();
	}
};

TEST_F(GameWideGlTest, DarkeningBlendsBlackByStrength)
{
	start();
	struct Case {
		float strength;
		int red; // white under black at alpha min(strength x 128, 255)
	};
	// Strength 1.0 gives alpha 128 and 255 - 128 = 127; 0.5 gives 64 and 191; 2.5 would be 320, is
	// held at 255 and leaves 0. Zero and negative strengths change nothing.
	const Case cases[] = {{1.0f, 127}, {0.5f, 191}, {2.5f, 0}, {0.0f, 255}, {-1.0f, 255}};
	for (const Case &c : cases) {
		// Darkening blends onto what is already there, so each case needs fresh white.
		white_screen();
		game_darken_screen(true, c.strength);
		for (int red : reds())
			ASSERT_NEAR(red, c.red, 1) << c.strength;
	}

	// Without the whole-screen flag only the clip rectangle darkens.
	white_screen();
	// Left, top, width and height: columns 8 to 23 and rows 6 to 15 darken, the far edges
	// excluded.
	gr_set_clip(8, 6, 16, 10);
	game_darken_screen(false, 2.5f);
	const std::vector<int> px = reds();
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++) {
			const bool in = x >= 8 && x < 24 && y >= 6 && y < 16;
			ASSERT_EQ(px[size_t(y) * W + size_t(x)], in ? 0 : 255) << x << "," << y;
		}
}

TEST_F(GameWideGlTest, PausedDarkensOnlyTheGameStates)
{
	start();
	gamestate_set_handlers(&quiet_states);
	gamestate_init();
	white_screen();
	game_draw_paused();
	EXPECT_EQ(reds()[0], 255) << "no game state";
	gamestate_set(GS_IN_GAME, true);
	gamestate_process();
	game_draw_paused();
	// The same 127 as strength 1.0 gives in the test above.
	EXPECT_NEAR(reds()[0], 127, 1);
	// State and handlers are global, so both are put back for the next test.
	gamestate_init();
	gamestate_set_handlers(nullptr);
}

TEST_F(GameWideGlTest, WithoutACursorBitmapTheCursorIsASmallCross)
{
	start();
	mouse_init(W, H);
	// The cross is centred on the mouse, so its position is asked for, not assumed.
	int x = -1, y = -1;
	ASSERT_EQ(mouse_get_pos(&x, &y, nullptr), 0);
	gr_set_color(0, 0, 0, 255);
	gr_clear();
	game_draw_cursor();
	EXPECT_EQ(gr_screen.current_color, Color(255, 255, 255, 255)) << "the colour returns to white";
	std::vector<uint32_t> px(size_t(W) * H);
	ASSERT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
	for (int py = 0; py < H; py++)
		for (int pxl = 0; pxl < W; pxl++) {
			const int dx = pxl - x, dy = py - y;
			// A 3x3 block with arms reaching 4 pixels each way from the centre.
			const bool on = ((dy == -1 || dy == 1) && dx >= -1 && dx <= 1) || (dy == 0 && dx >= -4 && dx <= 4) ||
					(dx == 0 && dy >= -4 && dy <= 4);
			// The mask drops the top byte, so only the colour is compared.
			ASSERT_EQ(px[size_t(py) * W + size_t(pxl)] & 0xFFFFFF, on ? 0x60A000u : 0u) << pxl << "," << py;
		}
}

// PrintScreen asks, the end of the frame writes: "MMDD_screenNNN.jpg", or
// ".tga" after dump_tga; with a read-only game folder into the user's folder.
TEST_F(GameWideGlTest, ThePrintScreenKeyWritesTheNextFreeName)
{
	TempDir home;
	const char *old = getenv("XDG_DATA_HOME");
	// setenv may change the text behind the old pointer, so it is copied; the pointer itself later
	// only tells unset from empty.
	const std::string saved = old ? old : "";
	setenv("XDG_DATA_HOME", home.path().c_str(), 1);
	// The variable and the probe must be in place before file_system_init, which settles the write
	// root.
	file_set_write_probe(read_only);
	file_system_init(dir.path().c_str(), false);
	start();
	const std::string out = std::string(file_write_root());
	ASSERT_EQ(out, home.path() + "/bramblecort/");

	char date[16];
	os_get_date_text(date);
	// Index 2 is the separator and is skipped.
	const std::string day = std::string() + date[0] + date[1] + date[3] + date[4];
	// Each format counts its own numbers, so the TGA starts again at 000.
	const std::string expected[] = {day + "_screen000.jpg", day + "_screen001.jpg", day + "_screen000.tga"};
	for (int shot = 0; shot < 3; shot++) {
		game_set_screenshot_tga(shot == 2);
		gr_set_color(0, 200, 0, 255);
		gr_clear();
		key_put(KEY_PRINTSCREEN);
		game_input_pump(nullptr);
		// The pump only noted the request; the picture is taken from the frame here.
		game_write_screenshot();
		ASSERT_TRUE(fs::exists(out + expected[shot])) << expected[shot];
		EXPECT_FALSE(fs::exists(dir.file(expected[shot]))) << "the game folder is left alone";
	}
	game_set_screenshot_tga(false);

	const std::string jpeg = home.read("bramblecort/" + expected[0]);
	ASSERT_GT(jpeg.size(), 2u);
	// FF D8 opens every JPEG file.
	EXPECT_EQ(uint8_t(jpeg[0]), 0xFF);
	EXPECT_EQ(uint8_t(jpeg[1]), 0xD8);
	const std::string tga = home.read("bramblecort/" + expected[2]);
	TgaHeader header;
	ASSERT_TRUE(tga_parse_header(reinterpret_cast<const uint8_t *>(tga.data()), tga.size(), &header));
	EXPECT_EQ(header.width, W);
	EXPECT_EQ(header.height, H);
	std::vector<uint8_t> pixels(size_t(W) * H * 3);
	// TGA keeps colours exactly, so the 200 can be compared without tolerance.
	ASSERT_EQ(tga_decode(reinterpret_cast<const uint8_t *>(tga.data()), tga.size(), pixels.data(), pixels.size(),
			     nullptr, nullptr, nullptr),
		  0);
	EXPECT_EQ(pixels[0], 0);   // blue
	EXPECT_EQ(pixels[1], 200); // green
	EXPECT_EQ(pixels[2], 0);   // red

	if (old)
		setenv("XDG_DATA_HOME", saved.c_str(), 1);
	else
		unsetenv("XDG_DATA_HOME");
}

} // namespace
