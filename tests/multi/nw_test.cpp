#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gamesrc/multi/nw.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_net.h"
#include "tests/multi/net_fixture.h"
#include "tests/support/os_test_support.h"

namespace nw_test {

std::string header(uint8_t kind, uint16_t seq, uint16_t len, uint32_t time)
{
	std::string h(10, '\0');
	h[0] = (char)kind;
	h[2] = (char)(seq & 0xFF);
	h[3] = (char)(seq >> 8);
	h[4] = (char)(len & 0xFF);
	h[5] = (char)(len >> 8);
	for (int i = 0; i < 4; i++)
		h[6 + i] = (char)(time >> (8 * i));
	return h;
}

std::string u32(uint32_t v)
{
	std::string s(4, '\0');
	for (int i = 0; i < 4; i++)
		s[i] = (char)(v >> (8 * i));
	return s;
}

std::string data_packet(uint16_t seq, const std::string &payload, uint32_t time = 0)
{
	return header(NW_DATA, seq, (uint16_t)payload.size(), time) + payload;
}

std::string ack_packet(uint32_t acked, uint32_t time = 0)
{
	return header(NW_ACK, 0, 4, time) + u32(acked);
}

struct Sent {
	uint8_t kind;
	uint16_t seq;
	uint32_t time;
	std::string payload;
};

// What the layer sent to the peer on channel 1.
std::vector<Sent> sent_to(const RawPeer &peer)
{
	std::vector<Sent> out;
	for (const std::string &d : peer.take_all()) {
		EXPECT_GE(d.size(), 11u);
		EXPECT_EQ(d[0], 1) << "channel";
		const uint8_t *h = (const uint8_t *)d.data() + 1;
		Sent s{h[0], (uint16_t)(h[2] | h[3] << 8), (uint32_t)(h[6] | h[7] << 8 | h[8] << 16 | (uint32_t)h[9] << 24),
		       d.substr(11)};
		EXPECT_EQ((size_t)(h[4] | h[5] << 8), s.payload.size());
		out.push_back(s);
	}
	return out;
}

uint32_t acked_of(const Sent &s)
{
	const uint8_t *p = (const uint8_t *)s.payload.data();
	return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

class NwTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FakeClock::install();
		timer_init();
		port = open_game_socket();
	}
	void TearDown() override
	{
		timer_set_clock(nullptr);
		plat_run_exit_handlers();
	}

	// Socket n connected to the peer, its next expected sequence e.
	ReliableSocket &connected(int n, uint16_t e = 0)
	{
		ReliableSocket &s = *nw_socket(n);
		s.status = NW_CONNECTED;
		s.peer = peer.address();
		s.next_receive = e;
		s.last_receive_time = s.last_send_time = timer_get(1000);
		return s;
	}

	void from_peer(const std::string &d, const NetAddress *from = nullptr)
	{
		nw_handle_datagram((const uint8_t *)d.data(), (int)d.size(), from ? *from : peer.address());
	}

	static int held(const ReliableSocket &s)
	{
		int n = 0;
		for (const auto &r : s.receive)
			n += r.payload != nullptr;
		return n;
	}
	static int unacked(const ReliableSocket &s)
	{
		int n = 0;
		for (const auto &r : s.send)
			n += r.payload != nullptr;
		return n;
	}

	uint16_t port = 0;
	RawPeer peer;
};

TEST_F(NwTest, DataIsStoredOrAcknowledgedByItsDistanceFromTheNextExpected)
{
	const struct {
		uint16_t expected, seq;
		bool stored, acked;
	} cases[] = {
		{10, 84, false, false}, {10, 83, true, true}, {10, 9, false, true}, {10, 10, true, true},
		// Across the wrap: a late duplicate after 65535 -> 0 is acknowledged again,
		// and packets just past the wrap are ahead of one just before it.
		{2, 65534, false, true},	{65530, 3, true, true}, {65530, 68, false, false},
		// Far behind: handed up long ago, its acknowledgement lost; acknowledged again.
		{500, 100, false, true},	{40000, 20000, false, true},
		// More than half the sequence space behind is ahead, and far too far.
		{40000, 10, false, false},
	};
	for (const auto &c : cases) {
		nw_InitSockets();
		ReliableSocket &s = connected(1, c.expected);
		from_peer(data_packet(c.seq, "abc", 1234));
		EXPECT_EQ(held(s), c.stored ? 1 : 0) << c.expected << " " << c.seq;
		auto out = sent_to(peer);
		ASSERT_EQ(out.size(), c.acked ? 1u : 0u) << c.expected << " " << c.seq;
		if (c.acked) {
			EXPECT_EQ(out[0].kind, NW_ACK);
			EXPECT_EQ(acked_of(out[0]), c.seq);
			EXPECT_EQ(out[0].time, 1234u);
		}
	}
	// A sequence already held is acknowledged and not stored twice.
	nw_InitSockets();
	ReliableSocket &s = connected(1, 10);
	from_peer(data_packet(12, "x"));
	from_peer(data_packet(12, "x"));
	EXPECT_EQ(held(s), 1);
	EXPECT_EQ(sent_to(peer).size(), 2u);
}

