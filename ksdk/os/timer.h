#pragma once
// High-resolution timer and frame time.
//
// The timer counts from timer_init on a 64-bit monotonic microsecond clock,
// so neither the frame measure nor any reading wraps while the game runs.
// The frame time is measured once per frame, held between 1/120 s and 0.25 s
// (with at most one sleep for a short frame), kept in a 16-frame history for
// the frame-rate readout, and advances the game and real clocks.
#include <cstdint>

// Duration of the last frame in seconds after the clamp; what every
// simulation step uses.
extern float frame_time;
// The last frame as the clock measured it (after the pacing sleep, before the
// clamp), and whether it came in shorter than frame_time_min and was held to
// the floor: a timing run's wall-clock rate and its count of floored frames.
extern float frame_time_measured;
extern bool frame_time_held;
// Average frame rate over the history.
extern float frames_per_second;
// Frames measured so far.
extern int frame_count;
// Running total of frame milliseconds, held while the total-pause count is
// above 0; the clock of animated bitmaps.
extern int game_ms_total;
extern float frame_time_min;
extern float frame_time_max;
constexpr int FRAME_TIME_HISTORY = 16;
extern float frame_time_history[FRAME_TIME_HISTORY];
// Next history slot to write, -1 while the history is empty.
extern int frame_time_history_index;
extern float frame_time_history_total;
// Processor cycles in 250 ms, measured by timer_init over the time its
// sleeps really took (0 until the measurement is done, and when the clock did
// not move; timer_cycles_to_seconds waits for it).
extern int64_t timer_cycles_per_quarter_second;

// Once: starts the clock and measures the cycle counter's rate (two 250 ms
// sleeps, on a worker of their own with the machine's clock so that start-up
// does not wait for them; in place with a test clock); registers
// timer_shutdown with the exit handlers.
void timer_init();
void timer_shutdown();
// Time since timer_init in units per second (1000 = ms, 1000000 = us), low
// 32 bits; 0 before timer_init.
int timer_get(int units);
// Microseconds since timer_init, 64-bit; 0 before timer_init.
int64_t timer_get_us();
// The low 32 bits of the processor's cycle counter (profiling).
int timer_read_cycles();
float timer_cycles_to_seconds(int cycles);

// Every frame-time value back to its start value.
void frametime_reset();
// Once per frame from the main loop: measures the last frame, sleeps once
// when it was shorter than frame_time_min, clamps it, keeps the history and
// advances the clocks.
void frametime_update();
void frametime_pause_total();
void frametime_resume_total();
// Shortest and longest of the first min(frame_count, 16) history entries;
// min starts at 1.0 and max at 0.
void frametime_history_min_max(float *min_out, float *max_out);

// Every frame advances the game and real clocks (the timestamps' clocks) by
// its milliseconds through timestamp_advance; a test puts its own function in
// its place to see the steps. Null puts timestamp_advance back.
using FrametimeClockAdvance = void (*)(int ms);
void frametime_set_clock_advance(FrametimeClockAdvance advance);

// The frame pacing's one sleep for a short frame (milliseconds of shortfall).
// A wait may end early or run past the shortfall: the frame is measured again
// after it either way. Null puts back the timer clock's sleep.
using FrametimePacingWait = void (*)(int ms);
void frametime_set_pacing_wait(FrametimePacingWait wait);

// The clock behind the timer. Tests install a fake one so that frame pacing
// can be checked without waiting; null puts back the machine's clock.
struct TimerClock {
	uint64_t (*now_us)();       // monotonic microseconds
	void (*sleep_ms)(int ms);   // the frame pacing's sleep
	uint64_t (*cycles)();       // the processor's cycle counter
};
void timer_set_clock(const TimerClock *clock);
// Whether the timer reads the machine's clock (no test clock installed).
bool timer_on_machine_clock();
// Sleeps through the timer's clock (a fake clock's sleep moves it at once).
void timer_sleep(int ms);
