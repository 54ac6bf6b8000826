// Joining and leaving over the game's real socket on 127.0.0.1: the server's
// checks in their order, what a joining client takes from whom, leaving,
// the level change, the per-source limits and malformed payloads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/interface/endgame.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/player/player.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "tests/multi/net_fixture.h"
#include "tests/support/game_reset.h"
#include "tests/support/os_test_support.h"

namespace {

// A packet is a three-byte header, the type and then the payload's length with the low byte first,
// followed by the payload. 300 bytes give the length bytes 2C 01. The length has 16 bits, so a
// payload must stay below 65536 bytes.
std::string packet(int type, const std::string &payload)
{
	std::string p(3, '\0');
	p[0] = (char)type;
	p[1] = (char)(payload.size() & 0xFF);
	p[2] = (char)(payload.size() >> 8);
	return p + payload;
}

// Low byte first: 0x1234 becomes 34 12 00 00.
std::string u32(uint32_t v)
{
	return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

// Sends the float's bits unchanged, so NaN and infinity can be put in a payload too.
std::string f32(float f)
{
	uint32_t v;
	memcpy(&v, &f, 4);
	return u32(v);
}

// The zero is added as a counted string, because appending the literal "\0" would add nothing.
std::string text(const std::string &s)
{
	return s + std::string(1, '\0');
}

// The defaults make a join that a server set up by be_server() accepts, so a test changes just the
// field it is about.
struct Join {
	uint8_t version = MULTI_VERSION;
	std::string name = "Ash";
	uint32_t character = 0;
	std::string password;
	uint32_t rate = 20000;
	uint32_t pack_crc = 0;
	// The order and sizes are those the server's handler reads. It wants the exact length: the
	// malformed cases cut one byte off this payload or add one, and both are refused.
	std::string payload() const
	{
		return std::string(1, (char)version) + text(name) + u32(character) + text(password) + u32(rate) +
		       u32(pack_crc) + u32(0) + u32(0) + u32(0);
	}
};

// The two floats are the elapsed time and the time limit, here -1 for none. The id follows them,
// and a client that turns the accept down names that id when it tells the server it is leaving.
std::string accept_payload(const std::string &level, uint32_t type = 0, float elapsed = 1.0f, uint8_t id = 4)
{
	return text(level) + u32(0x1234) + u32(type) + u32(NETGAME_ACCEPTS_JOINS) + f32(elapsed) + f32(-1.0f) +
	       std::string(1, (char)id) + u32(0);
}

// Opens the game's socket for each test and keeps one RawPeer as the other end, so that packets
// pass through real sockets while time stands still unless a test moves it. There is no local
// player at first; a test becomes a server with be_server() or a client by setting multi_state or
// sending a join request.
class MultiJoinTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		test_reset_game_state();
		FakeClock::install();
		timer_init();
		port = open_game_socket();
		multi_state = Netgame{};
		// The pending join, the request limits and the refusal counts are held outside
		// multi_state, so resetting that alone would let one test's refusals show up in the next.
		menu_join_clear_joining();
		multi_reset_request_buckets();
		multi_reset_refused();
		console_init(false);
	}
	void TearDown() override
	{
		// The ban check is a global hook and would go on refusing joins in later tests.
		multi_set_ban_check(nullptr);
		multi_state.started = false;
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		multi_state = Netgame{};
		menu_join_clear_joining();
		console_shutdown();
		timer_set_clock(nullptr);
		plat_run_exit_handlers();
	}

	// A dedicated server in a level that takes joins.
	void be_server()
	{
		// Sets the state directly instead of calling multi_start(). No player is created, so
		// players() counts only those a test adds or lets join.
		multi_state.active = multi_state.server = multi_state.dedicated = true;
		multi_state.frame_active = true;
		multi_state.netgame_flags = NETGAME_ACCEPTS_JOINS;
		multi_state.max_players = 4;
		snprintf(multi_state.level_name, sizeof multi_state.level_name, "dm_bramble.bcl");
	}