TEST_F(NwTest, MalformedDatagramsAreDroppedUnanswered)
{
	const std::string cases[] = {
		std::string(9, '\1'),				 // shorter than a header
		data_packet(0, std::string(601, 'x')),		 // over the payload size
		header(NW_DATA, 0, 20, 0) + "short",		 // length above the bytes received
		header(NW_DATA, 0, 600, 0) + std::string(600, 'x') + "!", // 611 bytes: over the buffer
		header(NW_ACK, 0, 0, 0),			 // an acknowledgement without its sequence
		header(NW_ACK, 0, 3, 0) + "abc",
	};
	for (const std::string &d : cases) {
		nw_InitSockets();
		ReliableSocket &s = connected(1, 0);
		s.last_receive_time = 5;
		from_peer(d);
		EXPECT_EQ(held(s), 0) << d.size();
		EXPECT_EQ(s.last_receive_time, 5) << d.size();
		EXPECT_TRUE(sent_to(peer).empty()) << d.size();
	}
	// The largest well-formed packet is taken.
	nw_InitSockets();
	ReliableSocket &s = connected(1, 0);
	from_peer(data_packet(0, std::string(600, 'x')));
	EXPECT_EQ(held(s), 1);
	// A stranger's datagram is dropped.
	NetAddress stranger{LOOPBACK, 9};
	from_peer(data_packet(1, "x"), &stranger);
	EXPECT_EQ(held(s), 1);
}

TEST_F(NwTest, PacketsComeUpInSequenceOnceEach)
{
	connected(3, 5);
	for (uint16_t seq : {5, 7, 6, 7})
		from_peer(data_packet(seq, "p" + std::to_string(seq)));
	char buf[16];
	std::vector<std::string> got;
	for (int n; (n = nw_ReceiveReliable(3, buf, sizeof buf)) > 0;)
		got.emplace_back(buf, (size_t)n);
	EXPECT_EQ(got, (std::vector<std::string>{"p5", "p6", "p7"}));
	EXPECT_EQ(nw_ReceiveReliable(40, buf, sizeof buf), -1);
	EXPECT_EQ(nw_ReceiveReliable(4, buf, sizeof buf), 0);
}

TEST_F(NwTest, AFullSendWindowBreaksTheConnection)
{
	ReliableSocket &s = connected(1);
	EXPECT_EQ(nw_SendReliable(1, std::string(601, 'x').data(), 601), 0);
	for (int i = 0; i < NW_WINDOW; i++)
		ASSERT_EQ(nw_SendReliable(1, "abcd", 4), 15) << i; // channel byte, header, payload
	EXPECT_EQ(s.status, NW_CONNECTED);
	EXPECT_EQ(nw_SendReliable(1, "abcd", 4), 0);
	EXPECT_EQ(s.status, NW_BROKEN);
	auto out = sent_to(peer);
	ASSERT_EQ(out.size(), (size_t)NW_WINDOW);
	EXPECT_EQ(out[74].seq, 74);
	EXPECT_EQ(out[74].payload, "abcd");
	EXPECT_EQ(nw_SendReliable(40, "a", 1), 0);
	EXPECT_EQ(nw_SendReliable(2, "a", 1), 0);
}

