// Gameplay requests and item synchronisation: the player lookups, the
// netgame table, ping and pong, reload requests and their pacing, the use
// key, weapon choice, trigger_activate, the item packets, the level file
// check, and the malformed payloads of every one of these packets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/item/item.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_requests.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/os_test_support.h"

namespace {

using entity_tbl::Class;

// Payload bytes go low byte first, so 0xFFFE becomes FE FF. The casts keep the lower eight bits of
// each half.
std::string u16s(uint16_t v)
{
	return std::string{(char)v, (char)(v >> 8)};
}
// Low half first, on top of u16s: 0x00050001 comes out as 01 00 05 00.
std::string req_u32s(uint32_t v)
{
	return u16s((uint16_t)v) + u16s((uint16_t)(v >> 16));
}
// Copies the bit pattern rather than converting the number, so NaN and infinity reach a handler
// unchanged.
std::string req_f32s(float v)
{
	uint32_t u;
	memcpy(&u, &v, 4);
	return req_u32s(u);
}

// Filled by trace() and counted by traces(). SetUp empties it once per test, so counts add up over
// a whole test body, including over the cases of a loop.
std::vector<std::string> traced;
// The hook handed to gameplay_set_trace. It keeps the step name and drops the second argument.
void trace(const char *step, const char *)
{
	traced.emplace_back(step);
}

// Fixture for both sides of the connection. be() picks server or client, player_with() and body()
// build the people, handle() plays an arriving packet, and sent() reads back what was queued for a
// player. The player list, player_local, multi_state and the item list are globals, so a test that
// changes sides deletes its players first and makes new ones.
class RequestsTest : public EntityTest {
protected:
	void SetUp() override
	{
		EntityTest::SetUp();
		// The fake clock goes in before timer_init, so that the timer starts on it. From then on
		// time moves when a test calls ms().
		FakeClock::install();
		timer_init();
		read({Class("soldier")});
		use_item_classes();
		multi_replication_level_init();
		multi_requests_level_init();
		multi_item_list_clear();
		multi_reset_refused();
		traced.clear();
		gameplay_set_trace(trace);
	}
	// The trace hook goes first, so that the clearing up is not recorded. The loop relies on
	// player_delete taking the head off player_list, and player_local is reset because it may
	// point at one of the deleted players. The base class comes last, after everything built on
	// it.
	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		multi_item_list_clear();
		timer_set_clock(nullptr);
		EntityTest::TearDown();
	}
	// Makes a soldier, the one class SetUp put into the table. The EXPECT does not stop the test,
	// so a failed creation is reported here and the null pointer is still returned.
	Entity *body(const Vector3 &pos = {0, 0, 0})
	{
		Entity *e = entity_new(entity_class_by_name("soldier"), "", -1, pos, Matrix3(0, 0, 0), 0, -1);
		EXPECT_NE(e, nullptr);
		return e;
	}
	// Makes a player who is already in the game under the given id. With a null entity he has no
	// body, which is enough for tests of lists, pings and items.
	Player *player_with(int id, Entity *e, bool local = false)
	{
		Player *p = player_create(local);
		p->net->id = (uint8_t)id;
		p->net->state = NETPLAYER_STATE_IN_GAME;
		if (local)
			player_local = p;
		// Links both ways: the player holds the entity's handle and the entity is flagged as a
		// player's. The controller is set for the local player alone; a test that needs it on a
		// remote body sets it itself.
		if (e) {
			p->entity_handle = e->handle;
			e->flags |= OF_PLAYER;
			if (local)
				e->controller = p;
		}
		return p;
	}
	static void be(bool server)
	{
		multi_state.active = true;
		multi_state.server = server;
	}
	// Moves the clock and the timestamps by the same amount, so that pacing measured by either
	// agrees. The timer is read in between for the effect of reading it, and its result is
	// dropped.
	static void ms(int n)
	{
		FakeClock::advance_ms(n);
		timer_get(1000);
		timestamp_advance(n);
	}
	// Calls the handler straight from the packet table, without packet header or sender lookup.
	// The server's tests pass the player who sent the packet. The client's tests pass null, and
	// refusals are then counted by multi_refused_from_unknown instead of in a player's statistics.
	static void handle(int type, const std::string &payload, Player *sender)
	{
		NetReader in((const uint8_t *)payload.data(), (int)payload.size());
		multi_packet_info(type).handler(in, NetAddress{}, sender);
	}
	// The packets of the type in the player's batch (reliable or not), as payloads.
	static std::vector<std::string> sent(Player *p, int type, bool reliable)
	{
		std::vector<std::string> out;
		const uint8_t *b = reliable ? p->net->reliable_batch : p->net->unreliable_batch;
		const int fill = reliable ? p->net->reliable_fill : p->net->unreliable_fill;
		// A batch is a run of records: one type byte, a two-byte length with the low byte first,
		// then the payload. A four-byte payload therefore moves the position on by 7. The loop
		// ends when fewer than the three header bytes are left.
		for (int at = 0; at + 3 <= fill;) {
			const int n = b[at + 1] | b[at + 2] << 8;
			if (b[at] == type)
				out.emplace_back((const char *)b + at + 3, (size_t)n);
			at += 3 + n;
		}
		return out;
	}
	// A player whose batches are kept (a socket number that is never flushed).
	static void keep_batches(Player *p) { p->net->reliable_socket = 1; }
	// Sums the counters of all packet types, so a test sees a refusal even if it was booked under
	// another type than expected.
	static int refused(const Player *p)
	{
		int n = 0;
		for (int32_t v : p->net->stats.refused_by_type)
			n += v;
		return n;
	}
	static int traces(const char *step)
	{
		int n = 0;
		for (const std::string &s : traced)
			n += s == step;
		return n;
	}
	// An item_create payload.
	static std::string item_create(uint32_t cls, uint32_t handle, uint16_t position, char shown = 'u',
				       float x = 1.0f)
	{
		// Layout: name, a second string left empty, class, respawn time, count, handle, list
		// position, the hidden or shown letter, then twelve floats, 75 bytes in all. The explicit
		// length 7 keeps the terminator of the name, which a plain literal would lose.
		std::string p = std::string("medkit\0", 7) + std::string(1, '\0') + req_u32s(cls) + req_u32s(20000) + req_u32s(25) +
				req_u32s(handle) + u16s(position) + std::string(1, shown);
		// The first three floats are the position and the other nine an identity orientation. x is
		// a parameter so that a test can put NaN or infinity there.
		const float v[12] = {x, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
		for (float f : v)
			p += req_f32s(f);
		return p;
	}
};

// The index follows the order in which the players were created. Both ends are tried: -1 and the
// count itself give null.
TEST_F(RequestsTest, PlayersAreCountedAndFoundByPosition)
{
	EXPECT_EQ(multi_player_count(), 0);
	EXPECT_EQ(multi_player_by_index(0), nullptr);
	Player *a = player_with(1, nullptr), *b = player_with(2, nullptr);
	EXPECT_EQ(multi_player_count(), 2);
	EXPECT_EQ(multi_player_by_index(0), a);
	EXPECT_EQ(multi_player_by_index(1), b);
	EXPECT_EQ(multi_player_by_index(2), nullptr);
	EXPECT_EQ(multi_player_by_index(-1), nullptr);
}

// A round trip: the server half builds the packet, and the client half is given the same bytes
// with one record added. The players are created anew in between, so the values checked at the end
// can come from nowhere but the packet.
TEST_F(RequestsTest, NetgameUpdateCarriesPingsScoresAndTheClockToTheClient)
{
	be(true);
	Player *host = player_with(0, nullptr, true);
	Player *ash = player_with(4, nullptr);
	keep_batches(ash);
	host->score->score = 7;
	ash->net->ping = 120;
	// The loss travels as one byte: 0.5 * 255 = 127.5, cut to 127. That is why the client below
	// expects 127 / 255, about 0.498, and not 0.5.
	ash->net->packet_loss = 0.5f;
	ash->score->score = -3;
	ash->score->captures = 2;
	multi_state.level_time = 12.5f;
	multi_state.time_limit = 600.0f;
	multi_send_netgame_update();
	const std::vector<std::string> got = sent(ash, MULTI_PACKET_NETGAME_UPDATE, false);
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0][0], 0x07);
	// One byte of flags, one of count, two player records of eight bytes and two floats of clock:
	// 26 bytes.
	EXPECT_EQ(got[0].size(), 2u + 2 * 8 + 8);

	// The client knows the server's player and itself, plus a record of an
	// id it does not know, which is read past.
	while (player_list)
		player_delete(player_list);
	be(false);
	Player *server_player = player_with(0, nullptr);
	Player *me = player_with(4, nullptr, true);
	std::string payload = got[0];
	// The count goes from 2 to 3 to match the added record. It is inserted in front of the two
	// known ones, so a reader that did not step over all eight bytes would misread both players
	// behind it.
	payload[1] = 3;
	payload.insert(2, std::string("\x09\x10\x00\x01\x05\x00\x00\x00", 8));
	handle(MULTI_PACKET_NETGAME_UPDATE, payload, nullptr);
	EXPECT_EQ(multi_refused_from_unknown(), 0);
	EXPECT_EQ(server_player->score->score, 7);
	EXPECT_EQ(me->net->ping, 120);
	EXPECT_NEAR(me->net->packet_loss, 127 / 255.0f, 1e-6);
	EXPECT_EQ(me->score->score, -3);
	EXPECT_EQ(me->score->captures, 2);
	EXPECT_EQ(multi_state.level_time, 12.5f);
	EXPECT_EQ(multi_state.time_limit, 600.0f);

	// Flags 0x04 only: no count, just the two floats.
	handle(MULTI_PACKET_NETGAME_UPDATE, std::string(1, '\x04') + req_f32s(30.0f) + req_f32s(900.0f), nullptr);
	EXPECT_EQ(multi_refused_from_unknown(), 0);
	EXPECT_EQ(multi_state.level_time, 30.0f);
	EXPECT_EQ(multi_state.time_limit, 900.0f);
	// This packet held no player records, so the ping from the one before it stands.
	EXPECT_EQ(me->net->ping, 120);
}

