// Radio persona messages: the table, the timeline of beeps and voice through
// a recording sound seam, the display time and the fade, the message log and
// the box's text placed by a recording font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_persona.h"
#include "gamesrc/interface/message_log.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/gr/font_fixture.h"
#include "tests/gr/gr_fixture.h"
#include "tests/support/hud_personas_tbl_writer.h"
#include "tests/support/quiet_states.h"
#include "tests/support/test_support.h"

namespace hud_persona_test {

// Plays persona messages against fake sounds and a fake font, moving the game clock by hand, and
// checks when sounds start, how the box fades, what is logged and where glyphs land. The code
// under test calls the rec_ functions through recording_sound; they stamp each play and stop with
// the game clock and keep the voice's state in globals shared with the tests. SetUp resets the
// recorded calls and playing flags and loads two personas. Timed tests then give the player an
// entity, enter the game state, play a message and step frames with run.
constexpr int ADV = 8;
constexpr int HEIGHT = 10;
// The voice sound of the tests lasts this long.
constexpr int VOICE = 40;
// Sets both the length reported to the code under test and the moment the fake voice ends, so the
// two agree. Change it before the message is played.
float voice_seconds = 3.2f;

struct SoundCall {
	int time; // game clock
	std::string what;
	// The sound number for a play, but the handle for a stop.
	int sound;
	float volume;
};
std::vector<SoundCall> sounds;
int next_handle = 1;
int voice_handle = -1;
// The voice plays for its length unless a test holds it on.
bool voice_playing = false;
// While set, a started voice that was not stopped counts as playing even past its end time.
bool voice_held = false;
int voice_end = 0;

int rec_play(int sound, float volume)
{
	sounds.push_back({game_clock, "play", sound, volume});
	if (sound == VOICE) {
		// Taken before the increment in the return, so it equals the handle the caller gets.
		voice_handle = next_handle;
		voice_playing = true;
		voice_end = game_clock + (int)(voice_seconds * 1000.0f);
	}
	return next_handle++;
}
void rec_stop(int handle)
{
	sounds.push_back({game_clock, "stop", handle, 0.0f});
	if (handle == voice_handle)
		voice_playing = false;
}
// Only the latest voice can be playing; a beep's handle gives false. The voice runs out by the
// game clock, so time must be advanced for it to end.
bool rec_is_playing(int handle)
{
	return handle == voice_handle && voice_playing && (voice_held || game_clock < voice_end);
}
float rec_duration(int sound)
{
	return sound == VOICE ? voice_seconds : 0.0f;
}
const HudPersonaSound recording_sound = {rec_play, rec_stop, rec_is_playing, rec_duration};

class HudPersonaTest : public GrRecordTest {
protected:
	Player player;

	void SetUp() override
	{
		// Every glyph is 8 px wide and 10 px high, so text positions can be worked out by counting
		// characters. The file has to exist before the font is loaded below.
		dir.write("mono.kf", build_font(mono_source(32, 126, ADV, HEIGHT)));
		start();
		mount();
		rec = GraphicsRecord{};
		rec.bitmap_width = 100000;
		font_set_graphics(&recording_graphics);
		ASSERT_GE(font_load_default("mono.kf"), 0);
		obj_system_shutdown();
		obj_system_init();
		multi_state = MultiState{};
		game_settings.dedicated = false;
		level_globals.level_filename = "demo01.bcl";
		gamestate_init();
		console_init(false);
		player_local = &player;
		hud_msg_reset();
		sr_clear_image();
		// All offsets are zeroed, then two are set to known values: the layout test finds its text
		// 6 below the 20 and wrapped to the 300.
		for (HudPoint &p : hud_points)
			p = {0, 0};
		hud_points[30] = {0, 20};
		hud_points[33] = {300, 0};
		sounds.clear();
		voice_playing = false;
		voice_held = false;
		voice_seconds = 3.2f;
		hud_persona_set_sound(&recording_sound);
		TableParser tp;
		// Persona 0 has a display name and persona 1 has none; the tests address them by these
		// indices.
		const std::string table = hud_personas_tbl::write(
			{{"ops", "Operations", "ops_portrait.tga"}, {"pilot", "", "pilot.tga"}});
		parse_open_text(tp, table.c_str());
		hud_personas_read(tp);
		hud_persona_reset();
	}

	void TearDown() override
	{
		hud_persona_set_sound(nullptr);
		hud_personas_free();
		// The global points at a member of this fixture, which is gone after the test.
		player_local = nullptr;
		multi_state = MultiState{};
		obj_system_shutdown();
		console_shutdown();
		font_free_all();
		font_set_graphics(nullptr);
		GrRecordTest::TearDown();
	}

	void mount()
	{
		if (file_system_initialized())
			file_system_shutdown();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kf .tga .tbl", 0);
	}

