// Hosting a game: the dedicated server's settings file, the ban list and its
// file, the remote console with its packets, and the administration words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/multi/dedicated.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_admin.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/multi/psnet.h"
#include "gamesrc/player/player.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/registry.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "platform/plat_time.h"
#include "tests/multi/net_fixture.h"
#include "tests/support/dedicated_settings_writer.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"

namespace hosting_test {

using dedicated_settings::Block;

// Every console line printed since the console started, one text.
std::string console_text()
{
	std::string all;
	for (int i = 0; i < console_current_line(); i++)
		all += std::string(console_line(i).text) + "\n";
	return all;
}

bool kim(char *out, size_t size)
{
	snprintf(out, size, "kim");
	return true;
}

class HostingTest : public ::testing::Test {
protected:
	TempDir dir;
	void SetUp() override
	{
		FakeClock::install();
		timer_init();
		multi_state = Netgame{};
		file_system_shutdown();
		// Level files of both game types; only their names matter here.
		dir.write("dm_hall.bcl", "level");
		dir.write("dm_yard.bcl", "level");
		dir.write("ctf_keep.bcl", "level");
		dir.write("dm_bramble.bcl", "level");
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".bcl .txt", 0);
		console_init(false);
		banlist_clear();
		multi_rcon_reset_failures();
		multi_reset_refused();
		dedicated_set_user_name_source(kim);
	}
	void TearDown() override
	{
		dedicated_set_user_name_source(nullptr);
		multi_set_ban_check(nullptr);
		banlist_clear();
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		multi_state = Netgame{};
		console_shutdown();
		timer_set_clock(nullptr);
		plat_run_exit_handlers();
	}

	// Reads the settings text; false when the reader ended the program.
	bool read(const std::string &text, const char *block = nullptr)
	{
		TableParser tp;
		parse_open_text(tp, text.c_str());
		try {
			dedicated_server_read_settings_from(tp, block, 1);
		} catch (const TestExit &) {
			last_fatal = console_last_fatal_text();
			return false;
		}
		return true;
	}
	std::string last_fatal;

	// A dedicated server with a player of the name at the address.
	void be_server()
	{
		multi_state.active = multi_state.server = multi_state.dedicated = true;
	}
	Player *player(const char *name, uint32_t ip, uint8_t id)
	{
		Player *p = player_create(false);
		p->name = name;
		p->net->addr = NetAddress{ip, 7755};
		p->net->id = id;
		return p;
	}
	static void rcon_request(Player *p, const std::string &payload)
	{
		NetReader in((const uint8_t *)payload.data(), (int)payload.size());
		multi_handle_rcon_request(in, p->net->addr, p);
	}
	static void rcon(Player *p, const std::string &line)
	{
		const std::string payload = line + std::string(1, '\0');
		NetReader in((const uint8_t *)payload.data(), (int)payload.size());
		multi_handle_rcon(in, p->net->addr, p);
	}
};

