// Weapon selection: the category keys and next/previous weapon walk the
// cycle table in the player's preference order through the display, empty
// weapons only by their category key, and a walk without a start slot ends.
#include "tests/weapon/fpgun_fixture.h"

#include "g_solid/gsolid.h"

#include "ksdk/input/key.h"

namespace {

class WeaponSelect : public FpgunTest {
protected:
	int pistol = -1, idle_only = -1, mp = -1, rocket = -1, flame = -1;
	void SetUp() override
	{
		FpgunTest::SetUp();
		pistol = type("Pistol");
		idle_only = type("Idle Only");
		mp = type("machine pistol");
		rocket = type("Rocket Launcher");
		flame = type("flamethrower");
		for (int i = 0; i < AI_WEAPON_SLOTS; i++)
			e->ai.has_weapon[i] = 0;
		hold(pistol);
		player_weapon_select_reset();
	}
	void empty(int w)
	{
		give(w);
		e->ai.clip[w] = 0;
		e->ai.ammo[weapon_info[w].ammo_type] = 0;
	}
};

TEST_F(WeaponSelect, ACategoryKeyOpensItsFirstWeaponAndAgainStepsWithinIt)
{
	give(mp);
	player_cycle_weapon(p, 1, true);
	ASSERT_TRUE(player_weapon_select_active);
	EXPECT_EQ(player_weapon_select_highlighted(p), pistol);
	player_cycle_weapon(p, 1, true);
	EXPECT_EQ(player_weapon_select_highlighted(p), mp) << "the next owned one of the category";
	// Round again to the first.
	player_cycle_weapon(p, 1, true);
	EXPECT_EQ(player_weapon_select_highlighted(p), pistol);
	// With one weapon of the category the key only clicks.
	e->ai.has_weapon[mp] = 0;
	player_weapon_select_reset();
	player_cycle_weapon(p, 1, true);
	player_cycle_weapon(p, 1, true);
	EXPECT_EQ(player_weapon_select_highlighted(p), pistol);
}

TEST_F(WeaponSelect, NextWeaponOpensOneStepOnAndTurnsOverTheCategories)
{
	give(rocket);
	player_cycle_weapon(p, -1, true);
	ASSERT_TRUE(player_weapon_select_active);
	EXPECT_EQ(player_weapon_select_highlighted(p), rocket) << "no other semi-auto weapon: on to the heavy ones";
	player_cycle_weapon(p, -1, true);
	EXPECT_EQ(player_weapon_select_highlighted(p), pistol) << "and round";
	player_cycle_weapon_back(p);
	EXPECT_EQ(player_weapon_select_highlighted(p), rocket);
	// Fire takes the highlighted weapon through the gun's holster.
	player_select_weapon(p, player_weapon_select_highlighted(p), 0, 0);
	EXPECT_EQ(p->fpgun_pending_weapon, rocket);
}

// Empty preference slots between the weapons are passed over both ways.
// (Pins a changed behaviour: an empty slot tried the previous candidate
// again, so next to the start it found the start itself and the walk
// stopped there with a click.)
TEST_F(WeaponSelect, EmptyPreferenceSlotsBesideTheStartArePassedOver)
{
	give(rocket);
	for (int &w : p->weapon_pref)
		w = -1;
	p->weapon_pref[5] = pistol;
	p->weapon_pref[20] = rocket;
	for (bool forward : {true, false}) {
		SCOPED_TRACE(forward ? "next" : "previous");
		player_weapon_select_reset();
		if (forward)
			player_cycle_weapon(p, -1, true);
		else
			player_cycle_weapon_back(p);
		EXPECT_EQ(player_weapon_select_highlighted(p), rocket);
		if (forward)
			player_cycle_weapon(p, -1, true);
		else
			player_cycle_weapon_back(p);
		EXPECT_EQ(player_weapon_select_highlighted(p), pistol) << "and round";
	}
}

TEST_F(WeaponSelect, AnEmptyWeaponIsReachedByItsCategoryKeyButCyclingPassesIt)
{
	// (They share the ammunition type: the flamethrower keeps its clip.)
	give(flame);
	empty(rocket);
	EXPECT_EQ(player_get_ammo_count(p, rocket), 0);
	player_cycle_weapon(p, 2, true);
	EXPECT_EQ(player_weapon_select_highlighted(p), rocket);
	player_weapon_select_reset();
	player_cycle_weapon(p, -1, true);
	EXPECT_EQ(player_weapon_select_highlighted(p), flame);
	EXPECT_EQ(player_get_ammo_count(nullptr, rocket), -1);
}

TEST_F(WeaponSelect, AWeaponWithoutAPreferenceSlotEndsItsWalk)
{
	for (int &w : p->weapon_pref)
		w = -1;
	give(rocket);
	// No slot to start from and none to walk to: the walk ends with a click.
	player_cycle_weapon(p, -1, true);
	EXPECT_EQ(player_weapon_select_highlighted(p), pistol);
	player_cycle_weapon_back(p);
	EXPECT_EQ(player_weapon_select_highlighted(p), pistol);
	// A category key finds no weapon in an empty order: the display opens on
	// the first owned row.
	player_weapon_select_reset();
	player_cycle_weapon(p, 2, true);
	EXPECT_EQ(player_weapon_select_highlighted(p), pistol);
}

TEST_F(WeaponSelect, SelectionIsRefusedWhileHolsteredOrForAWeaponNotOwned)
{
	player_select_weapon(p, rocket, 0, 0);
	EXPECT_EQ(p->fpgun_pending_weapon, -1) << "not owned";
	give(rocket);
	player_select_weapon(p, pistol, 0, 0);
	EXPECT_EQ(p->fpgun_pending_weapon, -1) << "already in hand";
	entity_holster_weapon(e);
	player_select_weapon(p, rocket, 0, 0);
	EXPECT_EQ(p->fpgun_pending_weapon, -1) << "holstered";
}

} // namespace

