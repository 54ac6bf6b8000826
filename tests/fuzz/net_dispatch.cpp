// Dispatch of game-packet batches as a server, as a client in a game, and as
// a client that is joining, from players, the server and strangers. Every
// packet type has a handler that reads its payload through the bounded reader
// as the payload's own bytes direct (numbers, texts, blocks).
//
// The input is [u8 role][u8 sender] and the batch.
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/player/player.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

const NetAddress server_addr{0x7F000001u, 7755};
NetAddress addresses[5] = {
	server_addr, {0x7F000002u, 7755}, {0x7F000003u, 7755}, {0x7F000003u, 7756}, {0x0A000001u, 1},
};
Player *players[3];
bool role_server = false;
int handled_known_only = 0;
bool sender_is_known = false;

// Reads the payload as a small program: each byte picks the next read.
void read_all(NetReader &in)
{
	char text[256];
	uint8_t block[64];
	while (in.ok() && in.left() > 0) {
		switch (in.u8() % 6) {
		case 0:
			in.u16();
			break;
		case 1:
			in.u32();
			break;
		case 2:
			in.f32();
			break;
		case 3:
			in.text(text);
			FUZZ_CHECK(strlen(text) <= (size_t)MULTI_MAX_TEXT);
			break;
		case 4:
			in.bytes(block, in.u8() % 65);
			break;
		default:
			in.i16();
			break;
		}
		FUZZ_CHECK(in.pos() <= in.size());
	}
}

template <int T> void handler(NetReader &in, const NetAddress &, Player *)
{
	PacketDirection d = multi_packet_info(T).direction;
	if (d != PacketDirection::Both)
		FUZZ_CHECK(role_server == (d == PacketDirection::ClientToServer));
	if (T >= MULTI_FIRST_KNOWN_SENDER_TYPE)
		handled_known_only++;
	read_all(in);
}

template <int... T> void install(std::integer_sequence<int, T...>)
{
	(multi_set_packet_handler(T, handler<T>), ...);
}

std::string packet(int type, const std::string &payload)
{
	uint8_t buf[MULTI_MAX_PACKET];
	NetWriter w(buf, sizeof buf, type);
	w.bytes(payload.data(), (int)payload.size());
	int n = w.finish();
	return std::string((const char *)buf, (size_t)n);
}

std::vector<FuzzSeed> seeds()
{
	std::string text = std::string("\3", 1) + "name" + std::string(1, '\0');
	return {
		{"server-from-player", std::string("\0\1", 2) + packet(2, text) + packet(12, "\1\1\0" + text) +
					       packet(38, std::string(40, '\2'))},
		{"server-from-stranger", std::string("\0\4", 2) + packet(0, "") + packet(12, text)},
		{"client-from-server", std::string("\1\0", 2) + packet(26, std::string("\4\20", 2) + "abcdefgh") +
					       packet(48, "\2\0\0\0\0") + packet(55, "")},
		{"joining", std::string("\2\0", 2) + packet(3, text) + packet(5, text)},
		{"cut-short", std::string("\0\1", 2) + packet(12, text).substr(0, 5)},
		// The remote console: a password, then a line, from a player.
		{"rcon-from-player", std::string("\0\1", 2) + packet(50, std::string("secret", 7)) +
					     packet(51, std::string("kick Ash", 9))},
		{"rcon-unterminated", std::string("\0\1", 2) + packet(50, std::string(17, 'p')) +
					      packet(51, std::string(256, 'l'))},
		// A server's game_info (version, name, type, players, maximum, level, mod, flags) to a client that lists servers.
		{"game-info", std::string("\2\4", 2) + packet(1, std::string("\x89", 1) + "Bramble" + std::string(1, '\0') +
								 std::string("\1\3\x10", 3) + "dm_bramble.bcl" +
								 std::string(1, '\0') + std::string(1, '\0') + "\5")},
	};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	install(std::make_integer_sequence<int, MULTI_PACKET_TYPES>{});
	for (int i = 0; i < 3; i++) {
		players[i] = player_create(i == 0);
		players[i]->net->addr = addresses[i];
	}
	nw_socket(1)->peer = server_addr;
	nw_socket(1)->status = NW_CONNECTING;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	int role = data[0] % 3;
	int sender = data[1] % 5;
	multi_state = MultiState{};
	multi_state.active = role != 2;
	multi_state.server = role == 0;
	multi_state.server_address = server_addr;
	role_server = role == 0;
	nw_set_client_socket(role == 2 ? 1 : -1);
	const NetAddress &from = addresses[sender];
	if (role == 0)
		sender_is_known = multi_player_by_address(from) != nullptr;
	else
		sender_is_known = psnet_same_address(from, server_addr, true) == 0;
	handled_known_only = 0;
	Player *p = role == 0 ? multi_player_by_address(from) : players[0];
	int n = multi_dispatch_packets(data + 2, (int)size - 2, from, p);
	FUZZ_CHECK(n >= 0 && n <= (int)size - 2);
	if (!sender_is_known)
		FUZZ_CHECK(handled_known_only == 0);
	return 0;
}
