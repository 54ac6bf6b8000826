// The server list's model over the game's real socket on 127.0.0.1: address
// records and files, the sort keys, the filter, Add Server, the ping pacing and
// its give-up, which game_info replies are taken, the join's checks, and a
// list fetched from our own tracker (tools/tracker_lite.h) in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "gamesrc/interface/popup.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/server_list.h"
#include "gamesrc/multi/tracker.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_time.h"
#include "tests/multi/net_fixture.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/tracker_lite.h"

namespace {

// Builds one address record whose fixed values the tests lean on: the ping of 42 is looked for
// again after a trip through the file. The level is made from the name, and both texts are cut to
// their arrays by snprintf.
ServerAddressRecord record(uint32_t ip, uint16_t port, const char *name, int type = 0)
{
	ServerAddressRecord r;
	r.ip = ip;
	r.port = port;
	snprintf(r.name, sizeof r.name, "%s", name);
	snprintf(r.level, sizeof r.level, "dm_%s.bcl", name);
	r.game_type = type;
	r.players = 3;
	r.max_players = 8;
	r.ping = 42;
	r.flags = 1;
	return r;
}

// Writes the records back to back with no header or count, which is the layout of both
// "svrlist.adr" and "favlist.adr". No records give an empty string.
std::string file_of(const std::vector<ServerAddressRecord> &records)
{
	std::string bytes;
	for (const ServerAddressRecord &r : records) {
		uint8_t raw[SERVER_RECORD_SIZE];
		server_record_write(r, raw);
		bytes.append((const char *)raw, sizeof raw);
	}
	return bytes;
}

bool exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

// Builds a game_info reply as if it came from this address, so a test can hand it straight to
// menu_join_server_info without a socket. The flags are the raw bits of the packet: 1 and 4 turn
// into SERVER_DEDICATED and SERVER_PASSWORD in the entry, and 2 marks a server listed with the
// tracker.
ServerInfo reply(const NetAddress &from, const char *name, int type = 0, uint8_t flags = 0)
{
	ServerInfo i;
	i.addr = from;
	i.compatible = true;
	snprintf(i.name, sizeof i.name, "%s", name);
	snprintf(i.level, sizeof i.level, "dm_bramble.bcl");
	i.game_type = type;
	i.players = 2;
	i.max_players = 16;
	i.info_flags = flags;
	return i;
}

// The list, the join state and multi_state are globals, so each test starts by resetting them and
// ends by closing what it opened. Time comes from two sources: the list's timer follows FakeClock
// and moves by advance_ms, while waits for real packets use plat_time_ms.
class ServerListTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FakeClock::install();
		timer_init();
		console_init(false);
		port = open_game_socket();
		tracker_reset();
		cmdline_cleanup();
		multi_state = Netgame{};
		menu_join_clear_joining();
		// Both files live in the test's own temporary directory, so a test starts without lists
		// unless it writes them, and the player's files stay untouched. This has to come before
		// any server_list_open.
		server_list_set_paths(dir.file("svrlist.adr"), dir.file("favlist.adr"));
		// The local-network refresh's broadcast stays on this machine.
		psnet_set_broadcast_address(LOOPBACK);
		// Tests change these three settings directly in the global list, so they are put back here
		// rather than left to the previous test.
		server_list.simultaneous = 16;
		server_list.filter = SERVER_FILTER_ALL;
		server_list.sort_key = SERVER_SORT_PING;
	}
	void TearDown() override
	{
		if (popup_is_active())
			popup_close();
		server_list_close();
		psnet_set_broadcast_address(PSNET_BROADCAST_IP);
		tracker_reset();
		cmdline_cleanup();
		menu_join_clear_joining();
		console_shutdown();
		timer_set_clock(nullptr);
		plat_run_exit_handlers();
	}
	// An open internet list holding these servers (from "svrlist.adr").
	void open_with(const std::vector<ServerAddressRecord> &records)
	{
		// The file must be there before the open, which is when it is read. Afterwards the entries
		// stand in address order, so tests may use indexes if their addresses ascend.
		dir.write("svrlist.adr", file_of(records));
		server_list_open(false);
	}
	// Looks an entry up by address instead of index. A missing address fails the test but still
	// yields entry 0, because EXPECT_GE does not stop the test and -1 would index before the
	// array.
	const ServerListEntry &entry(const NetAddress &a)
	{
		const int i = server_list_find(a);
		EXPECT_GE(i, 0);
		return server_list.entries[i < 0 ? 0 : i];
	}
	TempDir dir;
	uint16_t port = 0;
};

