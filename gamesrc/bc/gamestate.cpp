/*
 * Keeps a stack of game states and gives the top one a frame per call of gamestate_process, which
 * the main loop's game_do_frame calls through engine_services. Set, push and pop record a single
 * shared request and change nothing at once; the next gamestate_process leaves the old top, waits
 * until it reports that it is out, then alters the stack and enters the new top. The wait can span
 * many calls, so its progress lives in file-level variables. Switches over the state id route
 * enter, leave and frame calls to menus, gameplay and multiplayer. gamestate_init empties the
 * stack and must run before the first request.
 */
#include "gamesrc/bc/gamestate.h"

#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_startup.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/hud/bombdefuse.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "g_solid/light.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/console.h"
#include "gamesrc/gamewide/gamesound.h"

namespace {

int stack[GAMESTATE_STACK_SIZE];
// Index of the running state; -1 means the stack is empty.
int top = -1;
// Indexed by state id, not by stack slot, so a state that is on the stack twice shares one
// setting.
unsigned char draw_below[GAMESTATE_MAX_ID + 1];
unsigned char below_arg[GAMESTATE_MAX_ID + 1];
// 0 stands for no state requested, which is also its value during a pop.
int pending = 0;
bool push_flag = false;
bool pop_flag = false;
// True from the leave call of the top state until the stack changes, so a slide out that lasts
// many frames gets one leave call.
bool leave_called = false;
// Null selects the real states. Otherwise all five dispatchers below forward to this table, which
// the caller must keep alive because just the pointer is held.
const GameStateHandlers *test_handlers = nullptr;

bool valid_id(int state)
{
	return state >= 0 && state <= GAMESTATE_MAX_ID;
}

// A pop leaves pending at 0, so its flag has to be tested as well.
bool request_held()
{
	return pending != 0 || pop_flag;
}

// A push on a full stack would write past its end, and a pop of the only
// state would leave none: such a request is dropped before the top state is
// left, so the top state runs on as it was.
bool refuse_request()
{
	if (push_flag && top + 1 >= GAMESTATE_STACK_SIZE) {
		console_printf("State stack full: push of state %d refused\n", pending);
	} else if (pop_flag && top <= 0) {
		console_print("State stack: pop of the only state refused\n");
	} else {
		return false;
	}
	pending = 0;
	push_flag = false;
	pop_flag = false;
	return true;
}

// Runs once the old top has been left. With A, B, C on the stack, a set of D leaves B, then A, and
// ends with D alone at index 0; a push would give A, B, C, D and a pop A, B.
int apply_request()
{
	if (push_flag) {
		stack[++top] = pending;
	} else if (pop_flag) {
		top--;
	} else {
		// A set: every state below the top is left from the top down (the top
		// itself was left already), then the pending state stands alone.
		for (int i = top - 1; i >= 0; i--)
			gamestate_leave(stack[i], pending, true);
		top = 0;
		stack[0] = pending;
	}
	pending = 0;
	push_flag = false;
	pop_flag = false;
	// The bottom state has nothing beneath it to draw, whatever its push asked for.
	if (top == 0 && valid_id(stack[0]))
		draw_below[stack[0]] = 0;
	return top >= 0 ? stack[top] : 0;
}

// Draws from the bottom up: the state beneath runs first, so the upper one paints over it. With A
// at 0 and B pushed with draw set, index 1 first runs A with B's stored argument, then B. The
// recursion stops at index 0 or at the first state that does not ask for the one below.
void run_frame(int index, bool arg)
{
	int s = stack[index];
	if (valid_id(s) && draw_below[s] == 1 && index > 0)
		run_frame(index - 1, below_arg[s] != 0);
	if (timing_mode == 1)
		timedemo_do_frame(s);
	else
		gamestate_do_frame(s, arg);
}

} // namespace

void gamestate_set_handlers(const GameStateHandlers *handlers)
{
	test_handlers = handlers;
}

// Without force an earlier request wins and this one is dropped. With force it replaces whatever
// was waiting, as game_do_frame does for GS_QUIT.
void gamestate_set(int state, bool force)
{
	if (!valid_id(state))
		return;
	if (!force && (pending != 0 || push_flag || pop_flag))
		return;
	push_flag = false;
	pop_flag = false;
	pending = state;
	draw_below[state] = 0;
	below_arg[state] = 0;
}

// Unlike an unforced set, a push or pop replaces a request that is already waiting.
void gamestate_push(int state, bool draw, bool arg)
{
	if (!valid_id(state))
		return;
	push_flag = true;
	pop_flag = false;
	pending = state;
	draw_below[state] = draw ? 1 : 0;
	below_arg[state] = arg ? 1 : 0;
}

void gamestate_pop()
{
	pop_flag = true;
	push_flag = false;
	pending = 0;
}

void gamestate_cancel_request()
{
	pending = 0;
	push_flag = false;
	pop_flag = false;
}

