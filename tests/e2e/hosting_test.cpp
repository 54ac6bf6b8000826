// Hosting with real processes on 127.0.0.1: a dedicated server started on a
// game folder of its own with a settings file that sets a remote-console
// password, and two headless games that join it. The server prints its
// settings without the password; one game asks for the remote console and
// kicks the other; address bans typed at the server are kept in
// "banlist.txt" and hold after a restart.
#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_menu.h"
#include "gamesrc/multi/server_list.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/timer.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/dedicated_settings_writer.h"
#include "tests/support/os_test_support.h"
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

// ---- keys, one tap a frame ----

// Stands for shift held over a tap of '-'.
constexpr SDL_Scancode SHIFTED_MINUS = SDL_NUM_SCANCODES;
std::deque<SDL_Scancode> taps;

// The keys that type the text (lower-case letters, digits, '.', ' ' and
// '_', the last with shift held).
void type_keys(const std::string &text)
{
	for (char c : text) {
		if (c >= 'a' && c <= 'z')
			taps.push_back((SDL_Scancode)(SDL_SCANCODE_A + (c - 'a')));
		else if (c == '0')
			taps.push_back(SDL_SCANCODE_0);
		else if (c >= '1' && c <= '9')
			taps.push_back((SDL_Scancode)(SDL_SCANCODE_1 + (c - '1')));
		else if (c == '.')
			taps.push_back(SDL_SCANCODE_PERIOD);
		else if (c == ' ')
			taps.push_back(SDL_SCANCODE_SPACE);
		else if (c == '_')
			taps.push_back(SHIFTED_MINUS);
	}
}

// The next queued tap, if any; false when none was queued.
bool tap_next()
{
	if (taps.empty())
		return false;
	if (taps.front() == SHIFTED_MINUS) {
		push_key(SDL_SCANCODE_LSHIFT, true);
		push_tap(SDL_SCANCODE_MINUS);
		push_key(SDL_SCANCODE_LSHIFT, false);
	} else {
		push_tap(taps.front());
	}
	taps.pop_front();
	return true;
}

// ---- the games ----

int last_state = -1;
int console_seen = 0;
int frames_in_game = 0;
// Role 1 types the request for the remote console at its console and, once
// granted, kicks Birch; role 0 only plays.
int role = 0;
bool granted = false, kicked = false;

