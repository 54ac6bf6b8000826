// Blood: pools under dead bodies (growth, the ninth taking over the oldest,
// the save section), splats whatever the blood option says, and pools wiped
// by explosions and carves.
#include <cmath>

#include "g_solid/decal.h"
#include "g_solid/room.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/particle/particle.h"
#include "tests/entity/walk_fixture.h"

namespace {

class Blood : public WalkTest {
protected:
	void SetUp() override
	{
		WalkTest::SetUp();
		read({character("hero", {"stand"})});
		level->add_box_room({0, 0, 0}, {30, 10, 10});
		// Beside it, a pool 5 deep.
		Room *pool = level->add_box_room({40, 0, 0}, {50, 10, 10});
		pool->has_liquid = true;
		pool->liquid_depth = 5.0f;
		finish_level();
		room_make_liquid(pool, &level->solid);
		gib_level_reset();
		particle_init();
		gib_blood_on = true;
	}
	void TearDown() override
	{
		gib_blood_on = true;
		gib_level_reset();
		WalkTest::TearDown();
	}
	// A dead body at x with a pool under its eye.
	Entity *body_at(float x)
	{
		Entity *e = spawn("hero", {x, 0.55f, 5});
		EXPECT_TRUE(e && e->mesh);
		if (e) {
			e->entity_flags |= EF_HEAD_SHOT_DEATH;
			gib_on_corpse(e);
		}
		return e;
	}
	static void age(float seconds)
	{
		frame_time = seconds;
		gib_age_smears();
	}
};

// An "eye" pool lies 0.01 above the floor under the eye and grows as a sine
// over 5 s to 0.25: 0.177 at 2.5 s.
TEST_F(Blood, AnEyePoolGrowsOverFiveSeconds)
{
	body_at(5);
	ASSERT_EQ(gib_pool_count(), 1);
	BloodPool *p = gib_pool(0);
	EXPECT_NEAR(p->pos.y, 0.01f, 1e-4f);
	EXPECT_NEAR(p->pos.x, 5.0f, 1e-3f);
	EXPECT_NEAR(p->orient.fvec.y, 1.0f, 1e-5f) << "facing up from the floor";
	struct Step {
		float by, radius;
	} steps[] = {{0.0f, 0.0f}, {2.5f, 0.1768f}, {2.5f, 0.25f}, {3.0f, 0.25f}};
	for (const Step &s : steps) {
		age(s.by);
		EXPECT_NEAR(gib_pool_radius(p), s.radius, 1e-3f) << p->age;
	}
}

// Eight pools at most: a ninth takes over the oldest at once.
TEST_F(Blood, ANinthPoolTakesOverTheOldest)
{
	for (int i = 0; i < GIB_MAX_POOLS; i++) {
		body_at(2.0f + (float)i * 2.0f);
		age(1.0f);
	}
	ASSERT_EQ(gib_pool_count(), GIB_MAX_POOLS);
	BloodPool *oldest = gib_pool(0);
	EXPECT_NEAR(oldest->age, 8.0f, 1e-4f);
	body_at(25);
	EXPECT_EQ(gib_pool_count(), GIB_MAX_POOLS);
	for (int i = 0; i < GIB_MAX_POOLS; i++)
		EXPECT_LT(gib_pool(i)->age, 7.5f) << "the oldest is gone";
	EXPECT_NEAR(gib_pool(GIB_MAX_POOLS - 1)->pos.x, 25.0f, 1e-3f);
}

// With the blood option off bodies leave no pools, but a wound still splats.
TEST_F(Blood, BloodOffKeepsSplats)
{
	gib_blood_on = false;
	body_at(5);
	EXPECT_EQ(gib_pool_count(), 0);
	gib_spawn_blood_splat({5, 1, 5}, nullptr, nullptr, 100.0f);
	ASSERT_EQ(particle_pool_used(PARTICLE_POOL_FREE), 1);
	const Particle *splat = static_cast<Particle *>(particle_live_list().next);
	EXPECT_FLOAT_EQ(splat->radius, 0.5f) << "sqrt(100) x 0.05";
	EXPECT_FLOAT_EQ(splat->life, 0.5f);
}

// Blood thrown at a dry floor leaves a smear there; blood thrown down into
// the pool leaves none (under water or on the pool's floor).
TEST_F(Blood, BloodInWaterLeavesNoSmear)
{
	struct Case {
		const char *where;
		Vector3 from, velocity;
		int smears;
	} cases[] = {
		{"the dry floor", {5, 2, 5}, {0, -4, 0}, 1},
		{"into the pool from above", {45, 8, 5}, {0, -8, 0}, 0},
		{"under the water", {45, 3, 5}, {0, -4, 0}, 0},
	};
	for (const Case &c : cases) {
		const int before = decal_num_live();
		gib_spawn_blood(50.0f, c.from, c.velocity);
		EXPECT_EQ(decal_num_live() - before, c.smears) << c.where;
	}
}

// Explosions wipe the pools within their radius, carves those inside their box.
TEST_F(Blood, ExplosionsAndCarvesWipePools)
{
	for (float x : {5.0f, 10.0f, 15.0f})
		body_at(x);
	ASSERT_EQ(gib_pool_count(), 3);
	const Vector3 at = {5, 0, 5};
	gib_remove_smears_near(&at, 1.0f);
	EXPECT_EQ(gib_pool_count(), 2);
	const Vector3 lo = {9, -1, 4}, hi = {11, 1, 6};
	gib_remove_smears_in_shape(&lo, &hi);
	ASSERT_EQ(gib_pool_count(), 1);
	EXPECT_NEAR(gib_pool(0)->pos.x, 15.0f, 1e-3f);
}

// The save section round trip: centre and orientation come back, every pool
// full grown; a count above 16 restores nothing.
TEST_F(Blood, SavedPoolsComeBackFullGrown)
{
	body_at(5);
	body_at(12);
	age(1.0f);
	uint8_t records[GIB_SAVE_POOLS][GIB_SAVE_RECORD_SIZE] = {};
	uint8_t count = 0;
	gib_save_smears(records, &count);
	ASSERT_EQ(count, 2);
	gib_level_reset();
	EXPECT_FALSE(gib_restore_smears(records, GIB_SAVE_POOLS + 1));
	EXPECT_FALSE(gib_restore_smears(records, -1));
	EXPECT_EQ(gib_pool_count(), 0);
	ASSERT_TRUE(gib_restore_smears(records, count));
	ASSERT_EQ(gib_pool_count(), 2);
	BloodPool *p = gib_pool(1);
	EXPECT_NEAR(p->pos.x, 12.0f, 0.01f);
	EXPECT_NEAR(p->pos.y, 0.01f, 0.01f);
	EXPECT_NEAR(p->orient.fvec.y, 1.0f, 1e-3f);
	EXPECT_FLOAT_EQ(p->age, 8.0f);
	EXPECT_FLOAT_EQ(gib_pool_radius(p), 0.5f);
	EXPECT_EQ(p->room, static_cast<Room *>(level_globals.solid->rooms.data[0]));
}

} // namespace
