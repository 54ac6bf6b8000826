// The game tracker client over the game's real socket on 127.0.0.1, with a
// plain peer standing for the tracker: the host choice, the messages it sends,
// the length rule, what it takes from whom, the address pool, the list's
// time-out, and the heartbeat and goodbye timers on the fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/tracker.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/registry.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_time.h"
#include "tests/multi/net_fixture.h"
#include "tests/support/os_test_support.h"

namespace {

std::string tracker_u16(int v)
{
	return std::string{(char)v, (char)(v >> 8)};
}
std::string tracker_u32(uint32_t v)
{
	return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

// A tracker message as the tracker sends it (after the channel byte): its
// length field counts the channel byte unless told otherwise.
std::string message(int type, uint32_t seq, const std::string &payload, int length = -1)
{
	return std::string(1, '\x06') + tracker_u16(type) + tracker_u32(seq) + tracker_u16(length >= 0 ? length : 9 + (int)payload.size() + 1) +
	       payload;
}

// A list part: count, total, then count addresses 10.0.x.y:7755 from first on.
std::string part(int count, uint32_t total, int first, int real_count = -1)
{
	std::string p(1, (char)count);
	p += tracker_u32(total);
	for (int i = 0; i < (real_count >= 0 ? real_count : count); i++) {
		const int n = first + i;
		p += std::string{10, 0, (char)(n >> 8), (char)n, (char)(7755 >> 8), (char)(7755 & 255)};
	}
	return p;
}

class TrackerTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FakeClock::install();
		timer_init();
		port = open_game_socket();
		tracker_reset();
		reg_write_string(nullptr, "GameTracker", "");
		cmdline_cleanup();
	}
	void TearDown() override
	{
		tracker_reset();
		reg_write_string(nullptr, "GameTracker", "");
		cmdline_cleanup();
		timer_set_clock(nullptr);
		plat_run_exit_handlers();
	}
	void name_tracker(const std::string &text)
	{
		cmdline_cleanup();
		cmdline_parse_text(("-trackerip " + text).c_str(), false, false);
	}
	// Ready with the peer as the tracker.
	void ready_with(const RawPeer &peer)
	{
		name_tracker("127.0.0.1:" + std::to_string(peer.address().port));
		ASSERT_TRUE(tracker_init());
	}
	// The tracker messages the peer got (channel byte removed), waiting up to
	// a second for at least min of them.
	std::vector<std::string> got(const RawPeer &peer, size_t min = 0)
	{
		std::vector<std::string> out;
		const uint32_t end = plat_time_ms() + 1000;
		do {
			for (const std::string &d : peer.take_all())
				if (!d.empty() && d[0] == 2)
					out.push_back(d.substr(1));
			if (out.size() >= min)
				break;
			plat_sleep_ms(2);
		} while ((int32_t)(end - plat_time_ms()) > 0);
		return out;
	}
	// Sends tracker messages from the peer and lets the client take them all.
	void deliver(const RawPeer &from, const std::vector<std::string> &msgs)
	{
		for (const std::string &m : msgs)
			from.send_channel(2, m, port);
		// One message a poll; loopback may take a moment.
		const uint32_t end = plat_time_ms() + 1000;
		size_t taken = 0;
		while (taken < msgs.size() && (int32_t)(end - plat_time_ms()) > 0) {
			psnet_receive_all();
			uint8_t buf[PSNET_MAX_PAYLOAD];
			NetAddress a;
			const int n = psnet_get_packet(buf, PSNET_CHANNEL_TRACKER, &a);
			if (n > 0) {
				tracker_handle_message(buf, n, a);
				taken++;
			} else {
				plat_sleep_ms(1);
			}
		}
		ASSERT_EQ(taken, msgs.size());
	}
	uint16_t port = 0;
};

