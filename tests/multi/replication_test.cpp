// Replication of moving things: the encodings, the handle map, obj_update
// both ways with the server's checks of a client's pose, the shot forms, the
// received-state history with its playback clock, and the rewound hit test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/player/player.h"
#include "gamesrc/multi/net_history.h"
#include "gamesrc/object/physics.h"
#include "ksdk/os/timer.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/os_test_support.h"

namespace {

using entity_tbl::Class;

// Gives each test one entity class, "soldier", a clock moved by hand and an empty replication
// state. A test chooses a side with be_server or be_client, builds bodies with make, binds them to
// players with player_with, then hands raw bytes to the packet handler through feed or adds
// samples to a NetHistory directly. The side, the player list and the clock are globals, so the
// order of these calls matters and TearDown has to clear up the players and the clock.
class Replication : public EntityTest {
protected:
	// The fake clock goes in before timer_init, so the timer starts on fake time.
	// multi_replication_level_init comes last and drops the handle map and the weapon choice that
	// an earlier test may have left.
	void SetUp() override
	{
		EntityTest::SetUp();
		FakeClock::install();
		timer_init();
		read({Class("soldier")});
		multi_replication_level_init();
	}
	void TearDown() override
	{
		// Ends because player_delete takes the head off player_list. player_local is cleared
		// afterwards, as it would otherwise point at a deleted player.
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		timer_set_clock(nullptr);
		EntityTest::TearDown();
	}
	// Makes a soldier that is ready to take samples. With history false the entity is left as
	// entity_new made it, which does for a shooter that is never played back.
	Entity *make(const Vector3 &pos = {0, 0, 0}, bool history = true)
	{
		Entity *e = entity_new(entity_class_by_name("soldier"), "", -1, pos, Matrix3(0, 0, 0), 0, -1);
		EXPECT_NE(e, nullptr);
		// EXPECT_NE reports a failed creation but does not stop the test, so a null entity must
		// still be kept from the lines below.
		if (e && history) {
			// A multiplayer game gives its entities a history already.
			if (!e->net_history)
				e->net_history = new NetHistory;
			// Set whether the history was made here or came with the entity, so both kinds take
			// part in history playback alike.
			e->physics.flags |= NET_HISTORY_PHYSICS_FLAG;
		}
		return e;
	}
	// Makes a player who is already in the game. A null e gives a player without a body, enough
	// for tests that only count players or their rates. With a body the link is the entity's
	// handle on the player; only a local player is also made the entity's controller.
	Player *player_with(int id, Entity *e, bool local = false)
	{
		Player *p = player_create(local);
		p->net->id = (uint8_t)id;
		p->net->state = NETPLAYER_STATE_IN_GAME;
		if (local)
			player_local = p;
		if (e) {
			p->entity_handle = e->handle;
			e->flags |= OF_PLAYER;
			if (local)
				e->controller = p;
		}
		return p;
	}
	// Both halves of the protocol run in one process, and this flag says which one the code under
	// test plays. A test may change sides midway, as the weapon choice tests do.
	void be_server()
	{
		multi_state.active = true;
		multi_state.server = true;
	}
	void be_client()
	{
		multi_state.active = true;
		multi_state.server = false;
	}
	// Lets n milliseconds pass without sleeping, so intervals between samples are exact and do not
	// depend on the machine.
	static void ms(int n)
	{
		FakeClock::advance_ms(n);
		timer_get(1000);
	}
	// Hands an obj_update payload, without its packet header, straight to the handler. A null
	// sender stands for the server, as on a client; on the server the sender is the player whose
	// packets these are.
	static void feed(const std::vector<uint8_t> &payload, Player *sender)
	{
		NetReader in(payload.data(), (int)payload.size());
		multi_handle_obj_update(in, NetAddress{}, sender);
	}
};

// Builds payload bytes by hand, low byte first, so that the tests pin the wire form itself and
// would notice if encoder and decoder changed together.
struct Out {
	std::vector<uint8_t> b;
	void u8(uint8_t v) { b.push_back(v); }
	// The comma operator runs its left side first, which keeps the low byte ahead of the high one.
	void u16(uint16_t v) { u8((uint8_t)v), u8((uint8_t)(v >> 8)); }
	void u32(uint32_t v) { u16((uint16_t)v), u16((uint16_t)(v >> 16)); }
	void f32(float v)
	{
		// Copies the bits of the float; a conversion to uint32_t would send the rounded value
		// instead.
		uint32_t u;
		memcpy(&u, &v, 4);
		u32(u);
	}
	// A client's pose block.
	void pose(uint16_t stamp, const Vector3 &p, int16_t pitch = 0, int16_t heading = 0, int8_t choice = -1)
	{
		// The block is 2 bytes of stamp, 12 of position, 4 of angles and 4 more, 22 in all, then
		// the weapon choice that only the client's form carries. After a 4-byte handle and a flags
		// byte the choice therefore lies at offset 27.
		u16(stamp);
		f32(p.x), f32(p.y), f32(p.z);
		u16((uint16_t)pitch), u16((uint16_t)heading);
		u8(0);
		u8(0), u8(0), u8(0);
		// A choice of -1 goes out as 0xFF and asks for no weapon.
		u8((uint8_t)choice);
	}
};

TEST(StampDiff, WrapsWithTheSixtyFiveThousandFiveHundredAndThirtyFiveCorrection)
{
	// 65000 - 100 is 64900, more than half the range, so 65535 is taken off and -635 is left. A
	// plain 16-bit wrap would take off 65536 and give -636, so a cast to int16_t cannot replace
	// the function. Differences such as 2000 stay as they are.
	struct Case {
		uint16_t a, b;
		int want;
	} cases[] = {{65000, 100, -635}, {100, 65000, 635}, {3000, 1000, 2000}, {1000, 3000, -2000}, {7, 7, 0}};
	for (const Case &c : cases)
		EXPECT_EQ(multi_stamp_diff(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(PackedVelocity, RoundTripsDirectionAndClampsTheSpeed)
{
	// A velocity straight along -z has x and y of 0, so its sign has to survive apart from those
	// two. The zero vector has no direction to normalise and must come back as zero, and a speed
	// of 200 is held at 127.
	struct Case {
		Vector3 v, want;
	} cases[] = {
		{{0, 0, -5}, {0, 0, -5}},
		{{0, 0, 0}, {0, 0, 0}},
		{{200, 0, 0}, {127, 0, 0}},
	};
	for (const Case &c : cases) {
		uint8_t b[3];
		multi_pack_velocity(c.v, b);
		const Vector3 got = multi_unpack_velocity(b);
		EXPECT_NEAR(got.x, c.want.x, 1e-3f);
		EXPECT_NEAR(got.y, c.want.y, 1e-3f);
		EXPECT_NEAR(got.z, c.want.z, 1e-3f);
	}
	uint8_t fast[3];
	multi_pack_velocity({200, 0, 0}, fast);
	// The speed sits in the low seven bits of the third byte, hence the limit of 127; the mask
	// leaves out the top bit, which is not part of it.
	EXPECT_EQ(fast[2] & 0x7f, 127);
	// Bytes no sender makes (x² + y² = 2) still give a finite velocity.
	const uint8_t odd[3] = {127, 127, 0x85};
	// With x² + y² = 2 the remainder for z is 1 - 2 = -1, whose root would be NaN. The decoder has
	// to treat it as 0.
	const Vector3 v = multi_unpack_velocity(odd);
	EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
	EXPECT_EQ(v.z, 0.0f);
}

TEST_F(Replication, IntervalFollowsPlayersAndRate)
{
	be_server();
	// Four players in all, so p is told of three others. None needs a body, since the interval
	// follows from the number of players and the rate.
	Player *p = player_with(1, nullptr);
	for (int i = 0; i < 3; i++)
		player_with(2 + i, nullptr);
	// Nine tenths of the rate is spent on updates: 2600 gives the 2340 bytes a second used below,
	// and 15000 gives 13500.
	p->net->max_update_rate = 2600;
	multi_update_obj_interval(p);
	EXPECT_EQ(p->net->obj_update_interval, 85) << "104 bytes at 2340 a second is 44 ms, raised to 85";
	for (int i = 0; i < 28; i++)
		player_with(10 + i, nullptr);
	multi_update_obj_interval(p);
	// 31 others: a = 992, 2 datagrams, 1030 bytes at 2340 a second.
	EXPECT_EQ(p->net->obj_update_interval, 440);
	p->net->max_update_rate = 15000;
	multi_update_obj_interval(p);
	// The condition works out to 85: 1030 bytes at 13500 a second take 76 ms, which is under the
	// floor of 85.
	EXPECT_EQ(p->net->obj_update_interval, 85 > (int)(1030.0f / 13500.0f * 1000.0f) ? 85 : 76);
}

TEST_F(Replication, HandleMapRefusesMinusOneAndSlotsPastTheTable)
{
	Entity *e = make();
	// The low 16 bits of a handle are its slot, here 7. The lookup by 0x00090007 below differs
	// only in the high half and so finds the same entity.
	multi_map_handle(0x00050007, e->handle);
	EXPECT_EQ(multi_local_handle(0x00050007), e->handle);
	EXPECT_EQ(multi_object_from_server_handle(0x00090007), e) << "the slot keys the map";
	EXPECT_EQ(e->server_handle, 0x00050007);
	EXPECT_EQ(multi_local_handle(-1), -1);
	// Slot 0x400 is 1024, one past the end of the table. Both the lookup and the mapping below
	// must refuse it and not touch memory outside the table.
	EXPECT_EQ(multi_local_handle(0x00010400), -1);
	multi_map_handle(0x00010400, e->handle);
	multi_replication_level_init();
	EXPECT_EQ(multi_local_handle(0x00050007), -1);
}

TEST_F(Replication, ServerTellsAClientNeitherItsOwnPoseNorItsFiring)
{
	be_server();
	Entity *mine = make(), *other = make({3, 0, 0});
	Player *client = player_with(4, mine);
	player_with(5, other);
	// The two values differ in bit 0x01, the pose. A client moves its own body, so an echo of its
	// pose would only pull it back to an older place.
	EXPECT_EQ(multi_obj_update_flags(client, mine), 0xA4);
	EXPECT_EQ(multi_obj_update_flags(client, other), 0xA5);
	uint8_t buf[64];
	// Handle 4, flags 1, powerups 1, weapon 1 and life 3 make 10 bytes. The other client's body
	// below adds the 22 bytes of a pose.
	EXPECT_EQ(multi_obj_update_encode(client, mine, buf, sizeof buf), 4 + 1 + 1 + 1 + 3);
	// The stamp 500 is unlike the current fake time, so the check below can tell the owner's stamp
	// from one the server might make itself.
	other->net_history->add_sample(other, {3, 0, 0}, {}, {}, {}, {}, 500, 0.0f);
	EXPECT_EQ(multi_obj_update_encode(client, other, buf, sizeof buf), 4 + 1 + 22 + 1 + 1 + 3);
	uint16_t stamp;
	// The stamp opens the pose block, right after the 4-byte handle and the flags byte.
	memcpy(&stamp, buf + 5, 2);
	EXPECT_EQ(stamp, 500) << "a relayed entity carries its owner's stamp";
}

// Two clients due in the same server frame: each batch holds every body, the
// client's own without its pose and with its own damage directions, the others
// posed and with none (one client's own form never reaches the other).
TEST_F(Replication, ClientsDueTogetherEachGetTheirOwnFormOfTheirBodyOnly)
{
	be_server();
	Entity *host_body = make({0, 0, 0}), *a_body = make({3, 0, 0}), *b_body = make({6, 0, 0});
	player_with(0, host_body, true);
	Player *a = player_with(1, a_body), *b = player_with(2, b_body);
	for (Player *p : {a, b})
		p->net->reliable_socket = 1; // batches fill; nothing goes to the wire
	// Different values for the two clients, so a form built for one and reused for the other would
	// show up in the comparison.
	a->damage_direction_flags = 3;
	b->damage_direction_flags = 5;
	a_body->net_history->add_sample(a_body, {3, 0, 0}, {}, {}, {}, {}, 100, 0.0f);
	b_body->net_history->add_sample(b_body, {6, 0, 0}, {}, {}, {}, {}, 200, 0.0f);
	multi_server_send_obj_updates();

	// What the test keeps of one entry. The defaulted comparison is what lets whole vectors be
	// compared with EXPECT_EQ.
	struct Seen {
		uint32_t id;
		uint8_t flags, damage_dir;
		bool operator==(const Seen &) const = default;
	};
	// Walks a client's unsent batch entry by entry. The batch opens with the packet type and a
	// 16-bit length, low byte first; when header and length add up to the fill, the batch holds
	// this packet and nothing after it.
	auto entries = [](const Player *p) {
		std::vector<Seen> out;
		const uint8_t *d = p->net->unreliable_batch;
		EXPECT_EQ(d[0], MULTI_PACKET_OBJ_UPDATE);
		const int end = MULTI_PACKET_HEADER + (d[1] | d[2] << 8);
		EXPECT_EQ(end, p->net->unreliable_fill) << "one packet";
		// At least four bytes must remain for an id to be read; the end marker stops the walk
		// before that in a well-formed packet.
		for (int o = MULTI_PACKET_HEADER; o + 4 <= end;) {
			uint32_t id;
			memcpy(&id, d + o, 4);
			if (id == OBJ_UPDATE_END)
				break;
			const uint8_t f = d[o + 4];
			// Entries carry no length, so the walk has to skip each block by its flag, in wire
			// order. For 0xA5 that is 5 + 22 + 1 + 1 = 29 bytes, and the 3 of the life block make
			// 32. A change to a block's size must be made here as well.
			o += 5 + ((f & OBJ_UPDATE_POSE) ? 22 : 0) + ((f & OBJ_UPDATE_POWERUPS) ? 1 : 0) +
			     ((f & OBJ_UPDATE_WEAPON) ? 1 : 0);
			uint8_t dir = 0;
			if (f & OBJ_UPDATE_LIFE) {
				// The life block is life, armor, then damage directions, so the directions are its
				// third byte.
				dir = d[o + 2];
				o += 3;
			}
			out.push_back({id, f, dir});
		}
		return out;
	};
	const uint32_t h = (uint32_t)host_body->handle, ha = (uint32_t)a_body->handle, hb = (uint32_t)b_body->handle;
	// Each list names all three bodies in the order they were made. Only the receiver's own entry
	// lacks the pose bit and carries directions: 3 for a, 5 for b.
	EXPECT_EQ(entries(a), (std::vector<Seen>{{h, 0xA5, 0}, {ha, 0xA4, 3}, {hb, 0xA5, 0}}));
	EXPECT_EQ(entries(b), (std::vector<Seen>{{h, 0xA5, 0}, {ha, 0xA5, 0}, {hb, 0xA4, 5}}));
}

TEST_F(Replication, ServerTakesItsClientsPoseOnlyWithinReach)
{
	be_server();
	Entity *e = make({0, 0, 0});
	Player *client = player_with(4, e);
	Out a;
	// One entry with only the pose bit, closed by the end marker 0xFFFFFFFF. With no earlier pose
	// to compare against, it is taken and becomes the start for the cases below.
	a.u32((uint32_t)e->handle), a.u8(0x01), a.pose(1000, {0.5f, 0, 0}), a.u32(0xFFFFFFFF);
	feed(a.b, client);
	ASSERT_EQ(e->net_history->count, 1);
	ms(50);
	// The cases build on each other. The refused jump carries stamp 1100, and the last case is
	// taken with that same stamp, so a refused pose must leave neither its stamp nor its place
	// behind as the new reference.
	struct Case {
		const char *what;
		uint16_t stamp;
		Vector3 pos;
		bool taken;
	} cases[] = {
		{"a step", 1050, {0.7f, 0, 0}, true},
		{"a jump across the level in 50 ms", 1100, {60, 0, 0}, false},
		{"a stamp older than the last", 1020, {0.7f, 0, 0}, false},
		{"the next in time", 1100, {0.9f, 0, 0}, true},
	};
	for (const Case &c : cases) {
		// Counts are compared with those before each case, so one wrong result does not make all
		// the later cases fail too.
		const int before = e->net_history->count, refused = client->net->stats.poses_refused;
		Out o;
		o.u32((uint32_t)e->handle), o.u8(0x01), o.pose(c.stamp, c.pos), o.u32(0xFFFFFFFF);
		feed(o.b, client);
		EXPECT_EQ(e->net_history->count, before + (c.taken ? 1 : 0)) << c.what;
		EXPECT_EQ(client->net->stats.poses_refused, refused + (c.taken ? 0 : 1)) << c.what;
		ms(50);
	}
	// Another client's entity is not the sender's to move.
	Entity *f = make({9, 0, 0});
	// The pose puts f exactly where it already stands, so distance cannot be the reason for the
	// refusal; what is left is that the sender does not own it.
	player_with(5, f);
	Out o;
	o.u32((uint32_t)f->handle), o.u8(0x01), o.pose(2000, {9, 0, 0}), o.u32(0xFFFFFFFF);
	feed(o.b, client);
	EXPECT_EQ(f->net_history->count, 0);
}

TEST_F(Replication, ThirtyThreeShotRecordsEndThePacket)
{
	be_server();
	Entity *e = make();
	Player *client = player_with(4, e);
	Out o;
	// Bit 0x08 adds a shot block after the pose: a count byte, then three bytes for each record.
	o.u32((uint32_t)e->handle), o.u8(0x01 | 0x08), o.pose(1000, {0, 0, 0});
	o.u8(33);
	for (int i = 0; i < 33; i++)
		o.u8(1), o.u16(100);
	o.u32(0xFFFFFFFF);
	feed(o.b, client);
	// The pose before the shots was well formed, yet it is not taken: the whole entry has to be
	// read before any of it is applied.
	EXPECT_EQ(e->net_history->count, 0);
	EXPECT_EQ(e->net_history->shot_count, 0);
	EXPECT_EQ(client->net->stats.refused_by_type[MULTI_PACKET_OBJ_UPDATE], 1);
	// 32 are taken.
	Out ok;
	// Uses stamp 1000 again, which also shows that the refused packet left no trace in the
	// history.
	ok.u32((uint32_t)e->handle), ok.u8(0x01 | 0x08), ok.pose(1000, {0, 0, 0});
	ok.u8(32);
	for (int i = 0; i < 32; i++)
		ok.u8((uint8_t)i), ok.u16((uint16_t)(100 + i));
	ok.u32(0xFFFFFFFF);
	feed(ok.b, client);
	EXPECT_EQ(e->net_history->count, 1);
	EXPECT_EQ(e->net_history->shot_count, 32);
	// The last of the 32 records carries stamp 100 + 31 = 131, so all were read in step and kept
	// in order.
	EXPECT_EQ(e->net_history->shot_stamps[31], 131);
}

TEST_F(Replication, MalformedObjUpdatesAreCountedAndChangeNothing)
{
	be_client();
	Entity *e = make();
	multi_map_handle(0x00020009, e->handle);
	std::vector<std::vector<uint8_t>> bad;
	{
		Out o; // a block cut short
		// Bit 0x20 promises three bytes and only one follows. The 50 must not reach the entity,
		// which the check for a life of 100 at the end confirms.
		o.u32(0x00020009), o.u8(0x20), o.u8(50);
		bad.push_back(o.b);
	}
	{
		Out o; // a pose cut short
		o.u32(0x00020009), o.u8(0x01), o.u16(5), o.f32(1);
		bad.push_back(o.b);
	}
	{
		Out o; // a block that only clients send
		// The bytes are complete and end with the marker, so it is the flag alone that has to be
		// refused when it comes from the server.
		o.u32(0x00020009), o.u8(0x02), o.u16(3), o.u32(0xFFFFFFFF);
		bad.push_back(o.b);
	}
	{
		Out o; // a position that is not a number
		// A full 22-byte pose in the server's form, without a weapon choice. Its length is right,
		// so only a check of the values can catch the NaN before it gets into the history.
		o.u32(0x00020009), o.u8(0x01), o.u16(5), o.f32(NAN), o.f32(0), o.f32(0), o.u16(0), o.u16(0), o.u8(0);
		o.u8(0), o.u8(0), o.u8(0), o.u32(0xFFFFFFFF);
		bad.push_back(o.b);
	}
	for (const auto &b : bad) {
		// Without a sender there is no player to charge, so refusals go to the count for unknown
		// senders, exactly one for each packet.
		const int before = multi_refused_from_unknown();
		feed(b, nullptr);
		EXPECT_EQ(multi_refused_from_unknown(), before + 1);
	}
	EXPECT_EQ(e->net_history->count, 0);
	EXPECT_EQ(e->life, 100.0f);
	// The count is global and would otherwise carry over into later tests.
	multi_reset_refused();
}

TEST_F(Replication, ClientTakesLifeAndOnlyARealWeapon)
{
	be_client();
	Entity *e = make();
	multi_map_handle(0x00020009, e->handle);
	Out o;
	// Flags 0x24 announce the weapon, then life. A weapon number out of range is passed over
	// without refusing the packet: the 40 and 7 that follow it still take effect.
	o.u32(0x00020009), o.u8(0x24), o.u8(64), o.u8(40), o.u8(7), o.u8(0), o.u32(0xFFFFFFFF);
	feed(o.b, nullptr);
	EXPECT_EQ(e->current_weapon, -1) << "64 is past the weapon table";
	EXPECT_EQ(e->life, 40.0f);
	EXPECT_EQ(e->armor, 7.0f);
	Out p;
	p.u32(0x00020009), p.u8(0x04), p.u8(1), p.u32(0xFFFFFFFF);
	feed(p.b, nullptr);
	EXPECT_EQ(e->current_weapon, 1);
}

TEST_F(Replication, WeaponChoiceSwitchesOnlyToAnOwnedWeapon)
{
	Entity *e = make();
	e->ai.has_weapon[0] = 1;
	e->current_weapon = 0;
	// Weapon 2 is not owned yet, so the request is dropped and weapon 0 stays in hand. The same
	// call works once the entity owns it.
	multi_apply_weapon_choice(e, 2);
	EXPECT_EQ(e->current_weapon, 0);
	e->ai.has_weapon[2] = 1;
	multi_apply_weapon_choice(e, 2);
	EXPECT_EQ(e->current_weapon, 2);
}

// A client's selection changes nothing at once: it rides in its next pose
// block, and the server switches that client's entity when it owns the
// weapon (this pins the changed behaviour: the choice never left a client,
// and the server's switch went through a selection that only serves the
// server's own player).
TEST_F(Replication, AClientsWeaponChoiceRidesItsPoseAndTheServerSwitches)
{
	const int primary = num_primary_weapon_types;
	// The test picks among weapons 0 to 2, so three types have to exist and all count as primary.
	num_weapon_types = num_primary_weapon_types = 3;
	be_client();
	Entity *mine = make();
	Player *me = player_with(4, mine, true);
	mine->ai.has_weapon[0] = mine->ai.has_weapon[2] = 1;
	mine->current_weapon = 0;
	player_select_weapon(me, 2, 0, 0);
	EXPECT_EQ(mine->current_weapon, 0) << "the server decides";
	uint8_t buf[64];
	// A null receiver asks for the form a client sends to the server. Handle 4, flags 1, pose 22
	// and choice 1 make 28 bytes, so the choice is the byte at 27.
	ASSERT_GE(multi_obj_update_encode(nullptr, mine, buf, sizeof buf), 28);
	ASSERT_TRUE(buf[4] & 0x01);
	EXPECT_EQ(buf[27], 2) << "the weapon choice after the pose";
	// A weapon it does not own is never asked for.
	player_select_weapon(me, 1, 0, 0);
	// Asking for weapon 1, which is not owned, leaves the earlier request for 2 waiting and does
	// not clear it.
	multi_obj_update_encode(nullptr, mine, buf, sizeof buf);
	EXPECT_EQ(buf[27], 2);
	// The waiting choice is kept outside the player and the entity, so deleting the player is not
	// relied on to remove it before the server half starts.
	multi_set_obj_update_weapon(-1);
	player_delete(me);
	player_local = nullptr;

	be_server();
	Entity *e = make();
	Player *client = player_with(5, e);
	e->ai.has_weapon[0] = e->ai.has_weapon[2] = 1;
	e->current_weapon = 0;
	// The order matters: weapon 1 is not owned and -1 asks for nothing, so 0 stays in hand; then 2
	// is taken, and the last case shows the way back from 2 to 0.
	struct Case {
		int8_t choice;
		int held;
	} cases[] = {{1, 0}, {-1, 0}, {2, 2}, {0, 0}};
	uint16_t stamp = 1000;
	for (const Case &c : cases) {
		Out o;
		o.u32((uint32_t)e->handle), o.u8(0x01), o.pose(stamp, {0, 0, 0}, 0, 0, c.choice), o.u32(0xFFFFFFFF);
		feed(o.b, client);
		EXPECT_EQ(e->current_weapon, c.held) << "choice " << (int)c.choice;
		// Stamp and clock move on together by 50 ms. A pose with an old stamp would be refused,
		// and its weapon choice would go with it.
		stamp += 50;
		ms(50);
	}
	num_primary_weapon_types = primary;
}

// Changed behaviour: a choice used to ride every pose until the next one, so
// the server switched a respawned body (or the next level's) back to it as
// soon as it owned that weapon again. It now asks once: it is forgotten when
// the server shows it in hand, by a later body and at a level start.
TEST_F(Replication, AWeaponChoiceAsksOnceAndALaterBodyIsNotSwitchedToIt)
{
	const int primary = num_primary_weapon_types;
	num_weapon_types = num_primary_weapon_types = 3;
	be_client();
	uint8_t buf[64];
	// The choice byte of a body's pose block, and the whole entry.
	auto sent = [&](Entity *e, std::vector<uint8_t> *entry = nullptr) {
		// Encodes the body as a client sends it. At least 28 bytes means the pose and its choice
		// byte are present, so reading offset 27 is valid.
		const int n = multi_obj_update_encode(nullptr, e, buf, sizeof buf);
		EXPECT_GE(n, 28);
		if (entry)
			entry->assign(buf, buf + n);
		// Goes through int8_t so that 0xFF reads as -1 and not as 255.
		return (int)(int8_t)buf[27];
	};
	Entity *first = make();
	Player *me = player_with(4, first, true);
	auto owns_two = [](Entity *e) {
		e->ai.has_weapon[0] = e->ai.has_weapon[2] = 1;
		e->current_weapon = 0;
	};
	owns_two(first);
	// The client finds its body by the server's handle, so in_hand reaches nothing without this
	// mapping.
	multi_map_handle(0x00010003, first->handle);
	// What the server tells this client of its own body: the weapon in hand.
	auto in_hand = [&](int weapon) {
		Out o;
		o.u32(0x00010003), o.u8(0x04), o.u8((uint8_t)weapon), o.u32(0xFFFFFFFF);
		feed(o.b, nullptr);
	};
	player_select_weapon(me, 2, 0, 0);
	EXPECT_EQ(sent(first), 2);
	// The server still reports the old weapon, which may be a message sent before the request
	// arrived. Forgetting the choice on any report would lose it.
	in_hand(0);
	EXPECT_EQ(sent(first), 2) << "the server has not switched yet";
	in_hand(2);
	EXPECT_EQ(sent(first), -1) << "in hand: asked no more";

	first->current_weapon = 2;
	player_select_weapon(me, 0, 0, 0);
	// This clears the handle map as well, so in_hand would no longer find the first body from here
	// on.
	multi_replication_level_init();
	EXPECT_EQ(sent(first), -1) << "a level start forgets it";

	player_select_weapon(me, 0, 0, 0);
	// The body dies before the server switched it; the next body owns weapon
	// 0 again but never chose it.
	Entity *second = make();
	owns_two(second);
	second->current_weapon = 2;
	// Moves the player to the new body as a respawn does. The request for weapon 0 was made with
	// the first body and must not follow the player to the second, even though the second owns
	// that weapon.
	me->entity_handle = second->handle;
	second->controller = me;
	second->flags |= OF_PLAYER;
	std::vector<uint8_t> entry;
	EXPECT_EQ(sent(second, &entry), -1);
	player_delete(me);
	player_local = nullptr;

	// The server takes that pose for the client's new body and keeps its weapon.
	be_server();
	Entity *body = make();
	owns_two(body);
	body->current_weapon = 2;
	Player *client = player_with(5, body);
	// Puts the server's handle for its own body over the first four bytes, low byte first. The
	// rest of the entry stays as the client encoded it, including the choice of -1.
	for (int i = 0; i < 4; i++)
		entry[i] = (uint8_t)((uint32_t)body->handle >> (8 * i));
	// The encoder writes a single entry; the end marker belongs to the packet and has to be added
	// before the handler will read it as complete.
	entry.insert(entry.end(), {0xFF, 0xFF, 0xFF, 0xFF});
	feed(entry, client);
	EXPECT_EQ(body->net_history->count, 1) << "the pose was taken";
	EXPECT_EQ(body->current_weapon, 2);
	num_primary_weapon_types = primary;
}

TEST_F(Replication, ShotFormsByWeaponAndDistance)
{
	be_server();
	num_weapon_types = 4;
	// The rail gun is found by its name: weapon_find_named_types has to run after the name is set
	// for rail_gun_weapon_type to become 3.
	weapon_info[3].name = "rail_gun";
	weapon_find_named_types();
	weapon_info[0].flags2 = 0;                   // slow: full
	weapon_info[1].flags2 = WEAPON_FLAG2_FAST;   // fast: short
	weapon_info[3].flags2 = WEAPON_FLAG2_FAST;   // the rail gun: full
	weapon_info[2].flags2 = WEAPON_FLAG2_FAST | WEAPON_FLAG2_SINGLE_SHOT;
	// The receivers stand 10 and 20 units from the shooter, on either side of the distance at
	// which a rapid rail gun changes form.
	Entity *shooter = make({0, 0, 0}), *near = make({10, 0, 0}), *far = make({20, 0, 0});
	player_with(1, shooter);
	Player *pn = player_with(2, near), *pf = player_with(3, far);
	EXPECT_FALSE(multi_weapon_fire_short_form(shooter, pn, 0, false));
	EXPECT_TRUE(multi_weapon_fire_short_form(shooter, pn, 1, false));
	// A wait of a second is not rapid, so even the far player gets the full form.
	weapon_info[3].fire_wait = 1.0f;
	EXPECT_FALSE(multi_weapon_fire_short_form(shooter, pf, rail_gun_weapon_type, false));
	// Weapon 0 is slow and would go out in full, but without a shooter the short form is used
	// whatever the weapon.
	EXPECT_TRUE(multi_weapon_fire_short_form(nullptr, pn, 0, false));
	// A rail gun quick enough to be rapid: full near the shooter, short far off.
	weapon_info[3].fire_wait = 0.2f;
	EXPECT_TRUE(multi_weapon_is_rapid(rail_gun_weapon_type, false));
	EXPECT_FALSE(multi_weapon_fire_short_form(shooter, pn, rail_gun_weapon_type, false));
	EXPECT_TRUE(multi_weapon_fire_short_form(shooter, pf, rail_gun_weapon_type, false));
	EXPECT_TRUE(multi_weapon_is_rapid(2, false)) << "single-shot";
	weapon_find_named_types();
}

// ---- the history ----

TEST_F(Replication, PlaybackStartsTwoAndAFifthIntervalsBehind)
{
	Entity *e = make();
	NetHistory &h = *e->net_history;
	uint16_t stamp = 1000;
	h.add_sample(e, {0, 0, 0}, {}, {}, {}, {}, stamp, 0.0f);
	// A single sample gives no interval to judge the delay by, so the clock stays stopped until
	// the second one arrives.
	EXPECT_TRUE(h.flags & NET_HISTORY_CLOCK_STOPPED);
	ms(50);
	stamp += 50;
	h.add_sample(e, {0.5f, 0, 0}, {}, {}, {}, {}, stamp, 0.0f);
	EXPECT_FALSE(h.flags & NET_HISTORY_CLOCK_STOPPED);
	// The delay is 2.2 times the mean interval, and 2.2 × 25 is 55.
	EXPECT_EQ(multi_stamp_diff(stamp, h.playback_clock), 55) << "the first interval counts as 0: mean 25";
	for (int i = 0; i < 19; i++) {
		ms(50);
		stamp += 50;
		h.add_sample(e, {0.5f * (float)(i + 2), 0, 0}, {}, {}, {}, {}, stamp, 0.0f);
	}
	EXPECT_EQ(h.count, NET_HISTORY_SAMPLES) << "the 21st sample drops the oldest";
	EXPECT_EQ(h.stamps[0], 1050);
	// The first sample, whose interval counted as 0, is the one that was dropped, so the mean is
	// now exactly 50 and the restart below lies 2.2 × 50 = 110 behind.
	EXPECT_EQ(h.average_interval, 50.0f);
	// Stop the clock: the next sample restarts it 110 ms behind.
	h.flags |= NET_HISTORY_CLOCK_STOPPED;
	ms(50);
	stamp += 50;
	h.add_sample(e, {11, 0, 0}, {}, {}, {}, {}, stamp, 0.0f);
	EXPECT_EQ(multi_stamp_diff(stamp, h.playback_clock), 110);
}

TEST_F(Replication, ClockRunsWithRealTimeAndWaitsAtTheNewestSample)
{
	Entity *e = make();
	NetHistory &h = *e->net_history;
	h.add_sample(e, {0, 0, 0}, {}, {}, {}, {}, 100, 0.0f);
	ms(50);
	h.add_sample(e, {1, 0, 0}, {}, {}, {}, {}, 150, 0.0f);
	// The mean interval is 25, so the clock starts 55 behind stamp 150, at 95.
	const uint16_t start = h.playback_clock;
	// No time has passed yet, so this call moves nothing; it fixes the moment from which the next
	// 20 ms are measured.
	h.advance_clock(e);
	ms(20);
	h.advance_clock(e);
	EXPECT_EQ(h.playback_clock, (uint16_t)(start + 20));
	ms(1000);
	h.advance_clock(e);
	// From 115 another 1000 ms would lead to 1115. The clock is held at stamp 150, so the body
	// waits at its last known place and is not carried on beyond it.
	EXPECT_EQ(h.playback_clock, 150) << "stopped at the newest sample";
	Vector3 pos, vel;
	multi_history_position(e, h.playback_clock, &pos, &vel);
	EXPECT_NEAR(pos.x, 1.0f, 1e-4f);
}

// A body walking at 3 units a second, then placed 50 units on, walking back:
// played back, it jumps to the new place once and never passes it (the curve
// through the jump swung it metres beyond), and a walk alone never jumps.
TEST_F(Replication, ABodyPlacedFarAwayJumpsThereWithoutSwingingPast)
{
	// The same loop runs with and without the jump: the first run shows that ordinary walking is
	// not taken for a jump, the second that a real one is not smoothed into a curve.
	for (const bool placed : {false, true}) {
		SCOPED_TRACE(placed ? "placed" : "walking");
		Entity *e = make();
		NetHistory &h = *e->net_history;
		uint16_t stamp = 1000;
		float z = 0.0f, furthest = -1e9f, longest = 0.0f;
		Vector3 was = {0, 0, 0};
		for (int i = 0; i < 40; i++) {
			const bool back = placed && i >= 20;
			if (placed && i == 20)
				z = 50.0f;
			else
				z += back ? -0.75f : 0.75f;
			// The velocity agrees with the movement on both sides of the jump: 0.75 units in 250
			// ms is 3 a second, and it changes sign as z goes from 15 to 50.
			h.add_sample(e, {0, 0, z}, {}, {}, {0, 0, back ? -3.0f : 3.0f}, {}, stamp, 0.0f);
			// Four frames between samples 250 ms apart.
			for (int f = 0; f < 4; f++) {
				// Four frames of 62 ms make 248, nearly the 250 between stamps, so playback keeps
				// pace with the samples and stays behind the newest one.
				ms(62);
				h.advance_clock(e);
				Vector3 pos, vel;
				multi_history_position(e, h.playback_clock, &pos, &vel);
				// The first three samples are left out, while playback is still starting and a
				// change of source could look like a jump.
				if (i > 2) {
					longest = std::max(longest, std::fabs(pos.z - was.z));
					furthest = std::max(furthest, pos.z);
				}
				was = pos;
			}
			stamp += 250;
		}
		// The limits leave room for rounding: a frame of walking is 3 × 0.062, about 0.19 units,
		// far below 1. When the body is placed, a long step is expected, so only the furthest
		// point is checked.
		if (placed)
			EXPECT_LT(furthest, 50.1f) << "never past the place it was put";
		else
			EXPECT_LT(longest, 1.0f) << "a walk moves a frame's walk at a time";
	}
}

TEST_F(Replication, StampsBeforeTheOldestGiveTheEntitysOwnPose)
{
	Entity *e = make({7, 0, 0});
	NetHistory &h = *e->net_history;
	h.add_sample(e, {0, 0, 0}, {0, 0.5f, 0}, {}, {}, {}, 100, 0.0f);
	ms(50);
	h.add_sample(e, {1, 0, 0}, {0, 0.5f, 0}, {}, {}, {}, 150, 0.0f);
	Vector3 pos, vel;
	// The entity stands at x = 7, a place no sample has, so the result shows whether the pose came
	// from the entity or from the oldest sample.
	multi_history_position(e, 90, &pos, &vel);
	EXPECT_EQ(pos.x, 7.0f);
	multi_history_position(e, 125, &pos, &vel);
	// Stamp 125 lies midway between x = 0 and x = 1. The wide range pins that the result lies
	// between them, not the exact shape of the curve.
	EXPECT_GT(pos.x, 0.2f);
	EXPECT_LT(pos.x, 0.8f);
}

TEST_F(Replication, HeadingTakesTheShortWayAcrossPi)
{
	Entity *e = make();
	NetHistory &h = *e->net_history;
	// From 3.1 up through pi to -3.1 is 6.2832 - 6.2, about 0.083 radians; the way through 0 would
	// be 6.2.
	h.add_sample(e, {0, 0, 0}, {0, 3.1f, 0}, {}, {}, {}, 100, 0.0f);
	ms(50);
	h.add_sample(e, {0, 0, 0}, {0, -3.1f, 0}, {}, {}, {}, 200, 0.0f);
	Matrix3 m;
	Vector3 body, aim;
	multi_history_orientation(e, 150, &m, &body, &aim);
	// Half way is pi itself, which may come out with either sign, hence the absolute value.
	EXPECT_GT(std::fabs(body.y), 3.1f) << "half way is pi, not 0: " << body.y;
	multi_history_orientation(e, 125, &m, &body, &aim);
	// A quarter of the way is 3.1 + 0.083 / 4, about 3.121. That is still below pi, so here the
	// sign can be checked too.
	EXPECT_NEAR(body.y, 3.1f + 0.5f * (6.2831853f - 6.2f) * 0.5f, 1e-3f);
}

TEST_F(Replication, RewindThenRestoreLeavesPhysicsBitEqual)
{
	Entity *target = make({5, 0, 0});
	NetHistory &h = *target->net_history;
	h.add_sample(target, {0, 0, 0}, {}, {}, {}, {}, 100, 0.0f);
	ms(50);
	h.add_sample(target, {1, 0, 0}, {}, {}, {}, {}, 150, 0.0f);
	// Uneven values that are not zero, so a restore that cleared or recomputed the velocity would
	// be noticed.
	target->physics.vel = {0.25f, 1.5f, -3.0f};
	struct Snapshot {
		Vector3 pos, next_pos, vel, rot_vel, box_min, box_max;
		Matrix3 orient, next_orient;
		uint32_t flags;
		float time_left;
	};
	const auto snap = [](const PhysicsInfo &p) {
		Snapshot s;
		// Zeroed first, so that padding, should the struct have some, cannot make memcmp report a
		// difference between equal fields.
		memset(&s, 0, sizeof s);
		s.pos = p.pos, s.next_pos = p.next_pos, s.vel = p.vel, s.rot_vel = p.rot_vel;
		s.box_min = p.box_min, s.box_max = p.box_max, s.orient = p.orient, s.next_orient = p.next_orient;
		s.flags = p.flags, s.time_left = p.time_left;
		return s;
	};
	const Snapshot before = snap(target->physics);
	multi_rewind_reset();
	// Stamp 100 is where the target stood at x = 0, while its physics are at x = 5, so the hit
	// test has a real move to undo.
	multi_rewind_entity(target, 100);
	EXPECT_EQ(multi_rewind_count(), 1);
	Entity *shooter = make({5, 0, -10}, false);
	Weapon *shot = weapon_create(0, shooter->handle, {5, 0.5f, -9}, Matrix3(0, 0, 0), false, 0);
	ASSERT_NE(shot, nullptr);
	multi_rewind_hit_test(shooter, shot);
	const Snapshot after = snap(target->physics);
	EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
	// Far more requests than there is room for: the list stops at 32 records and the rest are
	// dropped.
	for (int i = 0; i < 40; i++)
		multi_rewind_entity(target, 100);
	EXPECT_EQ(multi_rewind_count(), 32);
}

TEST_F(Replication, RewindReachesBackNoFurtherThanTheLimit)
{
	Entity *target = make();
	NetHistory &h = *target->net_history;
	for (int i = 0; i <= 10; i++) {
		// Sample i lies at x = i with stamp 1000 + 100i, so a position can be read directly as a
		// time: x = 7 means stamp 1700.
		h.add_sample(target, {(float)i, 0, 0}, {}, {}, {}, {}, (uint16_t)(1000 + 100 * i), 0.0f);
		ms(100);
	}
	multi_rewind_reset();
	// The limit applies when an entity is rewound, not when its record is read: it changes between
	// the two calls, and both records are read afterwards. A limit of 0 means none.
	multi_rewind_set_limit(300);
	multi_rewind_entity(target, 1000);
	multi_rewind_set_limit(0);
	multi_rewind_entity(target, 1000);
	Vector3 pos;
	ASSERT_TRUE(multi_rewind_record(0, nullptr, &pos));
	EXPECT_NEAR(pos.x, 7.0f, 1e-3f) << "300 ms before the newest stamp (2000)";
	ASSERT_TRUE(multi_rewind_record(1, nullptr, &pos));
	EXPECT_NEAR(pos.x, 0.0f, 1e-3f) << "without a limit";
}

// The world-state, team and shot packets refuse what does not fit their
// form, counted against the sender (or, from the server, the unknown count),
// and change nothing.
TEST_F(Replication, MalformedWorldStateTeamAndShotPacketsAreRefusedAndCounted)
{
	// A string literal turned into std::string loses its closing zero, so the terminator of a wire
	// string has to be added by hand.
	const auto text = [](const std::string &t) { return t + std::string(1, '\0'); };
	const auto le32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
	const auto f32 = [&](float v) {
		uint32_t u;
		memcpy(&u, &v, 4);
		return le32(u);
	};
	// A players entry: lead 0, id, flags, address, port, name, team.
	const auto entry = [&](int id, int team) {
		return std::string{'\0', (char)id} + le32(0) + le32(0) + std::string(2, '\0') + text("Elm") +
		       std::string(1, (char)team);
	};
	// One entry more than a packet may hold, each well formed and with its own id, so the number
	// of entries is what must be refused.
	std::string nine;
	for (int i = 0; i < MULTI_PLAYERS_PER_PACKET + 1; i++)
		nine += entry(10 + i, 0);
	// The length is given because the zero bytes would otherwise end the string at once. These are
	// three 16-bit values, low byte first: 0, 0 and 0x7FFF.
	const std::string dir = std::string("\x00\x00\x00\x00\xFF\x7F", 6); // straight ahead
	const std::string zero_dir(6, '\0');
	const std::string origin = f32(0) + f32(1) + f32(0);
	const std::string nan_origin = f32(NAN) + f32(1) + f32(0);
	// The part of an obj_kill before its item byte, so the cases below can add a wrong item byte
	// or an item that ends too soon.
	const std::string kill_head = le32(0x00020009) + f32(0) + std::string{(char)1, (char)2} + std::string(2, '\0');
	struct Case {
		const char *label;
		bool server; // the side that handles it (a client's packets come from the player at id 2)
		int type;
		std::string payload;
	};
	// Payloads are std::string because many hold zero bytes. The counts inside them are claims the
	// handler must check: a clutter_update of 9 bits, for instance, needs two more bytes and has
	// none.
	const Case cases[] = {
		{"players empty", false, MULTI_PACKET_PLAYERS, ""},
		{"players without its end marker", false, MULTI_PACKET_PLAYERS, entry(5, 0)},
		{"players marker 3", false, MULTI_PACKET_PLAYERS, entry(5, 0) + "\x03"},
		{"players a byte past the marker", false, MULTI_PACKET_PLAYERS, entry(5, 0) + "\x01x"},
		{"players team 7", false, MULTI_PACKET_PLAYERS, entry(5, 7) + "\x01"},
		{"players id 255", false, MULTI_PACKET_PLAYERS, entry(255, 0) + "\x01"},
		{"players nine entries", false, MULTI_PACKET_PLAYERS, nine + "\x01"},
		{"players entry cut short", false, MULTI_PACKET_PLAYERS, entry(5, 0).substr(0, 8)},
		{"state_info_req unterminated", true, MULTI_PACKET_STATE_INFO_REQ, "dm_bramble.bcl"},
		{"state_info_req a byte long", true, MULTI_PACKET_STATE_INFO_REQ, text("dm_bramble.bcl") + "x"},
		{"state_info_done with a byte", false, MULTI_PACKET_STATE_INFO_DONE, "x"},
		{"client_in_game a byte short", true, MULTI_PACKET_CLIENT_IN_GAME, "\x02"},
		{"client_in_game a byte long", true, MULTI_PACKET_CLIENT_IN_GAME, "\x02\x01\x01"},
		{"team_change team 2", true, MULTI_PACKET_TEAM_CHANGE, "\x02\x02"},
		{"team_change a byte short", true, MULTI_PACKET_TEAM_CHANGE, "\x02"},
		{"team_change for another player", true, MULTI_PACKET_TEAM_CHANGE, std::string("\x03\x01", 2)},
		{"team_change to a client, team 9", false, MULTI_PACKET_TEAM_CHANGE, std::string("\x03\x09", 2)},
		{"pregame_remote_charge a record short", false, MULTI_PACKET_PREGAME_REMOTE_CHARGE,
		 "\x01" + std::string(70, '\0')},
		{"clutter_update more bits than bytes", false, MULTI_PACKET_CLUTTER_UPDATE, le32(9)},
		{"clutter_update past the clutter table", false, MULTI_PACKET_CLUTTER_UPDATE, le32(0xFFFFFFF0u)},
		{"clutter_kill a byte short", false, MULTI_PACKET_CLUTTER_KILL, le32(7) + std::string(3, '\0')},
		{"obj_kill NaN life", false, MULTI_PACKET_OBJ_KILL,
		 le32(0x00020009) + f32(NAN) + std::string{(char)1, (char)2} + std::string(2, '\0') + "\0"},
		{"obj_kill an item bit past the two", false, MULTI_PACKET_OBJ_KILL, kill_head + "\x04"},
		{"obj_kill an item cut short", false, MULTI_PACKET_OBJ_KILL, kill_head + "\x01" + text("gun")},
		{"weapon_fire to a client, weapon 64", false, MULTI_PACKET_WEAPON_FIRE,
		 std::string{(char)64, 0, 2} + origin + dir},
		{"weapon_fire to a client, NaN origin", false, MULTI_PACKET_WEAPON_FIRE,
		 std::string{0, 0, 2} + nan_origin + dir},
		{"weapon_fire to a client, a byte long", false, MULTI_PACKET_WEAPON_FIRE,
		 std::string{0, 0, 2} + origin + dir + "x"},
		{"weapon_fire to a client, no direction", false, MULTI_PACKET_WEAPON_FIRE,
		 std::string{0, 0, 2} + origin + zero_dir},
		{"weapon_fire from a client, NaN origin", true, MULTI_PACKET_WEAPON_FIRE,
		 std::string{0, 0} + nan_origin + dir},
		{"weapon_fire from a client, no direction", true, MULTI_PACKET_WEAPON_FIRE,
		 std::string{0, 0} + origin + zero_dir},
		{"weapon_fire from a client, a weapon not in hand", true, MULTI_PACKET_WEAPON_FIRE,
		 std::string{3, 0} + origin + dir},
		{"weapon_fire from a client, shots cut short", true, MULTI_PACKET_WEAPON_FIRE,
		 std::string{0, 2} + origin + dir + "\x05"},
	};
	// Weapons 0..3 exist: a refusal is the payload's doing.
	const int saved_types = num_weapon_types;
	num_weapon_types = 4;
	// Each case starts with new players and cleared counters, so what one payload does cannot hide
	// or cause the result of the next.
	for (const Case &c : cases) {
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		multi_reset_refused();
		multi_state.active = true;
		multi_state.server = c.server;
		multi_expect_players_list();
		Entity *body = make({0, 0, 0});
		// The sender holds weapon 0, so shots with weapon 0 pass that check and fail on their own
		// fault, while weapon 3 exists but is not in hand.
		body->ai.has_weapon[0] = 1;
		body->current_weapon = 0;
		Player *me = player_with(1, nullptr, true);
		Player *other = player_with(3, nullptr);
		Player *sender = player_with(2, body);
		// Both still wait for the world state: only the form may refuse.
		sender->net->state = 0;
		me->net->state = 0;
		const int players_before = (int)player_list_snapshot().size();
		const int team_before = other->team;
		NetReader in((const uint8_t *)c.payload.data(), (int)c.payload.size());
		// Goes through the packet table to the handler itself, so no earlier step can drop the
		// payload. A client gets a null sender, as its packets come from the server.
		multi_packet_info(c.type).handler(in, NetAddress{}, c.server ? sender : nullptr);
		// Adds both places a refusal can be counted, the unknown count and the sender's counts by
		// type. The sum must be 1, so a packet counted in both places fails as surely as one not
		// counted.
		int refused = multi_refused_from_unknown();
		for (int32_t v : sender->net->stats.refused_by_type)
			refused += v;
		EXPECT_EQ(refused, 1) << c.label;
		EXPECT_EQ((int)player_list_snapshot().size(), players_before) << c.label;
		EXPECT_EQ(other->team, team_before) << c.label;
		EXPECT_EQ(me->net->state, 0) << c.label;
		EXPECT_EQ(sender->net->state, 0) << c.label;
	}
	num_weapon_types = saved_types;
	multi_reset_refused();
}

} // namespace
