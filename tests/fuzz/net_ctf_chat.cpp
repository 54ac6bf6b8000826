// The capture-the-flag, chat, sound, team score and glass packets through
// their own handlers: to a client in a capture-the-flag game with both flags
// registered, in a level with glass rooms, and to a server (which takes only
// chat lines from its clients). Whatever arrives, the flags stay at finite
// positions, a server changes no flag and relays chat lines only under the
// real sender's id, and the level loses only the faces of glass rooms.
//
// The input is [u8 role][u8 sender][u8 glass rooms] and a batch of packets.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_chat.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_events.h"
#include "gamesrc/multi/multi_hud.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_powerup.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/fuzz/support/net_fuzz.h"
#include "tests/support/items_tbl_writer.h"
#include "tests/support/solid_builder.h"

namespace {

using namespace net_fuzz;

// Rebuilds a small capture-the-flag game for each input, then feeds the remaining bytes, packet by
// packet, to the handlers found in the packet table. The game state lives in globals that outlast
// one input, so reset() has to run before the level, flags and players are made. Each packet is
// followed by a flag frame and, on a server, by a look at what was queued for the players; flag
// positions, scores and face counts are checked once the batch ends.
const NetAddress server_addr{0x7F000001u, 7755};
const NetAddress addresses[3] = {server_addr, {0x7F000002u, 7755}, {0x7F000003u, 7755}};
// A packet's type byte is an index into this list, modulo its nine entries, so byte 10 gives index
// 1, type 31. Reordering the list changes what saved inputs mean, while the seeds follow through
// type_index().
const int types[] = {12, 31, 32, 33, 34, 35, 52, 53, 54};

// A type that is not listed yields 0, which the packet loop reads as type 12, so list a type
// before using it in a seed.
int type_index(int type)
{
	for (int i = 0; i < (int)(sizeof types / sizeof types[0]); i++)
		if (types[i] == type)
			return i;
	return 0;
}

// Lengths are passed along with the literals because payloads hold zero bytes, where a plain C
// string would end. The client seed covers all nine types. The server seed sends chat lines from
// addresses[1] whose first bytes are 1, 2 and 0xFF, so the claimed id is not always the sender's.
std::vector<FuzzSeed> seeds()
{
	const auto seed = [](int role, int sender, int glass, const std::string &batch) {
		return std::string{(char)role, (char)sender, (char)glass} + batch;
	};
	const auto typed = [](int type, const std::string &payload) { return packet(type_index(type), payload); };
	std::string pose = std::string("\xFF\x00", 2) + f32(5) + f32(0) + f32(5);
	for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f})
		pose += f32(v);
	return {
		{"client", seed(1, 0, 3,
				typed(31, std::string("\x01\x00\x00", 3)) + typed(33, pose + std::string("\x02", 1)) +
					typed(35, std::string("\x01\x00\x00", 3) + f32(1) + f32(2) + f32(3)) +
					typed(32, std::string("\x00\x01\x01\x00", 4)) +
					typed(34, std::string("\x01\xFF\x01\x00", 4)) +
					typed(52, std::string("\x07\x00", 2) + f32(0) + f32(0) + f32(0)) +
					typed(53, std::string("\x02\x00\x01\x00", 4)) +
					typed(54, u32(2) + std::string("\x00", 1) + f32(0.5f) + f32(0.5f) + f32(0) + f32(0) +
							  f32(0) + f32(0)) +
					typed(12, std::string("\xFF\x00Hello\0", 8)) +
					typed(12, std::string("\x01\x01team\0", 7)))},
		{"server", seed(0, 1, 1,
				typed(12, std::string("\x01\x00hi all\0", 9)) +
					typed(12, std::string("\x02\x01forged\0", 9)) +
					typed(12, std::string("\xFF\x00as server\0", 12)) +
					typed(31, std::string("\x01\x00\x00", 3)))},
	};
}

bool tables_read = false;

// Players go first, by deleting the list head until the list is empty, and player_local is cleared
// by hand so that it can't point at a deleted player. The netgame is blanked before the flag,
// powerup, message and chat state is started again.
void reset()
{
	while (player_list)
		player_delete(player_list);
	player_local = nullptr;
	obj_delete_all_but_persistent();
	multi_state = Netgame{};
	multi_reset_refused();
	multi_ctf_level_init();
	multi_powerup_free_all();
	multi_hud_clear_messages();
	multi_chat_reset();
}

