// Process entry: hands the arguments to the command line and runs the game.
#include "gamesrc/bc/game_main.h"
#include "ksdk/os/cmdline.h"

int main(int argc, char **argv)
{
	cmdline_set_process_args(argc, argv);
	return game_main();
}
