#include "gamesrc/multi/net_history.h"

void NetHistory::reset()
{
	last_arrival = -1;
	count = 0;
	average_interval = 0.0f;
	shot_count = 0;
	flags = 0;
	// The playback restarts: its clock waits for the first sample.
	flags |= NET_HISTORY_CLOCK_STOPPED;
	last_clock_update = -1;
}
