/*
 * Tests millisecond deadlines measured against two global clocks, one of which can be paused.
 * Clocks and stamps wrap at TIMESTAMP_WRAP, so whether a moment lies ahead or behind is judged by
 * the shorter way round, up to half a wrap. The tests set the clocks directly or advance them,
 * then compare the stamp, the time left and the elapsed flag. A negative stamp means unset.
 */
#include <gtest/gtest.h>

#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"

namespace {

// The clocks and the pause count are globals shared with other tests, so they are saved, set to a
// known start and put back afterwards.
class TimestampTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		saved_game = game_clock;
		saved_real = real_clock;
		saved_pause = game_clock_pause_count;
		game_clock = real_clock = 1;
		game_clock_pause_count = 0;
	}
	void TearDown() override
	{
		game_clock = saved_game;
		real_clock = saved_real;
		game_clock_pause_count = saved_pause;
	}
	int saved_game = 0, saved_real = 0, saved_pause = 0;
};

} // namespace

TEST_F(TimestampTest, ZeroAndOneMillisecond)
{
	// A deadline equal to the current time already counts as elapsed, so a delay of 0 expires at
	// once.
	Timestamp t;
	t.set(0);
	EXPECT_TRUE(t.elapsed());
	t.set(1);
	EXPECT_FALSE(t.elapsed());
	EXPECT_EQ(t.time_left(), 1);
	timestamp_advance(1);
	EXPECT_TRUE(t.elapsed());
	EXPECT_EQ(t.time_since(), 0);
}

TEST_F(TimestampTest, SettingAcrossTheWrap)
{
	// A sum beyond TIMESTAMP_WRAP has one wrap taken off and a negative sum has one added. From
	// TIMESTAMP_WRAP - 100, 300 ms lands on 200; from 100, -500 ms lands on TIMESTAMP_WRAP - 400.
	struct Case {
		int now, ms, stamp;
		bool elapsed;
		int left;
	} cases[] = {
	    {TIMESTAMP_WRAP - 100, 300, 200, false, 300},
	    {100, -500, TIMESTAMP_WRAP - 400, true, -500},
	    {TIMESTAMP_WRAP - 100, 100, TIMESTAMP_WRAP, false, 100},
	    {TIMESTAMP_WRAP, 1, 1, false, 1},
	    {500, -500, 0, true, -500},
	    {1000, TIMESTAMP_HALF, 1000 + TIMESTAMP_HALF, false, TIMESTAMP_HALF},
	    // More than half a wrap ahead reads as a moment that has passed.
	    {1000, TIMESTAMP_HALF + 1, 1001 + TIMESTAMP_HALF, true, TIMESTAMP_HALF + 1 - TIMESTAMP_WRAP},
	    {1000, 1 - TIMESTAMP_HALF, 1001 + TIMESTAMP_HALF, true, 1 - TIMESTAMP_HALF},
	    // Exactly half a wrap back reads as half a wrap ahead.
	    {1000, -TIMESTAMP_HALF, 1000 + TIMESTAMP_HALF, false, TIMESTAMP_HALF},
	};
	for (const Case &c : cases) {
		game_clock = c.now;
		Timestamp t;
		t.set(c.ms);
		EXPECT_EQ(t.stamp, c.stamp) << c.now << " " << c.ms;
		EXPECT_EQ(t.elapsed(), c.elapsed) << c.now << " " << c.ms;
		EXPECT_EQ(t.time_left(), c.left) << c.now << " " << c.ms;
		EXPECT_EQ(t.time_since(), -c.left);
	}
}

TEST_F(TimestampTest, LongExpiredStampsComeBack)
{
	Timestamp t;
	t.set(10);
	timestamp_advance(10 + TIMESTAMP_HALF);
	EXPECT_TRUE(t.elapsed());
	EXPECT_EQ(t.time_left(), -TIMESTAMP_HALF);
	// The clock was exactly half a wrap past the stamp, the last moment that still reads as past.
	// One more millisecond makes the way forward shorter, so an old stamp must be cleared or reset
	// before then.
	timestamp_advance(1);
	EXPECT_FALSE(t.elapsed());
	EXPECT_GT(t.time_left(), 0);
}

