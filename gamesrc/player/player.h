#pragma once
// Players, their controls and "players.cfg".

#include <cstdint>
#include <vector>

#include "gamesrc/multi/net_stats.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/kstring.h"
#include "gamesrc/multi/psnet.h"
#include "ksdk/gr/grmode.h"
#include "ksdk/input/controls.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/timestamp.h"

struct Entity;
struct KMesh;
struct Vector3;
struct Matrix3;

// Player flag bits.
constexpr uint32_t PLAYER_FLAG_LOCAL = 0x10;
// Bits 13-16: the sides damage came from, for the HUD's indicator.
constexpr int PLAYER_DAMAGE_DIRECTION_SHIFT = 13;
// At most this many players play on one machine (split screen).
constexpr int PLAYER_MAX_LOCAL = 2;
// Longest name a player may take.
constexpr int PLAYER_NAME_MAX = 20;
// The uid of the first local player's entity (the second gets one more).
constexpr int PLAYER_ENTITY_UID = -999;
constexpr uint32_t PLAYER_FLAG_VIEWING_MONITOR = 0x8;
constexpr uint32_t PLAYER_FLAG_ALT_FIRE = 0x20;
constexpr uint32_t PLAYER_FLAG_KEEP_FADED = 0x80;
constexpr uint32_t PLAYER_FLAG_FADING_OUT = 0x100;
constexpr uint32_t PLAYER_FLAG_DELETE_AFTER_FADE = 0x200;
constexpr uint32_t PLAYER_FLAG_LEVEL_START_CLEAR = 0x400;
// The same bit while the player drives a vehicle with a cockpit; the use key
// could not get the player out of the vehicle.
constexpr uint32_t PLAYER_FLAG_DRIVING = 0x400;
constexpr uint32_t PLAYER_FLAG_EXIT_REFUSED = 0x800;
constexpr uint32_t PLAYER_FLAG_END_LEVEL_AFTER_FADE = 0x1000;

// Bits of PlayerNetData::flags.
constexpr uint32_t NETPLAYER_FLAG_SERVER_OWN = 0x1; // the server's own player
constexpr uint32_t NETPLAYER_FLAG_FROM_SERVER = 0x2;
constexpr uint32_t NETPLAYER_FLAG_WAITING_RELIABLE = 0x4;
constexpr uint32_t NETPLAYER_FLAG_IN_GAME = 0x8;
constexpr uint32_t NETPLAYER_FLAG_IN_LIMBO = 0x20;
constexpr uint32_t NETPLAYER_FLAG_TEAM_1 = 0x80;
constexpr uint32_t NETPLAYER_FLAG_RCON = 0x100;
// Network states.
constexpr int NETPLAYER_STATE_IN_GAME = 2;
// The size of each of a player's two packet batches.
constexpr int NETPLAYER_BATCH_SIZE = 512;

// The network record of a player: the fields the sockets, framing and
// batching use, and the rest of the record's fields as plain values.
struct PlayerNetData {
	NetAddress addr;
	uint32_t flags = 0;
	int32_t state = 0;
	int32_t reliable_socket = -1; // -1: none
	uint8_t id = 0;
	int32_t join_time = 0;
	NetStats stats;
	uint8_t unreliable_batch[NETPLAYER_BATCH_SIZE];
	int32_t unreliable_fill = 0;
	uint8_t reliable_batch[NETPLAYER_BATCH_SIZE];
	int32_t reliable_fill = 0;
	int32_t ping = 0;
	float packet_loss = 0.0f;
	int32_t max_update_rate = 0;
	int32_t obj_update_interval = 0;
	int32_t obj_update_timer = -1;
};

// Scores of a player.
struct PlayerScore {
	int16_t previous = 0;
	int16_t score = 0;
	int16_t captures = 0;
	uint8_t carries_flag = 0;
};

// The player record.
constexpr int PLAYER_GUN_HIT_DECALS = 25;

