// The options menu drawn on the OpenGL device and read back: each panel as a
// picture (test_output_path: options_game.png and so on), and what a
// player sees change: the panel over the background, a checkbox's tick, the
// selected row of a list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "platform/plat_window.h"
#include "tests/interface/options_fixture.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace options_fixture;

constexpr int W = 640, H = 480;

struct Rgb {
	int r, g, b;
	int sum() const { return r + g + b; }
};

class OptionsGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;
	Player player;

	void SetUp() override
	{
		write_files(dir);
		window = plat_window_create("options test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		if (!file_system_initialized())
			file_system_init(dir.path().c_str(), false);
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		start_menus(&player);
		frame_time = 0.05f;
		gamestate_init();
		menu_options_enter(GS_MAIN_MENU);
		ASSERT_TRUE(frames_until(menu_options_slide_in_done, true));
	}
	void TearDown() override
	{
		stop_menus();
		gl_test_end(window);
	}

	// One frame of the screen drawn under a popup (no input read), read back.
	std::vector<uint32_t> shot()
	{
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		menu_options_frame(true);
		gr_direct3d_flush();
		std::vector<uint32_t> px(size_t(W) * H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
		return px;
	}
	static Rgb at(const std::vector<uint32_t> &px, int x, int y)
	{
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
	// The panel chosen and slid in, drawn without reading input.
	void show(int panel)
	{
		menu_options_press(panel);
		ASSERT_TRUE(frames_until(
			[&] { return menu_options_current_panel() == panel && (int)menu_options_panel_x() == MENU_TITLEBAR_X; },
			true));
	}
};

TEST_F(OptionsGlTest, EachPanelIsDrawnOverTheBackground)
{
	const std::vector<uint32_t> none = shot();
	keep(none, "options_none");
	const char *names[OPTIONS_PANEL_COUNT] = {"options_game", "options_video", "options_audio", "options_controls"};
	for (int p = 0; p < OPTIONS_PANEL_COUNT; p++) {
		show(p);
		const std::vector<uint32_t> px = shot();
		keep(px, names[p]);
		// The panel's light plate right of its indicators (x 125 + 100 onwards).
		const Rgb plate = at(px, 125 + 110 + 250, 58 + 360);
		EXPECT_GT(plate.sum(), 3 * 110) << names[p];
		EXPECT_NE(plate.sum(), at(none, 125 + 110 + 250, 58 + 360).sum()) << names[p];
	}
}

TEST_F(OptionsGlTest, ACheckboxShowsItsTickAndTheSelectedBindingItsBar)
{
	show(OPTIONS_VIDEO);
	// The shadows box at (113, 52) in the panel: checked on the default preset.
	const int bx = 125 + 113 + 10, by = 58 + 52 + 10;
	const Rgb on = at(shot(), bx, by);
	menu_options_key(31); // S: shadows off
	ASSERT_EQ(shadows_enabled, 0);
	const Rgb off = at(shot(), bx, by);
	EXPECT_GT(on.sum(), off.sum() + 60) << "the tick is gone";

	menu_options_key(KEY_ESC);
	show(OPTIONS_CONTROLS);
	// The first binding row (selected) has a bar in the list colour.
	const std::vector<uint32_t> px = shot();
	const Rgb bar = at(px, 125 + 135 + 250, 58 + 113 + 2);
	EXPECT_GT(bar.g, 120);
	EXPECT_GT(bar.b, 120);
	EXPECT_LT(bar.r, 120);
	keep(px, "options_controls_selected");
}

} // namespace
