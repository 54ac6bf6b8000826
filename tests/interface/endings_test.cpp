// The end-game text, the credits, the extras menu, the upsell slides and the
// message log on the recording graphics device with a small font of our own
// (8 pixels a character, 10 high) and a clock the tests move: what each table
// gives in each language, how fast the texts rise, which keys and clicks
// count when, and which state each screen hands on to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/interface/credits.h"
#include "gamesrc/interface/endgame.h"
#include "gamesrc/interface/extras.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/message_log.h"
#include "gamesrc/interface/upsell.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/gr/font.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/gr/font_fixture.h"
#include "tests/gr/gr_fixture.h"
#include "tests/support/endings_tbl_writer.h"
#include "tools/imagefix.h"

namespace endings_test {

// The literal sizes in the tests are worked out from this advance and the height below: 80 pixels
// are ten characters and three rows are 30 pixels. Changing either means working those numbers out
// again.
constexpr int ADV = 8;
constexpr int HEIGHT = 10;
constexpr int KEY_C = 46, KEY_G = 34;

// Filled by the sound hook and shared by the tests; SetUp() empties it, and a test clears it again
// between steps so that each comparison sees only the sounds of the last step.
std::vector<int> sounds;
void record_sound(int sound)
{
	sounds.push_back(sound);
}

std::vector<std::string> movies;
// Stands in for the movie player, so a test sees which movie was asked for without one being
// played. The name is copied into a string, so it stays valid after the caller's pointer is gone.
void record_movie(const char *name)
{
	movies.push_back(name);
}

void noop_enter(int, int) {}
void noop_leave(int, int, bool) {}
// Answers true at once in both of its slots below, so one gamestate_process() call for each
// request is enough in stack_of() and apply_request().
bool done(int) { return true; }
void noop_frame(int, bool) {}
const GameStateHandlers quiet = {noop_enter, noop_leave, done, done, noop_frame};

// A state stack set up without running any state's own hooks.
void stack_of(std::initializer_list<int> states)
{
	// The quiet handlers go in before the first request and come out at the end. The tests call a
	// screen's enter and frame functions themselves, so building the stack must not run them as
	// well.
	gamestate_set_handlers(&quiet);
	gamestate_init();
	bool first = true;
	for (int s : states) {
		// The first state becomes the bottom of the stack and the others are pushed over it:
		// {GS_MAIN_MENU, GS_EXTRAS, GS_CREDITS} leaves the credits on top at depth 3.
		if (first)
			gamestate_set(s, true);
		else
			gamestate_push(s, false, false);
		first = false;
		// Each request is applied before the next one is made, since gamestate_pending() holds a
		// single request.
		gamestate_process();
	}
	gamestate_set_handlers(nullptr);
}

// Applies the pending request without running the states' hooks; the state on top.
int apply_request()
{
	gamestate_set_handlers(&quiet);
	gamestate_process();
	gamestate_set_handlers(nullptr);
	return gamestate_current();
}

// The English text has an empty line in the middle, which must survive as a blank row and makes
// the text three rows high. The German and French parts close with differently cased end marks, so
// reading them also shows that the case of the mark does not matter.
const endings_tbl::Ending warden = {"warden",
				    {{"En:", {"The warden falls.", "", "The house is quiet."}},
				     {"Gr:", {"Der Aufseher faellt."}, "#END"},
				     {"Fr:", {"Le gardien tombe."}, "#End"}}};

// Gives each test a folder of small assets, a started recording device, fresh input and menu
// state, and empty recordings. The screens keep their state in globals, so whatever a test may
// change is set in SetUp() or put back in TearDown().
class EndingsTest : public GrRecordTest {
protected:
	void SetUp() override
	{
		// The three fonts have the same glyphs, so a screen measures its text alike whichever of
		// them it picks.
		for (const char *f : {"bcpc-large.kf", "bcpc-medium.kf", "bcpc-small.kf"})
			dir.write(f, build_font(mono_source(32, 126, ADV, HEIGHT)));
		for (const char *name : {"demo-gameover.tga", "demo-upsell1.tga", "demo-upsell2.tga", "demo-upsell3.tga",
					 "mars_background.tga"})
			image(name, 640, 480);
		image("button.tga", 100, 48);
		image("button_selected.tga", 100, 48);
		image("titlebar.tga", 420, 48);
		image("slider_bar_vert.tga", 16, 24);
		image("cyclebutton_u.tga", 16, 18);
		image("cyclebutton_d.tga", 16, 18);
		imagefix::Kbm k;
		k.width = 400;
		k.height = 380;
		// Two bytes a pixel, both 0x7f, so the order of the bytes in a pixel makes no difference.
		k.pixels.assign(size_t(k.width) * size_t(k.height) * 2, 0x7f);
		const imagefix::Bytes kb = imagefix::kbm(k);
		dir.write("message_log.kbm", std::string(kb.begin(), kb.end()));
		start();
		// The folder is listed here, so the files above have to be written before this call. A
		// test that adds a file afterwards has to go through late().
		file_register_path_type("", ".kf .tga .kbm .tbl .bcl .bik", 0);
		key_init(0, true, false);
		mouse_init(640, 480);
		menu_forget_gadgets();
		menu_init();
		sounds.clear();
		movies.clear();
		menu_set_sound_hook(record_sound);
		menu_extras_set_movie_player(record_movie);
		frame_time = 0.1f;
		game_completed = false;
		// An empty ring whose newest entry stands on the last slot. The index goes up with each
		// new entry and wraps, so the first one logged lands in slot 0.
		sr_msglog_set_count(0);
		sr_msglog_set_newest(HUD_MSGLOG_ENTRIES - 1);
		sr_msglog_set_lines(0);
	}