// ping_sent_at is zero or more while a ping is out. An answer is accepted once per ping: it ends
// the wait, and a further pong is refused like one nobody asked for.
TEST_F(RequestsTest, APongCountsOnlyWhileAPingIsOutstanding)
{
	be(true);
	Player *ash = player_with(4, nullptr);
	handle(MULTI_PACKET_PONG, "", ash);
	EXPECT_EQ(refused(ash), 1) << "an unasked pong";
	EXPECT_EQ(ash->net->stats.ping_count, 0);
	ash->net->stats.frame(ash);
	ASSERT_GE(ash->net->stats.ping_sent_at, 0) << "the first ping is due at once";
	// The 80 ms between ping and pong are the first sample, so the player's ping is exactly 80.
	ms(80);
	handle(MULTI_PACKET_PONG, "", ash);
	EXPECT_EQ(refused(ash), 1);
	EXPECT_EQ(ash->net->stats.ping_count, 1);
	EXPECT_EQ(ash->net->ping, 80);
	handle(MULTI_PACKET_PONG, "", ash);
	EXPECT_EQ(refused(ash), 2) << "a second answer to the same ping";
}

// Both sides keep a pace of their own. The presses come at 0, 150 and 210 ms: the second is too
// early after the first, the third is far enough from it, so two of three get through on either
// side.
TEST_F(RequestsTest, ReloadRequestsArePacedOnTheClientAndOnTheServer)
{
	// The client: two presses 150 ms apart send one request.
	be(false);
	Entity *mine = body();
	Player *me = player_with(4, mine, true);
	keep_batches(me);
	mine->current_weapon = 0;
	mine->ai.has_weapon[0] = 1;
	mine->ai.ammo[0] = 50;
	EXPECT_FALSE(entity_start_reload(mine, false, false)) << "a client asks its server";
	ms(150);
	entity_start_reload(mine, false, false);
	EXPECT_EQ(sent(me, MULTI_PACKET_RELOAD_REQUEST, true).size(), 1u);
	ms(60);
	entity_start_reload(mine, false, false);
	EXPECT_EQ(sent(me, MULTI_PACKET_RELOAD_REQUEST, true).size(), 2u);
	EXPECT_EQ(sent(me, MULTI_PACKET_RELOAD_REQUEST, true)[1], req_u32s(0));

	// The server: a client that does not pace itself is paced per player.
	while (player_list)
		player_delete(player_list);
	be(true);
	Entity *theirs = body();
	Player *ash = player_with(4, theirs);
	theirs->current_weapon = 0;
	theirs->ai.has_weapon[0] = 1;
	theirs->ai.ammo[0] = 50;
	int reloads = 0;
	for (int step : {0, 150, 60}) {
		ms(step);
		// The flag and the clip are put back before each request. Otherwise the flag left by the
		// first reload would be counted for the request that was dropped.
		theirs->entity_flags &= ~EF_RELOADING;
		theirs->ai.clip[0] = 0;
		handle(MULTI_PACKET_RELOAD_REQUEST, req_u32s(0), ash);
		reloads += (theirs->entity_flags & EF_RELOADING) != 0;
	}
	EXPECT_EQ(reloads, 2) << "the request 150 ms after the first is dropped";
	// A request dropped for coming too early is not a refusal, so an eager client does not run up
	// its count.
	EXPECT_EQ(refused(ash), 0);
}

