// In-game input: the keyboard turning smoothing and the zoomed mouse
// sensitivity, the menu and pause keys, held controls, the testing console
// words and the death popup's choices.
#include <gtest/gtest.h>

#include <cmath>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay_input.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace {

constexpr int KEY_D = 32, KEY_E = 18, KEY_PAUSE_CODE = 69, KEY_SHIFT_BIT = 0x1000;

class InputTest : public GameplayTest {
protected:
	void SetUp() override
	{
		GameplayTest::SetUp();
		key_init(0, true, false);
	}
	void TearDown() override
	{
		if (console_is_open())
			console_close();
		key_flush();
		GameplayTest::TearDown();
	}
};

TEST_F(InputTest, KeyboardTurningSmoothing)
{
	struct Case {
		const char *what;
		std::vector<float> inputs;
		std::vector<float> values;
	} cases[] = {
		{"held: full turn after 8 frames",
		 {1, 1, 1, 1, 1, 1, 1, 1, 1},
		 {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1.0f}},
		{"released: 0 at once", {1, 1, 1, 0}, {0.125f, 0.25f, 0.375f, 0}},
		{"the other way: 0 at once, then builds that way", {1, 1, -1, -1}, {0.125f, 0.25f, 0, -0.125f}},
		{"half held", {0.5f, 0.5f}, {0.0625f, 0.125f}},
		{"left", {-1, -1, -1, -1, -1, -1, -1, -1, -1}, {-0.125f, -0.25f, -0.375f, -0.5f, -0.625f, -0.75f, -0.875f, -1, -1}},
	};
	for (const Case &c : cases) {
		float s = 0.0f;
		for (size_t i = 0; i < c.inputs.size(); i++)
			EXPECT_FLOAT_EQ(control_turn_smooth(&s, c.inputs[i]), c.values[i]) << c.what << ", frame " << i;
	}
}

TEST_F(InputTest, ZoomedMouseSensitivity)
{
	struct Case {
		float zoom;
		bool scope;
		float expected; // for a sensitivity of 1
	} cases[] = {
		{0.0f, false, 1.0f},                 // not zoomed
		{1.0f, false, 1.0f},                 //
		{0.0f, true, 0.25f},                 // scope up, unzoomed
		{1.0f, true, 0.25f},                 //
		{1.2f, false, 1.0f},                 // factor 0.545: below 1, unchanged
		{1.2f, true, 1.0f},                  // zoomed: the scope rule does not apply
		{1.3667f, false, 1.0f},              // factor just at 1
		{4.0f, false, 11.0f / 90.0f},        // divided by 3 x 30 / 11
		{2.0f, false, 11.0f / 30.0f},        //
		{8.0f, true, 11.0f / 210.0f},        //
	};
	for (const Case &c : cases)
		EXPECT_NEAR(control_zoom_sensitivity(1.0f, c.zoom, c.scope), c.expected, 1e-4f)
			<< "zoom " << c.zoom << (c.scope ? " scope" : "");
	EXPECT_NEAR(control_zoom_sensitivity(0.2f * 0.01f, 4.0f, false), 0.002f * 11.0f / 90.0f, 1e-7f);
}

TEST_F(InputTest, ControlsToMotion)
{
	Player &p = local_player();
	ControlBindings &b = p.controls;
	control_bind_key(&b, CONTROL_TURN_RIGHT, KEY_D, 0);
	control_bind_key(&b, CONTROL_LOOK_UP, KEY_E, 0);
	key_mark(KEY_D, true, 0);
	key_mark(KEY_E, true, 0);
	ControlInput r;
	for (int frame = 0; frame < 8; frame++)
		player_controls_from_bindings(&p, &r);
	EXPECT_FLOAT_EQ(r.rot_input.y, 1.0f);
	EXPECT_FLOAT_EQ(r.rot_input.x, 0.5f) << "pitch turns at half the rate";
	EXPECT_EQ(r.pending_turn_y, 0.0f);

	key_mark(KEY_D, false, 0);
	player_controls_from_bindings(&p, &r);
	EXPECT_EQ(r.rot_input.y, 0.0f);
	player_controls_from_bindings(&p, nullptr);

	// Paused, the record keeps what it had.
	r.move_input = {5, 5, 5};
	game_pause(true);
	player_do_local_controls(&p, &r);
	EXPECT_EQ(r.move_input.x, 5.0f);
	game_unpause(true);
	player_do_local_controls(&p, &r);
	EXPECT_EQ(r.move_input.x, 0.0f);

	player_controls_reset(&r);
	EXPECT_EQ(r.rot_input.x, 0.0f);
}

TEST_F(InputTest, HeldControlsIgnoreKeysUnderTheConsole)
{
	ControlBindings &b = local_player().controls;
	control_bind_key(&b, CONTROL_CROUCH, KEY_D, 0);
	EXPECT_FALSE(control_is_down(&b, CONTROL_CROUCH));
	key_mark(KEY_D, true, 0);
	EXPECT_TRUE(control_is_down(&b, CONTROL_CROUCH));
	console_open();
	EXPECT_FALSE(control_is_down(&b, CONTROL_CROUCH));
	// Closing the console empties the keyboard, as the program wires it (the
	// test used to expect the key still held: that held only while no test
	// had wired the console's keys): the key counts once pressed again.
	console_close();
	EXPECT_FALSE(control_is_down(&b, CONTROL_CROUCH));
	key_mark(KEY_D, true, 0);
	EXPECT_TRUE(control_is_down(&b, CONTROL_CROUCH));
	EXPECT_FALSE(control_is_down(&b, -1));
	EXPECT_FALSE(control_is_down(&b, b.count));
	EXPECT_FALSE(control_is_down(nullptr, CONTROL_CROUCH));
}

