/*
 * Frames game packets, gathers them into per-player batches, and cuts received batches back into
 * packets for the handlers in one table. Outgoing packets run from the multi_send functions
 * through send() into a player's reliable or unreliable batch, which leaves when the next packet
 * would not fit or when multi_flush_player or multi_flush_all is called. Incoming batches run from
 * multi_receive to multi_dispatch_packets, which checks sender, direction and named player, then
 * gives the handler a reader bounded to its own payload. Handlers may remove players or receive
 * again, so lists are walked as snapshots and membership is asked anew.
 */
#include "gamesrc/multi/multi_net.h"

#include <cstring>
#include <vector>

#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_admin.h"
#include "gamesrc/multi/multi_chat.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_events.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_rate.h"
#include "gamesrc/multi/multi_requests.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/player/player.h"

namespace {

constexpr PacketDirection CS = PacketDirection::ClientToServer;
constexpr PacketDirection SC = PacketDirection::ServerToClient;
constexpr PacketDirection BOTH = PacketDirection::Both;

// Indexed directly by the type byte, so a row's place must equal its first field. The fifth value
// is sender_id, false where left out; it suits only payloads that begin with the sender's network
// id. The table is not const because multi_set_packet_handler swaps handlers in it.
PacketInfo packet_table[MULTI_PACKET_TYPES] = {
	{0, multi_handle_game_info_request, "game_info_request", CS},
	{1, multi_handle_game_info, "game_info", SC},
	{2, multi_handle_join_request, "join_request", CS},
	{3, multi_handle_join_accept, "join_accept", SC},
	{4, multi_handle_join_deny, "join_deny", SC},
	{5, multi_handle_new_player, "new_player", SC},
	{6, multi_handle_players, "players", SC},
	{7, multi_handle_left_game, "left_game", BOTH, true},
	{8, multi_handle_end_game, "end_game", SC},
	{9, multi_handle_state_info_req, "state_info_req", CS},
	{10, multi_handle_state_info_done, "state_info_done", SC},
	{11, multi_handle_client_in_game, "client_in_game", CS, true},
	{12, multi_handle_chat_line, "chat_line", BOTH},
	{13, multi_handle_name_change, "name_change", BOTH, true},
	{14, multi_handle_respawn_request, "respawn_request", CS},
	{15, multi_handle_trigger_activate, "trigger_activate", SC},
	{16, multi_handle_use_key_pressed, "use_key_pressed", CS, true},
	{17, delvex_handle_pregame_boolean, "pregame_boolean", SC},
	{18, multi_handle_pregame_glass, "pregame_glass", SC},
	{19, multi_handle_pregame_remote_charge, "pregame_remote_charge", SC},
	{20, multi_handle_suicide, "suicide", CS},
	{21, multi_handle_enter_limbo, "enter_limbo", SC},
	{22, multi_handle_leave_limbo, "leave_limbo", SC},
	{23, multi_handle_team_change, "team_change", BOTH, true},
	{24, multi_handle_ping, "ping", SC},
	{25, multi_handle_pong, "pong", CS},
	{26, multi_handle_netgame_update, "netgame_update", SC},
	{27, multi_handle_rate_change, "rate_change", BOTH, true},
	{28, multi_handle_select_weapon_request, "select_weapon_request", CS},
	{29, multi_handle_clutter_update, "clutter_update", SC},
	{30, multi_handle_clutter_kill, "clutter_kill", SC},
	{31, multi_handle_ctf_flag_picked_up, "ctf_flag_picked_up", SC},
	{32, multi_handle_ctf_flag_captured, "ctf_flag_captured", SC},
	{33, multi_handle_ctf_flag_update, "ctf_flag_update", SC},
	{34, multi_handle_ctf_flag_returned, "ctf_flag_returned", SC},
	{35, multi_handle_ctf_flag_dropped, "ctf_flag_dropped", SC},
	{36, multi_handle_remote_charge_kill, "remote_charge_kill", SC},
	{37, multi_handle_item_update, "item_update", SC},
	{38, multi_handle_obj_update, "obj_update", BOTH},
	{39, multi_handle_obj_kill, "obj_kill", SC},
	{40, multi_handle_item_apply, "item_apply", SC},
	{41, delvex_handle_boolean, "boolean", SC},
	{42, multi_handle_mover_update, "mover_update", SC},
	{43, multi_handle_respawn, "respawn", SC},
	{44, multi_handle_entity_create, "entity_create", SC},
	{45, multi_handle_item_create, "item_create", SC},
	{46, multi_handle_reload, "reload", SC},
	{47, multi_handle_reload_request, "reload_request", CS},
	{48, multi_handle_weapon_fire, "weapon_fire", BOTH},
	{49, multi_handle_fall_damage, "fall_damage", CS},
	{50, multi_handle_rcon_request, "rcon_request", CS},
	{51, multi_handle_rcon, "rcon", CS},
	{52, multi_handle_sound, "sound_packet", SC},
	{53, multi_handle_team_score, "team_score", SC},
	{54, multi_handle_glass_kill, "glass_kill", SC},
};

// One buffer per nesting level of multi_receive: a handler that receives again must not overwrite
// the batch its own reader still points into.
uint8_t receive_buffers[3][MULTI_RECEIVE_BUFFER];
uint8_t receive_depth = 0;

// May a packet of the type come from this sender? Types from 5 on need a
// known sender: in a running game a server needs a player at the address and
// a client needs its server; a machine outside a game needs a reliable
// connection being made to that sender (a client that is joining).
bool sender_known(const NetAddress &from)
{
	if (multi_is_server())
		return multi_player_by_address(from) != nullptr;
	// psnet_same_address gives 0 for a match, as a comparison function does, hence the == 0 tests
	// here and in multi_player_by_address.
	if (multi_is_active())
		return psnet_same_address(from, multi_state.server_address, true) == 0;
	const ReliableSocket *s = nw_socket(nw_client_socket());
	return s && psnet_same_address(from, s->peer, true) == 0;
}

// Any machine that is not a server, one still joining included, takes the server-to-client
// packets.
bool direction_taken(PacketDirection d)
{
	if (d == PacketDirection::Both)
		return true;
	return multi_is_server() ? d == PacketDirection::ClientToServer : d == PacketDirection::ServerToClient;
}

void flush_unreliable(Player *p)
{
	PlayerNetData &n = *p->net;
	if (n.unreliable_fill > 0) {
		// A client's batches sit in its own player's record but are bound for the server, so that
		// record's address is not used.
		const NetAddress &to = multi_is_client() ? multi_state.server_address : n.addr;
		psnet_send(to, n.unreliable_batch, n.unreliable_fill);
	}
	n.unreliable_fill = 0;
}

void flush_reliable(Player *p)
{
	PlayerNetData &n = *p->net;
	if (n.reliable_fill > 0)
		nw_SendReliable(n.reliable_socket, n.reliable_batch, n.reliable_fill);
	n.reliable_fill = 0;
}

// Packets are appended whole, so the receiver can cut a batch up by the headers alone. The length
// 0 that NetWriter::finish gives on a failure is dropped here, which lets callers pass finish()
// straight in.
void send(Player *p, const void *packet, int len, bool reliable, bool only_in_game)
{
	if (!packet || len <= 0)
		return;
	// A packet longer than a batch could never be sent whole.
	if (len > MULTI_MAX_PACKET)
		return;
	// A client has one way out, its server, and its own record holds the batches, so whichever
	// player the caller named is replaced.
	if (multi_is_client())
		p = player_local;
	// Without a reliable socket unreliable packets are dropped too: multi_flush_player passes over
	// such a player, so they would only pile up.
	if (!p || !p->net || p->net->reliable_socket == -1)
		return;
	PlayerNetData &n = *p->net;
	if (only_in_game && n.state != NETPLAYER_STATE_IN_GAME)
		return;
	// Counted when queued, not when the batch leaves; a packet's first byte is its type.
	n.stats.count(len, true, ((const uint8_t *)packet)[0]);
	uint8_t *batch = reliable ? n.reliable_batch : n.unreliable_batch;
	int32_t &fill = reliable ? n.reliable_fill : n.unreliable_fill;
	// With 500 bytes in a 512-byte batch, a packet of 20 would make 520: the 500 go out first and
	// the packet starts the emptied batch at offset 0.
	if (fill + len > NETPLAYER_BATCH_SIZE) {
		if (reliable)
			flush_reliable(p);
		else
			flush_unreliable(p);
	}
	memcpy(batch + fill, packet, (size_t)len);
	fill += len;
}

} // namespace

