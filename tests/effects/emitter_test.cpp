// Emitters: "emitters.tbl", the pool of 128, spawning, on and off states,
// deletion with orphaned particles.
#include <cmath>

#include "tests/effects/effects_fixture.h"

namespace {

using Emitters = EffectsTest;

effects_tbl::Emitter type(const char *name)
{
	effects_tbl::Emitter e;
	e.name = name;
	e.min_life = e.max_life = 10.0f;
	return e;
}

// Flag words are found anywhere in the quoted text, any case, so
// "collide_liquid" also switches on "collide"; optional keys take their
// defaults; the direction is normalised.
TEST_F(Emitters, TheTableReadsFlagWordsAndDefaults)
{
	effects_tbl::Emitter a = type("Smoke");
	a.dir[0] = 0, a.dir[1] = 0, a.dir[2] = 3;
	a.emitter_flags = "Continuous dirdepend";
	a.initially_on = true;
	a.particle_flags = "GLOW collide_liquid wind hold_last_frame";
	a.swirliness = 0x13;
	a.damage_factor = 5;
	effects_tbl::Emitter b = type("spark");
	b.min_delay = 0.1f, b.max_delay = 0.2f;
	b.alternate = true;
	b.on_time = 2, b.on_var = 0.5f, b.off_time = 3, b.off_var = 1;
	b.color_dest[0] = 1, b.color_dest[1] = 2, b.color_dest[2] = 3, b.color_dest[3] = 4;
	b.finish = 0.5f;
	read_emitters({a, b});
	ASSERT_EQ(num_emitter_types, 2);
	EXPECT_EQ(emitter_type_by_name("SMOKE"), 0);
	EXPECT_EQ(emitter_type_by_name("spark"), 1);
	EXPECT_EQ(emitter_type_by_name("spar"), -1);
	const EmitterType &ta = *emitter_types[0];
	EXPECT_FLOAT_EQ(ta.dir.z, 1.0f);
	EXPECT_EQ(ta.flags, EMF_CONTINUOUS | EMF_DIRDEPEND | EMF_INITIALLY_ON);
	EXPECT_EQ(ta.particle_flags, PRT_GLOW | PRT_COLLIDE | PRT_COLLIDE_LIQUID | PRT_WIND | (0x3u << PRT_SWIRL_SHIFT));
	EXPECT_EQ(ta.damage_flags, PDF_HOLD_LAST_FRAME | (5u << PDF_FACTOR_SHIFT));
	EXPECT_EQ(ta.min_delay, 0.0f);
	EXPECT_EQ(ta.max_delay, 0.0f);
	EXPECT_EQ(ta.on_time, 1.0f);
	EXPECT_EQ(ta.off_time, 1.0f);
	EXPECT_EQ(ta.finish, 1.0f) << "no finish fraction: the end of the life";
	EXPECT_EQ(ta.end_color.r, ta.color.r);
	EXPECT_EQ(ta.end_color.a, ta.color.a);
	const EmitterType &tb = *emitter_types[1];
	EXPECT_FLOAT_EQ(tb.max_delay, 0.2f);
	EXPECT_EQ(tb.flags, EMF_ALTERNATE_STATES);
	EXPECT_FLOAT_EQ(tb.off_variance, 1.0f);
	EXPECT_EQ(tb.end_color.g, 2);
	EXPECT_FLOAT_EQ(tb.finish, 0.5f);
	EXPECT_GE(tb.bitmap, 0);
}

// The table holds 64 types: a 65th stops with a message naming the table;
// a missing table is fatal too.
TEST_F(Emitters, ASixtyFifthTypeIsRefusedByName)
{
	std::vector<effects_tbl::Emitter> types;
	for (int i = 0; i < EMITTER_MAX_TYPES; i++)
		types.push_back(type(("e" + std::to_string(i)).c_str()));
	read_emitters(types);
	EXPECT_EQ(num_emitter_types, 64);
	emitter_shutdown();
	types.push_back(type("one too many"));
	EXPECT_EXIT_CODE(read_emitters(types), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("emitters.tbl"), std::string::npos);
	EXPECT_EQ(num_emitter_types, 64);
	emitter_shutdown();
	EXPECT_EXIT_CODE(emitter_init(), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Unable to open emitters.tbl"), std::string::npos);
}

// A spread of 1 or more spawns exactly along the direction; -1 anywhere on
// the sphere; with dirdepend and a spread below 0, particles spawned
// backwards fly against their spawn direction.
TEST_F(Emitters, TheSpreadShapesTheSpawnDirections)
{
	struct Case {
		float spread;
		int16_t flags;
		bool exact, some_backwards, some_negative_speed;
	} cases[] = {
		{1.0f, 0, true, false, false},
		{2.5f, 0, true, false, false},
		{-1.0f, 0, false, true, false},
		{-0.5f, EMF_DIRDEPEND, false, true, true},
	};
	for (const Case &c : cases) {
		particle_init();
		EmitterType t;
		t.dir = {0, 1, 0};
		t.dir_spread = c.spread;
		t.min_speed = t.max_speed = 2.0f;
		t.spawn_radius = 1.0f;
		t.min_life = t.max_life = 10.0f;
		t.min_radius = t.max_radius = 0.1f;
		t.flags = c.flags;
		ParticleEmitter *e = emitter_create_from(-1, t, &room, nullptr, false);
		ASSERT_NE(e, nullptr);
		bool exact = true, backwards = false, negative = false;
		for (int i = 0; i < 200; i++)
			emitter_spawn(e);
		for (ParticleLink *l = e->particles.next; l != &e->particles; l = l->next) {
			const Particle *p = static_cast<Particle *>(l);
			const Vector3 d = p->pos; // spawn radius 1 from the origin
			exact &= std::fabs(d.y - 1.0f) < 1e-5f && std::fabs(p->velocity.y - 2.0f) < 1e-5f;
			backwards |= d.y < -0.1f;
			negative |= d.dot(p->velocity) < 0.0f;
		}
		EXPECT_EQ(exact, c.exact) << c.spread;
		EXPECT_EQ(backwards, c.some_backwards) << c.spread;
		EXPECT_EQ(negative, c.some_negative_speed) << c.spread;
		if (c.spread > 1.0f)
			EXPECT_EQ(e->dir_spread, c.spread) << "an exact spread is left as it is";
		emitter_delete(e);
	}
}

// How many particles a few updates make: a timed type without delays spawns
// once an update; a continuous one once an update; an emitter created on
// spawns from its first update even without "$initially_on:" (its timer
// would otherwise never be armed); one created off spawns nothing until
// turned on.
TEST_F(Emitters, SpawnsPerUpdate)
{
	struct Case {
		int16_t flags;
		bool on, turn_on_after_two;
		int particles_after_five;
	} cases[] = {
		{0, true, false, 5},
		{EMF_CONTINUOUS, true, false, 5},
		{EMF_INITIALLY_ON, true, false, 5},
		{EMF_INITIALLY_ON | EMF_IMMEDIATE, true, false, 6},
		{0, false, false, 0},
		{0, false, true, 3},
	};
	for (const Case &c : cases) {
		particle_init();
		EmitterType t;
		t.min_life = t.max_life = 10.0f;
		t.min_radius = t.max_radius = 0.1f;
		t.flags = c.flags;
		ParticleEmitter *e = emitter_create_from(-1, t, &room, nullptr, c.on);
		ASSERT_NE(e, nullptr);
		for (int i = 0; i < 5; i++) {
			if (c.turn_on_after_two && i == 2)
				emitter_turn_on(e);
			game_clock += 16;
			emitter_update(e);
		}
		EXPECT_EQ(count(e->particles), c.particles_after_five) << c.flags << " " << c.on;
		emitter_delete(e);
	}
}

// Delays a level file gives as not a number, below zero or beyond any int of
// milliseconds arm a timer that is in range (a fuzzed level found the first).
TEST_F(Emitters, DelaysFromAFileOfAnyValueArmATimerInRange)
{
	const float nan = std::nanf("");
	const float cases[][2] = {{nan, nan}, {-5.0f, -1.0f}, {1e30f, 1e30f}, {0.25f, 0.25f}};
	for (const auto &c : cases) {
		particle_init();
		EmitterType t;
		t.min_delay = c[0], t.max_delay = c[1];
		t.flags = EMF_INITIALLY_ON | EMF_IMMEDIATE;
		ParticleEmitter *e = emitter_create_from(-1, t, &room, nullptr, true);
		ASSERT_NE(e, nullptr);
		const int left = e->spawn_timer.time_left();
		EXPECT_GE(left, 0) << c[0];
		EXPECT_LE(left, 86400000) << c[0];
		emitter_delete(e);
	}
}

// Alternating with on and off times of 0 flips every 0.1 s.
TEST_F(Emitters, AlternatingStatesFlipAtLeastEveryTenthOfASecond)
{
	EmitterType t;
	t.flags = EMF_ALTERNATE_STATES;
	t.on_time = t.off_time = 0.0f;
	ParticleEmitter *e = emitter_create_from(-1, t, &room, nullptr, true);
	ASSERT_NE(e, nullptr);
	EXPECT_FLOAT_EQ(e->state_duration, 0.1f);
	std::vector<bool> states;
	frame_time = 0.02f;
	for (int i = 0; i < 25; i++) {
		emitter_update(e);
		states.push_back(e->on);
	}
	// Flips on updates 5, 10, 15, ... (0.1 s of 0.02 s frames, give or take
	// the rounding of the sum).
	int flips = 0;
	for (size_t i = 1; i < states.size(); i++)
		flips += states[i] != states[i - 1];
	EXPECT_GE(flips, 4);
	EXPECT_LE(flips, 5);
	particles_enabled = false;
	const bool before = e->on;
	for (int i = 0; i < 20; i++)
		emitter_update(e);
	EXPECT_EQ(e->on, before) << "nothing while particles are off";
}

// The pool holds 128; the 129th is refused and a deleted record is used again
// with no old timer.
TEST_F(Emitters, TheHundredAndTwentyNinthIsRefused)
{
	EmitterType t;
	std::vector<ParticleEmitter *> made;
	for (int i = 0; i < EMITTER_POOL_SIZE; i++) {
		made.push_back(emitter_create_from(-1, t, &room, nullptr, false));
		ASSERT_NE(made.back(), nullptr) << i;
	}
	EXPECT_EQ(emitter_create_from(-1, t, &room, nullptr, false), nullptr);
	EXPECT_EQ(emitter_create(-1, 0, &room, nullptr, false), nullptr) << "no such type either";
	made[5]->spawn_timer.set(100);
	emitter_delete(made[5]);
	ParticleEmitter *again = emitter_create_from(-1, t, &room, nullptr, false);
	EXPECT_EQ(again, made[5]);
	EXPECT_FALSE(again->spawn_timer.valid());
	EXPECT_EQ(emitter_live_count(), EMITTER_POOL_SIZE);
}

// A deleted emitter's particles fly on as orphans, still moving, and go at
// the end of their lives.
TEST_F(Emitters, DeletingLeavesTheParticlesFlying)
{
	EmitterType t;
	t.dir = {1, 0, 0};
	t.min_speed = t.max_speed = 1.0f;
	t.min_life = t.max_life = 1.0f;
	t.min_radius = t.max_radius = 0.1f;
	t.flags = EMF_CONTINUOUS;
	ParticleEmitter *e = emitter_create_from(-1, t, &room, nullptr, true);
	ASSERT_NE(e, nullptr);
	emitter_update(e);
	emitter_update(e);
	emitter_delete(e);
	EXPECT_EQ(count(particle_orphan_list()), 2);
	for (ParticleLink *l = particle_orphan_list().next; l != &particle_orphan_list(); l = l->next)
		EXPECT_EQ(static_cast<Particle *>(l)->emitter, nullptr);
	step(0.5f);
	const Particle *p = static_cast<Particle *>(particle_orphan_list().next);
	EXPECT_FLOAT_EQ(p->pos.x, 0.5f);
	step(0.6f);
	EXPECT_EQ(count(particle_orphan_list()), 0);
	EXPECT_EQ(particle_pool_used(1), 0);
}

// The reach at creation holds the farthest a particle can get.
TEST_F(Emitters, TheReachCoversTheFarthestParticle)
{
	EmitterType t;
	t.gravity_scale = 1.0f;
	t.acceleration = -2.0f;
	t.max_life = 2.0f;
	t.max_speed = -3.0f;
	t.max_radius = 0.5f;
	ParticleEmitter *e = emitter_create_from(-1, t, &room, nullptr, false);
	ASSERT_NE(e, nullptr);
	EXPECT_FLOAT_EQ(e->reach, (9.8f + 2.0f) * 4.0f * 0.5f + 2.0f * 3.0f + 0.5f);
}

// Rebuilding the particle pools and then the emitter pool, with particles
// still in an emitter's list, leaves both pools whole: every particle made
// afterwards moves.
TEST_F(Emitters, PoolsRebuiltUnderLiveParticlesStayWhole)
{
	for (int round = 0; round < 2; round++) {
		particle_init();
		emitter_pool_reset();
		ParticleEmitter *e = emitter_create_from(-1, EmitterType{}, &room, nullptr, false);
		ASSERT_NE(e, nullptr);
		for (int i = 0; i < 10; i++) {
			ParticleInfo info;
			info.life = 10.0f;
			info.radius = 0.1f;
			particle_create(PARTICLE_POOL_EMITTER, &info, &room, nullptr, -1, nullptr, e);
		}
		particle_move_all(0.01f);
		EXPECT_EQ(particle_moved_count(), 10) << "round " << round;
		EXPECT_EQ(count(e->particles), 10) << "round " << round;
	}
}

} // namespace
