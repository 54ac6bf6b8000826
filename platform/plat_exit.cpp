#include "platform/plat_exit.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {
std::vector<PlatExitHandler> &handlers()
{
	// Never destroyed: the handlers run from the runtime's exit, after static
	// objects made later than the first registration are gone.
	static auto *list = new std::vector<PlatExitHandler>;
	return *list;
}
bool runner_registered = false;
bool exiting = false;
PlatExitHook exit_hook = nullptr;

void run_at_exit()
{
	exiting = true;
	plat_run_exit_handlers();
}
} // namespace

void plat_atexit(PlatExitHandler fn)
{
	if (!runner_registered) {
		runner_registered = true;
		std::atexit(run_at_exit);
	}
	handlers().push_back(fn);
}

void plat_run_exit_handlers()
{
	auto &list = handlers();
	while (!list.empty()) {
		PlatExitHandler fn = list.back();
		list.pop_back();
		fn();
	}
}

bool plat_exiting()
{
	return exiting;
}

void plat_set_exit_hook(PlatExitHook hook)
{
	exit_hook = hook;
}

void plat_exit(int code)
{
	if (exit_hook) {
		exit_hook(code);
	}
	exiting = true;
	std::exit(code);
}
