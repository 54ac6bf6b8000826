// Playing effect meshes: the pool, looping, stopping and ending, object
// frames over time, key tracks and easing, piece numbering, and particles
// (births, lives, gravity, warps, wrapping and the guarded cases).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/effect_instance.h"
#include "ksdk/geom/effect_particles.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "platform/plat_exit.h"
#include "tests/support/kfx_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace kfx;

// Plays effect meshes, read from small files made by KfxWriter or built in memory, and checks
// their timing, geometry and particles against worked numbers. load() writes a file, mounts the
// folder and reads the mesh into the pool; an EffectInstance then plays that mesh. Playback runs
// at 15 frames and 4800 ticks a second, so a frame is 320 ticks, and most expected values follow
// from that. Particle tests mostly skip the files and drive an emitter directly through
// EmitterRig.
class EffectPlay : public ::testing::Test {
protected:
	TempDir dir;

	void SetUp() override { effect_particles_reset(); }
	// Meshes stay in the shared pool after a test, so they are unloaded before the exit handlers
	// run.
	void TearDown() override
	{
		effect_unload_all();
		plat_run_exit_handlers();
	}
	// Registering scans the folder, so this has to run again after new files are written.
	void mount()
	{
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kfx .tga", 0);
		bm_init(true);
	}
	EffectMesh *load(const std::string &name, const KfxWriter &w)
	{
		dir.write(name, w.bytes());
		mount();
		return effect_load(name.c_str(), 0);
	}
	static void play(EffectInstance &inst, uint32_t flags)
	{
		// A new instance starts out done and at its last frame. Replacing the flags clears
		// EFFECT_DONE, and time and frame go back to the start together.
		inst.flags = flags;
		inst.time = inst.frame = 0.0f;
	}
};

TEST_F(EffectPlay, PoolReadsEachFileOnceAndStopsAtTwoHundred)
{
	KfxWriter w;
	w.objects.push_back(Object{});
	EffectMesh *a = load("Spark.kfx", w);
	// The pool compares names without case, so this finds the loaded mesh and reads nothing.
	EXPECT_EQ(effect_load("SPARK.KFX", 0), a);
	EXPECT_EQ(effect_loaded_count(), 1);
	// Marks just the first mesh, the only one loaded so far.
	effect_mark_all_resident();
	// One place is taken, so EFFECT_POOL_SIZE - 1 more files fill the pool exactly. All are
	// written before the single mount that scans them.
	for (int i = 1; i < EFFECT_POOL_SIZE; i++)
		dir.write("e" + std::to_string(i) + ".kfx", w.bytes());
	dir.write("last.kfx", w.bytes());
	mount();
	for (int i = 1; i < EFFECT_POOL_SIZE; i++)
		effect_load(("e" + std::to_string(i) + ".kfx").c_str(), 0);
	EXPECT_EQ(effect_loaded_count(), EFFECT_POOL_SIZE);
	EXPECT_EXIT_CODE(effect_load("last.kfx", 0), 1);
	// A level change keeps what start-up loaded.
	effect_free_nonresident();
	EXPECT_EQ(effect_loaded_count(), 1);
	EXPECT_EXIT_CODE(effect_load("missing.kfx", 0), 1);
}

TEST_F(EffectPlay, StoppingLoopingAndEnding)
{
	KfxWriter w;
	// 30 frames at 15 a second last 2.0 s.
	w.length = 30;
	EffectMesh *e = load("len30.kfx", w);
	EffectInstance inst(e);
	EXPECT_TRUE(inst.flags & EFFECT_DONE);
	EXPECT_FLOAT_EQ(inst.frame, 30.0f);

	play(inst, 0);
	EXPECT_TRUE(effect_instance_update(&inst, 1.9f));
	EXPECT_FALSE(effect_instance_update(&inst, 0.1f)); // 2.0 s: stopping, and with no particles done
	EXPECT_TRUE(inst.flags & EFFECT_DONE);
	EXPECT_FLOAT_EQ(inst.frame, 30.0f);

	play(inst, EFFECT_LOOP);
	EXPECT_TRUE(effect_instance_update(&inst, 2.3f));
	// 2.3 s runs past the end by 0.3 s, and 0.3 x 15 is frame 4.5.
	EXPECT_NEAR(inst.time, 0.3f, 1e-5);
	EXPECT_NEAR(inst.frame, 4.5f, 1e-4);

	// No length: a loop stays at time 0 rather than spinning.
	KfxWriter empty;
	empty.length = 0;
	EffectInstance still(load("len0.kfx", empty));
	play(still, EFFECT_LOOP);
	EXPECT_TRUE(effect_instance_update(&still, 0.5f));
	EXPECT_EQ(still.time, 0.0f);
	EXPECT_EQ(still.frame, 0.0f);
}

