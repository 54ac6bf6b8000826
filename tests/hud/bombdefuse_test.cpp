// The bomb-defuse mini-game on the recording device with a fake clock and
// frame time: the clock's start by difficulty, arrows by key and click, the
// door and the end of the sequences, pause, the cue sounds and the failure's
// flash, death and fade back to the main menu.
#include <gtest/gtest.h>

#include <string>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/hud/bombdefuse.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/timer.h"
#include "tests/gr/gr_fixture.h"
#include "tests/support/quiet_states.h"

namespace {

constexpr int KEYS[4] = {KEY_UP, KEY_RIGHT, KEY_LEFT, KEY_DOWN};


class BombDefuseTest : public GrRecordTest {
protected:
	Player player;
	EntityClass person;

	void SetUp() override
	{
		start();
		key_init(0, true, false);
		mouse_init(640, 480);
		gamestate_init();
		gamestate_set_handlers(&quiet_states);
		obj_system_shutdown();
		obj_system_init();
		player = Player();
		player_local = &player;
		game_set_difficulty(3);
		frame_time = 0.125f;
		bombdefuse_enter(GS_IN_GAME);
	}

	void TearDown() override
	{
		frame_time = 0.0f;
		player_local = nullptr;
		obj_system_shutdown();
		gamestate_set_handlers(nullptr);
		gamestate_init();
		key_shutdown();
		GrRecordTest::TearDown();
	}

	const BombDefuse &bd() { return bombdefuse_state(); }

	// One frame in which the keys were pressed (and let go).
	void frame_with_keys(std::initializer_list<int> codes)
	{
		for (int c : codes) {
			key_mark(c, true, 0);
			key_mark(c, false, 0);
		}
		bombdefuse_frame(false);
	}
	void press(int dir) { frame_with_keys({KEYS[dir]}); }

	// One frame with a click at screen pixel (x, y) (and the keys pressed).
	void frame_with_click(int x, int y)
	{
		mouse_set_pos(x, y, 0);
		mouse_mark_button(0, true);
		mouse_update();
		bombdefuse_frame(false);
		mouse_mark_button(0, false);
		mouse_update();
	}

	// The first direction that is not d.
	static int other(int d) { return (d + 1) % 4; }
};

TEST_F(BombDefuseTest, ClockStartsAtTheDifficultysLimit)
{
	char text[32];
	bombdefuse_clock_text(bd().time_left, text, sizeof text);
	EXPECT_STREQ(text, "00:00:30.26");
	const float limits[4] = {62.34f, 46.77f, 41.03f, 30.26f};
	for (int d = 0; d < 4; d++)
		EXPECT_EQ(bombdefuse_time_limit(d), limits[d]);
	bombdefuse_clock_text(62.34f, text, sizeof text);
	EXPECT_STREQ(text, "00:01:02.34");
	bombdefuse_clock_text(0.0f, text, sizeof text);
	EXPECT_STREQ(text, "00:00:00.00");
	for (int i = 0; i < BOMB_SEQ_A; i++)
		EXPECT_TRUE(bd().seq_a[i] >= 0 && bd().seq_a[i] < 4);
	for (int i = 0; i < BOMB_SEQ_B; i++)
		EXPECT_TRUE(bd().seq_b[i] >= 0 && bd().seq_b[i] < 4);
}

TEST_F(BombDefuseTest, AWrongArrowRestartsTheSequence)
{
	for (int i = 0; i < 3; i++)
		press(bd().seq_a[i]);
	EXPECT_EQ(bd().entered, 3);
	press(other(bd().seq_a[3]));
	EXPECT_EQ(bd().entered, 0) << "back to the start, the glow red";
	EXPECT_EQ(bd().phase, 0);
	for (int i = 0; i < BOMB_SEQ_A; i++)
		press(bd().seq_a[i]);
	EXPECT_EQ(bd().phase, 1) << "the whole sequence entered again";
	EXPECT_EQ(bd().entered, 0);
	EXPECT_TRUE(bd().door_opening);

	// While the door moves no arrow is read; it opens 100 units a second.
	press(bd().seq_b[0]);
	EXPECT_EQ(bd().entered, 0);
	EXPECT_FLOAT_EQ(bd().door, BOMB_DOOR_START + 25.0f);
	key_flush();
	for (int f = 0; f < 8; f++)
		bombdefuse_frame(false);
	EXPECT_EQ(bd().door, BOMB_DOOR_OPEN);
	EXPECT_FALSE(bd().door_opening);
	for (int i = 0; i < BOMB_SEQ_B; i++)
		press(bd().seq_b[i]);
	EXPECT_TRUE(bd().defused);
	// No success sound plays here: the game ends at the next frame, once.
	bombdefuse_frame(false);
	EXPECT_TRUE(bd().ended);
}

TEST_F(BombDefuseTest, KeyAndClickInOneFrameGiveOneArrowUpFirst)
{
	// The keypad in panel units, a point inside each key, on a 640 x 480 screen
	// (panel y = screen y x 448 / 480).
	const int inside[4][2] = {{400, 352}, {440, 383}, {360, 383}, {400, 415}};
	struct Case {
		std::vector<int> keys; // directions pressed
		int click;             // direction clicked, -1 none
		int arrow;             // the arrow taken
	} cases[] = {
		{{BOMB_RIGHT}, BOMB_LEFT, BOMB_LEFT}, {{BOMB_DOWN}, BOMB_UP, BOMB_UP},
		{{BOMB_RIGHT, BOMB_DOWN}, -1, BOMB_DOWN}, {{}, BOMB_RIGHT, BOMB_RIGHT},
		{{BOMB_LEFT}, BOMB_DOWN, BOMB_LEFT},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.arrow);
		// The sequences are drawn from the frame counter: start on one whose
		// first arrow is the one that must be taken, so that any other is wrong.
		int tries = 0;
		do {
			frame_count++;
			bombdefuse_enter(GS_IN_GAME);
			frame_count += 1009;
		} while (bd().seq_a[0] != c.arrow && ++tries < 200);
		ASSERT_EQ(bd().seq_a[0], c.arrow);
		for (int d : c.keys)
			key_mark(KEYS[d], true, 0), key_mark(KEYS[d], false, 0);
		if (c.click >= 0)
			frame_with_click(inside[c.click][0], inside[c.click][1]);
		else
			bombdefuse_frame(false);
		EXPECT_EQ(bd().entered, 1);
	}
	// A click outside the keys gives nothing.
	bombdefuse_enter(GS_IN_GAME);
	frame_with_click(100, 100);
	EXPECT_EQ(bd().entered, 0);
	const float before = bd().time_left;
	frame_with_click(100, 100);
	EXPECT_LT(bd().time_left, before);
}

