// Undercover bodies and the alarm.
#include <algorithm>

#include "gamesrc/ai/ai.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/timestamp.h"
#include "tests/entity/entity_fixture.h"

namespace {

class Disguise : public EntityTest {
protected:
	void SetUp() override
	{
		EntityTest::SetUp();
		read({entity_tbl::Class("miner1"), entity_tbl::Class("hollis_suit"), entity_tbl::Class("hollis_sci")});
		disguise_init();
		disguise_level_init();
		game_clock = 1000;
	}
	void TearDown() override
	{
		disguise_level_init();
		while (player_list)
			player_delete(player_list);
		EntityTest::TearDown();
	}
	Entity *body() { return entity_from_handle(player_local->entity_handle); }
};

// Undercover swaps the body for the disguise (flagged for the AI); a second
// call changes nothing; leaving swaps back, clears the flag and lowers the
// alarm.
TEST_F(Disguise, UndercoverTwiceChangesNothing)
{
	Player *p = player_create(true);
	const Matrix3 o = mat_identity;
	const Vector3 at = {3, 0, 0};
	Entity *own = player_spawn_entity(p, p->entity_class, &at, &o, -1);
	ASSERT_NE(own, nullptr);
	player_go_undercover(1);
	Entity *suit = body();
	ASSERT_NE(suit, nullptr);
	EXPECT_NE(suit, own);
	EXPECT_TRUE(own->flags & OF_DELETE);
	EXPECT_EQ(suit->class_index, entity_class_by_name("hollis_sci"));
	EXPECT_TRUE(suit->ai.flags & AIF_DISGUISED);
	EXPECT_EQ(suit->pos.x, 3.0f);
	player_go_undercover(0);
	EXPECT_EQ(body(), suit);
	EXPECT_EQ(player_disguise_kind(), 1);
	alarm_start();
	player_leave_undercover();
	EXPECT_FALSE(player_is_undercover());
	EXPECT_FALSE(alarm_is_active());
	ASSERT_NE(body(), nullptr);
	EXPECT_EQ(body()->class_index, entity_class_by_name("miner1"));
	EXPECT_FALSE(body()->ai.flags & AIF_DISGUISED);
}

// Going undercover with the weapon holstered puts the undercover handgun in
// hand at once as any weapon is taken (the gun and the body's weapon both
// follow). Fails before it went through player_set_weapon: only the current
// weapon changed and the body's weapon stayed none.
TEST_F(Disguise, TheHandgunOfAHolsteredBodyIsTakenInHandAtOnce)
{
	const int handgun = 0;
	undercover_handgun_weapon_type = handgun;
	num_primary_weapon_types = num_weapon_types;
	Player *p = player_create(true);
	const Matrix3 o = mat_identity;
	const Vector3 at = {3, 0, 0};
	Entity *own = player_spawn_entity(p, p->entity_class, &at, &o, -1);
	ASSERT_NE(own, nullptr);
	own->entity_flags |= EF_HOLSTERED;
	player_go_undercover(0);
	ASSERT_NE(body(), own);
	EXPECT_EQ(body()->current_weapon, handgun);
	EXPECT_EQ(body()->ai.weapon, handgun);
	EXPECT_EQ(p->pending_weapon, -1) << "no switch waits";
	// The handgun comes with one clip, in the clip and in its ammunition's
	// pool as far as the pool holds (the pool was left empty before).
	const WeaponInfo &info = weapon_info[handgun];
	EXPECT_EQ(body()->ai.clip[handgun], info.clip_size);
	ASSERT_GE(info.ammo_type, 0);
	EXPECT_EQ(body()->ai.ammo[info.ammo_type], std::min(info.clip_size, info.max_ammo));
	EXPECT_GT(body()->ai.ammo[info.ammo_type], 0);
	undercover_handgun_weapon_type = -1;
	num_primary_weapon_types = 0;
}

// A disguise passes the AI's eyes only once it has been worn more than a
// second, and only on a disguised body.
TEST_F(Disguise, SettledMoreThanASecondAfterGoingUndercover)
{
	Player *p = player_create(true);
	const Matrix3 o = mat_identity;
	const Vector3 at = {3, 0, 0};
	Entity *own = player_spawn_entity(p, p->entity_class, &at, &o, -1);
	ASSERT_NE(own, nullptr);
	EXPECT_FALSE(disguise_settled(own)) << "not undercover";
	EXPECT_FALSE(disguise_settled(nullptr));
	player_go_undercover(0);
	Entity *suit = body();
	ASSERT_NE(suit, nullptr);
	const struct {
		int ms;
		bool settled;
	} steps[] = {{0, false}, {1000, false}, {1001, true}, {50000, true}};
	for (const auto &s : steps) {
		game_clock = 1000 + s.ms;
		EXPECT_EQ(disguise_settled(suit), s.settled) << s.ms;
	}
	EXPECT_FALSE(disguise_settled(own)) << "the body left behind";
	player_leave_undercover();
	EXPECT_FALSE(disguise_settled(body()));
	player_go_undercover(1);
	EXPECT_FALSE(disguise_settled(body())) << "a new disguise starts its second again";
}

// The alarm ends 17 s after it was raised or after the last shot that kept it
// up; a second start while raised does not reset it.
TEST_F(Disguise, TheAlarmStops17SecondsAfterTheLastShot)
{
	const auto at = [](int ms) {
		game_clock = 1000 + ms;
		alarm_update();
		return alarm_is_active();
	};
	EXPECT_FALSE(alarm_is_active());
	alarm_start();
	EXPECT_TRUE(at(16999));
	alarm_start();
	EXPECT_FALSE(at(17000));
	alarm_start();
	EXPECT_TRUE(at(20000));
	alarm_extend();
	EXPECT_TRUE(at(36999));
	EXPECT_FALSE(at(37000));
	EXPECT_FALSE(at(60000)) << "stays down";
	alarm_start();
	disguise_level_init();
	EXPECT_FALSE(alarm_is_active());
	EXPECT_EQ(alarm_siren_handle(), -1);
}

} // namespace