	// Sends the packet from the peer, lets the game take it, and gives what the peer got back.
	std::vector<std::string> exchange(const RawPeer &from, const std::string &pkt)
	{
		// The send, the receive and the reading of answers follow one another on this thread, so
		// the answers to this packet are there when take_all() looks.
		from.send_channel(0, pkt, port);
		multi_receive();
		std::vector<std::string> out;
		// A datagram's first byte is its channel. Only channel 0 is kept, and that byte is cut
		// off, so in a result byte 0 is the type, bytes 1 and 2 the length and byte 3 the start of
		// the payload.
		for (const std::string &d : from.take_all())
			if (d[0] == 0)
				out.push_back(d.substr(1));
		return out;
	}
	// The reason of the one join_deny among the answers; 0 for join_accept, -1 for no answer.
	int join_answer(const RawPeer &from, const Join &j)
	{
		// Apart enough that the per-source limit on joins never bites.
		FakeClock::advance_ms(1000);
		std::vector<std::string> got = exchange(from, packet(MULTI_PACKET_JOIN_REQUEST, j.payload()));
		if (got.empty())
			return -1;
		EXPECT_EQ(got.size(), 1u);
		// Byte 3 is the first one behind the header, which for a deny is the reason.
		if ((uint8_t)got[0][0] == MULTI_PACKET_JOIN_DENY)
			return (uint8_t)got[0][3];
		EXPECT_EQ((uint8_t)got[0][0], MULTI_PACKET_JOIN_ACCEPT);
		return 0;
	}
	int players()
	{
		int n = 0;
		// The list is a ring, so the walk stops when it is back at the head. The do loop counts
		// the head before that comparison, and an empty list gives 0.
		if (Player *p = player_list) {
			do {
				n++;
				p = p->next;
			} while (p != player_list);
		}
		return n;
	}
	bool console_has(const std::string &text)
	{
		for (int i = 0; i < console_current_line(); i++)
			if (std::string(console_line(i).text).find(text) != std::string::npos)
				return true;
		return false;
	}
	// Adds a player at an address without a join. This fills a server, or makes a peer's packets
	// count as those of a known player.
	Player *remote(const NetAddress &at, uint8_t id)
	{
		Player *p = player_create(false);
		p->net->addr = at;
		p->net->id = id;
		return p;
	}

	uint16_t port = 0;
	RawPeer peer;
};

bool everyone_banned(const NetAddress &)
{
	return true;
}

TEST_F(MultiJoinTest, ServerChecksAJoinInItsOrder)
{
	be_server();
	// Version first: a join of another version is told so whatever else holds.
	multi_set_ban_check(everyone_banned);
	Join old;
	old.version = 0x88;
	EXPECT_EQ(join_answer(peer, old), JOIN_DENY_VERSION);
	// A banned client on a full server hears of the ban.
	for (int i = 0; i < 4; i++)
		remote(NetAddress{0x0A000001u + (uint32_t)i, 7755}, (uint8_t)(10 + i));
	// Both reasons hold now, the ban and four players of at most four, so the answer shows which
	// is checked first. Taking the ban away then uncovers the full server.
	EXPECT_EQ(join_answer(peer, Join{}), JOIN_DENY_BANNED);
	multi_set_ban_check(nullptr);
	EXPECT_EQ(join_answer(peer, Join{}), JOIN_DENY_FULL);
	while (player_list)
		player_delete(player_list);
	// The players are gone and the ban is lifted, so only the missing flag can refuse this join.
	multi_state.netgame_flags = 0;
	EXPECT_EQ(join_answer(peer, Join{}), JOIN_DENY_BETWEEN_LEVELS);
	multi_state.netgame_flags = NETGAME_ACCEPTS_JOINS;
	multi_state.password = "Bramble";
	Join wrong;
	// The digit 1 stands in for the letter l. A difference in case alone would be accepted, as the
	// next join shows.
	wrong.password = "bramb1e";
	EXPECT_EQ(join_answer(peer, wrong), JOIN_DENY_PASSWORD);
	Join data;
	data.password = "bRAMBLE"; // any case
	data.pack_crc = 0xBAD;
	EXPECT_EQ(join_answer(peer, data), JOIN_DENY_DATA);
	// The checksum this game holds for its own first pack, so the data check has nothing left to
	// refuse.
	data.pack_crc = game_settings.pack_checksums[0].crc;
	EXPECT_EQ(join_answer(peer, data), 0);
	ASSERT_EQ(players(), 1);
	const Player *joined = player_list;
	EXPECT_EQ(joined->name, String("Ash"));
	// An accepted join is only half done: the player exists, but waits for a reliable connection
	// and has no socket yet, hence -1.
	EXPECT_TRUE(joined->net->flags & NETPLAYER_FLAG_WAITING_RELIABLE);
	EXPECT_EQ(joined->net->reliable_socket, -1);
	EXPECT_TRUE(console_has("Ash has joined"));
	// The same address and port again: refused; another port of that address: taken.
	EXPECT_EQ(join_answer(peer, data), JOIN_DENY_SAME_ADDRESS);
	// A second socket on the same machine has the same address but another port, and the two
	// together identify a client.
	RawPeer same_host;
	data.name = "Birch";
	EXPECT_EQ(join_answer(same_host, data), 0);
	EXPECT_EQ(players(), 2);
	EXPECT_NE(player_list->net->id, player_list->next->net->id);
}

