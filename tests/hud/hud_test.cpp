// The HUD frame: its table, the order and conditions of its elements, the
// countdown, the message queue with its key tokens and the message log. Text
// goes through a recording stand-in for the font graphics, so each glyph's
// place shows where a line landed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "tests/gr/font_fixture.h"
#include "tests/gr/gr_fixture.h"
#include "tests/support/hud_tbl_writer.h"
#include "tests/support/recorded_quads.h"
#include "tests/support/test_support.h"
#include "tests/support/quiet_states.h"

namespace hud_test {

constexpr int ADV = 8;     // every glyph's advance
constexpr int HEIGHT = 10; // the font's height and line height

// Names of the elements in the order they were called. The recorders below push to it, so
// comparing it with a list checks both which elements ran and their order.
std::vector<std::string> calls;

void rec_ammo(Player *)
{
	calls.push_back("ammo");
}
void rec_message()
{
	calls.push_back("message");
}
void rec_persona(Player *)
{
	calls.push_back("persona");
}
void rec_health(Player *)
{
	calls.push_back("health");
}
// The flag decides the name, so the full scoreboard and the ordinary multiplayer display can be
// told apart although both come through this one element.
void rec_multi(Player *, bool full)
{
	calls.push_back(full ? "scoreboard" : "multi");
}
bool scoreboard_up = false;
bool rec_scoreboard_shown()
{
	return scoreboard_up;
}
void rec_indicators(Player *)
{
	calls.push_back("indicators");
}
void rec_countdown()
{
	calls.push_back("countdown");
}
void rec_step() {}
void rec_update(Player *) {}

// Filled by position, so the entries have to keep the order of the members of HudElements.
const HudElements recording = {rec_ammo,	   rec_message,	   rec_persona, rec_health,
			       rec_multi,	   rec_scoreboard_shown, rec_indicators, rec_countdown,
			       rec_step,	   rec_step,	   rec_update};


// Fixture with a fixed-width font, an empty message queue and an empty message log. Tests either
// replace the elements with recorders or let the real ones draw and look at the glyphs or quads.
class HudTest : public GrRecordTest {
protected:
	Player player;

	void SetUp() override
	{
		dir.write("mono.kf", build_font(mono_source(32, 126, ADV, HEIGHT)));
		start(); // 640 x 480: the clip the message log wraps in
		mount();
		rec = GraphicsRecord{};
		rec.bitmap_width = 100000;
		font_set_graphics(&recording_graphics);
		ASSERT_GE(font_load_default("mono.kf"), 0);
		obj_system_shutdown();
		obj_system_init();
		multi_state = MultiState{};
		game_settings.dedicated = false;
		level_countdown = 0.0f;
		level_globals.level_filename = "";
		gamestate_init();
		key_init(0, true, false);
		console_init(false);
		control_set_defaults(&player.controls);
		player_local = &player;
		hud_msg_reset();
		// Empties the message log, which lives in the saved-game image, so a test's first entry
		// goes to slot 1.
		sr_clear_image();
		for (HudPoint &p : hud_points)
			p = {0, 0};
		hud_colors[HUD_COLOR_DEFAULT] = Color(1, 2, 3, 255);
		calls.clear();
		scoreboard_up = false;
	}

	void TearDown() override
	{
		hud_set_elements(nullptr);
		// A test that ends with the game clock paused would stop message times in the tests after
		// it, so each outstanding pause is undone.
		while (game_clock_pause_count > 0)
			timestamp_resume_game_clock();
		player_local = nullptr;
		multi_state = MultiState{};
		level_countdown = 0.0f;
		obj_system_shutdown();
		key_shutdown();
		console_shutdown();
		font_free_all();
		font_set_graphics(nullptr);
		GrRecordTest::TearDown();
	}

	// The game folder, scanned for what is in it now.
	void mount()
	{
		// The file system may still be up from an earlier mount. Tests call this again after
		// writing more files, so that the new scan includes them.
		if (file_system_initialized())
			file_system_shutdown();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kf .tga .tbl", 0);
	}

