// The replication and world-state packets (players, state_info_req,
// state_info_done, client_in_game, respawn_request, pregame_remote_charge,
// team_change, clutter_update, clutter_kill, obj_update, obj_kill,
// entity_create, weapon_fire) through their own handlers, to a server with
// two clients' entities and to a client with a map of a few of the
// server's objects; every entity keeps a received-state history that the
// packets fill with hostile stamps, whose playback then runs a few frames.
//
// The input is [u8 role][u8 sender][u8 frames] and a batch of packets.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/multi/net_history.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/fuzz/support/net_fuzz.h"
#include "tests/support/entity_tbl_writer.h"

namespace {

using namespace net_fuzz;

// Plays a batch of packets into one end of a two-player game, then checks that received-state
// histories stay within their arrays and playback positions stay finite. Three leading bytes
// choose the role, the sender's address and the frame count; the rest is cut into records that go
// to their type's handler through a reader limited to the payload. The histories those handlers
// fill are then applied, checked and advanced frame by frame. Nearly all state is global, so
// reset() runs both before the set-up and after the last frame.
const NetAddress server_addr{0x7F000001u, 7755};
const NetAddress addresses[3] = {server_addr, {0x7F000002u, 7755}, {0x7F000003u, 7755}};
// A record's first byte picks an entry modulo the 13 here, so 22 gives index 9 and type 38.
// Reordering or inserting entries changes what stored inputs and the raw seed bytes mean.
const int types[] = {6, 9, 10, 11, 14, 19, 23, 29, 30, 38, 39, 44, 48};

// A type missing from the table comes back as index 0, so a seed built with it would be sent as
// type 6.
int type_index(int type)
{
	for (int i = 0; i < (int)(sizeof types / sizeof types[0]); i++)
		if (types[i] == type)
			return i;
	return 0;
}

std::string u16(uint16_t v)
{
	return std::string{(char)v, (char)(v >> 8)};
}

// Comes to 22 bytes: the stamp 2, three floats 12, two 16-bit values 4 and four single bytes. A
// client's pose has one more at the end, 23 in all.
std::string pose(uint16_t stamp, float x, bool from_client)
{
	std::string s = u16(stamp) + f32(x) + f32(0) + f32(0) + u16(100) + u16(200) + std::string(1, '\0') +
			std::string("\x10\x00\x05", 3);
	if (from_client)
		s += std::string(1, '\xFF');
	return s;
}

// Handles as the fuzz set-up makes them: slot 0 and 1 of a fresh object system.
constexpr uint32_t FIRST_HANDLE = 0x00010000u;

std::vector<FuzzSeed> seeds()
{
	const auto seed = [](int role, int sender, int frames, const std::string &batch) {
		return std::string{(char)role, (char)sender, (char)frames} + batch;
	};
	const auto typed = [](int type, const std::string &payload) { return packet(type_index(type), payload); };
	// Stamps are 16 bits wide and wrap, so 65530 to 20 is a step forward of 26. The second 20 is a
	// duplicate, 5 is older by 15, and 40000 is 39980 past 20, more than half the range.
	std::string client_poses;
	for (uint16_t s : {65500, 65530, 20, 20, 5, 40000})
		client_poses += typed(38, u32(FIRST_HANDLE) + std::string(1, '\x01') + pose(s, 0.1f, true) + u32(0xFFFFFFFF));
	// After 150 come a repeat, an older 120, and 65000, which is 686 behind 150 across the wrap;
	// 300 then moves forward again. The handle is the one the client set-up maps to its second
	// entity.
	std::string server_batch;
	for (uint16_t s : {100, 150, 150, 120, 65000, 300})
		server_batch += typed(38, u32(0x00020000) + std::string(1, '\x25') + pose(s, 1.0f, false) +
						  std::string("\x01\x40\x10\x00", 4) + u32(0xFFFFFFFF));
	std::string shots = std::string(1, '\x02') + std::string("\x01\x20\x00\x02\x30\x00", 6);
	// Binary payloads pass an explicit length because a plain literal would end at its first zero
	// byte. Some values must agree with the set-up: dm_x.bcl is the level name given to every
	// input, and server-join is sent by player 2, who starts in state 0.
	return {
		{"server-poses", seed(0, 1, 4, client_poses)},
		{"server-shot", seed(0, 1, 1,
				     typed(48, std::string("\x00\x02", 2) + f32(0) + f32(1) + f32(0) + u16(0) + u16(0) +
						       u16(32767) + shots))},
		{"server-join", seed(0, 2, 0, typed(9, std::string("dm_x.bcl\0", 9)) + typed(11, "\x02\x01") +
						      typed(23, "\x02\x01") + typed(14, u32(0) + std::string(1, '\x02')))},
		{"client-batches", seed(1, 0, 6, server_batch)},
		{"client-world", seed(1, 0, 2,
				      typed(6, std::string(1, '\0') + "\x05" + u32(0) + u32(0) + u16(0) +
						       std::string("Elm\0\x01\x02", 6)) +
					      typed(44, std::string("\0\x01\x00", 3) + u32(0x00030002) + u32(0xFFFFFFFF) +
								f32(0) + f32(0) + f32(0) + f32(1) + f32(0) + f32(0) + f32(0) +
								f32(1) + f32(0) + f32(0) + f32(0) + f32(1) +
								std::string(1, '\x05') + u32(0) + u32(0) + u32(0xFFFFFFFF)) +
					      typed(39, u32(0x00020000) + f32(-5) + "\x01\x02" + u16(7) + std::string(1, '\0')) +
					      typed(29, u32(0)) + typed(30, u32(5) + u32(1)) + typed(19, std::string(1, '\0')) +
					      typed(10, ""))},
		// Found by fuzzing: poses 3e38 apart overflowed the playback curve.
		{"client-far-apart", seed(1, 0, 6,
					  std::string(
							 "\x09\x23\x00\x00\x00\x02\x00\x01\x09\x00\x64\x6d\x70\xff\xff\x19"
							 "\x63\xff\xff\xff\x00\x00\x64\xfc\x37\xff\xff\xef\xff\xfa\xfe\x40"
							 "\x10\x00\xff\xff\xff\xff\x09\x23\x00\x00\x00\x02\x00\x25\x96\x00"
							 "\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00\x00\x00\x64\x00\xc8\x00"
							 "\x00\x10\x00\x05\x01\x40\x10\x00\xff\xff\xff\xff\x09\x23\x00\x00"
							 "\x00\x02\x00\x25\x96\x00\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00"
							 "\x00\x00\x64\x00\xc8\x00\x05\x00\x00\x10\x01\x40\x10\x00\xff\xff"
							 "\xff\xff\x09\x23\x00\x00\x00\x02\x00\x25\x78\x00\x80\x00\x80\x3f"
							 "\x70\x00\x00\x00\x00\x00\x00\x00\x00\x64\x00\x38\xff\xf8\x02\x00"
							 "\x01\x09\x00\x64\x6d\x70\xff\xff\x19\x63\xff\xff\xff",
						  157))},
		{"client-shots", seed(1, 0, 1,
				      typed(48, std::string("\x00\x04\x02", 3)) +
					      typed(48, std::string("\x01\x00\x02", 3) + f32(0) + f32(0) + f32(0) + u16(0) +
							       u16(0) + u16(32767)))},
	};
}

// Set only once the class table has been read through, so a FuzzExit during the read makes the
// next input try again.
bool classes_read = false;

// The loop keeps deleting the list's head, so it ends only because player_delete unlinks it.
// Clearing player_local leaves no pointer to a deleted player. The fake clock is not rewound; it
// runs on from one input to the next.
void reset()
{
	while (player_list)
		player_delete(player_list);
	player_local = nullptr;
	obj_delete_all_but_persistent();
	multi_state = Netgame{};
	multi_reset_refused();
	multi_replication_level_init();
}

// Gives null when entity_new does, so callers test the result. The class table has to be read
// before the first call.
Entity *make_entity(float x)
{
	Entity *e = entity_new(0, "", -1, {x, 0, 0}, Matrix3(0, 0, 0), 0, -1);
	if (e) {
		// A multiplayer game gives its entities a history already.
		if (!e->net_history)
			e->net_history = new NetHistory;
		e->physics.flags |= NET_HISTORY_PHYSICS_FLAG;
	}
	return e;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	timer_set_clock(&fake_clock);
	timer_init();
	obj_system_init();
	// The names must be in place before weapon_find_named_types() looks for them.
	num_weapon_types = 2;
	weapon_info[0].name = "Pistol";
	weapon_info[1].name = "rail_gun";
	weapon_info[1].flags2 = WEAPON_FLAG2_FAST;
	weapon_find_named_types();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 3)
		return 0;
	const bool server = data[0] % 2 == 0;
	// On the server no player is set up at addresses[0], and on the client the sender need not be
	// the server, so handlers also meet packets from unexpected addresses.
	const NetAddress &from = addresses[data[1] % 3];
	const int frames = data[2] % 8;
	try {
		if (!classes_read) {
			TableParser tp;
			const std::string table = entity_tbl::write({entity_tbl::Class("soldier")});
			parse_open_text(tp, table.c_str());
			entity_read_classes(tp);
			classes_read = true;
		}
		reset();
		// These fields are set after reset(), which overwrites the whole of multi_state.
		multi_state.active = true;
		multi_state.server = server;
		multi_state.server_address = server_addr;
		snprintf(multi_state.level_name, sizeof multi_state.level_name, "dm_x.bcl");
		Entity *a = make_entity(0), *b = make_entity(3);
		if (server) {
			player_with(1, a, addresses[1], false);
			Player *c = player_with(2, b, addresses[2], false);
			c->net->state = 0;
			if (a) {
				a->ai.has_weapon[0] = a->ai.has_weapon[1] = 1;
				a->current_weapon = 1;
			}
		} else {
			Player *me = player_with(1, a, addresses[1], true);
			player_with(2, b, addresses[0], false);
			me->net->state = NETPLAYER_STATE_IN_GAME;
			multi_expect_players_list();
			// Packets name objects by the server's handles; these entries lead 0x00010000 to a and
			// 0x00020000 to b.
			if (a)
				multi_map_handle((int)FIRST_HANDLE, a->handle);
			if (b)
				multi_map_handle(0x00020000, b->handle);
		}
		int offset = 3;
		while (offset + 3 <= (int)size) {
			const int t = data[offset];
			// The length is low byte first. With 10 bytes of input and a record at offset 3, 4
			// bytes of payload fit and a length of 5 ends the batch.
			const int n = data[offset + 1] | data[offset + 2] << 8;
			if (n > (int)size - offset - 3)
				break;
			const int type = types[t % (int)(sizeof types / sizeof types[0])];
			NetReader in(data + offset + 3, n);
			Player *sender = server ? multi_player_by_address(from) : nullptr;
			// Packets of a game start only in the test's own flow.
			if (type != 6 || !server) {
				fake_us += 17000;
				multi_packet_info(type).handler(in, from, sender);
			}
			FUZZ_CHECK(in.pos() <= in.size());
			// Steps by the declared length, not by what the handler read, so a handler that stops
			// early does not shift the next record.
			offset += n + 3;
		}
		for (int f = 0; f < frames; f++) {
			fake_us += 16667;
			timer_get(1000);
			multi_interpolate_all();
			// Orientation and position are applied and checked before the histories advance.
			// Handlers may have created entities without a history, and those are passed over.
			for (Entity *e = entity_first(); e; e = entity_next(e)) {
				if (!e->net_history)
					continue;
				multi_history_apply_orient(e);
				multi_history_apply_position(e);
				const NetHistory &h = *e->net_history;
				FUZZ_CHECK(h.count >= 0 && h.count <= NET_HISTORY_SAMPLES);
				FUZZ_CHECK(h.shot_count >= 0 && h.shot_count <= NET_HISTORY_SHOTS);
				// Finite input is not enough for this to hold: the gap between 3e38 and -3e38 is
				// 6e38, beyond a float's largest value of about 3.4e38, and becomes infinite.
				FUZZ_CHECK(std::isfinite(e->physics.next_pos.x) && std::isfinite(e->physics.next_pos.y) &&
					   std::isfinite(e->physics.next_pos.z));
			}
			multi_history_advance_all();
		}
	} catch (const FuzzExit &) {
	}
	// Placed after the catch so that an input cut short by FuzzExit is cleaned up too.
	reset();
	return 0;
}
