#pragma once
// The one reset a test fixture starts from: the game's global state put back
// as the game itself does between levels, so that no test reads what an
// earlier one left behind (objects, pools, timers, the alarm, the HUD's
// messages), whatever order the tests run in.

// A game left in progress is ended and a level the real loader loaded is
// unloaded, as the game does them; then
// every level-bound subsystem is reset in the order a level load resets them
// for a new level; the engine's hooks into the game are wired and the game's
// state machine is left empty with no popup open, as the program starts them.
void test_reset_game_state();
