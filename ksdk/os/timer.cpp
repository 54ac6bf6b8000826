#include "ksdk/os/timer.h"

#include "platform/plat_time.h"

float frame_time = 1.0f / 120.0f;
int game_ms_total = 0;

namespace {
uint64_t last_us = 0;
}

void timer_init()
{
	last_us = plat_time_us();
}

void frametime_update()
{
	uint64_t now = plat_time_us();
	double dt = (double)(now - last_us) / 1e6;
	if (dt < 1.0 / 120.0) {
		plat_sleep_ms((int)((1.0 / 120.0 - dt) * 1000.0));
		now = plat_time_us();
		dt = (double)(now - last_us) / 1e6;
	}
	last_us = now;
	if (dt < 1.0 / 120.0)
		dt = 1.0 / 120.0;
	if (dt > 0.25)
		dt = 0.25;
	frame_time = (float)dt;
	game_ms_total += (int)(dt * 1000.0);
}
