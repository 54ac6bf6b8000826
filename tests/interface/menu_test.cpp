// The main menu, the popup and the load and save screens on the recording
// graphics device with a small font of our own: which buttons each screen
// offers, what keys and clicks do, and what the screens hand on to the game
// (the level queued, the state requested, the file written).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/loadgame.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/timer.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "tests/gr/font_fixture.h"
#include "tests/gr/gr_fixture.h"
#include "tests/support/save_writer.h"
#include "tools/imagefix.h"

namespace menu_test {

// Each glyph of the test font is ADV pixels wide, so the tests can state text widths as a number
// of characters times ADV.
constexpr int ADV = 8;
constexpr int HEIGHT = 10;
constexpr int KEY_N = 49, KEY_S = 31, KEY_L = 38, KEY_Q = 16, KEY_Y = 21, KEY_O = 24;

// Filled through the sound hook. SetUp empties it, and some tests empty it again after entering
// the menu so that they check only the sounds of their own key presses.
std::vector<int> sounds;
void record_sound(int sound)
{
	sounds.push_back(sound);
}

// The popup callbacks take no arguments, so their call counts live in a global that SetUp sets
// back to zero for each test.
int popup_calls[3] = {};
void on_first() { popup_calls[0]++; }
void on_second() { popup_calls[1]++; }
void on_third() { popup_calls[2]++; }

// A state stack set up without running any state's own hooks.
void noop_enter(int, int) {}
void noop_leave(int, int, bool) {}
// Fills both query slots of the table below and answers true at once, so one gamestate_process()
// call is enough to finish a state change.
bool done(int) { return true; }
void noop_frame(int, bool) {}
const GameStateHandlers quiet = {noop_enter, noop_leave, done, done, noop_frame};

// The first state becomes the base of the stack and the others are pushed on top: {GS_IN_GAME,
// GS_MAIN_MENU} leaves the menu over a game, while {GS_MAIN_MENU} is a menu with no game under it.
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
		// A set or push is only a request until it is processed, so each one is carried out before
		// the next is made.
		gamestate_process();
	}
	// The quiet table is in force only while the stack is built. The tests then call
	// menu_main_enter() and menu_main_leave() themselves.
	gamestate_set_handlers(nullptr);
}

class MenuTest : public GrRecordTest {
protected:
	// The fonts and pictures are written first, so that they are on disk by the time the menu and
	// the popup are set up.
	void SetUp() override
	{
		for (const char *f : {"bcpc-medium.kf", "bcpc-large.kf", "bcpc-small.kf"})
			dir.write(f, build_font(mono_source(32, 126, ADV, HEIGHT)));
		image("button.tga", 100, 48);
		image("popup_button_select.tga", 158, 34);
		image("popup_buttons.tga", 400, 172);
		image("mars_background.tga", 700, 480);
		start();
		file_register_path_type("", ".kf .tga", 0);
		key_init(0, true, false);
		menu_forget_gadgets();
		menu_init();
		popup_init();
		// The popup is global state, and one left open would make the next test's popup_open()
		// return false.
		popup_close();
		sounds.clear();
		menu_set_sound_hook(record_sound);
		for (int &c : popup_calls)
			c = 0;
	}

	void TearDown() override
	{
		popup_close();
		menu_set_sound_hook(nullptr);
		gamestate_init();
		key_shutdown();
		font_free_all();
		// The hit test changes the scale and does not put it back itself; left at 2, it would
		// shift the rectangles of later tests.
		menu_scale_x = menu_scale_y = 1.0f;
		GrRecordTest::TearDown();
	}

	void image(const char *name, int w, int h)
	{
		imagefix::Tga t;
		t.width = w;
		t.height = h;
		// Three bytes a pixel, all of the same grey. Only the sizes matter to the tests, above all
		// the background's width of 700.
		t.data.assign((size_t)w * (size_t)h * 3, 200);
		const imagefix::Bytes b = imagefix::tga(t);
		dir.write(name, std::string(b.begin(), b.end()));
	}

	static std::vector<bool> enabled_buttons()
	{
		std::vector<bool> on;
		for (int i = 0; i < MAIN_BUTTON_COUNT; i++)
			on.push_back(menu_main_button_enabled(i));
		return on;
	}
};

