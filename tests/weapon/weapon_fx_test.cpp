// Projectile effects and the rail trails: the flicker tables, the bubble
// density, a rocket's spent thrust, a tracer's tail, and the pool of 16
// trails whose front runs with the age of the trail.
#include <gtest/gtest.h>

#include <cmath>

#include "gamesrc/particle/particle.h"
#include "gamesrc/weapon/trail.h"
#include "tests/weapon/weapon_obj_fixture.h"

namespace weapon_fx_test {

// Checks projectile effects and rail trails by setting up a state by hand, calling the effect
// function and comparing the result with worked numbers. Tests that need a projectile fire one,
// then overwrite its position, velocity or remaining lifetime. Where time matters, the test sets
// the global frame_time and each call of a process function counts as one frame. Trails and
// particles live in global pools, so both are reset after the base SetUp, and trails again before
// the base TearDown.
class WeaponFxTest : public WeaponObjTest {
protected:
	void SetUp() override
	{
		WeaponObjTest::SetUp();
		trail_level_reset();
		particle_init();
	}
	void TearDown() override
	{
		trail_level_reset();
		WeaponObjTest::TearDown();
	}
};

TEST_F(WeaponFxTest, FlickerTablesByTheWholePartOfThePhase)
{
	// The fraction of the phase is dropped: 14.2 and 14.99 both use entry 14. The thruster flag
	// picks the table, which is why that entry gives 0.0 in one case and 0.8 in the other.
	struct Case {
		float phase;
		bool thruster;
		float factor;
	} cases[] = {{0.0f, true, 0.468225f},  {1.9f, true, 0.168765f},	 {9.5f, true, 1.0f},
		     {14.2f, true, 0.0f},      {0.5f, false, 0.768225f}, {12.0f, false, 0.664718f},
		     {14.99f, false, 0.8f},    {11.0f, false, 0.99982f}};
	for (const Case &c : cases)
		EXPECT_FLOAT_EQ(weapon_flicker_factor(c.phase, c.thruster), c.factor) << c.phase << " " << c.thruster;
}

TEST_F(WeaponFxTest, BubblesThinOutAndStop24Point2FromLaunch)
{
	EXPECT_FLOAT_EQ(weapon_bubble_density(0), 4.0f);
	// Density falls linearly from 4.0 by 0.165 a unit: 4.0 - 0.165 * 10 = 2.35. It is held at 0
	// below and at 4.0 for a negative distance.
	EXPECT_NEAR(weapon_bubble_density(10), 2.35f, 1e-5f);
	EXPECT_LT(weapon_bubble_density(24.2f), 0.01f);
	EXPECT_EQ(weapon_bubble_density(24.25f), 0.0f) << "none past 4.0 / 0.165";
	EXPECT_EQ(weapon_bubble_density(30), 0.0f);
	EXPECT_EQ(weapon_bubble_density(-1), 4.0f);

	// A bullet under water since launch leaves bubbles behind, at most 100 a frame.
	Weapon *w = fire(BULLET, {5, 5, 1}, {0, 0, 1});
	ASSERT_NE(w, nullptr);
	w->water_state = WATER_UNDER;
	w->pos = {5, 5, 9};
	weapon_bubble_trail(w);
	const int first = particle_pool_used(PARTICLE_POOL_FREE);
	EXPECT_GT(first, 20);
	EXPECT_LE(first, 100);
	EXPECT_TRUE(w->water_state & WATER_BUBBLES);
	// Past 24.2 units from the launch point nothing more rises.
	w->last_pos = w->pos;
	w->pos = {5, 5, 26};
	// The round is now 26 from its launch point, where 4.0 - 0.165 * 26 is below zero. The step
	// began at 9, well inside the range, yet it must add no particle.
	w->launch_pos = {5, 5, 0};
	weapon_bubble_trail(w);
	EXPECT_EQ(particle_pool_used(PARTICLE_POOL_FREE), first);
}

TEST_F(WeaponFxTest, SpentThrustLetsARocketFall)
{
	weapon_info[ROCKET].thrust_lifetime = 1.5f;
	Weapon *w = fire(ROCKET, {5, 5, 1}, {0, 0, 1});
	ASSERT_NE(w, nullptr);
	EXPECT_FALSE(w->physics.flags & PF_GRAVITY);
	frame_time = 0.1f;
	int frames = 0;
	// The limit of 100 ends the loop if gravity never comes on.
	while (!(w->physics.flags & PF_GRAVITY) && frames < 100) {
		weapon_process_effects(w);
		frames++;
	}
	// 15 frames of 0.1 s: it falls at 1.5 s (float steps may need one more).
	EXPECT_GE(frames, 15);
	EXPECT_LE(frames, 16);
}

TEST_F(WeaponFxTest, ProjectileFacesItsFlightButAGrenadeKeepsItsSpin)
{
	Weapon *w = fire(BULLET, {5, 5, 1}, {0, 0, 1});
	Weapon *g = fire(GRENADE, {5, 5, 1}, {0, 0, 1});
	ASSERT_TRUE(w && g);
	// Both were fired along +z and now move along +x, so turning to the velocity shows as a
	// forward x near 1.
	w->physics.vel = {3, 0, 0};
	g->physics.vel = {3, 0, 0};
	const Matrix3 spin = g->orient;
	weapon_process_effects(w);
	weapon_process_effects(g);
	EXPECT_NEAR(w->orient.fvec.x, 1.0f, 1e-5f);
	EXPECT_EQ(g->orient.fvec.z, spin.fvec.z);
}

TEST_F(WeaponFxTest, TracerTailSitsThreeBackUntilItHasFlown50ms)
{
	Weapon *w = fire(BULLET, {5, 5, 1}, {0, 0, 1});
	ASSERT_NE(w, nullptr);
	w->pos = {5, 5, 4};
	w->last_pos = {5, 5, 3.5f};
	Vector3 head[3], tail;
	// Time flown is the full lifetime less what is left, here 40 ms. The tail is then 3 behind the
	// position, at z 4 - 3 = 1, and not at last_pos.
	w->lifetime_left = w->info->lifetime - 0.04f;
	weapon_tracer_points(w, head, &tail);
	EXPECT_NEAR((tail - Vector3{5, 5, 1}).length(), 0.0f, 1e-4f);
	const float r = w->info->collision_radius;
	EXPECT_NEAR((head[0] - (w->pos + w->orient.uvec * r)).length(), 0.0f, 1e-5f);
	// At 60 ms the tail moves to last_pos, z 3.5.
	w->lifetime_left = w->info->lifetime - 0.06f;
	weapon_tracer_points(w, head, &tail);
	EXPECT_NEAR((tail - w->last_pos).length(), 0.0f, 1e-5f);
}

TEST_F(WeaponFxTest, SixteenTrailsAtMostAndTheSeventeenthIsNotMade)
{
	Weapon *w = fire(BULLET, {5, 5, 1}, {0, 0, 1});
	ASSERT_NE(w, nullptr);
	for (int i = 0; i < 17; i++)
		trail_add(w->handle, {float(i), 1, 1}, {0, 0, 1}, 100);
	EXPECT_EQ(trail_count_live(), TRAIL_MAX);
	int n = 0;
	// Each trail's x is its index, so this walk also checks the order; a stored seventeenth would
	// show as x 16.
	for (Trail *t = trail_first(); t; t = trail_next(t), n++)
		EXPECT_FLOAT_EQ(t->front.x, float(n)) << "the first sixteen are unaffected";
}

TEST_F(WeaponFxTest, TrailFrontRunsWithItsAgeWhateverTheFrameRate)
{
	Weapon *w = fire(BULLET, {5, 5, 1}, {0, 0, 1});
	ASSERT_NE(w, nullptr);
	Vector3 fronts[2];
	const float steps[2] = {1.0f / 30.0f, 1.0f / 120.0f};
	for (int run = 0; run < 2; run++) {
		trail_level_reset();
		trail_add(w->handle, {0, 0, 0}, {0, 0, 1}, 10);
		frame_time = steps[run];
		// 0.2 s is 6 steps of 1/30 or 24 of 1/120. The small margin keeps a float sum just under
		// 0.2 from adding a step.
		for (float t = 0; t < 0.2f - 1e-4f; t += steps[run])
			trail_process_all();
		fronts[run] = trail_first()->front;
	}
	// The front covers 10 units a second here, so 0.2 s takes it to 2.0.
	EXPECT_NEAR(fronts[0].z, 2.0f, 0.01f);
	EXPECT_NEAR(fronts[0].z, fronts[1].z, 0.01f);
	EXPECT_NEAR(trail_first()->tail.z, -0.5f, 1e-5f);
}

TEST_F(WeaponFxTest, TrailOfAGoneShotStopsButStillFadesAndIsFreedAt08)
{
	Weapon *w = fire(BULLET, {5, 5, 1}, {0, 0, 1});
	ASSERT_NE(w, nullptr);
	trail_add(w->handle, {0, 0, 0}, {0, 0, 1}, 10);
	frame_time = 0.1f;
	trail_process_all();
	// Flagging only marks the shot; the next call removes it. The trail was given a handle, not a
	// pointer, and has to outlive the object.
	obj_flag_for_deletion(w);
	obj_delete_all_but_persistent();
	const float front = trail_first()->front.z;
	float width = 0;
	int alpha = 0;
	trail_shape(trail_first()->age, false, &width, &alpha);
	const int first_alpha = alpha;
	for (int i = 0; i < 5; i++)
		trail_process_all();
	ASSERT_NE(trail_first(), nullptr);
	EXPECT_EQ(trail_first()->front.z, front) << "it stops growing";
	trail_shape(trail_first()->age, false, &width, &alpha);
	EXPECT_LT(alpha, first_alpha);
	// Six frames of 0.1 s make the age 0.6, and 0.6 * 1.25 = 0.75 of the 0.8 s life, so the width
	// is 0.75 * 0.167 + 0.333 = 0.458.
	EXPECT_NEAR(width, 0.6f * 1.25f * 0.167f + 0.333f, 1e-4f);
	trail_shape(0.8f, false, &width, &alpha);
	EXPECT_EQ(alpha, 0) << "fully clear at 0.8 s in single player";
	trail_shape(0.8f, true, &width, &alpha);
	// With the flag set the trail fades more slowly: at 0.8 s a fifth of 255 is left.
	EXPECT_NEAR(alpha, 51, 1);
	int more = 0;
	while (trail_first() && more < 10) {
		trail_process_all();
		more++;
	}
	// Freed when its age reaches 0.8 s (two frames on, or three with the
	// float sums a hair short).
	EXPECT_GE(more, 2);
	EXPECT_LE(more, 3);
}

} // namespace weapon_fx_test