	// Setting a state only requests it; processing makes the change. The quiet handlers are in
	// place just for that step and are taken out again afterwards.
	static void enter(int state)
	{
		gamestate_set_handlers(&quiet_states);
		gamestate_set(state, true);
		gamestate_process();
		gamestate_set_handlers(nullptr);
	}

	void give_entity()
	{
		ObjCreateInfo info;
		Object *o = obj_create(OBJ_TYPE_ENTITY, -1, -1, &info, 0, nullptr);
		// A failed ASSERT leaves only this helper, and the test that called it goes on with no
		// entity.
		ASSERT_NE(o, nullptr);
		player.entity_handle = o->handle;
	}

	// Advances the game clock in 50 ms frames, running the per-frame step and
	// the drawing each frame.
	void run(int ms)
	{
		// The frame time must match the 50 ms step of the clock, or anything timed by frames would
		// drift from what is timed by the clock. A length that is not a multiple of 50 is rounded
		// up to a whole frame.
		frame_time = 0.05f;
		for (int t = 0; t < ms; t += 50) {
			timestamp_advance(50);
			hud_persona_update();
			hud_persona_draw(&player);
		}
	}

	// Stops are left out, so indices here can differ from those in sounds.
	static std::vector<std::pair<int, int>> plays()
	{
		std::vector<std::pair<int, int>> out;
		for (const SoundCall &c : sounds)
			if (c.what == "play")
				out.push_back({c.sound, c.time});
		return out;
	}
};

TEST_F(HudPersonaTest, TableReadsTenEntriesAtMostWithOptionalDisplayNames)
{
	EXPECT_EQ(hud_persona_count, 2);
	EXPECT_STREQ(hud_personas[0].display_name.c_str(), "Operations");
	EXPECT_STREQ(hud_personas[1].display_name.c_str(), "");
	EXPECT_STREQ(hud_personas[1].image.c_str(), "pilot.tga");
	EXPECT_EQ(hud_personas[0].portrait, -1) << "portraits load on first use";

	std::vector<hud_personas_tbl::Entry> many;
	for (int i = 0; i < 12; i++)
		many.push_back({"p" + std::to_string(i), "", "x.tga"});
	// Without "#End": the reading stops after the tenth entry.
	TableParser tp;
	const std::string table = hud_personas_tbl::write(many, false);
	parse_open_text(tp, table.c_str());
	hud_personas_read(tp);
	// Twelve entries were offered and ten kept; the two personas from SetUp are replaced, not
	// added to.
	EXPECT_EQ(hud_persona_count, MAX_HUD_PERSONAS);
	EXPECT_STREQ(hud_personas[9].name.c_str(), "p9");
}

// A voice of 3.2 s: the opening beep at once, the voice at 350 ms, the closing
// beep at 3600 ms; the box stays for the 6 s display time, then fades out in
// 0.75 s.
TEST_F(HudPersonaTest, TheTimelineOfAMessage)
{
	give_entity();
	enter(GS_IN_GAME);
	const int t0 = game_clock;
	ASSERT_TRUE(hud_persona_message_play("Report to the hall.", 0, VOICE));
	EXPECT_EQ(hud_persona_shown(), 0);
	run(7000);
	const auto p = plays();
	ASSERT_EQ(p.size(), 3u);
	EXPECT_EQ(p[0], std::make_pair(HUD_PERSONA_BEEP_OPEN, t0));
	EXPECT_EQ(p[1], std::make_pair(VOICE, t0 + 350));
	// The voice ends at 350 + 3200 = 3550 ms, and the closing beep follows one 50 ms frame later.
	EXPECT_EQ(p[2], std::make_pair(HUD_PERSONA_BEEP_CLOSE, t0 + 3600));
	EXPECT_FLOAT_EQ(sounds[1].volume, 0.9f);
	EXPECT_EQ(hud_persona_shown(), -1) << "faded out by 6.75 s";
}

TEST_F(HudPersonaTest, TheBoxWaitsForTheDisplayTimeAndTheVoiceThenFades)
{
	give_entity();
	enter(GS_IN_GAME);
	struct Case {
		float voice;
		// The longer voice also lengthens the display time, from 6 to 7 seconds.
		int display_ms;
	} cases[] = {{3.2f, 6000}, {5.0f, 7000}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.voice);
		voice_seconds = c.voice;
		hud_persona_reset();
		ASSERT_TRUE(hud_persona_message_play("Line.", 1, VOICE));
		run(c.display_ms - 50);
		EXPECT_FLOAT_EQ(hud_persona_fade(), 1.0f);
		// The voice plays on past the display time: the box waits for it.
		voice_held = true;
		// The voice had run out by the clock long before, but nothing stopped it, so holding it
		// makes it report as playing again.
		run(500);
		EXPECT_FLOAT_EQ(hud_persona_fade(), 1.0f);
		voice_held = false;
		// One frame after the voice is let go the fade turns towards 0. Another 350 ms is partway
		// through the 750 ms fade, and the last 450 ms brings it to 850, past its end.
		run(50);
		EXPECT_EQ(hud_persona_fade_target(), 0.0f);
		run(350);
		EXPECT_GT(hud_persona_fade(), 0.0f);
		EXPECT_LT(hud_persona_fade(), 1.0f);
		run(450);
		EXPECT_EQ(hud_persona_shown(), -1);
	}
}