bool finite(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	// The fake clock is installed before the timer starts, so time moves only as the packet loop
	// moves it and an input replays the same way.
	timer_set_clock(&fake_clock);
	timer_init();
	obj_system_init();
	game_settings.dedicated = false;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 3)
		return 0;
	const bool server = data[0] % 2 == 0;
	const NetAddress &from = addresses[data[1] % 3];
	const int glass = data[2] % 20;
	try {
		// Read once per process. The flag is set last, so a FuzzExit during parsing leaves it
		// false and the next input tries again.
		if (!tables_read) {
			TableParser tp;
			const std::string table = items_tbl::write({items_tbl::Item("flag_red"), items_tbl::Item("flag_blue"),
								    items_tbl::Item("base_red"), items_tbl::Item("base_blue")});
			parse_open_text(tp, table.c_str());
			item_read_table(tp);
			parse_close(tp);
			tables_read = true;
		}
		reset();
		SolidBuilder level;
		Room *normal = level.add_room(false);
		level.add_face(normal, {{{0, 0, 0}}, {{8, 0, 0}}, {{8, 0, 8}}}, Vector3{1, 1, 1}, 0);
		// Glass rooms stand side by side along x, with one face at z = 0 and one at z = 1. That
		// makes two faces a room, the figure the final face count relies on.
		for (int g = 0; g < glass; g++) {
			Room *r = level.add_room(true);
			r->unbreakable = false;
			const float x = (float)g;
			level.add_face(r, {{{x, 0, 0}}, {{x + 1, 0, 0}}, {{x + 1, 1, 0}}}, Vector3{x, 0, 1}, 0);
			level.add_face(r, {{{x, 0, 1}}, {{x + 1, 0, 1}}, {{x + 1, 1, 1}}}, Vector3{x, 0, 0}, 0);
		}
		level_globals.solid = &level.solid;
		const int faces_before = level.solid.faces.count;
		multi_state.active = true;
		multi_state.server = server;
		multi_state.server_address = server_addr;
		multi_state.game_type = MULTI_GAME_CTF;
		const Matrix3 identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
		Item *red_flag = item_spawn(item_info_by_name("flag_red"), "", 1, -1, {1, 0, 1}, identity, 0, true, true);
		Item *blue_flag = item_spawn(item_info_by_name("flag_blue"), "", 1, -1, {6, 0, 6}, identity, 0, true, true);
		// Without both flags registered the batch would exercise little of the flag code, so a
		// failed setup stops here instead of passing unnoticed.
		FUZZ_CHECK(red_flag && blue_flag && multi_ctf_flags_registered());
		Player *one, *two;
		if (server) {
			player_with(0, nullptr, server_addr, true);
			one = player_with(1, nullptr, addresses[1], false);
			two = player_with(2, nullptr, addresses[2], false);
		} else {
			player_with(2, nullptr, addresses[2], true);
			one = player_with(1, nullptr, addresses[1], false);
			// Relies on player_with() having made the player above the local one.
			two = player_local;
		}
		two->team = 1;
		for (Player *p : player_list_snapshot())
			p->net->reliable_socket = 1;
		int offset = 3;
		while (offset + 3 <= (int)size) {
			const int t = data[offset];
			const int n = data[offset + 1] | data[offset + 2] << 8;
			// A length reaching past the input ends the batch. Length bytes 2C 01 mean 0x012C =
			// 300, so at least 300 bytes must follow the three-byte header.
			if (n > (int)size - offset - 3)
				break;
			const int type = types[t % (int)(sizeof types / sizeof types[0])];
			// The reader covers this payload alone, so a handler that reads too far fails within
			// its own packet and can't run into the next one.
			NetReader in(data + offset + 3, n);
			Player *sender = server ? multi_player_by_address(from) : nullptr;
			// Both clocks move by the same step: 170000 microseconds here and 170 milliseconds
			// below.
			fake_us += 170000;
			timer_get(1000);
			timestamp_advance(170);
			const PacketInfo &row = multi_packet_info(type);
			// The dispatcher passes only packets going the right way.
			const bool taken = row.direction == PacketDirection::Both ||
					   (server ? row.direction == PacketDirection::ClientToServer
						   : row.direction == PacketDirection::ServerToClient);
			if (taken)
				row.handler(in, from, sender);
			FUZZ_CHECK(in.pos() <= in.size());
			multi_ctf_frame();
			offset += n + 3;
			// What a server relays names the player who sent it.
			if (server) {
				for (Player *p : player_list_snapshot()) {
					// The batch holds packets back to back as type, two length bytes and payload.
					// A chat payload is an id, a byte of 0 or 1 and a zero-terminated text, hence
					// at least 3 bytes. For "hi all" from player 1, len is 9, b[o + 3] is 1 and
					// b[o + 11] is the final zero.
					const uint8_t *b = p->net->reliable_batch;
					for (int o = 0; o + 3 <= p->net->reliable_fill;) {
						const int len = b[o + 1] | b[o + 2] << 8;
						if (b[o] == MULTI_PACKET_CHAT_LINE)
							FUZZ_CHECK(sender && len >= 3 && b[o + 3] == sender->net->id &&
								   b[o + 4] <= 1 && b[o + 3 + len - 1] == 0);
						o += 3 + len;
					}
					// Emptied so that the next pass sees only what the next packet caused.
					p->net->reliable_fill = p->net->unreliable_fill = 0;
				}
			}
		}
		FUZZ_CHECK(finite(red_flag->pos) && finite(blue_flag->pos));
		if (server) {
			// Exact comparison is right here: the flags were spawned at these very values and
			// nothing a client sends may move them.
			FUZZ_CHECK(red_flag->pos == (Vector3{1, 0, 1}) && blue_flag->pos == (Vector3{6, 0, 6}));
			FUZZ_CHECK(multi_ctf_red_captures() == 0 && multi_ctf_blue_captures() == 0);
		}
		FUZZ_CHECK(normal->faces.count == 1);
		// With 3 glass rooms there are 1 + 2 * 3 = 7 faces at the start and at least 1 must
		// remain, the normal room's.
		FUZZ_CHECK(level.solid.faces.count >= faces_before - 2 * glass);
		level_globals.solid = nullptr;
	} catch (const FuzzExit &) {
		// The level was a local of the try block and is already destroyed here, so the global must
		// not keep its address.
		level_globals.solid = nullptr;
	}
	return 0;
}