TEST_F(NwTest, ResendTime)
{
	const struct {
		int ping, floor, t;
	} cases[] = {{100, 750, 750}, {100, 333, 333}, {800, 750, 1000}, {4000, 750, 750}, {0, 333, 750},
		     {3000, 750, 3750}, {-5, 750, 750},   {1, 1, 333}};
	for (auto c : cases)
		EXPECT_EQ(nw_resend_time(c.ping, c.floor), c.t) << c.ping << " " << c.floor;
	connected(1);
	nw_SetResendFloor(1, 332);
	EXPECT_EQ(nw_socket(1)->resend_floor, 750);
	nw_SetResendFloor(1, 333);
	EXPECT_EQ(nw_socket(1)->resend_floor, 333);
}

TEST_F(NwTest, AcknowledgementsFreeTheirPacketsAndTimeTheRoundTrip)
{
	ReliableSocket &s = connected(1);
	nw_SetPingEstimate(1, 77);
	EXPECT_EQ(nw_get_ping(1), 77);
	for (int i = 0; i < 10; i++)
		nw_SendReliable(1, "x", 1);
	sent_to(peer);
	uint32_t now = (uint32_t)timer_get(1000);
	// Round trips 100, 90, ..., 10 in an order that is not sorted.
	for (int i = 0; i < 10; i++)
		from_peer(ack_packet((uint32_t)i, now - (uint32_t)(100 - 10 * i)));
	EXPECT_EQ(unacked(s), 0);
	EXPECT_EQ(s.ping, 65);
	nw_SetPingEstimate(1, 5); // measured now: the estimate no longer applies
	EXPECT_EQ(nw_get_ping(1), 65);
	EXPECT_EQ(nw_get_ping(40), -1);
}

TEST_F(NwTest, UnacknowledgedPacketsGoAgainAfterTheResendTime)
{
	ReliableSocket &s = connected(1);
	nw_SendReliable(1, "a", 1);
	nw_SendReliable(1, "b", 1);
	sent_to(peer);
	from_peer(ack_packet(0));
	FakeClock::advance_ms(749);
	nw_WorkReliable();
	EXPECT_TRUE(sent_to(peer).empty());
	FakeClock::advance_ms(1);
	nw_WorkReliable();
	auto out = sent_to(peer);
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(out[0].seq, 1);
	EXPECT_EQ(out[0].payload, "b");
	EXPECT_EQ(out[0].time, (uint32_t)timer_get(1000));
	EXPECT_EQ(unacked(s), 1);
}

TEST_F(NwTest, SilenceBreaksAConnectionAndFreesAServersHalfOpenSocket)
{
	ReliableSocket &s = connected(1);
	// A half-open socket of a server: requested, never confirmed.
	NetAddress other{LOOPBACK, 9};
	from_peer(header(NW_REQUEST, NW_REQUEST_SEQUENCE, 0, 0), &other);
	ASSERT_EQ(nw_socket(2)->status, NW_CONNECTING);
	sent_to(peer);

	std::vector<int> heartbeats;
	for (int second = 1; second <= 40; second++) {
		FakeClock::advance_ms(1000);
		nw_WorkReliable();
		for (const Sent &x : sent_to(peer))
			if (x.kind == NW_HEARTBEAT)
				heartbeats.push_back(second);
		EXPECT_EQ(s.status, NW_CONNECTED) << second;
	}
	EXPECT_EQ(heartbeats, (std::vector<int>{11, 22, 33}));
	FakeClock::advance_ms(1);
	nw_WorkReliable();
	EXPECT_EQ(s.status, NW_BROKEN);
	// A broken socket keeps its peer until its owner closes it.
	EXPECT_EQ(psnet_same_address(s.peer, peer.address(), true), 0);
	int n = 1;
	nw_NewCloseSocket(&n, true);
	EXPECT_EQ(n, -1);
	EXPECT_EQ(s.status, NW_FREE);
	auto out = sent_to(peer);
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(out[0].kind, NW_CLOSE);

	EXPECT_EQ(nw_socket(2)->status, NW_CONNECTING);
	FakeClock::advance_ms(20000);
	nw_WorkReliable();
	EXPECT_EQ(nw_socket(2)->status, NW_FREE);
	EXPECT_EQ(nw_refusals().timed_out, 1u);
}

