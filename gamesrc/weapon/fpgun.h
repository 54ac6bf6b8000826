#pragma once
// The first-person gun ("fpgun.tbl"). (Least form until weapons land.)

struct Player;
struct WeaponInfo;

// Reads "fpgun.tbl".
void fpgun_table_load();
// Render the first-person view textures and the scope view.
void fpgun_render_hands(Player *player);
void fpgun_render_scope(Player *player);

struct Vector3;
// The muzzle of the player's first-person gun in world axes; false when the
// player's camera is not in first-person view. (Least form: there is no
// first-person gun yet.)
bool fpgun_get_muzzle(Player *player, Vector3 *out);
// The first-person gun is in that state (0 idle, 1 run, 2 loop_fire).
bool fpgun_in_state(const Player *player, int state);
// The point of the first-person mesh in hand where a spent clip leaves:
// "clip_eject_1", else "shell_eject_1"; kept in the type once found. -1 for a
// null type, without a mesh in hand or without either point.
int fpgun_clip_eject_tag(Player *player, WeaponInfo *weapon);
// The gun's frame for the local player.
void fpgun_process(Player *player);

// What the first-person gun is told when its entity reloads, holsters, draws,
// or enters and leaves a weapon's custom mode. (Least forms until the
// first-person gun lands: each is reported through gameplay_trace by its name.)
void fpgun_on_reload(Player *player);
void fpgun_on_holster(Player *player);
void fpgun_on_draw(Player *player);
void fpgun_custom_start(Player *player, int weapon_type);
void fpgun_custom_leave(Player *player, int weapon_type);

// The gun's part in the fire road. (Least forms until the first-person gun
// lands: no animation plays, so none blocks a shot and every length is 0.)
// The "fire" (alt: "alt_fire") animation starts; the fire_fail animation starts.
void fpgun_on_fire(Player *player, bool alt);
void fpgun_on_fire_fail(Player *player);
// Seconds the gun's animation of that action lasts for the weapon in hand.
float fpgun_action_seconds(const Player *player, const char *action);
// The gun is between weapons (one pending, or drawing or holstering), plays the
// custom-mode transition, or still shows the riot shield breaking.
bool fpgun_is_switching(const Player *player);
bool fpgun_in_custom_transition(const Player *player);
bool fpgun_shield_break_playing(const Player *player);
// The idle sway starts again from now.
void fpgun_idle_restart(Player *player);
