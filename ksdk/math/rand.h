#pragma once
// The game's one random generator: the classic runtime linear congruential
// generator (state = state * 214013 + 2531011, value = (state >> 16) & 0x7fff), kept
// here so that seeded sequences match on every machine whatever the C library's
// own rand does.
#include <cstdint>

constexpr int OS_RAND_MAX = 32767;

// Sets the state to seed (the state is 1 before the first seeding).
void os_srand(uint32_t seed);
// The next value, 0 .. OS_RAND_MAX.
int os_rand();
// os_rand() / 32768: in [0, 32767/32768], never 1. One draw.
float math_rand_float();
// a + math_rand_float() * (b - a): one draw.
float math_rand_range(float a, float b);