TEST_F(HostingTest, SettingsAreClampedAndTheirFlagsSet)
{
	Block b;
	b.max_players = "40";
	b.max_time = "2";
	b.delvex_limit = "-5";
	b.max_kills = "0";
	b.max_captures = "99";
	b.team_damage = "true";
	b.fall_damage = "true";
	b.weapons_stay = "yes";
	b.force_respawn = "false";
	b.balance_teams = "true";
	b.maps = {"dm_hall.bcl", "dm_yard.bcl"};
	multi_state.netgame_flags = 0x100; // full fall damage from before: cleared
	ASSERT_TRUE(read(dedicated_settings::write({b})));
	const Netgame &g = multi_state;
	EXPECT_EQ(g.max_players, 32);
	EXPECT_FLOAT_EQ(g.time_limit, 300.0f);
	EXPECT_EQ(g.delvex_limit, 0);
	EXPECT_EQ(g.kill_limit, 1);
	EXPECT_EQ(g.capture_limit, 25);
	EXPECT_EQ(g.netgame_flags, 0x200u | 0x40u | 0x80u | 0x10u | 0x2000u);
	ASSERT_EQ(g.rotation.size(), 2u);
	EXPECT_STREQ(g.rotation[1].c_str(), "dm_yard.bcl");
	EXPECT_EQ(g.rotation_index, -1);
	const std::string out = console_text();
	for (const char *line : {"Max players: 32", "Max Time: 5 minutes", "Delvex Limit: 0", "Team Damage: true",
				 "Weapons Stay: true", "Force Respawn: false", "Level: dm_hall.bcl", "Level: dm_yard.bcl",
				 "Using game mode 'demo'"})
		EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// Pins a changed behaviour: with nobody in, the dedicated server's frame no
// longer comes every 1/120 s but sleeps on the socket until 50 ms after the
// previous one, and a datagram ends the sleep at once. With a player in, see
// below.
TEST_F(HostingTest, AnEmptyServerSleepsOnItsSocketUntilSomeoneKnocks)
{
	dir.write(DEDICATED_SETTINGS_FILE, dedicated_settings::write({Block{}}));
	file_system_shutdown();
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".bcl .txt", 0);
	const uint16_t port = open_game_socket();
	ASSERT_TRUE(psnet_ready());
	try {
		multi_dedicated_start();
	} catch (const TestExit &) {
		FAIL() << console_last_fatal_text() << console_text();
	}
	frametime_update();
	// Each frame below took 2 ms of the test clock's time; the machine's clock
	// shows how long the pacing waited on the socket.
	auto frame_us = [] {
		FakeClock::sleeps.clear();
		FakeClock::advance_ms(2);
		const uint64_t t0 = plat_time_us();
		frametime_update();
		return plat_time_us() - t0;
	};
	EXPECT_GE(frame_us(), uint64_t(DEDICATED_IDLE_FRAME_MS - 10) * 1000);
	EXPECT_TRUE(FakeClock::sleeps.empty());

	RawPeer peer;
	peer.send_channel(0, "knock", port);
	EXPECT_LT(frame_us(), uint64_t(DEDICATED_IDLE_FRAME_MS - 10) * 1000) << "the datagram ends the wait";
	EXPECT_TRUE(frame_time_held) << "a frame cut short keeps the shortest frame time";

	psnet_receive_all();
	psnet_flush();

	// Pins a changed behaviour: with a player in, the frame keeps the shortest
	// frame time, but its shortfall (6 ms) is spent taking in what arrives, no
	// longer in a plain sleep, during which a sender flooding the port filled
	// the system's buffer and the players' datagrams were lost there.
	player("kim", 0x7F000001u, 1);
	peer.send_channel(0, "move", port);
	EXPECT_GE(frame_us(), 5000u) << "the wait runs its whole time";
	EXPECT_TRUE(FakeClock::sleeps.empty());
	EXPECT_EQ(psnet_has_packet(0), 1) << "the wait took the datagram in";
	frametime_set_pacing_wait(nullptr);
	multi_stop();
}

TEST_F(HostingTest, TheBlockIsChosenByNameAndTheServerNameTakesTheUser)
{
	Block first, second;
	second.name = "Flags";
	second.server_name = "$ME's keep";
	second.game_type = "ctf";
	second.maps = {"ctf_keep.bcl"};
	ASSERT_TRUE(read(dedicated_settings::write({first, second}), "flags"));
	EXPECT_STREQ(multi_state.server_name.c_str(), "kim's keep");
	EXPECT_EQ(multi_state.game_type, MULTI_GAME_CTF);
	EXPECT_NE(console_text().find("Server name = 'kim's keep'"), std::string::npos);
	// No name: the first block, with the reason said.
	ASSERT_TRUE(read(dedicated_settings::write({first, second}))) << last_fatal << console_text();
	EXPECT_STREQ(multi_state.server_name.c_str(), "Bramble server");
	EXPECT_NE(console_text().find("using the first entry in dedicated_server.txt"), std::string::npos);
}

