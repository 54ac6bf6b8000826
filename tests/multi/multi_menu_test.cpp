// The multiplayer menu and its player setup panel on the recording graphics
// device with a small font of our own: which buttons a game below disables,
// the panel opening and closing, the character cycle written at once, and the
// name applied (or refused, in a popup) when the menu is left.
#include <gtest/gtest.h>

#include <string>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_menu.h"
#include "gamesrc/multi/server_list.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/registry.h"
#include "gamesrc/player/player.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/gr/font_fixture.h"
#include "tests/gr/gr_fixture.h"
#include "tests/support/os_test_support.h"
#include "tools/imagefix.h"

namespace {

constexpr int KEY_P = 25, KEY_J = 36, KEY_C = 46, KEY_A = 30, KEY_B = 48;

void noop_enter(int, int) {}
void noop_leave(int, int, bool) {}
bool done(int) { return true; }
void noop_frame(int, bool) {}
const GameStateHandlers quiet = {noop_enter, noop_leave, done, done, noop_frame};

void stack_of(std::initializer_list<int> states)
{
	gamestate_set_handlers(&quiet);
	gamestate_init();
	bool first = true;
	for (int s : states) {
		if (first)
			gamestate_set(s, true);
		else
			gamestate_push(s, false, false);
		first = false;
		gamestate_process();
	}
}

void characters(int n)
{
	std::string text = "#Characters\r\n";
	for (int i = 0; i < n; i++) {
		const std::string name = "c" + std::to_string(i);
		text += "$Name: \"" + name + "\"\r\n$ScreenName: En: \"" + name + "\" Gr: \"g\" Fr: \"f\"\r\n" +
			"$ImageName: \"none.tga\"\r\n$EntityType: \"nobody\"\r\n$EntityAnimType: \"nobody\"\r\n" +
			"$SkinName: \"s\"\r\n";
	}
	text += "#End\r\n";
	TableParser tp;
	parse_open_text(tp, text.c_str());
	multi_read_characters(tp);
	parse_close(tp);
}

class MultiMenuTest : public GrRecordTest {
protected:
	void SetUp() override
	{
		FakeClock::install();
		timer_init();
		// Narrow glyphs: the name entry's 136 pixels hold its 30 characters.
		for (const char *f : {"bcpc-medium.kf", "bcpc-large.kf", "bcpc-small.kf"})
			dir.write(f, build_font(mono_source(32, 126, 4, 10)));
		for (const char *name : {"button.tga", "button_more.tga", "button_selected.tga"})
			image(name, 100, 48);
		image("player_config_panel.tga", 440, 350);
		image("mars_background.tga", 700, 480);
		start();
		file_register_path_type("", ".kf .tga", 0);
		key_init(0, true, false);
		console_init(false);
		menu_forget_gadgets();
		menu_init();
		popup_init();
		popup_close();
		characters(3);
		player_local = player_create(true);
		player_local->name = "Ash";
		player_local->multi_character = 0;
	}
	void TearDown() override
	{
		popup_close();
		gamestate_set_handlers(nullptr);
		gamestate_init();
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		characters(0);
		console_shutdown();
		key_shutdown();
		font_free_all();
		timer_set_clock(nullptr);
		GrRecordTest::TearDown();
	}
	void image(const char *name, int w, int h)
	{
		imagefix::Tga t;
		t.width = w;
		t.height = h;
		t.data.assign((size_t)w * (size_t)h * 3, 200);
		const imagefix::Bytes b = imagefix::tga(t);
		dir.write(name, std::string(b.begin(), b.end()));
	}
	// Frames of the covered menu (drawing and sliding only), 20 ms each.
	void frames(int n)
	{
		for (int i = 0; i < n; i++) {
			FakeClock::advance_ms(20);
			frametime_update();
			menu_multi_frame(true);
		}
	}
	// The server list screen entered on a second visit (the first asks the
	// tracker), reading n servers from "svrlist.adr", slid in.
	void open_server_list(int n)
	{
		// The servers in "svrlist.adr" of the write folder.
		std::string file;
		for (int i = 0; i < n; i++) {
			ServerAddressRecord r;
			r.ip = 0x7F010000u + (uint32_t)i;
			r.port = 1;
			snprintf(r.name, sizeof r.name, "s%02d", i);
			r.ping = (int16_t)(10 + i);
			uint8_t raw[SERVER_RECORD_SIZE];
			server_record_write(r, raw);
			file.append((const char *)raw, sizeof raw);
		}
		ASSERT_TRUE(file_write_root()[0]);
		reg_write_int(nullptr, "MultiServerListBinDerDunDat", 1);
		reg_write_int(nullptr, "ListLAN", 0);
		stack_of({GS_MAIN_MENU, GS_MULTI_MENU, GS_SERVER_LIST});
		// The first visit of a run asks the tracker for a fresh list (none is
		// named here); the files are read on later visits.
		menu_join_enter();
		popup_close();
		menu_join_leave();
		{
			FileHandle f;
			const std::string path = std::string(file_write_root()) + "svrlist.adr";
			ASSERT_EQ(file_open(&f, path.c_str(), FILE_MODE_WRITE, 0, FILE_TRUSTED_NAME), 0);
			file_write(&f, file.data(), (int)file.size());
			file_close(&f);
		}
		menu_join_enter();
		popup_close();
		for (int i = 0; i < 40; i++) {
			FakeClock::advance_ms(20);
			frametime_update();
			menu_join_frame(true);
		}
		ASSERT_TRUE(menu_join_slide_in_done());
	}
	void type(const std::string &text)
	{
		for (char c : text) {
			static const char *rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
			static const int starts[] = {16, 30, 44};
			for (int r = 0; r < 3; r++)
				if (const char *at = strchr(rows[r], c))
					menu_multi_key(starts[r] + (int)(at - rows[r]));
		}
	}
};

TEST_F(MultiMenuTest, AGameBelowDisablesJoinAndCreateForTabAndHotkeys)
{
	stack_of({GS_IN_GAME, GS_MAIN_MENU, GS_MULTI_MENU});
	menu_multi_enter(GS_MAIN_MENU);
	EXPECT_TRUE(menu_multi_button_enabled(MULTI_MENU_SETUP));
	EXPECT_FALSE(menu_multi_button_enabled(MULTI_MENU_JOIN));
	EXPECT_FALSE(menu_multi_button_enabled(MULTI_MENU_CREATE));
	EXPECT_TRUE(menu_multi_button_enabled(MULTI_MENU_BACK));
	menu_multi_key(KEY_TAB);
	EXPECT_EQ(menu_multi_focus(), MULTI_MENU_BACK);
	menu_multi_key(KEY_TAB);
	EXPECT_EQ(menu_multi_focus(), MULTI_MENU_SETUP);
	for (int key : {KEY_J, KEY_C}) {
		menu_multi_key(key);
		EXPECT_EQ(gamestate_pending(), 0) << key; // none
	}
	menu_multi_leave(GS_MAIN_MENU, true);

	stack_of({GS_MAIN_MENU, GS_MULTI_MENU});
	menu_multi_enter(GS_MAIN_MENU);
	EXPECT_TRUE(menu_multi_button_enabled(MULTI_MENU_JOIN));
	EXPECT_TRUE(menu_multi_button_enabled(MULTI_MENU_CREATE));
	menu_multi_key(KEY_C);
	EXPECT_EQ(gamestate_pending(), GS_CREATE_GAME);
}

TEST_F(MultiMenuTest, SetupOpensAndClosesThePanelAndJoinSlidesItOut)
{
	stack_of({GS_MAIN_MENU, GS_MULTI_MENU});
	menu_multi_enter(GS_MAIN_MENU);
	frames(30);
	EXPECT_TRUE(menu_multi_slide_in_done());
	EXPECT_EQ(menu_multi_panel_shown(), -1);
	menu_multi_key(KEY_P);
	EXPECT_EQ(menu_multi_panel_requested(), 0);
	EXPECT_TRUE(menu_multi_panel_has_focus());
	frames(30);
	EXPECT_EQ(menu_multi_panel_shown(), 0);
	// The button again (a click): closed, the focus back in the column.
	menu_multi_action(MULTI_MENU_SETUP);
	EXPECT_FALSE(menu_multi_panel_has_focus());
	frames(30);
	EXPECT_EQ(menu_multi_panel_shown(), -1);
	menu_multi_key(KEY_P);
	frames(30);
	ASSERT_EQ(menu_multi_panel_shown(), 0);
	// Esc in the panel gives the focus back; then J slides it out and pushes the list.
	menu_multi_key(KEY_ESC);
	EXPECT_FALSE(menu_multi_panel_has_focus());
	menu_multi_key(KEY_J);
	EXPECT_EQ(gamestate_pending(), GS_SERVER_LIST);
	frames(30);
	EXPECT_EQ(menu_multi_panel_shown(), -1);
}

TEST_F(MultiMenuTest, CharacterCycleWrapsAndIsWrittenAtOnce)
{
	stack_of({GS_MAIN_MENU, GS_MULTI_MENU});
	player_local->multi_character = 2;
	menu_multi_enter(GS_MAIN_MENU);
	EXPECT_EQ(player_config_character(), 2);
	menu_multi_key(KEY_P);
	frames(30);
	menu_multi_key(KEY_TAB);
	EXPECT_EQ(player_config_row(), 1);
	struct Step {
		int key, character;
	} steps[] = {{KEY_RIGHT, 0}, {KEY_LEFT, 2}, {KEY_LEFT, 1}, {KEY_RIGHT, 2}};
	for (const Step &s : steps) {
		menu_multi_key(s.key);
		EXPECT_EQ(player_config_character(), s.character);
		EXPECT_EQ(player_local->multi_character, s.character);
	}
	// Letters on the character row type nothing.
	menu_multi_key(KEY_A);
	EXPECT_FALSE(player_config_name_changed());
}

// A moving pointer focuses the setup panel's row it is over, except while the
// name is being typed with the pointer in its entry.
TEST_F(MultiMenuTest, PointerFocusesSetupRowsUnlessTheNameHoldsIt)
{
	stack_of({GS_MAIN_MENU, GS_MULTI_MENU});
	menu_multi_enter(GS_MAIN_MENU);
	menu_multi_key(KEY_P);
	frames(30);
	ASSERT_EQ(menu_multi_panel_shown(), 0);
	mouse_init(640, 480);
	const int px = MENU_TITLE_X, py = MENU_PANEL_Y;
	auto at = [&](int x, int y, bool click) {
		mouse_set_pos(px + x, py + y, 0);
		if (click) {
			mouse_mark_button(MOUSE_LEFT, true);
			mouse_mark_button(MOUSE_LEFT, false);
		}
		FakeClock::advance_ms(20);
		frametime_update();
		menu_multi_frame(false);
	};
	struct {
		int x, y;
		bool click;
		int row;
	} steps[] = {
		{200, 150, false, 1}, // over the picture
		{150, 26, false, 0},  // over the name entry
		{150, 26, true, 0},   // a click puts the pointer in the entry
		{200, 150, false, 0}, // which keeps the name row focused
		{200, 150, true, 1},  // a click on the picture moves it
		{150, 26, false, 0},
	};
	for (const auto &s : steps) {
		at(s.x, s.y, s.click);
		EXPECT_EQ(player_config_row(), s.row) << s.x << "," << s.y << (s.click ? " click" : "");
	}
	mouse_shutdown();
	menu_multi_leave(GS_MAIN_MENU, true);
}

TEST_F(MultiMenuTest, NameIsAppliedWhenLeavingOrRefusedAndReentryShowsTheCurrentName)
{
	struct Case {
		std::string typed;
		const char *name_after;
	} cases[] = {
		{"", "Ash"},                        // nothing typed: nothing changes
		{"birch", "Ashbirch"},              // applied on leave
		{"abcdefghijklmnopqr", "Ashbirch"}, // 26 characters: refused, the old name stays
	};
	stack_of({GS_MAIN_MENU, GS_MULTI_MENU});
	for (const Case &c : cases) {
		menu_multi_enter(GS_MAIN_MENU);
		EXPECT_STREQ(player_config_name(), player_local->name.c_str());
		menu_multi_key(KEY_P);
		frames(30);
		type(c.typed);
		EXPECT_EQ(player_config_name_changed(), !c.typed.empty()) << c.typed;
		menu_multi_leave(GS_MAIN_MENU, false);
		EXPECT_STREQ(player_local->name.c_str(), c.name_after) << c.typed;
		EXPECT_FALSE(player_config_name_changed());
		// A refusal shows in a popup (the console is closed); a change shows none.
		const bool refused = c.typed.size() > 10;
		EXPECT_EQ(popup_is_active(), refused) << c.typed;
		if (refused) {
			EXPECT_EQ(std::string(popup_line_text(0)) + popup_line_text(1),
				  "A player name has at most 20 characters");
		}
		popup_close();
	}
}

// In a running game (a client here), leaving the menu after a rename sends
// one name_change to the server; leaving without typing sends none.
TEST_F(MultiMenuTest, ARenameInARunningGameSendsOneNameChange)
{
	multi_state.active = true;
	multi_state.server = false;
	PlayerNetData &net = *player_local->net;
	net.id = 3;
	net.state = NETPLAYER_STATE_IN_GAME;
	net.reliable_socket = 1;
	auto name_changes = [&net] {
		int n = 0;
		for (int o = 0; o + 3 <= net.reliable_fill; o += 3 + (net.reliable_batch[o + 1] | net.reliable_batch[o + 2] << 8))
			n += net.reliable_batch[o] == MULTI_PACKET_NAME_CHANGE;
		return n;
	};
	stack_of({GS_MAIN_MENU, GS_MULTI_MENU});
	struct {
		const char *typed;
		int sent;
	} cases[] = {{"", 0}, {"wood", 1}};
	for (const auto &c : cases) {
		net.reliable_fill = 0;
		menu_multi_enter(GS_MAIN_MENU);
		menu_multi_key(KEY_P);
		frames(30);
		type(c.typed);
		menu_multi_leave(GS_MAIN_MENU, false);
		EXPECT_EQ(name_changes(), c.sent) << c.typed;
	}
	EXPECT_STREQ(player_local->name.c_str(), "Ashwood");
	net.reliable_fill = 0;
	net.reliable_socket = -1;
	multi_state = MultiState{};
}

TEST_F(MultiMenuTest, ServerListRowsTakeClicksScrolledFavouriteColumnAndDoubleClickJoins)
{
	open_server_list(30);
	ASSERT_EQ(server_list.view_count, 30);
	ASSERT_LT(server_list.visible_rows, 30);
	server_list.scroll = 5;
	mouse_init(640, 480);
	const int top = MENU_PANEL_Y + 120, left = MENU_PANEL_X + 32;
	const int row_y = top + 2 * menu_list_line_height + 1;
	auto click = [&](int x, int y) {
		mouse_set_pos(x, y, 0);
		mouse_mark_button(MOUSE_LEFT, true);
		mouse_mark_button(MOUSE_LEFT, false);
		menu_join_frame(false);
	};
	// The favourite column of the third row shown: the eighth server, starred.
	click(left + 20, row_y);
	const int picked = server_list.view[7];
	EXPECT_EQ(server_list.selected, picked);
	EXPECT_TRUE(server_list.entries[picked].flags & SERVER_FAVOURITE);
	// A second click after 400 ms only selects; one within 400 ms joins.
	FakeClock::advance_ms(450);
	click(left + 100, row_y);
	EXPECT_FALSE(menu_join_is_joining());
	FakeClock::advance_ms(200);
	click(left + 100, row_y);
	EXPECT_TRUE(menu_join_is_joining());
	EXPECT_TRUE(menu_join_joining_address_is(server_list.entries[picked].address));
	// Dragging on the scroll bar: its bottom is the last offset, its top the first.
	const int last = server_list.view_count - server_list.visible_rows;
	struct {
		int y, scroll;
	} drags[] = {{MENU_PANEL_Y + 136 + 134, last}, {MENU_PANEL_Y + 136, 0}};
	for (const auto &d : drags) {
		mouse_set_pos(MENU_PANEL_X + 522 + 8, d.y, 0);
		mouse_mark_button(MOUSE_LEFT, true);
		menu_join_frame(false);
		mouse_mark_button(MOUSE_LEFT, false);
		EXPECT_EQ(server_list.scroll, d.scroll) << d.y;
	}
	mouse_shutdown();
	menu_join_leave();
	menu_join_clear_joining();
}

// Tab walks every gadget of the screen, wrapping both ways; the arrow keys act
// on what has the focus (Up/Down the list, Left/Right the filter) and nothing
// else; Enter on the list joins; a moving mouse hands the focus to what it is
// over.
TEST_F(MultiMenuTest, ServerListFocusWalksTheGadgetsAndArrowsActOnTheFocusedOne)
{
	open_server_list(5);
	ASSERT_EQ(server_list.view_count, 5);
	auto press = [](int key) {
		key_put(key);
		menu_join_frame(false);
	};
	EXPECT_EQ(menu_join_focus(), SERVER_FOCUS_JOIN);
	const int first = server_list.selected;
	ASSERT_EQ(first, server_list.view[0]);
	press(KEY_DOWN);
	press(KEY_RIGHT);
	EXPECT_EQ(server_list.selected, first) << "Down with a button focused";
	EXPECT_EQ(server_list.filter, SERVER_FILTER_ALL) << "Right with a button focused";

	press(KEY_SHIFTED | KEY_TAB);
	ASSERT_EQ(menu_join_focus(), SERVER_FOCUS_LIST);
	press(KEY_DOWN);
	EXPECT_EQ(server_list.selected, server_list.view[1]);
	press(KEY_RIGHT);
	EXPECT_EQ(server_list.filter, SERVER_FILTER_ALL) << "Right with the list focused";

	press(KEY_SHIFTED | KEY_TAB);
	ASSERT_EQ(menu_join_focus(), SERVER_FOCUS_FILTER);
	// Every listed server runs deathmatch: the DM filter keeps the selection.
	press(KEY_RIGHT);
	EXPECT_EQ(server_list.filter, 0);
	press(KEY_LEFT);
	EXPECT_EQ(server_list.filter, SERVER_FILTER_ALL);
	press(KEY_UP);
	EXPECT_EQ(server_list.selected, server_list.view[1]) << "Up with the filter focused";

	// Around the ring: from the filter, back past the box and Cancel to the
	// last button, and forward again to the first.
	for (ServerListFocus f : {SERVER_FOCUS_LAN, SERVER_FOCUS_CANCEL, SERVER_FOCUS_REFRESH_ALL}) {
		press(KEY_SHIFTED | KEY_TAB);
		EXPECT_EQ(menu_join_focus(), f);
	}
	press(KEY_TAB);
	EXPECT_EQ(menu_join_focus(), SERVER_FOCUS_CANCEL);
	for (int i = 0; i < 3; i++)
		press(KEY_TAB);
	ASSERT_EQ(menu_join_focus(), SERVER_FOCUS_LIST);
	press(KEY_ENTER);
	EXPECT_TRUE(menu_join_is_joining());
	EXPECT_TRUE(menu_join_joining_address_is(server_list.entries[server_list.view[1]].address));
	menu_join_clear_joining();

	// The mouse moving over the Back button and then over the list.
	mouse_init(640, 480);
	struct {
		int x, y;
		ServerListFocus focus;
	} hovers[] = {{MENU_PANEL_X + 28 + 10, MENU_PANEL_Y + 330 + 5, SERVER_FOCUS_BACK},
		      {MENU_PANEL_X + 32 + 100, MENU_PANEL_Y + 120 + 3, SERVER_FOCUS_LIST},
		      {MENU_PANEL_X + 313 + 50, MENU_PANEL_Y + 51 + 5, SERVER_FOCUS_FILTER}};
	int mx = 0, my = 0;
	for (const auto &h : hovers) {
		mx = h.x, my = h.y;
		mouse_set_pos(mx, my, 0);
		menu_join_frame(false);
		EXPECT_EQ(menu_join_focus(), h.focus) << h.x << "," << h.y;
	}
	// Standing still, the mouse leaves the focus where the keys put it.
	press(KEY_TAB);
	EXPECT_EQ(menu_join_focus(), SERVER_FOCUS_LIST);
	mouse_shutdown();
	menu_join_leave();
}

} // namespace
