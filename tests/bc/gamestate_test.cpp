#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/timedemo.h"
#include "ksdk/input/mouse.h"

namespace {

std::vector<std::string> calls;
bool leave_done_answer = true;

void rec_enter(int s, int prev)
{
	calls.push_back("enter " + std::to_string(s) + " from " + std::to_string(prev));
}
void rec_leave(int s, int next, bool unwinding)
{
	calls.push_back("leave " + std::to_string(s) + " to " + std::to_string(next) + (unwinding ? " unwinding" : ""));
}
bool rec_enter_done(int)
{
	return true;
}
bool rec_leave_done(int)
{
	return leave_done_answer;
}
void rec_frame(int s, bool bg)
{
	calls.push_back("frame " + std::to_string(s) + (bg ? " bg" : ""));
}

const GameStateHandlers recorder = {rec_enter, rec_leave, rec_enter_done, rec_leave_done, rec_frame};

class GameStateTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		calls.clear();
		leave_done_answer = true;
		timing_mode = 0;
		gamestate_init();
		gamestate_set_handlers(&recorder);
	}
	void TearDown() override { gamestate_set_handlers(nullptr); }

	// Builds a stack bottom-up through the public requests.
	void build(std::initializer_list<int> states, bool draw_below = false)
	{
		bool first = true;
		for (int s : states) {
			if (first)
				gamestate_set(s, true);
			else
				gamestate_push(s, draw_below, true);
			first = false;
			gamestate_process();
		}
		calls.clear();
	}
};

TEST_F(GameStateTest, EscInGamePushesMenuWithoutDrawingTheGame)
{
	build({GS_IN_GAME});
	gamestate_push(GS_MAIN_MENU, false, false);
	EXPECT_EQ(gamestate_process(), GS_MAIN_MENU);
	EXPECT_EQ(calls, (std::vector<std::string>{"leave 11 to 2", "enter 2 from 11", "frame 2"}));
	EXPECT_EQ(gamestate_below(), GS_IN_GAME);
	EXPECT_TRUE(gamestate_game_on_stack());
	EXPECT_FALSE(gamestate_in_game());
}

TEST_F(GameStateTest, SetUnwindsEveryStateBelowTheTopInOrder)
{
	build({GS_IN_GAME, GS_MAIN_MENU, GS_OPTIONS});
	leave_done_answer = false;
	gamestate_set(GS_END_LEVEL, false);
	gamestate_process();
	EXPECT_EQ(calls, (std::vector<std::string>{"leave 14 to 13", "frame 14"}));
	// The leave runs once while the exit animation is still playing.
	calls.clear();
	gamestate_process();
	EXPECT_EQ(calls, (std::vector<std::string>{"frame 14"}));
	calls.clear();
	leave_done_answer = true;
	EXPECT_EQ(gamestate_process(), GS_END_LEVEL);
	EXPECT_EQ(calls, (std::vector<std::string>{"leave 2 to 13 unwinding", "leave 11 to 13 unwinding",
						   "enter 13 from 14", "frame 13"}));
	EXPECT_EQ(gamestate_depth(), 1);
}

TEST_F(GameStateTest, RequestPrecedence)
{
	build({GS_MAIN_MENU});
	gamestate_set(GS_LOAD_LEVEL, false);
	gamestate_set(GS_CREDITS, false); // ignored: a request is held
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);
	gamestate_set(GS_CREDITS, true); // forced: replaces
	EXPECT_EQ(gamestate_pending(), GS_CREDITS);
	gamestate_push(GS_OPTIONS, false, false); // a push replaces a held set
	EXPECT_EQ(gamestate_pending(), GS_OPTIONS);
	gamestate_process();
	EXPECT_EQ(gamestate_depth(), 2);
	gamestate_pop();
	EXPECT_EQ(gamestate_pending(), 0);
	gamestate_process();
	EXPECT_EQ(gamestate_current(), GS_MAIN_MENU);
	EXPECT_EQ(gamestate_depth(), 1);
	gamestate_cancel_request();
	gamestate_set(GS_QUIT, false);
	EXPECT_EQ(gamestate_pending(), GS_QUIT);
}

TEST_F(GameStateTest, DrawBelowRunsLowerFramesFirstWithTheirArgument)
{
	build({GS_IN_GAME});
	gamestate_push(GS_MESSAGE_LOG, true, true);
	gamestate_process();
	calls.clear();
	gamestate_process();
	EXPECT_EQ(calls, (std::vector<std::string>{"frame 11 bg", "frame 20"}));
}

