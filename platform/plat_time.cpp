/*
 * Reads clocks, sleeps and writes the date as text. Intervals use the monotonic clock, which
 * setting the system date does not move, while the text functions use the wall clock.
 */
#include "platform/plat_time.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

uint64_t plat_time_us()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

uint32_t plat_time_ms()
{
	// Wraps after about 49.7 days, so compare two values by unsigned subtraction.
	return (uint32_t)(plat_time_us() / 1000u);
}

void plat_sleep_ms(int ms)
{
	if (ms <= 0)
		return;
	// 1500 ms becomes 1 s and 500000000 ns; the nanoseconds must stay below one second.
	timespec req{ms / 1000, (long)(ms % 1000) * 1000000L};
	timespec rem;
	// A signal ends the sleep early, and rem holds what is left to wait.
	while (nanosleep(&req, &rem) != 0 && errno == EINTR)
		req = rem;
}

uint64_t plat_cycles()
{
#if defined(__x86_64__) || defined(__i386__)
	// Counts ticks here but nanoseconds in the other branch.
	return __rdtsc();
#else
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
	return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
#endif
}

void plat_date_text(char out[9])
{
	time_t now = time(nullptr);
	tm local;
	if (!localtime_r(&now, &local)) {
		snprintf(out, 9, "00/00/00");
		return;
	}
	// tm_year counts from 1900: 126 is 2026, written as 26.
	snprintf(out, 9, "%02u/%02u/%02u", (unsigned)(local.tm_mon + 1) % 100u, (unsigned)local.tm_mday % 100u,
		 (unsigned)(local.tm_year + 1900) % 100u);
}

void plat_local_time_text(char out[25])
{
	static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
	static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
					     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
	time_t now = time(nullptr);
	tm local;
	// The weekday and month are checked because they index the name tables below.
	if (!localtime_r(&now, &local) || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
	    local.tm_mon > 11 || local.tm_year + 1900 > 9999 || local.tm_year + 1900 < 0) {
		snprintf(out, 25, "Thu Jan  1 00:00:00 1970");
		return;
	}
	// Every field is held to its width, so the text always fills 24 characters.
	snprintf(out, 25, "%.3s %.3s %2u %02u:%02u:%02u %04u", days[local.tm_wday], months[local.tm_mon],
		 (unsigned)local.tm_mday % 100u, (unsigned)local.tm_hour % 100u, (unsigned)local.tm_min % 100u,
		 (unsigned)local.tm_sec % 100u, (unsigned)(local.tm_year + 1900) % 10000u);
}