	void TearDown() override
	{
		menu_set_sound_hook(nullptr);
		menu_extras_set_movie_player(nullptr);
		// The names belong to an array local to the test that set them, so the log must let go of
		// them before the next test.
		menu_msglog_set_speakers(nullptr, 0);
		// May point at a Player on the stack of the test that has just ended, so it must not be
		// left set.
		player_local = nullptr;
		game_completed = false;
		gamestate_init();
		mouse_shutdown();
		key_shutdown();
		font_free_all();
		menu_scale_x = menu_scale_y = 1.0f;
		// The base class goes last, after the fonts, input and menu state that were set up on top
		// of it have been released.
		GrRecordTest::TearDown();
	}

	void image(const char *name, int w, int h)
	{
		imagefix::Tga t;
		t.width = w;
		t.height = h;
		// Three bytes a pixel, all 200: an even grey, as only the size of these images matters
		// here.
		t.data.assign((size_t)w * (size_t)h * 3, 200);
		const imagefix::Bytes b = imagefix::tga(t);
		dir.write(name, std::string(b.begin(), b.end()));
	}

	// A file written after the file system listed the folder: in a folder
	// of its own, listed now.
	int late_folders = 0;
	void late(const std::string &name, const std::string &content)
	{
		// The counter gives each file its own folder, late0, late1 and so on, so a second file in
		// the same test is not put into a folder that has been listed already.
		const std::string folder = "late" + std::to_string(late_folders++);
		std::filesystem::create_directories(dir.file(folder));
		dir.write(folder + "/" + name, content);
		// The type is taken from the last dot, so "endgame.tbl" registers ".tbl". A name without a
		// dot would make substr() throw, so callers must pass an extension.
		file_register_path_type(folder.c_str(), name.substr(name.rfind('.')).c_str(), 0);
	}

	// The ending's text read from a table text as the screen reads it.
	static std::string ending(const std::string &table, const char *name, int language, int width = 640)
	{
		TableParser tp;
		parse_open_text(tp, table.c_str());
		// One byte more than the limit leaves room for the terminator when the text is full. The
		// return value is a copy, so the local buffer may go.
		char text[ENDGAME_TEXT_SIZE + 1];
		endgame_read(tp, name, language, width, -1, text, sizeof text);
		return text;
	}

	static std::string credits(const std::string &table, int language, int width = 576)
	{
		TableParser tp;
		parse_open_text(tp, table.c_str());
		// A single buffer shared by all calls; returning a std::string copies the text before the
		// next call overwrites it.
		static char text[CREDITS_TEXT_SIZE + 1];
		credits_read(tp, language, width, text, sizeof text);
		return text;
	}