TEST(ServerRecord, RoundTripAndSkippedRecords)
{
	// The bytes checked below follow from these numbers: 0x0A000005 puts its lowest byte, 5,
	// first, and port 7755 is 0x1E4B, so byte 4 is 0x4B.
	ServerAddressRecord r = record(0x0A000005u, 7755, "Bramble");
	snprintf(r.mod, sizeof r.mod, "hollow");
	r.unused[0] = 7;
	uint8_t raw[SERVER_RECORD_SIZE];
	server_record_write(r, raw);
	EXPECT_EQ(raw[0], 5); // little-endian
	EXPECT_EQ(raw[4], 0x4B);
	ServerAddressRecord back;
	ASSERT_TRUE(server_record_read(raw, &back));
	// The whole struct is compared, so the unused bytes and whatever follows the end of each text
	// must survive too, not just the visible fields.
	EXPECT_EQ(0, memcmp(&back, &r, sizeof r));

	// Each case overwrites a few bytes of the valid record above. The port is at offset 4 and the
	// game type is a 32-bit value at offset 88, so four 0xFF bytes read as -1. Game type 2 is the
	// highest one kept.
	struct Case {
		const char *what;
		int offset;
		std::vector<uint8_t> bytes;
		bool kept;
	} cases[] = {
		{"port 0", 4, {0, 0}, false},
		{"game type 3", 88, {3, 0, 0, 0}, false},
		{"game type -1", 88, {0xFF, 0xFF, 0xFF, 0xFF}, false},
		{"team game", 88, {2, 0, 0, 0}, true},
	};
	for (const Case &c : cases) {
		uint8_t b[SERVER_RECORD_SIZE];
		memcpy(b, raw, sizeof b);
		memcpy(b + c.offset, c.bytes.data(), c.bytes.size());
		EXPECT_EQ(server_record_read(b, &back), c.kept) << c.what;
	}
	// Texts without their zero are cut inside their arrays; control characters go.
	uint8_t b[SERVER_RECORD_SIZE];
	// The name fills 32 bytes from offset 8 and the mod 16 bytes from offset 72, both without a
	// zero. The last byte of each gives way to one, leaving 31 and 15 characters. Byte 9 is the
	// name's second character, so its newline comes back as '?'.
	memcpy(b, raw, sizeof b);
	memset(b + 8, 'n', 32);
	b[9] = '\n';
	memset(b + 72, 'm', 16);
	ASSERT_TRUE(server_record_read(b, &back));
	EXPECT_EQ(strlen(back.name), 31u);
	EXPECT_EQ(back.name[1], '?');
	EXPECT_EQ(strlen(back.mod), 15u);
}