TEST_F(HudPersonaTest, ASecondMessageReplacesTheFirstAtOnce)
{
	give_entity();
	enter(GS_IN_GAME);
	ASSERT_TRUE(hud_persona_message_play("First.", 0, VOICE));
	run(1000);
	// At 1000 ms the voice is between its start at 350 and its end at 3550, so there is something
	// to stop.
	ASSERT_TRUE(rec_is_playing(voice_handle));
	ASSERT_TRUE(hud_persona_message_play("Second.", 0, VOICE));
	// The second message's own voice starts only after its opening beep, so the flag stays false
	// here.
	EXPECT_FALSE(voice_playing) << "the persona's voice still playing is stopped";
	EXPECT_EQ(hud_persona_shown(), 0);
	EXPECT_STREQ(hud_personas[0].text, "Second.");
	hud_persona_draw(&player);
	EXPECT_FLOAT_EQ(hud_persona_fade(), 1.0f);
	// A sound of -1 gives a message without a voice; the box passes to the other persona.
	ASSERT_TRUE(hud_persona_message_play("From the pilot.", 1, -1));
	EXPECT_EQ(hud_persona_shown(), 1);
}

TEST_F(HudPersonaTest, OptionOffLogsOnlyOutsideTrainingAndUnknownPersonasLogNothing)
{
	give_entity();
	player.persona_shown = 0;
	// False means that the message was not shown, not that it was lost: it still goes into the
	// log.
	EXPECT_FALSE(hud_persona_message_play("Logged only.", 0, VOICE));
	EXPECT_EQ(hud_persona_shown(), -1);
	EXPECT_TRUE(sounds.empty());
	ASSERT_EQ(menu_msglog_count(), 1);
	EXPECT_NE(std::string(menu_msglog_entry(0).text).find("Logged only."), std::string::npos);
	EXPECT_EQ(menu_msglog_entry(0).speaker, 0);

	// The level's file name marks it as training, which shows the message although the option is
	// still off.
	level_globals.level_filename = "TRAIN01.BCL";
	EXPECT_TRUE(hud_persona_message_play("Shown in training.", 1, VOICE));
	EXPECT_EQ(hud_persona_shown(), 1);
	EXPECT_EQ(menu_msglog_count(), 2);

	// Below the range, the first index after the two loaded personas, the table's capacity and far
	// beyond it.
	for (int persona : {-1, 2, 10, 1000}) {
		SCOPED_TRACE(persona);
		// Cleared on each pass, so the warning found below comes from this persona and not the one
		// before.
		hud_msg_reset();
		EXPECT_FALSE(hud_persona_message_play("Nobody.", persona, VOICE));
		ASSERT_NE(hud_msg_shown(), nullptr);
		EXPECT_STREQ(hud_msg_shown()->text, "Asked to play message an undefined persona type");
		EXPECT_EQ(menu_msglog_count(), 2);
	}
}

TEST_F(HudPersonaTest, TheBoxShowsTheNameCentredAndTheWrappedText)
{
	give_entity();
	enter(GS_IN_GAME);
	hud_colors[HUD_COLOR_MSG] = Color(10, 20, 30, 255);
	ASSERT_TRUE(hud_persona_message_play("Hold the hall until we get there.", 0, -1));
	// Glyphs of earlier draws are dropped, so the first one recorded is the first of the name.
	rec.glyphs.clear();
	hud_persona_draw(&player);
	ASSERT_FALSE(rec.glyphs.empty());
	// "Operations" (10 glyphs of 8 px) centred on x 193 at y 82.
	EXPECT_EQ(rec.glyphs[0].x, 193 - 40);
	EXPECT_EQ(rec.glyphs[0].y, 82);
	// The text at x 235 from the box's top + 6, wrapped to 300 px.
	int rows = 0, last_y = -1;
	// Looks at the first glyph of each text row only, passing over the name's row and the rest of
	// a row already seen.
	for (const GlyphDraw &g : rec.glyphs) {
		if (g.y == 82 || g.y == last_y)
			continue;
		EXPECT_EQ(g.x, 235);
		EXPECT_EQ(g.y, 26 + rows * HEIGHT);
		last_y = g.y;
		rows++;
	}
	// The line has 33 characters of 8 px, 264 in all, so it fits the 300 px without a break.
	EXPECT_EQ(rows, 1);
	// Outside the game state nothing is drawn.
	enter(GS_MAIN_MENU);
	rec.glyphs.clear();
	hud_persona_draw(&player);
	EXPECT_TRUE(rec.glyphs.empty());
}

} // namespace hud_persona_test