	// One frame of a screen with the real clock moved by frame_time first.
	static void tick(void (*frame)(bool))
	{
		// Keeps the timestamp clock in step with frame_time: 0.25 becomes 250 ms. The fraction is
		// cut off, so a frame time below a millisecond would not move the clock at all.
		timestamp_advance((int)(frame_time * 1000.0f));
		frame(false);
	}
};

// ---- the end-game text ----

TEST_F(EndingsTest, EndgameTextComesInTheLanguageOrInEnglish)
{
	// Shared by the cases for the three languages. "WARDEN" has to find the entry "warden", so
	// names are compared without regard to case.
	const std::string one = endings_tbl::endgame({warden});
	struct Case {
		const char *name;
		int language;
		std::string table;
		const char *text;
	} cases[] = {
		{"warden", 0, one, "The warden falls.\n\nThe house is quiet.\n"},
		{"WARDEN", 1, one, "Der Aufseher faellt.\n"},
		{"warden", 2, one, "Le gardien tombe.\n"},
		// No German line: the English one.
		{"guard", 1, endings_tbl::endgame({{"guard", {{"En:", {"Only English."}}, {"Fr:", {"Seul."}}}}}),
		 "Only English.\n"},
		// No line of the language nor English: nothing.
		{"guard", 1, endings_tbl::endgame({{"guard", {{"Fr:", {"Seul."}}}}}), ""},
		// Entries of the same name add up; others are passed over.
		{"warden", 0,
		 endings_tbl::endgame({{"warden", {{"En:", {"One."}}}}, {"other", {{"En:", {"No."}}}},
				       {"Warden", {{"En:", {"Two."}}}}}),
		 "One.\nTwo.\n"},
		{"nobody", 0, one, ""},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ending(c.table, c.name, c.language), c.text) << c.name << " " << c.language;
}

TEST_F(EndingsTest, EndgameLinesWrapToTheWidthAndStopAtTheLimits)
{
	// 80 pixels hold ten characters.
	EXPECT_EQ(ending(endings_tbl::endgame({{"w", {{"En:", {"aaaa bbbb cccc dddd"}}}}}), "w", 0, 80),
		  "aaaa bbbb\ncccc dddd\n");
	// A line of 300 characters ends the reading: what follows is not shown.
	const std::string long_line(300, 'x');
	// The line before the long one is kept, so an overlong line cuts the text short rather than
	// discarding it.
	EXPECT_EQ(ending(endings_tbl::endgame({{"w", {{"En:", {"before", long_line, "after"}}}}}), "w", 0), "before\n");
	// 2048 characters at most: lines of 99 characters and a newline, one piece each.
	std::vector<std::string> many(40, std::string(99, 'y'));
	// A line of 99 characters is 792 pixels wide, so the width of 10000 keeps wrapping out of this
	// check.
	const std::string text = ending(endings_tbl::endgame({{"w", {{"En:", many}}}}), "w", 0, 10000);
	// Twenty lines with their newlines make 2000 characters; one more would make 2100. A line that
	// does not fit is left out whole, not cut at the limit.
	EXPECT_EQ(text.size(), 20u * 100u) << "the 21st line would pass 2048";
}

TEST_F(EndingsTest, CallCreditsInAnyCaseGoesStraightToTheCredits)
{
	Player player;
	player_local = &player;
	stack_of({GS_IN_GAME});
	endgame_start("CALL_CREDITS");
	EXPECT_EQ(gamestate_pending(), GS_CREDITS);
	EXPECT_EQ(player.fade_time, 0.0f) << "no fade before the credits";
	// Drops the credits request, or the check for no pending request after the next
	// endgame_start() would see this one.
	gamestate_cancel_request();

	endgame_start("warden");
	EXPECT_STREQ(endgame_name(), "warden");
	EXPECT_EQ(gamestate_pending(), 0) << "the text waits for the fade";
	EXPECT_GT(player.fade_time, 0.0f);
	EXPECT_FLOAT_EQ(player.fade_duration, ENDGAME_FADE_SECONDS);
	ASSERT_NE(player.fade_done, nullptr);
	// Calls the callback by hand in place of running the fade to its end. It is this call, not
	// endgame_start(), that asks for the text state.
	player.fade_done(&player);
	EXPECT_EQ(gamestate_pending(), GS_END_GAME_TEXT);
	// Starting the ending only notes its name; the table is read later, in endgame_enter().
	EXPECT_FALSE(endgame_has_text());
}

TEST_F(EndingsTest, EndgameBandAt640x480AndItsScrollAndEnd)
{
	// The table has to be there before endgame_enter(), which reads it.
	late("endgame.tbl", endings_tbl::endgame({warden}));
	stack_of({GS_IN_GAME, GS_END_GAME_TEXT});
	endgame_start("warden");
	// Clears anything endgame_start() may have asked for, so the pending checks below see only
	// what the frames request.
	gamestate_cancel_request();
	endgame_enter();
	int top = 0, height = 0;
	endgame_band(&top, &height);
	// On a screen 480 high the band leaves 60 pixels free above and below, so it is 360 high. The
	// scroll position counts from the band's top, which is why it starts at 360.
	EXPECT_EQ(top, 60);
	EXPECT_EQ(top + height, 420);
	EXPECT_EQ(endgame_font(), font_default());
	EXPECT_EQ(endgame_scroll_y(), 360.0f) << "the text starts at the band's foot";
	EXPECT_STREQ(endgame_text(), "The warden falls.\n\nThe house is quiet.\n");
	EXPECT_EQ(endgame_text_height(), 3 * HEIGHT);

	// 20 pixels a second.
	frame_time = 0.5f;
	tick(endgame_frame);
	// Half a second at 20 pixels a second takes 10 pixels off the starting 360.
	EXPECT_FLOAT_EQ(endgame_scroll_y(), 350.0f);
	EXPECT_EQ(gamestate_pending(), 0);
	int frames = 0;
	// The limit of 1000 frames lets the test fail instead of running on if the request never
	// comes.
	while (gamestate_pending() == 0 && frames < 1000) {
		tick(endgame_frame);
		frames++;
	}
	EXPECT_EQ(gamestate_pending(), GS_END_LEVEL);
	EXPECT_LT(endgame_scroll_y(), -3.0f * HEIGHT);
	// Each frame takes 10 pixels. After 38 frames the text stands at 350 - 380 = -30, just level
	// with its own height, which is not yet past; the 39th takes it to -40 and ends it. The
	// formula gives 380 / 10 + 1 = 39.
	EXPECT_EQ(frames, (350 + 3 * HEIGHT) / 10 + 1) << "it ends once the last line has left the band's top";
}

TEST_F(EndingsTest, EscLeavesTheEndgameAtOnceAClickOnlyAfterASecond)
{
	late("endgame.tbl", endings_tbl::endgame({warden}));
	stack_of({GS_IN_GAME, GS_END_GAME_TEXT});
	endgame_start("warden");
	gamestate_cancel_request();

	endgame_enter();
	// The button goes down before the first frame and stays down, so the same press is refused for
	// three frames, up to 0.75 seconds, and counts on the fourth, when a full second has passed.
	mouse_mark_button(MOUSE_LEFT, true);
	frame_time = 0.25f;
	for (int i = 0; i < 3; i++) {
		tick(endgame_frame);
		EXPECT_EQ(gamestate_pending(), 0) << "a click in the first second does nothing";
	}
	tick(endgame_frame);
	EXPECT_EQ(gamestate_pending(), GS_END_LEVEL) << "held after a second, the click ends it";
	// The button is released and the request dropped before the second part, so that only Esc can
	// be what ends the text there.
	mouse_mark_button(MOUSE_LEFT, false);
	gamestate_cancel_request();

	endgame_enter();
	key_put(KEY_ESC);
	tick(endgame_frame);
	EXPECT_EQ(gamestate_pending(), GS_END_LEVEL) << "Esc at once";
}

TEST_F(EndingsTest, EndgameWithoutTableOrEntryShowsTheMissingLine)
{
	stack_of({GS_IN_GAME, GS_END_GAME_TEXT});
	endgame_start("warden");
	gamestate_cancel_request();
	endgame_enter();
	EXPECT_STREQ(endgame_text(), "Missing endgame text for warden\n") << "no table";

	// This time the entry exists but has only a French line, so reading it for English gives an
	// empty text, and the missing line takes its place.
	late("endgame.tbl", endings_tbl::endgame({{"warden", {{"Fr:", {"Seul."}}}}}));
	endgame_enter();
	EXPECT_STREQ(endgame_text(), "Missing endgame text for warden\n") << "no English line either";
}

// ---- the credits ----

TEST_F(EndingsTest, CreditsReadTheLanguageSectionWrapped)
{
	const std::string table = endings_tbl::credits({{"#English", {"Bramblecort", "", "Made by us"}},
							{"#German", {"Bramblecort", "Gemacht von uns"}},
							{"#French", {"Fait par nous"}}});
	EXPECT_EQ(credits(table, 0), "Bramblecort\n\nMade by us\n");
	EXPECT_EQ(credits(table, 1), "Bramblecort\nGemacht von uns\n");
	EXPECT_EQ(credits(table, 2), "Fait par nous\n");
	// Seven characters would fill the 56 pixels exactly, yet the rows break after six: a row has
	// to stay narrower than the width. That is also why "Made by", seven characters long, is
	// split. A word too long for a row is broken inside.
	EXPECT_EQ(credits(table, 0, 56), "Brambl\necort\n\nMade\nby us\n") << "six characters a row";
	const std::string long_line(300, 'z');
	EXPECT_EQ(credits(endings_tbl::credits({{"#English", {"a", long_line, "b"}}}), 0), "a\n")
		<< "a line of 300 characters ends the reading";
	// 5696 characters at most: lines of 99 characters count 100 each.
	const std::string many = credits(endings_tbl::credits({{"#English", std::vector<std::string>(80, std::string(99, 'q'))}}),
					 0, 10000);
	// 56 lines make 5600 characters and a 57th would make 5700, past the limit of 5696. As with
	// the end-game text, the line that does not fit is left out whole.
	EXPECT_EQ(many.size(), 56u * 100u);
}

TEST_F(EndingsTest, CreditsIgnoreEscWhileFadingInThenFadeOutAndGoBack)
{
	// Both passes start from the same stack and the same caller, so game_completed alone decides
	// where the credits lead.
	for (const bool won : {false, true}) {
		SCOPED_TRACE(won ? "after a won game" : "from the extras menu");
		game_completed = won;
		stack_of({GS_MAIN_MENU, GS_EXTRAS, GS_CREDITS});
		credits_enter(GS_EXTRAS);
		EXPECT_TRUE(credits_fading_in());
		frame_time = 0.25f;
		key_put(KEY_ESC);
		tick(credits_frame);
		EXPECT_FALSE(credits_finished()) << "Esc while fading in is ignored";
		// With the frame that had Esc in it these make four frames of 0.25 seconds, the full
		// second of the fade-in.
		for (int i = 0; i < 3; i++)
			tick(credits_frame);
		EXPECT_FALSE(credits_fading_in()) << "the fade-in takes a second";
		tick(credits_frame);
		EXPECT_EQ(credits_background_grey(), 70);
		key_put(KEY_ESC);
		tick(credits_frame);
		EXPECT_TRUE(credits_finished());
		EXPECT_TRUE(credits_fading_out());
		EXPECT_EQ(gamestate_pending(), 0) << "not before the fade-out";
		// The frame that took Esc already counts towards the fade-out. With these two it stands at
		// 0.75 seconds, and the next frame completes the second and makes the request.
		for (int i = 0; i < 2; i++)
			tick(credits_frame);
		EXPECT_TRUE(credits_fading_out());
		tick(credits_frame);
		EXPECT_FALSE(credits_fading_out()) << "the fade-out takes a second";
		EXPECT_EQ(apply_request(), won ? GS_MAIN_MENU : GS_EXTRAS);
		// After a won game the extras menu is taken off as well, leaving only the main menu;
		// otherwise just the credits go, and two states remain.
		EXPECT_EQ(gamestate_depth(), won ? 1 : 2);
	}
}

TEST_F(EndingsTest, CreditsRiseAt40PxAndLoopOnceOut)
{
	late("credits.tbl", endings_tbl::credits({{"#English", {"one", "two"}}}));
	credits_load();
	EXPECT_STREQ(credits_text(), "one\ntwo\n");
	stack_of({GS_MAIN_MENU, GS_EXTRAS, GS_CREDITS});
	credits_enter(GS_EXTRAS);
	EXPECT_EQ(credits_scroll_y(), 480.0f) << "the text starts below the screen";
	frame_time = 0.25f;
	tick(credits_frame);
	EXPECT_FLOAT_EQ(credits_scroll_y(), 470.0f);
	EXPECT_GT(credits_background_grey(), 70) << "lighter while it fades in";
	// Two rows are 20 pixels high, so this puts the text at -15, still partly in view. The next
	// frame takes it to -25, past its own height, and it starts over.
	credits_set_scroll_y(-2.0f * HEIGHT + 5.0f);
	tick(credits_frame);
	EXPECT_EQ(credits_scroll_y(), 480.0f) << "past the top it starts again below the screen";
	// With the two frames above these make 1.5 seconds, which puts the fade-in behind the key
	// checks that follow.
	for (int i = 0; i < 4; i++)
		tick(credits_frame);
	// Up and Down move it by 40 and 80 pixels a second on top of the rise.
	credits_set_scroll_y(200.0f);
	key_put(KEY_DOWN);
	tick(credits_frame);
	// In a quarter of a second Down adds 80 x 0.25 = 20 while the rise takes 40 x 0.25 = 10, so
	// the text ends at 210.
	EXPECT_FLOAT_EQ(credits_scroll_y(), 200.0f + 20.0f - 10.0f);
	key_put(KEY_UP);
	tick(credits_frame);
	// Up takes another 10 on top of the rise, giving 190. The earlier Down no longer adds
	// anything: a key from key_put() counts for one frame.
	EXPECT_FLOAT_EQ(credits_scroll_y(), 210.0f - 10.0f - 10.0f);
}

// ---- the extras menu ----

TEST_F(EndingsTest, ExtrasKeysMoveRunAndGoBack)
{
	stack_of({GS_MAIN_MENU, GS_EXTRAS});
	menu_extras_enter();
	EXPECT_EQ(sounds, (std::vector<int>{MENU_SOUND_SLIDE_IN}));
	sounds.clear();
	menu_extras_key(KEY_UP);
	EXPECT_EQ(menu_extras_current(), EXTRAS_BACK) << "Up wraps to the last button";
	menu_extras_key(KEY_TAB);
	EXPECT_EQ(menu_extras_current(), EXTRAS_CREDITS);
	EXPECT_EQ(sounds, (std::vector<int>{MENU_SOUND_FOCUS, MENU_SOUND_FOCUS}));

	sounds.clear();
	menu_extras_key(KEY_C);
	EXPECT_EQ(sounds, (std::vector<int>{MENU_SOUND_ACTION}));
	EXPECT_EQ(apply_request(), GS_CREDITS) << "C pushes the credits";
	// The credits were really pushed by apply_request(), so the stack is built again to have the
	// extras menu on top for Esc.
	stack_of({GS_MAIN_MENU, GS_EXTRAS});

	sounds.clear();
	menu_extras_key(KEY_ESC);
	EXPECT_EQ(sounds, (std::vector<int>{MENU_SOUND_ACTION}));
	EXPECT_EQ(apply_request(), GS_MAIN_MENU) << "Esc goes back";
	menu_extras_leave();
	EXPECT_EQ(sounds.back(), MENU_SOUND_SLIDE_OUT);
}

TEST_F(EndingsTest, ExtrasTrailerAndBonusLevelOnlyWhenTheirFilesAreThere)
{
	stack_of({GS_MAIN_MENU, GS_EXTRAS});
	menu_extras_enter();
	// Both keys are pressed before the files exist. A missing file must neither start a movie nor
	// request a state.
	menu_extras_key(31); // S: the trailer
	menu_extras_key(KEY_G);
	EXPECT_TRUE(movies.empty()) << "no trailer file";
	EXPECT_EQ(gamestate_pending(), 0) << "no bonus level file: the menu stays";

	// Only the presence of the files is tested, so their contents are plain words: the recording
	// player does not open the movie, and the level is queued but not loaded.
	late(EXTRAS_TRAILER_MOVIE, "not really a movie");
	late(EXTRAS_BONUS_LEVEL, "not really a level");
	menu_extras_key(31);
	EXPECT_EQ(movies, (std::vector<std::string>{EXTRAS_TRAILER_MOVIE}));
	menu_extras_key(KEY_G);
	EXPECT_STREQ(level_queued_name(), EXTRAS_BONUS_LEVEL);
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL) << "a new game on the bonus level";
	gamestate_cancel_request();
	menu_extras_leave();
}