	void give_entity()
	{
		ObjCreateInfo info;
		Object *o = obj_create(OBJ_TYPE_ENTITY, -1, -1, &info, 0, nullptr);
		// A failed ASSERT leaves only this helper; the calling test goes on.
		ASSERT_NE(o, nullptr);
		player.entity_handle = o->handle;
	}

	// The glyph rows text was drawn at, with the x of each row's first glyph.
	static std::vector<std::pair<int, int>> line_starts()
	{
		// Starts an entry whenever the row differs from the last one noted, so two texts drawn one
		// after the other on the same row count as one line.
		std::vector<std::pair<int, int>> out;
		for (const GlyphDraw &g : rec.glyphs)
			if (out.empty() || out.back().second != g.y)
				out.push_back({g.x, g.y});
		return out;
	}

	// Every line the console printed, joined.
	static std::string console_text()
	{
		std::string out;
		// Stops before the console's current line, so that line is not included.
		for (int i = 0; i < console_current_line(); i++)
			out += std::string(console_line(i).text) + "\n";
		return out;
	}

	static std::string shown()
	{
		// With no message up this gives a marker string, so tests can compare text without
		// checking for null.
		const HudMessage *m = hud_msg_shown();
		return m ? m->text : "<none>";
	}
};

TEST_F(HudTest, RenderDrawsTheElementsInOrderAndSkipsThemByState)
{
	hud_set_elements(&recording);
	const std::vector<std::string> all = {"ammo", "message", "persona", "health", "indicators", "countdown"};
	struct Case {
		const char *what;
		void (*setup)(Player &p, HudTest &t);
		std::vector<std::string> want;
	};
	// Each case changes a fresh in-game state that has an entity and a running countdown. The
	// setups are plain functions without captures and get the player as an argument.
	const Case cases[] = {
		{"full", [](Player &, HudTest &) {}, all},
		{"HUD off", [](Player &p, HudTest &) { p.hud_shown = 0; }, {}},
		{"no countdown", [](Player &, HudTest &) { level_countdown = 0.0f; },
		 {"ammo", "message", "persona", "health", "indicators"}},
		{"options off",
		 [](Player &p, HudTest &) { p.hud_ammo_shown = p.hud_health_shown = p.persona_shown = 0; },
		 {"message", "indicators", "countdown"}},
		{"training level keeps the persona box",
		 [](Player &p, HudTest &) {
			 p.persona_shown = 0;
			 // The level name overrides the persona option switched off above, so the full list is
			 // still expected.
			 level_globals.level_filename = "TRAIN02.BCL";
		 },
		 all},
		{"zoomed: ammunition only", [](Player &p, HudTest &) { p.zoom_in = 1; }, {"ammo"}},
		{"scanner view", [](Player &p, HudTest &) { p.scanner_on = 1; }, {}},
		{"through a monitor or a turret", [](Player &p, HudTest &) { p.used_object = p.entity_handle; }, {}},
		{"paused (the viewing flag set)", [](Player &p, HudTest &) { player_set_viewing_monitor(&p); }, all},
		{"no entity", [](Player &p, HudTest &) { p.entity_handle = -1; }, {}},
		{"multiplayer", [](Player &, HudTest &) { multi_state.active = true; },
		 {"ammo", "message", "persona", "health", "multi", "indicators", "countdown"}},
		{"split screen", [](Player &, HudTest &) { multi_state.splitscreen = true; },
		 {"ammo", "message", "persona", "health", "multi", "indicators", "countdown"}},
		{"multiplayer without a body: the scoreboard only",
		 [](Player &p, HudTest &) {
			 multi_state.active = true;
			 p.entity_handle = -1;
		 },
		 {"scoreboard"}},
		{"multiplayer level end: the scoreboard only",
		 [](Player &, HudTest &) {
			 multi_state.active = true;
			 // The handlers are installed only for the switch to the level-end state; rendering
			 // runs without them.
			 gamestate_set_handlers(&quiet_states);
			 gamestate_set(GS_MULTI_LEVEL_END, true);
			 gamestate_process();
			 gamestate_set_handlers(nullptr);
		 },
		 {"scoreboard"}},
		{"scores held, scoreboard up",
		 [](Player &p, HudTest &) {
			 multi_state.active = true;
			 scoreboard_up = true;
			 // Binds control 22 to key 30 as a held control and marks that key down. Since the
			 // scoreboard reports itself up, the rest of the HUD is left out; the next case has it
			 // report the opposite, and the usual elements follow.
			 p.controls.controls[22].type = CONTROL_HELD;
			 p.controls.controls[22].key1 = 30;
			 key_mark(30, true, 0);
		 },
		 {"scoreboard"}},
		{"scores held, scoreboard not up",
		 [](Player &p, HudTest &) {
			 multi_state.active = true;
			 p.controls.controls[22].type = CONTROL_HELD;
			 p.controls.controls[22].key1 = 30;
			 key_mark(30, true, 0);
		 },
		 {"scoreboard", "ammo", "message", "persona", "health", "multi", "indicators", "countdown"}},
	};
	for (const Case &c : cases) {
		// Everything a setup may change is set again before it runs: player, controls, entity,
		// multiplayer and game state, keys, level name and countdown. The countdown of 30 seconds
		// is why the full list ends with that element.
		player = Player();
		control_set_defaults(&player.controls);
		player_local = &player;
		give_entity();
		multi_state = MultiState{};
		gamestate_init();
		key_flush();
		scoreboard_up = false;
		level_globals.level_filename = "demo01.bcl";
		level_countdown = 30.0f;
		c.setup(player, *this);
		calls.clear();
		hud_render(&player);
		EXPECT_EQ(calls, c.want) << c.what;
	}
	// The last case's state is still in place and would draw eight elements, so the empty list is
	// due to the dedicated flag alone.
	game_settings.dedicated = true;
	calls.clear();
	hud_render(&player);
	EXPECT_TRUE(calls.empty()) << "nothing on a dedicated server";
}

TEST_F(HudTest, CountdownReadout)
{
	// Minutes and seconds have two digits, and one digit of tenths follows: 75.25 seconds is 1
	// minute and 15.25 seconds, shown as 01:15.2.
	struct Case {
		float seconds;
		const char *want;
	} cases[] = {{75.25f, "01:15.2"}, {600.0f, "10:00.0"}, {5.04f, "00:05.0"}, {3599.9f, "59:59.9"}};
	for (const Case &c : cases) {
		char text[32];
		hud_format_countdown(c.seconds, text, sizeof text);
		EXPECT_STREQ(text, c.want) << c.seconds;
	}
	hud_points[HUD_POINT_COUNTDOWN] = {20, 30};
	level_countdown = 0.0f;
	hud_draw_countdown();
	EXPECT_TRUE(rec.glyphs.empty()) << "a countdown of 0 shows nothing";
	level_countdown = 75.25f;
	hud_draw_countdown();
	// "01:15.2" has seven characters, and the first stands exactly on the countdown point.
	ASSERT_EQ(rec.glyphs.size(), 7u);
	EXPECT_EQ(rec.glyphs[0].x, 20);
	EXPECT_EQ(rec.glyphs[0].y, 30);
}

TEST_F(HudTest, TableSectionsEndAtAnIndexOutsideTheTable)
{
	// Eight colours, then four sections of index, x and y. Index 47 is accepted and 48 is not. An
	// index outside the table ends its section, so the entry written after it must not be stored,
	// while the section that follows is read as usual.
	const std::string text = hud_tbl::write(
		{{10, 20, 30, 40}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}, {6, 6, 6, 6}, {7, 8, 9, 10}},
		{
			{{1, 11, 12}, {48, 0, 0}, {2, 21, 22}},
			{{3, 31, 32}, {-1, 5, 5}, {4, 41, 42}},
			{{47, 470, 471}},
			{{0, 100, 101}, {37, 640, 60}},
		});
	TableParser tp;
	parse_open_text(tp, text.c_str());
	hud_read_table(tp);
	EXPECT_EQ(hud_colors[HUD_COLOR_DEFAULT], Color(10, 20, 30, 40));
	EXPECT_EQ(hud_colors[HUD_COLOR_BODY_MSG], Color(7, 8, 9, 10));
	// Gives a point as a pair, which GoogleTest can compare and print directly.
	auto at = [](int s, int i) { return std::make_pair(hud_point_tables[s][i].x, hud_point_tables[s][i].y); };
	EXPECT_EQ(at(0, 1), std::make_pair(11, 12));
	EXPECT_EQ(at(0, 2), std::make_pair(0, 0)) << "after index 48: lost";
	EXPECT_EQ(at(1, 3), std::make_pair(31, 32));
	EXPECT_EQ(at(1, 4), std::make_pair(0, 0)) << "after a negative index: lost";
	EXPECT_EQ(at(2, 47), std::make_pair(470, 471));
	EXPECT_EQ(at(3, 37), std::make_pair(640, 60)) << "the next section is read normally";

