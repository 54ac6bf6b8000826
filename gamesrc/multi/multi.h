#pragma once
// Multiplayer: the game state, its frame and the calls other parts make into it.
#include <cstdint>
#include <vector>

#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"

#include "gamesrc/multi/psnet.h"

class CmdlineOption;
struct Player;
struct Vector3;

// -lanonly: list only servers on the local network; -trackerip <address>: the
// game tracker to use.
extern CmdlineOption cmdline_lanonly;
extern CmdlineOption cmdline_trackerip;

// Opens the multiplayer log and writes its header line; writes the closing line and closes it.
void multi_log_open();
void multi_log_close();
// Reads "pc_multi.tbl" (fatal when missing), sets the multiplayer defaults and
// loads the server-not-responding icon.
void multi_init();
// The number of characters in "pc_multi.tbl".
int multi_character_count();
// Starts a multiplayer game (once; again only after multi_stop): as a client
// with its server's address (the reliable connection is made here and may
// block), or as a server (the role flags are the caller's).
void multi_start(bool client, const NetAddress *server);
// A server's game starts: this machine serves it and a new game's load state
// loads the queued level.
void multi_server_start_game();
// Leaves and stops a started multiplayer game; nothing when none was started.
void multi_stop();
// Empties the server name (at exit).
void multi_shutdown();
// Starts this machine as a dedicated server with its settings file
// (gamesrc/multi/dedicated.h) and queues its first level.
void multi_dedicated_start();
// The multiplayer frame's switch.
void multi_set_active();
void multi_set_inactive();
// Advances the level rotation (wrapping) and queues its level; nothing for an
// empty rotation.
void multi_next_level();
// The next free network id from where the last search stopped; never 0xFF
// (no player). 0xFF only when all 255 are taken.
uint8_t multi_alloc_player_id();
// True when the settings value "UpdateRate" is set and not 0.
bool multi_update_rate_is_set();
// Flags the player's entity for deletion, sends its batches and deletes it.
void multi_remove_player(Player *player);
// The local player's name to everyone (server) or to the server (client).
void multi_send_name_change();
// An object update came from the server: it is alive for 450 ms more.
void multi_server_alive();
// A client's check in a played level: the icon after 450 ms of silence, the
// question 20 s later (once per silence).
void multi_check_server_alive();
// True when a limit of the game ends the level (server).
bool multi_level_end_check();
// "DM", "CTF", "TeamDM" (any case) -> 0, 1, 2; -1 for anything else.
int multi_game_type_from_name(const char *name);
// A localised text by number, the English one when the table lacks it.
const char *multi_text(int id, const char *english);
// The popup with a title and text, and buttons (count 0: one OK button). Its
// text also goes to the console.
using PopupCallback = void (*)();
void multi_popup(const char *title, const char *text, int count, const char *const *buttons,
		 const PopupCallback *callbacks);
// A refused packet: counted for its sending player by type, or in one counter
// for senders that are not players.
void multi_count_refused(int type, Player *sender);
int multi_refused_from_unknown();
void multi_reset_refused();
// The ban list's check of a joining address (the ban list installs it at
// start-up; with none installed nobody is banned).
void multi_set_ban_check(bool (*check)(const NetAddress &));
bool multi_is_banned(const NetAddress &addr);

// Work of the other parts of the multiplayer game, called where it belongs.
void multi_send_players_list(Player *player);
void multi_send_netgame_update();
// Server: team_score to that player, or to every player in the game (null).
void multi_send_team_score(Player *player = nullptr);
void multi_update_obj_interval(Player *player);
void multi_server_send_obj_updates();
void multi_client_send_obj_update();
void multi_send_item_updates();
void multi_powerup_expire();
void multi_tracker_poll();
void multi_tracker_goodbye();
void multi_preload_characters();
void multi_release_characters();
void multi_ctf_level_init();
int multi_pick_team();
void multi_balance_teams();
void multi_hud_clear_messages();

