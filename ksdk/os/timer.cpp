#include "ksdk/os/timer.h"

#include "ksdk/math/timestamp.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ksdk/os/os.h"
#include "platform/plat_exit.h"
#include "platform/plat_time.h"

float frame_time = 1.0f / 30.0f;
float frame_time_measured = 1.0f / 30.0f;
bool frame_time_held = false;
float frames_per_second = 30.0f;
int frame_count = 0;
int game_ms_total = 0;
float frame_time_min = 1.0f / 120.0f;
float frame_time_max = 0.25f;
float frame_time_history[FRAME_TIME_HISTORY];
int frame_time_history_index = -1;
float frame_time_history_total = 0.0f;
int64_t timer_cycles_per_quarter_second = 0;

namespace {

void sleep_through_os(int ms)
{
	os_sleep(ms);
}

const TimerClock machine_clock = {plat_time_us, sleep_through_os, plat_cycles};
TimerClock timer_clock = machine_clock;

bool timer_initialised = false;
std::mutex count_lock;
uint64_t base_count = 0;
uint64_t last_count = 0;

bool frametime_started = false;
int64_t last_reading = 0;
int total_pause_count = 0;

// Microseconds since the base count. A clock that reads lower than before
// restarts the timer from 0.
uint64_t elapsed_us()
{
	std::lock_guard<std::mutex> hold(count_lock);
	uint64_t now = timer_clock.now_us();
	if (now < last_count)
		base_count = now;
	last_count = now;
	return now - base_count;
}

// The frame's length in seconds from the previous reading to now.
float frame_length(int64_t now)
{
	int64_t us = now >= last_reading ? now - last_reading : now;
	return (float)((double)us * 1e-6);
}

FrametimeClockAdvance clock_advance = timestamp_advance;
FrametimePacingWait pacing_wait = nullptr;

// The cycle-rate measurement: two 250 ms sleeps between three readings.
// Its state is never freed: a worker still sleeping when the program exits
// must not wake to a destroyed lock.
struct Calibration {
	std::mutex lock;
	std::condition_variable done;
	bool running = false;
};
Calibration &calibration = *new Calibration;

void calibrate(TimerClock clock)
{
	// The rate is taken over the time the sleeps really lasted, as the
	// monotonic clock saw it: on a busy machine a 250 ms sleep can last
	// seconds. 64 bits and a 128-bit product: seconds of a fast processor's
	// cycles fit neither a 32-bit count nor, times the microseconds of a
	// quarter second, a 64-bit one.
	const uint64_t t0 = clock.now_us();
	const uint64_t c0 = clock.cycles();
	clock.sleep_ms(250);
	(void)clock.cycles();
	clock.sleep_ms(250);
	const uint64_t c2 = clock.cycles();
	const uint64_t t2 = clock.now_us();
	// A clock that did not move measures nothing: the rate stays unknown (0).
	const int64_t per_quarter =
		t2 > t0 ? (int64_t)((unsigned __int128)(c2 - c0) * 250000u / (t2 - t0)) : 0;
	std::lock_guard<std::mutex> hold(calibration.lock);
	std::atomic_ref<int64_t>(timer_cycles_per_quarter_second).store(per_quarter);
	calibration.running = false;
	calibration.done.notify_all();
}

void advance_clocks(int ms)
{
	if (clock_advance)
		clock_advance(ms);
}

} // namespace

void frametime_set_clock_advance(FrametimeClockAdvance advance)
{
	clock_advance = advance ? advance : timestamp_advance;
}

void frametime_set_pacing_wait(FrametimePacingWait wait)
{
	pacing_wait = wait;
}

void timer_set_clock(const TimerClock *c)
{
	timer_clock = c ? *c : machine_clock;
	std::lock_guard<std::mutex> hold(count_lock);
	base_count = last_count = timer_clock.now_us();
}

bool timer_on_machine_clock()
{
	return timer_clock.now_us == machine_clock.now_us;
}

void timer_sleep(int ms)
{
	timer_clock.sleep_ms(ms);
}

