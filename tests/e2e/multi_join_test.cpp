// Joining a server between real processes on 127.0.0.1: a join made by a
// game whose start-up is slow, and the words a player is given when his join
// or his game ends for a reason he did not choose.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/player/player.h"
#include "ksdk/os/console.h"
#include "platform/plat_net.h"
#include "platform/plat_time.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"

namespace {

using e2e::free_port;
using e2e::Proc;
using e2e::wait_for;

// ---- the joining game, in a child of this test ----

// When the game's timer starts to run 250 ms a frame (so that the reliable
// layer's 40 s of silence pass in 160 frames): never, once the connection to
// the server stands, or once the game is played.
enum class FastClock { Never, Connected, InGame };
FastClock fast_clock = FastClock::Never;
int join_last_state = -1;
int join_console_seen = 0;
bool connected_told = false;
bool clock_installed = false;
std::string popup_told;

// The popup's title and text as the screen shows them ("" when none is open).
std::string popup_words()
{
	if (!popup_is_active())
		return "";
	std::string words = std::string(popup_title_text()) + ":";
	for (int i = 0; i < 3; i++)
		if (popup_line_text(i)[0])
			words += std::string(" ") + popup_line_text(i);
	return words;
}

// Every frame: a change of state, the popup's words, new console lines, and
// the connection's standing go to standard output.
int join_report_frame()
{
	const int ran = gamestate_process();
	const int now = gamestate_current();
	if (now != join_last_state) {
		printf("state %d\n", now);
		join_last_state = now;
	}
	const std::string words = popup_words();
	if (words != popup_told) {
		popup_told = words;
		if (!words.empty())
			printf("popup %s\n", words.c_str());
	}
	const int lines = console_current_line();
	if (lines < join_console_seen)
		join_console_seen = 0;
	for (; join_console_seen < lines; join_console_seen++)
		printf("console: %s\n", console_line(join_console_seen).text);
	const bool connected = multi_is_client() && player_local && player_local->net &&
			       net_get_reliable_socket_status(player_local->net->reliable_socket) == NW_CONNECTED;
	if (connected && !connected_told) {
		connected_told = true;
		printf("connected\n");
	}
	const bool fast = (fast_clock == FastClock::Connected && connected_told) ||
			  (fast_clock == FastClock::InGame && now == GS_IN_GAME);
	if (fast && !clock_installed) {
		clock_installed = true;
		FakeClock::install();
	}
	if (clock_installed)
		FakeClock::advance_ms(250);
	fflush(stdout);
	return ran;
}

// A start-up step after the old place of -connect's join request takes 7 s,
// as on a loaded machine: more than the 5 s a server gives a joiner to open
// its reliable connection.
void slow_start_up(const char *step, const char *detail)
{
	e2e::legal_screen_seen(step, detail);
	if (!strcmp(step, "kmesh_level_mark_unused")) {
		plat_sleep_ms(7000);
		printf("start-up slowed\n");
	}
}

Proc start_joiner(const TempDir &folder, uint16_t server_port, uint16_t port, FastClock clock,
		  void (*trace)(const char *, const char *) = nullptr)
{
	return e2e::run_game_child(folder.path(), join_report_frame,
				   {"-connect", "127.0.0.1:" + std::to_string(server_port), "-port", std::to_string(port)},
				   [clock, trace] {
					   fast_clock = clock;
					   if (trace)
						   gameplay_set_trace(trace);
				   });
}

// The game's folder: the demo packs, a player named Ash, a small screen.
void make_joiner_folder(const TempDir &folder)
{
	ASSERT_TRUE(e2e::copy_demo_packs(folder));
	ASSERT_EQ(mkdir(folder.file("data").c_str(), 0755), 0);
	folder.write("data/players.cfg", e2e::players_cfg("Ash"));
	e2e::small_screen(folder);
}

// The built program as a dedicated server on the port, hosting the first
// block of the demo's settings; empty when it does not come up.
Proc host_on(uint16_t port, const TempDir &home)
{
	if (!e2e::install_program(home))
		return {};
	Proc server = e2e::run_program("bramblecort", {"-dedicated", "-port", std::to_string(port)}, home.path(),
				       home.file("game"));
	if (server.pid > 0 && wait_for(server, "Hosting level ", 60000) == std::string::npos)
		server.release();
	return server;
}

void stop(Proc &p)
{
	if (p.pid > 0 && p.in >= 0 && write(p.in, "quit\n", 5) == 5 && e2e::wait_exit(p.pid, 20000) >= 0)
		p.pid = -1;
	p.release();
}

// ---- a server that accepts a join and forms the connection, then is silent ----

class SilentServer {
public:
	explicit SilentServer(uint16_t port) : sock_(plat_udp_open(port)) {}
	~SilentServer() { plat_udp_close(sock_); }
	bool ok() const { return sock_ >= 0; }
	int joins = 0, requests = 0, confirmations = 0;

