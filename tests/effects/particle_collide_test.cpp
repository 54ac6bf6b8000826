// Colliding particles in a level of two box rooms joined by a portal, the
// second holding liquid 2 units deep: traces through the portal, splashes,
// bounces, sticking and splitting.
#include <cmath>
#include <memory>

#include "tests/effects/effects_fixture.h"
#include "tests/support/test_level.h"

namespace particle_collide_test {

class ParticleCollide : public EffectsTest {
protected:
	std::unique_ptr<TestLevel> level;

	void SetUp() override
	{
		EffectsTest::SetUp();
		TestLevelSpec spec;
		spec.detail = false;
		spec.see_through = false;
		spec.sky = false;
		level = make_test_level(spec);
		particle_level_init(level->solid());
		effects_tbl::Kclip small, medium;
		small.name = "water_splash_small";
		small.particle_count = 10;
		medium.name = "water_splash_medium";
		medium.particle_count = 100;
		for (effects_tbl::Kclip *k : {&small, &medium}) {
			k->burst.min_radius = k->burst.max_radius = 0.1f;
			k->burst.min_life = k->burst.max_life = 1.0f;
		}
		read_kclips({small, medium});
	}
	void TearDown() override
	{
		particle_init();
		level.reset();
		EffectsTest::TearDown();
	}