// --- NetReader and NetWriter ---

bool NetReader::take(int n)
{
	// Compares n with what is left instead of adding it to pos_, so a huge n cannot overflow the
	// sum. Nothing sets ok_ back to true, so one failure lasts.
	if (!ok_ || n < 0 || n > n_ - pos_) {
		ok_ = false;
		return false;
	}
	return true;
}

uint8_t NetReader::u8()
{
	if (!take(1))
		return 0;
	return p_[pos_++];
}

uint16_t NetReader::u16()
{
	if (!take(2))
		return 0;
	// Low byte first: 0x34 then 0x12 reads as 0x1234.
	uint16_t v = (uint16_t)(p_[pos_] | p_[pos_ + 1] << 8);
	pos_ += 2;
	return v;
}

uint32_t NetReader::u32()
{
	if (!take(4))
		return 0;
	// Each byte is widened before its shift, since a last byte of 0x80 or more shifted by 24 would
	// not fit a signed int.
	uint32_t v = (uint32_t)p_[pos_] | (uint32_t)p_[pos_ + 1] << 8 | (uint32_t)p_[pos_ + 2] << 16 |
		     (uint32_t)p_[pos_ + 3] << 24;
	pos_ += 4;
	return v;
}

float NetReader::f32()
{
	uint32_t bits = u32();
	float f;
	// The bits are copied because reading them through a cast pointer would break the aliasing
	// rules. The result can be NaN or infinite, so handlers must test it themselves.
	memcpy(&f, &bits, 4);
	return f;
}

