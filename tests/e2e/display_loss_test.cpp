// The built program in a window on an X server of the test's own, and the
// ends a person meets at the edges: the display goes away under the game (a
// logout, a remote display that dropped), or the program is told to stop
// (SIGTERM) while its fatal error box waits for a person. Either way the
// program ends within seconds, having saved what it saves.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/plat_time.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace {

// A virtual X server on a display number it picks free itself (-displayfd),
// ended by end() or with the test.
struct XServer {
	pid_t pid = -1;
	std::string display; // ":N", empty when the server did not start

	XServer()
	{
		int fds[2];
		if (pipe(fds) != 0)
			return;
		pid = fork();
		if (pid == 0) {
			close(fds[0]);
			const int quiet = open("/dev/null", O_WRONLY);
			dup2(quiet, 1);
			dup2(quiet, 2);
			const std::string fd = std::to_string(fds[1]);
			execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
			       (char *)nullptr);
			_exit(127);
		}
		close(fds[1]);
		// The server writes its number once it takes connections.
		std::string number;
		const uint32_t end = plat_time_ms() + 60000;
		while (pid > 0 && (int32_t)(end - plat_time_ms()) > 0) {
			pollfd p = {fds[0], POLLIN, 0};
			if (poll(&p, 1, 100) <= 0)
				continue;
			char c;
			if (read(fds[0], &c, 1) != 1)
				break;
			if (c == '\n') {
				display = ":" + number;
				break;
			}
			number += c;
		}
		close(fds[0]);
	}
	void end()
	{
		if (pid > 0) {
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
		}
		pid = -1;
	}
	~XServer() { end(); }
};

std::string read_text(const std::string &path)
{
	std::ifstream in(path);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The child processes of a process, from each process's parent in /proc.
std::vector<pid_t> children_of(pid_t parent)
{
	std::vector<pid_t> found;
	DIR *d = opendir("/proc");
	if (!d)
		return found;
	while (dirent *e = readdir(d)) {
		const pid_t pid = (pid_t)atoi(e->d_name);
		if (pid <= 0)
			continue;
		std::string stat = read_text("/proc/" + std::string(e->d_name) + "/stat");
		const size_t close_paren = stat.rfind(')');
		if (close_paren == std::string::npos)
			continue;
		// ") S ppid ..."
		if (atoi(stat.c_str() + close_paren + 4) == parent)
			found.push_back(pid);
	}
	closedir(d);
	return found;
}

bool process_gone(pid_t pid)
{
	const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
	const size_t close_paren = stat.rfind(')');
	return close_paren == std::string::npos || stat.compare(close_paren, 3, ") Z") == 0;
}

// A game folder with the program installed, in a small window, and a console
// script of the game's own in it.
::testing::AssertionResult prepare(const TempDir &folder, const std::string &script, const std::string &text)
{
	folder.write("bramblecort/settings.ini", "[Software\\Kestrine\\Bramblecort]\nWindowed = dword:1\n"
						 "Resolution Width = dword:320\nResolution Height = dword:240\n");
	if (::testing::AssertionResult installed = e2e::install_program(folder); !installed)
		return installed;
	folder.write("game/" + script, text);
	return ::testing::AssertionSuccess();
}

// The console history is written by the exit handlers: dated 1970 now, a later
// date shows that they ran.
void date_history_back(const TempDir &folder)
{
	const struct timespec old_times[2] = {{0, 0}, {0, 0}};
	utimensat(AT_FDCWD, folder.file("game/console_history").c_str(), old_times, 0);
}

bool history_saved(const TempDir &folder)
{
	struct stat st;
	return stat(folder.file("game/console_history").c_str(), &st) == 0 && st.st_mtim.tv_sec > 0;
}

const char *const LOST = "The connection to the display was lost";
const char *const LEFT_WAITING = "did not end";

// The X server ends under the running game. The game's script renamed the
// player (kept only by a quit's save) and then set the update rate (written to
// the settings file at once: the sign that the game runs). The X library's
// exit used to destroy the window on the dead connection and spin there for
// ever, SIGTERM unheard; the game now saves and ends within seconds.
TEST(EdgeEnds, TheGameEndsAndSavesWhenItsDisplayGoes)
{
	struct Case {
		const char *where;
		std::vector<std::string> args;
		const char *script; // run at the start of the game or of the level
	};
	const Case cases[] = {
		{"at the main menu", {}, "gamestart.txt"},
		{"playing a level", {"-level", "demo01"}, "levelstart.txt"},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.where);
		TempDir folder;
		ASSERT_TRUE(prepare(folder, k.script, "name Wrenfield\nrate 12345\n"));
		XServer x;
		ASSERT_FALSE(x.display.empty()) << "no X server (tools/setup.sh --tests installs Xvfb)";
		e2e::Proc game = e2e::run_program("bramblecort", k.args, folder.path(), folder.file("game"), x.display);
		ASSERT_GT(game.pid, 0);
		const std::string sign = "UpdateRate = dword:12345";
		for (int i = 0; i < 1200 && folder.read("bramblecort/settings.ini").find(sign) == std::string::npos; i++)
			plat_sleep_ms(100);
		ASSERT_NE(folder.read("bramblecort/settings.ini").find(sign), std::string::npos);
		ASSERT_EQ(waitpid(game.pid, nullptr, WNOHANG), 0);
		date_history_back(folder);

		x.end();
		EXPECT_EQ(e2e::wait_exit(game.pid, 60000), 1);
		game.pid = -1;
		e2e::wait_for(game, "\n", 0);
		EXPECT_NE(game.seen.find(LOST), std::string::npos) << game.seen;
		EXPECT_EQ(game.seen.find(LEFT_WAITING), std::string::npos) << game.seen;
		// The quit's save: the player's settings with the new name; and the
		// exit handlers ran to their end.
		const std::string players = folder.read("game/data/players.cfg");
		EXPECT_EQ(players.substr(1, 10), std::string("Wrenfield\0", 10));
		EXPECT_TRUE(history_saved(folder));
	}
}

