#include "gamesrc/gameplay/gameplay.h"

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "ksdk/os/console.h"

void gameplay_enter(int) {}
void gameplay_leave(int) {}

void gameplay_do_frame(bool)
{
	if (game_settings.dedicated)
		game_simulate();
}

void game_simulate() {}
void game_load_level_state() {}
void game_end_level() {}

void game_startup_frame()
{
	console_init(true);
	// Until the start-up chain lands: a dedicated server goes straight into the
	// game state, a game to the main menu.
	if (game_settings.dedicated)
		gamestate_set(GS_IN_GAME, false);
	else
		gamestate_set(GS_MAIN_MENU, false);
	console_print("-- Bramblecort Initialized --\n");
	console_run_script("gamestart.txt");
}
