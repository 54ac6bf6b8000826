// Burning entities: who may burn, the damage and the spread on the shared
// tick, the death it brings, and the corpse that takes the fire over and goes
// out (the clock and the frame time are driven by hand, the generator seeded).
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/effects_tbl_writer.h"
#include "tests/support/burn_mesh.h"

namespace fire_test {

using entity_tbl::Class;

const Matrix3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

using burn_mesh::skeleton;

class Fire : public EntityTest {
protected:
	void SetUp() override
	{
		dir.write("burner.k3c", skeleton({"lowerleg-l", "lowerleg-r", "spine01", "head"}).bytes());
		// The second names of each bone.
		dir.write("tech.k3c",
			  skeleton({"tech- leg-l-lower", "tech- leg-r-lower", "tech- 1spine", "head"}).bytes());
		dir.write("headless.k3c", skeleton({"lowerleg-l", "lowerleg-r", "spine01"}).bytes());
		dir.write("crate.k3m", k3m::simple_mesh().bytes());
		EntityTest::SetUp();
		file_register_path_type("", ".k3m .k3c .tga", 0);
		bm_init(true);
		character_system_init(-1);
		particle_init();
		emitter_shutdown();
		emitter_pool_reset();
		effects_tbl::Emitter flame, glow;
		flame.name = "humanoid fire 1";
		flame.initially_on = true;
		flame.min_delay = 0.05f;
		flame.max_delay = 0.1f;
		glow.name = "humanoid fire 2";
		glow.color[3] = 200;
		TableParser tp;
		parse_open_text(tp, effects_tbl::write_emitters({flame, glow}).c_str());
		emitter_read_table(tp);
		const char *burner = "\"burner.kcm\"";
		read({Class("burner").set("$K3D Filename:", burner).set("$Life:", "100"),
		      Class("tech").set("$K3D Filename:", "\"tech.kcm\"").set("$Life:", "100"),
		      Class("headless").set("$K3D Filename:", "\"headless.kcm\"").set("$Life:", "100"),
		      Class("crate").set("$K3D Filename:", "\"crate.k3m\""),
		      Class("renata").set("$K3D Filename:", burner)});
		corpse_init();
		fire_init();
		game_clock = 1000;
		frame_time = 0.05f;
	}
	void TearDown() override
	{
		fire_level_reset();
		EntityTest::TearDown();
		emitter_shutdown();
		emitter_pool_reset();
		particle_init();
		kmesh_shutdown();
	}