void NetReader::bytes(void *out, int n)
{
	if (!take(n)) {
		if (n > 0)
			memset(out, 0, (size_t)n);
		return;
	}
	if (n > 0)
		memcpy(out, p_ + pos_, (size_t)n);
	pos_ += n;
}

void NetReader::text(char *out)
{
	out[0] = 0;
	if (!ok_)
		return;
	int limit = n_ - pos_;
	// The search covers 255 characters and the terminator, or less when the payload ends sooner,
	// which keeps memchr inside the payload and the copy inside the caller's 256 bytes.
	if (limit > MULTI_MAX_TEXT + 1)
		limit = MULTI_MAX_TEXT + 1;
	const void *end = memchr(p_ + pos_, 0, (size_t)limit);
	if (!end) {
		ok_ = false;
		return;
	}
	int len = (int)((const uint8_t *)end - (p_ + pos_));
	memcpy(out, p_ + pos_, (size_t)len + 1);
	pos_ += len + 1;
}

NetWriter::NetWriter(uint8_t *buf, int cap, int type) : buf_(buf), cap_(cap < MULTI_MAX_PACKET ? cap : MULTI_MAX_PACKET)
{
	// A failed writer leaves the buffer untouched. The length bytes stay 0 until finish(), because
	// the payload size is not known before.
	if (cap_ < MULTI_PACKET_HEADER || type < 0 || type >= MULTI_PACKET_TYPES) {
		ok_ = false;
		return;
	}
	buf_[0] = (uint8_t)type;
	buf_[1] = buf_[2] = 0;
}

bool NetWriter::room(int n)
{
	if (!ok_ || n < 0 || n > cap_ - pos_)
		ok_ = false;
	return ok_;
}

