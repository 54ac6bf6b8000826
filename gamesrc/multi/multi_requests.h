#pragma once
// Gameplay requests and item synchronisation of a multiplayer game.
//
// Clients ask the server to act for their player (use key, reload, weapon
// choice); the server tells clients about fired triggers, reloads and
// remote charges, measures each client's round trip with ping and pong, and
// sends the netgame table of pings, losses, scores and the level clock. The
// server also tells clients which items exist (item_create), who picked one
// up (item_apply) and which of the listed items are visible (item_update).
#include <cstdint>

#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"

struct Entity;
struct Item;
struct Player;

constexpr int MULTI_PACKET_TRIGGER_ACTIVATE = 15;
constexpr int MULTI_PACKET_USE_KEY_PRESSED = 16;
constexpr int MULTI_PACKET_PING = 24;
constexpr int MULTI_PACKET_PONG = 25;
constexpr int MULTI_PACKET_NETGAME_UPDATE = 26;
constexpr int MULTI_PACKET_SELECT_WEAPON_REQUEST = 28;
constexpr int MULTI_PACKET_REMOTE_CHARGE_KILL = 36;
constexpr int MULTI_PACKET_ITEM_UPDATE = 37;
constexpr int MULTI_PACKET_ITEM_APPLY = 40;
constexpr int MULTI_PACKET_RESPAWN = 43;
constexpr int MULTI_PACKET_ITEM_CREATE = 45;
constexpr int MULTI_PACKET_RELOAD = 46;
constexpr int MULTI_PACKET_RELOAD_REQUEST = 47;

// netgame_update flags.
constexpr uint8_t NETGAME_UPDATE_PINGS = 0x01;
constexpr uint8_t NETGAME_UPDATE_SCORES = 0x02;
constexpr uint8_t NETGAME_UPDATE_CLOCK = 0x04;

// A client's reload requests, and a server's taking of each player's reload
// requests and use keys, are at least this far apart (real clock).
constexpr int MULTI_REQUEST_PACE_MS = 200;
// item_update goes out at most this often (real clock).
constexpr int MULTI_ITEM_UPDATE_MS = 250;
// item_update: one bit per list position.
constexpr int MULTI_ITEM_UPDATE_BYTES = (MULTI_ITEM_LIST_MAX + 7) / 8;

// Forgets the request pacing and the item_update timer (a level start).
void multi_requests_level_init();

// ---- player lookups ----
int multi_player_count();
// The player at position i of the player list; null outside it.
Player *multi_player_by_index(int i);

// ---- senders ----
void multi_send_use_key(int player_id);
void multi_send_ping(Player *player);
void multi_send_select_weapon_request(int weapon);
void multi_send_reload_request(int weapon);
void multi_send_reload(Entity *entity, int weapon, int reserve, int clip);
// To one player; null: every player.
void multi_send_netgame_update_to(Player *player);
void multi_send_item_create(Player *player, Item *item, int list_position);
// Every item of the list with its position, then every other item with -1.
void multi_send_item_creates(Player *player);
// Sent by nothing: respawns reach clients through item_update.
void multi_send_respawn(Item *item);
// The item list's position of the handle; -1 when absent or when this
// machine is not a running server.
int multi_item_list_index(int handle);
// The server's choice of weapon for a player's entity.
void multi_apply_weapon_choice(Player *player, Entity *entity, int weapon);

// ---- handlers ----
void multi_handle_trigger_activate(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_use_key_pressed(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_ping(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_pong(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_netgame_update(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_select_weapon_request(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_remote_charge_kill(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_reload(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_reload_request(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_item_update(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_item_apply(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_respawn(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_item_create(NetReader &in, const NetAddress &from, Player *sender);