	// A colliding particle of the emitter pool (the splash bursts go to pool 0).
	Particle *make(int room, const Vector3 &pos, const Vector3 &vel, uint32_t flags, float radius = 0.2f)
	{
		ParticleInfo info;
		info.pos = pos;
		info.velocity = vel;
		info.radius = radius;
		info.life = 10.0f;
		info.flags = PRT_COLLIDE | flags;
		Particle *p = nullptr;
		particle_create(PARTICLE_POOL_EMITTER, &info, level->rooms[room], nullptr, -1, &p, nullptr);
		EXPECT_NE(p, nullptr);
		return p;
	}
};

uint32_t bounce(int n)
{
	return uint32_t(n) << PRT_BOUNCE_SHIFT;
}
uint32_t stick(int n)
{
	return uint32_t(n) << PRT_STICK_SHIFT;
}

// The sweep stops at a wall with its normal, and crosses the portal into the
// next room (the particle's room follows).
TEST_F(ParticleCollide, TraceStopsAtWallsAndCrossesThePortal)
{
	Particle *p = make(0, {8, 4, 6}, {0, 0, 0}, 0);
	ParticleHit hit;
	ASSERT_TRUE(particle_trace(p, {8, 4, 6}, {8, 4, 14}, &hit)) << "the wall at z = 12";
	EXPECT_NEAR(hit.fraction, 6.0f / 8.0f, 1e-4f);
	EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
	EXPECT_FALSE(hit.liquid);
	EXPECT_EQ(p->room, level->rooms[0]);

	EXPECT_FALSE(particle_trace(p, {8, 4, 6}, {24, 4, 6}, &hit)) << "through the portal into open space";
	EXPECT_EQ(p->room, level->rooms[1]);
	p->room = level->rooms[0];
	ASSERT_TRUE(particle_trace(p, {8, 4, 6}, {40, 4, 6}, &hit)) << "the far wall of room 1 at x = 32";
	EXPECT_NEAR(hit.fraction, 24.0f / 32.0f, 1e-3f);
	EXPECT_EQ(p->room, level->rooms[1]);
	p->room = level->rooms[0];
	EXPECT_TRUE(particle_trace(p, {8, 1, 6}, {24, 1, 6}, &hit)) << "beside the portal the wall stops it";
	EXPECT_NEAR(hit.fraction, 0.5f, 1e-4f);
	EXPECT_EQ(p->room, level->rooms[0]);
}

// One frame of a colliding particle against the floor of room 0 (dt 0.05).
TEST_F(ParticleCollide, FloorHitsTable)
{
	const float dt = 0.05f;
	struct Case {
		const char *name;
		uint32_t flags;
		Vector3 velocity;
		Vector3 want_velocity;
		float radius = 0.2f;
		int children = 0;
		float want_radius = 0.2f;
		bool dies = false;
		// Height above the floor where the frame starts.
		float height = 0.3f;
	} cases[] = {
		{"bounciness 0 keeps only the tangential velocity", bounce(0), {2, -10, 0}, {2, 0, 0}},
		{"bounciness 15 rebounds with 15/16 of the impact", bounce(15), {0, -10, 0}, {0, 9.375f, 0}},
		{"a slow rebound is one frame of gravity", bounce(15), {0, -0.4f, 0}, {0, 9.8f * dt, 0}, 0.2f, 0, 0.2f, false,
		 0.01f},
		{"stickiness takes (n/16)^2 of the slide", stick(8), {4, -10, 0}, {4 * 0.75f, 0, 0}},
		{"collide_and_die ends the life", PRT_COLLIDE_AND_DIE, {0, -10, 0}, {0, -10, 0}, 0.2f, 0, 0.2f, true},
		{"explode splits into 2 to 4 smaller ones", PRT_EXPLODE | bounce(8), {0, -10, 0}, {0, 5, 0}, 0.4f, 2,
		 0.3f},
		{"explode at radius 0.1 or less loses the flag", PRT_EXPLODE, {0, -10, 0}, {0, 0, 0}, 0.1f, 0, 0.1f},
		{"an impact of 1 or less neither splits nor shrinks", PRT_EXPLODE, {0, -1, 0}, {0, 0, 0}, 0.4f, 0, 0.4f, false,
		 0.01f},
	};
	for (const Case &c : cases) {
		particle_init();
		particle_level_init(level->solid());
		Particle *p = make(0, {8, c.height, 6}, c.velocity, c.flags, c.radius);
		particle_move_collide(p, dt);
		EXPECT_EQ((p->flags & PRT_COLLIDED) != 0, !c.dies) << c.name;
		if (!(c.flags & PRT_EXPLODE) || c.children > 0) {
			EXPECT_NEAR((p->velocity - c.want_velocity).length(), 0.0f, 1e-3f)
				<< c.name << ": " << p->velocity.x << " " << p->velocity.y;
		}
		EXPECT_FLOAT_EQ(p->radius, c.want_radius) << c.name;
		EXPECT_EQ(p->age >= p->life, c.dies) << c.name;
		const int children = particle_pool_used(PARTICLE_POOL_EMITTER) - 1;
		if (c.children) {
			EXPECT_GE(children, 2) << c.name;
			EXPECT_LE(children, 4) << c.name;
			for (ParticleLink *l = p->next; l != &particle_live_list(); l = l->next) {
				const Particle *child = static_cast<const Particle *>(l);
				EXPECT_FLOAT_EQ(child->radius, 0.75f * p->radius) << c.name;
				EXPECT_GT(child->velocity.y, 0.0f) << c.name << ": within 60 degrees of the normal";
				EXPECT_EQ(child->room, p->room);
			}
		} else {
			EXPECT_EQ(children, 0) << c.name;
		}
		if ((c.flags & PRT_EXPLODE) && c.radius <= 0.1f) {
			EXPECT_FALSE(p->flags & PRT_EXPLODE) << c.name;
		}
	}
}

// The first liquid surface hit splashes once (small or medium by the radius)
// and puts the particle on it; then it passes through. Without the flag it
// falls through the surface; without a level it stops colliding.
TEST_F(ParticleCollide, LiquidSplashesOnceThenPassesThrough)
{
	struct Case {
		float radius;
		int splash_particles;
	} cases[] = {{0.5f, 5}, {0.8f, 80}};
	for (const Case &c : cases) {
		particle_init();
		particle_level_init(level->solid());
		Particle *p = make(1, {24, 2.3f, 6}, {0, -10, 0}, PRT_COLLIDE_LIQUID, c.radius);
		particle_move_collide(p, 0.05f);
		EXPECT_FALSE(p->flags & PRT_COLLIDE_LIQUID);
		EXPECT_EQ(particle_pool_used(PARTICLE_POOL_FREE), c.splash_particles) << c.radius;
		p->velocity = {0, -10, 0};
		p->pos = {24, 2.3f, 6};
		particle_move_collide(p, 0.05f);
		EXPECT_NEAR(p->pos.y, 1.8f, 1e-4f) << "through the surface";
		EXPECT_EQ(particle_pool_used(PARTICLE_POOL_FREE), c.splash_particles) << "one splash";
	}
	particle_set_level(nullptr);
	Particle *p = make(0, {8, 4, 6}, {0, -10, 0}, 0);
	particle_move_collide(p, 0.05f);
	EXPECT_FALSE(p->flags & PRT_COLLIDE);
	EXPECT_FLOAT_EQ(p->pos.y, 4.0f);
}

} // namespace particle_collide_test
