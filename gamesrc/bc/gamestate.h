#pragma once
// The game-state stack: every screen of the game is a state with up to five
// handlers; requests are recorded anywhere and applied once per frame.

enum GameStateId {
	GS_NONE = 0,
	GS_STARTUP = 1,
	GS_MAIN_MENU = 2,
	GS_EXTRAS = 3,
	GS_NEW_GAME = 4,
	GS_LOAD_LEVEL = 5,
	GS_SAVE_GAME = 6,
	GS_LOAD_GAME = 7,
	GS_FORWARD_TO_GAME = 8,
	GS_STORE_AND_LOAD_LEVEL = 10,
	GS_IN_GAME = 11,
	GS_END_LEVEL = 13,
	GS_OPTIONS = 14,
	GS_MULTI_MENU = 15,
	GS_HELP = 16,
	GS_QUIT = 17,
	GS_SPLITSCREEN_GAME = 18,
	GS_END_GAME_TEXT = 19,
	GS_MESSAGE_LOG = 20,
	GS_DEMO_UPSELL = 21,
	GS_TIMING_RESULTS = 22,
	GS_CREDITS = 23,
	GS_BOMB_DEFUSE = 24,
	GS_SERVER_LIST = 30,
	GS_SPLITSCREEN_START = 31,
	GS_CREATE_GAME = 32,
	GS_MULTI_JOIN = 33,
	GS_MULTI_LEVEL_END = 34,
};

constexpr int GAMESTATE_STACK_SIZE = 16;
constexpr int GAMESTATE_MAX_ID = 34;

// Requests.
void gamestate_set(int state, bool force);
void gamestate_push(int state, bool draw_below, bool below_arg);
void gamestate_pop();
void gamestate_cancel_request();
void gamestate_init();

// Queries.
int gamestate_current();
int gamestate_below();
int gamestate_pending();
bool gamestate_in_game();
bool gamestate_game_on_stack();
int gamestate_depth();
int gamestate_at(int index);

// Applies a pending request and runs the top state's frame; returns the state
// whose frame ran.
int gamestate_process();

// Dispatch to the handlers of a state.
void gamestate_enter(int state, int prev_state);
void gamestate_leave(int state, int next_state, bool unwinding);
bool gamestate_enter_done(int state);
bool gamestate_leave_done(int state);
void gamestate_do_frame(int state, bool background);

// Music helpers.
bool gamestate_event_music_playing();
int gamestate_stop_music(int fade_ms);
bool gamestate_play_music(const char *filename, bool class_flag);

// Test seam: when set, every dispatch goes to these instead of the handlers.
struct GameStateHandlers {
	void (*enter)(int state, int prev_state);
	void (*leave)(int state, int next_state, bool unwinding);
	bool (*enter_done)(int state);
	bool (*leave_done)(int state);
	void (*do_frame)(int state, bool background);
};
void gamestate_set_handlers(const GameStateHandlers *handlers);