TEST_F(GameStateTest, TimingModeTakesEveryFrameIncludingStatesBelow)
{
	// The timing driver runs the in-game frame itself and hands the other
	// states their normal frame, never as a background.
	build({GS_MAIN_MENU});
	gamestate_push(GS_MESSAGE_LOG, true, true);
	gamestate_process();
	calls.clear();
	timing_mode = 1;
	gamestate_process();
	EXPECT_EQ(calls, (std::vector<std::string>{"frame 2", "frame 20"}));

	timing_mode = 0;
	gamestate_init();
	build({GS_IN_GAME});
	gamestate_push(GS_MESSAGE_LOG, true, true);
	gamestate_process();
	calls.clear();
	timing_mode = 1;
	gamestate_process();
	EXPECT_EQ(calls, (std::vector<std::string>{"frame 20"})) << "the in-game frame is the driver's";
	timedemo_reset();
	gamestate_init();
}

TEST_F(GameStateTest, PushOnAFullStackIsRefused)
{
	build({GS_MAIN_MENU});
	for (int i = 1; i < GAMESTATE_STACK_SIZE; i++) {
		gamestate_push(GS_OPTIONS, false, false);
		gamestate_process();
	}
	EXPECT_EQ(gamestate_depth(), GAMESTATE_STACK_SIZE);
	calls.clear();
	gamestate_push(GS_EXTRAS, false, false);
	gamestate_process();
	EXPECT_EQ(gamestate_depth(), GAMESTATE_STACK_SIZE);
	EXPECT_EQ(gamestate_current(), GS_OPTIONS);
	EXPECT_EQ(gamestate_pending(), 0);
	// The top state is neither left nor entered again: it just runs on.
	EXPECT_EQ(calls, (std::vector<std::string>{"frame 14"}));

	// A refused push that replaced a request while the top state slid out
	// brings the top state back.
	calls.clear();
	leave_done_answer = false;
	gamestate_pop();
	gamestate_process();
	gamestate_push(GS_EXTRAS, false, false);
	gamestate_process();
	EXPECT_EQ(calls, (std::vector<std::string>{"leave 14 to 14", "frame 14", "enter 14 from 14", "frame 14"}));
	EXPECT_EQ(gamestate_depth(), GAMESTATE_STACK_SIZE);
}

TEST_F(GameStateTest, PopOfTheOnlyStateIsRefusedBeforeItIsLeft)
{
	build({GS_MAIN_MENU});
	gamestate_pop();
	gamestate_process();
	EXPECT_EQ(calls, (std::vector<std::string>{"frame 2"}));
	EXPECT_EQ(gamestate_current(), GS_MAIN_MENU);
	EXPECT_EQ(gamestate_depth(), 1);
}

TEST_F(GameStateTest, StateIdsOutsideTheTableAreDropped)
{
	// Each state id owns two flag bytes in a table of 0..34: an id outside
	// it is no state and is never requested.
	build({GS_MAIN_MENU});
	for (int id : {-1, GAMESTATE_MAX_ID + 1, 1000}) {
		gamestate_set(id, true);
		EXPECT_EQ(gamestate_pending(), 0) << id;
		gamestate_push(id, true, true);
		EXPECT_EQ(gamestate_pending(), 0) << id;
	}
	gamestate_process();
	EXPECT_EQ(calls, (std::vector<std::string>{"frame 2"}));
}

TEST_F(GameStateTest, BottomStateLosesItsDrawBelowFlag)
{
	build({GS_IN_GAME});
	gamestate_push(GS_MULTI_MENU, true, true);
	gamestate_process();
	// A set leaves 15 alone at the bottom; it must not try to draw a state below.
	gamestate_set(GS_MULTI_MENU, true);
	gamestate_process();
	calls.clear();
	gamestate_process();
	EXPECT_EQ(calls, (std::vector<std::string>{"frame 15"}));
}

// The game and the multiplayer level end, which runs the game's frame, draw
// no cursor; a menu leaves it as it was.
TEST_F(GameStateTest, TheGameAndTheMultiplayerLevelEndHideTheCursor)
{
	const struct {
		int state;
		bool shown;
	} cases[] = {{GS_IN_GAME, false}, {GS_MULTI_LEVEL_END, false}, {GS_MAIN_MENU, true}};
	for (const auto &c : cases) {
		mouse_set_cursor_visible(true);
		build({c.state});
		gamestate_process();
		EXPECT_EQ(!mouse_is_captured(), c.shown) << c.state;
	}
	mouse_set_cursor_visible(true);
}

} // namespace