TEST_F(TimestampTest, UnsetStamps)
{
	Timestamp t;
	RealTimestamp r;
	EXPECT_FALSE(t.valid());
	EXPECT_FALSE(t.elapsed());
	// An unset stamp reports a very long wait and is not elapsed, so only valid tells it apart
	// from a distant deadline.
	EXPECT_EQ(t.time_left(), 1072800000);
	EXPECT_EQ(t.time_since(), -1072800000);
	EXPECT_FALSE(r.valid());
	EXPECT_EQ(r.time_left(), TIMESTAMP_WRAP);
	t.set(5);
	EXPECT_TRUE(t.valid());
	t.invalidate();
	EXPECT_FALSE(t.valid());
	t.set(5);
	t.clear();
	EXPECT_EQ(t.stamp, -1);
	t.stamp = -7;
	EXPECT_FALSE(t.elapsed());
	EXPECT_EQ(t.time_left(), TIMESTAMP_WRAP);
}

TEST_F(TimestampTest, ClocksAdvanceWrapAndPause)
{
	game_clock = real_clock = TIMESTAMP_WRAP - 10;
	timestamp_advance(10);
	EXPECT_EQ(game_clock, TIMESTAMP_WRAP);
	EXPECT_EQ(real_clock, TIMESTAMP_WRAP);
	timestamp_advance(5);
	EXPECT_EQ(game_clock, 5);

	Timestamp g;
	RealTimestamp r;
	g.set(100);
	r.set(100);
	timestamp_pause_game_clock();
	// Only the real clock moves while the count is nonzero, so the game stamp keeps its 100 ms.
	timestamp_advance(200);
	EXPECT_EQ(game_clock, 5);
	EXPECT_FALSE(g.elapsed());
	EXPECT_EQ(g.time_left(), 100);
	EXPECT_TRUE(r.elapsed());
	EXPECT_EQ(r.time_since(), 100);
	timestamp_resume_game_clock();
	// An unpaired resume leaves the count negative, which also holds the game clock.
	timestamp_resume_game_clock();
	EXPECT_EQ(game_clock_pause_count, -1);
	timestamp_advance(200);
	EXPECT_EQ(game_clock, 5);
	// This brings the count from -1 back to 0, and the game clock runs again: 5 + 200 = 205, past
	// the stamp at 105.
	timestamp_pause_game_clock();
	timestamp_advance(200);
	EXPECT_EQ(game_clock, 205);
	EXPECT_TRUE(g.elapsed());
}

TEST_F(TimestampTest, RandomDelays)
{
	game_clock = 1000;
	os_srand(1); // first draw 41
	Timestamp t;
	t.set_random(100, 199);
	// The range 100 to 199 has 100 values, so a draw of 41 adds 41 to the minimum: 100 + 41 = 141.
	EXPECT_EQ(t.stamp, 1000 + 141);
	os_srand(1);
	t.set_random(50, 50);
	EXPECT_EQ(t.stamp, 1050);
	// A reversed range sets the minimum instead of dividing by zero.
	t.set_random(10, 9);
	EXPECT_EQ(t.stamp, 1010);
	// The widest range does not overflow.
	t.set_random(-2147483647 - 1, 2147483647);
}

// elapsed is exactly "set and time_left <= 0" around every boundary.
TEST_F(TimestampTest, ElapsedAgreesWithTimeLeft)
{
	const int points[] = {0, 1, 2, 1000, TIMESTAMP_HALF - 1, TIMESTAMP_HALF, TIMESTAMP_HALF + 1,
			      TIMESTAMP_WRAP - TIMESTAMP_HALF, TIMESTAMP_WRAP - 1, TIMESTAMP_WRAP};
	for (int now : points) {
		for (int stamp : points) {
			game_clock = now;
			Timestamp t;
			t.stamp = stamp;
			int left = t.time_left();
			EXPECT_EQ(t.elapsed(), left <= 0) << now << " " << stamp;
			// Whatever the pair, the time left stays within half a wrap either way.
			EXPECT_GE(left, -TIMESTAMP_HALF);
			EXPECT_LE(left, TIMESTAMP_HALF);
		}
	}
}