	// A colour without alpha has alpha 0.
	TableParser short_colour;
	std::string no_alpha = text;
	// The 16 characters replaced are the first colour as the writer spells it. If that spelling
	// changed, the search would find nothing and replace would throw.
	no_alpha.replace(no_alpha.find("{10, 20, 30, 40}"), 16, "{10, 20, 30}");
	parse_open_text(short_colour, no_alpha.c_str());
	hud_read_table(short_colour);
	EXPECT_EQ(hud_colors[HUD_COLOR_DEFAULT], Color(10, 20, 30, 0));
}

TEST_F(HudTest, ScreenWidthChoosesTheTableOfTheLargestWidthNotAboveIt)
{
	// Marks point 5 of each table with its section number plus one, so the copied point shows
	// which table was chosen. Width 1152 takes the table for 1024, and 320, below the smallest,
	// falls back to the first.
	for (int s = 0; s < HUD_RESOLUTIONS; s++)
		hud_point_tables[s][5] = {s + 1, 0};
	struct Case {
		int width, section;
	} cases[] = {{640, 0}, {800, 1}, {1024, 2}, {1280, 3}, {1920, 3}, {320, 0}, {1152, 2}};
	for (const Case &c : cases) {
		hud_load_resolution_points(c.width);
		EXPECT_EQ(hud_points[5].x, c.section + 1) << c.width;
	}
}

