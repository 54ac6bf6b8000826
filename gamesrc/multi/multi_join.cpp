/*
 * Runs both the client and the server side of finding, joining and leaving a multiplayer game, and
 * of moving it to the next level. A client keeps one pending join in file-level state, and a
 * per-frame function resends it until an accept, a deny or the last timeout ends it. The server
 * runs its checks in a fixed order, creates the player record, then sends the accept before it
 * tells the others. Handlers check that a packet was read without error and to its end before its
 * fields change the game. Between levels the server closes joins and sends clients into limbo, and
 * reopens joins once the next level has started.
 */
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_rate.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_chat.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_hud.h"
#include "gamesrc/multi/multi_powerup.h"
#include "gamesrc/multi/multi_requests.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/multi/server_list.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"

// Its argument is a dotted address with an optional port, read by multi_connect_from_command_line.
CmdlineOption cmdline_connect("-connect", nullptr, true);

namespace {

// Only the server acts on this time. A client stays in the level-end state until the server's
// leave-limbo packet moves it on.
constexpr int LEVEL_END_MS = 10000;
constexpr int CONNECT_RESEND_MS = 2000;
// Counts timeouts, with the first request sent before any of them: requests go out at 0, 2, 4, 6
// and 8 s, and the fifth timeout at 10 s gives up.
constexpr int CONNECT_TRIES = 5;
constexpr int SOUND_LEVEL_WON = 80;
constexpr int SOUND_LEVEL_LOST = 78;

// The pending join: a request that gets no answer (lost, or no server there)
// is sent again every 2 s and given up with a popup after 10 s, whether it
// came from the server list or from -connect.
bool joining = false;
// The join of -connect waits for the first screen after start-up: the answer
// is read by the frames, and the server gives a joiner only 5 s to open its
// connection; start-up steps after an early request could take them all.
bool join_unsent = false;
// Also the filter for answers: a deny or an accept counts only when it comes from this address and
// port.
NetAddress joining_addr;
// A private copy, because resends build the packet again in later frames, when the caller's string
// may be gone.
char joining_password[MULTI_MAX_TEXT + 1] = "";
uint32_t joining_rate = 0;
int join_tries = 0;
RealTimestamp join_resend;

Timestamp level_end_timer;

// Token buckets per source address: game_info_request (whose reply is
// larger than it) and join_request (which makes a player record).
struct Bucket {
	// The key has no port, so everything sent from one address shares one bucket.
	uint32_t ip = 0;
	float tokens = 0;
	// Time of the last refill, in milliseconds. It also serves as the age when a full row has to
	// give up a bucket.
	int last_ms = 0;
	bool used = false;
};
constexpr int BUCKETS = 64;
struct BucketRule {
	float capacity;
	float per_second;
};
// Row 0 is for game info requests and row 1 for join requests, so refreshing the server list does
// not use up a source's join tokens.
Bucket buckets[2][BUCKETS];

// Two texts for one reason: the line shown about a player who left, and the popup for the player
// who had to leave. An id of -1 means that the English text is used without a lookup.
struct Texts {
	int message_id;
	const char *message;
	int popup_id;
	const char *popup;
};

// The reason can come straight from a packet, so unlisted values must end in the default case.
Texts left_game_texts(int reason)
{
	switch (reason) {
	case 1: return {710, " left the game", 880, "For unknown reasons"};
	case 2:
		return {709, " was kicked from the game", 881,
			"You were kicked from the game by the server, or due to a bad connection."};
	case 4: return {883, " left the game, data incompatible", 882, "Because your data is incompatible"};
	case 5:
		return {888, " couldn't join between the levels", 871,
			"The game is between levels, try joining again in a minute or so."};
	case 6: return {889, " timed out", 890, "Timed out waiting for game state."};
	case 7:
		return {-1, " left the game, did not have the level file", -1,
			"You do not have the level the server has selected."};
	default: return {711, " left the game for an unknown reason", 880, "For unknown reasons"};
	}
}

void popup1(const char *title, const char *text)
{
	multi_popup(title, text, 0, nullptr, nullptr);
}

// Zero from psnet_same_address is taken as a match, hence the comparison with 0.
bool same_host_and_port(const NetAddress &a, const NetAddress &b)
{
	return psnet_same_address(a, b, true) == 0;
}

// Compares without regard to case; the time taken depends only on the longer
// length, not on where the texts differ.
bool password_matches(const char *given, const char *expected)
{
	const size_t a = strlen(given), b = strlen(expected);
	const size_t n = a > b ? a : b;
	// Different lengths count as a mismatch from the start, since the loop only compares padded
	// characters.
	unsigned diff = a == b ? 0u : 1u;
	for (size_t i = 0; i < n; i++) {
		// Past the end of the shorter text a 0 stands in, so neither string is read beyond its
		// terminator.
		const unsigned char x = i < a ? (unsigned char)given[i] : 0;
		const unsigned char y = i < b ? (unsigned char)expected[i] : 0;
		// Differences are collected and the loop runs on to the end. For "abc" against "abD", the
		// last pair gives 'c' ^ 'd' = 7, so diff ends non-zero.
		diff |= (unsigned)(tolower(x) ^ tolower(y));
	}
	return diff == 0;
}

// Counts the player records from this address, whatever the port, that still wait for their
// reliable connection. The list is circular, so the walk ends on returning to the head; a null
// head is an empty list.
int pending_joins_from(uint32_t ip)
{
	int n = 0;
	if (Player *p = player_list) {
		do {
			if (p->net && p->net->addr.ip == ip && (p->net->flags & NETPLAYER_FLAG_WAITING_RELIABLE))
				n++;
			p = p->next;
		} while (p != player_list);
	}
	return n;
}

// A length of zero sends nothing, which lets callers pass the result of finish() straight in.
void send_to(const NetAddress &to, const uint8_t *packet, int len)
{
	if (len > 0)
		psnet_send(to, packet, len);
}

// Goes around the reliable layer because a caller may have no open connection, as when a join
// fails. It is sent once, so it may get lost.
void send_left_game_unreliable(const NetAddress &to, uint8_t id, uint8_t reason)
{
	uint8_t packet[MULTI_PACKET_HEADER + 2];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_LEFT_GAME);
	out.u8(id);
	out.u8(reason);
	send_to(to, packet, out.finish());
}

