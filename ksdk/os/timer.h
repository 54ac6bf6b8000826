#pragma once
// High-resolution timer and frame time.
#include <cstdint>

// Duration of the last frame in seconds, clamped to 1/120 .. 0.25.
extern float frame_time;
// Milliseconds of game time for animated bitmaps; stops while paused.
extern int game_ms_total;

void timer_init();
// Measures the last frame, sleeps once when it was shorter than the minimum,
// clamps it and advances the clocks.
void frametime_update();
