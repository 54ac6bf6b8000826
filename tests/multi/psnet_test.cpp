#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/multi/nw.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_time.h"
#include "tests/multi/net_fixture.h"
#include "tests/support/os_test_support.h"

namespace {

class PsnetTest : public ::testing::Test {
protected:
	void SetUp() override { port = open_game_socket(); }
	void TearDown() override
	{
		psnet_set_broadcast_address(PSNET_BROADCAST_IP);
		plat_run_exit_handlers();
	}

	// Every datagram of the channel, in the order the queue gives them.
	static std::vector<std::string> drain(int channel, std::vector<NetAddress> *from = nullptr)
	{
		std::vector<std::string> out;
		uint8_t buf[PSNET_MAX_PAYLOAD];
		NetAddress a;
		for (int n; (n = psnet_get_packet(buf, channel, &a)) >= 0;) {
			out.emplace_back((const char *)buf, (size_t)n);
			if (from)
				from->push_back(a);
		}
		return out;
	}

	static int received_bytes()
	{
		int total = 0;
		for (auto &kind : psnet_stats().history[0])
			for (int v : kind[0])
				total += v;
		return total;
	}

	uint16_t port = 0;
};

TEST(PsnetPortRule, LowPortsAndTheLastBecome4200)
{
	const struct {
		uint16_t asked, used;
	} cases[] = {{0, 4200}, {80, 4200}, {1023, 4200}, {1024, 1024}, {7755, 7755}, {65534, 65534}, {65535, 4200}};
	for (auto c : cases)
		EXPECT_EQ(psnet_port_rule(c.asked), c.used) << c.asked;
	psnet_init(80);
	EXPECT_EQ(psnet_port(), 4200);
	plat_run_exit_handlers();
	EXPECT_FALSE(psnet_ready());
}

TEST_F(PsnetTest, DatagramsGoToTheirChannelsAndBadOnesAreDroppedUncounted)
{
	ASSERT_TRUE(psnet_ready());
	RawPeer peer;
	peer.send_channel(0, "game", port);
	peer.send_channel(2, "tracker", port);
	peer.send_channel(1, "reliable", port);
	peer.send_channel(3, "no such channel", port);
	peer.send_raw("", port);					       // no channel byte at all
	peer.send_channel(0, std::string(PSNET_MAX_DATAGRAM, 'x'), port); // one byte too long
	peer.send_channel(0, std::string(PSNET_MAX_PAYLOAD, 'y'), port);  // the longest taken
	peer.send_channel(0, "", port);					       // a channel byte alone
	psnet_receive_all();

	std::vector<NetAddress> from;
	auto game = drain(0, &from);
	ASSERT_EQ(game.size(), 3u);
	EXPECT_EQ(game[0], "game");
	EXPECT_EQ(game[1], std::string(PSNET_MAX_PAYLOAD, 'y'));
	EXPECT_EQ(game[2], "");
	EXPECT_EQ(psnet_same_address(from[0], peer.address(), true), 0);
	EXPECT_EQ(drain(1), std::vector<std::string>{"reliable"});
	EXPECT_EQ(drain(2), std::vector<std::string>{"tracker"});
	EXPECT_EQ(received_bytes(), 5 + 8 + 9 + PSNET_MAX_DATAGRAM + 1);
	EXPECT_EQ(psnet_stats().history[0][0][1][0], PSNET_OVERHEAD);	  // the reliable channel's one datagram
	EXPECT_EQ(psnet_stats().history[0][1][1][0], 4 * PSNET_OVERHEAD); // the other four

	EXPECT_EQ(psnet_has_packet(0), 0);
	EXPECT_EQ(psnet_has_packet(3), -1);
	uint8_t buf[PSNET_MAX_PAYLOAD];
	EXPECT_EQ(psnet_get_packet(buf, -1, nullptr), -1);
	EXPECT_EQ(psnet_get_game_packet(buf, nullptr), 0);
}

TEST_F(PsnetTest, AFullQueueLosesTheNewDatagramAndKeepsArrivalOrder)
{
	RawPeer peer;
	for (int i = 0; i < PSNET_QUEUE_SLOTS + 1; i++) {
		peer.send_channel(2, std::to_string(i), port);
		if (i % 16 == 15)
			psnet_receive_all(); // the socket's own buffer is not what is tested
	}
	psnet_receive_all();
	auto got = drain(2);
	ASSERT_EQ(got.size(), (size_t)PSNET_QUEUE_SLOTS);
	for (int i = 0; i < PSNET_QUEUE_SLOTS; i++)
		EXPECT_EQ(got[i], std::to_string(i));

	// Taking some frees their slots for later arrivals, which queue behind the rest.
	for (int i = 0; i < 4; i++)
		peer.send_channel(2, "a" + std::to_string(i), port);
	psnet_receive_all();
	uint8_t buf[PSNET_MAX_PAYLOAD];
	ASSERT_EQ(psnet_get_packet(buf, 2, nullptr), 2);
	EXPECT_EQ(std::string((const char *)buf, 2), "a0");
	peer.send_channel(2, "later", port);
	psnet_receive_all();
	EXPECT_EQ(drain(2), (std::vector<std::string>{"a1", "a2", "a3", "later"}));

	peer.send_channel(0, "gone", port);
	psnet_receive_all();
	psnet_flush();
	EXPECT_EQ(psnet_has_packet(0), 0);
}

// Junk sent at the game's port must not crowd a player's acknowledgements
// and data out of a full queue (his connection would break after its
// silence): on the game and reliable channels a datagram from the peer of a
// reliable connection takes the place of the newest one from a stranger.
TEST_F(PsnetTest, AFullQueueMakesRoomForThePeerOfAReliableConnection)
{
	RawPeer stranger, player;
	ReliableSocket *s = nw_socket(1);
	ASSERT_NE(s, nullptr);
	s->status = NW_CONNECTED;
	s->peer = player.address();
	for (int channel = 0; channel < PSNET_CHANNELS; channel++) {
		for (int i = 0; i < PSNET_QUEUE_SLOTS; i++) {
			stranger.send_channel(channel, "junk" + std::to_string(i), port);
			if (i % 16 == 15)
				psnet_receive_all(); // the socket's own buffer is not what is tested
		}
		player.send_channel(channel, "ack", port);
		stranger.send_channel(channel, "more junk", port);
		player.send_channel(channel, "data", port);
		psnet_receive_all();
		std::vector<NetAddress> from;
		const auto got = drain(channel, &from);
		ASSERT_EQ(got.size(), (size_t)PSNET_QUEUE_SLOTS) << channel;
		// The tracker's channel has no reliable peers: the newcomers are lost.
		const int kept = channel == PSNET_CHANNEL_TRACKER ? PSNET_QUEUE_SLOTS : PSNET_QUEUE_SLOTS - 2;
		for (int i = 0; i < kept; i++)
			EXPECT_EQ(got[i], "junk" + std::to_string(i)) << channel;
		if (channel != PSNET_CHANNEL_TRACKER) {
			EXPECT_EQ(got[kept], "ack") << channel;
			EXPECT_EQ(got[kept + 1], "data") << channel;
			EXPECT_EQ(psnet_same_address(from[kept], player.address(), true), 0);
		}
	}
}

// A drain reads many datagrams a system call: across its batches each one
// keeps its own length and sender, and a cut one among them costs only itself.
TEST_F(PsnetTest, ADrainOfManyDatagramsKeepsEachWithItsLengthAndSender)
{
	RawPeer a, b;
	// 140 datagrams, fewer than a system's usual buffer holds: two channels,
	// two senders taking turns in runs of seven, lengths 1 to 40.
	constexpr int COUNT = 140, CUT = 70;
	auto payload = [](int i) { return std::to_string(i) + std::string((size_t)(i % 40), (char)('a' + i % 26)); };
	for (int i = 0; i < COUNT; i++) {
		const RawPeer &from = (i / 7) % 2 ? b : a;
		if (i == CUT)
			from.send_channel(0, std::string(PSNET_MAX_DATAGRAM, 'x'), port);
		else
			from.send_channel(i % 2, payload(i), port);
	}
	psnet_receive_all();
	for (int channel = 0; channel < 2; channel++) {
		std::vector<NetAddress> from;
		const auto got = drain(channel, &from);
		std::vector<std::string> want;
		for (int i = channel; i < COUNT; i += 2)
			if (i != CUT)
				want.push_back(payload(i));
		ASSERT_EQ(got, want) << channel;
		for (size_t k = 0, i = (size_t)channel; k < got.size(); k++, i += 2) {
			if (i == CUT)
				i += 2;
			const RawPeer &sender = (i / 7) % 2 ? b : a;
			EXPECT_EQ(psnet_same_address(from[k], sender.address(), true), 0) << i;
		}
	}
}

TEST_F(PsnetTest, SendsCarryTheChannelByteAndRefuseWhatCannotGo)
{
	RawPeer peer;
	EXPECT_EQ(psnet_send(peer.address(), "abc", 3), 1);
	EXPECT_EQ(psnet_send_channel("xy", 2, 0, peer.address(), 1), 3);
	EXPECT_EQ(psnet_send(NetAddress{LOOPBACK, 0}, "zz", 2), 0);
	EXPECT_EQ(peer.take_all(), (std::vector<std::string>{std::string("\0abc", 4), std::string("\1xy", 3)}));
	EXPECT_EQ(psnet_stats().history[1][1][0][0], 4);
	EXPECT_EQ(psnet_stats().history[1][0][0][0], 3);
	EXPECT_EQ(psnet_stats().history[1][0][1][0], PSNET_OVERHEAD);

	// The broadcast goes to the set broadcast address.
	psnet_set_broadcast_address(LOOPBACK);
	EXPECT_EQ(psnet_broadcast(peer.address().port, "b", 1), 1);
	EXPECT_EQ(peer.take_all(), std::vector<std::string>{std::string("\0b", 2)});

	psnet_shutdown();
	EXPECT_EQ(psnet_send(peer.address(), "abc", 3), 0);
	EXPECT_EQ(psnet_send_channel("abc", 3, 0, peer.address(), 1), -1);
	EXPECT_TRUE(peer.take_all().empty());
}

TEST_F(PsnetTest, StatisticsKeepTheLastThirtySeconds)
{
	FakeClock::install();
	timer_init();
	RawPeer peer;
	psnet_receive_all(); // starts the statistics clock
	for (int second = 0; second < 40; second++) {
		// second + 1 payload bytes, so each second's bucket shows which second it was
		peer.send_channel(0, std::string((size_t)second + 1, 's'), port);
		psnet_receive_all();
		FakeClock::advance_ms(1000);
		psnet_receive_all();
		drain(0);
	}
	const PsnetStats &s = psnet_stats();
	EXPECT_EQ(s.seconds, 30);
	// Seconds 11..39 remain; the current (41st) second has nothing yet.
	for (int b = 0; b < 29; b++)
		EXPECT_EQ(s.history[0][1][0][b], (b + 11) + 2) << b; // payload and channel byte
	EXPECT_EQ(s.history[0][1][0][29], 0);
	EXPECT_EQ(s.history[0][1][1][0], PSNET_OVERHEAD);
	timer_set_clock(nullptr);
}

TEST_F(PsnetTest, AWaitEndsWhenADatagramWaitsAndTakesNothingIn)
{
	ASSERT_TRUE(psnet_ready());
	EXPECT_FALSE(psnet_wait(5)) << "nothing came";
	RawPeer peer;
	peer.send_channel(0, "knock", port);
	EXPECT_TRUE(psnet_wait(60000));
	EXPECT_TRUE(psnet_wait(60000)) << "the datagram is still on the socket";
	psnet_receive_all();
	EXPECT_EQ(drain(0), std::vector<std::string>{"knock"});
	psnet_shutdown();
	EXPECT_FALSE(psnet_wait(60000)) << "no socket, no wait";
}

TEST(PsnetAddress, KindsTextsAndComparison)
{
	const struct {
		std::vector<uint32_t> ips;
		int kind;
	} cases[] = {
		{{0xC0A80005, 0xA9FE0101}, 2}, // 192.168.0.5, 169.254.1.1
		{{0x0A000001, 0x50010203}, 1}, // 10.0.0.1, 80.1.2.3
		{{0x7F000001}, 0},
		{{0x7F000101}, 0}, // the host name's own loopback address
		{{0xAC100001, 0xAC1F0001}, 2}, // 172.16 and 172.31 are private
		{{0xAC200001}, 1},	       // 172.32 is not
		{{}, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(psnet_address_kind(c.ips.data(), (int)c.ips.size()), c.kind);
	EXPECT_GE(psnet_local_address_kind(), 0);

	char text[32];
	psnet_address_to_text(text, sizeof text, NetAddress{0xC0A80005, 7755});
	EXPECT_STREQ(text, "IP: 192.168.0.5:7755");
	psnet_address_to_text(text, 8, NetAddress{0xC0A80005, 7755});
	EXPECT_STREQ(text, "IP: 192");

	NetAddress a{LOOPBACK, 1}, b{LOOPBACK, 2}, c{LOOPBACK + 1, 1};
	EXPECT_EQ(psnet_same_address(a, b, false), 0);
	EXPECT_EQ(psnet_same_address(a, b, true), -1);
	EXPECT_EQ(psnet_same_address(a, c, false), -1);
}

// Polls a lookup for up to 5 s of real time.
int poll_lookup(uint32_t *ip)
{
	for (int i = 0; i < 500; i++) {
		int r = psnet_resolve_host_async(ip, PSNET_LOOKUP_POLL, nullptr);
		if (r != 0)
			return r;
		plat_sleep_ms(10);
	}
	return 0;
}

TEST(PsnetLookup, ResolvesOnAWorkerAndAnEndedLookupIsForgotten)
{
	uint32_t ip = 0;
	EXPECT_EQ(psnet_resolve_host_async(&ip, PSNET_LOOKUP_POLL, nullptr), -1);
	EXPECT_EQ(psnet_resolve_host_async(&ip, 7, nullptr), -2);

	{
		// The name is copied: the caller's text may go away at once.
		std::string name = "127.0.0.1";
		EXPECT_EQ(psnet_resolve_host_async(&ip, PSNET_LOOKUP_START, name.c_str()), 1);
		name.assign(name.size(), '#');
	}
	EXPECT_EQ(poll_lookup(&ip), 1);
	EXPECT_EQ(ip, LOOPBACK);
	EXPECT_EQ(psnet_resolve_host_async(&ip, PSNET_LOOKUP_POLL, nullptr), -1);

	EXPECT_EQ(psnet_resolve_host_async(&ip, PSNET_LOOKUP_START, ""), 1);
	EXPECT_EQ(poll_lookup(&ip), -1);

	// An ended lookup's worker is left to finish; its result never shows.
	psnet_resolve_host_async(&ip, PSNET_LOOKUP_START, "localhost");
	psnet_resolve_host_async(&ip, PSNET_LOOKUP_END, nullptr);
	plat_sleep_ms(50);
	EXPECT_EQ(psnet_resolve_host_async(&ip, PSNET_LOOKUP_POLL, nullptr), -1);
}

} // namespace
