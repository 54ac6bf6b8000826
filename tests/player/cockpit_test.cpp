// Cockpit instruments (gauge and digit frames), the fighter chaingun's spin
// and the four driller views.
#include <gtest/gtest.h>

#include "gamesrc/entity/entity.h"
#include "gamesrc/player/cockpit.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"

namespace {

TEST(Cockpit, GaugeFramesFollowTheValue)
{
	const struct {
		float value, maximum;
		int frames, frame;
	} cases[] = {
	    {250, 500, 11, 6}, {0, 500, 11, 1},  {500, 500, 11, 11}, {900, 500, 11, 11}, {-20, 500, 11, 1},
	    {1, 500, 11, 2},   {10, 0, 11, 1},   {10, 100, 0, 1},    {10, 100, 1, 1},
	};
	for (const auto &c : cases)
		EXPECT_EQ(cockpit_gauge_frame(c.value, c.maximum, c.frames), c.frame)
		    << c.value << " of " << c.maximum << ", " << c.frames << " frames";
}

// Digit frames are the digit + 1: hundreds, tens, ones of the value; a
// negative value shows 0.
// The rounds read off a vehicle's guns: a jeep's fire from its gunner's seat
// alone, so one without that seat shows none; an APC's driver fires its own.
TEST(Cockpit, RoundsShowForGunsASeatCanFire)
{
	num_weapon_types = 2;
	for (int w = 0; w < 2; w++) {
		weapon_info[w].ammo_type = w;
		weapon_info[w].max_ammo = 500;
	}
	const struct {
		uint32_t flags;
		int seats;
		float rounds;
	} cases[] = {{ECF_JEEP, 1, 0}, {ECF_JEEP, 2, 400}, {ECF_APC, 1, 400}};
	for (const auto &c : cases) {
		EntityClass cls;
		cls.flags = c.flags;
		cls.life = 300;
		cls.default_primary = 0;
		cls.default_secondary = 1;
		Entity v;
		v.info = &cls;
		v.life = 150;
		v.num_seats = c.seats;
		v.ai.ammo[0] = 400;
		v.ai.ammo[1] = 400;
		const CockpitValues shown = cockpit_values(&v);
		SCOPED_TRACE(std::to_string(c.flags) + ", seats " + std::to_string(c.seats));
		EXPECT_EQ(shown.armour, 150.0f);
		EXPECT_EQ(shown.primary, c.rounds);
		EXPECT_EQ(shown.secondary, c.rounds);
		EXPECT_EQ(cockpit_gauge_frame(shown.primary, shown.primary_max, 11), c.rounds > 0 ? 9 : 1);
	}
	for (int w = 0; w < 2; w++)
		weapon_info[w] = WeaponInfo{};
	num_weapon_types = 0;
}

TEST(Cockpit, DigitFramesShowEachPlace)
{
	const struct {
		float value;
		int digits[4]; // thousands, hundreds, tens, ones
	} cases[] = {
	    {0, {0, 0, 0, 0}}, {250, {0, 2, 5, 0}}, {1234, {1, 2, 3, 4}}, {99.9f, {0, 0, 9, 9}}, {-5, {0, 0, 0, 0}},
	    {12345, {2, 3, 4, 5}},
	};
	const float places[4] = {0.001f, 0.01f, 0.1f, 1.0f};
	for (const auto &c : cases)
		for (int i = 0; i < 4; i++)
			EXPECT_EQ(cockpit_digit_frame(c.value, places[i]), c.digits[i] + 1) << c.value << " place " << i;
}

// Firing, the chaingun reaches full spin in a quarter second; it needs a
// second to stop.
TEST(Cockpit, TheChaingunSpinsUpFastAndDownSlowly)
{
	float rate = 0.0f;
	for (int i = 0; i < 5; i++)
		rate = cockpit_chaingun_spin(rate, true, 0.05f);
	EXPECT_NEAR(rate, COCKPIT_CHAINGUN_MAX_SPIN, 1e-4f);
	rate = cockpit_chaingun_spin(rate, true, 1.0f);
	EXPECT_EQ(rate, COCKPIT_CHAINGUN_MAX_SPIN);
	for (int i = 0; i < 19; i++)
		rate = cockpit_chaingun_spin(rate, false, 0.05f);
	EXPECT_GT(rate, 0.0f);
	rate = cockpit_chaingun_spin(rate, false, 0.05f);
	EXPECT_NEAR(rate, 0.0f, 1e-4f);
	EXPECT_EQ(cockpit_chaingun_spin(0.0f, false, 0.05f), 0.0f);
}

TEST(Cockpit, DrillerViewsCycleForwardLeftRearRight)
{
	Player p;
	const int want[] = {1, 2, 3, 0, 1};
	for (int v : want) {
		player_cycle_vehicle_view(&p);
		EXPECT_EQ(p.vehicle_view, v);
	}
	p.vehicle_view_pos = {1, 2, 3};
	player_reset_vehicle_view(&p);
	EXPECT_EQ(p.vehicle_view, 0);
	EXPECT_EQ(p.vehicle_view_pos.x, 0.0f);
	Vector3 pos = {4, 5, 6};
	Matrix3 orient = mat_identity;
	player_vehicle_view_point(&p, nullptr, &pos, &orient);
	EXPECT_EQ(p.vehicle_view_pos.x, 0.0f) << "nothing without a vehicle";
}

} // namespace
