// Hosting with real processes on 127.0.0.1: a dedicated server started on a
// game folder of its own with a settings file that sets a remote-console
// password, and two headless games that join it. The server prints its
// settings without the password; one game asks for the remote console and
// kicks the other; address bans typed at the server are kept in
// "banlist.txt" and hold after a restart.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/dedicated_settings_writer.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace hosting_e2e {

using e2e::Proc;
using e2e::wait_for;

const char *const RCON_PASSWORD = "swordfish";

// The server: the program in a child process rooted in its folder, its
// terminal on pipes.
Proc start_server(const TempDir &folder, uint16_t port)
{
	return e2e::run_game_child(folder.path(), nullptr, {"-dedicated", "demo", "-port", std::to_string(port)}, {},
				   true);
}

// ---- the games ----

int last_state = -1;
int console_seen = 0;
int frames_in_game = 0;
// Role 1 asks for the remote console and, once granted, kicks Birch; role 0
// only plays.
int role = 0;

int report_frame()
{
	const int ran = gamestate_process();
	const int now = gamestate_current();
	if (now != last_state) {
		printf("state %d\n", now);
		last_state = now;
	}
	if (now == GS_IN_GAME && role == 1) {
		frames_in_game++;
		if (frames_in_game == 20)
			console_execute((std::string("rcon_request ") + RCON_PASSWORD).c_str());
		if (frames_in_game == 80)
			console_execute("rcon kick Birch");
	}
	const int lines = console_current_line();
	if (lines < console_seen)
		console_seen = 0;
	for (; console_seen < lines; console_seen++)
		printf("console: %s\n", console_line(console_seen).text);
	fflush(stdout);
	return ran;
}

Proc start_game(const TempDir &folder, uint16_t server_port, uint16_t port, int game_role)
{
	return e2e::run_game_child(folder.path(), report_frame,
				   {"-connect", "127.0.0.1:" + std::to_string(server_port), "-port", std::to_string(port)},
				   [game_role] { role = game_role; });
}

void make_game_folder(const TempDir &folder, const char *name)
{
	ASSERT_TRUE(e2e::copy_demo_packs(folder));
	ASSERT_EQ(mkdir(folder.file("data").c_str(), 0755), 0);
	folder.write("data/players.cfg", e2e::players_cfg(name));
}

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

// Ends every process still running when the test leaves early.
struct Reaper {
	std::vector<Proc *> procs;
	~Reaper()
	{
		for (Proc *p : procs)
			end(*p, SIGKILL);
	}
};

void type(Proc &p, const std::string &line)
{
	ASSERT_EQ(write(p.in, line.data(), line.size()), (ssize_t)line.size());
}

TEST(Hosting, RemoteConsoleKicksAndAddressBansLastAcrossARestart)
{
	const uint16_t port = e2e::free_port(1100), ash_port = e2e::free_port(1200), birch_port = e2e::free_port(1300);
	ASSERT_TRUE(port && ash_port && birch_port && ash_port != port && birch_port != port && ash_port != birch_port);
	TempDir server_folder, ash_folder, birch_folder;
	ASSERT_TRUE(e2e::copy_demo_packs(server_folder));
	dedicated_settings::Block block;
	block.server_name = "Hosting test";
	block.password = "";
	block.rcon_password = RCON_PASSWORD;
	server_folder.write("dedicated_server.txt", dedicated_settings::write({block}));
	make_game_folder(ash_folder, "Ash");
	make_game_folder(birch_folder, "Birch");

	Proc server, birch, ash, again, refused;
	Reaper reaper{{&server, &birch, &ash, &again, &refused}};
	server = start_server(server_folder, port);
	ASSERT_GT(server.pid, 0);
	ASSERT_NE(wait_for(server, "Hosting level dm_bramble.bcl", 60000), std::string::npos) << server.seen;
	for (const char *line : {"Using game mode 'demo' in dedicated_server.txt", "Server name: Hosting test",
				 "Game type: DM (0)", "Level: dm_bramble.bcl"})
		EXPECT_NE(server.seen.find(line), std::string::npos) << line << "\n" << server.seen;

	birch = start_game(birch_folder, port, birch_port, 0);
	ASSERT_GT(birch.pid, 0);
	ASSERT_NE(wait_for(birch, "state 11\n", 60000), std::string::npos) << birch.seen << server.seen;
	ash = start_game(ash_folder, port, ash_port, 1);
	ASSERT_GT(ash.pid, 0);
	ASSERT_NE(wait_for(ash, "state 11\n", 60000), std::string::npos) << ash.seen << server.seen;

	// Ash gets the remote console and kicks Birch through it.
	EXPECT_NE(wait_for(server, "rcon granted to Ash", 30000), std::string::npos) << server.seen;
	EXPECT_NE(wait_for(ash, "Ash was granted rcon", 30000), std::string::npos) << ash.seen;
	EXPECT_NE(wait_for(server, "Kicking player Birch", 30000), std::string::npos) << server.seen;
	EXPECT_NE(wait_for(birch, "kicked", 30000), std::string::npos) << birch.seen;
	end(ash, SIGTERM);
	end(birch, SIGTERM);

	// Bans typed at the server are written when it quits.
	type(server, "ban_ip 10.1.*\n");
	EXPECT_NE(wait_for(server, "Banning IP : 10.1.*", 10000), std::string::npos) << server.seen;
	type(server, "ban_ip 127.0.0.*\n");
	EXPECT_NE(wait_for(server, "Banning IP : 127.0.0.*", 10000), std::string::npos) << server.seen;
	type(server, "quit\n");
	EXPECT_EQ(e2e::wait_exit(server.pid, 20000), 0) << server.seen;
	server.pid = -1;
	EXPECT_EQ(server.seen.find(RCON_PASSWORD), std::string::npos) << "the password is never shown\n" << server.seen;
	end(server, SIGKILL);
	EXPECT_EQ(server_folder.read("banlist.txt"), "10.1.*\n127.0.0.*\n");

	// After a restart the list holds: a game from 127.0.0.1 is refused.
	again = start_server(server_folder, port);
	ASSERT_GT(again.pid, 0);
	ASSERT_NE(wait_for(again, "Hosting level dm_bramble.bcl", 60000), std::string::npos) << again.seen;
	refused = start_game(birch_folder, port, birch_port, 0);
	ASSERT_GT(refused.pid, 0);
	EXPECT_NE(wait_for(refused, "You have been banned from this server.", 60000), std::string::npos) << refused.seen;
	end(refused, SIGTERM);
	type(again, "quit\n");
	EXPECT_EQ(e2e::wait_exit(again.pid, 20000), 0) << again.seen;
	again.pid = -1;
	end(again, SIGKILL);
	EXPECT_EQ(server_folder.read("banlist.txt"), "10.1.*\n127.0.0.*\n");
}

} // namespace hosting_e2e