// ---- the upsell ----

TEST_F(EndingsTest, UpsellPagesIgnoreTheFirstSecondAndMoveOnByThemselves)
{
	stack_of({GS_IN_GAME, GS_DEMO_UPSELL});
	menu_upsell_enter();
	// Frames of half a second put the end of the ignored second exactly on the second frame.
	frame_time = 0.5f;
	key_put(KEY_ESC);
	key_put(KEY_ENTER);
	tick(menu_upsell_frame);
	EXPECT_EQ(menu_upsell_page(), 0) << "keys in the first second do not count";
	// The page must still be the first after this frame, so keys pressed too early are thrown away
	// rather than kept until they count.
	tick(menu_upsell_frame);
	key_put(KEY_ESC);
	key_put(KEY_ENTER);
	tick(menu_upsell_frame);
	EXPECT_EQ(menu_upsell_page(), 1) << "two keys at once count once";
	// Then 10 and 5 seconds by themselves.
	int ms = 0;
	while (menu_upsell_page() == 1) {
		tick(menu_upsell_frame);
		ms += 500;
	}
	EXPECT_EQ(ms, 10000);
	ms = 0;
	// A request ends the last page, so the loop watches for that instead of a page number; the
	// limit of a minute stops it if no request comes.
	while (gamestate_pending() == 0 && ms < 60000) {
		tick(menu_upsell_frame);
		ms += 500;
	}
	EXPECT_EQ(ms, 5000);
	EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU);

	// The first page by itself after four seconds.
	gamestate_cancel_request();
	menu_upsell_enter();
	// Seven frames reach 3.5 seconds, and the one after them the four at which the page turns.
	for (int i = 0; i < 7; i++)
		tick(menu_upsell_frame);
	EXPECT_EQ(menu_upsell_page(), 0);
	tick(menu_upsell_frame);
	EXPECT_EQ(menu_upsell_page(), 1);
}