TEST_F(TrackerTest, HostComesFromCommandLineOverSettingsOverNone)
{
	struct Case {
		const char *setting;
		const char *command_line; // null: not given
		const char *host;
	} cases[] = {
		{"", nullptr, ""},
		{"lobby.example:9", nullptr, "lobby.example:9"},
		{"lobby.example", "-trackerip 10.1.2.3", "10.1.2.3"},
		{"lobby.example", "-trackerip", "lobby.example"},
		{"", "-trackerip 127.0.0.1:4000", "127.0.0.1:4000"},
	};
	for (const Case &c : cases) {
		reg_write_string(nullptr, "GameTracker", c.setting);
		cmdline_cleanup();
		if (c.command_line)
			cmdline_parse_text(c.command_line, false, false);
		EXPECT_STREQ(tracker_host_setting(), c.host) << c.setting << " / " << (c.command_line ? c.command_line : "");
	}
	// With nothing named the game contacts no tracker.
	reg_write_string(nullptr, "GameTracker", "");
	cmdline_cleanup();
	EXPECT_FALSE(tracker_init());
	EXPECT_FALSE(tracker_ready());
	NetAddress a;
	int total = 7;
	EXPECT_EQ(tracker_get_server(&a, &total), -3);
	EXPECT_EQ(total, -1);
	EXPECT_TRUE(tracker_server_goodbye());
}

TEST_F(TrackerTest, HostAndPortSplit)
{
	struct Case {
		const char *text;
		bool ok;
		const char *host;
		uint16_t port;
	} cases[] = {
		{"10.1.2.3", true, "10.1.2.3", TRACKER_PORT},  {"10.1.2.3:5000", true, "10.1.2.3", 5000},
		{"lobby.example:1", true, "lobby.example", 1}, {"10.1.2.3:0", false, "", 0},
		{"10.1.2.3:70000", false, "", 0},	       {"10.1.2.3:x", false, "", 0},
		{"10.1.2.3:", false, "", 0},		       {":5000", false, "", 0},
		{"", false, "", 0},
	};
	for (const Case &c : cases) {
		char host[64] = "";
		uint16_t p = 0;
		EXPECT_EQ(tracker_split_host(c.text, host, sizeof host, &p), c.ok) << c.text;
		if (c.ok) {
			EXPECT_STREQ(host, c.host) << c.text;
			EXPECT_EQ(p, c.port) << c.text;
		}
	}
}

TEST_F(TrackerTest, ListIsAcknowledgedPartByPartAndTakenOnlyWithTheRightLengthFromTheTracker)
{
	RawPeer tracker, stranger;
	ready_with(tracker);
	EXPECT_EQ(tracker_address().ip, LOOPBACK);
	tracker_request_list();
	std::vector<std::string> sent = got(tracker, 1);
	ASSERT_EQ(sent.size(), 1u);
	// Every message the client sends: marker 6, the type, sequence 0, length 10, a zero byte.
	EXPECT_EQ(sent[0], message(TRACKER_LIST_REQUEST, 0, std::string(1, '\0'), 10));

	NetAddress a;
	int total = 0;
	EXPECT_EQ(tracker_get_server(&a, &total), 0);
	// The stranger's list, and the tracker's own with a length field that lacks
	// the channel byte: dropped, neither acknowledged.
	const std::string p = part(2, 2, 1);
	deliver(stranger, {message(TRACKER_LIST_PART, 70, p)});
	deliver(tracker, {message(TRACKER_LIST_PART, 71, p, 9 + (int)p.size())});
	EXPECT_TRUE(got(tracker).empty());
	EXPECT_EQ(tracker_state().queued, 0);

	deliver(tracker, {message(TRACKER_LIST_PART, 0x01020304, p)});
	sent = got(tracker, 1);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0], message(TRACKER_LIST_ACK, 0x01020304, std::string(1, '\0'), 10));
	ASSERT_EQ(tracker_get_server(&a, &total), 1);
	EXPECT_EQ(a.ip, 0x0A000001u);
	EXPECT_EQ(a.port, 7755);
	EXPECT_EQ(total, 2);
	deliver(tracker, {message(TRACKER_LIST_END, 9, "")});
	EXPECT_EQ(got(tracker, 1).size(), 1u);
	ASSERT_EQ(tracker_get_server(&a, &total), 1);
	EXPECT_EQ(a.ip, 0x0A000002u);
	EXPECT_EQ(tracker_get_server(&a, &total), -1);
	EXPECT_EQ(total, -1);
	// A part when no list is pending is acknowledged and dropped.
	deliver(tracker, {message(TRACKER_LIST_PART, 12, p)});
	EXPECT_EQ(got(tracker, 1).size(), 1u);
	EXPECT_EQ(tracker_state().queued, 0);
}