void timer_init()
{
	if (timer_initialised)
		return;
	{
		std::lock_guard<std::mutex> hold(count_lock);
		base_count = timer_clock.now_us();
		last_count = timer_clock.now_us();
	}
	// The cycle counter's rate, for profiling readouts only: half a second
	// of sleeping is no reason to hold up start-up, so the machine's clock is
	// measured on a worker of its own (left to run out at exit). A test
	// clock moves only when the test moves it, so it is measured in place.
	{
		std::lock_guard<std::mutex> hold(calibration.lock);
		calibration.running = true;
	}
	if (timer_on_machine_clock())
		std::thread(calibrate, timer_clock).detach();
	else
		calibrate(timer_clock);
	timer_initialised = true;
	plat_atexit(timer_shutdown);
}

void timer_shutdown()
{
	timer_initialised = false;
}

int timer_get(int units)
{
	if (!timer_initialised)
		return 0;
	uint64_t us = elapsed_us();
	__int128 scaled = (__int128)us * units / 1000000;
	return (int)(uint32_t)(uint64_t)scaled;
}

int64_t timer_get_us()
{
	if (!timer_initialised)
		return 0;
	return (int64_t)elapsed_us();
}

int timer_read_cycles()
{
	return (int)(uint32_t)timer_clock.cycles();
}

float timer_cycles_to_seconds(int cycles)
{
	int64_t per_quarter;
	{
		std::unique_lock<std::mutex> hold(calibration.lock);
		calibration.done.wait(hold, [] { return !calibration.running; });
		per_quarter = std::atomic_ref<int64_t>(timer_cycles_per_quarter_second).load();
	}
	if (per_quarter == 0)
		return 0.0f;
	return (float)cycles / (float)per_quarter * 0.25f;
}

void frametime_reset()
{
	frame_time = 1.0f / 30.0f;
	frame_time_measured = 1.0f / 30.0f;
	frame_time_held = false;
	frames_per_second = 30.0f;
	frame_count = 0;
	game_ms_total = 0;
	frame_time_min = 1.0f / 120.0f;
	frame_time_max = 0.25f;
	for (float &h : frame_time_history)
		h = 0.0f;
	frame_time_history_index = -1;
	frame_time_history_total = 0.0f;
	last_reading = 0;
	total_pause_count = 0;
}

void frametime_update()
{
	if (!frametime_started) {
		frametime_started = true;
		frametime_reset();
	}
	// The top of the frame is where the window's events are read.
	os_poll();

	int64_t now = timer_get_us();
	float raw = frame_length(now);
	float t;
	frame_time_held = raw < frame_time_min;
	if (raw < frame_time_min) {
		float shortfall = frame_time_min - raw;
		if (shortfall < 0.5f) {
			if (pacing_wait)
				pacing_wait((int)(shortfall * 1000.0f));
			else
				timer_clock.sleep_ms((int)(shortfall * 1000.0f));
		}
		now = timer_get_us();
		raw = frame_length(now);
		if (raw < frame_time_min)
			t = frame_time_min;
		else
			t = raw > frame_time_max ? frame_time_max : raw;
	} else {
		t = raw > frame_time_max ? frame_time_max : raw;
	}
	last_reading = now;
	frame_time_measured = raw;

	if (frame_time_history_index < 0) {
		for (float &h : frame_time_history)
			h = 0.0f;
		frame_time_history_total = 0.0f;
		frame_time_history_index = 0;
	}
	frame_time_history_total = frame_time_history_total - frame_time_history[frame_time_history_index] + t;
	frame_time_history[frame_time_history_index] = t;
	frame_time_history_index = (frame_time_history_index + 1) % FRAME_TIME_HISTORY;

	int n = frame_count < FRAME_TIME_HISTORY ? frame_count : FRAME_TIME_HISTORY;
	frames_per_second = frame_time_history_total != 0.0f ? (float)n / frame_time_history_total : 0.0f;

	frame_time = t;
	frame_count++;

	int ms = (int)(frame_time * 1000.0f);
	advance_clocks(ms);
	if (total_pause_count == 0)
		game_ms_total += ms;
}

void frametime_pause_total()
{
	total_pause_count++;
}

void frametime_resume_total()
{
	total_pause_count--;
}

void frametime_history_min_max(float *min_out, float *max_out)
{
	float lo = 1.0f, hi = 0.0f;
	int n = frame_count < FRAME_TIME_HISTORY ? frame_count : FRAME_TIME_HISTORY;
	for (int i = 0; i < n; i++) {
		if (frame_time_history[i] < lo)
			lo = frame_time_history[i];
		if (frame_time_history[i] > hi)
			hi = frame_time_history[i];
	}
	if (min_out)
		*min_out = lo;
	if (max_out)
		*max_out = hi;
}