// A server turning down a reload of a full clip still answers with the pool
// and the clip, so that a client that counted a shot the server never saw
// learns the truth; with an empty pool there is nothing to tell. (Pins a
// changed behaviour: the refusal went unanswered.)
TEST_F(RequestsTest, AFullClipReloadRequestIsAnsweredWithPoolAndClip)
{
	be(true);
	Entity *theirs = body();
	Player *ash = player_with(4, theirs);
	keep_batches(ash);
	// The remote player's body, as the server drives it.
	theirs->controller = ash;
	theirs->current_weapon = 0;
	theirs->ai.has_weapon[0] = 1;
	weapon_info[0].clip_size = 8;
	theirs->ai.clip[0] = 8;
	// Looks in both batches, so that the test does not depend on whether the answer is sent
	// reliably.
	auto answers = [&] {
		std::vector<std::string> all = sent(ash, MULTI_PACKET_RELOAD, true);
		for (const std::string &p : sent(ash, MULTI_PACKET_RELOAD, false))
			all.push_back(p);
		return all;
	};
	// The batches are not emptied between the two rounds, so each round compares with the number
	// of answers before it: one more with 50 in the pool, none more with 0.
	for (int pool : {50, 0}) {
		SCOPED_TRACE(pool);
		theirs->ai.ammo[weapon_info[0].ammo_type] = pool;
		const size_t before = answers().size();
		// Long enough for the pace. Without it the second request could be dropped for its timing,
		// and the missing answer would prove nothing about the empty pool.
		ms(500);
		handle(MULTI_PACKET_RELOAD_REQUEST, req_u32s(0), ash);
		EXPECT_FALSE(theirs->entity_flags & EF_RELOADING);
		const std::vector<std::string> now = answers();
		ASSERT_EQ(now.size(), before + (pool > 0 ? 1 : 0));
		if (pool > 0)
			EXPECT_EQ(now.back(), req_u32s(theirs->handle) + req_u32s(0) + req_u32s(50) + req_u32s(8));
	}
	EXPECT_EQ(refused(ash), 0);
}