TEST_F(ServerListTest, FilesRoundTripAndADamagedFileIsDeleted)
{
	const NetAddress a{0x0A000001u, 7755}, b{0x0A000002u, 7000};
	// A damaged favourites file must cost only itself: it is deleted on open and adds no
	// favourites, while the server list beside it still loads.
	dir.write("favlist.adr", std::string(250, 'x'));
	EXPECT_TRUE(exists(dir.file("favlist.adr")));
	open_with({record(b.ip, b.port, "Birch"), record(a.ip, a.port, "Ash")});
	EXPECT_FALSE(exists(dir.file("favlist.adr")));
	EXPECT_EQ(server_list.favourite_count, 0);
	ASSERT_EQ(server_list.count, 2);
	// Kept sorted by address whatever the file's order.
	EXPECT_EQ(server_list.entries[0].address.ip, a.ip);
	EXPECT_STREQ(entry(b).name, "Birch");
	EXPECT_EQ(entry(b).ping, 42);
	EXPECT_GE(server_list.capacity, 2 + SERVER_LIST_EXTRA);

	// A favourite clicked: in "favlist.adr" after leaving, and back as one.
	server_list_toggle_favourite(server_list_find(b));
	EXPECT_TRUE(entry(b).flags & SERVER_FAVOURITE);
	server_list_close();
	// Opened at its end, so tellg gives the file's size: exactly one record, the favourite, and
	// not the other server.
	std::ifstream fav(dir.file("favlist.adr"), std::ios::binary | std::ios::ate);
	EXPECT_EQ((int)fav.tellg(), SERVER_RECORD_SIZE);
	server_list_open(false);
	// The count stays at 2 because an address that is both listed and a favourite is one entry
	// with the flag set, not two.
	ASSERT_EQ(server_list.count, 2);
	EXPECT_EQ(server_list.favourite_count, 1);
	EXPECT_TRUE(entry(b).flags & SERVER_FAVOURITE);
	EXPECT_FALSE(entry(a).flags & SERVER_FAVOURITE);
	EXPECT_STREQ(entry(a).name, "Ash");
	// Clicking again removes it.
	server_list_toggle_favourite(server_list_find(b));
	EXPECT_EQ(server_list.favourite_count, 0);

	// A damaged server list is deleted and asks for a fresh list.
	server_list_close();
	// The favourite was removed before this close, so the reopened list has nothing to take from
	// either file and must be empty.
	dir.write("svrlist.adr", std::string(150, '\0'));
	server_list_open(false);
	EXPECT_FALSE(exists(dir.file("svrlist.adr")));
	EXPECT_EQ(server_list.favourite_count, 0);
	EXPECT_EQ(server_list.count, 0);
}

TEST_F(ServerListTest, AddServerReadsAnAddressWithOrWithoutPort)
{
	server_list_open(false);
	// The port may follow a colon or blanks, and blanks around the text are ignored. Without a
	// port 7755 is used. Host names, a number above 255, port 0 and empty text are refused.
	struct Case {
		const char *text;
		bool ok;
		uint32_t ip;
		uint16_t port;
	} cases[] = {
		{"10.0.0.5", true, 0x0A000005u, 7755},	     {"10.0.0.6:7000", true, 0x0A000006u, 7000},
		{" 10.0.0.7   7001 ", true, 0x0A000007u, 7001}, {"lobby.example", false, 0, 0},
		{"10.0.0.256", false, 0, 0},		     {"10.0.0.8:0", false, 0, 0},
		{"", false, 0, 0},
	};
	int added = 0;
	for (const Case &c : cases) {
		EXPECT_EQ(server_list_add_server(c.text), c.ok) << c.text;
		if (!c.ok)
			continue;
		// An accepted server is a favourite at once and queued for a ping. Its ping of -1 means no
		// reply yet.
		added++;
		const int i = server_list_find(NetAddress{c.ip, c.port});
		ASSERT_GE(i, 0) << c.text;
		const ServerListEntry &e = server_list.entries[i];
		EXPECT_TRUE(e.flags & SERVER_FAVOURITE) << c.text;
		EXPECT_TRUE(e.flags & SERVER_QUEUED) << c.text;
		EXPECT_EQ(e.ping, -1);
	}
	EXPECT_EQ(server_list.count, added);
	EXPECT_EQ(server_list.favourite_count, added);
	// The same server again stays one entry.
	EXPECT_TRUE(server_list_add_server("10.0.0.5"));
	EXPECT_EQ(server_list.count, added);
}

