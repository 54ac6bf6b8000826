// The joining and leaving packets (game_info_request, game_info,
// join_request, join_accept, join_deny, new_player, left_game, end_game,
// name_change, enter_limbo, leave_limbo) through their own handlers: to a
// server in a game with two players, and to a client that is joining, in a
// game, or in limbo.
//
// The input is [u8 role][u8 sender] and a batch of packets.
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/player/player.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

const NetAddress server_addr{0x7F000001u, 7755};
const NetAddress addresses[4] = {
	server_addr, {0x7F000002u, 7755}, {0x7F000003u, 7755}, {0x7F000003u, 7756},
};
const int types[] = {0, 1, 2, 3, 4, 5, 7, 8, 13, 21, 22};

std::string packet(int type, const std::string &payload)
{
	std::string p(3, '\0');
	p[0] = (char)type;
	p[1] = (char)(payload.size() & 0xFF);
	p[2] = (char)(payload.size() >> 8);
	return p + payload;
}

std::string u32(uint32_t v)
{
	return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

std::string text(const std::string &s)
{
	return s + std::string(1, '\0');
}

std::vector<FuzzSeed> seeds()
{
	const std::string join = std::string(1, '\x89') + text("Ash") + u32(0) + text("") + u32(20000) + u32(0) +
				 u32(0) + u32(0) + u32(0);
	const std::string accept = text("dm_bramble.bcl") + u32(7) + u32(0) + u32(2) + u32(0) + u32(0) +
				   std::string(1, '\x04') + u32(0);
	return {
		{"server-join", std::string("\0\1", 2) + packet(2, join) + packet(0, "")},
		{"server-leave", std::string("\0\2", 2) + packet(7, std::string("\x02\x01", 2)) +
					 packet(13, std::string("\x02", 1) + text("Birch"))},
		{"pending-accept", std::string("\1\0", 2) + packet(3, accept) + packet(4, std::string(1, '\x0C'))},
		{"game-players", std::string("\2\0", 2) +
					 packet(5, std::string("\x09", 1) + u32(0) + std::string(2, '\0') + u32(0x80) +
							   u32(5000) + text("Elm")) +
					 packet(7, std::string("\x09\x02", 2)) + packet(21, "")},
		{"limbo", std::string("\3\0", 2) + packet(22, text("dm_bramble.bcl") + u32(1)) + packet(8, "")},
	};
}

void reset_players()
{
	while (player_list)
		player_delete(player_list);
	player_local = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	const int role = data[0] % 4;
	const NetAddress &from = addresses[data[1] % 4];
	try {
		multi_state = Netgame{};
		menu_join_clear_joining();
		reset_players();
		multi_reset_request_buckets();
		multi_reset_refused();
		Player *local = role == 0 ? nullptr : player_create(true);
		if (role == 0) {
			// A dedicated server in a level, with two players.
			multi_state.active = multi_state.server = multi_state.dedicated = true;
			multi_state.netgame_flags = NETGAME_ACCEPTS_JOINS;
			for (int i = 1; i < 3; i++) {
				Player *p = player_create(false);
				p->net->addr = addresses[i];
				p->net->id = (uint8_t)i;
				p->name = "P";
			}
		} else if (role == 1) {
			multi_send_join_request(server_addr, "", 20000);
		} else {
			multi_state.active = true;
			multi_state.started = true;
			multi_state.server_address = server_addr;
			local->net->id = 1;
			Player *other = player_create(false);
			other->net->id = 2;
			other->name = "Q";
			if (role == 3) {
				local->net->flags |= NETPLAYER_FLAG_IN_LIMBO;
				multi_state.local_in_limbo = true;
			}
		}
		// Cut the batch as the dispatch does, but hand each packet of these
		// types to its own handler with the sender the dispatch would give.
		int offset = 2;
		while (offset + 3 <= (int)size) {
			const int t = data[offset];
			const int n = data[offset + 1] | data[offset + 2] << 8;
			if (n > (int)size - offset - 3)
				break;
			const int type = types[t % (int)(sizeof types / sizeof types[0])];
			NetReader in(data + offset + 3, n);
			Player *sender = multi_is_server() ? multi_player_by_address(from) : nullptr;
			multi_packet_info(type).handler(in, from, sender);
			FUZZ_CHECK(in.pos() <= in.size());
			offset += n + 3;
		}
		// No id is 0xFF, and no two players share one.
		if (Player *p = player_list) {
			do {
				FUZZ_CHECK(!p->net || p->net->id != 0xFF || p == player_local);
				for (Player *q = p->next; q != player_list; q = q->next)
					FUZZ_CHECK(!p->net || !q->net || p->net->id != q->net->id || p == player_local ||
						   q == player_local);
				p = p->next;
			} while (p != player_list);
		}
	} catch (const FuzzExit &) {
	}
	multi_state.started = false;
	reset_players();
	return 0;
}