TEST_F(RequestsTest, AReloadFromTheServerSetsClipAndReserve)
{
	be(false);
	Entity *e = body();
	player_with(5, e);
	// The server's handle differs from the local one; the map leads 0x00070003 to the body made
	// here. The payload then holds handle, weapon, reserve 40 and clip 30, in that order.
	multi_map_handle(0x00070003, e->handle);
	e->current_weapon = 1;
	e->ai.has_weapon[1] = 1;
	handle(MULTI_PACKET_RELOAD, req_u32s(0x00070003) + req_u32s(1) + req_u32s(40) + req_u32s(30), nullptr);
	EXPECT_EQ(e->ai.clip[1], 30);
	EXPECT_EQ(e->ai.ammo[weapon_info[1].ammo_type], 40);
	EXPECT_EQ(e->reload_weapon, 1);
	// An entity the client does not know is passed over.
	handle(MULTI_PACKET_RELOAD, req_u32s(0x00080003) + req_u32s(0) + req_u32s(1) + req_u32s(1), nullptr);
	EXPECT_EQ(multi_refused_from_unknown(), 0);
}

TEST_F(RequestsTest, UseKeyAndWeaponChoiceActOnlyForTheSender)
{
	be(true);
	Entity *e = body();
	Player *ash = player_with(4, e);
	// Player 5 exists and has a body, so the id 5 in the first packet is a valid one. It is
	// refused because it is not the sender's.
	player_with(5, body());
	handle(MULTI_PACKET_USE_KEY_PRESSED, "\x05", ash);
	EXPECT_EQ(traces("player_use_key"), 0) << "a foreign id";
	EXPECT_EQ(refused(ash), 1);
	// Sent at once after the refused packet and still accepted: a refusal does not start the pace.
	// The next two come 150 and 210 ms after this one.
	handle(MULTI_PACKET_USE_KEY_PRESSED, "\x04", ash);
	ms(150);
	handle(MULTI_PACKET_USE_KEY_PRESSED, "\x04", ash);
	EXPECT_EQ(traces("player_use_key"), 1) << "paced";
	ms(60);
	handle(MULTI_PACKET_USE_KEY_PRESSED, "\x04", ash);
	EXPECT_EQ(traces("player_use_key"), 2);

	e->current_weapon = 0;
	e->ai.has_weapon[0] = 1;
	handle(MULTI_PACKET_SELECT_WEAPON_REQUEST, req_u32s(2), ash);
	EXPECT_EQ(e->current_weapon, 0) << "a weapon it does not own";
	e->ai.has_weapon[2] = 1;
	handle(MULTI_PACKET_SELECT_WEAPON_REQUEST, req_u32s(2), ash);
	EXPECT_EQ(e->current_weapon, 2);
}