	static Entity *make(const char *cls, const Vector3 &pos = {0, 1, 0})
	{
		Entity *e = entity_new(entity_class_by_name(cls), "", -1, pos, kIdentity, 0, -1);
		EXPECT_NE(e, nullptr) << cls;
		return e;
	}
	// Frames of ms on the game clock with that frame time.
	static void frames(int n, int ms, float dt)
	{
		for (int i = 0; i < n; i++) {
			game_clock += ms;
			frame_time = dt;
			fire_frame();
		}
	}
};

// Every refusal returns null and takes no record; a ninth fire finds none.
TEST_F(Fire, RefusalsTakeNoRecordAndANinthFireIsRefused)
{
	Entity *shielded = make("burner");
	shielded->nano_shield = true;
	shielded->armor = 50.0f;
	struct Case {
		const char *name;
		int handle;
	} refused[] = {
		{"a missing entity", 12345},
		{"a mesh that is no character", make("crate")->handle},
		{"a skeleton without a head", make("headless")->handle},
		{"renata", make("renata")->handle},
		{"a nano shield that is up", shielded->handle},
	};
	for (const Case &c : refused) {
		EXPECT_EQ(fire_ignite(c.handle, -1), nullptr) << c.name;
		EXPECT_EQ(fire_used_count(), 0) << c.name;
	}
	Entity *headless = entity_from_handle(refused[2].handle);
	EXPECT_EQ(headless->burn, nullptr);

	// The second names of the bones burn too.
	Entity *tech = make("tech");
	BurnRecord *r = fire_ignite(tech->handle, -1);
	ASSERT_NE(r, nullptr);
	EXPECT_GE(r->bone_legs_left, 0);
	EXPECT_GE(r->bone_spine, 0);
	for (ParticleEmitter *e : r->emitters) {
		ASSERT_NE(e, nullptr);
		EXPECT_EQ(e->host_handle, tech->handle);
	}
	EXPECT_EQ(fire_ignite(tech->handle, -1), r) << "a burning body keeps its one record";

	for (int i = 1; i < FIRE_RECORDS; i++)
		EXPECT_NE(fire_ignite(make("burner", {10.0f * i, 1, 0})->handle, -1), nullptr);
	EXPECT_EQ(fire_used_count(), FIRE_RECORDS);
	Entity *ninth = make("burner", {200, 1, 0});
	EXPECT_EQ(fire_ignite(ninth->handle, -1), nullptr);
	EXPECT_EQ(ninth->burn, nullptr);

	// A record whose host is gone goes back at the next pass.
	obj_delete(tech);
	frames(1, 50, 0.05f);
	EXPECT_EQ(fire_used_count(), FIRE_RECORDS - 1);
	EXPECT_NE(fire_ignite(ninth->handle, -1), nullptr);
}

// A burning body dies of its fire in 5 to 8 seconds; the kill is its
// attacker's.
TEST_F(Fire, ABurningBodyDiesInFiveToEightSecondsCreditedToTheAttacker)
{
	for (uint32_t seed : {1u, 2u, 3u}) {
		os_srand(seed);
		Entity *attacker = make("burner", {50, 1, 0});
		Entity *e = make("burner");
		ASSERT_NE(fire_ignite(e->handle, attacker->handle), nullptr);
		int ms = 0;
		while (e->life > 0.0f && ms < 10000) {
			frames(1, 50, 0.05f);
			ms += 50;
		}
		EXPECT_GE(ms, 5000) << "seed " << seed;
		EXPECT_LE(ms, 8050) << "seed " << seed;
		EXPECT_EQ(e->killer_handle, attacker->handle);
		const int a = e->death_action;
		EXPECT_TRUE(a == entity_action_by_name("death_generic") || a == entity_action_by_name("death_leg_left") ||
			    a == entity_action_by_name("death_leg_right"));
		fire_level_reset();
		obj_delete(e);
		obj_delete(attacker);
	}
}

// On each 225 ms tick the fire hurts every body within 2 units of the spine:
// two burners near each other hurt each other; nobody farther is touched.
TEST_F(Fire, TwoBurnersWithinTwoUnitsHurtEachOtherOnEveryTick)
{
	Entity *a = make("burner", {0, 1, 0});
	Entity *b = make("burner", {1.5f, 1, 0});
	Entity *far = make("headless", {3.6f, 1, 0});
	ASSERT_NE(fire_ignite(a->handle, -1), nullptr);
	ASSERT_NE(fire_ignite(b->handle, -1), nullptr);
	// No frame time: only the spread does damage. The first pass sets the tick.
	frames(1, 0, 0.0f);
	EXPECT_FLOAT_EQ(a->life, 100.0f) << "no tick yet";
	int ticks = 0;
	for (int i = 0; i < 4; i++) {
		frames(1, 100, 0.0f);
		const float before = a->life;
		frames(1, 125, 0.0f);
		ticks++;
		const float lost = before - a->life;
		// Class life / [5, 8] x 0.25 a tick.
		EXPECT_GE(lost, 100.0f / 8.0f * 0.25f - 1e-3f) << "tick " << i;
		EXPECT_LE(lost, 100.0f / 5.0f * 0.25f + 1e-3f) << "tick " << i;
	}
	EXPECT_LT(b->life, 100.0f - ticks * 3.1f);
	EXPECT_FLOAT_EQ(far->life, 100.0f);
	EXPECT_EQ(far->burn, nullptr);
}

// The corpse takes over the record (bones found again, the attacker kept),
// its flames go out at 12 s and the glow by 17 s; a glow whose alpha runs out
// ends the fire at the first tick after 5 s and never wraps round to full.
TEST_F(Fire, TheCorpseTakesTheFireAndItGoesOut)
{
	struct Case {
		const char *name;
		int glow_alpha;
		float end_min, end_max;
	} cases[] = {
		{"a full glow lasts to 17 s", 200, 17.0f, 17.1f},
		{"a glow of alpha 1 ends after 5 s", 1, 5.0f, 5.3f},
		{"a glow of alpha 0 ends after 5 s", 0, 5.0f, 5.3f},
	};
	const int glow = emitter_type_by_name("humanoid fire 2");
	for (const Case &c : cases) {
		emitter_types[glow]->color.a = uint8_t(c.glow_alpha);
		Entity *attacker = make("burner", {50, 1, 0});
		Entity *e = make("burner");
		BurnRecord *r = fire_ignite(e->handle, attacker->handle);
		ASSERT_NE(r, nullptr);
		Corpse *corpse = corpse_create(e, "death_generic", e->pos, e->orient, 0, 0);
		ASSERT_NE(corpse, nullptr);
		fire_move_to_corpse(r, corpse->handle);
		EXPECT_EQ(e->burn, nullptr) << c.name;
		EXPECT_EQ(corpse->burn, r) << c.name;
		EXPECT_EQ(r->on_corpse, 1) << c.name;
		EXPECT_GE(r->bone_head, 0) << c.name;
		EXPECT_TRUE(corpse->corpse_flags & CORPSE_BURNING) << c.name;
		EXPECT_EQ(fire_get_attacker(r), attacker->handle) << c.name;
		// The object pass deletes the body the corpse replaced.
		obj_delete(e);
		for (ParticleEmitter *em : r->emitters)
			EXPECT_EQ(em->host_handle, corpse->handle) << c.name;

		float t = 0.0f;
		bool charred_at_12 = false;
		while (corpse->burn && t < 20.0f) {
			frames(1, 50, 0.05f);
			t += 0.05f;
			if (std::fabs(t - 12.5f) < 0.01f && corpse->burn) {
				charred_at_12 = (corpse->corpse_flags & CORPSE_BURNT) && !(corpse->corpse_flags & CORPSE_BURNING);
				EXPECT_FALSE(r->emitters[FIRE_EMITTER_LEGS]->on) << c.name;
				EXPECT_NEAR(fire_burn_fraction(r), 12.5f / 12.0f, 0.01f);
			}
		}
		EXPECT_GE(t, c.end_min) << c.name;
		EXPECT_LE(t, c.end_max) << c.name;
		if (c.glow_alpha > 1) {
			EXPECT_TRUE(charred_at_12) << c.name;
		}
		EXPECT_EQ(fire_used_count(), 0) << c.name;
		EXPECT_EQ(corpse->burn, nullptr);
		obj_delete(corpse);
		obj_delete(attacker);
	}
}

// Without a corpse to take it the record is released.
TEST_F(Fire, AMissingCorpseReleasesTheRecord)
{
	Entity *e = make("burner");
	BurnRecord *r = fire_ignite(e->handle, -1);
	ASSERT_NE(r, nullptr);
	fire_move_to_corpse(r, -1);
	EXPECT_EQ(fire_used_count(), 0);
	EXPECT_EQ(e->burn, nullptr);
	EXPECT_EQ(r->emitters[0], nullptr);
}

} // namespace fire_test