TEST_F(HostingTest, BadSettingsStopTheServerWithTheirReason)
{
	struct Case {
		const char *label;
		Block block;
		const char *name; // the block asked for
		const char *said;
	};
	Block wrong_type, wrong_prefix, none_found, missing_key;
	wrong_type.game_type = "Tag";
	wrong_prefix.maps = {"dm_hall.bcl", "ctf_keep.bcl"};
	none_found.maps = {"dm_nowhere.bcl", "../dm_hall.bcl"};
	missing_key.omit = "$Max Kills:";
	const Case cases[] = {
		{"unknown block", Block(), "nosuch", "Couldn't find game mode 'nosuch' in dedicated_server.txt"},
		{"unknown game type", wrong_type, nullptr, "Unknown game type 'Tag' in dedicated_server.txt"},
		{"wrong prefix", wrong_prefix, nullptr, "Level ctf_keep.bcl in dedicated_server.txt doesn't match"},
		{"no level found", none_found, nullptr, "Server map list is empty! Aborting..."},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		console_shutdown();
		console_init(false);
		EXPECT_FALSE(read(dedicated_settings::write({c.block}), c.name));
		EXPECT_NE(console_text().find(c.said), std::string::npos) << console_text();
	}
	EXPECT_NE(console_text().find("Could not find map dm_nowhere.bcl"), std::string::npos);
	// A missing key is the table parser's error.
	EXPECT_FALSE(read(dedicated_settings::write({missing_key})));
	EXPECT_NE(std::string(console_last_fatal_text()).find("$Max Kills:"), std::string::npos);
	// A level that is missing is skipped while another one serves.
	Block one_missing;
	one_missing.maps = {"dm_gone.bcl", "dm_hall.bcl"};
	ASSERT_TRUE(read(dedicated_settings::write({one_missing})));
	ASSERT_EQ(multi_state.rotation.size(), 1u);
	EXPECT_STREQ(multi_state.rotation[0].c_str(), "dm_hall.bcl");
}

TEST_F(HostingTest, PasswordsAreKeptButNeverShown)
{
	Block b;
	b.password = "joinpass";
	b.rcon_password = "swordfish";
	ASSERT_TRUE(read(dedicated_settings::write({b})));
	EXPECT_STREQ(multi_state.password.c_str(), "joinpass");
	EXPECT_STREQ(multi_state.rcon_password, "swordfish");
	// A remote-console password of 17 characters leaves the remote console closed.
	b.rcon_password = "seventeen-chars!!";
	ASSERT_EQ(b.rcon_password.size(), 17u);
	ASSERT_TRUE(read(dedicated_settings::write({b}))) << last_fatal << console_text();
	EXPECT_STREQ(multi_state.rcon_password, "");

	// A grant is told without the password; the secret word's line is kept
	// out of the history.
	be_server();
	snprintf(multi_state.rcon_password, sizeof multi_state.rcon_password, "swordfish");
	Player *ash = player("Ash", 0x0A010203, 1);
	rcon_request(ash, std::string("swordfish") + '\0');
	EXPECT_TRUE(ash->net->flags & NETPLAYER_FLAG_RCON);
	console_execute("rcon_request swordfish");
	EXPECT_TRUE(console_last_line_secret());
	const std::string out = console_text();
	EXPECT_NE(out.find("rcon granted to Ash"), std::string::npos) << out;
	for (const char *secret : {"joinpass", "swordfish", "seventeen"})
		EXPECT_EQ(out.find(secret), std::string::npos) << secret << "\n" << out;
}

TEST_F(HostingTest, TheSettingsFileStaysOwnerOnlyAfterThePasswordIsWritten)
{
	reg_set_root("Kestrine", "Bramblecort");
	ASSERT_EQ(reg_write_string(nullptr, "ServerPassword", "hunter2"), 0);
	struct stat st {};
	ASSERT_EQ(stat(reg_file_path(), &st), 0) << reg_file_path();
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	std::string back;
	ASSERT_EQ(reg_read_string(nullptr, "ServerPassword", &back), 0);
	EXPECT_EQ(back, "hunter2");
	reg_delete(nullptr, "ServerPassword");
}

