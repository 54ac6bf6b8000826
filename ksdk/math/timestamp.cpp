#include "ksdk/math/timestamp.h"

#include "ksdk/math/rand.h"

int game_clock = 1;
int real_clock = 1;
int game_clock_pause_count = 0;

void timestamp_advance(int ms)
{
	if (game_clock_pause_count == 0)
		game_clock = timestamp_wrap_add(game_clock, ms);
	real_clock = timestamp_wrap_add(real_clock, ms);
}

void timestamp_pause_game_clock()
{
	game_clock_pause_count++;
}

void timestamp_resume_game_clock()
{
	game_clock_pause_count--;
}

void Timestamp::set_random(int min, int max)
{
	int r = os_rand();
	// The span is computed wide so that extreme bounds cannot overflow, and a
	// reversed range cannot divide by zero.
	long long span = (long long)max - min + 1;
	set(span > 0 ? (int)(min + r % span) : min);
}