void NetWriter::u8(uint8_t v)
{
	if (room(1))
		buf_[pos_++] = v;
}

void NetWriter::u16(uint16_t v)
{
	if (!room(2))
		return;
	buf_[pos_++] = (uint8_t)v;
	buf_[pos_++] = (uint8_t)(v >> 8);
}

void NetWriter::u32(uint32_t v)
{
	if (!room(4))
		return;
	for (int i = 0; i < 4; i++)
		buf_[pos_++] = (uint8_t)(v >> (8 * i));
}

void NetWriter::f32(float v)
{
	uint32_t bits;
	memcpy(&bits, &v, 4);
	u32(bits);
}

void NetWriter::bytes(const void *data, int n)
{
	if (!room(n))
		return;
	if (n > 0)
		memcpy(buf_ + pos_, data, (size_t)n);
	pos_ += n;
}

void NetWriter::text(const char *s)
{
	// A null text goes out as an empty one. Cutting at 255 characters keeps the result within what
	// NetReader::text accepts.
	size_t len = s ? strnlen(s, MULTI_MAX_TEXT) : 0;
	if (!room((int)len + 1))
		return;
	if (len)
		memcpy(buf_ + pos_, s, len);
	pos_ += (int)len;
	buf_[pos_++] = 0;
}

int NetWriter::finish()
{
	if (!ok_)
		return 0;
	// The header counts the payload only, while the return value includes the header: 300 payload
	// bytes store 44 and 1 (44 + 256) and return 303.
	int n = pos_ - MULTI_PACKET_HEADER;
	buf_[1] = (uint8_t)n;
	buf_[2] = (uint8_t)(n >> 8);
	return pos_;
}

// --- The packet table ---

const PacketInfo &multi_packet_info(int type)
{
	static const PacketInfo none = {0xFFFFFFFFu, nullptr, "", PacketDirection::Both};
	return type >= 0 && type < MULTI_PACKET_TYPES ? packet_table[type] : none;
}

PacketHandler multi_set_packet_handler(int type, PacketHandler handler)
{
	if (type < 0 || type >= MULTI_PACKET_TYPES)
		return nullptr;
	// Null also comes back for a row that had no handler, so the result alone does not tell
	// whether the type was in range.
	PacketHandler old = packet_table[type].handler;
	packet_table[type].handler = handler;
	return old;
}

// --- Dispatch ---

int multi_dispatch_packets(const uint8_t *batch, int len, const NetAddress &from, Player *sender)
{
	if (!batch || len <= 0)
		return 0;
	int offset = 0;
	while (offset < len) {
		if (len - offset < MULTI_PACKET_HEADER)
			break;
		int type = batch[offset];
		int n = batch[offset + 1] | batch[offset + 2] << 8;
		// Asked for every packet: a handler may have removed the sender.
		if (type >= MULTI_FIRST_KNOWN_SENDER_TYPE && !sender_known(from)) {
			multi_count_refused(type < MULTI_PACKET_TYPES ? type : -1, nullptr);
			break;
		}
		// A length that runs past the batch, or an unknown type, ends the whole batch, and the
		// return value then shows how far it was read.
		if (n > len - offset - MULTI_PACKET_HEADER || type >= MULTI_PACKET_TYPES)
			break;
		const PacketInfo &row = packet_table[type];
		// An earlier packet's handler may have removed the sender, so the pointer is looked up in
		// the list before it is used; a removed player reaches handlers as null.
		Player *from_player = sender && player_in_list(sender) ? sender : nullptr;
		// A client speaks only for itself: a server takes a packet that names
		// a player only when it names the sender.
		const bool other_id = row.sender_id && multi_is_server() && n > 0 &&
				      (!from_player || !from_player->net || batch[offset + MULTI_PACKET_HEADER] != from_player->net->id);
		// Only this packet is passed over; the rest of the batch is still handled. An empty
		// payload has no id to compare and goes on to the handler, where a first read fails the
		// reader.
		if (other_id) {
			multi_count_refused(type, from_player);
		} else if (row.handler && direction_taken(row.direction)) {
			// A packet going the wrong way is passed over, not handled.
			NetReader payload(batch + offset + MULTI_PACKET_HEADER, n);
			row.handler(payload, from, from_player);
		}
		// In a batch of 10 bytes with n = 5 the next packet would start at 8; the 2 bytes left are
		// no full header, so the loop ends and 8 is returned.
		offset += n + MULTI_PACKET_HEADER;
		if (sender && player_in_list(sender) && sender->net)
			sender->net->stats.count(n + MULTI_PACKET_HEADER, false, type);
	}
	return offset;
}