// Builds the request from the stored join state each time, so a resend needs nothing from the
// caller. The order of the fields must stay the same as the reads in multi_handle_join_request.
void send_join_request_now()
{
	uint8_t packet[MULTI_MAX_PACKET];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_JOIN_REQUEST);
	char name[MULTI_MAX_PLAYER_NAME + 1] = "";
	const char *own = player_local ? player_local->name.c_str() : "";
	// What the server would refuse is left out of the name here.
	int k = 0;
	// The limit counts the characters kept, not those read: "A%B" becomes "AB" and uses two
	// places.
	for (const char *c = own; *c && k < MULTI_MAX_PLAYER_NAME; c++)
		if ((unsigned char)*c >= 32 && (unsigned char)*c < 127 && *c != '%' && *c != '\\')
			name[k++] = *c;
	name[k] = 0;
	// A name with nothing left would fail multi_player_name_ok on the server, and the request
	// would be dropped without an answer.
	if (!name[0])
		snprintf(name, sizeof name, "Default");
	out.u8(MULTI_VERSION);
	out.text(name);
	out.u32(player_local ? (uint32_t)player_local->multi_character : 0u);
	out.text(joining_password);
	out.u32(joining_rate);
	// The server compares both packs with its own and answers a difference in checksum or size
	// with the data denial.
	for (const PackChecksum &c : game_settings.pack_checksums) {
		out.u32(c.crc);
		out.u32((uint32_t)c.size);
	}
	send_to(joining_addr, packet, out.finish());
}

// Limbo is held in two places: the net flag, which local_in_limbo reads, and the copy in
// multi_state, which is written even without a local player. Change them only together, through
// here.
void set_local_limbo(bool on)
{
	if (player_local && player_local->net) {
		if (on)
			player_local->net->flags |= NETPLAYER_FLAG_IN_LIMBO;
		else
			player_local->net->flags &= ~NETPLAYER_FLAG_IN_LIMBO;
	}
	multi_state.local_in_limbo = on;
}

bool local_in_limbo()
{
	return player_local && player_local->net && (player_local->net->flags & NETPLAYER_FLAG_IN_LIMBO);
}

// A join that is refused or fails. The multiplayer frame stays on while the
// server list is up: the list's pings and the answer to the player's next
// join come in through it.
void end_join(const char *title, const char *text)
{
	// Without this, multi_join_pending_frame would go on resending after the popup.
	menu_join_clear_joining();
	multi_stop();
	multi_clear_server_name();
	if (server_list.open)
		multi_set_active();
	else
		multi_set_inactive();
	popup1(title, text);
}

// Serves both ways out: the client's own decision to leave, and a server notice that names the
// local id.
void local_leave(int reason)
{
	popup1(multi_text(884, "Exiting Game"), multi_left_game_popup_text(reason));
	multi_clear_server_name();
	multi_stop();
	gamestate_set(GS_END_LEVEL, false);
}

// Reads the name from the player record, so call it before multi_remove_player.
void add_leave_line(const Player *p, int reason)
{
	char line[300];
	snprintf(line, sizeof line, "%s%s", p->name.c_str(), multi_left_game_message(reason));
	multi_hud_add_message(line, 5);
}

// A longer name is cut to the size of the buffer. An empty name with checksum 0 clears the stored
// level.
void take_server_level(const char *name, uint32_t checksum)
{
	snprintf(multi_state.server_level, sizeof multi_state.server_level, "%s", name);
	multi_state.server_level_checksum = checksum;
}

} // namespace

// ---- texts and checks ----

const char *multi_left_game_message(int reason)
{
	const Texts t = left_game_texts(reason);
	return t.message_id < 0 ? t.message : multi_text(t.message_id, t.message);
}

const char *multi_left_game_popup_text(int reason)
{
	const Texts t = left_game_texts(reason);
	return t.popup_id < 0 ? t.popup : multi_text(t.popup_id, t.popup);
}

const char *multi_join_deny_text(int reason)
{
	// The position in this table is the deny reason and also the offset from text id 866, so
	// reason 3 gives the password text with id 869. Entries cannot be reordered or inserted
	// without changing both.
	static const char *const english[] = {
		"Join accepted.",
		"The game you tried to join is already full.",
		"The game you tried to join is not accepting additional players.",
		"The password you supplied doesn't match the game password.",
		"A player is already in the game with the same network address as you.",
		"The game is between levels, try joining again in a minute or so.",
		"Something's wrong with the server and it cannot add you.",
		"Your data doesn't match the data the game is using.",
		"Your multiplayer version isn't compatible with the server's version.",
		"Reason unknown",
	};
	// Tested before the range check, because the ban text is not in the table and has an id of its
	// own.
	if (reason == JOIN_DENY_BANNED)
		return multi_text(957, "You have been banned from this server.");
	// The client passes on the byte it received, so a value outside the table must become the
	// unknown reason before it is used as an index.
	if (reason < 0 || reason > JOIN_DENY_UNKNOWN)
		reason = JOIN_DENY_UNKNOWN;
	return multi_text(866 + reason, english[reason]);
}

