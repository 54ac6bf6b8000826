#pragma once
// The local player's controls turned into game actions: the per-frame motion
// record, one handler per control action (0..60, in the order of the control
// bindings), the fire road down to the entity's weapon, shots that land after
// an animation's delay, the launch point of thrown weapons, the switch away
// from an empty weapon and the body's movement state.
//
// player_read_controls and player_do_action are declared with the player
// record (player.h), where the game loop and the bindings' action pass find them.
#include <cstdint>

struct ControlInput;
struct Entity;
struct Player;
struct Vector3;

// Actions handled here, by control index (see ksdk/input/controls.h).
constexpr int PLAYER_ACTION_LAST = 60;
// Two presses of a dead multiplayer player this far apart respawn it.
constexpr int PLAYER_RESPAWN_PRESS_MS = 1000;
// The failure click (2D, volume class 0).
constexpr int PLAYER_SOUND_FAIL_CLICK = 2;
// How far ahead of the eye a thrown weapon starts, and the remote charge's
// placing reach.
constexpr float PLAYER_LAUNCH_REACH = 2.0f;

// The control record a player's keys fill for its entity: the host's when
// it drives a vehicle or a turret, else its own (a gunner's too).
ControlInput *player_driven_controls(Entity *e);
// The fire entry: alternate 0 or 1; just_pressed on the frame the control went down.
void player_fire(Player *player, int alternate, bool just_pressed);
// After a shot: switches away from a weapon that has run dry.
void player_out_of_ammo(Player *player, int alternate);
// The first weapon of the player's preference order that is owned and has
// ammunition (or needs none); -1 when none.
int player_pick_next_weapon(Player *player);
// Action guards.
bool player_can_jump(const Player *player);
bool player_can_reload(const Player *player);
// The movement state of the player's entity from its situation and motion.
void player_choose_move_anim(Player *player);
// Where a thrown weapon starts: 90 % of the way to the first object mesh (in
// list order) or the nearest level face within 2 units ahead of the eye, else
// the end of that segment. True when something was hit.
bool player_launch_point(Player *player, Vector3 *out);
// True while either delayed-shot timer of the player's entity is set.
bool player_is_firing(const Player *player);
// The shots of an impact delay whose time has come (each frame, from player_do_frame).
void player_do_delayed_shots(Player *player);
// Forgets a dead player's first respawn press (start-up).
void player_respawn_press_reset();
