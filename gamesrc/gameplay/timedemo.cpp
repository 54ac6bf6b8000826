#include "gamesrc/gameplay/timedemo.h"

int timing_mode = 0;
void timedemo_cmdline(const char *level_name)
{
	if (level_name)
		timing_mode = 2;
}
void frameratetest_cmdline(const char *level_name)
{
	if (level_name)
		timing_mode = 3;
}
void timedemo_do_frame(int) {}