// The multiplayer frame and the file-transfer pump.
void multi_do_frame();
void xfer_do_frame(); // gamesrc/multi/xfer.h
void multi_interpolate_all();
void multi_history_advance_all();

// True while the chat entry line is open (only in a multiplayer game).
bool multi_chat_is_active();
// Edits, cancels or sends the chat line.
void multi_chat_key_callback(int key);
// Opens the chat line to everybody (0) or to the team (1).
void multi_chat_begin(int mode);

struct Entity;
struct Matrix3;
struct Player;
struct Vector3;
// Respawns: the server's respawn of a player, a client's request for its own,
// and the split-screen respawn.
void multi_respawn_player(Player *player);
void multi_send_respawn_request(int character, int player_id);
// Client: the use key goes to the server as use_key_pressed with the player's
// id.
void multi_send_use_key(int player_id);
void multi_splitscreen_begin_respawn(Player *player);
// Sends a shot of the entity: a client its own entity's to the server, a
// server a player's shot to every other player in the game.
void multi_send_weapon_fire(Entity *entity, const Vector3 &pos, const Matrix3 &orient, int weapon_type, bool alt);
// Whether the entity may act on a shot in a multiplayer game: always.
bool multi_entity_fire_allowed(const Entity *entity);

struct Weapon;
// A server's lag compensation of a fast shot: the rewind table is emptied; an
// entity goes into it with the pose its own history held at the stamp (the
// time at which the shooter saw it); the projectile is tested against the
// rewound entities; an entity is put at the newest sample of its own history
// (its position, orientation and eye).
void multi_rewind_reset();
void multi_rewind_entity(Entity *entity, uint16_t stamp);
// The test is true when an object stopped the projectile (it did not go
// through), with the point where it stopped in *stopped_at.
bool multi_rewind_hit_test(Entity *shooter, Weapon *projectile, Vector3 *stopped_at = nullptr);
void multi_entity_apply_history_pose(Entity *entity);

// Netgame option flags.
constexpr uint32_t NETGAME_SCOREBOARD_ALWAYS = 0x1;
constexpr uint32_t NETGAME_ACCEPTS_JOINS = 0x2;     // set when a level has started
constexpr uint32_t NETGAME_LEVEL_CHANGING = 0x4;    // a level change is under way
constexpr uint32_t NETGAME_RANDOM_ORDER = 0x8;      // the rotation is shuffled when it wraps
constexpr uint32_t NETGAME_WEAPONS_STAY = 0x10;
constexpr uint32_t NETGAME_FORCE_RESPAWN = 0x20;
constexpr uint32_t NETGAME_TEAM_DAMAGE_TOO = 0x40;  // set and cleared with NETGAME_TEAM_DAMAGE
// (0x80 and 0x100, half and full fall damage, are in gamesrc/object/obj_damage.h.)
constexpr uint32_t NETGAME_TEAM_DAMAGE = 0x200;
constexpr uint32_t NETGAME_TRACKER_LISTED = 0x400;
constexpr uint32_t NETGAME_BALANCE_TEAMS = 0x2000;

constexpr int NETGAME_MAX_PLAYERS = 32;
constexpr int NETGAME_NAME_SIZE = 260;

