#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "tests/support/os_test_support.h"

namespace {

class FrameTimeTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FakeClock::install();
		timer_init();
		frametime_reset();
		FakeClock::sleeps.clear();
		// The first frame covers everything since timer_init; start from a
		// measured frame.
		FakeClock::advance_ms(20);
		frametime_update();
		FakeClock::sleeps.clear();
	}
	void TearDown() override
	{
		plat_run_exit_handlers();
		timer_set_clock(nullptr);
	}
	static void frame_us(uint64_t us)
	{
		FakeClock::now += us;
		frametime_update();
	}
};

TEST_F(FrameTimeTest, FramesAreClampedAndAdvanceTheClocks)
{
	struct Case {
		uint64_t us;
		float frame_time;
		int ms;
		std::vector<int> sleeps;
		float measured; // seconds the clock saw, after the sleep
		bool held;      // came in under the floor
	};
	const Case cases[] = {
		{2000, 1.0f / 120.0f, 8, {6}, 0.008f, true},   // 8.33 - 2 = 6.33 ms: one sleep of 6, still short
		{8000, 1.0f / 120.0f, 8, {0}, 0.008f, true},   // 0.33 ms short: a sleep of 0, still short
		{400000, 0.25f, 250, {}, 0.4f, false},         // long frames are cut to 0.25 s
		{33333, 0.033333f, 33, {}, 0.033333f, false},  // the clocks count whole milliseconds
		{8334, 0.008334f, 8, {}, 0.008334f, false},
		{100000, 0.1f, 100, {}, 0.1f, false},
	};
	for (const Case &c : cases) {
		FakeClock::sleeps.clear();
		int before = game_ms_total;
		frame_us(c.us);
		EXPECT_FLOAT_EQ(frame_time, c.frame_time) << c.us;
		EXPECT_EQ(game_ms_total - before, c.ms) << c.us;
		EXPECT_EQ(FakeClock::sleeps, c.sleeps) << c.us;
		EXPECT_FLOAT_EQ(frame_time_measured, c.measured) << c.us;
		EXPECT_EQ(frame_time_held, c.held) << c.us;
	}
	// A short frame that the sleep makes long enough is measured as it is.
	FakeClock::sleeps.clear();
	static const TimerClock slow_sleep = {FakeClock::read, [](int ms) { FakeClock::now += (uint64_t)ms * 1000 + 1500; },
					      FakeClock::cycles};
	timer_set_clock(&slow_sleep);
	timer_init();
	frametime_reset();
	frame_us(5000); // first frame after a reset covers time since the clock started
	frame_us(2000);
	EXPECT_FLOAT_EQ(frame_time, 0.0095f); // 2 + 6 + 1.5 ms
	EXPECT_FLOAT_EQ(frame_time_measured, 0.0095f);
	EXPECT_TRUE(frame_time_held) << "held at the floor, even though the sleep overshot it";
}

TEST_F(FrameTimeTest, HistoryAndFrameRate)
{
	FakeClock::install(); // the timer restarts at 0, where the first frame begins
	frametime_reset();
	frame_us(20000);
	EXPECT_EQ(frames_per_second, 0.0f);
	EXPECT_EQ(frame_count, 1);
	EXPECT_EQ(frame_time_history_index, 1);
	EXPECT_FLOAT_EQ(frame_time_history_total, 0.02f);
	for (int i = 2; i <= 16; i++)
		frame_us(20000);
	EXPECT_NEAR(frames_per_second, 15.0f / 0.32f, 0.01f);
	frame_us(40000); // the 17th frame replaces the first
	EXPECT_NEAR(frames_per_second, 16.0f / 0.34f, 0.01f);
	EXPECT_EQ(frame_time_history_index, 1);
	float lo, hi;
	frametime_history_min_max(&lo, &hi);
	EXPECT_FLOAT_EQ(lo, 0.02f);
	EXPECT_FLOAT_EQ(hi, 0.04f);
}

std::vector<int> advances;

TEST_F(FrameTimeTest, PausedTotalStandsStillButTheClocksAdvance)
{
	advances.clear();
	frametime_set_clock_advance([](int ms) { advances.push_back(ms); });
	int before = game_ms_total;
	frametime_pause_total();
	frame_us(50000);
	EXPECT_EQ(game_ms_total, before);
	frametime_resume_total();
	frame_us(50000);
	EXPECT_EQ(game_ms_total, before + 50);
	frame_us(1000000);
	EXPECT_EQ(advances, (std::vector<int>{50, 50, 250}));
	frametime_set_clock_advance(nullptr);
}