TEST_F(MenuTest, MainMenuOffersNewGameOutsideAGameAndResumeInOne)
{
	stack_of({GS_MAIN_MENU});
	menu_main_enter(GS_STARTUP);
	//                                  new    save   load  multi options resume extras quit
	EXPECT_EQ(enabled_buttons(), (std::vector<bool>{true, false, true, true, true, false, true, true}));
	// The selection starts on the first enabled button: new game here, and save in the second
	// half, where new game is off.
	EXPECT_EQ(menu_main_current(), MAIN_NEW_GAME);
	menu_main_leave(GS_QUIT, false);

	stack_of({GS_IN_GAME, GS_MAIN_MENU});
	menu_main_enter(GS_IN_GAME);
	EXPECT_EQ(enabled_buttons(), (std::vector<bool>{false, true, true, false, true, true, false, true}));
	EXPECT_EQ(menu_main_current(), MAIN_SAVE_GAME);
	menu_main_leave(GS_IN_GAME, false);
}

TEST_F(MenuTest, MainMenuKeysMoveOverEnabledButtonsOnly)
{
	stack_of({GS_MAIN_MENU});
	menu_main_enter(GS_STARTUP);
	sounds.clear();
	menu_main_key(KEY_TAB);
	EXPECT_EQ(menu_main_current(), MAIN_LOAD_GAME) << "the disabled save button is passed over";
	// Shift+Tab steps back from load over the disabled save to new game, so that Up then starts
	// from the first button.
	menu_main_key(KEY_SHIFTED | KEY_TAB);
	menu_main_key(KEY_UP);
	EXPECT_EQ(menu_main_current(), MAIN_QUIT) << "Up wraps from the first button to the last";
	EXPECT_EQ(sounds, (std::vector<int>{MENU_SOUND_FOCUS, MENU_SOUND_FOCUS, MENU_SOUND_FOCUS}));

	// The save button's hotkey does nothing while it is disabled, not even a sound.
	sounds.clear();
	menu_main_key(KEY_S);
	EXPECT_TRUE(sounds.empty());
	EXPECT_FALSE(popup_is_active());
	EXPECT_EQ(gamestate_pending(), 0);
	// Esc outside a game does nothing either.
	menu_main_key(KEY_ESC);
	EXPECT_EQ(gamestate_pending(), 0);
	EXPECT_TRUE(sounds.empty());
	menu_main_leave(GS_QUIT, false);
}

TEST_F(MenuTest, TabWithOneEnabledButtonKeepsItAndSounds)
{
	stack_of({GS_IN_GAME, GS_MAIN_MENU});
	menu_main_enter(GS_IN_GAME);
	for (int i = 0; i < MAIN_BUTTON_COUNT; i++)
		if (i != MAIN_RESUME)
			menu_main_set_enabled(i, false);
	menu_main_key(KEY_TAB);
	EXPECT_EQ(menu_main_current(), MAIN_RESUME);
	EXPECT_EQ(sounds.back(), MENU_SOUND_FOCUS);
	menu_main_leave(GS_IN_GAME, false);
}

TEST_F(MenuTest, EscResumesTheGameOnlyInGame)
{
	stack_of({GS_IN_GAME, GS_MAIN_MENU});
	menu_main_enter(GS_IN_GAME);
	menu_main_key(KEY_ESC);
	// Esc only files a request. Processing it with the quiet table takes the menu off the stack
	// without running any state's real hooks.
	gamestate_set_handlers(&quiet);
	gamestate_process();
	gamestate_set_handlers(nullptr);
	EXPECT_EQ(gamestate_current(), GS_IN_GAME) << "the menu popped off the game";
	EXPECT_EQ(gamestate_depth(), 1);
}

TEST_F(MenuTest, NewGameAsksForTheLevelAndQueuesTheGameTablesFirstLevel)
{
	stack_of({GS_MAIN_MENU});
	menu_main_enter(GS_STARTUP);
	snprintf(game_constants.first_level_filename, sizeof game_constants.first_level_filename, "%s", "demo01.bcl");
	menu_main_key(KEY_N);
	ASSERT_TRUE(popup_is_active());
	EXPECT_EQ(popup_selection(), 2) << "training is selected first";
	popup_key(KEY_S);
	EXPECT_FALSE(popup_is_active());
	EXPECT_STREQ(level_queued_name(), "demo01.bcl");
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);
	// Drops the first choice's request, so that the second choice starts with nothing pending.
	gamestate_cancel_request();
	menu_main_key(KEY_N);
	popup_key(KEY_ENTER);
	EXPECT_STREQ(level_queued_name(), "train01.bcl");
	gamestate_cancel_request();
	menu_main_leave(GS_QUIT, false);
}

