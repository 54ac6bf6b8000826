// The in-game frame and the world step: the order every subsystem relies on,
// and what pausing, limbo, a dedicated server and a background frame leave out.
#include <gtest/gtest.h>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/input/key.h"
#include "ksdk/os/timer.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace world_step_test {

using Steps = std::vector<std::string>;

// One world step of a single-player game, in order.
const Steps single_player_step = {
	"level_clocks",
	"entity_frame_list_clear",
	"obj_move_all",
	"level_light_update_flicker",
	"ambient_sound_update_all",
	"texanim_do_frame",
	"level_emitters",
	"impact_fx_update",
	"weapon_update_stuck",
	"item_update_respawns",
	"camera_update_all",
	"item_limit_dropped",
	"event_process_all",
	"kclip_process_all",
	"level_liquid_change_update",
	"trigger_process_all",
	"monitor_update_all",
	"youfired_update_all",
	"gib_age_smears",
	"trail_process_all",
	"explosion_process_all",
	"fire_frame",
	"particle_move_all",
	"glass_update_shards",
	"delvex_debris_do_frame",
	"player_do_frame_all",
	"emitter_process_all",
	"level_emitters",
	"bolt_process_all",
	"level_sky_rotation",
};

Steps without(Steps s, std::initializer_list<const char *> names)
{
	for (const char *n : names)
		std::erase(s, n);
	return s;
}

class WorldStepTest : public GameplayTest {};

TEST_F(WorldStepTest, StepOrderForEachKindOfGame)
{
	game_simulate();
	EXPECT_EQ(steps(), single_player_step);

	// A multiplayer client: interpolation first, position histories last, and
	// item respawns are the server's.
	clear_trace();
	multi_state.active = true;
	game_simulate();
	Steps client = without(single_player_step, {"item_update_respawns"});
	client.insert(client.begin(), "multi_interpolate_all");
	client.push_back("multi_history_advance_all");
	EXPECT_EQ(steps(), client);

	// A dedicated server has no glass shards, carve debris or local players.
	clear_trace();
	multi_state.server = true;
	game_settings.dedicated = true;
	game_simulate();
	Steps server = without(single_player_step, {"glass_update_shards", "delvex_debris_do_frame", "player_do_frame_all"});
	server.insert(server.begin(), "multi_interpolate_all");
	server.push_back("multi_history_advance_all");
	EXPECT_EQ(steps(), server);
}

TEST_F(WorldStepTest, PauseAndLimboStopTheWorld)
{
	game_pause(true);
	game_simulate();
	EXPECT_TRUE(steps().empty());
	EXPECT_EQ(level_time, 0.0f);
	game_unpause(true);

	// A client in limbo still interpolates, but its world waits for the
	// server's new level, except while the level-end state runs the frame.
	multi_state.active = true;
	multi_state.local_in_limbo = true;
	game_simulate();
	EXPECT_EQ(steps(), Steps{"multi_interpolate_all"});

	clear_trace();
	stack({GS_MULTI_LEVEL_END});
	game_simulate();
	EXPECT_EQ(count("obj_move_all"), 1);
}

TEST_F(WorldStepTest, ClocksAndCountdown)
{
	frame_time = 0.25f;
	level_countdown = 0.6f;
	game_simulate();
	EXPECT_FLOAT_EQ(level_time, 0.25f);
	EXPECT_FLOAT_EQ(game_time, 0.25f);
	EXPECT_FLOAT_EQ(level_countdown, 0.35f);
	EXPECT_EQ(level_flags, 0u);
	game_simulate();
	game_simulate();
	EXPECT_EQ(level_countdown, 0.0f);
	EXPECT_EQ(level_flags, LEVEL_FLAG_COUNTDOWN_EXPIRED);

	// A countdown that reaches exactly 0 has expired as well.
	level_flags = 0;
	level_countdown = 0.5f;
	game_simulate();
	game_simulate();
	EXPECT_EQ(level_countdown, 0.0f);
	EXPECT_EQ(level_flags, LEVEL_FLAG_COUNTDOWN_EXPIRED);

	// A stopped countdown stays stopped.
	level_flags = 0;
	game_simulate();
	EXPECT_EQ(level_countdown, 0.0f);
	EXPECT_EQ(level_flags, 0u);
	frame_time = 1.0f / 30.0f;
}

TEST_F(WorldStepTest, InGameFrame)
{
	// A popup left open by an earlier test would keep the frame from its input.
	popup_close();
	local_player();
	gameplay_do_frame(false);
	Steps frame = steps();
	ASSERT_GE(frame.size(), 5u);
	EXPECT_EQ(Steps(frame.begin(), frame.begin() + 5),
		  (Steps{"game_input_pump", "snd_set_listener", "player_read_controls", "game_simulate", "level_clocks"}))
		<< "the frame's own steps, then the world step";
	EXPECT_EQ(frame_steps().back(), "game_render");
	EXPECT_EQ(count("gameplay_prerender"), 1);
	EXPECT_EQ(count("game_render"), 1);
	// The body-less player's frame opened the death popup, under which the
	// frame reads no input: it goes before each of the frames below.
	popup_close();

	// Paused: controls are still read, but the listener stays and the world
	// does not move.
	clear_trace();
	game_pause(true);
	gameplay_do_frame(false);
	EXPECT_EQ(frame_steps(), (Steps{"game_input_pump", "player_read_controls", "game_simulate", "gameplay_prerender",
				  "game_render"}));
	game_unpause(true);

	// A background frame (a state drawn over the game) only renders.
	clear_trace();
	popup_close();
	gameplay_do_frame(true);
	EXPECT_EQ(frame_steps(), (Steps{"game_input_pump", "gameplay_prerender", "game_render"}));

	// A client whose server went quiet runs a background frame while on top.
	clear_trace();
	stack({GS_IN_GAME});
	multi_state.active = true;
	multi_state.updates_stalled = true;
	popup_close();
	gameplay_do_frame(false);
	EXPECT_EQ(frame_steps(), (Steps{"game_input_pump", "gameplay_prerender", "game_render"}));

	// A dedicated server only steps the world.
	clear_trace();
	multi_state = MultiState{};
	game_settings.dedicated = true;
	gameplay_do_frame(false);
	EXPECT_EQ(steps().front(), "game_simulate");
	EXPECT_EQ(count("game_input_pump") + count("game_render") + count("player_read_controls"), 0);
}

TEST_F(WorldStepTest, EnterAndLeaveStopAndStartTheWorld)
{
	game_pause(true);
	key_put(30);
	gameplay_enter(GS_MAIN_MENU);
	EXPECT_FALSE(game_is_paused()) << "entering ends even a pause of the Pause key";
	EXPECT_FALSE(key_pending());

	gameplay_leave(GS_MAIN_MENU);
	EXPECT_TRUE(game_is_paused());

	// Keys typed while the level change was stored carry into the next level.
	key_put(30);
	gameplay_enter(GS_STORE_AND_LOAD_LEVEL);
	EXPECT_TRUE(key_pending());
	EXPECT_FALSE(game_is_paused());
}

} // namespace world_step_test
