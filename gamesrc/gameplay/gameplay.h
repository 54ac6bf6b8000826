#pragma once
// The in-game state and the level life cycle. (Least form until they land.)

void gameplay_enter(int prev_state);
void gameplay_leave(int next_state);
void gameplay_do_frame(bool background);
void game_simulate();
void game_load_level_state();
void game_end_level();
// State 1's frame: the start-up sequence.
void game_startup_frame();
