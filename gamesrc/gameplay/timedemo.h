#pragma once
// Timing runs (-timedemo, -frameratetest). (Least form until they land.)

// 0 none, 1 running, 2 timedemo requested, 3 frame-rate test requested.
extern int timing_mode;
void timedemo_cmdline(const char *level_name);
void frameratetest_cmdline(const char *level_name);
void timedemo_do_frame(int state);
