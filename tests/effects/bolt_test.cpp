// Electric bolts: arcs starting, living and ending; the chain of inner points
// along the curve; the emitter's on state kept in a saved game.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gamesrc/effects/bolt.h"
#include "gamesrc/level/level.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"

namespace {

class Bolts : public ::testing::Test {
protected:
	BoltEmitter bolt;

	void SetUp() override
	{
		os_srand(3);
		game_clock = 5000;
		frame_time = 0.05f;
	}
	void TearDown() override { level_globals.bolts.clear(); }

	static BoltInfo info(uint32_t flags = 0)
	{
		BoltInfo i;
		i.uid = 7;
		i.source_pos = {0, 0, 0};
		i.source_dir = {0, 2, 0};
		i.target_dir = {0, 3, 0};
		i.target_offset = {10, 0, 0};
		i.segments = 5;
		i.min_delay = i.max_delay = 1.0f;
		i.min_life = i.max_life = 10.0f;
		i.flags = flags;
		return i;
	}
	int live() const
	{
		int n = 0;
		for (const BoltSlot &s : bolt.slots)
			n += s.life > 0.0f;
		return n;
	}
	// One frame of the game clock and the emitter.
	void step(int ms = 50)
	{
		game_clock += ms;
		frame_time = ms / 1000.0f;
		bolt_process_all(&bolt);
	}
};

// An emitter switched off loses its live arcs at once; switched on, it starts
// one in the next frame.
TEST_F(Bolts, OffEndsTheArcsAndOnStartsOneNextFrame)
{
	bolt_create(&bolt, -1, -1, info(BOLT_START_AT_ONCE), true);
	EXPECT_EQ(live(), 1);
	bolt_turn_off(&bolt);
	EXPECT_EQ(live(), 0);
	step();
	EXPECT_EQ(live(), 0) << "off starts nothing";
	bolt_turn_on(&bolt);
	EXPECT_EQ(live(), 0);
	step();
	EXPECT_EQ(live(), 1);
}

// Without the start flag the first arc waits for the delay; with four live
// arcs a fifth start is skipped and the delay begins again.
TEST_F(Bolts, AFifthStartWithFourLiveIsSkipped)
{
	bolt_create(&bolt, -1, -1, info(), true);
	EXPECT_EQ(live(), 0);
	EXPECT_EQ(bolt.spawn_timer.time_left(), 1000);
	for (int i = 1; i <= BOLT_SLOTS; i++) {
		step(1000);
		EXPECT_EQ(live(), i);
	}
	const float lives[] = {bolt.slots[0].life, bolt.slots[3].life};
	step(1000);
	EXPECT_EQ(live(), BOLT_SLOTS);
	EXPECT_EQ(bolt.spawn_timer.time_left(), 1000);
	EXPECT_FLOAT_EQ(bolt.slots[0].life, lives[0] - 1.0f) << "no live arc is taken over";
	EXPECT_FLOAT_EQ(bolt.slots[3].life, lives[1] - 1.0f);
}

// Delays beyond what the timer holds (a level's numbers are finite but of any
// size) wait as long as it can hold; a negative one starts at once.
TEST_F(Bolts, DelaysBeyondTheTimersReachAreHeldWithinIt)
{
	const struct {
		float delay;
		int left;
	} rows[] = {{4.6e24f, TIMESTAMP_HALF}, {-4.6e24f, 0}, {-1.0f, 0}};
	for (const auto &r : rows) {
		BoltInfo i = info();
		i.min_delay = i.max_delay = r.delay;
		bolt_create(&bolt, -1, -1, i, true);
		EXPECT_EQ(bolt.spawn_timer.time_left(), r.left) << r.delay;
	}
}

// A target uid that no object has holds back new arcs, and the timer stays
// elapsed so that every frame tries again.
TEST_F(Bolts, AMissingTargetHoldsBackArcs)
{
	bolt_create(&bolt, -1, 424242, info(BOLT_START_AT_ONCE), true);
	EXPECT_EQ(live(), 0);
	EXPECT_TRUE(bolt.spawn_timer.elapsed());
	step();
	EXPECT_EQ(live(), 0);
	EXPECT_TRUE(bolt.spawn_timer.elapsed());
}

// An arc ends when its life runs out; fixed bends keep the curve's inner
// control points on the tangents.
TEST_F(Bolts, AnArcLivesItsLifeAlongFixedBends)
{
	BoltInfo i = info(BOLT_START_AT_ONCE | BOLT_FIXED_SOURCE_BEND | BOLT_FIXED_TARGET_BEND);
	i.min_life = i.max_life = 0.2f;
	i.min_delay = i.max_delay = 100.0f;
	bolt_create(&bolt, -1, -1, i, true);
	ASSERT_EQ(live(), 1);
	step(100);
	const BoltSlot &s = bolt.slots[0];
	EXPECT_EQ(s.ends[1].y, 2.0f);
	EXPECT_EQ(s.ends[2].x, 10.0f);
	EXPECT_EQ(s.ends[2].y, 3.0f);
	step(100);
	EXPECT_EQ(live(), 0);
}

// The inner points lie at (i + 1) / (n + 2) of the curve (jitter 0); one
// segment has none, so the arc is the straight chain p0 - p3. While steady
// (paused) the points stay where they were.
TEST_F(Bolts, InnerPointsLieAlongTheCurve)
{
	struct Case {
		int segments;
		size_t points;
	} cases[] = {{1, 0}, {2, 1}, {6, 5}, {0, 0}, {1000, BOLT_MAX_SEGMENTS - 1}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.segments);
		BoltInfo i = info(BOLT_START_AT_ONCE | BOLT_FIXED_SOURCE_BEND | BOLT_FIXED_TARGET_BEND);
		i.segments = c.segments;
		bolt_create(&bolt, -1, -1, i, true);
		bolt_render(&bolt, {0, 0, -10}, false);
		const BoltSlot &s = bolt.slots[0];
		ASSERT_EQ(s.points.size(), c.points);
		const int n = (int)c.points;
		for (int k = 0; k < n; k++) {
			const float t = (float)(k + 1) / (float)(n + 2), u = 1.0f - t;
			// p0 (0,0,0), p1 (0,2,0), p2 (10,3,0), p3 (10,0,0).
			const float x = 3 * u * t * t * 10 + t * t * t * 10;
			const float y = 3 * u * u * t * 2 + 3 * u * t * t * 3;
			EXPECT_NEAR(s.points[k].x, x, 1e-4f);
			EXPECT_NEAR(s.points[k].y, y, 1e-4f);
		}
	}
	BoltInfo i = info(BOLT_START_AT_ONCE);
	i.jitter = 0.5f;
	bolt_create(&bolt, -1, -1, i, true);
	bolt_render(&bolt, {0, 0, -10}, false);
	const Vector3 before = bolt.slots[0].points[2];
	bolt_render(&bolt, {0, 0, -10}, true);
	EXPECT_EQ(bolt.slots[0].points[2].x, before.x);
	bolt_render(&bolt, {0, 0, -10}, false);
	EXPECT_NE(bolt.slots[0].points[2].x, before.x);
}

