/*
 * Each draw advances one shared state, so adding, removing or reordering draws changes the values
 * that later callers get.
 */
#include "ksdk/math/rand.h"

namespace {
uint32_t rand_state = 1;
}

void os_srand(uint32_t seed)
{
	rand_state = seed;
}

int os_rand()
{
	rand_state = rand_state * 214013u + 2531011u;
	return (int)((rand_state >> 16) & 0x7fff);
}

float math_rand_float()
{
	return float(os_rand()) / 32768.0f;
}

float math_rand_range(float a, float b)
{
	return a + math_rand_float() * (b - a);
}