TEST_F(MultiJoinTest, JoinsAreRefusedDuringALevelChangeUntilTheLevelStarts)
{
	be_server();
	multi_server_change_level("dm_bramble.bcl");
	EXPECT_EQ(gamestate_pending(), GS_MULTI_LEVEL_END);
	EXPECT_STREQ(level_queued_name(), "dm_bramble.bcl");
	// The refusal must begin with the request for the change, not when the level ends: no game
	// state has run in between.
	EXPECT_EQ(join_answer(peer, Join{}), JOIN_DENY_BETWEEN_LEVELS);
	multi_level_started();
	EXPECT_EQ(join_answer(peer, Join{}), 0);
	// The level change is still requested and would otherwise be pending for whatever runs next.
	gamestate_cancel_request();
}

// A level may hold a guard whose death ends the story (or an ending event).
// In a multiplayer game that ending must leave the states alone: a server
// taken into the ending text mid level change never loads the next level,
// and its clients wait in limbo for good.
TEST_F(MultiJoinTest, AnEndingInAMultiplayerGameLeavesTheGameRunning)
{
	be_server();
	multi_server_change_level("dm_bramble.bcl");
	ASSERT_EQ(gamestate_pending(), GS_MULTI_LEVEL_END);
	// Takes away the level change's own request, so that anything pending after endgame_start()
	// must come from the ending.
	gamestate_cancel_request();
	for (const char *name : {"warden", "call_credits"}) {
		endgame_start(name);
		EXPECT_EQ(gamestate_pending(), 0) << name;
	}

	// A client's view does not fade out towards an ending either.
	multi_state = Netgame{};
	// Active but not server makes this a client. It gets a local player because the fade is kept
	// on that player.
	multi_state.active = true;
	player_local = player_create(true);
	endgame_start("warden");
	EXPECT_EQ(player_local->fade_time, 0.0f);
	EXPECT_EQ(player_local->fade_done, nullptr);
	EXPECT_EQ(gamestate_pending(), 0);
}

TEST_F(MultiJoinTest, AJoinNamesAPlayerItMayHaveAndAskesARateWithinBounds)
{
	be_server();
	// taken false means no answer at all, as join_answer() gives -1: such a name or character is
	// dropped without a deny.
	struct Case {
		const char *label;
		std::string name;
		uint32_t character;
		bool taken;
	};
	const Case cases[] = {
		{"twenty characters", std::string(20, 'a'), 0, true},
		{"twenty-one", std::string(21, 'a'), 0, false},
		{"a percent sign", "100%", 0, false},
		{"a backslash", "a\\b", 0, false},
		{"a control character", "a\tb", 0, false},
		{"empty", "", 0, false},
		{"a character past the table", "Ash", 1000, false},
	};
	for (const Case &c : cases) {
		// The same peer joins in each case, and a player left from the last one would make the
		// server refuse it for its address.
		while (player_list)
			player_delete(player_list);
		multi_reset_request_buckets();
		Join j;
		j.name = c.name;
		j.character = c.character;
		EXPECT_EQ(join_answer(peer, j), c.taken ? 0 : -1) << c.label;
	}
	struct Rate {
		uint32_t asked, kept;
	};
	// Rates are held between 1000 and 200000. The largest value has to be read as unsigned: taken
	// as -1 it would end up at the lower bound.
	for (const Rate r : {Rate{0, 1000}, Rate{5000, 5000}, Rate{0xFFFFFFFFu, 200000}}) {
		while (player_list)
			player_delete(player_list);
		multi_reset_request_buckets();
		Join j;
		j.rate = r.asked;
		ASSERT_EQ(join_answer(peer, j), 0);
		EXPECT_EQ(player_list->net->max_update_rate, (int)r.kept);
	}
}

