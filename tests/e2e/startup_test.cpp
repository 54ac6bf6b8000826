// Runs the real program as a server administrator would: started from a
// terminal with no display and no sound, stopped with Ctrl+C.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <vector>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/plat_time.h"
#include "tests/support/test_support.h"

namespace {

struct Child {
	pid_t pid = -1;
	int out = -1; // the child's stdout and stderr
};

Child start(const std::vector<std::string> &args, const std::string &config_home)
{
	int pipefd[2];
	if (pipe(pipefd) != 0)
		return {};
	pid_t pid = fork();
	if (pid == 0) {
		dup2(pipefd[1], 1);
		dup2(pipefd[1], 2);
		close(pipefd[0]);
		setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
		setenv("XDG_RUNTIME_DIR", config_home.c_str(), 1); // the single-instance lock
		setenv("SDL_VIDEODRIVER", "offscreen", 1);
		unsetenv("DISPLAY");
		unsetenv("WAYLAND_DISPLAY");
		std::string prog = std::string(BC_BINARY_DIR) + "/bramblecort";
		std::vector<char *> argv = {prog.data()};
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		// stdin is not a terminal and stays open but silent.
		execv(prog.c_str(), argv.data());
		_exit(127);
	}
	close(pipefd[1]);
	return {pid, pipefd[0]};
}

// Reads the child's output until the text appears or the time runs out.
bool wait_for(const Child &c, std::string *seen, const std::string &text, int ms)
{
	uint32_t end = plat_time_ms() + (uint32_t)ms;
	fcntl(c.out, F_SETFL, O_NONBLOCK);
	while ((int32_t)(end - plat_time_ms()) > 0) {
		char buf[512];
		ssize_t n = read(c.out, buf, sizeof buf);
		if (n > 0)
			seen->append(buf, (size_t)n);
		if (seen->find(text) != std::string::npos)
			return true;
		plat_sleep_ms(10);
	}
	return false;
}

int wait_exit(pid_t pid, int ms)
{
	uint32_t end = plat_time_ms() + (uint32_t)ms;
	while ((int32_t)(end - plat_time_ms()) > 0) {
		int status = 0;
		if (waitpid(pid, &status, WNOHANG) == pid)
			return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		plat_sleep_ms(10);
	}
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
	return -1;
}

TEST(EndToEnd, StartsOnTheDemoDataAndStopsCleanlyOnSignals)
{
	struct Case {
		std::vector<std::string> args;
		int sig;
	};
	const Case cases[] = {
		{{"-dedicated", "-port", "27123"}, SIGINT},
		{{"-dedicated"}, SIGTERM},
		{{}, SIGINT}, // a game under the offscreen video driver
	};
	for (const Case &k : cases) {
		int sig = k.sig;
		TempDir config;
		Child c = start(k.args, config.path());
		ASSERT_GT(c.pid, 0);
		std::string out;
		if (k.args.empty()) {
			// A game prints its console to the overlay, not the terminal: give
			// it time to run frames, and it must still be running.
			wait_for(c, &out, "\x01never", 1500);
			ASSERT_EQ(waitpid(c.pid, nullptr, WNOHANG), 0) << out;
		} else {
			ASSERT_TRUE(wait_for(c, &out, "-- Bramblecort Initialized --", 10000)) << out;
		}
		kill(c.pid, sig);
		EXPECT_EQ(wait_exit(c.pid, 10000), 0) << out;
		close(c.out);
		// Start-up wrote only the version values to a fresh settings file.
		std::string settings = config.read("bramblecort/settings.ini");
		EXPECT_NE(settings.find("Major = dword:1"), std::string::npos) << settings;
		EXPECT_EQ(settings.find("ForcePort"), std::string::npos) << settings;
	}
}

} // namespace