// Calls no leave handlers and keeps the test table. Old stack entries may stay, since nothing
// above top is read.
void gamestate_init()
{
	top = -1;
	pending = 0;
	push_flag = false;
	pop_flag = false;
	leave_called = false;
	for (int i = 0; i <= GAMESTATE_MAX_ID; i++)
		draw_below[i] = below_arg[i] = 0;
}

int gamestate_current()
{
	return top >= 0 ? stack[top] : 0;
}

int gamestate_below()
{
	return top >= 1 ? stack[top - 1] : 0;
}

// Gives 0 for a waiting pop too. game_do_frame reads it after the frame to draw the loading
// overlay before the level load starts.
int gamestate_pending()
{
	return pending;
}

bool gamestate_in_game()
{
	int s = gamestate_current();
	return s == GS_IN_GAME || s == GS_SPLITSCREEN_GAME;
}

// Finds GS_IN_GAME at any depth, for instance under a menu; a split-screen game does not count
// here.
bool gamestate_game_on_stack()
{
	for (int i = 0; i <= top; i++)
		if (stack[i] == GS_IN_GAME)
			return true;
	return false;
}

int gamestate_depth()
{
	return top + 1;
}

int gamestate_at(int index)
{
	return index >= 0 && index <= top ? stack[index] : 0;
}

int gamestate_process()
{
	int current = gamestate_current();
	if (request_held() && refuse_request() && leave_called) {
		// The request was replaced while the top state was sliding out: it
		// was left already, so it comes back.
		leave_called = false;
		gamestate_enter(current, current);
	}
	// While the old state slides out, each call comes through here again and still runs that
	// state's frame below. A state without a slide is done at once, so leave, stack change and
	// enter all happen in one call.
	if (request_held()) {
		if (!leave_called) {
			// For a pop, the next state is the one about to be uncovered.
			int next = pop_flag ? gamestate_below() : pending;
			gamestate_leave(current, next, false);
			leave_called = true;
		}
		if (gamestate_leave_done(current)) {
			leave_called = false;
			int now_top = apply_request();
			// The stack is changed before this call, so an enter handler that asks for the current
			// state sees itself.
			gamestate_enter(now_top, current);
			current = now_top;
		}
	}
	if (top < 0)
		return current;
	// With a popup open the top state runs as background, and the popup's frame follows so that it
	// lands on top.
	if (popup_is_active()) {
		mouse_set_cursor_visible(true);
		run_frame(top, true);
		popup_frame();
	} else {
		// The multiplayer level end runs the game's frame and takes no
		// pointing: like the game, it shows no cursor.
		if (stack[top] == GS_IN_GAME || stack[top] == GS_MULTI_LEVEL_END)
			mouse_set_cursor_visible(false);
		run_frame(top, false);
	}
	// This is the state whose frame just ran, even if that frame asked for another; such a request
	// waits for the next call.
	return current;
}

void gamestate_enter(int state, int prev)
{
	if (test_handlers) {
		test_handlers->enter(state, prev);
		return;
	}
	switch (state) {
	case GS_MAIN_MENU: menu_main_enter(prev); break;
	case GS_EXTRAS: menu_extras_enter(); break;
	case GS_NEW_GAME: menu_newgame_enter(); break;
	case GS_SAVE_GAME: menu_savegame_enter(); break;
	case GS_LOAD_GAME: menu_loadgame_enter(); break;
	case GS_IN_GAME: gameplay_enter(prev); break;
	case GS_OPTIONS: menu_options_enter(prev); break;
	case GS_MULTI_MENU: menu_multi_enter(prev); break;
	case GS_SPLITSCREEN_GAME: multi_splitscreen_game_enter(); break;
	case GS_END_GAME_TEXT: endgame_enter(); break;
	case GS_MESSAGE_LOG: menu_msglog_enter(); break;
	case GS_DEMO_UPSELL: menu_upsell_enter(); break;
	case GS_CREDITS: credits_enter(prev); break;
	case GS_BOMB_DEFUSE: bombdefuse_enter(prev); break;
	case GS_SERVER_LIST: menu_join_enter(); break;
	case GS_SPLITSCREEN_START: multi_splitscreen_enter(); break;
	case GS_CREATE_GAME: menu_create_enter(); break;
	case GS_MULTI_JOIN: multi_join_enter(); break;
	case GS_MULTI_LEVEL_END: multi_levelend_enter(); break;
	default: break;
	}
}

// unwinding is true for states below the top that a set clears away. Nobody waits for those to
// slide out.
void gamestate_leave(int state, int next, bool unwinding)
{
	if (test_handlers) {
		test_handlers->leave(state, next, unwinding);
		return;
	}
	switch (state) {
	case GS_MAIN_MENU: menu_main_leave(next, unwinding); break;
	case GS_EXTRAS: menu_extras_leave(); break;
	case GS_NEW_GAME: menu_newgame_leave(); break;
	case GS_SAVE_GAME: menu_savegame_leave(); break;
	case GS_LOAD_GAME: menu_loadgame_leave(); break;
	case GS_IN_GAME: gameplay_leave(next); break;
	case GS_OPTIONS: menu_options_leave(next, unwinding); break;
	case GS_MULTI_MENU: menu_multi_leave(next, unwinding); break;
	case GS_SPLITSCREEN_GAME: multi_splitscreen_game_leave(); break;
	case GS_CREDITS: credits_leave(next, unwinding); break;
	case GS_SERVER_LIST: menu_join_leave(); break;
	case GS_SPLITSCREEN_START: multi_splitscreen_game_leave(); break;
	case GS_CREATE_GAME: menu_create_leave(unwinding); break;
	default: break;
	}
}