TEST_F(ServerListTest, EachSortKeyOrdersAsItsColumnSays)
{
	// The two differ only in address, so a case that leaves the sorted field equal shows the tie
	// rule: the higher address goes first, which makes compare(lo, hi) positive.
	ServerListEntry lo, hi;
	lo.address = {0x0A000001u, 7755};
	hi.address = {0x0A000009u, 7755};
	struct Case {
		const char *what;
		int key;
		void (*setup)(ServerListEntry &lo, ServerListEntry &hi);
		int expected; // sign of compare(lo, hi)
	} cases[] = {
		{"favourite first", SERVER_SORT_FAVOURITE, [](ServerListEntry &l, ServerListEntry &) { l.flags = SERVER_FAVOURITE; }, -1},
		{"equal favourites: higher address first", SERVER_SORT_FAVOURITE, [](ServerListEntry &, ServerListEntry &) {}, 1},
		{"empty name last", SERVER_SORT_NAME, [](ServerListEntry &, ServerListEntry &h) { strcpy(h.name, "z"); }, 1},
		{"names byte-wise", SERVER_SORT_NAME, [](ServerListEntry &l, ServerListEntry &h) { strcpy(l.name, "Zed"); strcpy(h.name, "abe"); }, -1},
		{"known ping before unknown", SERVER_SORT_PING, [](ServerListEntry &l, ServerListEntry &h) { l.ping = -1; h.ping = 900; }, 1},
		{"lower ping first", SERVER_SORT_PING, [](ServerListEntry &l, ServerListEntry &h) { l.ping = 20; h.ping = 30; }, -1},
		{"equal pings: higher address first", SERVER_SORT_PING, [](ServerListEntry &l, ServerListEntry &h) { l.ping = h.ping = 30; }, 1},
		{"map names", SERVER_SORT_MAP, [](ServerListEntry &l, ServerListEntry &h) { strcpy(l.level, "b"); strcpy(h.level, "a"); }, 1},
		{"more players first", SERVER_SORT_PLAYERS, [](ServerListEntry &l, ServerListEntry &h) { l.players = 5; h.players = 2; }, -1},
		{"equal players: higher address first", SERVER_SORT_PLAYERS, [](ServerListEntry &, ServerListEntry &) {}, 1},
		{"game type by name", SERVER_SORT_GAME_TYPE, [](ServerListEntry &l, ServerListEntry &h) { l.game_type = 2; h.game_type = 1; }, 1},
	};
	for (const Case &c : cases) {
		// Fresh copies for each case, so that one setup's changes don't reach the next.
		ServerListEntry l = lo, h = hi;
		c.setup(l, h);
		const int r = server_list_compare(l, h, c.key);
		// Only the sign of the comparison counts, so it is reduced to -1, 0 or 1. For example
		// "Zed" before "abe" gives -1, as 'Z' is 0x5A and 'a' is 0x61.
		EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.what;
	}
}

TEST_F(ServerListTest, FilterHidesOtherGameTypesAndDropsAHiddenSelection)
{
	open_with({record(0x0A000001u, 7755, "dm", 0), record(0x0A000002u, 7755, "ctf", 1),
		   record(0x0A000003u, 7755, "ctf2", 1), record(0x0A000004u, 7755, "team", 2)});
	// The selection is an index into entries, not a row of the view. It therefore has to be
	// checked against the view whenever the filter changes, as the rebuild does here.
	server_list.selected = server_list_find(NetAddress{0x0A000001u, 7755});
	server_list.filter = 1;
	server_list_rebuild_view();
	ASSERT_EQ(server_list.view_count, 2);
	for (int k = 0; k < server_list.view_count; k++)
		EXPECT_EQ(server_list.entries[server_list.view[k]].game_type, 1);
	// The deathmatch server's selection went to the first row.
	EXPECT_EQ(server_list.selected, server_list.view[0]);
	server_list.filter = SERVER_FILTER_ALL;
	server_list_rebuild_view();
	EXPECT_EQ(server_list.view_count, 4);

	char text[8];
	// Three digits are the most the column shows: 999 is still printed as it is and 1000 is the
	// first to become ">999". A negative ping means no reply.
	struct {
		int16_t ping;
		const char *shown;
	} pings[] = {{-1, "N/R"}, {0, "0"}, {999, "999"}, {1000, ">999"}, {1500, ">999"}};
	for (const auto &p : pings) {
		server_list_ping_text(p.ping, text, sizeof text);
		EXPECT_STREQ(text, p.shown) << p.ping;
	}
}