	// Answers what waits: a join request with an acceptance into the demo
	// halls, the reliable layer's connection request and confirmation with
	// their acknowledgements. Nothing else is ever sent: no players list.
	void serve()
	{
		uint8_t d[2048];
		PlatDatagram got;
		while (plat_udp_receive_batch(sock_, d, sizeof d, &got, 1) == 1) {
			const int n = got.len;
			const uint32_t ip = got.ip;
			const uint16_t port = got.port;
			if (n >= 2 && d[0] == PSNET_CHANNEL_GAME && d[1] == MULTI_PACKET_JOIN_REQUEST && joins++ == 0)
				accept(ip, port);
			if (n >= 1 + NW_HEADER && d[0] == PSNET_CHANNEL_RELIABLE && d[1] == NW_REQUEST) {
				requests++;
				acknowledge(ip, port, NW_REQUEST_SEQUENCE, d + 7);
			}
			if (n >= 1 + NW_HEADER && d[0] == PSNET_CHANNEL_RELIABLE && d[1] == NW_CONFIRM) {
				confirmations++;
				acknowledge(ip, port, NW_CONFIRM_SEQUENCE, d + 7);
			}
		}
	}

private:
	void accept(uint32_t ip, uint16_t port)
	{
		uint8_t packet[1 + MULTI_MAX_PACKET];
		packet[0] = PSNET_CHANNEL_GAME;
		NetWriter out(packet + 1, MULTI_MAX_PACKET, MULTI_PACKET_JOIN_ACCEPT);
		out.text("dm_bramble.bcl");
		out.u32(0);	   // level checksum
		out.u32(0);	   // deathmatch
		out.u32(0x2);	   // accepts joins
		out.f32(0.0f);	   // elapsed
		out.f32(600.0f);   // time limit
		out.u8(1);	   // the joiner's id
		out.u32(0x4);	   // waiting for its connection
		plat_udp_send(sock_, packet, 1 + out.finish(), ip, port);
	}

	// The acknowledgement of the datagram whose time field is at time.
	void acknowledge(uint32_t ip, uint16_t port, uint32_t acked, const uint8_t *time)
	{
		uint8_t a[1 + NW_HEADER + 4] = {PSNET_CHANNEL_RELIABLE, NW_ACK, 0, 0, 0, 4, 0};
		memcpy(a + 7, time, 4);
		for (int i = 0; i < 4; i++)
			a[11 + i] = (uint8_t)(acked >> (8 * i));
		plat_udp_send(sock_, a, (int)sizeof a, ip, port);
	}