TEST_F(MultiJoinTest, OneAddressGetsFewPendingJoinsAndFewAnswers)
{
	be_server();
	// Room for far more than six players, so that a full server cannot be what refuses.
	multi_state.max_players = 32;
	std::vector<RawPeer> ports(6);
	int accepted = 0, unanswered = 0;
	for (size_t i = 0; i < ports.size(); i++) {
		// Far apart in time, so that only the pending count limits.
		FakeClock::advance_ms(10000);
		Join j;
		j.name = "P" + std::to_string(i);
		const int a = join_answer(ports[i], j);
		// Nobody here completes the reliable connection, so each accepted player stays pending and
		// counts against the address. Those past the limit get silence, not a deny.
		accepted += a == 0;
		unanswered += a == -1;
	}
	EXPECT_EQ(accepted, MULTI_MAX_PENDING_PER_ADDRESS);
	EXPECT_EQ(unanswered, 2);
	EXPECT_EQ(multi_refused_from_unknown(), 2);

	// game_info_request: a burst from one source, then two a second.
	int answered = 0;
	// The clock does not move inside this loop, so the 8 answers are the whole burst allowance and
	// none of them was refilled on the way.
	for (int i = 0; i < 20; i++)
		answered += !exchange(peer, packet(MULTI_PACKET_GAME_INFO_REQUEST, "")).empty();
	EXPECT_EQ(answered, 8);
	FakeClock::advance_ms(1000);
	answered = 0;
	// One second gives back two requests, so the third of these goes unanswered.
	for (int i = 0; i < 3; i++)
		answered += !exchange(peer, packet(MULTI_PACKET_GAME_INFO_REQUEST, "")).empty();
	EXPECT_EQ(answered, 2);
}

TEST_F(MultiJoinTest, ClientTakesAnswersOnlyFromTheServerItAsked)
{
	RawPeer asked, other;
	// Sending the request marks the join as pending and fixes the address whose answer counts.
	multi_send_join_request(asked.address(), "", 20000);
	// Empties the peer of the request itself, so that it is not mistaken for an answer later.
	asked.take_all();
	// Another machine's accept, and its deny, change nothing.
	exchange(other, packet(MULTI_PACKET_JOIN_ACCEPT, accept_payload("dm_bramble.bcl")));
	exchange(other, packet(MULTI_PACKET_JOIN_DENY, std::string(1, '\x01')));
	EXPECT_FALSE(multi_is_active());
	EXPECT_TRUE(menu_join_is_joining());
	EXPECT_EQ(multi_refused_from_unknown(), 2);
	// The asked server's deny with a reason past the table shows "Reason unknown".
	exchange(asked, packet(MULTI_PACKET_JOIN_DENY, std::string(1, '\x0C')));
	// The deny ends the pending join although its reason, 12, has no text of its own.
	EXPECT_FALSE(menu_join_is_joining());
	EXPECT_TRUE(console_has("Error Joining Game: Reason unknown"));
}

TEST_F(MultiJoinTest, AcceptNamingWhatThisMachineCannotLoadEndsTheJoinAndTellsTheServer)
{
	struct Case {
		const char *label;
		std::string payload;
	};
	// Each payload has the right layout and length, so it is the value that has to be turned down:
	// the level name, the game type or the elapsed time.
	const Case cases[] = {
		{"no name", accept_payload("")},
		{"a drive", accept_payload("c:dm.bcl")},
		{"a control character", accept_payload("dm\x01.bcl")},
		{"game type 3", accept_payload("dm_bramble.bcl", 3)},
		{"NaN elapsed", accept_payload("dm_bramble.bcl", 0, std::nanf(""))},
		{"infinite elapsed", accept_payload("dm_bramble.bcl", 0, std::numeric_limits<float>::infinity())},
	};
	for (const Case &c : cases) {
		RawPeer server;
		multi_send_join_request(server.address(), "", 20000);
		server.take_all();
		const std::vector<std::string> told = exchange(server, packet(MULTI_PACKET_JOIN_ACCEPT, c.payload));
		EXPECT_FALSE(multi_is_active()) << c.label;
		EXPECT_FALSE(menu_join_is_joining()) << c.label;
		ASSERT_EQ(told.size(), 1u) << c.label;
		// The client leaves under id 4, the one the accept gave it, with reason 3, although it
		// never became active.
		EXPECT_EQ(told[0], packet(MULTI_PACKET_LEFT_GAME, std::string("\x04\x03", 2))) << c.label;
	}
}

