#pragma once
// Server administration: the console words kick, ban, ban_ip, info and team,
// the remote console (rcon_request and rcon, packets 50 and 51) and the ban
// list with its file "banlist.txt".
//
// The remote console never runs a client's line as a console line: the line
// is taken apart into a verb and its argument, and only kick, ban, ban_ip
// and level (to a level of the rotation, or a bare ".bcl" level of the packs
// that suits the game type) are acted on. Password guesses are compared in
// constant time, and three wrong ones shut a player and its address out for
// 30 s.
#include <cstdint>

#include "gamesrc/multi/psnet.h"

class NetReader;
struct Player;
struct PlayerNetData;

constexpr int MULTI_PACKET_RCON_REQUEST = 50;
constexpr int MULTI_PACKET_RCON = 51;
constexpr int RCON_PASSWORD_MAX = 16;
constexpr int RCON_LINE_MAX = 256;
constexpr int RCON_MAX_FAILURES = 3;
constexpr int RCON_LOCKOUT_MS = 30000;
constexpr int BANLIST_PATTERN_MAX = 23;
constexpr const char *BANLIST_FILE = "banlist.txt";

// Client: rcon_request with the password / rcon with the line, to the server
// (reliable); nothing outside a game as a client or for a text too long.
void multi_send_rcon_request(const char *password);
void multi_send_rcon(const char *line);
void multi_handle_rcon_request(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_rcon(NetReader &in, const NetAddress &from, Player *sender);
// Forgets the failed password guesses (tests).
void multi_rcon_reset_failures();

// The ban list.
// "a.b.c.d", "a.b.c.*", "a.b.*" or "a.*" with numbers 0..255 of digits only,
// at most 23 characters.
bool banlist_is_valid(const char *pattern);
// The pattern's numbers against the dotted address's four, up to the "*".
bool banlist_match(const char *pattern, const char *dotted_address);
// Appends a pattern unless an equal one (ignoring case) is listed; false
// for an invalid one.
bool banlist_add(const char *pattern);
bool banlist_is_banned(const NetAddress &addr);
void banlist_add_player(const PlayerNetData &net);
int banlist_count();
const char *banlist_get(int index);
void banlist_clear();
// Reads "banlist.txt" (the list is emptied first; a missing file leaves it
// empty) and installs the list as the join check.
void banlist_load();
// Writes the list to "banlist.txt" in the game folder (replacing the file
// only once it is written whole) and empties it; a failure says so in one
// console line.
void banlist_save();

// The address as four dotted numbers.
void multi_address_dotted(const NetAddress &addr, char *out, int size);