// Used by the server on join requests and by clients on new-player packets. send_join_request_now
// filters with the same character rule, so change both together or clients will send names that
// are refused.
bool multi_player_name_ok(const char *name)
{
	const size_t n = name ? strlen(name) : 0;
	if (n == 0 || n > (size_t)MULTI_MAX_PLAYER_NAME)
		return false;
	for (size_t i = 0; i < n; i++) {
		const unsigned char c = (unsigned char)name[i];
		if (c < 32 || c >= 127 || c == '%' || c == '\\')
			return false;
	}
	return true;
}

// A token bucket: finds the source's bucket, refills it for the time passed and takes one token if
// there is one. With the join rule, four requests in the same millisecond bring 4 tokens to 0 and
// the fifth is refused; 1000 ms later one token is back and the next request passes.
bool multi_request_allowed(int type, uint32_t ip, int now_ms)
{
	// A game_info reply is larger than its request: a source gets a short
	// burst of refreshes and then two a second; joins come slower still.
	static const BucketRule rules[2] = {{8.0f, 2.0f}, {4.0f, 1.0f}};
	const int k = type == MULTI_PACKET_JOIN_REQUEST ? 1 : 0;
	Bucket *row = buckets[k];
	Bucket *b = nullptr, *oldest = &row[0];
	for (int i = 0; i < BUCKETS; i++) {
		Bucket &c = row[i];
		if (c.used && c.ip == ip) {
			b = &c;
			break;
		}
		// A free slot is always preferred. Only when none is free does the used slot with the
		// earliest last request get replaced.
		if (!c.used || (oldest->used && c.last_ms - oldest->last_ms < 0))
			oldest = &c;
	}
	// A source seen for the first time starts with a full bucket. When the row is full, the source
	// that held the slot loses its count and will also start full again.
	if (!b) {
		b = oldest;
		*b = Bucket{ip, rules[k].capacity, now_ms, true};
	}
	// A clock reading earlier than the last one counts as no time passed, so it cannot take tokens
	// away.
	int elapsed = now_ms - b->last_ms;
	if (elapsed < 0)
		elapsed = 0;
	// With the game info rule of 2 per second, 250 ms add half a token. Fractions are kept, so
	// frequent calls do not lose their refill.
	b->tokens += (float)elapsed * rules[k].per_second / 1000.0f;
	if (b->tokens > rules[k].capacity)
		b->tokens = rules[k].capacity;
	// Moved forward for refused requests too, because their elapsed time has already been credited
	// above.
	b->last_ms = now_ms;
	if (b->tokens < 1.0f)
		return false;
	b->tokens -= 1.0f;
	return true;
}

void multi_reset_request_buckets()
{
	for (auto &row : buckets)
		for (Bucket &b : row)
			b = Bucket{};
}

// Accepts a.b.c.d or a.b.c.d:port and nothing before or after it; host names are refused. *out is
// written only on success.
bool multi_parse_address(const char *text, NetAddress *out)
{
	if (!text || !out)
		return false;
	unsigned parts[4];
	const char *p = text;
	for (int i = 0; i < 4; i++) {
		if (!isdigit((unsigned char)*p))
			return false;
		unsigned v = 0;
		int digits = 0;
		// Reads up to four digits so that a part such as "1234" is seen as too long and refused,
		// while v stays far from overflowing.
		while (isdigit((unsigned char)*p) && digits < 4) {
			v = v * 10 + (unsigned)(*p++ - '0');
			digits++;
		}
		if (digits > 3 || v > 255)
			return false;
		parts[i] = v;
		if (i < 3 && *p++ != '.')
			return false;
	}
	unsigned port = PSNET_DEFAULT_PORT;
	if (*p == ':') {
		p++;
		if (!isdigit((unsigned char)*p))
			return false;
		port = 0;
		int digits = 0;
		// Six digits at most keep the value below 1000000, so 65536 is caught by the range check
		// and cannot wrap. A seventh digit is left over and fails the end-of-text test.
		while (isdigit((unsigned char)*p) && digits < 6) {
			port = port * 10 + (unsigned)(*p++ - '0');
			digits++;
		}
		if (port == 0 || port > 65535)
			return false;
	}
	if (*p)
		return false;
	out->ip = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
	out->port = (uint16_t)port;
	return true;
}

// ---- discovery ----

void multi_send_game_info_request(const NetAddress &to)
{
	uint8_t packet[MULTI_PACKET_HEADER];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_GAME_INFO_REQUEST);
	send_to(to, packet, out.finish());
}

// Reaches only servers that listen on the default port; one on another port has to be asked at its
// own address.
void multi_broadcast_game_info_request()
{
	uint8_t packet[MULTI_PACKET_HEADER];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_GAME_INFO_REQUEST);
	if (const int len = out.finish())
		psnet_broadcast(PSNET_DEFAULT_PORT, packet, len);
}

// The field order must match multi_handle_game_info. The version stays first so that a client can
// recognise another version before it reads anything else.
void multi_send_game_info(const NetAddress &to)
{
	const Netgame &g = multi_state;
	uint8_t packet[MULTI_MAX_PACKET];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_GAME_INFO);
	out.u8(MULTI_VERSION);
	out.text(g.server_name.c_str());
	out.u8((uint8_t)g.game_type);
	out.u8((uint8_t)multi_player_count());
	out.u8((uint8_t)g.max_players);
	out.text(level_globals.level_name.c_str());
	char mod[260] = "";
	game_mod_name(mod);
	out.text(mod);
	// Bit 1 means dedicated, 2 listed on the tracker and 4 that a password is set, so a dedicated
	// game with a password sends 5. The password itself is not part of the reply.
	uint8_t info = 0;
	if (g.dedicated)
		info |= 1;
	if (g.netgame_flags & NETGAME_TRACKER_LISTED)
		info |= 2;
	if (g.password.length() > 0)
		info |= 4;
	out.u8(info);
	send_to(to, packet, out.finish());
}