TEST_F(MultiJoinTest, ServerTakesALeaveOnlyForTheSendersOwnId)
{
	be_server();
	Player *a = remote(peer.address(), 3);
	RawPeer other;
	Player *b = remote(other.address(), 4);
	(void)b;
	// a says 4 left: dropped and counted for a.
	exchange(peer, packet(MULTI_PACKET_LEFT_GAME, std::string("\x04\x01", 2)));
	EXPECT_EQ(players(), 2);
	// The refusal is booked on the player whose address sent the packet, not on the one it named.
	EXPECT_EQ(a->net->stats.refused_by_type[MULTI_PACKET_LEFT_GAME], 1);
	// a says it left itself.
	a->name = "Ash";
	// Now the id in the packet matches the sender's, so the same kind of packet removes the
	// player.
	exchange(peer, packet(MULTI_PACKET_LEFT_GAME, std::string("\x03\x01", 2)));
	EXPECT_EQ(players(), 1);
	EXPECT_EQ(multi_player_by_id(3), nullptr);
	EXPECT_TRUE(console_has("Ash left the game"));
}

TEST_F(MultiJoinTest, MalformedPayloadsAreRefusedAndCounted)
{
	const std::string nan = f32(std::nanf(""));
	struct Case {
		const char *label;
		bool server; // the side that handles it
		int type;
		std::string payload;
	};
	const std::string join = Join{}.payload();
	const std::string accept = accept_payload("dm_bramble.bcl");
	// Fifteen bytes stand before the name: 1 for the id, 4, 2, 4 and 4. The maximal name case
	// keeps exactly these and puts a longer name behind them.
	const std::string np = std::string("\x05", 1) + u32(0) + std::string(2, '\0') + u32(0) + u32(0) + text("Elm");
	// No zero byte in 300, so a string read has to stop at the payload's end by itself.
	const std::string unterminated(300, 'x');
	// Each payload is broken in one way: empty, a byte short or long, a string without its end, or
	// a value out of range. One byte too many is refused just like one too few.
	const Case cases[] = {
		{"game_info_request with a byte", true, MULTI_PACKET_GAME_INFO_REQUEST, "x"},
		{"join_request empty", true, MULTI_PACKET_JOIN_REQUEST, ""},
		{"join_request a byte short", true, MULTI_PACKET_JOIN_REQUEST, join.substr(0, join.size() - 1)},
		{"join_request a byte long", true, MULTI_PACKET_JOIN_REQUEST, join + "x"},
		{"join_request unterminated name", true, MULTI_PACKET_JOIN_REQUEST, std::string(1, '\x89') + unterminated},
		{"game_info empty", false, MULTI_PACKET_GAME_INFO, ""},
		{"game_info a byte long", false, MULTI_PACKET_GAME_INFO,
		 std::string(1, '\x89') + text("S") + std::string(3, '\0') + text("L") + text("") + std::string(2, '\0')},
		{"game_info game type 200", false, MULTI_PACKET_GAME_INFO,
		 std::string(1, '\x89') + text("S") + std::string("\xC8\x00\x00", 3) + text("L") + text("") +
			 std::string(1, '\0')},
		{"join_accept empty", false, MULTI_PACKET_JOIN_ACCEPT, ""},
		{"join_accept a byte short", false, MULTI_PACKET_JOIN_ACCEPT, accept.substr(0, accept.size() - 1)},
		{"join_accept a byte long", false, MULTI_PACKET_JOIN_ACCEPT, accept + "x"},
		{"join_accept NaN time limit", false, MULTI_PACKET_JOIN_ACCEPT,
		 text("dm_bramble.bcl") + u32(1) + u32(0) + u32(0) + f32(0) + nan + std::string(1, '\x04') + u32(0)},
		{"join_deny empty", false, MULTI_PACKET_JOIN_DENY, ""},
		{"join_deny a byte long", false, MULTI_PACKET_JOIN_DENY, std::string("\x01\x01", 2)},
		{"new_player a byte short", false, MULTI_PACKET_NEW_PLAYER, np.substr(0, np.size() - 1)},
		{"new_player a byte long", false, MULTI_PACKET_NEW_PLAYER, np + "x"},
		{"new_player id 255", false, MULTI_PACKET_NEW_PLAYER, std::string("\xFF", 1) + np.substr(1)},
		{"new_player maximal name", false, MULTI_PACKET_NEW_PLAYER, np.substr(0, 15) + text(std::string(255, 'n'))},
		{"left_game a byte short", false, MULTI_PACKET_LEFT_GAME, std::string("\x05", 1)},
		{"left_game a byte long", false, MULTI_PACKET_LEFT_GAME, std::string("\x05\x01\x01", 3)},
		{"end_game with a byte", false, MULTI_PACKET_END_GAME, "x"},
		{"name_change unterminated", false, MULTI_PACKET_NAME_CHANGE, std::string("\x05", 1) + unterminated},
		{"name_change too long", false, MULTI_PACKET_NAME_CHANGE, std::string("\x05", 1) + text(std::string(21, 'n'))},
		{"enter_limbo with a byte", false, MULTI_PACKET_ENTER_LIMBO, "x"},
		{"leave_limbo a byte short", false, MULTI_PACKET_LEAVE_LIMBO, text("dm_bramble.bcl") + "xyz"},
		{"leave_limbo unterminated", false, MULTI_PACKET_LEAVE_LIMBO, unterminated},
	};
	for (const Case &c : cases) {
		multi_state = Netgame{};
		while (player_list)
			player_delete(player_list);
		// Set back for each case, so that the check below can ask for exactly one refusal.
		multi_reset_refused();
		multi_state.active = true;
		multi_state.server = c.server;
		if (!c.server) {
			// A client in a game with one other player; a join_accept needs a pending join.
			remote(NetAddress{0x7F000001u, 1}, 5)->name = "Elm";
			if (c.type == MULTI_PACKET_JOIN_ACCEPT || c.type == MULTI_PACKET_JOIN_DENY) {
				// An accept or a deny is meant for a machine that is still outside the game, so
				// these cases start inactive with a request sent to the peer.
				multi_state.active = false;
				multi_send_join_request(peer.address(), "", 20000);
			}
		} else {
			multi_state.netgame_flags = NETGAME_ACCEPTS_JOINS;
		}
		const int before = players();
		// The handler gets the bare payload, without header or socket, and the reader's limit is
		// the payload's own size. The null player makes the refusal count as one from an unknown
		// sender.
		NetReader in((const uint8_t *)c.payload.data(), (int)c.payload.size());
		multi_packet_info(c.type).handler(in, peer.address(), nullptr);
		// Exactly one: a handler must not go on after a refusal and count the same packet again.
		EXPECT_EQ(multi_refused_from_unknown(), 1) << c.label;
		EXPECT_EQ(players(), before) << c.label;
		// Active stays as the case set it: false for an accept or a deny, true for the rest. A
		// broken accept must not start a game, and a broken end_game must not stop one.
		EXPECT_EQ(multi_state.active, c.server || (c.type != MULTI_PACKET_JOIN_ACCEPT && c.type != MULTI_PACKET_JOIN_DENY))
			<< c.label;
		// The accept and deny cases may leave their join pending, which must not reach the next
		// case.
		menu_join_clear_joining();
	}
}