TEST_F(EndingsTest, IntroStateWithoutItsMovieGoesBackToTheMenu)
{
	stack_of({GS_NEW_GAME});
	// The queue outlives a test and may still hold a name from an earlier one, so the check is for
	// an unchanged name, not an empty one. The string copies it before the call.
	const std::string queued = level_queued_name();
	menu_newgame_enter();
	EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU);
	EXPECT_EQ(level_queued_name(), queued) << "no level queued";
}

// ---- the message log ----

class MessageLogTest : public EndingsTest {
protected:
	// Entries through the log writer, oldest first.
	static void log(int n, const char *text = "a short line")
	{
		for (int i = 0; i < n; i++)
			hud_msglog_add(text, -1);
	}
	static void frames(int n, int ms)
	{
		// Moves only the timestamp clock and leaves frame_time at the 0.1 from SetUp(). The scroll
		// delays are measured on that clock, as the 200 ms steps below show.
		for (int i = 0; i < n; i++) {
			timestamp_advance(ms);
			menu_msglog_frame(false);
		}
	}
	// The scroll bar's centre column and a row at value v.
	static void mouse_on_bar(float v)
	{
		// The bar's rows run from 99 to 358: 0 gives its top, 0.5 gives 99 + 129 = 228 and 1 gives
		// its foot.
		mouse_set_pos(467 + 9, 99 + (int)(v * 259.0f), 0);
	}
};