TEST_F(ServerListTest, SilentServerGetsTwoRequestsFiveSecondsApartThenShowsNoReply)
{
	RawPeer silent;
	server_list_open(false);
	server_list_add_server(("127.0.0.1:" + std::to_string(silent.address().port)).c_str());
	server_list_refresh_all();
	// Counts the info requests that reach the peer, known by a zero byte followed by the packet
	// type. It returns after the first batch holding one, or after 300 ms of real time, so a
	// result of 0 costs the full wait. The signed difference keeps the deadline right when the
	// millisecond counter wraps.
	auto requests = [&] {
		int n = 0;
		const uint32_t end = plat_time_ms() + 300;
		while ((int32_t)(end - plat_time_ms()) > 0) {
			for (const std::string &d : silent.take_all())
				n += d.size() >= 2 && d[0] == 0 && d[1] == MULTI_PACKET_GAME_INFO_REQUEST;
			if (n)
				break;
			plat_sleep_ms(2);
		}
		return n;
	};
	server_list_update(timer_get(1000));
	EXPECT_EQ(requests(), 1);
	EXPECT_TRUE(server_list.pinging);
	// Just past the five-second limit. One update notices the timeout and queues the server again,
	// and the next one sends the second request.
	FakeClock::advance_ms(5001);
	server_list_update(timer_get(1000)); // timed out: queued again
	server_list_update(timer_get(1000));
	EXPECT_EQ(requests(), 1);
	// The second timeout is final: the entry keeps its ping of -1, leaves the queue and counts as
	// done, which ends the pinging as a whole.
	FakeClock::advance_ms(5001);
	server_list_update(timer_get(1000));
	const ServerListEntry &e = server_list.entries[0];
	EXPECT_EQ(e.ping, -1);
	EXPECT_EQ(e.ping_tries, 2);
	EXPECT_FALSE(e.flags & (SERVER_IN_FLIGHT | SERVER_QUEUED));
	EXPECT_FALSE(server_list.pinging);
	EXPECT_EQ(server_list.done, 1);
	EXPECT_EQ(requests(), 0);
}

TEST_F(ServerListTest, RefreshAllQueuesFavouritesFirstAndPacesTheRequests)
{
	std::vector<ServerAddressRecord> records;
	for (int i = 1; i <= 5; i++)
		records.push_back(record(0x7F010000u + (uint32_t)i, 1, "s"));
	open_with(records);
	server_list_toggle_favourite(4);
	// With two slots, refresh queues just the first two of the ping order: the favourite, entry 4,
	// then entry 0. That leaves next_ping at 2, the place in the order from which the next free
	// slot is filled.
	server_list.simultaneous = 2;
	server_list_refresh_all();
	EXPECT_EQ(server_list.ping_order[0], 4);
	EXPECT_TRUE(server_list.entries[4].flags & SERVER_QUEUED);
	EXPECT_TRUE(server_list.entries[0].flags & SERVER_QUEUED);
	EXPECT_FALSE(server_list.entries[1].flags & SERVER_QUEUED);
	EXPECT_EQ(server_list.next_ping, 2);
	// One request a frame at most 50 ms apart in internet mode.
	const int now = timer_get(1000);
	// The time is passed by hand here while the fake clock stands still. The call at 49 ms must
	// send nothing; the difference of 50 between the two ping_sent values below proves that the
	// second request left at 50 ms.
	server_list_ping_frame(now);
	int in_flight = 0;
	for (int i = 0; i < server_list.count; i++)
		in_flight += (server_list.entries[i].flags & SERVER_IN_FLIGHT) != 0;
	EXPECT_EQ(in_flight, 1);
	server_list_ping_frame(now + 49);
	server_list_ping_frame(now + 50);
	in_flight = 0;
	for (int i = 0; i < server_list.count; i++)
		in_flight += (server_list.entries[i].flags & SERVER_IN_FLIGHT) != 0;
	EXPECT_EQ(in_flight, 2);
	// Sent in list order: the favourite (the last entry) 50 ms after the
	// first. A reply queues the next of the order.
	EXPECT_EQ(server_list.entries[4].ping_sent - server_list.entries[0].ping_sent, 50);
	// The clock now reads 80 ms after the start and the favourite was asked at 50, so its ping
	// comes out as 30. Its reply also frees a slot, which goes to entry 1.
	FakeClock::advance_ms(80);
	menu_join_server_info(reply(server_list.entries[4].address, "Fav"));
	EXPECT_EQ(server_list.entries[4].ping, timer_get(1000) - server_list.entries[4].ping_sent);
	EXPECT_EQ(server_list.done, 1);
	EXPECT_TRUE(server_list.entries[1].flags & SERVER_QUEUED);
	EXPECT_EQ(server_list_status(), "Pinging servers... (1 of 5)");
}

