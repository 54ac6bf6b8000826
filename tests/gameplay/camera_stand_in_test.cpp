// The camera that stands at the player start while the local player has no
// entity: where it stands, which room it is in, and how timing runs turn and
// move it.
#include <gtest/gtest.h>

#include <cmath>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/level/level.h"
#include "tests/support/test_level.h"

namespace {

class CameraStandIn : public testing::Test {
protected:
	std::unique_ptr<TestLevel> lv = make_test_level();
	GameSettings saved = game_settings;

	void SetUp() override
	{
		level_globals.solid = lv->solid();
		level_globals.player_start_pos = {4, 1, 6};
		level_globals.player_start_orient = Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	}
	void TearDown() override
	{
		camera_reset_fixed();
		level_globals.solid = nullptr;
		game_settings = saved;
	}
};

TEST_F(CameraStandIn, StandsAtTheStartWithTheEyeAboveIt)
{
	EXPECT_FALSE(camera_is_stand_in(0)) << "no level started yet";
	EXPECT_EQ(camera_get_pos(0), nullptr);
	camera_all_to_first_person();
	ASSERT_TRUE(camera_is_stand_in(0));
	EXPECT_FALSE(camera_is_stand_in(1));
	const Vector3 *p = camera_get_pos(0);
	ASSERT_NE(p, nullptr);
	EXPECT_FLOAT_EQ(p->x, 4.0f);
	EXPECT_FLOAT_EQ(p->y, 1.6f);
	EXPECT_FLOAT_EQ(p->z, 6.0f);
	EXPECT_EQ(camera_get_room(0), lv->rooms[0]);

	// The command line's start wins over the level's.
	game_settings.start_pos = lv->centre(1);
	game_settings.start_pos_set = true;
	game_settings.start_dir = {-2, 0, 0};
	game_settings.start_dir_set = true;
	camera_all_to_first_person();
	EXPECT_EQ(camera_get_room(0), lv->rooms[1]);
	EXPECT_NEAR(camera_get_orient(0)->fvec.x, -1.0f, 1e-5f);

	// A level reset forgets it (its room belongs to the old level), and so
	// does a dedicated server, which has no view.
	camera_reset_fixed();
	EXPECT_FALSE(camera_is_stand_in(0));
	EXPECT_EQ(camera_get_room(0), nullptr);
	game_settings.dedicated = true;
	camera_all_to_first_person();
	EXPECT_FALSE(camera_is_stand_in(0));
}

TEST_F(CameraStandIn, TimingRunsTurnItOnTheSpotAndMoveItBetweenRooms)
{
	camera_all_to_first_person();
	const Vector3 at = *camera_get_pos(0);
	const float degree = float(M_PI) / 180.0f;
	for (int i = 0; i < 90; i++)
		camera_stand_in_turn(0, degree);
	const Matrix3 &o = *camera_get_orient(0);
	// A quarter turn about the up axis: forward lies along x, up stays.
	EXPECT_NEAR(std::fabs(o.fvec.x), 1.0f, 1e-3f);
	EXPECT_NEAR(o.fvec.y, 0.0f, 1e-4f);
	EXPECT_NEAR(o.uvec.y, 1.0f, 1e-6f);
	EXPECT_NEAR(o.fvec.x * o.rvec.x + o.fvec.z * o.rvec.z, 0.0f, 1e-4f);
	EXPECT_EQ(camera_get_pos(0)->x, at.x);
	for (int i = 0; i < 270; i++)
		camera_stand_in_turn(0, degree);
	EXPECT_NEAR(camera_get_orient(0)->fvec.z, 1.0f, 1e-3f) << "a whole turn ends where it began";

	Vector3 next = lv->centre(1);
	camera_stand_in_place(0, next);
	EXPECT_EQ(camera_get_room(0), lv->rooms[1]);
	EXPECT_FLOAT_EQ(camera_get_pos(0)->y, next.y + 0.6f);
}

} // namespace
