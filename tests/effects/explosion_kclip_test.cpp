// Explosions ("explosion.tbl") and kclips ("kclip.tbl"): the tables with
// their limits, trails by size, the eight live explosions, central emitters
// by size and the kclip's particle burst.
#include "tests/effects/effects_fixture.h"

namespace {

class Blasts : public EffectsTest {
protected:
	void SetUp() override
	{
		EffectsTest::SetUp();
		effects_tbl::Emitter fire;
		fire.name = "fire";
		fire.emitter_flags = "continuous";
		fire.min_life = fire.max_life = 0.5f;
		fire.min_vel = 1, fire.max_vel = 2;
		effects_tbl::Emitter big = fire;
		big.name = "big only";
		effects_tbl::Emitter spark = fire;
		spark.name = "spark";
		spark.dir_rand = 0.5f;
		effects_tbl::Emitter head = fire;
		head.name = "head";
		effects_tbl::Emitter tail = fire;
		tail.name = "tail";
		read_emitters({fire, big, spark, head, tail});
		effects_tbl::Explosion blast;
		blast.name = "Blast";
		blast.play_time = 1.0f;
		blast.centrals = {{"fire", true, -1, 0.2f, 0.5f}, {"big only", false, 4.0f, -1, -1}};
		blast.sparks = "spark";
		blast.sparks_number = 10;
		blast.trail_head = "head";
		blast.head_time = 0.3f;
		blast.trail_tail = "tail";
		effects_tbl::Explosion quiet;
		quiet.name = "quiet";
		quiet.flags = "\"no_trails\"";
		quiet.trail_head = "head";
		read_explosions({blast, quiet});
	}
};

// The trail count: none below size 1, with "no_trails" or when asked; 8 from
// size 8; otherwise a whole number between size - 1 and size + 1.
TEST_F(Blasts, TrailsFollowTheSize)
{
	struct Case {
		const char *type;
		float size;
		uint32_t flags;
		int low, high;
	} cases[] = {
		{"blast", 0.5f, 0, 0, 0}, {"blast", 8.0f, 0, 8, 8},  {"blast", 20.0f, 0, 8, 8},
		{"blast", 3.0f, 0, 2, 4}, {"quiet", 3.0f, 0, 0, 0},  {"blast", 3.0f, 1, 0, 0},
	};
	for (const Case &c : cases)
		for (int seed = 0; seed < 20; seed++) {
			explosion_level_init();
			os_srand((uint32_t)seed);
			Explosion *x = explosion_create(c.type, {0, 0, 0}, {0, 1, 0}, c.size, &room, c.flags);
			ASSERT_NE(x, nullptr);
			EXPECT_GE(x->trail_count, c.low) << c.type << " " << c.size;
			EXPECT_LE(x->trail_count, c.high) << c.type << " " << c.size;
			explosion_clear_all();
		}
}

// Past the head time each trail drops one tail particle a frame where its
// head was; a trail whose head has died, or whose head's record another
// particle has taken over, drops no more.
TEST_F(Blasts, TailsFollowOnlyLiveHeads)
{
	Explosion *x = explosion_create("blast", {0, 0, 0}, {0, 1, 0}, 8.0f, &room, 0);
	ASSERT_NE(x, nullptr);
	ASSERT_EQ(x->trail_count, 8);
	frame_time = 0.1f;
	explosion_process_all();
	explosion_process_all();
	const int before = particle_pool_used(PARTICLE_POOL_FREE);
	explosion_process_all();
	EXPECT_EQ(particle_pool_used(PARTICLE_POOL_FREE) - before, 8) << "0.3 s: a tail for each trail, no heads";
	particle_free(x->trail_head[0]);
	x->trail_head[1]->generation++; // as when its record is taken again
	const int now = particle_pool_used(PARTICLE_POOL_FREE);
	explosion_process_all();
	EXPECT_EQ(particle_pool_used(PARTICLE_POOL_FREE) - now, 6);
	EXPECT_FALSE(x->trail_active[0]);
	EXPECT_FALSE(x->trail_active[1]);
	EXPECT_TRUE(x->trail_active[2]);
	explosion_clear_all();
}

// Eight live at once; the ninth is dropped, as is an unknown type. When its
// play time has passed an explosion frees its record and deletes its central
// emitters, while the particles already made fly on.
TEST_F(Blasts, EightLiveAndParticlesOutliveTheExplosion)
{
	for (int i = 0; i < EXPLOSION_MAX_LIVE; i++)
		ASSERT_NE(explosion_create("BLAST", {0, 0, 0}, {0, 1, 0}, 2.0f, &room, 0), nullptr) << i;
	EXPECT_EQ(explosion_create("blast", {0, 0, 0}, {0, 1, 0}, 2.0f, &room, 0), nullptr);
	explosion_clear_all();
	EXPECT_EQ(explosion_create("nothing", {0, 0, 0}, {0, 1, 0}, 2.0f, &room, 0), nullptr);
	particle_init();

	Explosion *x = explosion_create("blast", {0, 0, 0}, {0, 0, 0}, 2.0f, &room, 0);
	ASSERT_NE(x, nullptr);
	EXPECT_NE(x->central[0], nullptr);
	EXPECT_EQ(x->central[1], nullptr) << "used from size 4";
	EXPECT_EQ(count(particle_live_list()), 10 + x->trail_count) << "sparks and first heads";
	EXPECT_EQ(emitter_live_count(), 1);
	// The centre's emitter is scaled by the size and placed within the spread.
	EXPECT_FLOAT_EQ(x->central[0]->max_life, 1.0f);
	EXPECT_LE(x->central[0]->pos.length(), 2.0f * 0.5f * 1.5f);
	frame_time = 0.15f;
	for (int f = 0; f < 4; f++) {
		explosion_process_all();
		particle_move_all(0.15f);
	}
	// The fire spawned at 0.15 and 0.3 s, while 0.2 x 2 = 0.4 s had not passed.
	EXPECT_EQ(particle_pool_used(1), 2);
	for (int f = 0; f < 2; f++)
		explosion_process_all();
	EXPECT_EQ(explosion_live_count(), 1) << "0.9 s of 1";
	explosion_process_all();
	EXPECT_EQ(explosion_live_count(), 0);
	EXPECT_EQ(emitter_live_count(), 0);
	EXPECT_EQ(count(particle_orphan_list()), 2) << "the fire's particles fly on";
}

// The table: an emitter name missing from "emitters.tbl" is fatal with the
// text that names both; so are a 13th type and a 7th central emitter.
TEST_F(Blasts, TheTableRefusesWhatItCannotHold)
{
	effects_tbl::Explosion bad;
	bad.name = "bad";
	bad.centrals = {{"smoke"}};
	EXPECT_EXIT_CODE(read_explosions({bad}), 1);
	EXPECT_NE(std::string(console_last_fatal_text())
			  .find("Entry \"bad\" in explosion.tbl references non-existent entry \"smoke\" in emitter.tbl!"),
		  std::string::npos);

	effects_tbl::Explosion many;
	many.centrals.assign(7, effects_tbl::Central{"fire"});
	EXPECT_EXIT_CODE(read_explosions({many}), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("explosion.tbl"), std::string::npos);

	std::vector<effects_tbl::Explosion> types(EXPLOSION_MAX_TYPES);
	read_explosions(types);
	EXPECT_EQ(num_explosion_types, 12);
	types.emplace_back();
	EXPECT_EXIT_CODE(read_explosions(types), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("explosion.tbl"), std::string::npos);
	EXPECT_EQ(num_explosion_types, 12);
}

class Kclips : public EffectsTest {};

effects_tbl::Kclip burst(const char *name, int n, const char *flags)
{
	effects_tbl::Kclip k;
	k.name = name;
	k.particle_count = n;
	k.flags = flags;
	k.burst.min_radius = 0.1f, k.burst.max_radius = 0.2f;
	k.burst.min_life = k.burst.max_life = 1.0f;
	k.burst.dir_rand = 3.0f;
	return k;
}

// The burst makes size x count particles; "radius_in_multiples" scales the
// radius by the size; a clip without an effect mesh takes no live slot.
TEST_F(Kclips, TheBurstIsSizeTimesCount)
{
	read_kclips({burst("Puff", 10, ""), burst("multiples", 4, "\"radius_in_multiples\"")});
	EXPECT_EQ(kclip_find("puff"), 0);
	EXPECT_EQ(kclip_find(""), -1);
	EXPECT_EQ(kclip_find("puf"), -1);
	EXPECT_EQ(kclip_get_particle_count(0), 10);
	EXPECT_EQ(kclip_get_particle_count(64), 0);
	struct Case {
		int clip;
		float size;
		int particles;
		float max_radius;
	} cases[] = {{0, 0.5f, 5, 0.2f}, {0, 0.0f, 0, 0.2f}, {0, 1.0f, 10, 0.2f}, {0, 0.35f, 4, 0.2f}, {1, 3.0f, 12, 0.6f}};
	for (const Case &c : cases) {
		particle_init();
		const Vector3 at = {1, 2, 3};
		EXPECT_EQ(kclip_play(c.clip, &room, nullptr, &at, c.size, -1, nullptr, false), 0);
		EXPECT_EQ(particle_pool_used(0), c.particles) << c.clip << " " << c.size;
		for (ParticleLink *l = particle_live_list().next; l != &particle_live_list(); l = l->next)
			EXPECT_LE(static_cast<Particle *>(l)->radius, c.max_radius + 1e-5f);
	}
	EXPECT_EQ(kclip_live_count(), 0);
	EXPECT_EQ(kclip_play(-1, &room, nullptr, nullptr, 1.0f, -1, nullptr, false), -1);
	EXPECT_EQ(kclip_play(64, &room, nullptr, nullptr, 1.0f, -1, nullptr, false), -1);
	const Vector3 at = {0, 0, 0};
	EXPECT_EQ(kclip_play(0, nullptr, nullptr, &at, 1.0f, -1, nullptr, false), -1) << "no level, no room";
}

// "code_explode" with an explosion name sets off the explosion at the clip,
// along the clip's direction or straight up.
TEST_F(Kclips, CodeExplodeStartsTheExplosion)
{
	effects_tbl::Emitter fire;
	fire.name = "fire";
	read_emitters({fire});
	effects_tbl::Explosion blast;
	blast.name = "blast";
	blast.centrals = {{"fire"}};
	read_explosions({blast});
	effects_tbl::Kclip k;
	k.name = "boom";
	k.flags = "\"code_explode\"";
	k.explosion = "blast";
	effects_tbl::Kclip named_only = k;
	named_only.name = "named only";
	named_only.flags = "";
	read_kclips({k, named_only});
	const Vector3 at = {1, 2, 3};
	EXPECT_EQ(kclip_play(1, &room, nullptr, &at, 1.0f, -1, nullptr, true), 0);
	EXPECT_EQ(explosion_live_count(), 0);
	EXPECT_EQ(kclip_play(0, &room, nullptr, &at, 1.0f, -1, nullptr, true), 0);
	ASSERT_EQ(explosion_live_count(), 1);
	ASSERT_NE(emitter_live_count(), 0);
}

// The table holds 64 clips; a 65th stops with a message naming the table.
TEST_F(Kclips, ASixtyFifthClipIsRefused)
{
	std::vector<effects_tbl::Kclip> clips;
	for (int i = 0; i < KCLIP_MAX_TYPES; i++) {
		clips.emplace_back();
		clips.back().name = "k" + std::to_string(i);
	}
	read_kclips(clips);
	EXPECT_EQ(kclip_find("K63"), 63);
	kclip_shutdown();
	clips.emplace_back();
	EXPECT_EXIT_CODE(read_kclips(clips), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("kclip.tbl"), std::string::npos);
	kclip_shutdown();
	EXPECT_EXIT_CODE(kclip_init(), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Unable to open kclip.tbl"), std::string::npos);
}

} // namespace
