#pragma once
// Monotonic time and sleeping, our layer in place of the Windows timer calls.
#include <cstdint>

// Microseconds on a monotonic clock since an arbitrary start; never wraps in practice.
uint64_t plat_time_us();
// Milliseconds on the same clock, truncated to 32 bits (the game's timeGetTime).
uint32_t plat_time_ms();
void plat_sleep_ms(int ms);
