// The gameplay request and item packets (trigger_activate, use_key_pressed,
// ping, pong, netgame_update, rate_change, select_weapon_request,
// remote_charge_kill, item_update, item_apply, respawn, item_create, reload,
// reload_request) through their own handlers, to a server with two clients'
// entities and to a client on a level with listed items, a trigger and a
// map of a few of the server's objects.
//
// The input is [u8 role][u8 sender][u8 step ms] and a batch of packets.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_requests.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/fuzz/support/net_fuzz.h"
#include "tests/support/entity_tbl_writer.h"

namespace {

using namespace net_fuzz;

// Feeds a batch of gameplay packets to a server or a client, with time moving by a chosen step
// before each one, then checks the item list, item positions and weapon indices they leave behind.
// The set-up bytes pick role, sender address and step; each record's first byte picks the type
// from the table. Handlers work on global state, which reset() clears before the players, items
// and trigger are made. In the server role a netgame update is finally built from whatever state
// the packets left.
const NetAddress server_addr{0x7F000001u, 7755};
const NetAddress addresses[3] = {server_addr, {0x7F000002u, 7755}, {0x7F000003u, 7755}};
// The record's first byte is taken modulo these 14 entries: 18 gives index 4, which is type 26.
// Stored inputs depend on the order.
const int types[] = {15, 16, 24, 25, 26, 27, 28, 36, 37, 40, 43, 45, 46, 47};

// An unlisted type falls back to index 0, which is type 15.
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

// The server handles the client maps: its two entities and two items.
constexpr uint32_t SERVER_ENTITY = 0x00070003u;
// In the client set-up this leads to the kit and SERVER_ENTITY to the second entity; the clip has
// no entry in the map.
constexpr uint32_t SERVER_ITEM = 0x00080004u;

// The 1, 20000 and 25 are the same values the set-up passes when it spawns its own kit. The twelve
// floats are a position (1, 2, 3) followed by the nine entries of an identity matrix, which brings
// the payload to 72 bytes.
std::string item_create(uint32_t handle, uint16_t position, char shown)
{
	std::string p = std::string("kit\0", 4) + std::string(1, '\0') + u32(1) + u32(20000) + u32(25) + u32(handle) +
			u16(position) + std::string(1, shown);
	for (float f : {1.0f, 2.0f, 3.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})
		p += f32(f);
	return p;
}

std::vector<FuzzSeed> seeds()
{
	const auto seed = [](int role, int sender, int step, const std::string &batch) {
		return std::string{(char)role, (char)sender, (char)step} + batch;
	};
	const auto typed = [](int type, const std::string &payload) { return packet(type_index(type), payload); };
	std::string bits(MULTI_ITEM_UPDATE_BYTES, '\0');
	std::string shown = bits;
	// 3 sets the two lowest bits, and the set-up puts two items on the list; the bits string
	// leaves them all clear.
	shown[0] = 3;
	// Order within a batch matters: the last packet of client-items names 0x00090005, the item its
	// first packet creates, together with an entity handle the map was not given. In
	// server-requests the step of 150 puts the two type 47 packets 150 ms apart, and the seventh
	// packet 1050 ms after the start. The 77 in client-world is the uid given to the trigger.
	return {
		{"server-requests", seed(0, 1, 150,
					 typed(16, "\x01") + typed(47, u32(0)) + typed(47, u32(0)) + typed(28, u32(1)) +
						 typed(25, "") + typed(16, "\x02") + typed(27, std::string("\x01\x98\x3A", 3)))},
		{"client-netgame", seed(1, 0, 20,
					typed(26, std::string("\x07\x02\x01\x50\x00\x10\x05\x00\x01\x00"
							      "\x09\x10\x00\x00\x00\x00\x00\x00",
							      18) +
							  f32(12) + f32(600)) +
						typed(26, std::string(1, '\x04') + f32(1) + f32(2)) + typed(24, ""))},
		{"client-items", seed(1, 0, 250,
				      typed(45, item_create(0x00090005u, 2, 'h')) + typed(45, item_create(0x000A0006u, 0xFFFF, 'u')) +
					      typed(37, bits) + typed(37, shown) + typed(43, u32(SERVER_ITEM)) +
					      typed(40, u32(SERVER_ITEM) + u32(SERVER_ENTITY) + u32(0) + u32(5) + u32(9)) +
					      typed(40, u32(0x00090005u) + u32(0x00FF00FFu) + u32(0xFFFFFFFF) + u32(0) + u32(0)))},
		{"client-world", seed(1, 0, 16,
				      typed(15, u32(77) + u32(SERVER_ENTITY)) +
					      typed(46, u32(SERVER_ENTITY) + u32(0) + u32(40) + u32(12)) +
					      typed(36, u32(SERVER_ENTITY) + std::string(1, '\0')) +
					      typed(36, u32(SERVER_ENTITY) + std::string(1, '\x01')))},
	};
}

bool classes_read = false;

// Beyond players and objects, this clears the triggers, the request state and the item list. The
// list holds handles, so entries kept from one input would name items already deleted.
void reset()
{
	while (player_list)
		player_delete(player_list);
	player_local = nullptr;
	obj_delete_all_but_persistent();
	trigger_init();
	multi_state = Netgame{};
	multi_reset_refused();
	multi_replication_level_init();
	multi_requests_level_init();
	multi_item_list_clear();
}

// Both weapons are owned, but only ammo type 0, the one weapon 0 uses, is filled here. The result
// is null when entity_new fails.
Entity *make_entity(float x)
{
	Entity *e = entity_new(0, "", -1, {x, 0, 0}, Matrix3(0, 0, 0), 0, -1);
	if (e) {
		e->ai.has_weapon[0] = e->ai.has_weapon[1] = 1;
		e->current_weapon = 0;
		e->ai.ammo[0] = 40;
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
	// The two weapons use different ammo types, so ammo for one does not feed the other. Names are
	// filled in before the lookup by name runs.
	num_weapon_types = 2;
	weapon_info[0].name = "Pistol";
	weapon_info[0].clip_size = 12;
	weapon_info[0].max_ammo = 100;
	weapon_info[0].ammo_type = 0;
	weapon_info[1].name = "remote_charge";
	weapon_info[1].ammo_type = 1;
	weapon_find_named_types();
	// The indices matter: the set-up spawns its clip as class 0 and its kit as class 1, and the
	// item_create seeds also carry 1.
	item_classes_clear();
	const char *names[] = {"Clip", "medical kit"};
	for (int i = 0; i < 2; i++) {
		item_classes[i].name = names[i];
		item_classes[i].count = 10;
	}
	num_item_classes = 2;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 3)
		return 0;
	const bool server = data[0] % 2 == 0;
	const NetAddress &from = addresses[data[1] % 3];
	// From 0 to 255 ms; with 0 the whole batch happens at one moment.
	const int step = data[2];
	try {
		if (!classes_read) {
			TableParser tp;
			const std::string table = entity_tbl::write({entity_tbl::Class("soldier")});
			parse_open_text(tp, table.c_str());
			entity_read_classes(tp);
			classes_read = true;
		}
		reset();
		multi_state.active = true;
		multi_state.server = server;
		multi_state.server_address = server_addr;
		Entity *a = make_entity(0), *b = make_entity(3);
		if (Trigger *t = trigger_create(TriggerCreateInfo()))
			t->uid = 77;
		Item *kit = item_spawn(1, "kit", 25, -1, {1, 0, 0}, Matrix3(0, 0, 0), 20000, false, true);
		Item *clip = item_spawn(0, "clip", 10, -1, {2, 0, 0}, Matrix3(0, 0, 0), 20000, false, true);
		if (kit)
			multi_item_list_add(kit->handle);
		if (clip)
			multi_item_list_add(clip->handle);
		// Here addresses[0] does have a player, one without an entity, so requests from sender 0
		// reach the handlers with no entity behind them. On the client that address belongs to the
		// player who owns b.
		if (server) {
			player_with(0, nullptr, server_addr, true);
			player_with(1, a, addresses[1], false);
			player_with(2, b, addresses[2], false);
		} else {
			player_with(0, b, addresses[0], false);
			player_with(1, a, addresses[1], true);
			if (b)
				multi_map_handle((int)SERVER_ENTITY, b->handle);
			if (kit)
				multi_map_handle((int)SERVER_ITEM, kit->handle);
		}
		int offset = 3;
		while (offset + 3 <= (int)size) {
			const int t = data[offset];
			const int n = data[offset + 1] | data[offset + 2] << 8;
			if (n > (int)size - offset - 3)
				break;
			const int type = types[t % (int)(sizeof types / sizeof types[0])];
			NetReader in(data + offset + 3, n);
			// A client passes null, so its handlers have just the address to go by.
			Player *sender = server ? multi_player_by_address(from) : nullptr;
			// The microsecond clock and the game's timestamps move by the same amount, so a step
			// of 150 adds 150000 here and 150 there. Both move before the handler runs and sees
			// the time.
			fake_us += (uint64_t)step * 1000;
			timestamp_advance(step);
			timer_get(1000);
			if (sender)
				sender->net->stats.frame(sender);
			multi_packet_info(type).handler(in, from, sender);
			FUZZ_CHECK(in.pos() <= in.size());
			offset += n + 3;
		}
		// Created items can join the list, so its count is checked against the limit before the
		// entries are read. An entry whose item is gone is allowed and gives null.
		FUZZ_CHECK(multi_item_list_count() >= 0 && multi_item_list_count() <= MULTI_ITEM_LIST_MAX);
		for (int i = 0; i < multi_item_list_count(); i++) {
			const Item *item = item_from_handle(multi_item_list_get(i));
			FUZZ_CHECK(!item || (std::isfinite(item->pos.x) && std::isfinite(item->pos.y) &&
					     std::isfinite(item->pos.z)));
		}
		for (Entity *e = entity_first(); e; e = entity_next(e))
			FUZZ_CHECK(e->current_weapon < WEAPON_TYPES_MAX);
		// Kept inside the try, so a FuzzExit raised while the update is built is caught like one
		// from a handler.
		if (server)
			multi_send_netgame_update();
	} catch (const FuzzExit &) {
	}
	reset();
	return 0;
}