TEST_F(HudTest, StartUpReadsTheTableAndLoadsNothingOnADedicatedServer)
{
	dir.write("hud.tbl", hud_tbl::write({}, {{}, {{37, 400, 40}}}));
	// An empty persona table, so the start-up finds the file but reads no persona.
	dir.write("hud_personas.tbl", "#Personas\r\n#End\r\n");
	mount();
	// Cleared first, so the 400 found later must come from the file, and the 0 after the dedicated
	// start shows that nothing was read.
	for (int s = 0; s < HUD_RESOLUTIONS; s++)
		for (HudPoint &p : hud_point_tables[s])
			p = {0, 0};
	game_settings.dedicated = true;
	hud_init();
	EXPECT_EQ(hud_point_tables[1][37].x, 0);
	game_settings.dedicated = false;
	hud_init();
	EXPECT_EQ(hud_point_tables[1][37].x, 400);
	EXPECT_EQ(hud_font_big, -1) << "no number fonts in this folder";
}

// Without hud.tbl the start-up stops with the HUD's own words, not the
// table parser's. Pins the changed text ("Unable to open parse file hud.tbl").
TEST_F(HudTest, StartUpWithoutTheTableStopsWithItsName)
{
	mount();
	EXPECT_EXIT_CODE(hud_init(), 1);
	// Checked with ASSERT because building a std::string from a null pointer is undefined.
	ASSERT_NE(console_last_fatal_text(), nullptr);
	const std::string text = console_last_fatal_text();
	EXPECT_NE(text.find("Unable to open hud.tbl"), std::string::npos) << text;
	EXPECT_EQ(text.find("parse file"), std::string::npos) << text;
}

