// The respawn and player-entity packets (respawn_request, pregame_glass,
// suicide, rate_change, entity_create, fall_damage) through their own
// handlers, to a server with two clients' entities and to a client with a
// few of the server's players, in a loaded level with glass rooms. Whatever
// arrives, rates stay within their bounds, characters within the table,
// lives finite, and the level loses only the faces of glass rooms.
//
// The input is [u8 role][u8 sender][u8 glass rooms] and a batch of packets.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_rate.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/fuzz/support/net_fuzz.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/solid_builder.h"

namespace {

using namespace net_fuzz;

// Builds a level with one normal room, some glass rooms and two players with entities, then passes
// a batch of packets straight to their handlers. Unlike a real dispatch, the loop doesn't look at
// a packet's direction, so a server also gets packets meant for clients and the reverse. The clock
// advances before each packet, and rates, characters, entities and face counts are checked after
// the whole batch. The level and the glass table built from it last for one input, and both
// globals are cleared on either way out.
const NetAddress server_addr{0x7F000001u, 7755};
const NetAddress addresses[3] = {server_addr, {0x7F000002u, 7755}, {0x7F000003u, 7755}};
// The type byte is taken modulo these six entries: byte 10 gives index 4, type 44. The order is
// part of the input format, so changing it changes what saved inputs do.
const int types[] = {14, 18, 20, 27, 44, 49};

// Gives the index a seed must carry for a type. An unlisted type falls back to index 0, type 14.
int type_index(int type)
{
	for (int i = 0; i < (int)(sizeof types / sizeof types[0]); i++)
		if (types[i] == type)
			return i;
	return 0;
}

// Lays out an entity_create payload in the order the handler reads it, with only class, player id
// and character left to the caller. The name carries its own terminator, the position is (2, 0, 3)
// and the nine floats are an identity matrix.
std::string entity_create(uint8_t cls, uint8_t id, int character)
{
	std::string s = std::string("guy\0", 4) + std::string(1, '\x01') + std::string(1, (char)cls) +
			u32(0x00050001) + u32(0xFFFFFFFF) + f32(2) + f32(0) + f32(3);
	for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f})
		s += f32(v);
	return s + std::string(1, (char)id) + u32((uint32_t)character) + u32(0) + u32(0xFFFFFFFF);
}

// The values go beyond the ordinary: a negative fall damage of -5 for the server, and for the
// client a character index of 40, where the table has two, and an entity with player id 0xFF.
std::vector<FuzzSeed> seeds()
{
	const auto seed = [](int role, int sender, int glass, const std::string &batch) {
		return std::string{(char)role, (char)sender, (char)glass} + batch;
	};
	const auto typed = [](int type, const std::string &payload) { return packet(type_index(type), payload); };
	return {
		{"server", seed(0, 1, 3,
				typed(49, f32(12)) + typed(20, "") + typed(14, u32(1) + std::string(1, '\x01')) +
					typed(27, std::string("\x01\xFF\xFF", 3)) + typed(49, f32(-5)))},
		{"client", seed(1, 0, 10,
				typed(18, std::string("\xF5\x02", 2)) + typed(44, entity_create(0, 2, 1)) +
					typed(44, entity_create(1, 1, 40)) + typed(44, entity_create(0, 0xFF, 0)) +
					typed(27, std::string("\x02\x10\x27", 3)))},
	};
}

bool tables_read = false;

