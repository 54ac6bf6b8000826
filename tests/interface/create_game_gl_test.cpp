// The create-game screen on the OpenGL device, over a pack of levels of our
// own: which levels each game type shows, the rotation built by clicks, the
// panels' values into the netgame settings, Start's refusal, and the two
// panels kept as pictures (test_output_path: create_game_options.png,
// create_game_advanced.png).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/create_game.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/kfile/packfile_writer.h"
#include "ksdk/os/registry.h"
#include "platform/plat_exit.h"
#include "platform/plat_window.h"
#include "tests/interface/options_fixture.h"
#include "tests/support/game_reset.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/level_writer.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"

namespace create_game_gl_test {

using namespace options_fixture;

constexpr int W = 640, H = 480;

std::string level(const char *name, uint32_t magic = 0xD4BADA55u)
{
	LevelWriter w;
	w.magic = magic;
	w.level_name = name;
	return w.bytes();
}

class CreateGameGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;
	Player player;

	void SetUp() override
	{
		test_reset_game_state();
		write_files(dir);
		// Deathmatch levels (enough to scroll), a capture-the-flag level, one
		// with "m_" only inside its name, one without any mark, and one whose
		// header does not check.
		std::vector<PackSource> levels;
		for (char c = 'a'; c <= 'p'; c++)
			levels.push_back({std::string("dm_") + c + ".bcl", level((std::string("Hall ") + c).c_str())});
		levels.push_back({"dm_far.bcl", level("XSTR(1500)")});
		levels.push_back({"ctf_keep.bcl", level("The Keep")});
		levels.push_back({"arena_m_x.bcl", level("Arena")});
		levels.push_back({"demo01.bcl", level("Demo")});
		levels.push_back({"dm_broken.bcl", level("Broken", 0x12345678u)});
		std::string error;
		ASSERT_TRUE(packfile_write(dir.file("hosting.kpp").c_str(), levels, &error)) << error;
		window = plat_window_create("create game test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		// This test's folder is the game folder, its pack mounted.
		file_system_shutdown();
		file_system_init(dir.path().c_str(), true);
		ASSERT_EQ(packfile_add("hosting.kpp", nullptr), 1);
		reg_set_root("Kestrine", "Bramblecort");
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		start_menus(&player);
		frame_time = 0.05f;
		gamestate_init();
		multi_state = Netgame{};
		menu_create_enter();
		ASSERT_TRUE(slide([] {
			return menu_create_slide_in_done() && menu_create_current_panel() == 0 &&
			       (int)menu_create_panel_x() == MENU_TITLEBAR_X;
		}));
	}
	void TearDown() override
	{
		multi_stop();
		multi_state = Netgame{};
		stop_menus();
		gl_test_end(window);
		file_system_shutdown();
	}

	template <class F> bool slide(F done)
	{
		for (int i = 0; i < 200 && !done(); i++)
			menu_create_frame(true);
		return done();
	}
	std::vector<uint32_t> shot()
	{
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		menu_create_frame(true);
		gr_direct3d_flush();
		std::vector<uint32_t> px(size_t(W) * H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
		return px;
	}
	static int sum_at(const std::vector<uint32_t> &px, int x, int y)
	{
		const uint32_t c = px[size_t(y) * W + size_t(x)];
		return int(c >> 16 & 255) + int(c >> 8 & 255) + int(c & 255);
	}
	static void keep(const std::vector<uint32_t> &px, const std::string &name)
	{
		std::vector<uint8_t> rgb;
		for (uint32_t c : px)
			rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
		EXPECT_TRUE(png_write_rgb(test_output_path(name + ".png"), W, H, rgb.data()));
	}
	static std::vector<std::string> shown_files()
	{
		std::vector<std::string> out;
		for (const CreateLevel &l : server_options_shown_levels())
			out.push_back(l.file);
		return out;
	}
};

TEST_F(CreateGameGlTest, BothPanelsAreDrawnOverTheBackground)
{
	server_options_click_row(0);
	server_options_click_row(2);
	server_options_type_name("Bramble night");
	const std::vector<uint32_t> options = shot();
	keep(options, "create_game_options");
	menu_create_press(1);
	ASSERT_TRUE(slide([] { return menu_create_current_panel() == 1 && (int)menu_create_panel_x() == MENU_TITLEBAR_X; }));
	const std::vector<uint32_t> advanced = shot();
	keep(advanced, "create_game_advanced");
	// The selected row (the last one clicked) has a bar in the list colour
	// across the list, right of its texts; the first row has none there.
	const int x = 125 + 134 + 250, bar_y = 58 + 199 + 2 * menu_list_line_height + 2;
	const uint32_t bar = options[size_t(bar_y) * W + size_t(x)];
	EXPECT_GT(int(bar >> 8 & 255), 120);
	EXPECT_GT(int(bar & 255), 120);
	EXPECT_LT(sum_at(options, x, 58 + 199 + 2), sum_at(options, x, bar_y) - 100);
	EXPECT_NE(options, advanced);
	// Every switch shows its box, ticked or not (a box has no image of its
	// own: the panel has a dark well where it sits), darker than the panel
	// beside it.
	auto shows_box = [](const std::vector<uint32_t> &px, int box_y) {
		const int bx = 125 + 113, by = 58 + box_y;
		return sum_at(px, bx + 2, by + 2) + 150 < sum_at(px, bx + 40, by + 10);
	};
	for (int box_y : {46, 138})
		EXPECT_TRUE(shows_box(options, box_y)) << box_y;
	for (int box_y : {78, 103, 130, 156, 182})
		EXPECT_TRUE(shows_box(advanced, box_y)) << box_y;
}

TEST_F(CreateGameGlTest, EachGameTypeShowsItsLevelsAndTheRotationFollowsClicks)
{
	// Found: every level with "m_", "dm" or "ctf" whose header checks.
	std::vector<std::string> all;
	for (const CreateLevel &l : server_options_all_levels())
		all.push_back(l.file);
	EXPECT_EQ(all.size(), 16u + 3u);
	for (const char *gone : {"demo01", "dm_broken"})
		EXPECT_EQ(std::count(all.begin(), all.end(), gone), 0) << gone;
	EXPECT_EQ(std::count(all.begin(), all.end(), "arena_m_x"), 1);
	struct Type {
		int step; // from deathmatch
		size_t shown;
		const char *first;
	};
	const Type types[] = {{0, 17, "dm_a"}, {1, 1, "ctf_keep"}, {2, 17, "dm_a"}};
	for (const Type &t : types) {
		SCOPED_TRACE(t.step);
		for (int i = 0; i < t.step; i++)
			server_options_step_game_type(1);
		ASSERT_EQ(shown_files().size(), t.shown);
		EXPECT_EQ(shown_files()[0], t.first);
		EXPECT_EQ(server_options_get_game_type(), t.step);
		for (int i = 0; i < t.step; i++)
			server_options_step_game_type(-1);
	}
	// A name beyond the string table is shown as written.
	for (const CreateLevel &l : server_options_shown_levels())
		if (l.file == "dm_far") {
			EXPECT_EQ(l.name, "XSTR(1500)");
		}

	struct Click {
		int row;
		std::vector<int> rotation;
	};
	const Click clicks[] = {{3, {3}}, {1, {3, 1}}, {5, {3, 1, 5}}, {3, {1, 5}}, {3, {1, 5, 3}}};
	for (const Click &c : clicks) {
		server_options_click_row(c.row);
		EXPECT_EQ(server_options_rotation(), c.rotation) << c.row;
	}
	server_options_click_row(99); // outside the list: nothing
	EXPECT_EQ(server_options_rotation().size(), 3u);
	// Select all keeps the chosen ones first, in their order.
	server_options_select_all();
	ASSERT_EQ(server_options_rotation().size(), 17u);
	EXPECT_EQ(server_options_rotation()[0], 1);
	EXPECT_EQ(server_options_rotation()[3], 0);
	std::vector<String> levels;
	ASSERT_TRUE(server_options_fill_levels(levels));
	EXPECT_STREQ(levels[0].c_str(), "dm_b.bcl");
	// A type change empties the rotation.
	server_options_step_game_type(1);
	EXPECT_TRUE(server_options_rotation().empty());
	EXPECT_FALSE(server_options_fill_levels(levels));
	// One row fits in the list: nothing to scroll.
	EXPECT_EQ(server_options_list_top(), 0);
	EXPECT_FLOAT_EQ(server_options_scroll_value(), 0.0f);
	server_options_step_game_type(-1);
}

TEST_F(CreateGameGlTest, TheAdvancedPanelFollowsTheGameTypeAndFillsTheLimits)
{
	struct Rows {
		int type;
		bool kills, captures, team_damage, balance;
	};
	const Rows rows[] = {{0, true, false, false, false}, {1, false, true, true, true}, {2, true, false, true, true}};
	for (const Rows &r : rows) {
		advanced_options_set_game_type(r.type);
		EXPECT_EQ(advanced_options_row_enabled(1), r.kills) << r.type;
		EXPECT_EQ(advanced_options_row_enabled(7), r.captures) << r.type;
		EXPECT_EQ(advanced_options_row_enabled(2), r.team_damage) << r.type;
		EXPECT_EQ(advanced_options_row_enabled(6), r.balance) << r.type;
		EXPECT_TRUE(advanced_options_row_enabled(0) && advanced_options_row_enabled(3)) << r.type;
	}
	multi_state.netgame_flags = 0x100;
	advanced_options_apply();
	EXPECT_FLOAT_EQ(multi_state.time_limit, 1800.0f);
	EXPECT_EQ(multi_state.kill_limit, 30);
	EXPECT_EQ(multi_state.capture_limit, 5);
	EXPECT_EQ(multi_state.netgame_flags, 0u);
	advanced_options_set_switch(3, true); // fall damage
	advanced_options_set_switch(2, true); // team damage
	advanced_options_step(0, -1);
	advanced_options_step(1, 1);
	advanced_options_step(7, 6); // wraps: 5 -> 3 past the last of seven values
	advanced_options_apply();
	EXPECT_EQ(multi_state.netgame_flags, 0x80u | 0x200u | 0x40u);
	EXPECT_FLOAT_EQ(multi_state.time_limit, 1200.0f);
	EXPECT_EQ(multi_state.kill_limit, 35);
	EXPECT_EQ(multi_state.capture_limit, 3);
	advanced_options_set_switch(3, false);
	advanced_options_set_switch(2, false);
	advanced_options_step(0, 1);
	advanced_options_step(1, -1);
	advanced_options_step(7, -6);
}

TEST_F(CreateGameGlTest, StartRefusesAnEmptyRotationAndTheSwitchedOffPasswordIsNone)
{
	server_options_remove_all();
	sounds.clear();
	menu_create_press(2);
	EXPECT_TRUE(popup_is_active());
	EXPECT_NE(std::find(sounds.begin(), sounds.end(), 2), sounds.end());
	EXPECT_FALSE(multi_state.started);
	popup_close();

	server_options_set_password_switch(true);
	server_options_type_password("letmein");
	shot(); // drawn masked, kept as typed
	EXPECT_EQ(server_options_get_password(), "letmein");
	server_options_set_password_switch(false);
	EXPECT_EQ(server_options_get_password(), "");
	// Typed names are bounded and keep no control characters.
	server_options_type_name(std::string(40, 'n').c_str());
	server_options_type_name("\x1b[2J\x07");
	const std::string name = server_options_get_name();
	EXPECT_LE(name.size(), 30u);
	EXPECT_EQ(name.find('\x1b'), std::string::npos);
	EXPECT_EQ(name.find('\x07'), std::string::npos);
	// The password never lands in the settings file as it was typed unless
	// the file is the owner's alone (see hosting_test): it is kept there.
	std::string stored;
	ASSERT_EQ(reg_read_string(nullptr, "ServerPassword", &stored), 0);
	EXPECT_EQ(stored, "letmein");
	reg_delete(nullptr, "ServerPassword");
}

// Start with a rotation: a listen server whose settings come from both
// panels, its first level queued and a new game on its way to the load.
TEST_F(CreateGameGlTest, StartHostsTheRotationAsAListenServer)
{
	player.net = new PlayerNetData();
	// LAN only (kept in the settings, read at every entry): no game tracker is asked.
	reg_write_int(nullptr, "ListLAN", 1);
	server_options_enter();
	ASSERT_TRUE(server_options_lan_only());
	server_options_click_row(2);
	server_options_click_row(0);
	server_options_set_password_switch(false);
	menu_create_press(2);
	EXPECT_FALSE(popup_is_active());
	const Netgame &g = multi_state;
	EXPECT_TRUE(g.active && g.server && !g.dedicated && g.started);
	ASSERT_EQ(g.rotation.size(), 2u);
	EXPECT_STREQ(g.rotation[0].c_str(), "dm_c.bcl");
	EXPECT_STREQ(g.rotation[1].c_str(), "dm_a.bcl");
	EXPECT_EQ(g.rotation_index, 0);
	EXPECT_STREQ(level_queued_name(), "dm_c.bcl");
	EXPECT_EQ(g.game_type, 0);
	EXPECT_EQ(g.max_players, 8);
	EXPECT_EQ(g.delvex_limit, 64);
	EXPECT_STREQ(g.password.c_str(), "");
	EXPECT_FLOAT_EQ(g.time_limit, 1800.0f);
	EXPECT_TRUE(player.net->flags & NETPLAYER_FLAG_SERVER_OWN);
	EXPECT_TRUE(game_in_progress);
	EXPECT_FALSE(g.netgame_flags & NETGAME_TRACKER_LISTED);
	multi_stop();
	game_in_progress = false;
	popup_close();
	delete player.net;
	player.net = nullptr;
	reg_write_int(nullptr, "ListLAN", 0);
}

} // namespace create_game_gl_test