TEST_F(MessageLogTest, EmptyOrFittingLogsDoNotScroll)
{
	stack_of({GS_IN_GAME, GS_MESSAGE_LOG});
	// The log is not emptied between the passes; the first adds nothing, so the second finds
	// exactly three entries.
	for (int entries : {0, 3}) {
		log(entries);
		menu_msglog_enter();
		EXPECT_EQ(menu_msglog_count(), entries);
		EXPECT_LE(menu_msglog_scroll_range(), 0);
		menu_msglog_scroll_down();
		EXPECT_EQ(menu_msglog_offset(), 0) << entries << " entries fit";
		// A click on the bar's foot leaves the bar at the top.
		mouse_on_bar(1.0f);
		mouse_mark_button(MOUSE_LEFT, true);
		frames(1, 300);
		mouse_mark_button(MOUSE_LEFT, false);
		EXPECT_EQ(menu_msglog_scroll_value(), 0.0f);
		EXPECT_EQ(menu_msglog_offset(), 0);
		menu_msglog_draw();
	}
}

TEST_F(MessageLogTest, DownHeldScrollsOneEntryEvery200Ms)
{
	log(40);
	stack_of({GS_IN_GAME, GS_MESSAGE_LOG});
	menu_msglog_enter();
	ASSERT_GT(menu_msglog_scroll_range(), 0);
	// key_mark() holds the key down until it is marked up again, which the repeating scroll needs;
	// key_put() would give a single press.
	key_mark(KEY_DOWN, true, 0);
	frames(3, 50);
	EXPECT_EQ(menu_msglog_offset(), 0) << "the first step waits 200 ms";
	frames(1, 50);
	EXPECT_EQ(menu_msglog_offset(), 1);
	// Another 1000 ms give five more steps, on top of the one already made.
	frames(20, 50);
	EXPECT_EQ(menu_msglog_offset(), 6) << "one entry every 200 ms";
	EXPECT_EQ(menu_msglog_selection(), 0) << "the scroll group is selected";
	key_mark(KEY_DOWN, false, 0);
	key_mark(KEY_UP, true, 0);
	frames(4, 50);
	EXPECT_EQ(menu_msglog_offset(), 5);
	key_mark(KEY_UP, false, 0);
	// The bar shows how far down the offset is.
	EXPECT_GT(menu_msglog_scroll_value(), 0.0f);
	EXPECT_LT(menu_msglog_scroll_value(), 1.0f);
}

