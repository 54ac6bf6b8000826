#pragma once
// Joining and leaving a multiplayer game: discovery (game_info), the join
// handshake, players arriving and leaving, the end of the game, and the
// server's level change with its clients waiting in limbo.
#include <cstdint>

#include "gamesrc/multi/psnet.h"

class CmdlineOption;
class NetReader;
struct Player;

// Packet types of this module.
constexpr int MULTI_PACKET_GAME_INFO_REQUEST = 0;
constexpr int MULTI_PACKET_GAME_INFO = 1;
constexpr int MULTI_PACKET_JOIN_REQUEST = 2;
constexpr int MULTI_PACKET_JOIN_ACCEPT = 3;
constexpr int MULTI_PACKET_JOIN_DENY = 4;
constexpr int MULTI_PACKET_NEW_PLAYER = 5;
constexpr int MULTI_PACKET_LEFT_GAME = 7;
constexpr int MULTI_PACKET_END_GAME = 8;
constexpr int MULTI_PACKET_NAME_CHANGE = 13;
constexpr int MULTI_PACKET_ENTER_LIMBO = 21;
constexpr int MULTI_PACKET_LEAVE_LIMBO = 22;

// The protocol version, first byte of game_info and join_request.
constexpr uint8_t MULTI_VERSION = 0x89;
// A player name: at most 20 printable characters, neither '%' nor '\'.
constexpr int MULTI_MAX_PLAYER_NAME = 20;
// The maximum update rate a client may ask for (bytes per second).
constexpr uint32_t MULTI_RATE_MIN = 1000;
constexpr uint32_t MULTI_RATE_MAX = 200000;
// Joins accepted from one address that still wait for their reliable connection.
constexpr int MULTI_MAX_PENDING_PER_ADDRESS = 4;

// join_deny reasons.
constexpr int JOIN_DENY_FULL = 1;
constexpr int JOIN_DENY_PASSWORD = 3;
constexpr int JOIN_DENY_SAME_ADDRESS = 4;
constexpr int JOIN_DENY_BETWEEN_LEVELS = 5;
constexpr int JOIN_DENY_DATA = 7;
constexpr int JOIN_DENY_VERSION = 8;
constexpr int JOIN_DENY_UNKNOWN = 9;
constexpr int JOIN_DENY_BANNED = 10;

// left_game reasons.
constexpr int LEFT_GAME_LEFT = 1;
constexpr int LEFT_GAME_KICKED = 2;
constexpr int LEFT_GAME_NO_CONNECTION = 3;

// -connect <a.b.c.d[:port]>: join that server at start-up instead of showing
// the main menu's choice.
extern CmdlineOption cmdline_connect;

// Packet handlers (rows of the packet table).
void multi_handle_game_info_request(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_game_info(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_join_request(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_join_accept(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_join_deny(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_new_player(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_left_game(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_end_game(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_name_change(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_enter_limbo(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_leave_limbo(NetReader &in, const NetAddress &from, Player *sender);

// Discovery.
void multi_send_game_info_request(const NetAddress &to);
void multi_broadcast_game_info_request();
void multi_send_game_info(const NetAddress &to);
// What a game_info told of a server: its entry for the server list.
struct ServerInfo {
	NetAddress addr;
	bool compatible = false;
	char name[256] = "";
	int game_type = 0;
	int players = 0;
	int max_players = 0;
	char level[256] = "";
	char mod[256] = "";
	uint8_t info_flags = 0;
};
// The server list's intake of a game_info (gamesrc/multi/server_list.cpp).
void menu_join_server_info(const ServerInfo &info);

// The pending join: the server last asked, cleared by join_deny, by the
// accepted join and by giving up.
void multi_send_join_request(const NetAddress &server, const char *password, uint32_t max_update_rate);
bool menu_join_is_joining();
bool menu_join_joining_address_is(const NetAddress &addr);
void menu_join_clear_joining();
// While a join waits: the first request of -connect's join once start-up's
// first screen is up, then the request again every 2 s, 5 in all.
void multi_join_pending_frame();
// Makes the join that -connect names pending (nothing without the option);
// its request goes out from the multiplayer frame when start-up is done.
// False when the address cannot be read.
bool multi_connect_from_command_line();
// "a.b.c.d[:port]" (port 7755 when none): false for anything else.
bool multi_parse_address(const char *text, NetAddress *out);

// Server side.
void multi_send_join_deny(const NetAddress &to, int reason);
void multi_send_join_accept(const NetAddress &to, Player *player);
void multi_send_new_player(Player *player);
void multi_send_left_game_all(uint8_t id, uint8_t reason);
void multi_kick_player(Player *player);
// A server ends the game for everyone; a client tells its server it leaves;
// then every batch goes out.
void multi_leave();
// The line a player's leaving adds, after its name, and the popup text the
// leaving player sees.
const char *multi_left_game_message(int reason);
const char *multi_left_game_popup_text(int reason);
// The text a refused client shows for a join_deny reason.
const char *multi_join_deny_text(int reason);
// True for a name a player may have.
bool multi_player_name_ok(const char *name);
// Whether a per-source token bucket lets one more request of the type
// (game_info_request or join_request) through now (ms of the real clock).
bool multi_request_allowed(int type, uint32_t ip, int now_ms);
void multi_reset_request_buckets();