void multi_receive()
{
	psnet_receive_all();
	// A fourth nested call has no buffer of its own and leaves the packets to the outer calls'
	// loops. The depth must go back down on every way out below this point.
	if (receive_depth >= 3)
		return;
	uint8_t *buf = receive_buffers[receive_depth++];
	NetAddress from;
	// Only a negative length ends the loop: an empty datagram is ignored by the dispatch and does
	// not hold up those behind it.
	for (int len; (len = psnet_get_packet(buf, PSNET_CHANNEL_GAME, &from)) >= 0;)
		multi_dispatch_packets(buf, len, from, multi_player_by_address(from));
	if (multi_is_server()) {
		for (Player *p : player_list_snapshot()) {
			if (p == player_local)
				continue;
			// Everything is tested again after each batch, since a handler may have removed the
			// player or closed its socket.
			while (player_in_list(p) && p->net && p->net->reliable_socket != -1) {
				int len = nw_ReceiveReliable(p->net->reliable_socket, buf, MULTI_RECEIVE_BUFFER);
				if (len <= 0)
					break;
				multi_dispatch_packets(buf, len, p->net->addr, p);
			}
		}
	} else if (multi_is_client()) {
		while (player_local && player_local->net && player_local->net->reliable_socket != -1) {
			int len = nw_ReceiveReliable(player_local->net->reliable_socket, buf, MULTI_RECEIVE_BUFFER);
			if (len <= 0)
				break;
			multi_dispatch_packets(buf, len, multi_state.server_address, player_local);
		}
	}
	receive_depth--;
}

// --- Sending ---

void multi_send(Player *player, const void *packet, int len)
{
	send(player, packet, len, false, false);
}

void multi_send_reliable(Player *player, const void *packet, int len, bool only_in_game)
{
	send(player, packet, len, true, only_in_game);
}

void multi_send_all(const void *packet, int len)
{
	for (Player *p : player_list_snapshot())
		if (!(multi_is_server() && p == player_local))
			multi_send(p, packet, len);
}

void multi_send_all_reliable(const void *packet, int len, bool only_in_game)
{
	for (Player *p : player_list_snapshot())
		if (!(multi_is_server() && p == player_local))
			multi_send_reliable(p, packet, len, only_in_game);
}

void multi_flush_player(Player *player)
{
	if (!player || !player->net || player->net->reliable_socket == -1)
		return;
	flush_unreliable(player);
	flush_reliable(player);
}

void multi_flush_all()
{
	if (multi_is_client()) {
		multi_flush_player(player_local);
		return;
	}
	for (Player *p : player_list_snapshot())
		if (p != player_local)
			multi_flush_player(p);
}

Player *multi_player_by_address(const NetAddress &addr)
{
	// The list is a ring, so the walk ends on coming back to its head; a null head means no
	// players.
	if (Player *p = player_list) {
		do {
			if (p->net && psnet_same_address(p->net->addr, addr, true) == 0)
				return p;
			p = p->next;
		} while (p != player_list);
	}
	return nullptr;
}

Player *multi_player_by_id(uint8_t id)
{
	if (id == 0xFF)
		return nullptr;
	if (Player *p = player_list) {
		do {
			if (p->net && p->net->id == id)
				return p;
			p = p->next;
		} while (p != player_list);
	}
	return nullptr;
}