TEST_F(HudTest, BurstShowsEachOlderMessageBriefly)
{
	// A duration of 0 stands for the default of 4000 ms. Because a second message is waiting, the
	// first gives way after 200 ms: it is still up at 199 and gone at 200.
	hud_msg_add("first", nullptr, 0, 0);
	hud_msg_add("second", nullptr, 0, 0);
	EXPECT_EQ(shown(), "first");
	EXPECT_EQ(hud_msg_count(), 2);
	timestamp_advance(199);
	hud_msg_update();
	EXPECT_EQ(shown(), "first");
	timestamp_advance(1);
	hud_msg_update();
	EXPECT_EQ(shown(), "second");
	timestamp_advance(3999);
	hud_msg_update();
	EXPECT_EQ(shown(), "second") << "the newest stays its full 4000 ms";
	timestamp_advance(1);
	hud_msg_update();
	EXPECT_EQ(shown(), "<none>");

	// A shorter duration than the burst's 200 ms is kept.
	hud_msg_add("short", nullptr, 50, 0);
	hud_msg_add("next", nullptr, 0, 0);
	timestamp_advance(50);
	hud_msg_update();
	EXPECT_EQ(shown(), "next");
	hud_level_init();
	EXPECT_EQ(shown(), "<none>");
	EXPECT_EQ(hud_msg_count(), 0);
}

TEST_F(HudTest, MessageRunsOnTheGameClockSoAPauseKeepsIt)
{
	const Color red(255, 0, 0, 255);
	hud_msg_add("paused", &red, 0, 0);
	EXPECT_EQ(hud_msg_shown()->color, red);
	EXPECT_EQ(hud_msg_shown()->duration, 4000);
	timestamp_advance(1000);
	timestamp_pause_game_clock();
	// A minute passes while the game clock is paused and must not count. The message has used 1000
	// ms, so it stays for another 2999 and goes with the next one, at 4000 ms of game time.
	timestamp_advance(60000);
	hud_msg_update();
	EXPECT_EQ(shown(), "paused");
	timestamp_resume_game_clock();
	timestamp_advance(2999);
	hud_msg_update();
	EXPECT_EQ(shown(), "paused");
	timestamp_advance(1);
	hud_msg_update();
	EXPECT_EQ(shown(), "<none>");
}

TEST_F(HudTest, QueueDropsTheNinthAndReplacesOverlongTexts)
{
	// Eight messages fit, the shown one included, so "m8" is dropped and the older ones stay.
	// Empty and null texts below are ignored.
	for (int i = 0; i < 9; i++)
		hud_msg_add(("m" + std::to_string(i)).c_str(), nullptr, 0, 0);
	EXPECT_EQ(hud_msg_count(), 8);
	hud_msg_add("", nullptr, 0, 0);
	hud_msg_add(nullptr, nullptr, 0, 0);
	EXPECT_EQ(hud_msg_count(), 8);
	std::vector<std::string> seen;
	// Each step passes a message's full time, yet one update moves on by one message only, so none
	// of the waiting ones is skipped.
	for (int i = 0; i < 10; i++) {
		seen.push_back(shown());
		timestamp_advance(4000);
		hud_msg_update();
	}
	EXPECT_EQ(seen, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "<none>", "<none>"}));

	// 255 characters is the longest text kept as it is; one more and the whole text is replaced by
	// a notice, not cut.
	hud_msg_add(std::string(256, 'x').c_str(), nullptr, 0, 0);
	EXPECT_EQ(shown(), "String length exceeded!");
	hud_msg_reset();
	hud_msg_add(std::string(255, 'y').c_str(), nullptr, 0, 0);
	EXPECT_EQ(shown(), std::string(255, 'y'));
}