// A start place inside rock: the player cannot be made, and the fatal error
// box (a real one, on the X server) waits for a person. SIGTERM, or the display
// going, ends the program as the box's OK would (exit code 1, the exit handlers
// run), and the box goes with it. SIGTERM used to go unheard while the box was
// up.
TEST(EdgeEnds, TheFatalBoxEndsOnSigtermAndWhenTheDisplayGoes)
{
	for (const bool by_signal : {true, false}) {
		SCOPED_TRACE(by_signal ? "SIGTERM" : "the display going");
		TempDir folder;
		ASSERT_TRUE(prepare(folder, "gamestart.txt", ""));
		XServer x;
		ASSERT_FALSE(x.display.empty()) << "no X server (tools/setup.sh --tests installs Xvfb)";
		e2e::Proc game = e2e::run_program("bramblecort", {"-level", "demo01", "-startpos", "1,5000;1,5000;1,5000"},
						  folder.path(), folder.file("game"), x.display);
		ASSERT_GT(game.pid, 0);
		ASSERT_NE(e2e::wait_for(game, "Failure to create player", 120000), std::string::npos) << game.seen;
		// The box shows in a process of its own.
		std::vector<pid_t> box;
		for (int i = 0; i < 600 && (box = children_of(game.pid)).empty(); i++)
			plat_sleep_ms(100);
		ASSERT_EQ(box.size(), 1u) << game.seen;
		ASSERT_EQ(waitpid(game.pid, nullptr, WNOHANG), 0);
		date_history_back(folder);

		if (by_signal)
			kill(game.pid, SIGTERM);
		else
			x.end();
		EXPECT_EQ(e2e::wait_exit(game.pid, 60000), 1) << game.seen;
		game.pid = -1;
		EXPECT_TRUE(history_saved(folder));
		for (int i = 0; i < 100 && !process_gone(box[0]); i++)
			plat_sleep_ms(100);
		EXPECT_TRUE(process_gone(box[0]));
		e2e::wait_for(game, "\n", 0);
		EXPECT_EQ(game.seen.find(LEFT_WAITING), std::string::npos) << game.seen;
	}
}

} // namespace