// The current multiplayer game: its settings (server name, password, game
// type, flags, limits, level rotation, server address) and this machine's
// part in it (running, server, dedicated, started, the frame switch, the
// client's server-not-responding state). Outside a game every role flag is
// clear, so the game reads single player.
struct Netgame {
	bool active = false;              // a multiplayer game runs
	bool server = false;              // this machine serves it (else it is a client)
	bool dedicated = false;           // a server without a local player
	bool started = false;             // multi_start ran (multi_stop undoes it)
	bool frame_active = false;        // multi_do_frame works
	bool weapons_multi = false;       // weapons carry their multiplayer values
	bool splitscreen = false;         // the split-screen game of two local players
	bool splitscreen_pending = false; // its start is pending
	bool updates_stalled = false;     // a client had no object update for 450 ms (the icon)
	bool stall_asked = false;         // the not-responding question was asked in this silence
	bool local_in_limbo = false;      // the local player's limbo bit
	int local_net_flags = 0;          // the local player's network flags
	int local_player_id = 0;          // the local player's network id
	int game_type = 0;                // 0 deathmatch, 1 capture the flag, 2 team deathmatch
	uint32_t netgame_flags = 0;       // NETGAME_* bits
	bool team_damage = false;         // team damage outside the flags (tests, split screen)
	// The client option: other players' fast projectiles hit no object on
	// this machine (the server judges their hits).
	bool skip_remote_projectiles = true;
	int kill_count = 0;               // deaths of players' entities this level (server)
	String server_name;
	String password; // empty: none
	char rcon_password[17] = "";
	int max_players = NETGAME_MAX_PLAYERS;
	float time_limit = -1.0f; // seconds; 0 or less: none
	int kill_limit = -1;
	int capture_limit = 0;
	// The game settings' carve limit: a server refuses craters once this many
	// carves started in the level (0 refuses every crater).
	int delvex_limit = 64;
	// The red (0) and blue (1) team scores of a team game.
	int team_score[2] = {};
	int rotation_index = -1; // -1 before the first level
	std::vector<String> rotation;
	uint8_t next_id = 0; // where the search for a free network id starts
	// The level being played and its checksum (0: not computed yet), and its
	// elapsed time in seconds.
	char level_name[NETGAME_NAME_SIZE] = "";
	uint32_t level_checksum = 0;
	float level_time = 0.0f;
	char server_level[NETGAME_NAME_SIZE] = ""; // the level name the server sent
	uint32_t server_level_checksum = 0;
	NetAddress server_address; // a server's own; a client's server (everything it sends goes there)
	// A client's 450 ms from the last object update of its server (game
	// clock; not armed until the first update).
	Timestamp server_alive;
	// The moment the icon came on (game clock), for the 20 s question.
	int stall_since = 0;
};
using MultiState = Netgame;
extern Netgame multi_state;


// Bit 0x40 of the local player's network flags: the level load waits.
constexpr int MULTI_NET_FLAG_HOLD_LOAD = 0x40;
// Reasons of multi_client_leave.
constexpr int MULTI_LEAVE_LEVEL_DIFFERS = 4;
constexpr int MULTI_LEAVE_LEVEL_MISSING = 7;

// The entity class of a "pc_multi.tbl" character: its "$EntityAnimType:" (anim)
// or "$EntityType:"; -1 when none.
int multi_character_class(int character, bool anim);

struct DelvexEvent;
// A server sends a carve that starts (packet "boolean") reliably to every other
// player in the game.
void multi_send_boolean(const DelvexEvent &event);
// A server sends a joining player every carve applied in the level, oldest
// first (packets "pregame_boolean"), before the rest of the world state.
void multi_send_pregame_booleans(Player *player);
// Restarts a joining client's time-out (ms).
void multi_join_timer_start(int ms);
// Whether the joining client's time-out ran out.
bool multi_join_timer_expired();
// Game types.
constexpr int MULTI_GAME_DEATHMATCH = 0;
constexpr int MULTI_GAME_CTF = 1;
constexpr int MULTI_GAME_TEAM_DEATHMATCH = 2;
int multi_get_game_type();
// The netgame's team-damage switch and option flags.
bool multi_team_damage_enabled();
uint32_t multi_netgame_flags();

