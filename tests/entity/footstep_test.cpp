// Footsteps of a player seen in first person: steps by distance, the sound
// of the ground's material (the default slot when the material has none), a
// one-sound group for both feet, the crawl group, and silence for riders.
#include <gtest/gtest.h>

#include "gamesrc/entity/footstep.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "ksdk/os/timer.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/movemodes_tbl_writer.h"

namespace footstep_test {

class FootstepTest : public EntityTest {
protected:
	Player *player = nullptr;
	Entity *e = nullptr;

	void SetUp() override
	{
		EntityTest::SetUp();
		TableParser tp;
		const std::string modes = movemodes_tbl::write(movemodes_tbl::standard());
		parse_open_text(tp, modes.c_str());
		movemode_read_table(tp);
		// Two foley groups of two sounds each: the default and rock.
		read({entity_tbl::Class("walker")
			      .add("$Footstep Sound:", "$Footstep Sound: \"pain\"")
			      .add("$Footstep Sound:", "$Footstep Sound: \"step_metal\"")
			      .add("$Crawl Footstep Sound:", "$Crawl Footstep Sound: \"step_water\"")});
		e = entity_new(entity_class_by_name("walker"), "", -1, {1, 2, 3}, mat_identity, 0, -1);
		ASSERT_NE(e, nullptr);
		e->movemode = movemode_by_index(MM_RUN);
		e->speed_mode = 1;
		player = player_create(true);
		ASSERT_NE(player, nullptr);
		player->entity_handle = e->handle;
		game_constants.player_step_distance = 1.0f;
		game_constants.player_footstep_pan = 0.5f;
		frame_time = 0.1f;
	}

	void TearDown() override
	{
		player_delete(player);
		game_constants = GameConstants{};
		EntityTest::TearDown();
	}

	// Frames walked at speed until a step sounds; its group, or -1 after 100.
	int walk_until_step(float speed, int *frames)
	{
		e->physics.vel = {speed, 0, 0};
		for (*frames = 1; *frames <= 100; ++*frames) {
			const int s = footstep_update(e);
			if (s >= 0)
				return s;
		}
		return -1;
	}
};

TEST_F(FootstepTest, StepsByDistanceWithTheGroundsGroupOrTheDefault)
{
	const int metal = foley_find("step_metal"), fallback = foley_find("pain");
	// Metal (2) under foot: at 5 units a second and steps of 1 unit, a step
	// is due once more than 1 unit was walked.
	e->land_material = 2;
	int frames = 0;
	const int first = walk_until_step(5.0f, &frames);
	EXPECT_EQ(first, metal);
	EXPECT_EQ(frames, 4);
	EXPECT_FLOAT_EQ(player->step_pan_sign, -1.0f) << "the pan flips after a step";
	// Rock (1) has no group of its own: the default slot is used.
	e->land_material = 1;
	EXPECT_EQ(walk_until_step(5.0f, &frames), fallback);
	// Off the ground (-1) counts as the default too.
	e->land_material = -1;
	EXPECT_EQ(walk_until_step(5.0f, &frames), fallback);
	// A group of one sound plays that sound for either foot.
	const int *left = nullptr, *right = nullptr;
	int nl = -1, nr = -1;
	ASSERT_TRUE(footstep_half(metal, false, &left, &nl));
	ASSERT_TRUE(footstep_half(metal, true, &right, &nr));
	EXPECT_EQ(left, right);
	EXPECT_EQ(nl, 0) << "fewer than two: the first";
	EXPECT_FALSE(footstep_half(-1, false, &left, &nl));
}

TEST_F(FootstepTest, StepDistanceZeroStepsEveryFrameWhileMoving)
{
	game_constants.player_step_distance = 0.0f;
	e->physics.vel = {2, 0, 0};
	footstep_update(e);
	for (int f = 0; f < 5; f++)
		EXPECT_GE(footstep_update(e), 0) << f;
}

TEST_F(FootstepTest, CrouchingUsesTheCrawlGroupAndRidersAreSilent)
{
	e->entity_flags |= EF_CROUCHING;
	int frames = 0;
	EXPECT_EQ(walk_until_step(5.0f, &frames), foley_find("step_water"));
	e->entity_flags &= ~EF_CROUCHING;
	e->host_handle = e->handle;
	EXPECT_EQ(walk_until_step(5.0f, &frames), -1) << "riding or attached: no steps";
}

TEST_F(FootstepTest, EachPlayerKeepsItsOwnStepDistance)
{
	// A second local player on the same machine walks its own distance.
	Entity *other = entity_new(entity_class_by_name("walker"), "", -1, {4, 2, 3}, mat_identity, 0, -1);
	ASSERT_NE(other, nullptr);
	other->movemode = movemode_by_index(MM_RUN);
	other->speed_mode = 1;
	Player *second = player_create(true);
	ASSERT_NE(second, nullptr);
	second->entity_handle = other->handle;
	e->physics.vel = {5, 0, 0};
	other->physics.vel = {0, 0, 0};
	for (int f = 0; f < 3; f++) {
		footstep_update(e);
		footstep_update(other);
	}
	EXPECT_NEAR(player->step_walked, 1.5f, 1e-4f);
	EXPECT_EQ(second->step_walked, 0.0f) << "the standing player has walked nothing";
	player_delete(second);
}

} // namespace footstep_test