TEST_F(RequestsTest, TriggerActivateFiresTheTriggerOfTheUidOnTheClient)
{
	be(false);
	trigger_init();
	Trigger *t = trigger_create(TriggerCreateInfo());
	ASSERT_NE(t, nullptr);
	t->uid = 640;
	// Disabled beforehand to make the effect visible: firing clears TF_DISABLED, so the flag tells
	// whether the packet reached this trigger.
	trigger_disable(t);
	handle(MULTI_PACKET_TRIGGER_ACTIVATE, req_u32s(641) + req_u32s(0xFFFFFFFF), nullptr);
	EXPECT_TRUE(t->trigger_flags & TF_DISABLED) << "another uid";
	handle(MULTI_PACKET_TRIGGER_ACTIVATE, req_u32s(640) + req_u32s(0xFFFFFFFF), nullptr);
	EXPECT_FALSE(t->trigger_flags & TF_DISABLED);
	EXPECT_EQ(multi_refused_from_unknown(), 0);
	trigger_init();
}

TEST_F(RequestsTest, ItemCreateListsItemsAndItemUpdateActsOnChangesOnly)
{
	be(false);
	// Position 0 puts the first item into the shared list. 0xFFFF, read as -1, means outside the
	// list, so the second item exists but has no bit in the updates.
	handle(MULTI_PACKET_ITEM_CREATE, item_create(2, 0x00050001, 0), nullptr);
	handle(MULTI_PACKET_ITEM_CREATE, item_create(2, 0x00060002, 0xFFFF, 'h'), nullptr);
	ASSERT_EQ(multi_refused_from_unknown(), 0);
	Item *listed = item_from_handle(multi_local_handle(0x00050001));
	Item *unlisted = item_from_handle(multi_local_handle(0x00060002));
	ASSERT_NE(listed, nullptr);
	ASSERT_NE(unlisted, nullptr);
	EXPECT_EQ(listed->count, 25);
	EXPECT_EQ(listed->respawn, 20000);
	EXPECT_EQ(listed->pos.x, 1.0f);
	EXPECT_TRUE(obj_is_hidden(unlisted));
	EXPECT_EQ(multi_item_list_count(), 1);
	EXPECT_EQ(multi_item_list_get(0), listed->handle);

	// A cleared bit hides the item; a set bit shows it again; the same
	// table again changes nothing (the respawn timer shows whether the
	// respawn ran: it clears it).
	const std::string hidden(MULTI_ITEM_UPDATE_BYTES, '\0');
	std::string shown = hidden;
	// Bit 0 of byte 0 belongs to list position 0, the listed item.
	shown[0] = 1;
	handle(MULTI_PACKET_ITEM_UPDATE, hidden, nullptr);
	EXPECT_TRUE(obj_is_hidden(listed));
	listed->respawn_timer.set(100000);
	handle(MULTI_PACKET_ITEM_UPDATE, shown, nullptr);
	EXPECT_FALSE(obj_is_hidden(listed));
	EXPECT_FALSE(listed->respawn_timer.valid()) << "respawned";
	// The timer is only a marker here. A second respawn would clear it again, so its survival
	// shows that an unchanged bit is passed over.
	listed->respawn_timer.set(100000);
	handle(MULTI_PACKET_ITEM_UPDATE, shown, nullptr);
	EXPECT_TRUE(listed->respawn_timer.valid()) << "not respawned twice";
	EXPECT_TRUE(obj_is_hidden(unlisted)) << "an item outside the list is never touched";

	// item_apply for an entity the client does not know removes the item.
	handle(MULTI_PACKET_ITEM_APPLY, req_u32s(0x00050001) + req_u32s(0x00990009) + req_u32s(0) + req_u32s(0) + req_u32s(0), nullptr);
	// The item is marked for deletion and not freed at once, so the pointer can still be read.
	EXPECT_TRUE(listed->flags & OF_DELETE);
	EXPECT_EQ(multi_refused_from_unknown(), 0);
}