TEST_F(InputTest, MenuAndPauseKeys)
{
	gameplay_key_callback(KEY_PAUSE_CODE);
	EXPECT_TRUE(game_is_paused());
	game_unpause(false);
	EXPECT_TRUE(game_is_paused()) << "a pause of the Pause key ends only by the key";
	gameplay_key_callback(198 | KEY_SHIFT_BIT);
	EXPECT_FALSE(game_is_paused()) << "the extended code, with a modifier";

	game_pause(true);
	gameplay_key_callback(KEY_ESC | KEY_SHIFT_BIT);
	EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU) << "Esc opens the main menu even while paused";

	// In multiplayer the game never pauses.
	game_unpause(true);
	multi_state.active = true;
	gameplay_key_callback(KEY_PAUSE_CODE);
	EXPECT_FALSE(game_is_paused());
}

TEST_F(InputTest, TestingWordsOnlyRunInSinglePlayer)
{
	Player &p = local_player();
	Entity &e = add_entity(3);
	p.entity_handle = e.handle;
	ASSERT_NE(console_find_command("quorbanestix"), nullptr);

	console_execute("quorbanestix");
	EXPECT_NE(e.flags & OF_INVULNERABLE, 0u);
	console_execute("quorbanestix");
	EXPECT_EQ(e.flags & OF_INVULNERABLE, 0u);
	EXPECT_EQ(count("hud_msg_add"), 2);

	// Asking for the status or the usage does nothing.
	console_execute("? quorbanestix");
	console_execute("help quorbanestix");
	EXPECT_EQ(e.flags & OF_INVULNERABLE, 0u);

	multi_state.active = true;
	for (const char *word : {"quorbanestix", "tralfonix", "wumplo", "camera1", "camera2", "camera3"})
		EXPECT_EQ(console_execute(word), 0) << word;
	EXPECT_EQ(e.flags & OF_INVULNERABLE, 0u);
	EXPECT_EQ(count("hud_msg_add"), 2);

	// They stay out of the command list.
	multi_state.active = false;
	console_list_commands();
	for (const std::string &l : console_lines())
		EXPECT_EQ(l.find("quorbanestix"), std::string::npos) << l;

	// Nothing without a local entity.
	p.entity_handle = -1;
	console_execute("quorbanestix");
	EXPECT_EQ(count("hud_msg_add"), 2);
}

// Changed: with no training, bonus or -level level to go back to, restart
// starts the game table's first level (New Game's), not a fixed name.
TEST_F(InputTest, DeathPopupRestartLevel)
{
	const GameConstants saved = game_constants;
	snprintf(game_constants.first_level_filename, GAME_CONSTANT_NAME_SIZE, "first.bcl");
	struct Case {
		const char *current;
		const char *level_option;
		const char *restart;
	} cases[] = {
		{"train01.bcl", nullptr, "train01.bcl"},
		{"train02.bcl", nullptr, "train01.bcl"},
		{"TRAIN02.BCL", "l5s1", "train01.bcl"},
		{"glass_house.bcl", "l5s1", "glass_house.bcl"},
		{"Glass_House.bcl", nullptr, "glass_house.bcl"},
		{"l3s2.bcl", "maps\\l5s1.foreign", "l5s1.bcl"},
		{"l3s2.bcl", nullptr, "first.bcl"},
		{"", nullptr, "first.bcl"},
		{"train03.bcl", "", "first.bcl"},
		{"l3s2.bcl", "bad\x01name", "first.bcl"},
	};
	for (const Case &c : cases) {
		char out[64];
		gameplay_restart_level_name(c.current, c.level_option, out, sizeof out);
		EXPECT_STREQ(out, c.restart) << c.current << " / " << (c.level_option ? c.level_option : "-");
	}
	game_constants = saved;
}

// Pins a changed behaviour: Restart Level starts the game table's first level
// (it named "l1s1.bcl", which the game need not have).
TEST_F(InputTest, DeathPopupChoices)
{
	gameplay_popup_load_last();
	EXPECT_EQ(gamestate_pending(), 0) << "no readable save: nothing";

	gameplay_popup_main_menu();
	EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU);

	gamestate_init();
	game_new();
	const GameConstants saved = game_constants;
	snprintf(game_constants.first_level_filename, GAME_CONSTANT_NAME_SIZE, "first.bcl");
	gameplay_popup_restart();
	game_constants = saved;
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);
	EXPECT_STREQ(level_queued_name(), "first.bcl");
	EXPECT_STREQ(level_queued_save(), "");
	EXPECT_TRUE(game_in_progress);
	EXPECT_EQ(count("level_unload"), 1) << "the game that ended is closed first";
}

} // namespace