void multi_handle_game_info_request(NetReader &in, const NetAddress &from, Player *sender)
{
	if (!multi_is_server())
		return;
	// The size is tested first, so a request with an unexpected payload is refused without using a
	// token.
	if (in.size() != 0 || !multi_request_allowed(MULTI_PACKET_GAME_INFO_REQUEST, from.ip, timer_get(1000))) {
		multi_count_refused(MULTI_PACKET_GAME_INFO_REQUEST, sender);
		return;
	}
	multi_send_game_info(from);
}

void multi_handle_game_info(NetReader &in, const NetAddress &from, Player *sender)
{
	if (multi_is_server())
		return;
	ServerInfo info;
	info.addr = from;
	const uint8_t version = in.u8();
	if (in.ok() && version != MULTI_VERSION) {
		// Another version's layout is not read: the entry says so.
		snprintf(info.name, sizeof info.name, "%s", multi_text(891, "<incompatible version>"));
		menu_join_server_info(info);
		return;
	}
	char text[MULTI_MAX_TEXT + 1];
	in.text(text);
	snprintf(info.name, sizeof info.name, "%s", text);
	info.game_type = in.u8();
	info.players = in.u8();
	info.max_players = in.u8();
	in.text(text);
	snprintf(info.level, sizeof info.level, "%s", text);
	in.text(text);
	snprintf(info.mod, sizeof info.mod, "%s", text);
	info.info_flags = in.u8();
	// Nothing goes to the server list until the whole packet has been read, with nothing left over
	// and a known game type.
	if (!in.ok() || in.left() != 0 || info.game_type > MULTI_GAME_TEAM_DEATHMATCH) {
		multi_count_refused(MULTI_PACKET_GAME_INFO, sender);
		return;
	}
	// Set only for a fully read reply; the entry for another version was passed on above without
	// it.
	info.compatible = true;
	// A join from -connect learns the server's name here (a join from the
	// list took it from the list).
	if (menu_join_joining_address_is(from) && multi_state.server_name.length() == 0)
		multi_state.server_name = info.name;
	menu_join_server_info(info);
}

// ---- the pending join (client) ----

namespace {

// Only records the join; sending is up to the caller. That lets -connect prepare its join during
// start-up and send it later.
void set_pending_join(const NetAddress &server, const char *password, uint32_t max_update_rate)
{
	if (player_local && player_local->name.length() == 0)
		player_local->name = "Default";
	joining = true;
	joining_addr = server;
	// A null password is stored as an empty one.
	snprintf(joining_password, sizeof joining_password, "%s", password ? password : "");
	joining_rate = max_update_rate;
	join_tries = 0;
}

void send_first_join_request()
{
	// Cleared so that later frames go on to the resend timer and do not send a first request
	// again.
	join_unsent = false;
	send_join_request_now();
	join_resend.set(CONNECT_RESEND_MS);
}

} // namespace

void multi_send_join_request(const NetAddress &server, const char *password, uint32_t max_update_rate)
{
	set_pending_join(server, password, max_update_rate);
	send_first_join_request();
}

bool menu_join_is_joining()
{
	return joining;
}

// False whenever no join is pending, which makes late answers to an ended join count as
// unexpected.
bool menu_join_joining_address_is(const NetAddress &addr)
{
	return joining && same_host_and_port(addr, joining_addr);
}

void menu_join_clear_joining()
{
	joining = false;
	join_unsent = false;
	joining_addr = NetAddress{};
}

// Call it every frame. A waiting -connect join is sent here once start-up is over; after that,
// each expired timer either resends the request or, on the last try, gives up.
void multi_join_pending_frame()
{
	if (!joining || multi_is_active())
		return;
	if (join_unsent) {
		// Start-up is done once its first screen has been entered and run.
		if (gamestate_current() != GS_STARTUP && gamestate_pending() == GS_NONE) {
			// The command line gives only an address, so the server's name is asked for along with
			// the join.
			multi_send_game_info_request(joining_addr);
			send_first_join_request();
		}
		return;
	}
	if (!join_resend.elapsed())
		return;
	if (++join_tries >= CONNECT_TRIES) {
		char text[128];
		snprintf(text, sizeof text, "No answer from the server at %u.%u.%u.%u:%u.", joining_addr.ip >> 24,
			 joining_addr.ip >> 16 & 0xFF, joining_addr.ip >> 8 & 0xFF, joining_addr.ip & 0xFF,
			 (unsigned)joining_addr.port);
		end_join(multi_text(876, "Error Joining Game"), text);
		return;
	}
	// The name request may have been lost too, so it is repeated until a reply has filled the name
	// in.
	if (multi_state.server_name.length() == 0)
		multi_send_game_info_request(joining_addr);
	send_join_request_now();
	join_resend.set(CONNECT_RESEND_MS);
}

// Returns false only when the option is there with an unusable address; without the option there
// is nothing to do and it returns true. The join is only prepared here, and
// multi_join_pending_frame sends it.
bool multi_connect_from_command_line()
{
	if (!cmdline_connect.found())
		return true;
	NetAddress server;
	if (!multi_parse_address(cmdline_connect.arg(), &server)) {
		console_printf("-connect needs an address a.b.c.d or a.b.c.d:port, not \"%s\"\n",
			       cmdline_connect.arg() ? cmdline_connect.arg() : "");
		return false;
	}
	// Turned on before the request goes out, since the answers come in through the multiplayer
	// frame.
	multi_set_active();
	// An empty name is what lets multi_handle_game_info take the name from the server's reply.
	multi_state.server_name = "";
	set_pending_join(server, "", (uint32_t)multi_rate_get());
	join_unsent = true;
	return true;
}

// ---- join, server side ----

