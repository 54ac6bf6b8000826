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