TEST_F(EffectPlay, ObjectFramesOverTime)
{
	// Starts at 0.5 s, 10 frames per second, 5 frames; the vertex moves 1 in x
	// per frame through its node transforms.
	KfxWriter w;
	Object o;
	o.start_time = 0.5f;
	o.fps = 10;
	o.frame_count = 5;
	o.frames.resize(5);
	// Three corners of x, y, z; the first lies at x = 1.
	o.frames[0].vertices = {1, 0, 0, 0, 0, 0, 0, 0, 0};
	for (int i = 0; i < 5; i++)
		o.frames[size_t(i)].position = {float(i), 0, 0};
	w.objects.push_back(o);
	EffectInstance inst(load("frames.kfx", w));
	EffectObjectInstance &oi = inst.objects[0];
	struct Case {
		float frame;
		bool visible;
		float x; // first vertex
	};
	// Effect frames divided by 15 give seconds, and the object shows from 0.5 to 1.0 s. Frame 6 is
	// 0.4 s and 16.5 is 1.1 s, both hidden. Frame 9 is 0.6 s, object frame 1, so x = 1 + 1. Frame
	// 15 is exactly 1.0 s, which would be object frame 5; it is held at the last one, 4, giving 1
	// + 4.
	for (const Case &c : {Case{6.0f, false, 0}, Case{16.5f, false, 0}, Case{15.0f, true, 5.0f},
			      Case{7.5f, true, 1.0f}, Case{9.0f, true, 2.0f}}) {
		effect_object_update(&oi, c.frame);
		EXPECT_EQ(oi.visible != 0, c.visible) << c.frame;
		if (c.visible) {
			EXPECT_NEAR(oi.vertices[0].x, c.x, 1e-5) << c.frame;
		}
	}
}

TEST_F(EffectPlay, KeyTracksAndEasing)
{
	VectorKey keys[2];
	keys[1].time = 4800;
	// The incoming handle rests on the key itself and the first key's handles stay at zero, so the
	// curve is symmetric and passes 5 halfway.
	keys[1].value = keys[1].in = {10, 0, 0};
	EffectKeySet ks;
	ks.position_count = 2;
	ks.positions = keys;
	// Ticks before the first key or after the last take that key's value.
	for (auto [t, x] : {std::pair{2400, 5.0f}, {-5, 0.0f}, {9000, 10.0f}})
		EXPECT_NEAR(keyset_eval_position(&ks, t).x, x, 1e-5) << t;
	// With no keys of its own, scale comes out as zero and rotation as identity.
	EXPECT_EQ(keyset_eval_scale(&ks, 100).x, 0.0f);
	EXPECT_EQ(keyset_eval_rotation(&ks, 100).w, 1.0f);

	struct Ease {
		float t, a, b, want;
	};
	// a and b are the shares of the span spent speeding up and slowing down. With a = 0.5 and b =
	// 0 the full speed is 1 / (1 - 0.25) = 4/3, so at t = 0.25 the distance is 4/3 x 0.25 x 0.25 =
	// 1/12. The fifth row reaches 0 and the fourth 1, even though its shares add up to more than
	// 1.
	for (const Ease &c : {Ease{0.5f, 0, 0, 0.5f}, Ease{0.25f, 0.5f, 0, 1.0f / 12}, Ease{0.5f, 0.5f, 0, 1.0f / 3},
			      Ease{1, 0.3f, 0.9f, 1}, Ease{0, 0.3f, 0.4f, 0}, Ease{0.9f, 0.5f, 0.5f, 0.98f}})
		EXPECT_NEAR(key_ease(c.t, c.a, c.b), c.want, 1e-5) << c.t << " " << c.a << " " << c.b;

	// Stored as floats (0, 0, 0, 1), kept as (0, 0, 0, 16383).
	KfxWriter w;
	Object o;
	o.keyed = true;
	o.frame_count = 30;
	o.position_keys = {VKey{0, {}, {}, {}}, VKey{4800, {10, 0, 0}, {10, 0, 0}, {}}};
	w.objects.push_back(o);
	EffectMesh *e = load("keyed.kfx", w);
	ASSERT_TRUE(e->objects[0].keyed());
	EXPECT_EQ(e->objects[0].key_set->position_count, 2);
	EffectInstance inst(e);
	effect_object_update(&inst.objects[0], 7.5f); // 0.5 s = tick 2400
	EXPECT_NEAR(inst.objects[0].vertices[0].x, 5.0f, 1e-4);
}