TEST_F(MultiJoinTest, AddressesForConnecting)
{
	struct Case {
		const char *text;
		bool ok;
		uint32_t ip;
		uint16_t port;
	};
	// Without a port the default 7755 is taken; a port that is written must lie between 1 and
	// 65535, and a colon with nothing behind it fails. The first number goes into the highest
	// byte, so 10, 1, 2, 3 gives 0x0A010203. Host names are not looked up.
	const Case cases[] = {
		{"127.0.0.1", true, 0x7F000001u, 7755},
		{"10.1.2.3:27015", true, 0x0A010203u, 27015},
		{"255.255.255.255:65535", true, 0xFFFFFFFFu, 65535},
		{"256.0.0.1", false, 0, 0},
		{"1.2.3", false, 0, 0},
		{"1.2.3.4:", false, 0, 0},
		{"1.2.3.4:0", false, 0, 0},
		{"1.2.3.4:65536", false, 0, 0},
		{"1.2.3.4x", false, 0, 0},
		{"localhost", false, 0, 0},
		{"", false, 0, 0},
	};
	for (const Case &c : cases) {
		NetAddress a;
		EXPECT_EQ(multi_parse_address(c.text, &a), c.ok) << c.text;
		// After a failure only the return value is checked; what the address then holds is left
		// open.
		if (c.ok) {
			EXPECT_EQ(a.ip, c.ip) << c.text;
			EXPECT_EQ(a.port, c.port) << c.text;
		}
	}
}

} // namespace