TEST_F(FrameTimeTest, NoFreezeAfterHoursAndABackwardClockRestarts)
{
	// Hours past the point where a 32-bit microsecond count turns negative.
	for (int i = 0; i < 3; i++)
		FakeClock::now += 3600ull * 1000000;
	frametime_update();
	EXPECT_FLOAT_EQ(frame_time, 0.25f);
	frame_us(20000);
	EXPECT_FLOAT_EQ(frame_time, 0.02f);
	EXPECT_GT(timer_get_us(), 3ll * 3600 * 1000000);
	frame_us(30000);
	EXPECT_FLOAT_EQ(frame_time, 0.03f);

	// A clock that reads lower than before: the timer restarts from 0 and the
	// next frame's length is the new small reading.
	FakeClock::now -= 5000000;
	EXPECT_EQ(timer_get(1000), 0);
	FakeClock::now += 12000;
	frametime_update();
	EXPECT_FLOAT_EQ(frame_time, 0.012f);
}

TEST_F(FrameTimeTest, TimerUnitsAndCycleRate)
{
	timer_shutdown();
	EXPECT_EQ(timer_get(1000), 0);
	FakeClock::cycles_per_us = 4500; // 4.5 GHz: half a second overflows 32 bits
	timer_init();
	EXPECT_EQ(timer_cycles_per_quarter_second, 1125000000);
	EXPECT_EQ(FakeClock::sleeps, (std::vector<int>{250, 250}));
	EXPECT_FLOAT_EQ(timer_cycles_to_seconds(1125000000), 0.25f);
	FakeClock::advance_ms(1500);
	EXPECT_EQ(timer_get(1), 2);
	EXPECT_EQ(timer_get(1000), 2000);
	EXPECT_EQ(timer_get(1000000), 2000000);
}

// On a busy machine the measurement's two 250 ms sleeps last longer than
// asked (2.15 s in all under load); the rate is the cycles over the time that
// really passed, and a fast counter over long sleeps neither wraps nor turns
// negative.
uint64_t sleep_overshoot_us = 0;
bool sleeps_move_the_clock = true;

TEST_F(FrameTimeTest, CycleRateIsMeasuredOverTheTimeTheSleepsLasted)
{
	static const TimerClock late_sleeper = {FakeClock::read,
						 [](int ms) {
							 if (sleeps_move_the_clock)
								 FakeClock::now += (uint64_t)ms * 1000 + sleep_overshoot_us;
						 },
						 FakeClock::cycles};
	struct Case {
		uint64_t cycles_per_us;
		uint64_t overshoot_us; // each sleep lasts this much past its 250 ms
		bool clock_moves;
		int64_t per_quarter;
	};
	const Case cases[] = {
		{3000, 0, true, 750000000},
		{4000, 825000, true, 1000000000},    // 2.15 s for both sleeps: 8.6e9 cycles
		{9000, 4750000, true, 2250000000},   // 10 s of a 9 GHz counter; a quarter second past 32 bits
		{3000, 0, false, 0},                 // a clock that stands still measures nothing
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.cycles_per_us << " cycles/us, sleeps " << c.overshoot_us << " us late");
		timer_shutdown();
		FakeClock::cycles_per_us = c.cycles_per_us;
		sleep_overshoot_us = c.overshoot_us;
		sleeps_move_the_clock = c.clock_moves;
		timer_set_clock(&late_sleeper);
		timer_init();
		EXPECT_EQ(timer_cycles_per_quarter_second, c.per_quarter);
		if (c.per_quarter)
			EXPECT_FLOAT_EQ(timer_cycles_to_seconds((int)(c.cycles_per_us * 100000)), 0.1f);
		else
			EXPECT_EQ(timer_cycles_to_seconds(1000), 0.0f);
	}
	FakeClock::cycles_per_us = 3000;
}

// Pins a changed behaviour: the machine clock's cycle rate is measured on a
// worker, so start-up does not wait the half second of its two sleeps; the
// conversion waits for the measurement.
TEST(TimerMachineClock, StartUpDoesNotWaitForTheCycleRate)
{
	timer_set_clock(nullptr);
	timer_shutdown();
	std::atomic_ref<int64_t>(timer_cycles_per_quarter_second).store(0);
	timer_init();
	const int64_t on_return = std::atomic_ref<int64_t>(timer_cycles_per_quarter_second).load();
	// The measure sleeps half a second; a start-up that waited for it returns
	// with the rate known. Judged by what is known on return rather than by a
	// time bound: a busy machine would have to hold this thread back for the
	// whole half second the worker sleeps for the rate to be known here.
	EXPECT_EQ(on_return, 0) << "timer_init waited for the cycle rate";
	const float s = timer_cycles_to_seconds(timer_read_cycles());
	EXPECT_TRUE(std::isfinite(s));
	EXPECT_GT(timer_cycles_per_quarter_second, 0);
	plat_run_exit_handlers();
}

} // namespace