TEST_F(TrackerTest, PoolKeepsFiveHundredAndPartsAreReadOnlyAsFarAsTheyReach)
{
	RawPeer tracker;
	ready_with(tracker);
	tracker_request_list();
	// 600 addresses in parts of 75, the total claiming 2^31; a part that
	// claims 127 addresses in 20 bytes gives the two that fit.
	std::vector<std::string> msgs;
	for (int k = 0; k < 8; k++)
		msgs.push_back(message(TRACKER_LIST_PART, (uint32_t)k, part(75, 0x80000000u, k * 75 + 1)));
	deliver(tracker, msgs);
	EXPECT_EQ(tracker_state().queued, TRACKER_POOL_SIZE);
	EXPECT_EQ(tracker_state().list_total, TRACKER_MAX_TOTAL);
	NetAddress a;
	int total = 0;
	for (int i = 1; i <= TRACKER_POOL_SIZE; i++) {
		ASSERT_EQ(tracker_get_server(&a, &total), 1);
		ASSERT_EQ(a.ip, 0x0A000000u + (uint32_t)i);
	}
	EXPECT_EQ(total, (int)TRACKER_MAX_TOTAL);
	deliver(tracker, {message(TRACKER_LIST_PART, 9, part(127, 3, 900, 2) + std::string(3, '\x55'))});
	EXPECT_EQ(tracker_state().queued, 2);
	// A negative count holds none; a count over 82 is read as 82 at most.
	deliver(tracker, {message(TRACKER_LIST_PART, 10, part(-5, 3, 950, 2))});
	EXPECT_EQ(tracker_state().queued, 2);
	EXPECT_EQ(tracker_state().free_nodes, TRACKER_POOL_SIZE - 2);
}

TEST_F(TrackerTest, ListWithoutAPartForTenSecondsTimesOutOnce)
{
	RawPeer tracker;
	ready_with(tracker);
	tracker_request_list();
	NetAddress a;
	int total;
	FakeClock::advance_ms(9000);
	tracker_poll();
	EXPECT_EQ(tracker_get_server(&a, &total), 0);
	FakeClock::advance_ms(1000);
	tracker_poll();
	EXPECT_EQ(tracker_get_server(&a, &total), -2);
	EXPECT_EQ(tracker_get_server(&a, &total), -1);
	// The request is not repeated.
	EXPECT_EQ(got(tracker, 1).size(), 1u);
}

TEST_F(TrackerTest, HeartbeatIsResentEveryFiveSecondsUntilAcknowledgedThenEveryHundredAndOne)
{
	RawPeer tracker;
	ready_with(tracker);
	tracker_start_heartbeat();
	tracker_poll();
	std::vector<std::string> sent = got(tracker, 1);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0], message(TRACKER_HEARTBEAT, 0, std::string(1, '\0'), 10));
	// Unacknowledged: again after more than 5000 ms, not before.
	struct Step {
		int advance_ms;
		size_t heartbeats;
	} unacked[] = {{5000, 0}, {1, 1}, {4999, 0}, {2, 1}};
	for (const Step &s : unacked) {
		FakeClock::advance_ms(s.advance_ms);
		tracker_poll();
		EXPECT_EQ(got(tracker, s.heartbeats).size(), s.heartbeats) << s.advance_ms;
	}
	deliver(tracker, {message(TRACKER_ACK, 0, "")});
	EXPECT_TRUE(tracker_state().heartbeat_acked);
	// Acknowledged: the next one when more than 100 whole seconds passed.
	FakeClock::advance_ms(100000);
	tracker_poll();
	EXPECT_TRUE(got(tracker).empty());
	FakeClock::advance_ms(1000);
	tracker_poll();
	EXPECT_EQ(got(tracker, 1).size(), 1u);
}