TEST_F(EffectPlay, PieceNumbering)
{
	EffectMesh e;
	EffectEmitter emitters[2];
	emitters[0].max_particles = 10;
	emitters[1].max_particles = 5;
	e.object_count = 2;
	e.emitter_count = 2;
	e.emitters = emitters;
	e.light_count = 1;
	e.dummy_count = 1;
	// 2 objects, 10 + 5 particle slots, 1 light and 1 dummy make 19; the count is two higher, and
	// those last two numbers name no piece.
	EXPECT_EQ(effect_sub_count(&e), 21);
	struct Case {
		int index, kind, which, slot;
	};
	// Objects take 0 and 1, the first emitter's slots 2 to 11, the second's 12 to 16, then come
	// light 17 and dummy 18. Particles are numbered by slot, whether alive or not.
	for (const Case &c : {Case{1, EFFECT_SUB_OBJECT, 1, 0}, Case{2, EFFECT_SUB_PARTICLE, 0, 0},
			      Case{11, EFFECT_SUB_PARTICLE, 0, 9}, Case{12, EFFECT_SUB_PARTICLE, 1, 0},
			      Case{17, EFFECT_SUB_LIGHT, 0, 0}, Case{18, EFFECT_SUB_DUMMY, 0, 0},
			      Case{19, EFFECT_SUB_NONE, 0, 0}, Case{20, EFFECT_SUB_NONE, 0, 0}}) {
		const EffectSub s = effect_sub_lookup(&e, c.index);
		EXPECT_EQ(s.kind, c.kind) << c.index;
		if (c.kind != EFFECT_SUB_NONE) {
			EXPECT_EQ(s.index, c.which) << c.index;
			EXPECT_EQ(s.slot, c.slot) << c.index;
		}
	}
}

// An emitter of n keys at the origin, its instance built.
struct EmitterRig {
	// The emitter points into this vector and the instance at the emitter, so a rig must not be
	// copied nor its keys resized.
	std::vector<EffectEmitterKey> keys;
	EffectEmitter emitter;
	EffectEmitterInstance inst;

	explicit EmitterRig(int n, float rate = 0.0f, int max_particles = 100)
	{
		EffectEmitterKey k{};
		k.rotation = quat_identity;
		k.birth_rate = rate;
		keys.assign(size_t(n), k);
		emitter.key_count = n;
		emitter.keys = keys.data();
		emitter.max_particles = max_particles;
		// In ticks: 10 seconds, long enough that nothing dies during the short tests.
		emitter.life = 48000;
		emitter.emission_start = 0;
		emitter.max_speed = 0;
		// Comes last, once the emitter is filled in. Tests still change life, shape and flags
		// afterwards, which the updates pick up.
		effect_emitter_instance_init(&inst, &emitter);
	}
	~EmitterRig() { effect_emitter_instance_free(&inst); }
	void update(float frame, bool wrapped = false) { effect_emitter_update(&inst, frame, nullptr, nullptr, wrapped, true); }
};

TEST_F(EffectPlay, BirthsCarryTheirFractions)
{
	// 0.0078125 per tick is 2.5 a frame.
	EmitterRig r(10, 0.0078125f);
	std::vector<int> births;
	for (int f = 1; f <= 4; f++) {
		const int before = r.inst.live_count;
		r.update(float(f));
		births.push_back(r.inst.live_count - before);
	}
	// Frame 1 is owed 2.5, bears 2 and carries 0.5; frame 2 is then owed 3.0, and the pattern
	// repeats. The rate is 1/128, exact in a float, so the carry does not drift.
	EXPECT_EQ(births, (std::vector<int>{2, 3, 2, 3}));

	// With every slot busy the births are lost, and still paid for.
	EmitterRig full(10, 0.0078125f, 2);
	full.update(1);
	full.update(2);
	EXPECT_EQ(full.inst.live_count, 2);
	// Two frames owe 5 births for 2 slots. All 5 are deducted, so no burst follows when slots come
	// free.
	EXPECT_NEAR(full.inst.spawn_accumulator, 0.0f, 1e-6);
}

