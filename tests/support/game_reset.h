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

// Run after every test, its fixture gone by then: a game global that still
// points at something the game does not hold (a test's own player, a solid
// the test built) is cleared, so that no later test reaches through it. The
// game holds the players of its player list and the solid of a loaded level.
// The player list itself is the test's to put back.
void test_forget_test_owned_pointers();

struct Player;
// Puts the game's player list back as it was when it goes out of scope,
// however the test ends: for a test that heads the list with its own players.
struct PlayerListBack {
	Player *const saved;
	PlayerListBack();
	~PlayerListBack();
	PlayerListBack(const PlayerListBack &) = delete;
	PlayerListBack &operator=(const PlayerListBack &) = delete;
};
