// Finding a game through our own tracker on 127.0.0.1: tracker_lite in a
// child process, the built program as a dedicated server that announces
// itself to it, and a headless game that opens Multiplayer, Join Game, gets
// the list from the tracker, pings the server and joins it. The server says
// goodbye to the tracker when it quits.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_menu.h"
#include "gamesrc/multi/server_list.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/players_cfg.h"
#include "platform/plat_net.h"
#include "platform/plat_time.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::free_port;
using e2e::Proc;
using e2e::wait_for;


void end(Proc &p, int sig)
{
	if (p.pid > 0) {
		kill(p.pid, sig);
		e2e::wait_exit(p.pid, 15000);
		p.pid = -1;
	}
	if (p.out >= 0)
		close(p.out);
	if (p.in >= 0)
		close(p.in);
	p.out = p.in = -1;
}

// ---- the game that finds the server, in a child of this test ----

int last_state = -1;
bool pushed_menu = false, asked_list = false, joined = false;

// Every frame: state changes to standard output; the way to the server list
// as the buttons would go; the server listed with its ping, then joined.
int finder_frame()
{
	const int ran = gamestate_process();
	const int now = gamestate_current();
	if (now != last_state) {
		printf("state %d\n", now);
		last_state = now;
	}
	if (now == GS_MAIN_MENU && !pushed_menu) {
		pushed_menu = true;
		gamestate_push(GS_MULTI_MENU, true, true);
	} else if (now == GS_MULTI_MENU && !asked_list && menu_multi_slide_in_done()) {
		asked_list = true;
		menu_multi_action(MULTI_MENU_JOIN);
	} else if (now == GS_SERVER_LIST && !joined) {
		for (int i = 0; i < server_list.count; i++) {
			const ServerListEntry &e = server_list.entries[i];
			if (e.ping < 0 || !e.name[0])
				continue;
			printf("listed %s ping %d players %d/%d level %s\n", e.name, e.ping, e.players, e.max_players,
			       e.level);
			server_list.selected = i;
			joined = server_list_join();
			printf("join %s\n", joined ? "sent" : "refused");
			break;
		}
	}
	fflush(stdout);
	return ran;
}

using e2e::players_cfg;

Proc start_finder(const TempDir &folder, uint16_t port, uint16_t tracker_port)
{
	return e2e::run_game_child(folder.path(), finder_frame,
				   {"-port", std::to_string(port), "-trackerip", "127.0.0.1:" + std::to_string(tracker_port)});
}

TEST(TrackerEndToEnd, AServerAnnouncedToOurTrackerIsListedPingedAndJoined)
{
	const uint16_t tracker_port = free_port(0), server_port = free_port(100), game_port = free_port(200);
	ASSERT_TRUE(tracker_port && server_port && game_port);
	ASSERT_TRUE(tracker_port != server_port && game_port != server_port && game_port != tracker_port);
	TempDir tracker_home, server_home, folder;
	Proc tracker = e2e::run_program("tracker_lite", {"-port", std::to_string(tracker_port)}, tracker_home.path());
	ASSERT_GT(tracker.pid, 0);
	ASSERT_NE(wait_for(tracker, "tracker_lite on 127.0.0.1:" + std::to_string(tracker_port), 20000),
		  std::string::npos)
		<< tracker.seen;

	ASSERT_TRUE(e2e::install_program(server_home));
	Proc server = e2e::run_program("bramblecort",
			  {"-dedicated", "-port", std::to_string(server_port), "-trackerip",
			   "127.0.0.1:" + std::to_string(tracker_port)},
			  server_home.path(), server_home.file("game"));
	ASSERT_GT(server.pid, 0);
	ASSERT_NE(wait_for(server, "Hosting level dm_bramble.bcl", 60000), std::string::npos) << server.seen;
	const std::string server_at = "127.0.0.1:" + std::to_string(server_port);
	ASSERT_NE(wait_for(tracker, "heartbeat from " + server_at, 30000), std::string::npos) << tracker.seen;

	ASSERT_TRUE(e2e::copy_demo_packs(folder));
	ASSERT_EQ(mkdir(folder.file("data").c_str(), 0755), 0);
	folder.write("data/players.cfg", players_cfg("Hazel"));
	Proc game = start_finder(folder, game_port, tracker_port);
	ASSERT_GT(game.pid, 0);
	const size_t listed = wait_for(game, "listed ", 60000);
	ASSERT_NE(listed, std::string::npos) << game.seen;
	int ping = -1, players = -1, max_players = -1;
	const std::string line = game.seen.substr(listed, game.seen.find('\n', listed) - listed);
	ASSERT_NE(line.find(" ping "), std::string::npos) << line;
	ASSERT_NE(line.find(" level "), std::string::npos) << line;
	sscanf(line.c_str() + line.find(" ping "), " ping %d players %d/%d", &ping, &players, &max_players);
	EXPECT_GE(ping, 0) << line;
	// The level's name as the server runs it.
	EXPECT_EQ(line.substr(line.find(" level ") + 7), "Bramble Halls") << line;
	EXPECT_EQ(players, 0) << line;
	EXPECT_GT(max_players, 0) << line;
	EXPECT_NE(wait_for(game, "join sent\n", 10000, listed), std::string::npos) << game.seen;
	EXPECT_NE(wait_for(server, "Hazel has joined\n", 60000), std::string::npos) << server.seen;
	EXPECT_NE(wait_for(game, "state 11\n", 60000, listed), std::string::npos) << game.seen;

	// The server quits: it says goodbye to the tracker.
	ASSERT_EQ(write(server.in, "quit\n", 5), 5);
	EXPECT_EQ(e2e::wait_exit(server.pid, 20000), 0) << server.seen;
	server.pid = -1;
	EXPECT_NE(wait_for(tracker, "goodbye from " + server_at, 20000), std::string::npos) << tracker.seen;
	end(game, SIGTERM);
	end(server, SIGKILL);
	end(tracker, SIGKILL);
}

} // namespace