TEST_F(EffectPlay, NothingToEmitFrom)
{
	// No keys, or a shape that is neither rectangle nor sphere: no births
	// (and no modulo by zero). A frame that does not advance gives no NaN.
	EmitterRig none(0, 0.0f);
	none.update(1);
	none.update(2);
	EXPECT_EQ(none.inst.live_count, 0);
	EmitterRig odd(10, 0.01f);
	odd.emitter.shape = 2;
	odd.update(1);
	EXPECT_EQ(odd.inst.live_count, 0);
	EmitterRig same(10, 0.01f);
	same.emitter.flags = EFFECT_EMITTER_INHERIT_VELOCITY;
	same.update(1);
	// The same frame again: no time passes, yet an inherited velocity is movement divided by time.
	same.update(1);
	same.update(2);
	// A negative age marks a free slot.
	for (int i = 0; i < same.emitter.max_particles; i++)
		if (same.inst.particles[i].age >= 0.0f) {
			EXPECT_FALSE(std::isnan(same.inst.particles[i].position.y));
		}
}

TEST_F(EffectPlay, LivesSpreadAndSphereShape)
{
	// A fixed seed makes the random lives and directions the same on each run.
	os_srand(7);
	EmitterRig r(10, 0.05f);
	// 9600 ticks are 2 s, and a variation of one half spreads the lives from 1 to 3 s.
	r.emitter.life = 9600;
	r.emitter.life_variation = 0.5f;
	r.emitter.shape = 1;
	// Frame 0.5 lies between keys 0 and 1, so both need the same values.
	r.keys[0].width = r.keys[1].width = 2;
	r.keys[0].speed = r.keys[1].speed = 5;
	// Half a frame is 160 ticks, and 160 x 0.05 owes about 8 births.
	r.update(0.5f);
	ASSERT_GT(r.inst.live_count, 5);
	for (int i = 0; i < r.emitter.max_particles; i++) {
		const EffectParticle &p = r.inst.particles[i];
		if (p.age < 0.0f)
			continue;
		EXPECT_GE(p.life, 1.0f);
		EXPECT_LE(p.life, 3.0f);
		// Born 2 from the centre, moving outwards at 5.
		EXPECT_NEAR(p.velocity.length(), 5.0f, 1e-4);
		// No force acts here, so going back along the velocity for the particle's age finds its
		// birthplace.
		EXPECT_NEAR((p.position - p.velocity * p.age).length(), 2.0f, 1e-4);
	}
}

TEST_F(EffectPlay, IntegrationSteps)
{
	EmitterRig r(10);
	r.emitter.flags = EFFECT_EMITTER_GRAVITY;
	EffectParticle &p = r.inst.particles[0];
	p = EffectParticle{0.0f, 10.0f, 0.0f, {0, 0, 0}, {0, 0, 0}};
	// One step of 1/30 s under 9.8: speed 9.8 / 30 = 0.32667, and distance half of 9.8 / 900 =
	// 0.0054444. The position thus includes the half-step term.
	effect_particle_integrate(&r.inst, 0, nullptr, 0, 1.0f / 30.0f);
	EXPECT_NEAR(p.velocity.y, -0.32667f, 1e-5);
	EXPECT_NEAR(p.position.y, -0.0054444f, 1e-6);

	// A spherical warp of 16000 pushes away at 0.1 per second squared.
	r.emitter.flags = 0;
	EffectWarpState w;
	w.type = EFFECT_WARP_SPHERICAL;
	w.strength = 16000;
	// Three units along z from the warp, so away from it means +z.
	p = EffectParticle{0.0f, 10.0f, 0.0f, {0, 0, 3}, {0, 0, 0}};
	effect_particle_integrate(&r.inst, 0, &w, 1, 1.0f);
	EXPECT_NEAR(p.velocity.z, 0.1f, 1e-6);
	EXPECT_NEAR(p.velocity.x, 0.0f, 1e-6);
	// A planar one pushes along its direction.
	w.type = EFFECT_WARP_PLANAR;
	// Same place as before, but the push now follows the warp's own direction, y, and not the
	// particle's position.
	p = EffectParticle{0.0f, 10.0f, 0.0f, {0, 0, 3}, {0, 0, 0}};
	effect_particle_integrate(&r.inst, 0, &w, 1, 1.0f);
	EXPECT_NEAR(p.velocity.y, 0.1f, 1e-6);
	// Turbulence stays finite.
	w.turbulence = 1000;
	w.turbulence_frequency = 0.5f;
	w.turbulence_rate = 1;
	effect_particle_integrate(&r.inst, 0, &w, 1, 1.0f);
	EXPECT_TRUE(std::isfinite(p.velocity.x));
}