TEST_F(HudTest, TokensBecomeThePlayersKeys)
{
	xstr_store("Use", 147);
	// Leaves one binding, so the token can only resolve to the key set here.
	player.controls = ControlBindings();
	player.controls.count = 1;
	player.controls.controls[0].name = "use";
	player.controls.controls[0].key1 = 18; // E
	char keys[64];
	hud_token_expand("USE", keys, sizeof keys);
	// The key's text is taken from the function itself, so the expectations below do not depend on
	// how the key is spelled.
	const std::string use_keys = keys;
	EXPECT_FALSE(use_keys.empty());
	EXPECT_NE(use_keys, "?");
	hud_token_expand("use", keys, sizeof keys);
	EXPECT_STREQ(keys, "") << "token names are compared with case";

	// An unknown or empty token disappears, which leaves two spaces in "Try  now". A dollar sign
	// without a partner stays in the text, and so does what follows it. A null want marks the
	// cases whose text depends on the key.
	struct Case {
		const char *text, *want;
	} cases[] = {
		{"Press $USE$ to open", nullptr}, // filled below
		{"Try $DANCE$ now", "Try  now"},
		{"$$x", "x"},
		{"cost: 5$ each", "cost: 5$ each"},
		{"a $USE$ b $UNCLOSED", nullptr},
	};
	const std::string want0 = "Press " + use_keys + " to open";
	const std::string want4 = "a " + use_keys + " b $UNCLOSED";
	for (const Case &c : cases) {
		hud_msg_reset();
		hud_msg_add(c.text, nullptr, 0, 0);
		// The pointer comparison is deliberate: it asks whether this is the first case, and does
		// not compare the texts.
		const std::string want = c.want ? c.want : c.text == cases[0].text ? want0 : want4;
		EXPECT_EQ(shown(), want) << c.text;
	}
	EXPECT_NE(console_text().find("String contains unterminated special character token: cost: 5$ each"),
		  std::string::npos);

	// Expansion never runs past 255 characters.
	hud_msg_reset();
	// Forty tokens are 200 characters before expansion, below the length limit, so only the
	// expanded text can reach 255.
	std::string many;
	for (int i = 0; i < 40; i++)
		many += "$USE$";
	hud_msg_add(many.c_str(), nullptr, 0, 0);
	EXPECT_EQ(shown().size(), std::min<size_t>(255, 40 * use_keys.size()));
}

TEST_F(HudTest, ShownMessageIsWrappedToFourCentredLines)
{
	// Only the row comes from this point here: the lines start at 284, centred in the clip, and
	// not at 100. Rows follow one font height apart.
	hud_points[HUD_POINT_MESSAGE] = {100, 50};
	rec.clip_width = 640;
	hud_msg_draw();
	EXPECT_TRUE(rec.glyphs.empty());
	// Two words go on a line, so four lines take eight of the ten words and the last two are not
	// drawn.
	hud_msg_add("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj", nullptr, 0, 0);
	hud_msg_draw();
	// "aaaa bbbb" is 72 pixels: centred at (640 - 72) / 2.
	EXPECT_EQ(line_starts(), (std::vector<std::pair<int, int>>{{284, 50}, {284, 60}, {284, 70}, {284, 80}}));
}

