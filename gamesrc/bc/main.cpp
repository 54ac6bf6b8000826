// Process entry: hands the arguments to the command line and runs the game.
// A fault that escapes the main thread is written to "errorlog.txt" once, and
// the process then ends by that fault as it would without the report.
#include "gamesrc/bc/game_main.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/crash.h"

static int main_exception_filter(const PlatCrashPointers *ep)
{
	return crash_report(ep, "Bramblecort Main Thread");
}

int main(int argc, char **argv)
{
	cmdline_set_process_args(argc, argv);
	plat_crash_install(main_exception_filter);
	return game_main();
}
