#pragma once
// What the player's keys and mouse do while the game state runs, outside the
// vehicle and weapon logic of the player code: the in-game key callback, the
// conversion of the control bindings into a control input record, the
// per-frame action pass over all controls, six console words for testing a
// level, and the three choices of the death popup.
#include "gamesrc/gameplay/control_input.h"

struct ControlBindings;
struct Player;

// Keyboard turning smoothing, shared by all players: pitch and yaw, each -1..1.
extern float control_turn_smoothing_pitch;
extern float control_turn_smoothing_yaw;

// The key callback that the in-game frame gives to the input pump.
void gameplay_key_callback(int key);
// Esc opens the main menu over the game; the Pause keys pause and unpause.
void gameplay_handle_key(int key);

// Fills the record from the player's bindings, except while paused and for a
// multiplayer client held in limbo.
void player_do_local_controls(Player *player, ControlInput *input);
// player_controls_to_motion with the player's bindings and its vertical-control
// flags; nothing for a null record.
void player_controls_from_bindings(Player *player, ControlInput *input);
void player_controls_to_motion(Player *player, ControlBindings *bindings, ControlInput *input, bool jump_is_up,
			       bool crouch_is_down);
// The per-frame action pass: climbing, crouching, every triggered control to
// the player's action handler, releasing continuous fire.
void player_process_actions(Player *player, ControlInput *input);
// Either key of the control held (ignored while the console is open), or its
// mouse button held.
bool control_is_down(ControlBindings *bindings, int index);
// Rotation, movement and both mouse rates zero.
void player_controls_reset(ControlInput *input);

// One step of the keyboard turning smoothing: grows by 0.125 times the input,
// held to -1..1, and drops to 0 when the input is 0 or turns the other way.
float control_turn_smooth(float *smoothing, float input);
// The mouse-look sensitivity for a zoom factor: above zoom 1 it is divided by
// (zoom - 1) x 30 / 11 when that exceeds 1; unzoomed with the scope up it is
// a quarter.
float control_zoom_sensitivity(float sensitivity, float zoom, bool scope_active);

// Death popup choices.
void gameplay_popup_main_menu();
void gameplay_popup_restart();
void gameplay_popup_load_last();
// The level that "restart" starts, from the level that was playing and the
// -level option (null when not given); otherwise the game table's first level.
void gameplay_restart_level_name(const char *current_level, const char *level_option, char *out, int out_size);