// Runs before the level and players of an input are made. Players are deleted before the objects,
// and the replication state is started again last, once no old entity is left for it to follow.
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	timer_set_clock(&fake_clock);
	timer_init();
	obj_system_init();
	// The names must be in the table before weapon_find_named_types() looks them up.
	num_weapon_types = 2;
	weapon_info[0].name = "Pistol";
	weapon_info[1].name = "rail_gun";
	weapon_find_named_types();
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
		// Classes are read before characters, because the characters name the class "miner1". The
		// flag is set only after both tables are in, so a FuzzExit in either makes the next input
		// read them again.
		if (!tables_read) {
			TableParser tp;
			const std::string table =
				entity_tbl::write({entity_tbl::Class("soldier"), entity_tbl::Class("miner1")});
			parse_open_text(tp, table.c_str());
			entity_read_classes(tp);
			parse_close(tp);
			const std::string characters =
				"#Characters\r\n"
				"$Name: \"Warden\"\r\n$ScreenName: En: \"W\" Gr: \"W\" Fr: \"W\"\r\n$ImageName: \"w.tga\"\r\n"
				"$EntityType: \"miner1\"\r\n$EntityAnimType: \"miner1\"\r\n$SkinName: \"w\"\r\n"
				"$Name: \"Hollis\"\r\n$ScreenName: En: \"H\" Gr: \"H\" Fr: \"H\"\r\n$ImageName: \"h.tga\"\r\n"
				"$EntityType: \"miner1\"\r\n$EntityAnimType: \"miner1\"\r\n$SkinName: \"h\"\r\n#End\r\n";
			parse_open_text(tp, characters.c_str());
			multi_read_characters(tp);
			parse_close(tp);
			tables_read = true;
		}
		reset();
		// The level: one normal room and glass rooms of two faces each.
		SolidBuilder level;
		Room *normal = level.add_room(false);
		level.add_face(normal, {{{0, 0, 0}}, {{8, 0, 0}}, {{8, 0, 8}}}, Vector3{1, 1, 1}, 0);
		for (int g = 0; g < glass; g++) {
			Room *r = level.add_room(true);
			r->unbreakable = false;
			const float x = (float)g;
			level.add_face(r, {{{x, 0, 0}}, {{x + 1, 0, 0}}, {{x + 1, 1, 0}}}, Vector3{x, 0, 1}, 0);
			level.add_face(r, {{{x, 0, 1}}, {{x + 1, 0, 1}}, {{x + 1, 1, 1}}}, Vector3{x, 0, 0}, 0);
		}
		level_globals.solid = &level.solid;
		// Built after the last room is added, since the table is made from the level's rooms as
		// they stand.
		multi_glass_table_build(&level.solid, server);
		const int faces_before = level.solid.faces.count;
		multi_state.active = true;
		multi_state.server = server;
		multi_state.server_address = server_addr;
		multi_state.netgame_flags = NETGAME_FULL_FALL_DAMAGE;
		multi_respawn_level_init();
		// Added after the respawn state is started for the level, which would otherwise be left
		// without a point to respawn at.
		multi_respawn_point_add("a", 0, Vector3{1, 0, 1}, Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, true, true, false);
		Entity *a = entity_new(0, "", -1, {0, 0, 0}, Matrix3(0, 0, 0), 0, -1);
		Entity *b = entity_new(0, "", -1, {3, 0, 0}, Matrix3(0, 0, 0), 0, -1);
		if (server) {
			// No player here has the server's address, so sender byte 0 hands the handlers a null
			// sender. Byte 1 is a player with a live entity, and byte 2 one whose entity is
			// already dying.
			Player *one = player_with(1, a, addresses[1], false);
			player_with(2, b, addresses[2], false);
			one->spawn_protection_timer.set(0);
			if (b)
				b->entity_flags |= EF_DYING;
		} else {
			// The local player is 1. The other one carries the server's address.
			player_with(1, a, addresses[1], true);
			player_with(2, b, addresses[0], false);
		}
		int offset = 3;
		while (offset + 3 <= (int)size) {
			const int t = data[offset];
			const int n = data[offset + 1] | data[offset + 2] << 8;
			if (n > (int)size - offset - 3)
				break;
			const int type = types[t % (int)(sizeof types / sizeof types[0])];
			NetReader in(data + offset + 3, n);
			// Looked up again for each packet, since an earlier one may have changed the players.
			// A client has no sending player, so its handlers get null.
			Player *sender = server ? multi_player_by_address(from) : nullptr;
			fake_us += 170000;
			timer_get(1000);
			multi_packet_info(type).handler(in, from, sender);
			FUZZ_CHECK(in.pos() <= in.size());
			offset += n + 3;
		}
		for (Player *p : player_list_snapshot()) {
			// Both ends are allowed: 1000 and 200000 pass, 999 and 200001 fail.
			FUZZ_CHECK(p->net->max_update_rate >= 1000 && p->net->max_update_rate <= 200000);
			FUZZ_CHECK(p->multi_character >= 0 && p->multi_character < multi_character_count());
		}
		// Walks the whole entity list, so entities created by packets are checked along with the
		// two made above.
		for (Entity *e = entity_first(); e; e = entity_next(e)) {
			FUZZ_CHECK(std::isfinite(e->life));
			FUZZ_CHECK(std::isfinite(e->pos.x) && std::isfinite(e->pos.y) && std::isfinite(e->pos.z));
		}
		FUZZ_CHECK(normal->faces.count == 1);
		// Ten glass rooms give 1 + 2 * 10 = 21 faces, of which at least 1 must be left.
		FUZZ_CHECK(level.solid.faces.count >= faces_before - 2 * glass);
		level_globals.solid = nullptr;
		// The table was built from the local level, so it is emptied before that level goes out of
		// scope.
		multi_glass_table_build(nullptr, false);
	} catch (const FuzzExit &) {
		level_globals.solid = nullptr;
		multi_glass_table_build(nullptr, false);
	}
	return 0;
}