TEST_F(MenuTest, QuitOutsideAGameAsksThenRequestsTheQuitState)
{
	stack_of({GS_MAIN_MENU});
	menu_main_enter(GS_STARTUP);
	menu_main_key(KEY_Q);
	ASSERT_TRUE(popup_is_active());
	EXPECT_EQ(popup_selection(), 0) << "No is selected first";
	// Enter presses the selected No, which closes the popup and requests nothing; a pending state
	// of 0 means no request.
	popup_key(KEY_ENTER);
	EXPECT_EQ(gamestate_pending(), 0);
	menu_main_key(KEY_Q);
	popup_key(KEY_Y);
	EXPECT_EQ(gamestate_pending(), GS_QUIT);
	gamestate_cancel_request();
	menu_main_leave(GS_QUIT, false);
}

TEST_F(MenuTest, ShortenedTextsEndInDotsWithinTheirBuffer)
{
	const int font = menu_font_medium;
	// The array is larger than the size of 10 passed below, so the text can start out longer than
	// the limit the function is given.
	char text[32] = "fits";
	menu_shorten_text(text, font, 4 * ADV, sizeof text);
	EXPECT_STREQ(text, "fits") << "a text that fits is left alone";
	// Twenty characters in a buffer of ten: cut to seven, the seventh becomes
	// the dots, and characters go one by one until it fits.
	snprintf(text, sizeof text, "%s", "abcdefghijklmnopqrst");
	// The result has nine characters, 72 pixels, which just fits the width of 9 * ADV.
	menu_shorten_text(text, font, 9 * ADV, 10);
	EXPECT_STREQ(text, "abcdef...");
	snprintf(text, sizeof text, "%s", "abcdefghijklmnopqrst");
	// Only 48 pixels are allowed here, so three more letters go from "abcdef..." (72 pixels) to
	// leave six characters.
	menu_shorten_text(text, font, 6 * ADV, 10);
	EXPECT_STREQ(text, "abc...");
}

TEST_F(MenuTest, HitTestTakesTheFirstEnabledGadgetEdgesIncluded)
{
	Gadget parent, a, b;
	parent.x = 100, parent.y = 40;
	a.parent = b.parent = &parent;
	a.x = 10, a.y = 0, a.w = 50, a.h = 20;
	// b has the same parent and rectangle as a, so only the order in the list and the enabled flag
	// decide which one is hit.
	b = a;
	Gadget *list[2] = {&a, &b};
	// The right edge is 100 + 10 + 50 = 160 and the bottom edge 40 + 0 + 20 = 60.
	EXPECT_EQ(menu_hit_test(160, 60, list, 2), 0) << "the right and bottom edges hit";
	EXPECT_EQ(menu_hit_test(161, 60, list, 2), -1);
	a.enabled = 0;
	EXPECT_EQ(menu_hit_test(110, 40, list, 2), 1);
	menu_scale_x = 2.0f;
	// At twice the width the rectangle runs from 220 to 320, so this is its right edge again; y is
	// not scaled.
	EXPECT_EQ(menu_hit_test(320, 50, list, 2), 1) << "the rectangle scales with the screen";
}

TEST_F(MenuTest, BackgroundRestartsOncePastItsWidth)
{
	// The test background is 700 wide: it scrolls through 60 pixels.
	menu_set_background_offset(59.0f);
	frame_time = 0.1f;
	menu_draw_background();
	// A step of 0.1 seconds adds 1.5, and 59 + 1.5 = 60.5 is past the 60 pixels. The offset
	// restarts at exactly 0 and does not carry over the extra 0.5.
	EXPECT_EQ(menu_background_offset(), 0.0f);
	menu_draw_background();
	EXPECT_FLOAT_EQ(menu_background_offset(), 1.5f);
}

// ---- the popup ----

TEST_F(MenuTest, ASecondPopupIsDroppedAndTheFirstKeepsItsCallbacks)
{
	EXPECT_TRUE(popup_open("First", "one", on_first, false));
	EXPECT_FALSE(popup_open_yes_no("Second", "two", on_second, on_third, 1));
	EXPECT_STREQ(popup_title_text(), "First");
	EXPECT_STREQ(popup_line_text(0), "one");
	popup_key(KEY_Y);
	EXPECT_TRUE(popup_is_active()) << "Y is no key of the first popup";
	popup_key(KEY_O);
	EXPECT_FALSE(popup_is_active());
	EXPECT_EQ(popup_calls[0], 1);
	EXPECT_EQ(popup_calls[1] + popup_calls[2], 0);
}

