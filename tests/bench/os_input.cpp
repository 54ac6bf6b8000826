// Per-frame costs of the window and input layer: reading the timer, measuring
// a frame, a key through the queue, and reading an idle window's events.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/os.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"

namespace {

uint64_t fake_now = 1000000;
uint64_t fake_read() { return fake_now; }
void fake_sleep(int ms) { fake_now += (uint64_t)ms * 1000; }
uint64_t fake_cycles() { return fake_now; }

void BM_TimerGetMs(benchmark::State &state)
{
	timer_set_clock(nullptr);
	timer_init();
	for (auto _ : state)
		benchmark::DoNotOptimize(timer_get(1000));
	plat_run_exit_handlers();
}
BENCHMARK(BM_TimerGetMs);

void BM_FrameTimeUpdate(benchmark::State &state)
{
	static const TimerClock clock = {fake_read, fake_sleep, fake_cycles};
	timer_set_clock(&clock);
	timer_init();
	for (auto _ : state) {
		fake_now += 16667;
		frametime_update();
	}
	benchmark::DoNotOptimize(frame_time);
	plat_run_exit_handlers();
	timer_set_clock(nullptr);
}
BENCHMARK(BM_FrameTimeUpdate);

void BM_KeyThroughTheQueue(benchmark::State &state)
{
	timer_init();
	key_init(0, true, false);
	for (auto _ : state) {
		key_mark(30, true, 0);
		key_mark(30, false, 0);
		benchmark::DoNotOptimize(key_inkey());
	}
	plat_run_exit_handlers();
}
BENCHMARK(BM_KeyThroughTheQueue);

// What every input read costs when nothing happened: the window's pump
// and a mouse update.
void BM_IdleWindowPumpAndMouseUpdate(benchmark::State &state)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 0);
	setenv("XDG_RUNTIME_DIR", "/tmp", 0);
	os_init("BcBench", "Bramblecort Bench", true, false);
	timer_init();
	mouse_init(640, 480);
	for (auto _ : state)
		mouse_update();
	plat_run_exit_handlers();
}
BENCHMARK(BM_IdleWindowPumpAndMouseUpdate);

} // namespace