TEST_F(MessageLogTest, DragFromTheBarKeepsMovingItOffTheBar)
{
	log(40);
	stack_of({GS_IN_GAME, GS_MESSAGE_LOG});
	menu_msglog_enter();
	mouse_on_bar(0.5f);
	// One frame with the pointer resting on the bar comes first, so that the press in the next
	// frame starts on the bar and begins a drag.
	frames(1, 300);
	mouse_mark_button(MOUSE_LEFT, true);
	frames(1, 300);
	EXPECT_TRUE(menu_msglog_dragging());
	const int middle = menu_msglog_offset();
	EXPECT_GT(middle, 0);
	// Down and far to the right of the bar, the button still held.
	mouse_set_pos(620, 420, 0);
	frames(1, 50);
	EXPECT_TRUE(menu_msglog_dragging());
	EXPECT_GT(menu_msglog_offset(), middle) << "the drag still moves the bar";
	// The pointer is below the bar's last row, so the value is held at the end of its range.
	EXPECT_FLOAT_EQ(menu_msglog_scroll_value(), 1.0f);
	mouse_mark_button(MOUSE_LEFT, false);
	frames(1, 50);
	EXPECT_FALSE(menu_msglog_dragging());
	// The bar's top shows the newest entries again.
	mouse_on_bar(0.0f);
	mouse_mark_button(MOUSE_LEFT, true);
	frames(1, 300);
	mouse_mark_button(MOUSE_LEFT, false);
	EXPECT_EQ(menu_msglog_offset(), 0);
}