void multi_send_join_deny(const NetAddress &to, int reason)
{
	uint8_t packet[MULTI_PACKET_HEADER + 1];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_JOIN_DENY);
	out.u8((uint8_t)reason);
	send_to(to, packet, out.finish());
}

void multi_send_join_accept(const NetAddress &to, Player *player)
{
	Netgame &g = multi_state;
	if (!player || !player->net)
		return;
	// A checksum of 0 means not worked out yet: it is computed for the first joiner and kept for
	// the next ones.
	if (g.level_checksum == 0 && g.level_name[0])
		g.level_checksum = game_file_checksum(g.level_name);
	uint8_t packet[MULTI_MAX_PACKET];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_JOIN_ACCEPT);
	out.text(g.level_name);
	out.u32(g.level_checksum);
	out.u32((uint32_t)g.game_type);
	out.u32(g.netgame_flags);
	out.f32(g.level_time);
	out.f32(g.time_limit);
	out.u8(player->net->id);
	// The flags include the team bit, from which the client sets its own team.
	out.u32(player->net->flags);
	send_to(to, packet, out.finish());
}

void multi_send_new_player(Player *player)
{
	if (!player || !player->net)
		return;
	uint8_t packet[MULTI_MAX_PACKET];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_NEW_PLAYER);
	out.u8(player->net->id);
	// Clients talk only to the server: another client's address is not theirs to know.
	out.u32(0);
	out.u16(0);
	out.u32(player->net->flags);
	out.u32((uint32_t)player->net->max_update_rate);
	out.text(player->name.c_str());
	const int len = out.finish();
	if (!len)
		return;
	if (Player *p = player_list) {
		do {
			// Leaves out the new player, the server's own player and those without an open
			// reliable connection.
			if (p != player && p != player_local && p->net && p->net->reliable_socket != -1) {
				p->net->stats.count(len, true, MULTI_PACKET_NEW_PLAYER);
				nw_SendReliable(p->net->reliable_socket, packet, len);
			}
			p = p->next;
		} while (p != player_list);
	}
}

void multi_handle_join_request(NetReader &in, const NetAddress &from, Player *sender)
{
	Netgame &g = multi_state;
	if (!multi_is_server())
		return;
	// Runs before the payload is read, so malformed requests use up tokens as well.
	if (!multi_request_allowed(MULTI_PACKET_JOIN_REQUEST, from.ip, timer_get(1000))) {
		multi_count_refused(MULTI_PACKET_JOIN_REQUEST, sender);
		return;
	}
	const uint8_t version = in.u8();
	if (!in.ok()) {
		multi_count_refused(MULTI_PACKET_JOIN_REQUEST, sender);
		return;
	}
	// Decided after the first byte, because another version may lay out the rest differently. The
	// sender gets a deny with the reason, not silence.
	if (version != MULTI_VERSION) {
		multi_send_join_deny(from, JOIN_DENY_VERSION);
		return;
	}
	char name[MULTI_MAX_TEXT + 1], password[MULTI_MAX_TEXT + 1];
	in.text(name);
	const uint32_t character = in.u32();
	in.text(password);
	uint32_t rate = in.u32();
	PackChecksum packs[2];
	for (PackChecksum &c : packs) {
		c.crc = in.u32();
		c.size = (int)in.u32();
	}
	// With a known character count the index must lie below it, so 5 characters allow 0 to 4. With
	// a count of zero only index 0 passes.
	const int characters = multi_character_count();
	if (!in.ok() || in.left() != 0 || !multi_player_name_ok(name) ||
	    (characters > 0 ? character >= (uint32_t)characters : character != 0)) {
		multi_count_refused(MULTI_PACKET_JOIN_REQUEST, sender);
		return;
	}
	// A rate outside the range is moved to the nearest limit; it does not fail the join.
	rate = rate < MULTI_RATE_MIN ? MULTI_RATE_MIN : rate > MULTI_RATE_MAX ? MULTI_RATE_MAX : rate;
	// The first check that fails decides the answer, so the order matters: a full game is reported
	// as full even when the password is wrong too. Zero means the join is accepted.
	int reason = 0;
	if (multi_is_banned(from))
		reason = JOIN_DENY_BANNED;
	else if (multi_player_count() >= g.max_players)
		reason = JOIN_DENY_FULL;
	else if (!(g.netgame_flags & NETGAME_ACCEPTS_JOINS))
		reason = JOIN_DENY_BETWEEN_LEVELS;
	else if (g.password.length() > 0 && !password_matches(password, g.password.c_str()))
		reason = JOIN_DENY_PASSWORD;
	else if (sender)
		reason = JOIN_DENY_SAME_ADDRESS;
	else if (packs[0].crc != game_settings.pack_checksums[0].crc ||
		 packs[0].size != game_settings.pack_checksums[0].size ||
		 packs[1].crc != game_settings.pack_checksums[1].crc ||
		 packs[1].size != game_settings.pack_checksums[1].size)
		reason = JOIN_DENY_DATA;
	if (reason) {
		multi_send_join_deny(from, reason);
		return;
	}
	// Joins that never open their connection hold records for 5 s: one
	// address gets only a few at a time.
	if (pending_joins_from(from.ip) >= MULTI_MAX_PENDING_PER_ADDRESS) {
		multi_count_refused(MULTI_PACKET_JOIN_REQUEST, sender);
		return;
	}
	const uint8_t id = multi_alloc_player_id();
	// 0xFF means that no id is free, and then no player record is created. A failure in either
	// step is reported to the joiner as a full game.
	Player *p = id == 0xFF ? nullptr : player_create(false);
	if (!p || !p->net) {
		multi_send_join_deny(from, JOIN_DENY_FULL);
		return;
	}
	p->name = name;
	p->multi_character = (int)character;
	PlayerNetData &n = *p->net;
	n.addr = from;
	n.id = id;
	n.reliable_socket = -1;
	// Marks the record as pending, and pending_joins_from counts it by this flag.
	n.flags = NETPLAYER_FLAG_WAITING_RELIABLE;
	n.state = 0;
	n.max_update_rate = (int32_t)rate;
	// Not counted on either side while its team is chosen.
	p->team = MULTI_TEAM_NONE;
	p->team = (uint8_t)multi_pick_team();
	if (p->team == 1)
		n.flags |= NETPLAYER_FLAG_TEAM_1;
	multi_update_obj_interval(p);
	// The accept carries the id and flags, so the id and the team bit must be set before this
	// point.
	multi_send_join_accept(from, p);
	multi_send_new_player(p);
	char line[300];
	snprintf(line, sizeof line, "%s%s", p->name.c_str(), multi_text(708, " has joined"));
	multi_hud_add_message(line, 5);
	n.join_time = timer_get(1000);
}