TEST_F(TrackerTest, GoodbyeStopsTheHeartbeatAndIsRepeatedUntilAcknowledged)
{
	RawPeer tracker;
	ready_with(tracker);
	tracker_start_heartbeat();
	tracker_poll();
	got(tracker, 1);
	EXPECT_FALSE(tracker_server_goodbye());
	std::vector<std::string> sent = got(tracker, 1);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0], message(TRACKER_GOODBYE, 0, std::string(1, '\0'), 10));
	EXPECT_FALSE(tracker_state().heartbeat_active);
	EXPECT_EQ(tracker_state().goodbye_state, 1);
	FakeClock::advance_ms(5001);
	EXPECT_FALSE(tracker_server_goodbye());
	sent = got(tracker, 1);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0][1], TRACKER_GOODBYE);
	deliver(tracker, {message(TRACKER_ACK, 0, "")});
	EXPECT_EQ(tracker_state().goodbye_state, 0);
	FakeClock::advance_ms(6000);
	tracker_poll();
	EXPECT_TRUE(got(tracker).empty());
}

TEST_F(TrackerTest, HostNamesAreLookedUp)
{
 	// The lookup runs on a worker thread: real time here.
	timer_set_clock(nullptr);
	RawPeer tracker;
	name_tracker("localhost:" + std::to_string(tracker.address().port));
	ASSERT_TRUE(tracker_init());
	EXPECT_EQ(tracker_address().ip, LOOPBACK);
	EXPECT_EQ(tracker_address().port, tracker.address().port);
	tracker_reset();
	// A name that does not resolve: false, within the lookup's 4 s limit
	// (or sooner when the resolver says no), and still not ready.
	name_tracker("no-such-tracker.invalid");
	const uint32_t start = plat_time_ms();
	EXPECT_FALSE(tracker_init());
	EXPECT_LT(plat_time_ms() - start, 30000u);
	EXPECT_FALSE(tracker_ready());
	name_tracker("localhost:" + std::to_string(tracker.address().port));
	ASSERT_TRUE(tracker_init());
	// Ready once: later calls return at once.
	name_tracker("10.9.9.9");
	EXPECT_TRUE(tracker_init());
	EXPECT_EQ(tracker_address().ip, LOOPBACK);
}

// A lookup that never finishes: the tracker gives up at 4 s of its clock and
// is not ready; the worker's late answer is ignored.
std::atomic<bool> lookup_released{false};
int resolver_that_hangs(const char *, uint32_t *out, int)
{
	for (int i = 0; i < 30000 && !lookup_released.load(); i++)
		plat_sleep_ms(1);
	*out = 0x0A000001u;
	return 1;
}

TEST_F(TrackerTest, ALookupThatNeverFinishesIsCutOffAtFourSeconds)
{
	psnet_set_resolver(resolver_that_hangs);
	name_tracker("slow-tracker.example");
	const uint64_t start = FakeClock::now;
	EXPECT_FALSE(tracker_init());
	const uint64_t waited_ms = (FakeClock::now - start) / 1000;
	EXPECT_GT(waited_ms, 4000u);
	EXPECT_LT(waited_ms, 4100u);
	EXPECT_FALSE(tracker_ready());
	lookup_released = true;
	psnet_set_resolver(nullptr);
}

} // namespace
