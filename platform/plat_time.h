#pragma once
// Monotonic time and sleeping, our layer in place of the Windows timer calls.
#include <cstdint>

// Microseconds on a monotonic clock since an arbitrary start; never wraps in practice.
uint64_t plat_time_us();
// Milliseconds on the same clock, truncated to 32 bits (the game's timeGetTime).
uint32_t plat_time_ms();
void plat_sleep_ms(int ms);
// The processor's cycle counter (profiling only; its rate is measured by the timer).
uint64_t plat_cycles();
// The local date as "mm/dd/yy" (eight characters and a NUL).
void plat_date_text(char out[9]);
// The local date and time as "Sun Dec 13 20:04:09 2026": weekday, month, the
// day padded with a space to two places, the time and the year (24 characters
// and a NUL; English names whatever the locale).
void plat_local_time_text(char out[25]);