struct Player {
	// The circular list of all players.
	Player *next = nullptr;
	Player *prev = nullptr;
	// The network record (players made by player_create have one).
	PlayerNetData *net = nullptr;
	// The player's entity (-1 none).
	int entity_handle = -1;
	String name;
	// 0 red, 1 blue.
	uint8_t team = 0;
	// While set, the player's entity collides with the level.
	uint8_t collide = 1;
	PlayerScore *score = nullptr;
	Timestamp spawn_protection_timer;
	Timestamp fire_action_timer;
	Timestamp use_retry_timer;
	Timestamp gun_idle_timer;
	// No holstering while this runs; a weapon's custom mode is changing.
	Timestamp holster_timer;
	Timestamp custom_mode_timer;
	// On a server: a remote player's riot stick or flame weapon uses a clip
	// round each time this runs out while it fires.
	Timestamp clip_drain_timer;
	// The object being used (-1 none) and whether crouch is held.
	int used_object = -1;
	uint8_t crouch_held = 0;
	int view_layout = 0;
	int headlamp_light = -1;
	// The looping airless-room sound (-1 none).
	int room_sound = -1;
	float respawn_wait = 0.0f;
	int weapon_pref[32] = {};
	uint8_t charge_ready = 0;
	// The weapon that waits for the fire-action timer (-1 none).
	int pending_weapon = -1;
	// Zooming in (or zoomed), zooming back out, and the zoom factor (1..12
	// while zoomed, 0 when not).
	uint8_t zoom_in = 0;
	uint8_t zoom_out = 0;
	// A zoom toggle held back until the fire timer runs out; nothing in the
	// game sets it today, so the held alternate fire never zooms on its own.
	uint8_t zoom_pending = 0;
	float zoom = 0.0f;
	// Lock-on: the alternate-fire control is held for it, the lock is made,
	// the entity being locked (-1 none), when the lock is made, the next
	// target search and the next beep.
	uint8_t lock_active = 0;
	uint8_t lock_locked = 0;
	int lock_target = -1;
	Timestamp lock_timer;
	Timestamp lock_search_timer;
	Timestamp lock_beep_timer;
	int camera_slot = 0;
	uint32_t flags = 0;
	// Follows the crouch control.
	uint8_t crouched = 0;
	uint8_t scope_active = 0;
	// The scanner view of a weapon with a scanner is on (the HUD steps aside).
	uint8_t scanner_on = 0;
	// The scanner's colour of the body being drawn; the infrared view showed
	// nothing last time; the 64 x 64 bitmap that receives the scanner or
	// infrared picture (-1 none yet); the infrared update's frame count and
	// weapon.
	Color scanner_color = Color(0, 0, 0, 255);
	uint8_t ir_blank = 0;
	int view_bitmap = -1;
	int ir_frame_count = 2;
	int ir_weapon = -1;
	// Display options ("players.cfg" option bits 6 to 9): the HUD at all, its
	// health group, its ammunition group, and persona messages.
	uint8_t hud_shown = 1;
	uint8_t hud_health_shown = 1;
	uint8_t hud_ammo_shown = 1;
	uint8_t persona_shown = 1;
	// The weapon's reticle is drawn ("players.cfg" option bit 10).
	uint8_t reticle_shown = 1;
	// The first-person gun is drawn ("players.cfg" option bit 2).
	uint8_t fpgun_shown = 1;
	// The vertical-control flags that player_read_controls sets: jump and
	// crouch also drive the up and down movement.
	bool jump_is_up = false;
	bool crouch_is_down = false;
	ControlBindings controls;
	// The player's share of the screen and its field of view (degrees).
	int view_x = 0, view_y = 0, view_w = 640, view_h = 480;
	float fov = 90.0f;
	// Set while the scope view is rendered into its texture.
	uint8_t scope_rendering = 0;
	// The scope's own bitmap (-1 none).
	int scope_bitmap = -1;
	// The fade to black: its clock (the blackness 0..255 the renderer advances;
	// 0 no fade), the seconds a whole fade takes, and what runs when the screen
	// has gone black (null: nothing).
	float fade_time = 0.0f;
	float fade_duration = 1.0f;
	void (*fade_done)(Player *player) = nullptr;
	// The entity class of the player's entity and, in a multiplayer game, its
	// multiplayer character.
	int entity_class = 0;
	int multi_character = 0;
	// Non-zero for each item class (by index, all 96 of "items.tbl") the
	// player took: keys and other carried items, and the weapons that weapon
	// stay keeps for others. Saved games keep the first 32.
	uint8_t items[96] = {};
	// The sides (1, 2, 4, 8) from which damage came, for the HUD's indicator.
	uint32_t damage_direction_flags = 0;
	// The HUD's damage arrows, one per side bit: 1.0 when hit, fading by the
	// frame time to 0.
	float damage_intensity[4] = {};
	// The screen flash: its colour and alpha (0..255), faded each frame.
	uint8_t screen_flash_r = 0, screen_flash_g = 0, screen_flash_b = 0;
	int screen_flash_alpha = 0;
	// First-person footsteps: the distance walked and climbed since the last
	// step, and the side of the next one (the pan's sign).
	float step_walked = 0.0f, step_climbed = 0.0f;
	float step_pan_sign = 1.0f;
	// The goggle view: 0 off, 1 on, 2 its second variant. Death switches it off.
	uint8_t goggles = 0;
	// The split-screen game's view value of this player; death resets it.
	int splitscreen_view = 0;
	// A split-screen player waits to come back into the game.
	bool splitscreen_respawn_pending = false;
	// A multiplayer death turns the view to the body and keeps it there for
	// the timer's second.
	uint8_t death_view = 0;
	Timestamp death_view_timer;
	// The first-person mesh in hand (null: none) and the mesh whose prop
	// points below were looked up.
	KMesh *fpgun_hand_mesh = nullptr;
	KMesh *fpgun_tag_mesh = nullptr;
	// The gun's pose this frame in world axes (kept in saved games).
	Matrix3 fpgun_view_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Vector3 fpgun_view_pos = {0, 0, 0};
	// Prop points of the mesh in hand: "Muzzle_1", "Muzzle_2", "ammo_digit_1",
	// "ammo_digit_2", "pivot_1" (-1 none).
	int fpgun_muzzle_tag = -1, fpgun_muzzle2_tag = -1;
	int fpgun_digit1_tag = -1, fpgun_digit2_tag = -1;
	int fpgun_pivot_tag = -1;
	// The weapon whose mesh is in hand (-1 none), the one that comes up after
	// the holster action (-1 none) and the short wait before it does.
	int fpgun_weapon = -1;
	int fpgun_pending_weapon = -1;
	Timestamp fpgun_switch_timer;
	// The gun is not drawn for one frame after a switch.
	uint8_t fpgun_skip_frame = 0;
	// The riot stick's next spark; when the silencer state is read again and
	// whether the silencer shows; after a draw, when the detonator may go back
	// to the charges.
	Timestamp riot_spark_timer;
	Timestamp silencer_check_timer;
	uint8_t silencer_on = 0;
	Timestamp detonator_timer;
	// Seconds since the gun's last shot.
	float fpgun_fire_time = 0.0f;
	// The camera's pose last frame (a moved camera puts off the idle fidget).
	Vector3 fpgun_cam_pos = {0, 0, 0};
	Matrix3 fpgun_cam_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// The state cross-fade: its length (0 none) and time into it; the state
	// entries shown and faded to (-1 none).
	float fpgun_blend_time = 0.0f, fpgun_blend_elapsed = 0.0f;
	int fpgun_state = -1, fpgun_next_state = -1;
	// The sounds of the gun's actions still playing, by action (-1 none).
	int gun_action_sound[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
	// Set when the player's entity lands from a fall; the first-person gun
	// plays its jump for it and clears it.
	uint8_t landed = 0;
	// Options: crouch toggles instead of being held; an empty weapon switches
	// to the next; that switch passes over weapons that hurt their user.
	uint8_t crouch_toggle = 0;
	uint8_t autoswitch_empty = 1;
	uint8_t avoid_self_damage = 0;
	// Options of the settings file: the weapons eject shell casings; the text
	// of spoken level messages is shown.
	uint8_t shell_casings = 1;
	uint8_t subtitles_shown = 1;
	// A value in 0..1 the settings file keeps for the player.
	float unit_setting = 0.5f;
	// 1 when the grenade in hand was thrown with the alternate control.
	int grenade_alt_throw = 0;
	// The view of a vehicle with several (0..3).
	uint8_t vehicle_view = 0;
	// Marks on the first-person gun where the held riot shield was hit:
	// mesh-decal handles, -1 for a free slot.
	int gun_hit_decals[PLAYER_GUN_HIT_DECALS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
						     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
	// The held riot shield has broken: its break effect plays in front of the
	// gun until it ends and the shield is gone. Where the shield was in the
	// gun's hands at its last drawing, and where it was when it broke.
	uint8_t shield_broken = 0;
	Vector3 fpgun_shield_pos = {0, 0, 0};
	Matrix3 fpgun_shield_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Vector3 shield_drop_pos = {0, 0, 0};
	Matrix3 shield_drop_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// The last view point worked out for the vehicle view, and the vehicle
	// mesh points of views 1..3 (-1 until looked up).
	Vector3 vehicle_view_pos = {0, 0, 0};
	Matrix3 vehicle_view_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	int vehicle_view_points[3] = {-1, -1, -1};
};

// The first-person gun's one-shot actions.
enum FpgunAction {
	FPGUN_FIRE,
	FPGUN_ALT_FIRE,
	FPGUN_FIRE_FAIL,
	FPGUN_IDLE_1,
	FPGUN_IDLE_2,
	FPGUN_IDLE_3,
	FPGUN_DRAW,
	FPGUN_HOLSTER,
	FPGUN_RELOAD,
	FPGUN_JUMP,
	FPGUN_CUSTOM_START,
	FPGUN_CUSTOM_LEAVE,
	FPGUN_ACTIONS
};
// The weapon action names of the gun's actions, by action.
extern const char *const fpgun_action_names[FPGUN_ACTIONS];

// The object the orbit and fixed cameras look at (-1 none; a debugging aid that
// nothing in the game sets).
extern int player_debug_target;

extern Player *player_local;
// The local players in order of creation and their count.
extern Player *player_local_table[PLAYER_MAX_LOCAL];
extern int player_local_count;
bool player_is_local(const Player *player);
// Replaces the local player's name: trimmed, 1..20 characters, "%" and "\"
// become "_". False (with a message) for an empty or too long name.
bool player_set_name(const char *name);
struct EntityClass;
// Appends a red and a blue skin to the class from one mesh's textures
// (<base>_red.tga / <base>_blue.tga; "r.tga"/"b.tga" for mip textures; a file
// that cannot be found keeps the texture it replaces). The first pair is named
// "default_red" / "default_blue". False, adding nothing, when the class has no
// room for two more skins.
bool player_add_team_skin_pair(EntityClass *cls, const String *textures, int count);
// Builds the team skins of the character's class from the entity's meshes.
void player_apply_team_skin(int character, Entity *entity);
// The skin of the player's multiplayer character on its entity: the
// character's own skin, in a team game its red or blue variant.
void player_set_character_skin(const Player *player, Entity *entity, int character);
// The texture names of one mesh of a base character (at most
// ENTITY_SKIN_TEXTURES, in material order) and their count.
struct Submesh;
void mesh_get_texture_array(const Submesh *mesh, int *count, String *textures);
// The per-frame step of one local player.
void player_do_frame(Player *player);
// The player whose entity has the handle, or null.
Player *player_from_entity_handle(int handle);
// Whether the player holds an item of the class (false for a class outside
// the 32 the player record keeps).
bool player_has_item(const Player *player, int item_class);

struct Vector3;
// The side of the player's entity from which the direction comes (1, 2, 4 or 8
// in the entity's frame; 15 without a horizontal part; 0 without an entity).
int player_damage_direction(const Player *player, const Vector3 &direction);
// Adds the side bits to the player's damage indicator.
void player_add_damage_direction(Player *player, int bits);
// The first player of the circular player list (null when empty).
extern Player *player_list;
// The players in list order, taken before a walk that may delete some.
std::vector<Player *> player_list_snapshot();
// Set while the weapon-selection display is up.
extern bool player_weapon_select_active;

// Empties the player list and, except on a dedicated server, creates the local
// player; the players are deleted at exit (player_shutdown).
void player_init();
void player_shutdown();
// A new player with its network record, linked at the end of the player list;
// a local one becomes the local player when there is none.
Player *player_create(bool is_local);
// Unlinks and frees a player. In a multiplayer game a server first closes
// the player's reliable socket and every reliable socket to its address,
// without a close packet.
void player_delete(Player *player);
// True when the pointer is a player in the player list.
bool player_in_list(const Player *player);
// Player set-up for a new level (the last two only when not restoring a level).
void player_level_start();
void player_level_init();
// Each local player's step: HUD, first-person gun or cockpit, delayed shots.
void player_do_frame_all();

// Reads "players.cfg" into the player's settings; writes it from them.
// False when the file is missing, short or of another version (removed then),
// or cannot be written (gamesrc/player/players_cfg.h).
bool players_cfg_read(Player *player);
bool players_cfg_write(Player *player);

// Creates the player's entity; a body that cannot be made ends the program.
Entity *player_spawn_entity(Player *player, int entity_class, const Vector3 *pos, const Matrix3 *orient,
			    int multi_character);
// The same, but null when the body cannot be made (a restore falls back on
// the level's own start rather than ending the game).
Entity *player_try_spawn_entity(Player *player, int entity_class, const Vector3 *pos, const Matrix3 *orient,
				int multi_character);
// True when the player or its entity is missing.
bool player_has_no_entity(const Player *player);
// True when the player's entity carries the dead flag.
bool player_is_dead(const Player *player);
// True when the player's entity may crouch.
bool player_can_crouch(const Player *player);
// The zoom factor of the local player (0 when not zoomed, and for anyone
// else); a zoom whose bytes are both clear, or of a dying body, is reset first.
float player_get_zoom(const Player *player);
// Zooming in; the lock is made (the HUD's locked reticle); the lock-on
// control is held.
bool player_is_zoomed(const Player *player);
bool player_is_scanner_on(const Player *player);
bool player_lock_active(const Player *player);
// No zoom; no lock (the next target search at once).
void player_reset_zoom(Player *player);
void player_reset_lock(Player *player);

// Reads the controls for the player's entity or vehicle and performs the actions.
void player_read_controls(Player *player);
// Performs the action of control 0..60.
void player_do_action(Player *player, int action, bool just_pressed);
// Free flight: a body that runs, climbs or falls takes off; a flying one
// drops again only with ground within 1000 units below it.
void player_toggle_fly(Player *player);
// The default end of a fade: requests state 13 and stops the sounds.
void player_fade_default_done(Player *player);
// Sets the player's view rectangle and field of view from a layout (0..7; any
// other value only notes the layout), or directly.
void player_set_view_layout(Player *player, int layout);
void player_set_view_rect(Player *player, int x, int y, int w, int h, float fov);

// Player flag 8: the player looks through a monitor.
bool player_is_viewing_monitor(const Player *player);
void player_set_viewing_monitor(Player *player);
void player_clear_viewing_monitor(Player *player);
// The view point of the vehicle's view mesh (position and orientation in and out).
void player_vehicle_view_point(Player *player, Entity *vehicle, Vector3 *pos, Matrix3 *orient);

// Draws the first-person weapon, or what the player carries when the weapon
// isn't drawn.
void player_render(Player *player);
// Draws the corpse the player's entity carries at its carry point (hidden
// from its room; drawn only when the player isn't looking out of his own
// eyes, or into a monitor).
void player_render_carried(Player *player);
// Draws the weapon-selection display while its timer runs.
void player_render_weapon_select();
// Draws and fades the player's screen flash.
void player_screen_flash_render(Player *player);

// The red full-screen flash of a hurt local player (also reported through
// gameplay_trace).
void player_flash_red();
// The player's entity has died: in multiplayer it goes into the ring of dead
// entities (so a kill by a body that is gone is still credited), and the
// player has no entity.
void player_on_entity_died(Player *player);
// The ring of the last 64 dead entities with their players' ids.
void player_record_dead_entity(Player *player);
// The id of the player whose dead entity had that handle; 255 when unknown.
int player_id_of_dead_entity(int entity_handle);
void player_reset_dead_entity_ring();
// Adds to the player's score (in team deathmatch a single point also counts
// for the player's team), to its flag captures; zeroes both and the flag mark.
void player_add_score(Player *player, int n);
void player_add_captures(Player *player, int n);
void player_reset_score(Player *player);
// Deletes every player but the local one.
void player_delete_all_remote();
// Starts the fade to black over the seconds; done (null: the default end) runs
// when the screen has gone black.
void player_start_fade(Player *player, float seconds, void (*done)(Player *player));
// Kills the player's own entity (in multiplayer through the server).
void player_kill_self(Player *player);
// The headlamp's light, 14 units along the eye (or just short of what the ray
// meets), while the entity's headlamp is on.
void player_update_headlamp(Player *player);
// The looping sound of an airless room without armour.
void player_update_room_sound(Player *player);
// Plays the gun's action 0..11 with its foley (local player only).
void fpgun_play_action(Player *player, int action);
// Whether the first-person gun shows (else the vehicle's cockpit).
bool player_shows_fpgun(const Player *player);
// What the use key does for the player (the retry timer calls it again).
void player_use(Player *player);
// The gun's per-frame zoom, lock-on and scanner steps.
void player_update_zoom(Player *player);
void player_update_lock(Player *player);
void player_update_scanner(Player *player);

// Starts the local players' protection timer at a level start (0: it has run out
// at once, so the level's first damage counts).
void player_action_timer_start(int ms);

// Weapon selection. A weapon is pending while the gun holsters the old one.
bool player_weapon_switch_pending(const Player *player);
// Asks for a weapon change (owned, or any when forced): the gun holsters the
// weapon in hand (unless skip_holster) and draws this one.
void player_select_weapon(Player *player, int weapon_type, int skip_holster, int force);
// Makes the weapon current at once (the end of the gun's switch, a spawn).
void player_set_weapon(Player *player, int weapon_type);
// Gives the weapon with that much ammunition (at most its maximum) and a full clip.
void player_give_weapon(Player *player, int weapon_type, int ammo);
void player_select_if_owned(Player *player, int weapon_type);
// The secondary weapon: the next owned one of the "#Secondary Weapons" section
// after the one held (index order, round within the section; the failure
// click when there is no other), or an owned weapon made the secondary one.
void player_next_secondary_weapon(Player *player);
void player_set_secondary_weapon(Player *player, int weapon_type);
// The weapon of the highlighted row of the selection display (-1 none).
int player_weapon_select_highlighted(const Player *player);
// The display closes and forgets its row.
void player_weapon_select_reset();
// Category 0..3 (the category keys) or -1 (the next weapon); the previous weapon.
void player_cycle_weapon(Player *player, int category, bool play_sound);
void player_cycle_weapon_back(Player *player, int category = -1, bool play_sound = true);
// Whether the cycle may stop at the row for category c when key (a category
// key, or -1 for next/previous) was pressed.
bool player_weapon_selectable(const Player *player, int row, int category, int key);
// Clip and pool of the weapon (a live remote charge counts one; the riot
// stick never reads empty); -1 for a null player.
int player_get_ammo_count(const Player *player, int weapon_type);
// The weapon's slot in the player's preference order; -1 none.
int player_weapon_pref_slot(const Player *player, int weapon_type);
// The weapon fired: the vehicle's or turret's the entity rides, else its own; -1 none.
int player_get_current_weapon(const Player *player);
// The use key's action (also what a server runs for a client's use key):
// nothing for a null player, else player_use.
void player_use_key(Player *player);
// The local player tries player_use_local first; then single player or a
// server runs player_use_general, a multiplayer client sends the key.
// player_use_local: carried bodies, monitors, medics, remote charges,
// characters that answer and sounding props; whether it handled the key.
// player_use_general: leaving and entering vehicles and turrets, else the
// use-key triggers, else the failure click.
bool player_use_local(Player *player, Entity *entity);
void player_use_general(Player *player, Entity *entity);
// Looks through the monitor (sound 37) and leaves it again.
void player_start_viewing_monitor(Player *player, int monitor_handle);
void player_stop_viewing_monitor(Player *player);
// The entity whose eye the player's camera shows: a viewed monitor's camera,
// an entity set as the view, else the player's own (null when none).
Entity *player_get_view_entity(Player *player);
// A vehicle's eye limits from its class, and a gunner rider's fixed limits
// (about 20 degrees down to 50 up, straight ahead): on entering and when a
// restored rider is seated again.
void player_seat_eye_limits(Entity *vehicle, Entity *rider);
// A vehicle that may not be entered (second entity flag word, 0x800).
bool player_is_vehicle_blocked(const Entity *entity);
// The zoom, lock-on view and scanner switches of the weapon in hand (each
// reported through gameplay_trace).
void player_toggle_zoom(Player *player);
void player_toggle_lock_view(Player *player);
void player_toggle_scanner(Player *player);

// The player's screen flashes in the colour at the alpha (0..255); the flash
// fades by 170 alpha a second (player_screen_flash_render).
void player_screen_flash(Player *player, int r, int g, int b, int alpha);
