#pragma once
// The in-game state (state 11): its enter, leave and frame, and the world step
// that every running world shares. The order of the updates in game_simulate
// is the contract with every other subsystem: objects move before effects
// follow them, and effects update before particles move.
#include <cstdint>

// The level clocks (seconds), kept in the level record: the level time is
// saved with each level, the game time (play time) in the save header; both
// start at 0 when a level loads.
extern float &level_time;
extern float &game_time;
// Seconds left of the level countdown (0 = not running).
extern float &level_countdown;
// The level flags word.
extern uint32_t level_flags;
constexpr uint32_t LEVEL_FLAG_COUNTDOWN_EXPIRED = 0x4;
// The music that played when the game state was left (for the save code); -1 none.
extern int gameplay_music_at_leave;
// Set by gameplay_end_game, read by the credits, cleared by game_init_level.
extern bool game_completed;

void gameplay_enter(int prev_state);
void gameplay_leave(int next_state);
void gameplay_do_frame(bool background);
// One world step.
void game_simulate();
// The end of the campaign: the end movie, then the credits.
void gameplay_end_game();

// Test seam: when set, every step of the world step, the in-game frame and the
// level life cycle is reported by its name, with the text it shows where it
// shows one, before it runs. Null: nothing is reported.
using GameplayTrace = void (*)(const char *step, const char *detail);
void gameplay_set_trace(GameplayTrace trace);
void gameplay_trace(const char *step, const char *detail = nullptr);
