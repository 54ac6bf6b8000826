#pragma once
// The life of a game and of each level in it: a new game, the level-loading
// state (states 5 and 10), the reset of every level-bound subsystem in one
// fixed order, the level start that places the objects and requests the
// playing state, the reload of the current level and the end of a level.
// Every way into a level queues a level and a save file name with the level
// code and requests state 5 or 10; this turns that request into a running level.

struct Object;
struct Vector3;
struct Matrix3;

// Set by game_new, cleared by game_end_level.
extern bool game_in_progress;
// Set while the level-loading state works.
extern bool game_level_loading;

void game_new();
// A new game: game_new, then the level-loading state.
void game_start_new();
void game_end_level();
// The frame of states 5 and 10 (10: the level left was stored first, and the
// player's entity and the objects flagged to travel with it come along).
void game_load_level_state();
// Resets every level-bound subsystem for the next level, in a fixed order.
void game_init_level(bool restoring);
// The reset itself, without starting a game or the multiplayer set-up: every
// level-bound subsystem in its fixed order; a restore keeps the player's
// state across levels, the disguise and the goals.
void game_reset_level_systems(bool restoring);
// Places the objects of the loaded level, starts its ambient effects and
// requests the playing state.
void game_start_level(bool restoring);
// Moves an object to a place in the new level (nothing for null).
void game_teleport_object(Object *obj, const Vector3 *pos, const Matrix3 *orient);
// Pages in what the level needs.
void game_reset_level();
void gameplay_level_start_hook();
// Exit handler: empties the level names.
void game_exit_cleanup();

// A level name that arrives from outside the program (the command line, the
// console, a server) reduced to a bare file name with the extension ".bcl";
// false, with out empty, when nothing usable remains (no name, a control
// character, a name that does not fit).
bool game_level_name_from_outside(const char *name, char *out, int out_size);