// ---- join, client side ----

void multi_handle_join_deny(NetReader &in, const NetAddress &from, Player *sender)
{
	const uint8_t reason = in.u8();
	// Counts only while a join to this very address is pending and no game is running, so a late
	// deny cannot end a game that has already been joined.
	if (multi_is_active() || !menu_join_joining_address_is(from) || !in.ok() || in.left() != 0) {
		multi_count_refused(MULTI_PACKET_JOIN_DENY, sender);
		return;
	}
	end_join(multi_text(876, "Error Joining Game"), multi_join_deny_text(reason));
}

void multi_handle_join_accept(NetReader &in, const NetAddress &from, Player *sender)
{
	Netgame &g = multi_state;
	if (multi_is_active() || !menu_join_joining_address_is(from)) {
		multi_count_refused(MULTI_PACKET_JOIN_ACCEPT, sender);
		return;
	}
	char level[MULTI_MAX_TEXT + 1];
	in.text(level);
	const uint32_t checksum = in.u32();
	const uint32_t game_type = in.u32();
	const uint32_t flags = in.u32();
	const float elapsed = in.f32();
	const float limit = in.f32();
	const uint8_t id = in.u8();
	const uint32_t net_flags = in.u32();
	if (!in.ok() || in.left() != 0) {
		multi_count_refused(MULTI_PACKET_JOIN_ACCEPT, sender);
		return;
	}
	// What the server names must be a level of this machine's data, a known
	// game type and real times; else the join ends and the server is told.
	char name[NETGAME_NAME_SIZE];
	if (!game_level_name_from_outside(level, name, (int)sizeof name) || game_type > MULTI_GAME_TEAM_DEATHMATCH ||
	    !std::isfinite(elapsed) || !std::isfinite(limit) || id == 0xFF) {
		multi_count_refused(MULTI_PACKET_JOIN_ACCEPT, sender);
		send_left_game_unreliable(from, id, LEFT_GAME_NO_CONNECTION);
		end_join(multi_text(876, "Error Joining Game"), multi_join_deny_text(JOIN_DENY_UNKNOWN));
		return;
	}
	level_queue_load(name, "");
	take_server_level(name, checksum);
	g.game_type = (int)game_type;
	g.netgame_flags = flags;
	g.level_time = elapsed;
	g.time_limit = limit;
	// The team comes from the server's flags; a missing team bit means team 0.
	if (player_local)
		player_local->team = (net_flags & NETPLAYER_FLAG_TEAM_1) ? 1 : 0;
	g.server = false;
	multi_start(true, &from);
	// Written again after multi_start, so the server's flags and the client role hold whatever
	// that call has set up.
	g.netgame_flags = flags;
	g.server = false;
	g.frame_active = true;
	// A connection whose confirmation is not acknowledged yet is open: the
	// layer sends the confirmation again as it works, and the server's first
	// data completes the connection.
	const int socket = player_local && player_local->net ? player_local->net->reliable_socket : -1;
	const int status = net_get_reliable_socket_status(socket);
	if (socket == -1 || (status != NW_CONNECTED && status != NW_CONNECTING)) {
		send_left_game_unreliable(from, id, LEFT_GAME_NO_CONNECTION);
		end_join(multi_text(876, "Error Joining Game"),
			 multi_text(877, "Couldn't form a reliable connection to server"));
		return;
	}
	g.server_address = from;
	PlayerNetData &n = *player_local->net;
	n.id = id;
	// Only these two bits are taken from the server's flags; the other local flags stay as they
	// are.
	if (net_flags & NETPLAYER_FLAG_FROM_SERVER)
		n.flags |= NETPLAYER_FLAG_FROM_SERVER;
	if (net_flags & NETPLAYER_FLAG_TEAM_1)
		n.flags |= NETPLAYER_FLAG_TEAM_1;
	g.local_player_id = id;
	g.local_net_flags = (int)n.flags;
	// The join stays pending until the connection stands. The failure paths above clear it through
	// end_join.
	menu_join_clear_joining();
	multi_hud_clear_messages();
	console_printf("Joined game as %s\n", player_local->name.c_str());
	// The players list that the server sends once the connection stands
	// starts the game.
	multi_expect_players_list();
}

