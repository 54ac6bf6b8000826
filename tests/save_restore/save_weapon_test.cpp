// A projectile in flight when the game is saved flies on after the load.
#include <gtest/gtest.h>

#include "gamesrc/save_restore/sr.h"
#include "tests/weapon/weapon_obj_fixture.h"

namespace {

class SaveWeaponTest : public WeaponObjTest {
protected:
	void TearDown() override
	{
		sr_clear_image();
		WeaponObjTest::TearDown();
	}
	TempDir files;
};

TEST_F(SaveWeaponTest, ALiveWeaponGoesThroughASaveFile)
{
	level_globals.level_filename = "one.bcl";
	Entity *host = guard({10, 1, 5});
	Player player;
	player.entity_handle = host->handle;
	Weapon *w = fire(CHARGE, {5, 5, 5}, {1, 0, 0});
	ASSERT_NE(w, nullptr);
	w->stuck_handle = host->handle;
	w->lifetime_left = 3;
	const int uid = w->uid;
	const std::string path = files.file("shot.svl");
	ASSERT_TRUE(sr_save_game(path.c_str(), &player));

	// The level as its file makes it: the guard, no shot.
	obj_delete(w);
	ASSERT_EQ(weapon_count_live(), 0);
	ASSERT_TRUE(sr_restore_level(path.c_str(), &player));
	Weapon *back = weapon_first();
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->uid, uid);
	EXPECT_EQ(back->info_index, CHARGE);
	EXPECT_FLOAT_EQ(back->lifetime_left, 3);
	EXPECT_EQ(back->stuck_handle, host->handle) << "the uid fix-ups of the whole restore ran";
	EXPECT_NEAR(back->pos.x, 5, 0.01f);
	EXPECT_NEAR(back->orient.fvec.x, 1, 1e-3f);
	EXPECT_EQ(weapon_next(back), nullptr);
}

} // namespace