TEST_F(HostingTest, BanPatternsAndMatching)
{
	for (const char *ok : {"192.168.0.*", "10.*", "10.1.*", "1.2.3.4", "255.255.255.255", "0.0.0.0"})
		EXPECT_TRUE(banlist_is_valid(ok)) << ok;
	for (const char *bad : {"*", "*.1.2.3", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.a.2.3", "", "1..2.3", "1.2.3.4.*",
				"1.2.*.4", "1.2.3.4 ", "0001.2.3.4"})
		EXPECT_FALSE(banlist_is_valid(bad)) << bad;
	struct Match {
		const char *pattern, *address;
		bool hit;
	};
	const Match matches[] = {
		{"192.168.*", "192.168.4.7", true}, {"192.168.*", "192.169.4.7", false}, {"10.1.*", "10.1.200.3", true},
		{"10.*", "11.1.2.3", false},        {"1.2.3.4", "1.2.3.4", true},         {"1.2.3.4", "1.2.3.5", false},
		{"1.2.3.*", "1.2.3", false},
	};
	for (const Match &m : matches)
		EXPECT_EQ(banlist_match(m.pattern, m.address), m.hit) << m.pattern << " " << m.address;
	EXPECT_TRUE(banlist_add("10.1.*"));
	EXPECT_TRUE(banlist_add("10.1.*"));
	EXPECT_FALSE(banlist_add("10.1"));
	EXPECT_EQ(banlist_count(), 1);
	EXPECT_TRUE(banlist_is_banned(NetAddress{0x0A01FE02, 1}));
	EXPECT_FALSE(banlist_is_banned(NetAddress{0x0A02FE02, 1}));
}

TEST_F(HostingTest, TheBanListFileKeepsGoodLinesAndIsWrittenBackWhole)
{
	const std::string long_line(24, '1');
	dir.write("banlist.txt", "10.1.*\r\n" + long_line + "\n192.168.0.*\nnot an address\n10.1.*\n" +
					 std::string(300, '9') + "\n1.2.3.4");
	// (Loose files are listed when the file system starts.)
	file_system_shutdown();
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".bcl .txt", 0);
	banlist_load();
	ASSERT_EQ(banlist_count(), 3);
	EXPECT_STREQ(banlist_get(0), "10.1.*");
	EXPECT_STREQ(banlist_get(1), "192.168.0.*");
	EXPECT_STREQ(banlist_get(2), "1.2.3.4");
	// Installed as the join check.
	EXPECT_TRUE(multi_is_banned(NetAddress{0xC0A80009, 1}));
	banlist_add("172.16.*");
	banlist_save();
	EXPECT_EQ(banlist_count(), 0);
	EXPECT_EQ(dir.read("banlist.txt"), "10.1.*\n192.168.0.*\n1.2.3.4\n172.16.*\n") << console_text();
	// A missing file leaves the list empty.
	dir.write("banlist.txt", "");
	unlink(dir.file("banlist.txt").c_str());
	banlist_add("9.*");
	banlist_load();
	EXPECT_EQ(banlist_count(), 0);
}

TEST_F(HostingTest, RconRequestsGrantOnePlayerAtATimeAndShutOutGuessers)
{
	be_server();
	Player *ash = player("Ash", 0x0A000001, 1), *birch = player("Birch", 0x0A000002, 2);
	// No rcon password: refused whatever is sent.
	rcon_request(ash, std::string(1, '\0'));
	EXPECT_FALSE(ash->net->flags & NETPLAYER_FLAG_RCON);
	snprintf(multi_state.rcon_password, sizeof multi_state.rcon_password, "Opensesame");
	rcon_request(ash, std::string("opensesame") + '\0');
	EXPECT_FALSE(ash->net->flags & NETPLAYER_FLAG_RCON) << "case counts";
	rcon_request(ash, std::string("Opensesame") + '\0');
	EXPECT_TRUE(ash->net->flags & NETPLAYER_FLAG_RCON);
	// A second grant moves the right.
	rcon_request(birch, std::string("Opensesame") + '\0');
	EXPECT_FALSE(ash->net->flags & NETPLAYER_FLAG_RCON);
	EXPECT_TRUE(birch->net->flags & NETPLAYER_FLAG_RCON);

	// Malformed payloads are refused and counted.
	const std::string bad[] = {std::string(17, 'a') + '\0', "Opensesame", std::string("Opensesame") + '\0' + "x",
				   ""};
	int refused = 0;
	for (const std::string &p : bad) {
		rcon_request(ash, p);
		EXPECT_EQ(ash->net->stats.refused_by_type[MULTI_PACKET_RCON_REQUEST], ++refused);
	}
	EXPECT_FALSE(ash->net->flags & NETPLAYER_FLAG_RCON);

	// Three wrong guesses: 30 s in which even the right one is ignored.
	for (int i = 0; i < 3; i++)
		rcon_request(ash, std::string("guess") + '\0');
	rcon_request(ash, std::string("Opensesame") + '\0');
	EXPECT_FALSE(ash->net->flags & NETPLAYER_FLAG_RCON);
	FakeClock::advance_ms(29000);
	rcon_request(ash, std::string("Opensesame") + '\0');
	EXPECT_FALSE(ash->net->flags & NETPLAYER_FLAG_RCON);
	FakeClock::advance_ms(1500);
	rcon_request(ash, std::string("Opensesame") + '\0');
	EXPECT_TRUE(ash->net->flags & NETPLAYER_FLAG_RCON);

	// Only a dedicated server listens.
	multi_state.dedicated = false;
	rcon_request(birch, std::string("Opensesame") + '\0');
	EXPECT_FALSE(birch->net->flags & NETPLAYER_FLAG_RCON);
}