void multi_handle_new_player(NetReader &in, const NetAddress &, Player *sender)
{
	const uint8_t id = in.u8();
	const uint32_t ip = in.u32();
	const uint16_t port = in.u16();
	const uint32_t flags = in.u32();
	const uint32_t rate = in.u32();
	char name[MULTI_MAX_TEXT + 1];
	in.text(name);
	if (!in.ok() || in.left() != 0 || id == 0xFF || !multi_player_name_ok(name) || multi_is_server()) {
		multi_count_refused(MULTI_PACKET_NEW_PLAYER, sender);
		return;
	}
	// A repeated notice for a known id is ignored without being counted as refused, so it creates
	// no second record.
	if (multi_player_by_id(id))
		return;
	Player *p = player_create(false);
	if (!p || !p->net)
		return;
	p->name = name;
	PlayerNetData &n = *p->net;
	n.addr = NetAddress{ip, port};
	n.id = id;
	n.flags = flags;
	n.max_update_rate = (int32_t)(rate > MULTI_RATE_MAX ? MULTI_RATE_MAX : rate);
	// Clients hold no connection to each other, so another player's record has no socket here.
	n.reliable_socket = -1;
	p->team = (flags & NETPLAYER_FLAG_TEAM_1) ? 1 : 0;
	char line[300];
	snprintf(line, sizeof line, "%s%s", name, multi_text(708, " has joined"));
	multi_hud_add_message(line, 5);
}

// ---- leaving ----

void multi_send_left_game_all(uint8_t id, uint8_t reason)
{
	uint8_t packet[MULTI_PACKET_HEADER + 2];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_LEFT_GAME);
	out.u8(id);
	out.u8(reason);
	multi_send_all_reliable(packet, out.finish(), false);
}

void multi_client_leave(int player_id, int reason)
{
	// The notice goes out before local_leave stops the multiplayer game. If the id is not the
	// local player's, the notice is all that happens.
	send_left_game_unreliable(multi_state.server_address, (uint8_t)player_id, (uint8_t)reason);
	if (player_local && player_local->net && player_local->net->id == player_id)
		local_leave(reason);
}

void multi_kick_player(Player *player)
{
	// The list check comes before player->net is read, so a pointer to a player already removed is
	// not followed.
	if (!player || !player_in_list(player) || !player->net)
		return;
	multi_ctf_drop_flags(player);
	multi_powerup_clear(player);
	// Sent while the record still exists, since the id is read from it; the removal has to come
	// last.
	multi_send_left_game_all(player->net->id, LEFT_GAME_KICKED);
	multi_remove_player(player);
}

// A leaving server ends the game for everyone, while a leaving client only reports its own id to
// the server.
void multi_leave()
{
	if (multi_state.server) {
		uint8_t packet[MULTI_PACKET_HEADER];
		NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_END_GAME);
		multi_send_all_reliable(packet, out.finish(), false);
	} else if (player_local && player_local->net && player_local->net->reliable_socket != -1) {
		uint8_t packet[MULTI_PACKET_HEADER + 2];
		NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_LEFT_GAME);
		out.u8(player_local->net->id);
		out.u8(LEFT_GAME_LEFT);
		multi_send_reliable(player_local, packet, out.finish(), false);
	}
	// Pushes the queued notice out now, as the caller may stop the game right afterwards.
	multi_flush_all();
}

void multi_handle_left_game(NetReader &in, const NetAddress &, Player *sender)
{
	const uint8_t id = in.u8();
	const uint8_t reason = in.u8();
	if (!in.ok() || in.left() != 0) {
		multi_count_refused(MULTI_PACKET_LEFT_GAME, sender);
		return;
	}
	if (multi_is_server()) {
		// The dispatch let through only the sender's own id.
		if (!sender || !sender->net || sender->net->id != id || sender == player_local) {
			multi_count_refused(MULTI_PACKET_LEFT_GAME, sender);
			return;
		}
		add_leave_line(sender, reason);
		multi_ctf_drop_flags(sender);
		multi_powerup_clear(sender);
		multi_remove_player(sender);
		// Uses the id and reason read from the packet, because the sender's record must not be
		// touched after its removal.
		multi_send_left_game_all(id, reason);
		return;
	}
	if (!multi_is_active())
		return;
	// The server can name the local player, as it does for a kick; then the whole game ends here,
	// not just one record.
	if (player_local && player_local->net && player_local->net->id == id) {
		local_leave(reason);
		return;
	}
	Player *p = multi_player_by_id(id);
	if (!p || p == player_local)
		return;
	add_leave_line(p, reason);
	multi_remove_player(p);
}

void multi_handle_end_game(NetReader &in, const NetAddress &, Player *sender)
{
	if (in.size() != 0 || multi_is_server()) {
		multi_count_refused(MULTI_PACKET_END_GAME, sender);
		return;
	}
	if (!multi_is_active())
		return;
	multi_stop();
	gamestate_set(GS_END_LEVEL, false);
	popup1(multi_text(878, "Game Ended"), multi_text(879, "The server ended the game."));
}

// ---- level change ----

void multi_server_change_level(const char *level_filename)
{
	Netgame &g = multi_state;
	// While a change is running, further calls do nothing; multi_level_started clears the flag
	// again.
	if (!multi_is_server() || (g.netgame_flags & NETGAME_LEVEL_CHANGING))
		return;
	if (Player *p = player_list) {
		do {
			if (p->net)
				p->net->state = 0;
			p = p->next;
		} while (p != player_list);
	}
	// Team scores are sent ahead of the limbo packet, so clients have the final ones when they
	// choose the level-end sound.
	if (g.game_type != MULTI_GAME_DEATHMATCH)
		multi_send_team_score();
	uint8_t packet[MULTI_PACKET_HEADER];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_ENTER_LIMBO);
	multi_send_all_reliable(packet, out.finish(), false);
	multi_flush_all();
	// From here until multi_level_started, join requests are answered with the between-levels
	// denial.
	g.netgame_flags &= ~NETGAME_ACCEPTS_JOINS;
	g.netgame_flags |= NETGAME_LEVEL_CHANGING;
	// A null or empty name means that multi_next_level chooses.
	if (level_filename && level_filename[0])
		level_queue_load(level_filename, "");
	else
		multi_next_level();
	gamestate_set(GS_MULTI_LEVEL_END, false);
}