TEST_F(BombDefuseTest, PauseStopsTheClockTheDoorAndTheInput)
{
	for (int i = 0; i < BOMB_SEQ_A; i++)
		press(bd().seq_a[i]);
	frame_with_keys({BOMB_KEY_PAUSE});
	EXPECT_TRUE(bd().paused);
	const float left = bd().time_left, door = bd().door;
	for (int f = 0; f < 20; f++)
		press(bd().seq_b[0]);
	EXPECT_EQ(bd().time_left, left);
	EXPECT_EQ(bd().door, door);
	EXPECT_EQ(bd().entered, 0);
	key_flush();
	frame_with_keys({BOMB_KEY_PAUSE});
	EXPECT_FALSE(bd().paused);
	bombdefuse_frame(false);
	EXPECT_LT(bd().time_left, left);
	EXPECT_GT(bd().door, door);
}

TEST_F(BombDefuseTest, CuesPlayOnceBelowTheirTimes)
{
	// 30.26 s: the first cue (30 s) waits for the clock to pass it.
	EXPECT_FALSE(bd().cues[0].played);
	bombdefuse_frame(false);
	EXPECT_FALSE(bd().cues[0].played);
	bombdefuse_frame(false);
	bombdefuse_frame(false);
	EXPECT_TRUE(bd().cues[0].played) << "29.885 s left";
	EXPECT_FALSE(bd().cues[1].played);
	EXPECT_STREQ(bd().cues[2].file, "atomic.wav");

	// Entered with 29.99 s on the clock (the lowest difficulty's limit run
	// down), the first cue plays in the first frame.
	game_set_difficulty(0);
	bombdefuse_enter(GS_IN_GAME);
	frame_time = 62.34f - 29.99f;
	frame_with_keys({BOMB_KEY_PAUSE}); // the whole step, then paused
	EXPECT_NEAR(bd().time_left, 29.99f, 0.001f);
	EXPECT_TRUE(bd().cues[0].played);
	frame_time = 0.125f;
}

TEST_F(BombDefuseTest, RunningOutFlashesKillsAndFadesToTheMainMenu)
{
	person.life = 100.0f;
	ObjCreateInfo info;
	Object *o = obj_create(OBJ_TYPE_ENTITY, -1, -1, &info, 0, nullptr);
	ASSERT_NE(o, nullptr);
	static_cast<Entity *>(o)->info = &person;
	o->life = 100.0f;
	player.entity_handle = o->handle;

	frame_time = 29.0f;
	bombdefuse_frame(false);
	EXPECT_FALSE(bd().failed);
	frame_time = 0.125f;
	for (int i = 0; i < BOMB_SEQ_A; i++)
		press(bd().seq_a[i]); // in the second sequence when it runs out
	frame_time = 1.0f;
	bombdefuse_frame(false);
	EXPECT_TRUE(bd().failed);
	EXPECT_EQ(bd().time_left, 0.0f);
	EXPECT_TRUE(bd().cues[2].played) << "atomic.wav in the same frame";

	// The white rises over 0.6 s: the frame after it is full, the player dies.
	frame_time = 0.125f;
	for (int f = 0; f < 4; f++) {
		bombdefuse_frame(false);
		EXPECT_FALSE(bd().exploded) << f;
	}
	EXPECT_FLOAT_EQ(bd().fade, 212.5f);
	bombdefuse_frame(false);
	EXPECT_TRUE(bd().exploded);
	EXPECT_EQ(bd().fade, 255.0f);
	Object *body = obj_from_handle(player.entity_handle);
	EXPECT_TRUE(!body || body->life <= 0.0f) << "the player is dead";

	// Then 3 s from white to black, and the main menu.
	for (int f = 0; f < 24; f++)
		bombdefuse_frame(false);
	EXPECT_EQ(bd().fade, 0.0f);
	EXPECT_NE(gamestate_pending(), GS_MAIN_MENU);
	bombdefuse_frame(false);
	EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU);
}

TEST_F(BombDefuseTest, DefuseNukeEventPushesThePanel)
{
	gamestate_set(GS_IN_GAME, true);
	gamestate_process();
	Event *e = event_create(EVENT_DEFUSE_NUKE);
	ASSERT_NE(e, nullptr);
	e->ops->turn_on(e);
	EXPECT_EQ(gamestate_pending(), GS_BOMB_DEFUSE);
	gamestate_process();
	EXPECT_EQ(gamestate_current(), GS_BOMB_DEFUSE);
	EXPECT_EQ(gamestate_below(), GS_IN_GAME) << "over the game";
	event_destroy(e);
}

} // namespace