// Every socket that is not connected goes after a minute without a datagram
// (a datagram in between starts the minute again); on a client its own
// connecting socket breaks a minute after the attempt began instead, and its
// broken one waits for the game to close it.
TEST_F(NwTest, SocketsThatAreNotConnectedTimeOutAfterAMinuteOfSilence)
{
	struct Case {
		const char *what;
		int status;
		bool client;
		int after; // the status a minute later
	} cases[] = {
		{"connecting (server)", NW_CONNECTING, false, NW_FREE},
		{"waiting for the game", NW_WAITING, false, NW_FREE},
		{"broken, never closed", NW_BROKEN, false, NW_FREE},
		{"the client's connecting socket", NW_CONNECTING, true, NW_BROKEN},
		{"the client's broken socket", NW_BROKEN, true, NW_BROKEN},
	};
	for (const Case &c : cases) {
		nw_InitSockets();
		ReliableSocket &s = connected(5);
		if (c.client)
			nw_set_client_socket(5);
		s.status = c.status;
		// Half-way through, the peer is heard from (a heartbeat).
		FakeClock::advance_ms(30000);
		from_peer(header(NW_HEARTBEAT, 0, 0, 0));
		EXPECT_EQ(s.status, c.status) << c.what;
		FakeClock::advance_ms(c.client ? 30000 : 60000);
		nw_WorkReliable();
		EXPECT_EQ(s.status, c.status) << c.what;
		FakeClock::advance_ms(1);
		nw_WorkReliable();
		EXPECT_EQ(s.status, c.after) << c.what;
		EXPECT_EQ(nw_refusals().timed_out, c.after == NW_FREE ? 1u : 0u) << c.what;
		if (c.after == NW_FREE) {
			EXPECT_EQ(s.peer.ip, 0u) << c.what;
		}
		sent_to(peer);
	}
}

