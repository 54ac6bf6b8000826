/*
 * Exercises the multiplayer packet layer over loopback: how outgoing packets are gathered into
 * batches, and how incoming batches are cut up, checked and handed on. Outgoing traffic is read
 * back from plain peer sockets. Incoming batches go to the dispatcher directly or through the
 * game's socket, and end in recording handlers that append to one shared list. The handler table,
 * the player list, the multiplayer state and the clock are program-wide, so the fixture sets them
 * up before each test and puts them back after it. Most tests first take the role of server or
 * client, because that role decides which packets are accepted and where sends go.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/player/player.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "tests/multi/net_fixture.h"
#include "tests/support/os_test_support.h"

namespace multi_net_test {

// A packet of the type whose payload is the text's bytes.
std::string packet(int type, const std::string &payload)
{
	// The header is three bytes: the type, then the payload length with its low byte first. A
	// payload of 297 bytes (0x129) gives 0x29, 0x01 and a packet of 300 bytes.
	std::string p(3, '\0');
	p[0] = (char)type;
	p[1] = (char)(payload.size() & 0xFF);
	p[2] = (char)(payload.size() >> 8);
	return p + payload;
}

struct Handled {
	int type;
	std::string payload;
	NetAddress from;
};
// Global because the handlers are plain functions with no context of their own. Entries stand in
// the order the packets were handled.
std::vector<Handled> handled;
// Arms the next handled packet, whatever its type, to delete this player. It is cleared after one
// use, so the player is not deleted twice.
Player *delete_on_handle = nullptr;

// A handler is not told the type it was called for, so the type is a template argument and each
// packet type gets its own instance. The payload is copied out, since the entry outlives the
// reader.
template <int T> void record(NetReader &in, const NetAddress &from, Player *)
{
	std::string p(in.size(), '\0');
	in.bytes(p.data(), in.size());
	handled.push_back({T, p, from});
	// The deletion comes after the entry is stored, so a packet that removes its own sender still
	// shows up in the list.
	if (delete_on_handle) {
		player_delete(delete_on_handle);
		delete_on_handle = nullptr;
	}
}

template <int... T> void install_all(std::integer_sequence<int, T...>)
{
	(multi_set_packet_handler(T, record<T>), ...);
}

std::vector<int> types_handled()
{
	std::vector<int> t;
	for (const Handled &h : handled)
		t.push_back(h.type);
	return t;
}

class MultiNetTest : public ::testing::Test {
protected:
	PacketHandler saved[MULTI_PACKET_TYPES] = {};
	void SetUp() override
	{
		FakeClock::install();
		timer_init();
		port = open_game_socket();
		// The real handlers must be saved before install_all overwrites them, or TearDown would
		// have nothing to restore.
		for (int t = 0; t < MULTI_PACKET_TYPES; t++)
			saved[t] = multi_packet_info(t).handler;
		install_all(std::make_integer_sequence<int, MULTI_PACKET_TYPES>{});
		handled.clear();
		delete_on_handle = nullptr;
		multi_state = MultiState{};
	}
	void TearDown() override
	{
		// The game's own handlers come back for the tests that follow.
		for (int t = 0; t < MULTI_PACKET_TYPES; t++)
			multi_set_packet_handler(t, saved[t]);
		// Players are deleted before the state is reset, so that in a server test a deletion still
		// closes the player's reliable sockets.
		while (player_list)
			player_delete(player_list);
		multi_state = MultiState{};
		timer_set_clock(nullptr);
		plat_run_exit_handlers();
	}

	void be_server()
	{
		multi_state.active = true;
		multi_state.server = true;
	}
	void be_client(const NetAddress &server)
	{
		multi_state.active = true;
		multi_state.server = false;
		multi_state.server_address = server;
	}

	// A remote player at the peer's address with reliable socket n connected to it.
	Player *remote(const RawPeer &at, int n, int state = NETPLAYER_STATE_IN_GAME)
	{
		Player *p = player_create(false);
		p->net->addr = at.address();
		p->net->state = state;
		connect_socket(n, at);
		p->net->reliable_socket = n;
		return p;
	}
	// Fills in the socket by hand instead of going through the handshake, so the peer receives
	// nothing and its first datagram is one the test caused. Both times start at now, like a
	// connection that has just been heard from.
	static void connect_socket(int n, const RawPeer &at)
	{
		ReliableSocket &s = *nw_socket(n);
		s.status = NW_CONNECTED;
		s.peer = at.address();
		s.last_receive_time = s.last_send_time = timer_get(1000);
	}

	// The batches the peer got: channel-0 payloads and channel-1 data payloads.
	struct Got {
		std::vector<std::string> unreliable, reliable;
	};
	// Taking the datagrams empties the peer's socket, so each call reports only what came since
	// the last one. Channel-1 datagrams other than data are left out.
	static Got got(const RawPeer &peer)
	{
		Got g;
		for (const std::string &d : peer.take_all()) {
			// Byte 0 is the channel. Reliable data has a ten-byte header after it, so its batch
			// starts at byte 11.
			if (d[0] == 0)
				g.unreliable.push_back(d.substr(1));
			else if (d[0] == 1 && d[1] == NW_DATA)
				g.reliable.push_back(d.substr(11));
		}
		return g;
	}

	// Hands a batch straight to the dispatcher without a socket, so a test can choose any sender
	// address, and gets back the number of bytes consumed.
	int dispatch(const std::string &batch, const NetAddress &from, Player *sender = nullptr)
	{
		return multi_dispatch_packets((const uint8_t *)batch.data(), (int)batch.size(), from, sender);
	}

	uint16_t port = 0;
	RawPeer peer;
};

TEST_F(MultiNetTest, APacketThatDoesNotFitSendsTheBatchFirst)
{
	be_server();
	Player *p = remote(peer, 1);
	// Each packet is 300 bytes: one fits in a batch of 512, two (600) do not.
	const std::string a = packet(12, std::string(297, 'a')), b = packet(12, std::string(297, 'b'));
	for (bool reliable : {false, true}) {
		auto send = [&](const std::string &x) {
			reliable ? multi_send_reliable(p, x.data(), (int)x.size(), false)
				 : multi_send(p, x.data(), (int)x.size());
		};
		// The first packet only waits in the batch. Adding the second pushes the first out alone,
		// and the second stays until the flush.
		send(a);
		EXPECT_TRUE(peer.take_all().empty());
		send(b);
		Got g = got(peer);
		EXPECT_EQ(reliable ? g.reliable : g.unreliable, std::vector<std::string>{a}) << reliable;
		multi_flush_all();
		g = got(peer);
		EXPECT_EQ(reliable ? g.reliable : g.unreliable, std::vector<std::string>{b}) << reliable;
	}
	// Packets that fit share a batch; one of exactly 512 bytes goes alone.
	const std::string small = packet(38, "xyz"), full = packet(38, std::string(509, 'f'));
	multi_send(p, small.data(), (int)small.size());
	multi_send(p, small.data(), (int)small.size());
	// The two small packets hold 12 bytes together, so the 512-byte one cannot join them: they go
	// out first and it follows in a batch of its own.
	multi_send(p, full.data(), (int)full.size());
	multi_flush_player(p);
	EXPECT_EQ(got(peer).unreliable, (std::vector<std::string>{small + small, full}));
	EXPECT_EQ(p->net->stats.packets_out_by_type[38], 3);
	EXPECT_EQ(p->net->stats.obj_update_sent, 3);
	// Two packets of 300 bytes on each of the two channels. Headers count towards the bytes.
	EXPECT_EQ(p->net->stats.bytes_out_by_type[12], 4 * 300);
}

TEST_F(MultiNetTest, SendsThatCannotGoAreDropped)
{
	be_server();
	Player *in_game = remote(peer, 1);
	RawPeer loading_peer;
	Player *loading = remote(loading_peer, 2, 1);
	Player *no_socket = player_create(false);
	no_socket->net->addr = peer.address();
	// 510 bytes of payload and the header make 513, one more than a batch can hold.
	const std::string x = packet(26, "state"), too_long = packet(26, std::string(510, 'x'));

	multi_send_all_reliable(x.data(), (int)x.size(), true);
	multi_send(no_socket, x.data(), (int)x.size());
	multi_send(in_game, too_long.data(), (int)too_long.size());
	multi_send(in_game, x.data(), 0);
	multi_send(nullptr, x.data(), (int)x.size());
	multi_flush_all();
	EXPECT_EQ(got(peer).reliable, std::vector<std::string>{x});
	EXPECT_TRUE(loading_peer.take_all().empty());
	EXPECT_EQ(loading->net->stats.bytes_out_total, 0);
	// Not only in game: the loading player gets it too.
	multi_send_all_reliable(x.data(), (int)x.size(), false);
	multi_flush_all();
	EXPECT_EQ(got(loading_peer).reliable, std::vector<std::string>{x});
}

TEST_F(MultiNetTest, AClientSendsEverythingToItsServer)
{
	RawPeer server;
	be_client(server.address());
	Player *me = player_create(true);
	connect_socket(1, server);
	me->net->reliable_socket = 1;
	Player *other = player_create(false);
	// This player has an address of its own, yet nothing may arrive there: on a client the player
	// named in a send does not choose the destination.
	other->net->addr = peer.address();
	const std::string x = packet(25, "pong");
	multi_send(other, x.data(), (int)x.size());
	multi_send_reliable(other, x.data(), (int)x.size(), false);
	multi_flush_all();
	Got g = got(server);
	EXPECT_EQ(g.unreliable, std::vector<std::string>{x});
	EXPECT_EQ(g.reliable, std::vector<std::string>{x});
	EXPECT_TRUE(peer.take_all().empty());
	// Both sends are counted on the local player, one unreliable and one reliable, not on the
	// player they were addressed to.
	EXPECT_EQ(me->net->stats.packets_out_by_type[25], 2);
}

TEST_F(MultiNetTest, DispatchCutsBatchesAndChecksSendersAndDirections)
{
	be_server();
	Player *known = remote(peer, 1);
	NetAddress stranger{LOOPBACK, 9};
	// With their headers these are 7, 5 and 4 bytes long, which the consumed counts below add up
	// from.
	const std::string join = packet(2, "join"), chat = packet(12, "hi"), info = packet(1, "i");
	const struct {
		const char *what;
		std::string batch;
		bool from_player;
		std::vector<int> types;
		// Bytes up to the point where the batch was given up. A packet passed over for its
		// direction still counts: 4 + 4 + 5 = 13 with only the last one handled. A refused or cut
		// packet does not: 5 of the 12 bytes when the second is cut short.
		int consumed;
	} cases[] = {
		{"stranger: joining types only, then the rest is dropped", join + chat + join, false, {2}, 7},
		{"player: every type", join + chat, true, {2, 12}, 12},
		{"last packet longer than the batch", chat + packet(12, "abcdef").substr(0, 7), true, {12}, 5},
		{"type 55 ends the batch", chat + packet(55, "") + chat, true, {12}, 5},
		{"a server passes over server-to-client types", info + packet(6, "p") + chat, true, {12}, 13},
		{"a header cut short", chat + std::string("\x0c\x01", 2), true, {12}, 5},
		{"empty payloads", packet(12, "") + packet(0, ""), true, {12, 0}, 6},
	};
	for (const auto &c : cases) {
		handled.clear();
		int n = dispatch(c.batch, c.from_player ? peer.address() : stranger, c.from_player ? known : nullptr);
		EXPECT_EQ(types_handled(), c.types) << c.what;
		EXPECT_EQ(n, c.consumed) << c.what;
	}
	EXPECT_EQ(handled.back().payload, "");
	// One chat from each of the six cases sent as the player. The stranger's chat, the cut-off
	// packets and the chat behind type 55 are not counted.
	EXPECT_EQ(known->net->stats.packets_in_by_type[12], 6);

	// A handler that removes its sender: the rest of the batch goes with it.
	handled.clear();
	delete_on_handle = known;
	// Only the first packet's 5 bytes are consumed. The sender is gone after it, so the dispatcher
	// must not touch that player again for the second.
	EXPECT_EQ(dispatch(chat + chat, peer.address(), known), 5);
	EXPECT_EQ(types_handled(), (std::vector<int>{12}));
	EXPECT_FALSE(player_in_list(known));
}

// Connects this machine's reliable layer to the peer, which answers the
// connection request and the confirmation from within the connect's sleeps.
struct AnsweringClock {
	// Static because the timer takes plain functions, which cannot carry an object. join_through
	// sets both before it installs the clock.
	static inline const RawPeer *server = nullptr;
	static inline uint16_t port = 0;
	static uint64_t read() { return FakeClock::now; }
	static void sleep(int ms)
	{
		// Time has to move on here, or a wait measured by this clock would never run out. The
		// clock counts microseconds.
		FakeClock::now += (uint64_t)ms * 1000;
		for (const std::string &d : server->take_all()) {
			if (d.size() < 11 || d[0] != 1 || (d[1] != NW_REQUEST && d[1] != NW_CONFIRM))
				continue;
			uint16_t seq = d[1] == NW_REQUEST ? NW_REQUEST_SEQUENCE : NW_CONFIRM_SEQUENCE;
			// A ten-byte header with payload length 4 in byte 4, then the payload, whose first two
			// bytes name the sequence being acknowledged, low byte first. Request and confirmation
			// have different sequences, so each needs its own answer.
			std::string ack(14, '\0');
			ack[4] = 4;
			ack[10] = (char)(seq & 0xFF);
			ack[11] = (char)(seq >> 8);
			server->send_channel(1, ack, port);
		}
	}
	static uint64_t cycles() { return FakeClock::now; }
};

void join_through(const RawPeer &server)
{
	static const TimerClock clock = {AnsweringClock::read, AnsweringClock::sleep, AnsweringClock::cycles};
	AnsweringClock::server = &server;
	AnsweringClock::port = psnet_port();
	timer_set_clock(&clock);
	int sock = -1;
	nw_ConnectToServer(&sock, server.address());
	ASSERT_EQ(net_get_reliable_socket_status(sock), NW_CONNECTED);
	ASSERT_EQ(nw_client_socket(), sock);
	// The answering clock is needed only while connecting. Going back to the plain one stops later
	// sleeps from draining the server's socket.
	FakeClock::install();
}

TEST_F(MultiNetTest, AClientTakesGamePacketsOnlyFromItsServer)
{
	RawPeer server;
	const std::string chat = packet(12, "hi"), accept = packet(3, "ok"), pong = packet(25, "");
	NetAddress other_port = server.address();
	other_port.port++;
	const struct {
		const char *what;
		bool in_game, joining;
		NetAddress from;
		std::vector<int> types;
	} cases[] = {
		{"in game, from the server", true, false, server.address(), {3, 12}},
		{"in game, from its address on another port", true, false, other_port, {3}},
		{"in game, from someone else", true, false, peer.address(), {3}},
		{"joining, from the server it connects to", false, true, server.address(), {3, 12}},
		{"joining, from someone else", false, true, peer.address(), {3}},
		{"not joining at all", false, false, server.address(), {3}},
	};
	for (const auto &c : cases) {
		// Sockets and state start afresh for each case, so a connection made by an earlier joining
		// case cannot let packets through in the last one.
		nw_InitSockets();
		multi_state = MultiState{};
		if (c.in_game)
			be_client(server.address());
		if (c.joining)
			join_through(server);
		handled.clear();
		// The accept is taken from anyone, and the chat only from the server's exact address and
		// port. The pong is passed over in every case, even from the server, without ending the
		// batch.
		dispatch(accept + pong + chat, c.from);
		EXPECT_EQ(types_handled(), c.types) << c.what;
	}
}

TEST_F(MultiNetTest, ReaderRefusesWhatRunsPastThePayload)
{
	// Room for 255 characters and the terminator, which is the longest text that passes below. One
	// character more fails and leaves the text empty.
	char text[256];
	const struct {
		std::string payload;
		bool ok;
		std::string text;
	} cases[] = {
		{std::string("abc\0", 4), true, "abc"},
		{std::string(255, 'x') + '\0', true, std::string(255, 'x')},
		{std::string(256, 'x') + '\0', false, ""},
		{"no terminator", false, ""},
		{std::string(1, '\0'), true, ""},
		{"", false, ""},
	};
	for (const auto &c : cases) {
		NetReader r((const uint8_t *)c.payload.data(), (int)c.payload.size());
		r.text(text);
		EXPECT_EQ(r.ok(), c.ok) << c.payload.size();
		EXPECT_EQ(std::string(text), c.text);
	}
	const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
	NetReader r(bytes, 6);
	// Numbers are read low byte first: 1, 2, 3, 4 gives 0x04030201.
	EXPECT_EQ(r.u32(), 0x04030201u);
	EXPECT_EQ(r.u32(), 0u); // only two bytes left: fails, and everything after gives zeros
	EXPECT_FALSE(r.ok());
	EXPECT_EQ(r.u8(), 0);
	EXPECT_EQ(r.left(), 0);

	// The writer builds what the reader takes, and refuses to pass 512 bytes.
	uint8_t buf[600];
	NetWriter w(buf, sizeof buf, 12);
	w.u8(7);
	w.text("hello");
	w.f32(1.5f);
	int len = w.finish();
	// Header 3, byte 1, "hello" with its terminator 6, float 4: 14 bytes. The payload length in
	// bytes 1 and 2 is what the reader is given next.
	ASSERT_EQ(len, 3 + 1 + 6 + 4);
	NetReader back(buf + 3, buf[1] | buf[2] << 8);
	EXPECT_EQ(back.u8(), 7);
	back.text(text);
	EXPECT_STREQ(text, "hello");
	EXPECT_EQ(back.f32(), 1.5f);
	EXPECT_TRUE(back.ok());
	// The buffer has 600 bytes, so it is the packet limit that refuses this one: 3 + 510 = 513. A
	// refused packet finishes with length 0.
	NetWriter big(buf, sizeof buf, 12);
	big.bytes(std::string(510, 'x').data(), 510);
	EXPECT_EQ(big.finish(), 0);
	NetWriter bad_type(buf, sizeof buf, 55);
	EXPECT_EQ(bad_type.finish(), 0);
}

TEST_F(MultiNetTest, ReceiveDispatchesDatagramsThenEachPlayersReliablePackets)
{
	be_server();
	RawPeer other;
	Player *a = remote(peer, 1);
	Player *b = remote(other, 2);
	const std::string chat = packet(12, "hi"), pong = packet(25, "p");
	// Builds the ten-byte header of reliable data: kind in byte 0, sequence in byte 2, batch
	// length in byte 4. One byte is enough for the small values used here.
	auto reliable = [](uint16_t seq, const std::string &batch) {
		std::string h(10, '\0');
		h[0] = NW_DATA;
		h[2] = (char)seq;
		h[4] = (char)batch.size();
		return h + batch;
	};
	// b's reliable packets arrive out of order, a's datagram before them.
	other.send_channel(1, reliable(1, pong), port);
	other.send_channel(1, reliable(0, chat), port);
	peer.send_channel(0, chat + pong, port);
	RawPeer stranger;
	stranger.send_channel(0, packet(0, "") + chat, port);
	multi_receive();
	// Datagrams come first, though b's reliable packets were sent earlier: a's 12 and 25, then the
	// stranger's 0, whose chat is dropped. b's packets follow in sequence order, 12 before 25. A
	// result of 0 from the address comparison below means the two are equal.
	ASSERT_EQ(types_handled(), (std::vector<int>{12, 25, 0, 12, 25}));
	EXPECT_EQ(psnet_same_address(handled[0].from, peer.address(), true), 0);
	EXPECT_EQ(psnet_same_address(handled[2].from, stranger.address(), true), 0);
	EXPECT_EQ(psnet_same_address(handled[3].from, other.address(), true), 0);
	EXPECT_EQ(a->net->stats.bytes_in_total, 9);
	EXPECT_EQ(b->net->stats.bytes_in_total, 9);

	// A handler that deletes the player whose reliable packets it is reading.
	handled.clear();
	// The sequences go on from the two already received, so both packets are due at once and the
	// second is waiting when the first deletes b.
	other.send_channel(1, reliable(2, chat), port);
	other.send_channel(1, reliable(3, chat), port);
	delete_on_handle = b;
	multi_receive();
	EXPECT_EQ(types_handled(), (std::vector<int>{12}));
}

TEST_F(MultiNetTest, PlayersAreFoundByAddressAndId)
{
	Player *a = player_create(true);
	Player *b = player_create(false);
	a->net->addr = NetAddress{LOOPBACK, 1};
	b->net->addr = NetAddress{LOOPBACK, 2};
	a->net->id = 0;
	b->net->id = 5;
	EXPECT_EQ(player_local, a);
	EXPECT_EQ(multi_player_by_address(NetAddress{LOOPBACK, 2}), b);
	EXPECT_EQ(multi_player_by_address(NetAddress{LOOPBACK, 3}), nullptr);
	EXPECT_EQ(multi_player_by_id(5), b);
	// 0xFF is not found even when a player holds it.
	b->net->id = 0xFF;
	EXPECT_EQ(multi_player_by_id(0xFF), nullptr);
	EXPECT_STREQ(multi_packet_info(48).name, "weapon_fire");
	EXPECT_EQ(multi_packet_info(48).direction, PacketDirection::Both);
	EXPECT_EQ(multi_packet_info(55).handler, nullptr);

	// A server deleting a player closes its sockets, silently.
	be_server();
	connect_socket(3, peer);
	// b names only socket 3. Socket 4 is closed as well, because its peer has b's address.
	connect_socket(4, peer);
	b->net->addr = peer.address();
	b->net->reliable_socket = 3;
	player_delete(b);
	EXPECT_EQ(net_get_reliable_socket_status(3), NW_FREE);
	EXPECT_EQ(net_get_reliable_socket_status(4), NW_FREE);
	EXPECT_TRUE(peer.take_all().empty());
	EXPECT_EQ(player_list, a);
	// The list is a ring: the last player left points to itself.
	EXPECT_EQ(a->next, a);
}

} // namespace multi_net_test