namespace {

// Zoom: the alternate fire held zooms in at 15 a second from 1 to 12, let go
// it stops where it is, and the next toggle zooms out at 80 a second.
TEST_F(FpgunTest, AZoomingWeaponZoomsInWhileHeldAndOutAtItsOwnPace)
{
	const int w = type("Pistol");
	weapon_info[w].flags |= WEAPON_FLAG_ALT_ZOOM;
	hold(w);
	player_local = p;
	frame_time = 0.01f;
	// The alternate fire on a key for the test.
	const int key = 30;
	p->controls.controls[CONTROL_ALT_FIRE].key1 = int16_t(key);
	p->controls.controls[CONTROL_ALT_FIRE].mouse = -1;
	key_init(0, true, false);
	player_toggle_zoom(p);
	ASSERT_TRUE(player_is_zoomed(p));
	key_mark(key, true, 0);
	int frames = 0;
	while (player_get_zoom(p) < 12.0f && frames < 200) {
		player_update_zoom(p);
		frames++;
	}
	// 11 steps of zoom at 15 a second: 0.73 s.
	EXPECT_NEAR(frames * frame_time, 0.73f, 0.02f);
	key_mark(key, false, 0);
	player_toggle_zoom(p);
	EXPECT_FALSE(player_is_zoomed(p));
	frames = 0;
	while (p->zoom_out && frames < 200) {
		player_update_zoom(p);
		frames++;
	}
	EXPECT_NEAR(frames * frame_time, 0.14f, 0.02f);
	// Not zooming any longer: the factor is gone.
	EXPECT_FLOAT_EQ(player_get_zoom(p), 0.0f);
	weapon_info[w].flags &= ~WEAPON_FLAG_ALT_ZOOM;
}

// The lock-on view starts unless the player looks from inside liquid with a
// weapon that does not fire there: the camera's place counts, not the body's.
// Pins the changed test: the body's underwater flag used to decide.
TEST_F(FpgunTest, LockOnIsRefusedWhileTheCameraIsInLiquid)
{
	const int w = type("Rocket Launcher");
	hold(w);
	player_local = p;
	Room *room = e->room;
	ASSERT_NE(room, nullptr);
	room->has_liquid = true;
	room->liquid_depth = 5.0f;
	room_make_liquid(room, &level->solid);
	struct Case {
		const char *what;
		float eye_y;
		bool body_flagged_under;
		bool starts;
	} cases[] = {
		{"the camera in the water, the body's flag clear", 1.6f, false, false},
		{"the camera above the water, the body's flag set", 8.0f, true, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		p->lock_active = 0;
		e->eye_pos = {10, c.eye_y, 10};
		if (c.body_flagged_under)
			e->entity_flags |= EF_EYE_UNDERWATER;
		else
			e->entity_flags &= ~EF_EYE_UNDERWATER;
		camera_update(p->camera_slot);
		player_toggle_lock_view(p);
		EXPECT_EQ(p->lock_active != 0, c.starts);
	}
	e->entity_flags &= ~EF_EYE_UNDERWATER;
}

// Alternate fire still held after the press that zooms out keeps the view
// out. Pins the changed rule: the zoom-out byte used to stand for the byte of
// a zoom held back for the fire timer, so once an earlier shot's timer had run
// out the held control zoomed straight back in.
TEST_F(FpgunTest, AlternateFireHeldAfterZoomingOutStaysOut)
{
	const int w = type("Pistol");
	weapon_info[w].flags |= WEAPON_FLAG_ALT_ZOOM;
	hold(w);
	player_local = p;
	frame_time = 0.01f;
	e->ai.fire_wait.set(0);
	player_do_action(p, CONTROL_ALT_FIRE, true);
	ASSERT_TRUE(player_is_zoomed(p));
	for (int i = 0; i < 100; i++)
		player_update_zoom(p);
	player_do_action(p, CONTROL_ALT_FIRE, true);
	EXPECT_FALSE(player_is_zoomed(p));
	for (int i = 0; i < 60; i++) {
		player_do_action(p, CONTROL_ALT_FIRE, false);
		player_update_zoom(p);
		ASSERT_FALSE(player_is_zoomed(p)) << "held frame " << i;
	}
	EXPECT_FLOAT_EQ(player_get_zoom(p), 0.0f);
	weapon_info[w].flags &= ~WEAPON_FLAG_ALT_ZOOM;
}

} // namespace