TEST_F(HudTest, LogKeepsEightyEntriesAndTheirTotalHeight)
{
	// The 640-pixel clip gives a wrap width of 240: 30 glyphs of the test font.
	hud_msglog_add("hello", 3);
	EXPECT_EQ(sr_msglog_count(), 1);
	EXPECT_EQ(sr_msglog_newest(), 1);
	MsgLogEntry e = hud_msglog_entry(1);
	EXPECT_STREQ(e.text, "\"hello\"\n");
	EXPECT_EQ(e.persona, 3);
	EXPECT_EQ(e.height, 2 * HEIGHT);
	EXPECT_EQ(sr_msglog_lines(), 2 * HEIGHT);

	// The opening quote counts towards the 30 glyphs: the first line has 28, and "seven" would
	// make it 34.
	const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen";
	hud_msglog_add(words.c_str(), 0);
	e = hud_msglog_entry(2);
	EXPECT_STREQ(e.text, "\"one two three four five six\nseven eight nine ten eleven\ntwelve thirteen\"\n");
	EXPECT_EQ(e.height, 4 * HEIGHT);

	hud_msglog_add(std::string(250, 'z').c_str(), 0);
	EXPECT_EQ(sr_msglog_count(), 2) << "250 characters are not logged";
	// With its quotes this is 251 glyphs without a space, which would need nine lines at 30 a
	// line; the text is cut after six.
	hud_msglog_add(std::string(249, 'z').c_str(), 0);
	const std::string unbroken = hud_msglog_entry(3).text;
	EXPECT_EQ(std::count(unbroken.begin(), unbroken.end(), '\n'), 6) << "six lines at most";
	EXPECT_EQ(unbroken.back(), '\n');
	EXPECT_EQ(hud_msglog_entry(3).height, 7 * HEIGHT);

	sr_clear_image();
	int total = 0;
	// Long and short entries alternate, starting with a long one in slot 1, so the total is 40 *
	// 40 + 40 * 20 = 2400 pixels.
	for (int i = 0; i < 80; i++) {
		hud_msglog_add(i % 2 ? "short" : words.c_str(), i);
		total += i % 2 ? 2 * HEIGHT : 4 * HEIGHT;
	}
	EXPECT_EQ(sr_msglog_lines(), total);
	hud_msglog_add("short", 80); // overwrites entry 1 (a long one)
	EXPECT_EQ(sr_msglog_count(), 80);
	EXPECT_EQ(sr_msglog_newest(), 1);
	// Overwriting takes off the old entry's height before adding the new one's: 2400 - 40 + 20 =
	// 2380.
	EXPECT_EQ(sr_msglog_lines(), total - 4 * HEIGHT + 2 * HEIGHT);
	EXPECT_EQ(hud_msglog_entry(1).persona, 80);

	// Counters from a damaged save still land in the ring.
	sr_msglog_set_newest(1000003);
	sr_msglog_set_count(-7);
	// Adding must bring both counters back into range: the slot ends up within 0 to 79, and the
	// negative count is treated as empty, so it becomes 1.
	hud_msglog_add("again", 1);
	EXPECT_GE(sr_msglog_newest(), 0);
	EXPECT_LT(sr_msglog_newest(), 80);
	EXPECT_EQ(sr_msglog_count(), 1);
}

TEST_F(HudTest, GaugeSplitsItsImagesAtTheFillFraction)
{
	// Both images have the same size, so the quads show where the split falls: at 0.25 the first
	// is 10 wide and the second starts at 110 with the other 30.
	const int full = make_bitmap(40, 8), empty = make_bitmap(40, 8);
	hud_points[24] = {100, 200};
	// At 0 and above 1 a single image is drawn at its whole width, with no empty quad beside it;
	// 1.5 counts as full.
	struct Case {
		float fraction;
		std::vector<std::vector<int>> want; // x, y, w, h of each image drawn
	} cases[] = {
		{0.25f, {{100, 200, 10, 8}, {110, 200, 30, 8}}},
		{0.0f, {{100, 200, 40, 8}}},
		{1.5f, {{100, 200, 40, 8}}},
	};
	for (const Case &c : cases) {
		gr_direct3d_flush();
		log().clear();
		hud_draw_gauge(full, empty, c.fraction, 24);
		gr_direct3d_flush();
		std::vector<std::vector<int>> got;
		for (const RecordedQuad &q : recorded_quads(log()))
			got.push_back({q.x, q.y, q.w, q.h});
		EXPECT_EQ(got, c.want) << c.fraction;
	}
}

} // namespace hud_test
