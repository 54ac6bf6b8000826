#pragma once
// Game packets: framing, the packet table, dispatch and batching.
//
// A packet is {u8 type 0..54, u16 payload length n, n bytes} (little-endian).
// Packets are collected per player into batches of at most 512 bytes that go
// out as one channel-0 datagram (unreliable) or one reliable-layer packet.
// Received batches are cut back into packets and each is handed to the
// handler its type's row names, after the sender and direction checks.
#include <cstdint>

#include "gamesrc/multi/net_stats.h"
#include "gamesrc/multi/psnet.h"

struct Player;

constexpr int MULTI_PACKET_HEADER = 3;
// No packet may be longer than a batch.
constexpr int MULTI_MAX_PACKET = 512;
// Texts in payloads: at most this many characters and their terminator.
constexpr int MULTI_MAX_TEXT = 255;
constexpr int MULTI_RECEIVE_BUFFER = 16384;
// Types 0..4 are the only ones taken from senders that are not yet players.
constexpr int MULTI_FIRST_KNOWN_SENDER_TYPE = 5;

// Reads a payload front to back. The first read past the end (or a text that
// is too long or unterminated) fails the reader; every read after that gives
// zeros. A handler reads what it needs and acts only when ok() holds.
class NetReader {
public:
	NetReader(const uint8_t *data, int len) : p_(data), n_(len < 0 ? 0 : len) {}
	uint8_t u8();
	uint16_t u16();
	uint32_t u32();
	int8_t i8() { return (int8_t)u8(); }
	int16_t i16() { return (int16_t)u16(); }
	int32_t i32() { return (int32_t)u32(); }
	float f32();
	// n bytes into out; on a failure out is zeroed.
	void bytes(void *out, int n);
	// A zero-terminated text of at most 255 characters, terminator inside the
	// payload, into out (at least 256 bytes); "" on a failure.
	void text(char *out);
	bool ok() const { return ok_; }
	int left() const { return ok_ ? n_ - pos_ : 0; }
	int pos() const { return pos_; }
	const uint8_t *data() const { return p_; }
	int size() const { return n_; }

private:
	bool take(int n);
	const uint8_t *p_;
	int n_;
	int pos_ = 0;
	bool ok_ = true;
};

// Builds one packet (header and payload) in the caller's buffer. A write
// past the buffer or past 512 bytes fails the writer; finish() then gives 0.
class NetWriter {
public:
	NetWriter(uint8_t *buf, int cap, int type);
	void u8(uint8_t v);
	void u16(uint16_t v);
	void u32(uint32_t v);
	void i16(int16_t v) { u16((uint16_t)v); }
	void i32(int32_t v) { u32((uint32_t)v); }
	void f32(float v);
	void bytes(const void *data, int n);
	// The text and its terminator (cut at 255 characters).
	void text(const char *s);
	// Writes the payload length into the header: the packet's whole length, 0 when it failed.
	int finish();
	bool ok() const { return ok_; }

private:
	bool room(int n);
	uint8_t *buf_;
	int cap_;
	int pos_ = MULTI_PACKET_HEADER;
	bool ok_ = true;
};

enum class PacketDirection : uint8_t {
	ClientToServer, // sent by clients, handled by the server
	ServerToClient,
	Both,
};

// A handler reads the payload through the reader and gets the sender's
// address and the sending player (null when the sender is not a player). A
// handler that refuses a payload counts it (multi_count_refused).
using PacketHandler = void (*)(NetReader &payload, const NetAddress &from, Player *sender);

struct PacketInfo {
	uint32_t type;
	PacketHandler handler; // null: nothing handles it yet
	const char *name;
	PacketDirection direction;
	// The payload starts with the sending player's network id: a server
	// takes the packet only when it is the sender's own.
	bool sender_id = false;
};

// The packet table's row of a type (0..54).
const PacketInfo &multi_packet_info(int type);
// Puts a handler into a row; the previous one comes back.
PacketHandler multi_set_packet_handler(int type, PacketHandler handler);

// Reads everything that arrived and dispatches it: channel-0 batches, then
// reliable batches (a server: from every player with a reliable socket; a
// client: from its server).
void multi_receive();
// Cuts a batch into packets and calls their handlers: the bytes consumed.
int multi_dispatch_packets(const uint8_t *batch, int len, const NetAddress &from, Player *sender);

// Append a packet (header included) to the player's unreliable or reliable
// batch, sending the batch first when the packet would not fit. A client's
// sends all go to its server. A packet over 512 bytes is refused.
void multi_send(Player *player, const void *packet, int len);
void multi_send_reliable(Player *player, const void *packet, int len, bool only_in_game);
// To every player (the server skips its own).
void multi_send_all(const void *packet, int len);
void multi_send_all_reliable(const void *packet, int len, bool only_in_game);
// Sends the player's non-empty batches and empties them; nothing for a player
// without a reliable socket.
void multi_flush_player(Player *player);
// A server (or outside a game): every player but the local one; a client: its own.
void multi_flush_all();

// The first player whose network address (and port) is the address; null when none.
Player *multi_player_by_address(const NetAddress &addr);
// The first player with the network id; null when none (0xFF is no player).
Player *multi_player_by_id(uint8_t id);