	int sock_;
};

// Serves the silent server while the game's output is read until the text
// appears (after from) or ms pass; where it ends, or npos.
size_t serve_until(SilentServer &server, Proc &game, const std::string &text, int ms, size_t from = 0)
{
	const uint32_t end = plat_time_ms() + (uint32_t)ms;
	for (;;) {
		server.serve();
		const size_t at = wait_for(game, text, 20, from);
		if (at != std::string::npos || (int32_t)(end - plat_time_ms()) <= 0)
			return at;
	}
}

// -connect sent its join request in the middle of start-up, and the frames
// that read the answer came only after start-up's last steps: on a loaded
// machine those took more than the server's 5 s for the reliable connection,
// and the server dropped the player it had just made. The request now goes
// out from the first screen after start-up.
TEST(MultiplayerJoin, AJoinSurvivesASlowStartUp)
{
	const uint16_t port = free_port(600), ash_port = free_port(700);
	ASSERT_TRUE(port && ash_port && port != ash_port);
	TempDir server_home, ash_folder;
	make_joiner_folder(ash_folder);
	Proc server = host_on(port, server_home);
	ASSERT_GT(server.pid, 0) << server.seen;

	Proc ash = start_joiner(ash_folder, port, ash_port, FastClock::Never, slow_start_up);
	ASSERT_GT(ash.pid, 0);
	const size_t slowed = wait_for(ash, "start-up slowed\n", 60000);
	ASSERT_NE(slowed, std::string::npos) << ash.seen;
	EXPECT_NE(wait_for(ash, "state 11\n", 90000, slowed), std::string::npos) << ash.seen << server.seen;
	EXPECT_NE(wait_for(server, "Ash has joined\n", 1000), std::string::npos) << server.seen;
	EXPECT_EQ(server.seen.find("kicked"), std::string::npos) << server.seen;
	EXPECT_EQ(ash.seen.find("popup "), std::string::npos) << ash.seen;
	ash.release();
	stop(server);
}

// A join ends in the main menu with the reason in words: a server that forms
// the connection and never sends the players list (the join waited on a
// frozen screen until the connection's 40 s of silence, then went to the menu
// without a word), and a server that dies during the game.
TEST(MultiplayerJoin, AJoinOrGameThatTheServerEndsTellsThePlayerWhy)
{
	const uint16_t port = free_port(800), ash_port = free_port(900);
	ASSERT_TRUE(port && ash_port && port != ash_port);
	{
		TempDir ash_folder;
		make_joiner_folder(ash_folder);
		SilentServer server(port);
		ASSERT_TRUE(server.ok());
		Proc ash = start_joiner(ash_folder, port, ash_port, FastClock::Connected);
		ASSERT_GT(ash.pid, 0);
		const size_t connected = serve_until(server, ash, "connected\n", 90000);
		ASSERT_NE(connected, std::string::npos) << ash.seen;
		EXPECT_EQ(server.joins, 1);
		const size_t told =
			serve_until(server, ash, "popup Error Joining Game: Timed out waiting for game state.\n", 60000,
				    connected);
		EXPECT_NE(told, std::string::npos) << ash.seen;
		EXPECT_NE(wait_for(ash, "state 2\n", 30000, connected), std::string::npos) << ash.seen;
		EXPECT_EQ(ash.seen.find("state 11\n"), std::string::npos) << ash.seen;
	}
	{
		TempDir server_home, ash_folder;
		make_joiner_folder(ash_folder);
		Proc server = host_on(port, server_home);
		ASSERT_GT(server.pid, 0) << server.seen;
		Proc ash = start_joiner(ash_folder, port, ash_port, FastClock::InGame);
		ASSERT_GT(ash.pid, 0);
		const size_t in_game = wait_for(ash, "state 11\n", 90000);
		ASSERT_NE(in_game, std::string::npos) << ash.seen << server.seen;
		server.release();
		EXPECT_NE(wait_for(ash, "popup Exiting Game: The server has stopped responding.\n", 60000, in_game),
			  std::string::npos)
			<< ash.seen;
		EXPECT_NE(wait_for(ash, "state 2\n", 30000, in_game), std::string::npos) << ash.seen;
	}
}

} // namespace