TEST_F(ServerListTest, RepliesAreTakenOnlyWhenAskedAndAreCleanedUp)
{
	const NetAddress asked{0x7F010001u, 1}, listed{0x7F010002u, 1}, stranger{0x7F010003u, 1};
	// Closed: nothing is taken.
	menu_join_server_info(reply(asked, "x"));
	EXPECT_EQ(server_list.count, 0);
	open_with({record(asked.ip, asked.port, "a"), record(listed.ip, listed.port, "b")});
	// The address is already listed, so this adds nothing but queues that one entry. The frame
	// after it sends the request, which leaves "asked" as the only server whose reply may be
	// taken.
	server_list_add_server("127.1.0.1:1");
	server_list_ping_frame(timer_get(1000));
	ServerInfo r = reply(asked, "Bad\x01Name\x7F");
	// A reply with an unknown game type changes nothing and does not use up the request: the
	// corrected reply that follows is still taken.
	r.game_type = 3;
	menu_join_server_info(r);
	EXPECT_STREQ(entry(asked).name, "a");
	r.game_type = 1;
	r.info_flags = 1 | 4;
	snprintf(r.mod, sizeof r.mod, "%s", "a-mod-with-a-very-long-name");
	menu_join_server_info(r);
	EXPECT_STREQ(entry(asked).name, "Bad?Name?");
	EXPECT_EQ(strlen(entry(asked).mod), 15u);
	EXPECT_EQ(entry(asked).flags & (SERVER_DEDICATED | SERVER_PASSWORD), SERVER_DEDICATED | SERVER_PASSWORD);
	// A listed server not asked, and a stranger in internet mode: dropped.
	menu_join_server_info(reply(listed, "changed"));
	EXPECT_STREQ(entry(listed).name, "b");
	menu_join_server_info(reply(stranger, "new"));
	EXPECT_LT(server_list_find(stranger), 0);
	// Stopped (Cancel): dropped.
	server_list_cancel();
	menu_join_server_info(reply(asked, "late"));
	EXPECT_STREQ(entry(asked).name, "Bad?Name?");
}

TEST_F(ServerListTest, LocalNetworkRepliesAddEntriesUpToTheCapacity)
{
	server_list_open(true);
	// Opening in local mode sends the broadcast at once. Since nobody is asked by address, replies
	// from unknown servers become new entries, and their ping is counted from the broadcast, 30 ms
	// here.
	ASSERT_TRUE(server_list.broadcast_sent);
	FakeClock::advance_ms(30);
	menu_join_server_info(reply({0x0A000001u, 7755}, "lan"));
	ASSERT_EQ(server_list.count, 1);
	EXPECT_EQ(server_list.entries[0].ping, 30);
	// A server listed with the tracker is not a local one.
	menu_join_server_info(reply({0x0A000002u, 7755}, "listed", 0, 2));
	EXPECT_EQ(server_list.count, 1);
	// 600 different addresses are more than the list has room for. It opened empty, so its
	// capacity is just SERVER_LIST_EXTRA, and replies beyond that are dropped instead of growing
	// the array.
	for (uint32_t i = 0; i < 600; i++)
		menu_join_server_info(reply({0x0B000000u + i, 7755}, "many"));
	EXPECT_EQ(server_list.count, server_list.capacity);
	EXPECT_EQ(server_list.capacity, SERVER_LIST_EXTRA);
}