bool gamestate_enter_done(int state)
{
	if (test_handlers)
		return test_handlers->enter_done(state);
	switch (state) {
	case GS_MAIN_MENU: return menu_main_slide_in_done();
	case GS_EXTRAS: return menu_extras_slide_in_done();
	case GS_NEW_GAME: return menu_newgame_slide_in_done();
	case GS_SAVE_GAME: return menu_savegame_slide_in_done();
	case GS_LOAD_GAME: return menu_loadgame_slide_in_done();
	case GS_OPTIONS: return menu_options_slide_in_done();
	case GS_MULTI_MENU: return menu_multi_slide_in_done();
	case GS_SERVER_LIST: return menu_join_slide_in_done();
	case GS_CREATE_GAME: return menu_create_slide_in_done();
	default: return true;
	}
}

// States not listed have no slide out and never hold up a change.
bool gamestate_leave_done(int state)
{
	if (test_handlers)
		return test_handlers->leave_done(state);
	switch (state) {
	case GS_MAIN_MENU: return menu_main_slide_out_done();
	case GS_EXTRAS: return menu_extras_slide_out_done();
	case GS_NEW_GAME: return menu_newgame_slide_out_done();
	case GS_SAVE_GAME: return menu_savegame_slide_out_done();
	case GS_LOAD_GAME: return menu_loadgame_slide_out_done();
	case GS_OPTIONS: return menu_options_slide_out_done();
	case GS_MULTI_MENU: return menu_multi_slide_out_done();
	case GS_SERVER_LIST: return menu_join_slide_out_done();
	case GS_CREATE_GAME: return menu_create_slide_out_done();
	default: return true;
	}
}

void gamestate_do_frame(int state, bool background)
{
	if (test_handlers) {
		test_handlers->do_frame(state, background);
		return;
	}
	switch (state) {
	case GS_STARTUP: game_startup_frame(); break;
	case GS_MAIN_MENU: menu_main_frame(background); break;
	case GS_EXTRAS: menu_extras_frame(background); break;
	case GS_NEW_GAME: menu_newgame_frame(background); break;
	case GS_LOAD_LEVEL: game_load_level_state(); break;
	case GS_SAVE_GAME: menu_savegame_frame(background); break;
	case GS_LOAD_GAME: menu_loadgame_frame(background); break;
	// A pass-through state: its frame requests the next state, which takes over on the following
	// call.
	case GS_FORWARD_TO_GAME: gamestate_set(GS_IN_GAME, false); break;
	case GS_STORE_AND_LOAD_LEVEL:
		sr_store_level_on_exit(player_local);
		game_load_level_state();
		break;
	case GS_IN_GAME:
		if (cutscene_is_running())
			cutscene_do_frame(background);
		else
			gameplay_do_frame(background);
		break;
	case GS_END_LEVEL:
		game_end_level();
		gamestate_set(GS_MAIN_MENU, false);
		break;
	case GS_OPTIONS: menu_options_frame(background); break;
	case GS_MULTI_MENU: menu_multi_frame(background); break;
	case GS_HELP: menu_help_frame(background); break;
	case GS_SPLITSCREEN_GAME: multi_splitscreen_frame(background); break;
	case GS_END_GAME_TEXT: endgame_frame(background); break;
	case GS_MESSAGE_LOG: menu_msglog_frame(background); break;
	case GS_DEMO_UPSELL: menu_upsell_frame(background); break;
	case GS_CREDITS: credits_frame(background); break;
	case GS_BOMB_DEFUSE: bombdefuse_frame(background); break;
	case GS_SERVER_LIST: menu_join_frame(background); break;
	case GS_CREATE_GAME: menu_create_frame(background); break;
	case GS_MULTI_JOIN:
		light_invalidate_gathered();
		multi_join_frame(state, background);
		break;
	case GS_MULTI_LEVEL_END: multi_levelend_frame(state, background); break;
	default: break;
	}
}

bool gamestate_event_music_playing()
{
	return false;
}

int gamestate_stop_music(int fade_ms)
{
	music_fade_out(fade_ms);
	return 0;
}

// Any current track is given a one-second fade before the new one is requested. True means that
// music_play returned 0.
bool gamestate_play_music(const char *filename, bool class_flag)
{
	music_set_class(class_flag ? 0 : 1);
	if (music_get_current() >= 0)
		music_fade_out(1000);
	return music_play(filename, 1.0f) == 0;
}