TEST_F(EffectPlay, WrapAgesByTheFrameAcrossTheEnd)
{
	EmitterRig r(10);
	r.update(9.5f);
	EffectParticle &p = r.inst.particles[0];
	// The rig's birth rate is 0, so the particle is placed by hand and live_count set to match.
	p = EffectParticle{0.0f, 10.0f, 0.0f, {0, 0, 0}, {0, 0, 0}};
	r.inst.live_count = 1;
	r.update(0.5f, true);
	// From 9.5 to the end at 10 and on to 0.5 is one frame, 1/15 s. Without the wrapped flag the
	// step would look like nine frames backwards.
	EXPECT_NEAR(p.age, 1.0f / 15.0f, 1e-6);
}

TEST_F(EffectPlay, NoiseIsBoundedAndSmooth)
{
	for (float x : {0.1f, 1.7f, -3.2f, 250.5f}) {
		const float n = noise3(x, x * 0.5f, -x);
		EXPECT_LE(std::fabs(n), 1.2f);
		// A tiny step in x may move the value only slightly, which rules out jumps between cells.
		EXPECT_NEAR(noise3(x + 1e-4f, x * 0.5f, -x), n, 1e-2);
		EXPECT_LE(std::fabs(noise1(x)), 1.0f);
		EXPECT_LE(std::fabs(noise2(x, -x)), 1.2f);
	}
	EXPECT_EQ(noise3(1, 2, 3), 0.0f); // the lattice points are zeros of the noise
}

} // namespace

namespace {

TEST_F(EffectPlay, CameraDrivesTheViewWithinItsFrames)
{
	for (int version : {0x40006, 0x3000c}) {
		KfxWriter w;
		w.version = version;
		Camera c;
		c.first = 5;
		c.last = 15;
		// Eleven positions for frames 5 to 15, with y counting frames since the first.
		for (int i = 0; i <= 10; i++)
			c.positions.push_back({0, float(i), -10});
		w.cameras.push_back(c);
		// The pool finds meshes by name, so each version needs its own.
		EffectMesh *e = load("cam" + std::to_string(version) + ".kfx", w);
		ASSERT_EQ(e->camera_count, 1);
		struct Case {
			float frame;
			bool active;
			float y;
		};
		// Inside the range y is the frame minus 5, blended between keys: 13.5 gives 8.5. Frame 14
		// is already outside, although last is 15.
		for (const Case &k : {Case{4.9f, false, 0}, Case{5, true, 0}, Case{13.5f, true, 8.5f}, Case{14, false, 0}}) {
			EffectPoseKey pose;
			EXPECT_EQ(effect_camera_eval(&e->cameras[0], &pose, k.frame), k.active) << version << " " << k.frame;
			if (k.active) {
				EXPECT_NEAR(pose.position.y, k.y, 1e-5);
			}
		}
		EffectInstance inst(e);
		play(inst, 0);
		// 0.6 s x 15 is frame 9, four past the camera's first, hence y = 4.
		effect_instance_update(&inst, 0.6f); // frame 9
		Vector3 p;
		Quaternion q;
		effect_get_camera(&p, &q);
		EXPECT_NEAR(p.y, 4.0f, 1e-4);
		EXPECT_NEAR(p.z, -10.0f, 1e-4);
	}
	Vector3 p;
	Quaternion q;
	effect_get_camera(&p, &q); // the instances are gone, and with them the camera
	EXPECT_EQ(p.z, 0.0f);
}

} // namespace