int report_frame()
{
	const int ran = gamestate_process();
	const int now = gamestate_current();
	if (now != last_state) {
		printf("state %d\n", now);
		last_state = now;
	}
	if (now == GS_IN_GAME && role == 1 && !tap_next()) {
		frames_in_game++;
		if (frames_in_game == 20) {
			taps.push_back(SDL_SCANCODE_GRAVE);
			type_keys(std::string("rcon_request ") + RCON_PASSWORD);
			taps.push_back(SDL_SCANCODE_RETURN);
			taps.push_back(SDL_SCANCODE_GRAVE);
		}
		if (granted && !kicked) {
			kicked = true;
			console_execute("rcon kick Birch");
		}
	}
	const int lines = console_current_line();
	if (lines < console_seen)
		console_seen = 0;
	for (; console_seen < lines; console_seen++) {
		printf("console: %s\n", console_line(console_seen).text);
		granted = granted || strstr(console_line(console_seen).text, "was granted rcon");
	}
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

	// Ash gets the remote console and kicks Birch through it. The line Ash
	// typed stays in the console's scroll-back with the password masked
	// (changed: the line used to be kept there as typed), and no file the
	// game wrote holds the password.
	EXPECT_NE(wait_for(server, "rcon granted to Ash", 30000), std::string::npos) << server.seen;
	EXPECT_NE(wait_for(ash, "Ash was granted rcon", 30000), std::string::npos) << ash.seen;
	EXPECT_NE(wait_for(server, "Kicking player Birch", 30000), std::string::npos) << server.seen;
	EXPECT_NE(wait_for(birch, "kicked", 30000), std::string::npos) << birch.seen;
	EXPECT_NE(ash.seen.find("console: ] rcon_request ********\n"), std::string::npos) << ash.seen;
	EXPECT_EQ(ash.seen.find(RCON_PASSWORD), std::string::npos) << ash.seen;
	end(ash, SIGTERM);
	end(birch, SIGTERM);
	int files = 0;
	for (const auto &f : std::filesystem::recursive_directory_iterator(ash_folder.path())) {
		if (!f.is_regular_file())
			continue;
		files++;
		std::ifstream in(f.path(), std::ios::binary);
		const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		EXPECT_EQ(text.find(RCON_PASSWORD), std::string::npos) << f.path();
	}
	EXPECT_GT(files, 0);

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

// ---- a join from the server list, refused and then accepted ----

const char *const GAME_PASSWORD = "bramble";
uint16_t listed_port = 0;
int join_step = 0;
bool join_gone = false; // the server is ended between its listing and the join
bool listed_told = false;
std::string last_popup;

// The next step of the way a person goes, once the keys of the last one are
// typed: Multiplayer, Join Game, Add Server with the server's address, Join
// with a wrong password, OK on the refusal, Join again with the right one (or,
// with join_gone, Join once the test has ended the listed server).
void joiner_step(int now, const std::string &popup)
{
	if (join_step == 0 && now == GS_MAIN_MENU) {
		join_step = 1;
		gamestate_push(GS_MULTI_MENU, true, true);
	} else if (join_step == 1 && now == GS_MULTI_MENU && menu_multi_slide_in_done()) {
		join_step = 2;
		menu_multi_action(MULTI_MENU_JOIN);
	} else if (join_step == 2 && now == GS_SERVER_LIST && menu_join_slide_in_done() && !popup_is_active()) {
		join_step = 3;
		taps.push_back(SDL_SCANCODE_A);
	} else if (join_step == 3 && popup_is_active()) {
		join_step = 4;
		type_keys("127.0.0.1 " + std::to_string(listed_port));
		taps.push_back(SDL_SCANCODE_RETURN);
	} else if ((join_step == 4 || join_step == 7) && !popup_is_active()) {
		for (int i = 0; i < server_list.count; i++)
			if (server_list.entries[i].ping >= 0 && server_list_join_enabled(timer_get(1000))) {
				if (join_step == 4 && !listed_told) {
					listed_told = true;
					printf("listed %s\n", server_list.entries[i].name);
				}
				// The gone server's game is joined once the test has ended it.
				if (join_gone && access((e2e::game_folder + "/go").c_str(), F_OK) != 0)
					break;
				server_list.selected = i;
				taps.push_back(SDL_SCANCODE_J);
				join_step = join_gone ? 100 : join_step + 1;
				break;
			}
	} else if ((join_step == 5 || join_step == 8) && popup_is_active()) {
		type_keys(join_step == 5 ? "wrong" : GAME_PASSWORD);
		taps.push_back(SDL_SCANCODE_RETURN);
		join_step++;
	} else if (join_step == 6 && popup.find("Error Joining Game") == 0) {
		join_step = 7;
		taps.push_back(SDL_SCANCODE_RETURN);
	}
}

// Every frame: state changes and every popup that opens (title and first
// line) to standard output, then one key tap or the next step.
int joiner_frame()
{
	const int ran = gamestate_process();
	const int now = gamestate_current();
	if (now != last_state) {
		printf("state %d\n", now);
		last_state = now;
	}
	const std::string popup = popup_is_active() ? std::string(popup_title_text()) + ": " + popup_line_text(0) : "";
	if (popup != last_popup) {
		printf("popup %s\n", popup.c_str());
		last_popup = popup;
	}
	if (!tap_next())
		joiner_step(now, popup);
	fflush(stdout);
	return ran;
}

// Hazel's game folder with the server list in local-network mode (no tracker
// asked) and its first-visit note already read.
void make_list_joiner_folder(const TempDir &folder)
{
	make_game_folder(folder, "Hazel");
	folder.write("bramblecort/settings.ini", "[Software\\Kestrine\\Bramblecort]\nListLAN = dword:1\n"
						 "MultiServerListBinDerDunDat = dword:1\n"
						 "Resolution Width = dword:320\nResolution Height = dword:240\n");
}

// A player who mistyped the password joins with the right one at once, in
// the same game: the refusal leaves nothing behind that would keep the next
// join from being taken.
TEST(Hosting, AJoinRefusedForItsPasswordIsFollowedByOneThatGetsIn)
{
	const uint16_t port = e2e::free_port(1400), game_port = e2e::free_port(1500);
	ASSERT_TRUE(port && game_port && port != game_port);
	TempDir server_folder, folder;
	ASSERT_TRUE(e2e::copy_demo_packs(server_folder));
	dedicated_settings::Block block;
	block.server_name = "Locked";
	block.password = GAME_PASSWORD;
	server_folder.write("dedicated_server.txt", dedicated_settings::write({block}));
	make_list_joiner_folder(folder);

	Proc server, game;
	Reaper reaper{{&server, &game}};
	server = start_server(server_folder, port);
	ASSERT_GT(server.pid, 0);
	ASSERT_NE(wait_for(server, "Hosting level dm_bramble.bcl", 60000), std::string::npos) << server.seen;
	game = e2e::run_game_child(folder.path(), joiner_frame, {"-port", std::to_string(game_port)},
				   [port] { listed_port = port; });
	ASSERT_GT(game.pid, 0);
	const size_t refused = wait_for(game, "popup Error Joining Game: ", 60000);
	ASSERT_NE(refused, std::string::npos) << game.seen << server.seen;
	EXPECT_NE(game.seen.find("The password you supplied doesn't match the game password.", refused),
		  std::string::npos)
		<< game.seen;
	EXPECT_NE(wait_for(game, "state 11\n", 60000, refused), std::string::npos) << game.seen << server.seen;
	EXPECT_NE(wait_for(server, "Hazel has joined", 10000), std::string::npos) << server.seen;
	end(game, SIGTERM);
	type(server, "quit\n");
	EXPECT_EQ(e2e::wait_exit(server.pid, 20000), 0) << server.seen;
	server.pid = -1;
	// Joined once, by the second request: no record left waiting.
	EXPECT_EQ(server.seen.find("could not be formed"), std::string::npos) << server.seen;
}

// A join from the list to a server that has gone since it was listed is
// asked again and then given up with a popup that says so, instead of
// "Joining ..." for good.
TEST(Hosting, AJoinThatGetsNoAnswerEndsWithAPopup)
{
	const uint16_t port = e2e::free_port(1600), game_port = e2e::free_port(1700);
	ASSERT_TRUE(port && game_port && port != game_port);
	TempDir server_folder, folder;
	ASSERT_TRUE(e2e::copy_demo_packs(server_folder));
	server_folder.write("dedicated_server.txt", dedicated_settings::write({dedicated_settings::Block{}}));
	make_list_joiner_folder(folder);
	Proc server, game;
	Reaper reaper{{&server, &game}};
	server = start_server(server_folder, port);
	ASSERT_GT(server.pid, 0);
	ASSERT_NE(wait_for(server, "Hosting level dm_bramble.bcl", 60000), std::string::npos) << server.seen;
	game = e2e::run_game_child(folder.path(), joiner_frame, {"-port", std::to_string(game_port)}, [port] {
		listed_port = port;
		join_gone = true;
	});
	ASSERT_GT(game.pid, 0);
	ASSERT_NE(wait_for(game, "listed Bramble server\n", 60000), std::string::npos) << game.seen;
	end(server, SIGKILL);
	folder.write("go", "");
	const size_t joining = game.seen.size();
	const size_t given_up = wait_for(game, "popup Error Joining Game: No answer from the server at 127.0.0.1:" +
						       std::to_string(port),
					 60000, joining);
	EXPECT_NE(given_up, std::string::npos) << game.seen;
	EXPECT_EQ(game.seen.find("state 11\n", joining), std::string::npos) << game.seen;
	end(game, SIGTERM);
}

} // namespace hosting_e2e
