// The AI record and its mode machine: the mode a frame starts from, the pause,
// and a damaged mode number.
#include <cmath>

#include "tests/ai/ai_fixture.h"

namespace {

TEST_F(AiTest, FirstFrameModeComesFromTheDefault)
{
	struct Case {
		int mode, default_mode, want;
	};
	const Case cases[] = {
		{0, AI_MODE_IDLE, AI_MODE_IDLE},
		// A waypoint default without a list idles instead.
		{0, AI_MODE_WAYPOINTS, AI_MODE_IDLE},
		// A mode from a damaged save or script stops the entity.
		{99, AI_MODE_IDLE, AI_MODE_INACTIVE},
		{-3, AI_MODE_IDLE, AI_MODE_INACTIVE},
		{AI_MODE_INACTIVE, AI_MODE_IDLE, AI_MODE_INACTIVE},
	};
	for (const Case &k : cases) {
		Entity *e = guard({30, 2, 30});
		ASSERT_NE(e, nullptr);
		ai_set_default_mode(&e->ai, k.default_mode, 0);
		e->ai.mode = k.mode;
		ai_do_frame(&e->ai);
		EXPECT_EQ(e->ai.mode, k.want) << k.mode << " default " << k.default_mode;
		obj_flag_for_deletion(e);
		obj_delete_all_but_persistent();
	}
}

TEST_F(AiTest, WaypointDefaultWithAListThatDoesNotExistIdles)
{
	Entity *e = guard({30, 2, 30});
	ai_set_default_mode(&e->ai, AI_MODE_WAYPOINTS, 1);
	e->ai.waypoint_list = 12345;
	ai_restore_default_mode(&e->ai);
	EXPECT_EQ(e->ai.mode, AI_MODE_IDLE);
}

TEST_F(AiTest, PausedAiDoesNothingAndStoppedTurning)
{
	Entity *e = guard({5, 2, 5});
	e->physics.rot_vel = {0, 2, 0};
	e->ai.move_input = {0.5f, 0, 0};
	ai_pause_all();
	EXPECT_EQ(e->physics.rot_vel.length(), 0.0f);
	ai_do_frame(&e->ai);
	EXPECT_EQ(e->ai.mode, 0) << "no default mode while paused";
	EXPECT_EQ(e->ai.move_input.x, 0.5f) << "inputs untouched";
	ai_unpause();
	ai_do_frame(&e->ai);
	EXPECT_EQ(e->ai.mode, AI_MODE_IDLE);
	EXPECT_EQ(e->ai.move_input.x, 0.0f);
}

TEST_F(AiTest, RecordStartsWithItsSizeAndSpreadsItsSidewaysOffsets)
{
	Entity *g[3] = {guard({5, 2, 5}), guard({6, 2, 5}), guard({7, 2, 5})};
	float sum = 0.0f, lo = 1.0f, hi = -1.0f;
	for (Entity *e : g) {
		ASSERT_NE(e, nullptr);
		EXPECT_EQ(e->ai.target, -1);
		EXPECT_EQ(e->ai.path.owner, e->handle);
		EXPECT_EQ(e->ai.path.current, -1);
		EXPECT_EQ(e->ai.default_mode, AI_MODE_IDLE);
		EXPECT_EQ(e->ai.path.goal_point.radius, e->ai.move_radius);
		sum += e->ai.path.lateral;
		lo = std::fmin(lo, e->ai.path.lateral);
		hi = std::fmax(hi, e->ai.path.lateral);
	}
	// Three entities in a row take -0.5, 0 and 0.5 in some order.
	EXPECT_FLOAT_EQ(sum, 0.0f);
	EXPECT_FLOAT_EQ(lo, -0.5f);
	EXPECT_FLOAT_EQ(hi, 0.5f);
}

} // namespace