TEST_F(ServerListTest, JoinChecksTheModAndPasswordThenSendsTheRequest)
{
	RawPeer server;
	const NetAddress at = server.address();
	ServerAddressRecord r = record(at.ip, at.port, "Modded");
	snprintf(r.mod, sizeof r.mod, "hollow");
	open_with({r});
	server_list.selected = 0;
	// This program runs no mod: the mod popup, nothing sent.
	EXPECT_FALSE(server_list_join());
	EXPECT_FALSE(menu_join_is_joining());
	EXPECT_TRUE(server.take_all().empty());
	if (popup_is_active())
		popup_close();
	// Clearing the mod lets the join get past the first check, so the second refusal can only come
	// from the password flag.
	server_list.entries[0].mod[0] = 0;
	server_list.entries[0].flags |= SERVER_PASSWORD;
	EXPECT_FALSE(server_list_join());
	EXPECT_FALSE(menu_join_is_joining());
	if (popup_is_active())
		popup_close();
	// This is the way on once a password is known: it starts the join for the selected entry and
	// puts its name into multi_state. While joining, the Join button stays disabled.
	server_list_join_with_password("secret");
	EXPECT_TRUE(menu_join_is_joining());
	EXPECT_TRUE(menu_join_joining_address_is(at));
	EXPECT_STREQ(multi_state.server_name.c_str(), "Modded");
	EXPECT_FALSE(server_list_join_enabled(timer_get(1000)));
	bool got_request = false;
	// The request travels over a real socket, so up to a second of real time is allowed. The
	// password must be found inside the datagram, not merely a packet of the right type.
	const uint32_t end = plat_time_ms() + 1000;
	while (!got_request && (int32_t)(end - plat_time_ms()) > 0) {
		for (const std::string &d : server.take_all())
			got_request |= d.size() >= 2 && d[0] == 0 && d[1] == MULTI_PACKET_JOIN_REQUEST &&
				       d.find("secret") != std::string::npos;
		plat_sleep_ms(2);
	}
	EXPECT_TRUE(got_request);
	EXPECT_TRUE(server_list.stopped);
}

TEST_F(ServerListTest, ListFromOurTrackerIgnoresForeignSendersAndCapsItsTotal)
{
	tracker_lite::Tracker t;
	// Port 0 lets the system choose a free port, which is then passed on through -trackerip. The
	// command line must be parsed before the list is requested.
	ASSERT_TRUE(t.open(LOOPBACK, 0));
	t.sw.foreign_sender = true;
	t.sw.huge_total = true;
	t.sw.extra_addresses = 600;
	cmdline_parse_text(("-trackerip 127.0.0.1:" + std::to_string(t.port())).c_str(), false, false);
	dir.write("favlist.adr", file_of({record(0x0C000001u, 7755, "fav")}));
	server_list_open(false);
	server_list_get_servers();
	EXPECT_TRUE(server_list.list_pending);
	EXPECT_EQ(server_list_status(), "Querying BC Game Tracker...");
	// Tracker and game share this thread, so each turn lets the tracker answer, then the client
	// read, then the list take in what arrived. The ten seconds of real time only keep a failed
	// exchange from hanging the test.
	const uint32_t end = plat_time_ms() + 10000;
	while (server_list.list_pending && (int32_t)(end - plat_time_ms()) > 0) {
		t.step();
		tracker_poll();
		server_list_update(timer_get(1000));
		plat_sleep_ms(1);
	}
	EXPECT_FALSE(server_list.list_pending);
	EXPECT_EQ(t.requests, 1);
	// The tracker's huge total must not set the size of the list: the capacity stops at the
	// maximum plus the usual extra room. The 600 addresses and the one favourite make the 601
	// entries.
	EXPECT_EQ(server_list.capacity, SERVER_LIST_MAX_TOTAL + SERVER_LIST_EXTRA);
	EXPECT_EQ(server_list.count, 601); // the favourite too
	EXPECT_LT(server_list_find(NetAddress{0x7F0B0C0Du, 1}), 0);
	EXPECT_TRUE(entry(NetAddress{0x0C000001u, 7755}).flags & SERVER_FAVOURITE);
	// Then every server is pinged.
	EXPECT_TRUE(server_list.entries[0].flags & (SERVER_QUEUED | SERVER_IN_FLIGHT));
}

} // namespace