TEST_F(MessageLogTest, EntriesFromASaveAreShownWithinTheirRecords)
{
	// Eighty entries, the newest in slot 5: the ring runs 5, 4 .. 0, 79 .. 6.
	for (int i = 0; i < HUD_MSGLOG_ENTRIES; i++) {
		// A record as written here holds the text from byte 0, then the persona at 260 and the
		// height at 262, each in two bytes with the low byte first.
		uint8_t *e = sr_msglog_entry(i);
		std::string text = "entry " + std::to_string(i) + "\n";
		memcpy(e, text.c_str(), text.size() + 1);
		e[260] = 1, e[261] = 0;        // persona 1
		e[262] = 2 * HEIGHT, e[263] = 0; // two rows
	}
	sr_msglog_set_count(HUD_MSGLOG_ENTRIES);
	sr_msglog_set_newest(5);
	// Slot 4: persona 12, height -5; slot 3: a height of 30000 and a text
	// that fills its whole record without an end.
	uint8_t *bad = sr_msglog_entry(4);
	bad[260] = 12, bad[261] = 0;
	// With the low byte first, 0xfb 0xff reads as 0xfffb, which is -5 as a signed 16-bit number;
	// below, 0x30 0x75 reads as 0x7530, which is 30000.
	bad[262] = 0xfb, bad[263] = 0xff;
	uint8_t *full = sr_msglog_entry(3);
	memset(full, 'w', 260);
	full[262] = 0x30, full[263] = 0x75;
	const char *names[3] = {"Ranger", "Control", "Warden"};
	menu_msglog_set_speakers(names, 3);

	EXPECT_STREQ(menu_msglog_entry(0).text, "entry 5\n");
	// Entries count back from the newest slot: 5 - 6 = -1, which wraps to slot 79.
	EXPECT_STREQ(menu_msglog_entry(6).text, "entry 79\n") << "the ring wraps";
	EXPECT_EQ(menu_msglog_entry(0).speaker, 1);
	const MsgLogShown b = menu_msglog_entry(1);
	// Three speakers are set, so the valid personas are 0 to 2. One outside them is shown as -1
	// and never used as an index into the names.
	EXPECT_EQ(b.speaker, -1) << "persona 12 is not loaded";
	const int line = font_get_line_height(-1);
	EXPECT_EQ(b.height, 2 * line) << "a negative height comes from the text";
	const MsgLogShown f = menu_msglog_entry(2);
	// The text is cut to 259 characters so that a terminator fits into the 260 bytes, and reading
	// does not run on into the persona and height.
	EXPECT_EQ(std::string(f.text), std::string(259, 'w'));
	EXPECT_EQ(f.height, 2 * line);

	stack_of({GS_IN_GAME, GS_MESSAGE_LOG});
	menu_msglog_enter();
	// More steps than there are entries, so the offset has to stop at its limit by itself.
	for (int i = 0; i < 200; i++)
		menu_msglog_scroll_down();
	EXPECT_LE(menu_msglog_offset(), HUD_MSGLOG_ENTRIES - 1);
	EXPECT_FLOAT_EQ(menu_msglog_scroll_value(), 1.0f);
	menu_msglog_draw();
}

TEST_F(MessageLogTest, EscOrTheLogControlClosesIt)
{
	stack_of({GS_IN_GAME, GS_MESSAGE_LOG});
	menu_msglog_enter();
	key_mark(KEY_ESC, true, 0);
	frames(1, 20);
	key_mark(KEY_ESC, false, 0);
	EXPECT_EQ(menu_msglog_selection(), 1) << "the close button";
	// The log was pushed over the game, so closing it uncovers the game.
	EXPECT_EQ(apply_request(), GS_IN_GAME);
}

} // namespace endings_test