TEST_F(MenuTest, CustomPopupWithoutHotkeysHasNoneLeftFromBefore)
{
	// This popup has hotkeys of its own and is opened only to leave them behind; the custom one
	// then passes none, and each button must read -1.
	ASSERT_TRUE(popup_open_yes_no("Q", "?", on_first, on_second, 0));
	popup_close();
	const char *texts[3] = {"a", "b", "c"};
	const PopupCallback cbs[3] = {on_first, on_second, on_third};
	ASSERT_TRUE(popup_open_custom("Three", "", 3, texts, cbs, 0, nullptr));
	for (int i = 0; i < POPUP_MAX_BUTTONS; i++)
		EXPECT_EQ(popup_button_hotkey(i), -1) << i;
	EXPECT_FALSE(popup_button_enabled(3));
	popup_key(KEY_Y);
	popup_key(KEY_N);
	EXPECT_TRUE(popup_is_active());
	// Tab goes down the screen to button 0 and wraps to the top enabled one.
	popup_key(KEY_TAB);
	EXPECT_EQ(popup_selection(), 2);
	popup_key(KEY_UP);
	// Button 0 is the lowest and button 2 the highest enabled one, so Up from 2 wraps round to 0.
	EXPECT_EQ(popup_selection(), 0);
	popup_key(KEY_ENTER);
	EXPECT_EQ(popup_calls[0], 1);
}

TEST_F(MenuTest, PopupTextShowsAtMostThreeLines)
{
	// Each line holds 350 / 8 = 43 characters of the test font.
	const std::string word(40, 'w');
	// Two words and their space need 81 characters, so each word takes a line of its own and the
	// fourth is dropped.
	const std::string text = word + " " + word + " " + word + " " + word;
	ASSERT_TRUE(popup_open("T", text.c_str(), nullptr, false));
	EXPECT_EQ(std::string(popup_line_text(0)), word);
	EXPECT_EQ(std::string(popup_line_text(2)), word);
	EXPECT_STREQ(popup_line_text(3), "");
}

TEST_F(MenuTest, EntryPopupTypesSubmitsAndCancels)
{
	ASSERT_TRUE(popup_open("Password", "unused", on_first, true));
	// With the entry box selected, letter keys go into the text; in a popup without one, O presses
	// OK.
	EXPECT_EQ(popup_selection(), POPUP_ENTRY_INDEX);
	EXPECT_STREQ(popup_line_text(0), "") << "the text is not shown";
	popup_key(KEY_O);
	popup_key(KEY_SHIFTED | KEY_O);
	char typed[8];
	EXPECT_EQ(popup_get_entry_text(typed, sizeof typed), 2);
	EXPECT_STREQ(typed, "oO") << "O types the letter rather than pressing OK";
	popup_key(KEY_ENTER);
	EXPECT_FALSE(popup_is_active());
	EXPECT_EQ(popup_calls[0], 1) << "Enter submits through OK";

	ASSERT_TRUE(popup_open("Password", "", on_first, true));
	popup_key(KEY_ESC);
	EXPECT_FALSE(popup_is_active());
	EXPECT_EQ(popup_calls[0], 1) << "Esc closes without the callback";
}

TEST_F(MenuTest, EntryTextCopiesAreCutAndTerminated)
{
	ASSERT_TRUE(popup_open("P", "", nullptr, true));
	for (int k : {16, 17, 18, 19, 20}) // q w e r t
		popup_key(k);
	// The filling makes a missing terminator show, because the string would then not end after
	// "qwe".
	char small[4] = {'x', 'x', 'x', 'x'};
	// The size includes the terminator, so four bytes hold three letters, and the return value is
	// the number copied, not the five typed.
	EXPECT_EQ(popup_get_entry_text(small, sizeof small), 3);
	EXPECT_STREQ(small, "qwe");
	char big[16];
	// Reading the entry does not use it up: the full text is still there after the short copy.
	EXPECT_EQ(popup_get_entry_text(big, sizeof big), 5);
	EXPECT_STREQ(big, "qwert");
}

TEST_F(MenuTest, MouseClickPressesTheButtonUnderIt)
{
	ASSERT_TRUE(popup_open_yes_no("Q", "?", on_first, on_second, 0));
	// Yes, button 1, sits at (120 + 121, 148 + 96) on a 640 x 480 screen.
	mouse_init(640, 480);
	mouse_set_pos(250, 250, 0);
	// The press and the release are both marked before the one popup_frame() call, which therefore
	// sees a whole click.
	mouse_mark_button(MOUSE_LEFT, true);
	mouse_mark_button(MOUSE_LEFT, false);
	popup_frame();
	EXPECT_FALSE(popup_is_active());
	// The first callback belongs to Yes although Yes is button 1; No is button 0.
	EXPECT_EQ(popup_calls[0], 1);
	// SetUp does not start the mouse, so the test that starts it also shuts it down.
	mouse_shutdown();
}

} // namespace menu_test
