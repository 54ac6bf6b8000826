// Particles: the two pools, the per-frame move and the animation frame shown.
#include "tests/effects/effects_fixture.h"

namespace {

using Particles = EffectsTest;

ParticleInfo info_of(float life, float radius, float growth)
{
	ParticleInfo info;
	info.life = life;
	info.radius = radius;
	info.growth = growth;
	return info;
}

// A full pool makes nothing: the caller's pointer keeps what it held.
TEST_F(Particles, AFullPoolLeavesTheOutPointerAlone)
{
	const ParticleInfo info = info_of(1, 1, 0);
	for (int pool : {0, 1}) {
		const int capacity = pool == 0 ? PARTICLE_POOL0_SIZE : PARTICLE_POOL1_SIZE;
		for (int i = 0; i < capacity; i++) {
			Particle *p = nullptr;
			particle_create(pool, &info, &room, nullptr, -1, &p, nullptr);
			ASSERT_NE(p, nullptr) << i;
		}
		EXPECT_EQ(particle_pool_used(pool), capacity);
		auto *sentinel = reinterpret_cast<Particle *>(0x1234);
		Particle *p = sentinel;
		particle_create(pool, &info, &room, nullptr, -1, &p, nullptr);
		EXPECT_EQ(p, sentinel) << "pool " << pool;
		EXPECT_EQ(particle_pool_used(pool), capacity);
	}
}

// A particle goes at the end of its life or when it has shrunk to nothing,
// on the move that gets it there, and its record is free again.
TEST_F(Particles, LifeAndRadiusEndAParticle)
{
	struct Case {
		float life, radius, growth;
		int moves_alive; // moves after which it is still alive
	} cases[] = {
		{0.0f, 1.0f, 0.0f, 0},	 // no life: freed on the first move
		{-1.0f, 1.0f, 0.0f, 0},	 // negative life likewise
		{0.24f, 1.0f, 0.0f, 4},	 // 0.05 s moves: past 0.24 on the fifth
		{10.0f, 0.08f, -1.0f, 1}, // shrinks 0.05 a move: below 0 on the second
		{10.0f, 1.0f, 1.0f, 50},
	};
	for (const Case &c : cases) {
		particle_init();
		const ParticleInfo info = info_of(c.life, c.radius, c.growth);
		particle_create(0, &info, &room, nullptr, -1, nullptr, nullptr);
		int alive = 0;
		for (int i = 0; i < 50; i++) {
			step(0.05f);
			if (particle_pool_used(0) == 0)
				break;
			alive++;
		}
		EXPECT_EQ(alive, c.moves_alive) << c.life << " " << c.radius << " " << c.growth;
	}
}

// Without a room a particle never collides, whatever its flags say.
TEST_F(Particles, AParticleWithoutRoomDoesNotCollide)
{
	ParticleInfo info = info_of(1, 1, 0);
	info.flags = PRT_COLLIDE | PRT_GLOW;
	Particle *with = nullptr, *without = nullptr;
	particle_create(0, &info, &room, nullptr, -1, &with, nullptr);
	particle_create(0, &info, nullptr, nullptr, -1, &without, nullptr);
	ASSERT_TRUE(with && without);
	EXPECT_EQ(with->flags, PRT_COLLIDE | PRT_GLOW | PRT_ALIVE);
	EXPECT_EQ(without->flags, PRT_GLOW | PRT_ALIVE);
}

// Gravity pulls at 9.8 times the scale; the colour goes from start to end by
// the square of the age's fraction of the life; the position moves on.
TEST_F(Particles, AMoveAppliesVelocityGravityAndColour)
{
	ParticleInfo info = info_of(2.0f, 1, 0);
	info.velocity = {1, 0, 0};
	info.gravity_scale = 0.5f;
	info.start_color = Color(200, 0, 100, 255);
	info.end_color = Color(0, 200, 100, 55);
	info.flags = PRT_GRAVITY | PRT_CLR_CHANGE;
	Particle *p = nullptr;
	particle_create(0, &info, &room, nullptr, -1, &p, nullptr);
	ASSERT_NE(p, nullptr);
	step(1.0f);
	EXPECT_FLOAT_EQ(p->pos.x, 1.0f);
	EXPECT_FLOAT_EQ(p->prev_pos.x, 0.0f);
	EXPECT_NEAR(p->velocity.y, -4.9f, 1e-5f);
	// t = 0.5, t^2 = 0.25.
	EXPECT_EQ(p->color.r, 150);
	EXPECT_EQ(p->color.g, 50);
	EXPECT_EQ(p->color.b, 100);
	EXPECT_EQ(p->color.a, 205);
	EXPECT_EQ(particle_moved_count(), 1);
}

// The frame an animated particle shows: a loop runs at 15 frames a second
// through every frame; a held animation reaches its last frame at the finish
// fraction of its life and stays there; otherwise the frames spread over the life.
TEST_F(Particles, TheAnimationFrameFollowsTheAge)
{
	struct Case {
		int frames;
		uint32_t flags, damage_flags;
		float finish, life, age;
		int frame;
	} cases[] = {
		{15, PRT_LOOP, 0, 1, 10, 0.0f, 0},    {15, PRT_LOOP, 0, 1, 10, 0.5f, 7},
		{15, PRT_LOOP, 0, 1, 10, 0.99f, 14},  {15, PRT_LOOP, 0, 1, 10, 1.1f, 1},
		{2, PRT_LOOP, 0, 1, 10, 0.03f, 0},    {2, PRT_LOOP, 0, 1, 10, 0.1f, 1},
		{2, PRT_LOOP, 0, 1, 10, 0.14f, 0},    {4, 0, PDF_HOLD_LAST_FRAME, 0.5f, 2, 0.0f, 0},
		{4, 0, PDF_HOLD_LAST_FRAME, 0.5f, 2, 0.5f, 2}, {4, 0, PDF_HOLD_LAST_FRAME, 0.5f, 2, 1.0f, 3},
		{4, 0, PDF_HOLD_LAST_FRAME, 0.5f, 2, 1.9f, 3}, {4, 0, 0, 0.5f, 2, 1.0f, 2},
		{4, 0, 0, 0.5f, 2, 1.9f, 3},	      {1, PRT_LOOP, 0, 1, 2, 1.0f, 0},
	};
	for (const Case &c : cases) {
		Particle p;
		p.frames = (int16_t)c.frames;
		p.flags = c.flags;
		p.damage_flags = (uint16_t)c.damage_flags;
		p.finish = c.finish;
		p.life = c.life;
		p.age = c.age;
		EXPECT_EQ(particle_frame(&p), c.frame) << c.frames << " frames at " << c.age;
	}
}

// Level clean-up frees everything, the particles of live emitters included,
// and the emitters stay.
TEST_F(Particles, LevelClearFreesEveryParticle)
{
	const ParticleInfo info = info_of(5, 1, 0);
	for (int i = 0; i < 3; i++)
		particle_create(0, &info, &room, nullptr, -1, nullptr, nullptr);
	EmitterType t;
	t.max_life = t.min_life = 5;
	t.min_radius = t.max_radius = 1;
	t.flags = EMF_CONTINUOUS;
	ParticleEmitter *e = emitter_create_from(-1, t, &room, nullptr, true);
	ASSERT_NE(e, nullptr);
	emitter_update(e);
	emitter_update(e);
	EXPECT_EQ(particle_pool_used(1), 2);
	particle_level_clear();
	EXPECT_EQ(particle_pool_used(0), 0);
	EXPECT_EQ(particle_pool_used(1), 0);
	EXPECT_TRUE(e->particles.empty());
	EXPECT_EQ(emitter_live_count(), 1);
}

} // namespace