// The counterpart of multi_server_change_level: tells the clients which level is running and opens
// the game for joins again.
void multi_level_started()
{
	Netgame &g = multi_state;
	if (!multi_is_server())
		return;
	multi_balance_teams();
	// Refreshed before the packet is built; multi_send_join_accept later gives the same name and
	// checksum to new players.
	snprintf(g.level_name, sizeof g.level_name, "%s", level_current_name());
	g.level_checksum = game_file_checksum(g.level_name);
	g.level_time = 0.0f;
	uint8_t packet[MULTI_MAX_PACKET];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_LEAVE_LIMBO);
	out.text(g.level_name);
	out.u32(g.level_checksum);
	multi_send_all_reliable(packet, out.finish(), false);
	multi_flush_all();
	g.netgame_flags &= ~NETGAME_LEVEL_CHANGING;
	g.netgame_flags |= NETGAME_ACCEPTS_JOINS;
}

void multi_handle_enter_limbo(NetReader &in, const NetAddress &, Player *sender)
{
	if (in.size() != 0 || multi_is_server() || !multi_is_active()) {
		multi_count_refused(MULTI_PACKET_ENTER_LIMBO, sender);
		return;
	}
	if (player_local && player_local->net)
		player_local->net->state = 0;
	// This flag is what later makes multi_handle_leave_limbo start the load.
	set_local_limbo(true);
	gamestate_set(GS_MULTI_LEVEL_END, false);
}

void multi_handle_leave_limbo(NetReader &in, const NetAddress &from, Player *sender)
{
	char level[MULTI_MAX_TEXT + 1];
	in.text(level);
	const uint32_t checksum = in.u32();
	if (!in.ok() || in.left() != 0 || multi_is_server() || !multi_is_active()) {
		multi_count_refused(MULTI_PACKET_LEAVE_LIMBO, sender);
		return;
	}
	char name[NETGAME_NAME_SIZE];
	if (!game_level_name_from_outside(level, name, (int)sizeof name)) {
		// A level this machine could never load ends the game here.
		multi_count_refused(MULTI_PACKET_LEAVE_LIMBO, sender);
		(void)from;
		multi_client_leave(multi_local_player_id(), LEFT_GAME_NO_CONNECTION);
		return;
	}
	level_queue_load(name, "");
	if (local_in_limbo()) {
		take_server_level(name, checksum);
		set_local_limbo(false);
		gamestate_set(GS_LOAD_LEVEL, false);
	} else {
		// Outside limbo the level is only queued: the game state does not change, and the stored
		// server level is cleared.
		take_server_level("", 0);
	}
}

// ---- the level-end state (34) ----

void multi_levelend_enter()
{
	// Set before the early return below, because a dedicated server has no local player and still
	// needs the timer to move on.
	level_end_timer.set(LEVEL_END_MS);
	// A dedicated server has no view, no flash and no speakers.
	if (!player_local)
		return;
	camera_pick_random_fixed();
	player_screen_flash(player_local, 255, 255, 255, 1);
	const Netgame &g = multi_state;
	bool leads = false;
	if (g.game_type == MULTI_GAME_DEATHMATCH) {
		// Starts far below ordinary scores, so a rival with a negative score still counts as the
		// best one.
		int best = -(1 << 30), players = 0;
		if (Player *p = player_list) {
			do {
				players++;
				if (p != player_local && p->score && p->score->score > best)
					best = p->score->score;
				p = p->next;
			} while (p != player_list);
		}
		// The comparison is strict, so a tie for first place plays the lost sound. A player alone
		// in the game cannot win, hence the minimum of two.
		leads = players >= 2 && player_local->score && player_local->score->score > best;
	} else {
		const int own = player_local->team ? 1 : 0;
		// Capture the flag leads on captures; team deathmatch on team scores.
		int score[2] = {g.team_score[0], g.team_score[1]};
		// Index 0 is the red team and 1 the blue one, the same numbering as the player's team
		// value.
		if (g.game_type == MULTI_GAME_CTF) {
			score[0] = multi_ctf_red_captures();
			score[1] = multi_ctf_blue_captures();
		}
		// A draw plays the lost sound for both teams.
		leads = score[own] > score[1 - own];
	}
	const int sound = leads ? SOUND_LEVEL_WON : SOUND_LEVEL_LOST;
	gameplay_trace("snd_play", std::to_string(sound).c_str());
	snd_play(sound, 0, 0.0f, 1.0f);
}

void multi_levelend_frame(int, bool background)
{
	if (multi_is_server() && level_end_timer.elapsed()) {
		gamestate_set(GS_LOAD_LEVEL, false);
		return;
	}
	gameplay_do_frame(background);
	// The main loop leaves this state's picture to the state: the fixed
	// camera's view with the flash and the last messages (the capture line)
	// is presented here, each frame of the ten seconds. Drawn under a menu,
	// the menu's frame presents the whole picture.
	if (!background)
		engine_services.game_flip();
}

void multi_hud_render_extra()
{
	multi_chat_draw();
	multi_hud_frame();
	// The icons are left out during the level-end state, while chat and messages are still drawn.
	if (gamestate_current() != GS_MULTI_LEVEL_END)
		multi_powerup_draw_icons();
	// The notice below is only for a client that the server has put in limbo.
	if (!multi_is_client() || !local_in_limbo())
		return;
	const char *text = "Server is loading new level...";
	int w = 0, h = 0;
	const int font = font_default();
	font_get_string_size(&w, &h, text, -1, font);
	gr_set_color(0, 255, 0, 128);
	// Half of the space left over goes on each side: a text 200 wide on a 640 wide screen starts
	// at 220.
	font_draw_string((gr_screen_width() - w) / 2, 10, text, font, gr_mode_bitmap_tinted);
}