struct Entity;
struct Object;
struct Player;
// A server tells every client that the entity died, with the item and weapon
// it dropped (either may be null).
void multi_send_obj_kill(Entity *entity, Object *dropped_item, Object *dropped_weapon);
// The player's power-ups end; its carried flags are dropped.
void multi_powerup_clear(Player *player);
void multi_ctf_drop_flags(Player *player);
// Pickups of a multiplayer game: capture the flag (multi_ctf.h), power-ups
// (multi_powerup.h).
struct Item;
struct Clutter;
struct Vector3;
void multi_ctf_register_flag(Item *flag);
void multi_ctf_touch_flag(Player *player, Item *flag);
void multi_ctf_touch_base(Player *player, Item *base);
Player *multi_ctf_red_carrier();
Player *multi_ctf_blue_carrier();
// 0 invulnerability, 1 damage amplifier, 2 super armor, 3 super health, 4
// nanoshield, by the item's name; -1 for another name.
int multi_powerup_index(const char *item_name);
void multi_powerup_apply(Player *player, int powerup, int ms);
// A server tells one player (null: every player) of a pickup; all three
// contents -1: a dropped item starts fading.
void multi_send_item_apply(Player *player, int item_handle, int entity_handle, int weapon, int clip, int ammo);
// A server sends the sound to the players near the position but the player.
void multi_send_sound(Player *player, int sound, const Vector3 &pos, float distance);
// A server tells every client that the clutter is gone (multi_obj.cpp).
struct Object;
void multi_send_clutter_kill(Object *clutter);
// A player's suicide, through the server.
void multi_suicide(Player *player);
// A line in the multiplayer message list without a sender's name, in colour
// 0..5 (0 red name, 1 blue name, 2 red, 3 blue, 4 white, 5 green); on a
// dedicated server it goes to the console.
void multi_hud_add_message(const char *text, int colour_class);

// A client reports its local player's fall damage to the server.
void multi_send_fall_damage(float damage);
// A server tells the clients that the trigger of the uid fired.
void multi_send_trigger_activate(int trigger_uid, int activator_handle);

bool multi_is_active();
bool multi_is_server();
// A multiplayer game in which this machine is a client.
bool multi_is_client();
bool multi_splitscreen_active();
bool multi_splitscreen_pending();
// Ends the split-screen game mode.
void multi_splitscreen_clear();
// A client's flag, set when no object update came from its server for 450 ms.
bool multi_server_updates_stalled();
// The local player's limbo bit (set while its server loads a new level).
bool multi_local_player_in_limbo();
int multi_local_net_flags();
int multi_local_player_id();
// The level name and checksum the server sent ("" and 0 when none).
const char *multi_server_level_name();
uint32_t multi_server_level_checksum();

// Multiplayer level set-up.
void multi_level_init();
void multi_respawn_level_init();
void multi_level_started();
void multi_splitscreen_level_start();
// True when the level suits the game type.
bool multi_level_matches_game_type(const char *level_filename, int game_type);
// -1 when the level file is missing, 1 when its checksum differs, 0 when equal.
int multi_file_checksum_mismatch(const char *level_filename, uint32_t checksum);
// The server starts a level change.
void multi_server_change_level(const char *level_filename);
// A client tells the server that it is in the game.
void multi_send_client_in_game();
// A client leaves the game.
void multi_client_leave(int player_id, int reason);
// Empties the server name.
void multi_clear_server_name();

// The network statistics, the lag icon, and the chat line with messages, power-up
// icons and the limbo message.
void multi_draw_bandwidth();
void multi_hud_draw_status_icon();
void multi_hud_render_extra();

void menu_multi_enter(int prev_state);
void menu_multi_leave(int next_state, bool unwinding);
bool menu_multi_slide_in_done();
bool menu_multi_slide_out_done();
void menu_multi_frame(bool background);

void menu_join_enter();
void menu_join_leave();
bool menu_join_slide_in_done();
bool menu_join_slide_out_done();
void menu_join_frame(bool background);

// The create-game screen (gamesrc/multi/create_game.h).
void menu_create_enter();
void menu_create_leave(bool unwinding);
bool menu_create_slide_in_done();
bool menu_create_slide_out_done();
void menu_create_frame(bool background);

void multi_splitscreen_enter();
void multi_splitscreen_game_enter();
void multi_splitscreen_game_leave();
void multi_splitscreen_frame(bool background);

