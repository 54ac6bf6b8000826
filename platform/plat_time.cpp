#include "platform/plat_time.h"

#include <ctime>
#include <cerrno>

uint64_t plat_time_us()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

uint32_t plat_time_ms()
{
	return (uint32_t)(plat_time_us() / 1000u);
}

void plat_sleep_ms(int ms)
{
	if (ms <= 0)
		return;
	timespec req{ms / 1000, (long)(ms % 1000) * 1000000L};
	timespec rem;
	while (nanosleep(&req, &rem) != 0 && errno == EINTR)
		req = rem;
}
