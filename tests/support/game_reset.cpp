#include "tests/support/game_reset.h"

#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"

void test_reset_game_state()
{
	// A game in progress ends as the game ends one (its level unloaded, a
	// network game stopped); else a level left loaded is unloaded.
	if (game_in_progress)
		game_end_level();
	else if (level_is_loaded())
		level_unload();
	game_reset_level_systems(false);
	// No level named or queued, and the empty save image of a new game.
	level_clear_names();
	sr_clear_image();
	// As the program starts: the engine's hooks into the game wired, no
	// state requested or on the stack, and no popup open.
	game_wire_engine_hooks();
	gamestate_init();
	if (popup_is_active())
		popup_close();
}

void test_forget_test_owned_pointers()
{
	// Only compared with the list's players, never read: the test's player
	// may be freed memory by now.
	if (!player_in_list(player_local))
		player_local = nullptr;
	if (!player_in_list(gameplay_render_player))
		gameplay_render_player = nullptr;
	int kept = 0;
	for (int i = 0; i < PLAYER_MAX_LOCAL; i++) {
		Player *p = player_local_table[i];
		player_local_table[i] = nullptr;
		if (i < player_local_count && player_in_list(p))
			player_local_table[kept++] = p;
	}
	player_local_count = kept;
	if (!level_is_loaded())
		level_globals.solid = nullptr;
}

PlayerListBack::PlayerListBack() : saved(player_list) {}

PlayerListBack::~PlayerListBack()
{
	player_list = saved;
}
