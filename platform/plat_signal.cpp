#include "platform/plat_signal.h"

#include <csignal>

namespace {
volatile sig_atomic_t quit_flag = 0;

void on_signal(int)
{
	quit_flag = 1;
}
} // namespace

void plat_signal_init()
{
	struct sigaction sa = {};
	sa.sa_handler = on_signal;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGTERM, &sa, nullptr);
	// The terminal of a server went away (a closed ssh session): end as
	// SIGTERM does, saving what is saved at exit.
	sigaction(SIGHUP, &sa, nullptr);
	// A closed terminal or a dead pipe must not kill a server mid-frame.
	signal(SIGPIPE, SIG_IGN);
}

bool plat_signal_quit_requested()
{
	return quit_flag != 0;
}

void plat_signal_clear()
{
	quit_flag = 0;
}

void plat_signal_raise_quit()
{
	quit_flag = 1;
}
