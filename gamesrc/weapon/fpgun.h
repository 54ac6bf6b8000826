#pragma once
// The first-person gun: the local player's weapon and arms drawn in front of
// the eye. "fpgun.tbl" names the arm skins of the player characters; each
// player weapon gets one character mesh (its "$1st Person Mesh:"), posed at the
// eye every frame, playing the weapon's looping states (idle, run, loop_fire)
// with 0.2 s cross-fades and its one-shot actions (fire, reload, draw,
// holster, ...), and carrying out the timed half of a weapon switch. Only the
// local player has a gun: every call for another player does nothing and
// answers false.

#include <cstdint>

#include "ksdk/os/kstring.h"

class TableParser;
struct KMesh;
struct Matrix3;
struct Player;
struct Vector3;
struct WeaponInfo;

constexpr int FPGUN_TYPES_MAX = 256;
// The team value of the arms in their plain colour.
constexpr int FPGUN_TEAM_PLAIN = 999;

// Bitmaps of an "fpgun.tbl" entry: the plain texture, then its blue and red
// team variants, each for hand, forearm and bicep.
enum FpgunSkinPart { FPGUN_HAND, FPGUN_FOREARM, FPGUN_BICEP, FPGUN_SKIN_PARTS };
enum FpgunSkinColour { FPGUN_PLAIN, FPGUN_BLUE, FPGUN_RED, FPGUN_SKIN_COLOURS };

struct FpgunType {
	String name;
	// A character mesh.
	String model;
	int bitmaps[FPGUN_SKIN_COLOURS][FPGUN_SKIN_PARTS] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
};
extern FpgunType fpgun_types[FPGUN_TYPES_MAX];
extern int num_fpgun_types;

// The looping states, by number; a weapon lists its "+State:" entries in this order.
enum FpgunState { FPGUN_STATE_IDLE, FPGUN_STATE_RUN, FPGUN_STATE_LOOP_FIRE, FPGUN_STATES };
// Seconds of a cross-fade between two states.
constexpr float FPGUN_FADE_SECONDS = 0.2f;
// A pending weapon comes up this long after its holster action ends.
constexpr int FPGUN_SWITCH_MS = 150;

// Start-up: opens and reads "fpgun.tbl" (fatal "Unable to open fpgun.tbl");
// the reader of an opened table (fatal "Too many fpgun types in fpgun.tbl!"
// at the 257th entry); empties the table.
void fpgun_table_load();
void fpgun_table_read(TableParser &tp);
void fpgun_table_clear();
// The entry of that name (case ignored); -1 none.
int fpgun_find_custom(const char *name);
// Start-up: the bitmaps and meshes the gun's drawing and the scopes use;
// fpgun_shutdown forgets them once the bitmap manager and the mesh library
// have let them go.
void fpgun_init();
void fpgun_shutdown();

// The per-weapon first-person meshes of the cycle slots: built once (not on a
// dedicated server) until fpgun_set_team releases them. Each mesh is made
// resident: it stays through level changes.
void fpgun_apply_skins();
void fpgun_set_team();
// A character mesh of the entry's model with its arm textures swapped for
// the colour of the team (0 red, 1 blue, 999 plain); null when the model
// cannot be made.
KMesh *fpgun_build_custom_mesh(int type, int team);
// The weapon's own "$1st Person Mesh:"; null when it has none or it cannot be made.
KMesh *fpgun_build_default_mesh(int weapon_type);
// The mesh for that weapon, now the one in hand (see the switch rules in
// fpgun.cpp); fatal "Failed to load weapon mesh!" when a weapon that names a
// first-person mesh has none.
KMesh *fpgun_load_mesh(Player *player, int weapon_type);
// Loads the weapon's mesh ahead of its first drawing.
void fpgun_preload_anims(Player *player, int weapon_type);

// Loads the mesh, chooses the state and sets the state weights of the fade.
void fpgun_set_weapon(Player *player, int weapon_type);
// Fades to the state (FpgunState); a state the weapon lacks falls back on idle.
void fpgun_set_state(Player *player, int state);
// The gun is in that state (0 idle, 1 run, 2 loop_fire).
bool fpgun_in_state(const Player *player, int state);
// While that action's animation has time left; its length in seconds (0 none).
bool fpgun_action_playing(const Player *player, int action);
float fpgun_action_length(const Player *player, int action);
float fpgun_state_length(const Player *player, int state);
// Seconds the gun's animation of the action of that name lasts for the weapon in hand.
float fpgun_action_seconds(const Player *player, const char *action);
// "reload", "fire" or "alt_fire" plays, or the riot stick fires continuously.
bool fpgun_busy(const Player *player);
// "holster" or "draw" plays.
bool fpgun_switching(const Player *player);
// A weapon is pending, or "holster" or "draw" plays.
bool fpgun_weapon_changing(const Player *player);
// "custom_start" or "custom_leave" plays.
bool fpgun_in_custom_transition(const Player *player);
// The riot shield's break effect still plays.
bool fpgun_shield_break_playing(const Player *player);