// Three items: a is listed and visible, b is listed and hidden, c is not listed. The updates go
// out at 0 and 250 ms, while the call at 100 ms sends nothing.
TEST_F(RequestsTest, ItemSyncOnTheServerListsVisibleItemsAtMostFourTimesASecond)
{
	be(true);
	Player *ash = player_with(4, nullptr);
	keep_batches(ash);
	Item *a = item_spawn(0, "a", 1, -1, {0, 0, 0}, Matrix3(0, 0, 0), 20000, false, false);
	Item *b = item_spawn(2, "b", 1, -1, {1, 0, 0}, Matrix3(0, 0, 0), 20000, false, false);
	Item *c = item_spawn(1, "c", 1, -1, {2, 0, 0}, Matrix3(0, 0, 0), 20000, false, false);
	ASSERT_TRUE(a && b && c);
	multi_item_list_add(a->handle);
	multi_item_list_add(b->handle);
	obj_hide(b);
	EXPECT_EQ(multi_item_list_index(b->handle), 1);
	EXPECT_EQ(multi_item_list_index(c->handle), -1);
	multi_send_item_updates();
	ms(100);
	multi_send_item_updates();
	std::vector<std::string> got = sent(ash, MULTI_PACKET_ITEM_UPDATE, false);
	ASSERT_EQ(got.size(), 1u);
	ASSERT_EQ(got[0].size(), (size_t)MULTI_ITEM_UPDATE_BYTES);
	// Bit 0 is set for a, and bit 1 is clear because b is hidden. c has no bit at all.
	EXPECT_EQ(got[0][0], 0x01);
	ms(150);
	multi_send_item_updates();
	EXPECT_EQ(sent(ash, MULTI_PACKET_ITEM_UPDATE, false).size(), 2u);

	// The world state's items: the list first with positions, then the rest.
	multi_send_item_creates(ash);
	got = sent(ash, MULTI_PACKET_ITEM_CREATE, true);
	ASSERT_EQ(got.size(), 3u);
	// Skips the name and its terminator, one byte for the empty second string, and four 32-bit
	// fields. For the name "a" that is 1 + 1 + 1 + 16 = 19. The bytes are made unsigned before
	// they are joined, so that a high byte does not spread its sign, and the result is read
	// signed, so that 0xFFFF becomes -1.
	auto position = [](const std::string &p) {
		const size_t at = p.find('\0') + 1 + 1 + 16;
		return (int16_t)((uint8_t)p[at] | (uint8_t)p[at + 1] << 8);
	};
	EXPECT_EQ(position(got[0]), 0);
	EXPECT_EQ(position(got[1]), 1);
	EXPECT_EQ(position(got[2]), -1);
	// The byte right after the two of the position: b was hidden, and a joining client has to
	// learn that.
	EXPECT_EQ(got[1][got[1].find('\0') + 1 + 1 + 16 + 2], 'h');
	multi_state.server = false;
	EXPECT_EQ(multi_item_list_index(a->handle), -1) << "only a running server answers";
}