void multi_join_enter();
void multi_join_frame(int state, bool background);
void multi_levelend_enter();
void multi_levelend_frame(int state, bool background);

// The squared distance from the position to the nearest entity of any player
// but skip (null: none skipped); 1000000 when there is none. nearest_pos (may
// be null) takes that entity's position.
constexpr float MULTI_NO_PLAYER_DISTANCE = 1000000.0f;
// A respawn point with another player's body this near (its centre stands
// about a metre above the point it was put on) is taken: a body spawned
// there would stand inside his.
constexpr float MULTI_RESPAWN_TAKEN_DISTANCE = 2.0f;
float multi_nearest_player_distance(const Player *skip, const Vector3 &pos, Vector3 *nearest_pos);
inline float multi_nearest_player_distance(const Vector3 *pos)
{
	return multi_nearest_player_distance(nullptr, *pos, nullptr);
}
// A capture-the-flag game runs, and its per-frame flag work.
bool multi_game_is_ctf();
void multi_ctf_frame();
// Empties the multiplayer item list (count 0, every entry -1).
void multi_item_list_clear();
// The server's list of the items it tells clients about: at most 200 handles.
constexpr int MULTI_ITEM_LIST_MAX = 200;
// Appends the handle: its position, or -1 when the list is full.
int multi_item_list_add(int handle);
int multi_item_list_count();
// The handle at that position, -1 outside the list.
int multi_item_list_get(int position);
// A client puts the item the server listed at that position there (0..199;
// the count grows to cover it).
void multi_item_list_set(int position, int handle);

// A multiplayer respawn point of the level.
constexpr int MULTI_MAX_RESPAWN_POINTS = 32;
struct RespawnPoint {
	char name[32] = "";
	int team = 0;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	bool red = true;
	bool blue = true;
	bool third = true;
	// Squared distance to the nearest player at the last choice; -1 unknown.
	float distance = -1.0f;
};
// Adds a point: 0, or -1 when 32 points exist.
int multi_respawn_point_add(const char *name, int team, const Vector3 &pos, const Matrix3 &orient, bool red,
			    bool blue, bool third);
int multi_respawn_point_count();
const RespawnPoint *multi_respawn_point_get(int index);
// Where a player enters the level: -1 when the level has no point (position
// zero, identity), 0 for a random point when there is no player, 1 for a
// point away from the other players (in capture the flag one of the player's
// team): among the points farther than 0 from every other player, sorted
// nearest first, index trunc(sqrt(u) x (k - 1) + 0.5) for a uniform u.
int multi_respawn_point_choose(Vector3 *pos, Matrix3 *orient, Player *player);
int multi_respawn_point_choose_for(Player *player, Vector3 *pos, Matrix3 *orient);

// The scoreboard's fonts (0 big, 1 large, 2 medium; -1 not loaded), loaded
// with its flag and bitmaps reset at the multiplayer level start.
void multi_scoreboard_init();
int multi_scoreboard_font(int which);
// A score-ordered copy of the player list, highest first (among equal scores
// a later player before an earlier one), of at most count and at most 32
// players, in copies[1..] with copies[0] as the list's head; the copy of the
// local player, or null. Each copy shares its score and network records.
Player *multi_players_by_score(Player *copies, Player *list, int count);
// The same into the scoreboard's own array.
Player *multi_players_by_score(Player *list, int count);
Player *multi_score_copies_head();
// The text, or when wider than width pixels in the current font its start
// with "..." (which may pass the width by the width of "...").
String multi_fit_text_to_width(const char *text, int width);

// The client option that skips other players' fast projectiles (they hit no
// object on this machine): on unless turned off.
bool multi_skips_remote_projectiles();
// A server tells the clients that the owner's remote charges are gone:
// detonated (1) or taken back (0).
void multi_send_remote_charge_kill(int owner_handle, int detonate);