TEST_F(HostingTest, RconLinesAreTakenApartNeverRunAsConsoleLines)
{
	be_server();
	multi_state.game_type = MULTI_GAME_DEATHMATCH;
	multi_state.rotation = {String("dm_hall.bcl")};
	Player *op = player("Op", 0x0A000001, 1);
	Player *cedar = player("Cedar", 0x0A000002, 2);
	player("Dune", 0x0B000003, 3);
	// Without the right nothing happens.
	rcon(op, "kick Cedar");
	EXPECT_TRUE(player_in_list(cedar));
	op->net->flags |= NETPLAYER_FLAG_RCON;
	struct Case {
		const char *line;
		const char *gone; // the player kicked, or null
	};
	const Case cases[] = {
		{"KICK Cedar", nullptr},  // the verb as typed
		{"kick cedar", nullptr},  // names compare exactly
		{"quit", nullptr},        // not a verb of the remote console
		{"kick Cedar; quit", nullptr},
		{"kick Cedar", "Cedar"},
		{"ban_ip 11.*", "Dune"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.line);
		const size_t before = player_list_snapshot().size();
		rcon(op, c.line);
		bool gone = true;
		for (Player *p : player_list_snapshot())
			if (c.gone && p->name == c.gone)
				gone = false;
		EXPECT_EQ(player_list_snapshot().size(), before - (c.gone ? 1 : 0));
		if (c.gone) {
			EXPECT_TRUE(gone);
		}
	}
	EXPECT_EQ(banlist_count(), 1);
	// A line over 256 characters never arrives whole: refused.
	rcon(op, "kick " + std::string(260, 'x'));
	EXPECT_EQ(op->net->stats.refused_by_type[MULTI_PACKET_RCON], 1);
}

TEST_F(HostingTest, ConsoleWordsActOnlyInTheirRole)
{
	Player *me = player_create(true);
	player_local = me;
	struct Team {
		const char *line;
		int team;
	};
	const Team teams[] = {{"team Red", 0}, {"team reddish", 0}, {"team BLUE", 1}, {"team green", 1}, {"team", 255}};
	for (const Team &t : teams) {
		console_execute(t.line);
		EXPECT_EQ(me->team, t.team) << t.line;
	}
	// Kicking needs a server; an empty name shows the usage.
	Player *elm = player("Elm", 0x0A000009, 9);
	console_execute("kick Elm");
	EXPECT_TRUE(player_in_list(elm));
	be_server();
	multi_state.dedicated = false;
	console_execute("kick");
	EXPECT_NE(console_text().find("     kick <"), std::string::npos);
	console_execute("ban Elm");
	EXPECT_FALSE(player_in_list(elm));
	EXPECT_STREQ(banlist_get(0), "10.0.0.9");
	EXPECT_NE(console_text().find("Banning player Elm"), std::string::npos);
	console_execute("ban_ip 10.1.*");
	EXPECT_STREQ(banlist_get(1), "10.1.*");
	console_execute("kick \"Elm\"");
	console_execute("ban_ip *.1");
	EXPECT_NE(console_text().find("Invalid IP address/range specified"), std::string::npos);
	console_execute("info");
	EXPECT_NE(console_text().find("Clients (ping)"), std::string::npos) << console_text();
}

} // namespace hosting_test