// One host asking from 100 ports holds at most four sockets that are not
// connected yet: the table keeps room for somebody else. Each request past
// the cap takes the place of the host's oldest silent one, so the newest
// request (a real joiner after a storm) is always answered (this pins the
// changed behaviour: the requests past the cap once went unanswered until
// the silent ones timed out a minute later).
TEST_F(NwTest, OneAddressHoldsAtMostFourPendingConnections)
{
	std::vector<int> floods;
	const std::string request =
		std::string(1, (char)PSNET_CHANNEL_RELIABLE) + header(NW_REQUEST, NW_REQUEST_SEQUENCE, 0, 0);
	for (int i = 0; i < 100; i++) {
		const int sock = plat_udp_open(0);
		ASSERT_GE(sock, 0);
		floods.push_back(sock);
		ASSERT_EQ(plat_udp_send(sock, request.data(), (int)request.size(), LOOPBACK, port),
			  (int)request.size());
		// The game's queue holds 96 datagrams: the layer takes them as they come.
		if (i % 10 == 9)
			nw_WorkReliable();
	}
	nw_WorkReliable();
	auto pending_from = [](uint32_t ip) {
		int n = 0;
		for (int i = 0; i < NW_SOCKETS; i++)
			n += nw_socket(i)->status == NW_CONNECTING && nw_socket(i)->peer.ip == ip;
		return n;
	};
	EXPECT_EQ(pending_from(LOOPBACK), NW_MAX_PENDING_PER_ADDRESS);
	EXPECT_EQ(nw_refusals().address_busy, 0u);
	EXPECT_EQ(nw_refusals().replaced, 96u);
	EXPECT_EQ(nw_refusals().table_full, 0u);
	int answered = 0;
	for (int sock : floods) {
		uint8_t buf[64];
		PlatDatagram d;
		while (plat_udp_receive_batch(sock, buf, sizeof buf, &d, 1) == 1 && d.len > 0)
			answered++;
	}
	EXPECT_EQ(answered, (int)floods.size()) << "every request is answered";

	// A second address of this machine still gets a socket and its answer.
	const int second = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_GE(second, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(LOOPBACK + 1);
	ASSERT_EQ(bind(second, (sockaddr *)&a, sizeof a), 0);
	sockaddr_in to{};
	to.sin_family = AF_INET;
	to.sin_addr.s_addr = htonl(LOOPBACK);
	to.sin_port = htons(port);
	ASSERT_EQ(sendto(second, request.data(), request.size(), 0, (sockaddr *)&to, sizeof to),
		  (ssize_t)request.size());
	nw_WorkReliable();
	EXPECT_EQ(pending_from(LOOPBACK + 1), 1);
	char reply[64];
	EXPECT_EQ(recv(second, reply, sizeof reply, MSG_DONTWAIT), 15) << "the acknowledgement";
	close(second);

	// One of the host's connections goes through and is taken: it may ask again.
	int taken = -1;
	for (int i = 1; i < NW_SOCKETS && taken < 0; i++)
		if (nw_socket(i)->peer.ip == LOOPBACK)
			taken = i;
	ASSERT_GT(taken, 0);
	nw_socket(taken)->status = NW_WAITING;
	EXPECT_EQ(nw_CheckForNewConnection(nullptr), taken);
	NetAddress again{LOOPBACK, 4321};
	from_peer(header(NW_REQUEST, NW_REQUEST_SEQUENCE, 0, 0), &again);
	EXPECT_EQ(pending_from(LOOPBACK), NW_MAX_PENDING_PER_ADDRESS);
	EXPECT_EQ(nw_refusals().replaced, 96u) << "a free place, nothing replaced";

	// Pending connections that confirmed are not silent: with all four
	// confirmed, a further request from the host goes unanswered.
	for (int i = 1; i < NW_SOCKETS; i++)
		if (nw_socket(i)->status == NW_CONNECTING && nw_socket(i)->peer.ip == LOOPBACK)
			nw_socket(i)->status = NW_WAITING;
	NetAddress late{LOOPBACK, 4322};
	from_peer(header(NW_REQUEST, NW_REQUEST_SEQUENCE, 0, 0), &late);
	EXPECT_EQ(nw_refusals().address_busy, 1u);
	for (int sock : floods)
		plat_udp_close(sock);
}

TEST_F(NwTest, ConnectionRequestsAndTheServersSideOfTheHandshake)
{
	const std::string request = header(NW_REQUEST, NW_REQUEST_SEQUENCE, 0, 4321);
	from_peer(request);
	ASSERT_EQ(nw_socket(1)->status, NW_CONNECTING);
	auto out = sent_to(peer);
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(out[0].kind, NW_ACK);
	EXPECT_EQ(acked_of(out[0]), NW_REQUEST_SEQUENCE);
	EXPECT_EQ(out[0].time, 4321u);

	// Asked again while its socket is being set up: acknowledged again, no second socket.
	from_peer(request);
	EXPECT_EQ(sent_to(peer).size(), 1u);
	EXPECT_EQ(nw_socket(2)->status, NW_FREE);

	// Only a confirmation moves it on; the game then takes it.
	from_peer(data_packet(0, "early"));
	EXPECT_EQ(nw_socket(1)->status, NW_CONNECTING);
	NetAddress from;
	EXPECT_EQ(nw_CheckForNewConnection(&from), -1);
	from_peer(header(NW_CONFIRM, NW_CONFIRM_SEQUENCE, 0, 0));
	EXPECT_EQ(nw_socket(1)->status, NW_WAITING);
	out = sent_to(peer);
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(acked_of(out[0]), NW_CONFIRM_SEQUENCE);
	EXPECT_EQ(nw_CheckForNewConnection(&from), 1);
	EXPECT_EQ(psnet_same_address(from, peer.address(), true), 0);
	EXPECT_EQ(nw_socket(1)->status, NW_CONNECTED);

	// A request from a connected peer: acknowledged from that socket and given a new one.
	from_peer(request);
	EXPECT_EQ(sent_to(peer).size(), 2u);
	EXPECT_EQ(nw_socket(2)->status, NW_CONNECTING);

	// Sockets 3..39 go to 37 more senders; then requests go unanswered.
	for (uint16_t p = 100; p < 137; p++) {
		NetAddress a{LOOPBACK + p, p};
		from_peer(request, &a);
	}
	EXPECT_EQ(nw_socket(39)->status, NW_CONNECTING);
	EXPECT_EQ(nw_socket(0)->status, NW_FREE);
	NetAddress late{LOOPBACK + 200, 200};
	from_peer(request, &late);
	for (int i = 1; i < NW_SOCKETS; i++)
		EXPECT_NE(psnet_same_address(nw_socket(i)->peer, late, true), 0);
	EXPECT_EQ(nw_refusals().table_full, 1u);

	// A close from the peer frees its socket without an answer.
	from_peer(header(NW_CLOSE, NW_REQUEST_SEQUENCE, 0, 0));
	EXPECT_EQ(nw_socket(1)->status, NW_FREE);
	EXPECT_TRUE(sent_to(peer).empty());
}

// A clock whose sleeps move it and then let the test play the other side.
struct ScriptedClock {
	static inline std::function<void()> on_sleep;
	static uint64_t read() { return FakeClock::now; }
	static void sleep(int ms)
	{
		FakeClock::now += (uint64_t)ms * 1000;
		if (on_sleep)
			on_sleep();
	}
	static uint64_t cycles() { return FakeClock::now; }
};

TEST_F(NwTest, ClientConnectsOnlyThroughTheServerItAsked)
{
	static const TimerClock clock = {ScriptedClock::read, ScriptedClock::sleep, ScriptedClock::cycles};
	timer_set_clock(&clock);
	RawPeer stranger;
	int requests = 0, confirmations = 0;
	int32_t start = timer_get(1000);
	ScriptedClock::on_sleep = [&] {
		for (const Sent &x : sent_to(peer)) {
			if (x.kind == NW_REQUEST) {
				requests++;
				// A stranger answers at once; it must not be taken for the server.
				stranger.send_channel(1, ack_packet(NW_REQUEST_SEQUENCE), port);
				if (timer_get(1000) - start > 5000)
					peer.send_channel(1, ack_packet(NW_REQUEST_SEQUENCE), port);
			}
			if (x.kind == NW_CONFIRM && ++confirmations == 2)
				peer.send_channel(1, ack_packet(NW_CONFIRM_SEQUENCE), port);
		}
	};
	int sock = -1;
	nw_ConnectToServer(&sock, peer.address());
	ScriptedClock::on_sleep = nullptr;
	EXPECT_EQ(requests, 4); // at 0, 2, 4 and 6 s
	EXPECT_EQ(confirmations, 2);
	ASSERT_EQ(sock, 1);
	EXPECT_EQ(nw_client_socket(), 1);
	EXPECT_EQ(net_get_reliable_socket_status(sock), NW_CONNECTED);
	EXPECT_EQ(net_get_reliable_socket_status(40), -1);
}

TEST_F(NwTest, ClientGivesUpAfterAMinuteAndItsConnectingSocketBreaks)
{
	static const TimerClock clock = {ScriptedClock::read, ScriptedClock::sleep, ScriptedClock::cycles};
	timer_set_clock(&clock);
	int requests = 0;
	ScriptedClock::on_sleep = [&] {
		for (const Sent &x : sent_to(peer))
			requests += x.kind == NW_REQUEST;
	};
	int sock = -1;
	int32_t start = timer_get(1000);
	nw_ConnectToServer(&sock, peer.address());
	EXPECT_EQ(sock, -1);
	EXPECT_GE(timer_get(1000) - start, 60000);
	EXPECT_EQ(requests, 30);

	// Acknowledged, but the confirmation never is: the socket stays connecting
	// (the first data packet would connect it) and breaks after 60 s.
	ScriptedClock::on_sleep = [&] {
		for (const Sent &x : sent_to(peer))
			if (x.kind == NW_REQUEST)
				peer.send_channel(1, ack_packet(NW_REQUEST_SEQUENCE), port);
	};
	nw_ConnectToServer(&sock, peer.address());
	ScriptedClock::on_sleep = nullptr;
	ASSERT_EQ(sock, 1);
	EXPECT_EQ(net_get_reliable_socket_status(1), NW_CONNECTING);
	FakeClock::advance_ms(58000);
	nw_WorkReliable();
	EXPECT_EQ(net_get_reliable_socket_status(1), NW_CONNECTING);
	FakeClock::advance_ms(1000);
	nw_WorkReliable();
	EXPECT_EQ(net_get_reliable_socket_status(1), NW_BROKEN);
	// A data packet still connects it.
	from_peer(data_packet(0, "hi"));
	EXPECT_EQ(net_get_reliable_socket_status(1), NW_CONNECTED);
	char buf[8];
	EXPECT_EQ(nw_ReceiveReliable(1, buf, sizeof buf), 2);
}

} // namespace nw_test