// Saved records keep {uid, on}; restoring turns emitters on or off by uid and
// passes over a uid that no emitter has.
TEST_F(Bolts, SavedOnStatesComeBackByUid)
{
	BoltEmitter *a = bolt_create(new BoltEmitter, -1, -1, info(BOLT_START_AT_ONCE), true);
	BoltInfo ib = info();
	ib.uid = 0x01020304;
	BoltEmitter *b = bolt_create(new BoltEmitter, -1, -1, ib, false);
	level_globals.bolts.add(a);
	level_globals.bolts.add(b);
	uint8_t records[3][8];
	ASSERT_EQ(bolt_save_all(records, 1), 1);
	ASSERT_EQ(bolt_save_all(records, 3), 2);
	const uint8_t want_b[8] = {4, 3, 2, 1, 0, 0, 0, 0};
	EXPECT_EQ(std::memcmp(records[1], want_b, 8), 0);
	EXPECT_EQ(records[0][4], 1);
	records[0][4] = 0;
	records[1][4] = 1;
	records[2][0] = 99, records[2][1] = records[2][2] = records[2][3] = 0, records[2][4] = 1;
	bolt_restore_all(records, 3);
	EXPECT_FALSE(a->on);
	EXPECT_EQ(a->slots[0].life, 0.0f) << "off ends the live arc";
	EXPECT_TRUE(b->on);
	EXPECT_TRUE(b->spawn_timer.elapsed());
	for (int k = 0; k < level_globals.bolts.count; k++)
		bolt_destroy(static_cast<BoltEmitter *>(level_globals.bolts.at(k)));
}

} // namespace