TEST_F(RequestsTest, LevelFileCheckIsMissingEqualOrDifferent)
{
	// Written before the folder is registered, because registering lists the files that are there.
	dir.write("dm_moss.bcl", "moss level");
	file_register_path_type("", ".bcl", 0);
	uint32_t crc = 0;
	// The expected checksum is computed from the same file, so the test holds no fixed number. The
	// results are -1 for no name or no file, 0 for equal and 1 for different.
	ASSERT_EQ(file_checksum(nullptr, &crc, "dm_moss.bcl", PATH_TYPE_SEARCH_ALL), FILE_OK);
	EXPECT_EQ(multi_file_checksum_mismatch("", crc), -1);
	EXPECT_EQ(multi_file_checksum_mismatch(nullptr, crc), -1);
	EXPECT_EQ(multi_file_checksum_mismatch("dm_gone.bcl", crc), -1);
	EXPECT_EQ(multi_file_checksum_mismatch("dm_moss.bcl", crc), 0);
	EXPECT_EQ(multi_file_checksum_mismatch("dm_moss.bcl", crc + 1), 1);
}

// Each case sends one bad payload and then checks two things: exactly one refusal was counted, and
// nothing in the game changed.
TEST_F(RequestsTest, MalformedPayloadsAreRefusedAndCounted)
{
	const std::string nan = req_f32s(std::nanf(""));
	const std::string ok_create = item_create(2, 0x00050001, 3);
	// server tells which side receives the packet. It decides the local player's id, the sender
	// passed in and the counter that is looked at.
	struct Case {
		const char *label;
		bool server;
		int type;
		std::string payload;
	};
	// The limits sit just past the last valid value. The update has 25 bytes of eight bits, so
	// list positions run from 0 to 199 and 200 is the first refused; 0xFFFE is refused although
	// 0xFFFF means unlisted. In "count past the payload" two records would use up the 16 bytes
	// behind the count, leaving none for the clock. Payloads with zero bytes in the middle are
	// given an explicit length, or they would end at the first one.
	const Case cases[] = {
		{"trigger_activate short", false, MULTI_PACKET_TRIGGER_ACTIVATE, req_u32s(1)},
		{"trigger_activate long", false, MULTI_PACKET_TRIGGER_ACTIVATE, req_u32s(1) + req_u32s(2) + "x"},
		{"use_key_pressed empty", true, MULTI_PACKET_USE_KEY_PRESSED, ""},
		{"use_key_pressed long", true, MULTI_PACKET_USE_KEY_PRESSED, "\x04\x04"},
		{"use_key_pressed other id", true, MULTI_PACKET_USE_KEY_PRESSED, "\x05"},
		{"ping with a byte", false, MULTI_PACKET_PING, "x"},
		{"pong with a byte", true, MULTI_PACKET_PONG, "x"},
		{"pong unasked", true, MULTI_PACKET_PONG, ""},
		{"netgame_update empty", false, MULTI_PACKET_NETGAME_UPDATE, ""},
		{"netgame_update count past the payload", false, MULTI_PACKET_NETGAME_UPDATE,
		 std::string("\x07\x02\x04\x10\x00\x00\x01\x00\x00\x00", 10) + req_f32s(0) + req_f32s(0)},
		{"netgame_update clock short", false, MULTI_PACKET_NETGAME_UPDATE, std::string(1, '\x04') + req_f32s(0)},
		{"netgame_update clock NaN", false, MULTI_PACKET_NETGAME_UPDATE, std::string(1, '\x04') + req_f32s(0) + nan},
		{"netgame_update trailing byte", false, MULTI_PACKET_NETGAME_UPDATE,
		 std::string(1, '\x04') + req_f32s(0) + req_f32s(0) + "x"},
		{"select_weapon_request short", true, MULTI_PACKET_SELECT_WEAPON_REQUEST, "\x01"},
		{"select_weapon_request past the table", true, MULTI_PACKET_SELECT_WEAPON_REQUEST, req_u32s(64)},
		{"select_weapon_request negative", true, MULTI_PACKET_SELECT_WEAPON_REQUEST, req_u32s(0xFFFFFFFF)},
		{"remote_charge_kill short", false, MULTI_PACKET_REMOTE_CHARGE_KILL, req_u32s(1)},
		{"item_update 24 bytes", false, MULTI_PACKET_ITEM_UPDATE, std::string(24, '\xFF')},
		{"item_update 26 bytes", false, MULTI_PACKET_ITEM_UPDATE, std::string(26, '\xFF')},
		{"item_apply short", false, MULTI_PACKET_ITEM_APPLY, req_u32s(1) + req_u32s(2)},
		{"respawn long", false, MULTI_PACKET_RESPAWN, req_u32s(1) + "x"},
		{"item_create class past the table", false, MULTI_PACKET_ITEM_CREATE, item_create(3, 0x00050001, 3)},
		{"item_create position 200", false, MULTI_PACKET_ITEM_CREATE, item_create(2, 0x00050001, 200)},
		{"item_create position -2", false, MULTI_PACKET_ITEM_CREATE, item_create(2, 0x00050001, 0xFFFE)},
		{"item_create hidden byte x", false, MULTI_PACKET_ITEM_CREATE, item_create(2, 0x00050001, 3, 'x')},
		{"item_create NaN position", false, MULTI_PACKET_ITEM_CREATE, item_create(2, 0x00050001, 3, 'u', std::nanf(""))},
		{"item_create infinite position", false, MULTI_PACKET_ITEM_CREATE,
		 item_create(2, 0x00050001, 3, 'u', INFINITY)},
		{"item_create short", false, MULTI_PACKET_ITEM_CREATE, ok_create.substr(0, ok_create.size() - 1)},
		{"item_create unterminated name", false, MULTI_PACKET_ITEM_CREATE, std::string(300, 'n')},
		{"reload weapon 64", false, MULTI_PACKET_RELOAD, req_u32s(0x00070003) + req_u32s(64) + req_u32s(1) + req_u32s(1)},
		{"reload short", false, MULTI_PACKET_RELOAD, req_u32s(0x00070003) + req_u32s(1)},
		{"reload_request short", true, MULTI_PACKET_RELOAD_REQUEST, "\x01\x00"},
	};
	// Players, counters and item list start afresh for every case, so that one case cannot hide or
	// cause the refusal of the next.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		multi_reset_refused();
		multi_item_list_clear();
		be(c.server);
		player_with(c.server ? 0 : 1, nullptr, true);
		Entity *e = body();
		// The body owns weapon 0 and has ammunition, so a reload request that was wrongly accepted
		// would have something to act on.
		e->current_weapon = 0;
		e->ai.has_weapon[0] = 1;
		e->ai.ammo[0] = 50;
		Player *ash = player_with(4, e);
		// Makes the handle in the reload cases a known one. An unknown entity is passed over
		// without a refusal, and the case would then not reach the check it is meant for.
		multi_map_handle(0x00070003, e->handle);
		const int items = item_count();
		const float level_time = multi_state.level_time;
		handle(c.type, c.payload, c.server ? ash : nullptr);
		EXPECT_EQ(c.server ? refused(ash) : multi_refused_from_unknown(), 1);
		EXPECT_EQ(item_count(), items);
		EXPECT_EQ(multi_item_list_count(), 0);
		EXPECT_EQ(multi_state.level_time, level_time);
		EXPECT_EQ(e->current_weapon, 0);
		EXPECT_FALSE(e->entity_flags & EF_RELOADING);
		EXPECT_EQ(traces("player_use_key"), 0);
		// Players are deleted at the top of the loop, but their bodies are separate objects and
		// would pile up over the cases.
		obj_delete(e);
	}
}

} // namespace