// The muzzle ("Muzzle_1"; "Muzzle_2" for the special machine pistol) at the
// gun's pose in world axes; false without a mesh in hand or such a point.
bool fpgun_get_muzzle(Player *player, Vector3 *pos, Matrix3 *orient = nullptr);
// The point of the first-person mesh in hand where a spent clip leaves:
// "clip_eject_1", else "shell_eject_1"; kept in the type once found. -1 for a
// null type, without a mesh in hand or without either point.
int fpgun_clip_eject_tag(Player *player, WeaponInfo *weapon);

// The idle fidget comes again in 20..40 s.
void fpgun_restart_idle_timer(Player *player);
// The local player's charge in hand shows again.
void fpgun_request_redraw();
// At player creation, at spawn, at level reset.
void fpgun_player_init(Player *player);
void fpgun_player_reset(Player *player);
// A hit on the held riot shield (the shield clutter, the hit's world
// position) leaves a mark, drawn with the gun: a decal on the shield's own
// mesh (its faces drawn with "riotshield1.tga" that look along the shield's
// -x axis), in the first free of the player's slots; with none free, nothing.
struct Object;
constexpr float FPGUN_HIT_DECAL_MIN = 0.055f, FPGUN_HIT_DECAL_MAX = 0.08f;
void fpgun_add_hit_decal(Player *player, Object *shield, const Vector3 &hit_pos);
// Frees the marks the riot shield's hits left on the gun (every slot).
void fpgun_free_hit_decals(Player *player);
// The held riot shield has broken: its break effect starts and plays in front
// of the gun; when it ends the shield is gone and the next weapon comes up.
void fpgun_shield_broken(Player *player);
// The riot-shield clutter the player's entity carries while it holds the
// riot shield; else null.
Object *player_riot_shield_object(Player *player);
void fpgun_level_reset();
// The weapon that comes up after the holster action.
void fpgun_set_pending_weapon(Player *player, int weapon_type);

// The gun's frame for the local player.
void fpgun_process(Player *player);
// Draws the gun (or, zoomed, the scope) after the world; true when the gun was drawn.
bool fpgun_render(Player *player);
// The rail gun's flash over the view (0..1) t seconds after a shot: up over
// 0.2 s, down by 0.4 s.
float fpgun_rail_flash(float t);
struct Room;
// One puff of the rail gun's cooling smoke.
void fpgun_rail_smoke_puff(const Vector3 &pos, float radius, Room *room);
// The scope overlays of the sniper rifle and of the other zooming weapons.
void fpgun_draw_sniper_scope(Player *player);
void fpgun_draw_assault_scope(Player *player);
// The infrared view and the scanner view of the weapons that have them: each
// draws a 64 x 64 picture in the screen's corner and keeps it in the
// player's view bitmap (the infrared one also on the weapon's "screen.tga").
void fpgun_render_hands(Player *player);
void fpgun_render_scope(Player *player);
// The scanner's colour of flesh at that squared distance (within 30): the
// living red, corpses purple, both fading with distance.
struct Color;
Color fpgun_scanner_color(float distance_sq, bool corpse);
// The infrared colour of a heat value: far colour to close colour to white.
Color fpgun_ir_color(float heat);
// Console handlers of the infrared colours (debug aids bound to no command):
// "irc" takes six integers, the close colour then the far one; the other two
// take three, the close or the far colour alone. Each value is held to 0..255;
// a line short of integers changes nothing. Help prints the usage.
void fpgun_irc_cmd();
void fpgun_irc_close_cmd();
void fpgun_irc_far_cmd();
// The infrared view starts again; the view bitmap is freed (player deletion).
void fpgun_ir_reset(Player *player);
void fpgun_release_view_bitmap(Player *player);

// Events from the player and entity code.
void fpgun_on_fire(Player *player, bool alt);
void fpgun_on_fire_fail(Player *player);
void fpgun_on_reload(Player *player);
void fpgun_on_holster(Player *player);
void fpgun_on_draw(Player *player);
void fpgun_custom_start(Player *player, int weapon_type);
void fpgun_custom_leave(Player *player, int weapon_type);
