// Corpses: the limit on bodies that stay, their fade, the damage that removes
// them, the contact rules and their save records.
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/entity/corpse.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/timer.h"
#include "tests/entity/entity_fixture.h"

namespace {

using entity_tbl::Class;

// Drives the corpse code through a small world of two classes, a guard with 30 life and a mutant
// that carries collide_corpse. The fixture builds that world for each test, and body() turns a new
// entity into a corpse at a chosen level time. Each test then calls the corpse functions directly
// and reads the fields, flags and counts they leave. Sounds are checked through a trace hook that
// fills a shared list, which must be empty before a test starts.
const Matrix3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

std::vector<std::string> heard;
// Keeps sound steps alone, as "step:detail", so a test can compare the whole list without other
// traced steps getting in; a null detail becomes an empty string.
void record(const char *step, const char *detail)
{
	if (!strcmp(step, "snd_play_3d"))
		heard.push_back(std::string(step) + ":" + (detail ? detail : ""));
}

class Corpses : public EntityTest {
protected:
	void SetUp() override
	{
		EntityTest::SetUp();
		read({Class("guard").set("$Flags:", "(\"walk\" \"humanoid\")").set("$Life:", "30"),
		      Class("mutant").set("$Flags:", "(\"walk\" \"collide_corpse\")")});
		corpse_init();
		heard.clear();
		gameplay_set_trace(record);
	}
	void TearDown() override
	{
		// The hook is global, so it is removed before the base class takes the world down.
		gameplay_set_trace(nullptr);
		EntityTest::TearDown();
	}
	static Corpse *body(const char *cls = "guard", int keep = 0, float at = 0.0f)
	{
		// The level time must be set before the corpse is created, because it becomes the creation
		// time that decides which body is oldest.
		level_globals.level_time = at;
		Entity *e = entity_new(entity_class_by_name(cls), "", -1, {0, 1, 0}, kIdentity, 0, -1);
		EXPECT_NE(e, nullptr);
		Corpse *c = corpse_create(e, "death_generic", e->pos, e->orient, keep, 0);
		EXPECT_NE(c, nullptr);
		return c;
	}
};

TEST_F(Corpses, TheSixthRemovableCorpseFadesTheOldestNeverAKeptOne)
{
	Corpse *kept = body("guard", 1, 0.0f);
	std::vector<Corpse *> bodies;
	for (int i = 0; i < 5; i++)
		bodies.push_back(body("guard", 0, 1.0f + i));
	for (Corpse *c : bodies)
		EXPECT_FALSE(corpse_is_fading(c));
	EXPECT_EQ(corpse_removable_count(), 5);
	// Five removable bodies are still within the limit; this one makes six, so the body created at
	// 1.0 starts to fade. With the kept corpse, seven exist.
	Corpse *sixth = body("guard", 0, 10.0f);
	EXPECT_TRUE(corpse_is_fading(bodies[0])) << "the oldest that may go";
	EXPECT_FALSE(corpse_is_fading(kept)) << "a kept corpse never fades by the limit";
	EXPECT_FALSE(corpse_is_fading(sixth));
	EXPECT_EQ(corpse_count(), 7);

	// The fade takes a second.
	frame_time = 0.6f;
	corpse_frame(bodies[0]);
	EXPECT_FALSE(bodies[0]->flags & OF_DELETE);
	EXPECT_NEAR(bodies[0]->fade, 0.4f, 1e-6f);
	// The first step took fade from 1 to 0.4; another 0.6 uses up the rest. That only sets
	// OF_DELETE, and the count drops once obj_delete runs.
	corpse_frame(bodies[0]);
	EXPECT_TRUE(bodies[0]->flags & OF_DELETE);
	obj_delete(bodies[0]);
	EXPECT_EQ(corpse_count(), 6);
}

TEST_F(Corpses, OnlyExplosiveDamageRemovesACorpse)
{
	Corpse *c = body();
	EXPECT_EQ(c->life, 30.0f) << "the class's life";
	corpse_damage(c, 500, -1, DAMAGE_TYPE_BULLET);
	corpse_damage(c, 500, -1, DAMAGE_TYPE_FIRE);
	EXPECT_EQ(c->life, 30.0f);
	EXPECT_FALSE(c->flags & OF_DELETE);
	corpse_damage(c, 40, -1, DAMAGE_TYPE_EXPLOSIVE);
	EXPECT_TRUE(c->flags & OF_DELETE);
}

TEST_F(Corpses, ContactRules)
{
	// A hard landing sprays blood and the body goes with sound 34.
	Corpse *c = body();
	// With the normal pointing up, the body meets the surface at a speed of 25.
	c->physics.vel = {0, -25, 0};
	c->physics.contact.normal = {0, 1, 0};
	EXPECT_EQ(corpse_on_collide(c), 0);
	EXPECT_TRUE(c->flags & OF_DELETE);
	EXPECT_EQ(heard, std::vector<std::string>{"snd_play_3d:34"});

	// A corpse that was not dropped just stops.
	Corpse *still = body();
	still->physics.vel = {1, -5, 0};
	EXPECT_EQ(corpse_on_collide(still), 0);
	// The sideways 1 is cleared as well as the fall of 5.
	EXPECT_EQ(still->physics.vel, (Vector3{0, 0, 0}));

	// A dropped one-sphere body never settles by the rays: it goes on with the
	// ordinary response, its velocity untouched.
	Corpse *one = body();
	one->corpse_flags |= CORPSE_DROPPED;
	one->physics.spheres.set_size(1);
	one->physics.vel = {0, -5, 0};
	EXPECT_EQ(corpse_on_collide(one), 1);
	EXPECT_EQ(one->physics.vel, (Vector3{0, -5, 0}));
}

TEST_F(Corpses, RecordsRoundTripWithTheClassPhysicsAndThirteenSpheresAtMost)
{
	Corpse *a = body("mutant", 0, 2.0f);
	// Drops the spheres the corpse already has, so the index of each pushed sphere matches its
	// height: sphere 12 sits at 1.2, the last one saved.
	a->physics.spheres.set_size(0);
	for (int i = 0; i < 15; i++)
		a->physics.spheres.push(CollisionSphere{{0, 0.1f * i, 0}, 0.3f, -1.0f, 0.0f});
	a->body_temperature = 37.5f;
	a->corpse_flags |= CORPSE_KEPT;
	ASSERT_EQ(a->physics.flags & 0xFF, 0x73u) << "collide_corpse";
	uint8_t records[CORPSE_SAVE_MAX][CORPSE_SAVE_RECORD_SIZE];
	// A non-zero fill keeps bytes the save leaves unwritten from passing as zeros.
	std::memset(records, 0xEE, sizeof records);
	uint8_t n = 0;
	corpse_save_all(records, &n);
	ASSERT_EQ(n, 1);
	EXPECT_EQ(le::get32(records[0] + 68), 13u) << "the first 13 spheres";
	EXPECT_TRUE(le::get32(records[0] + 436) & CORPSE_POSE_PENDING) << "the pose is rebuilt";
	EXPECT_TRUE(corpse_save_record_valid(records[0]));

	// The uid is copied now because the corpse is gone after obj_delete.
	const int uid = a->uid;
	obj_delete(a);
	corpse_restore_all(records, 1);
	Corpse *back = corpse_first();
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->uid, uid);
	EXPECT_EQ(back->physics.flags & 0xFF, 0x73u) << "a restored collide_corpse body keeps 0x73";
	EXPECT_EQ(back->physics.spheres.count, 13);
	EXPECT_FLOAT_EQ(back->physics.spheres.at(12)->centre.y, 1.2f);
	EXPECT_FLOAT_EQ(back->body_temperature, 37.5f);
	EXPECT_FLOAT_EQ(back->created, 2.0f);
	EXPECT_TRUE(back->corpse_flags & CORPSE_KEPT);
	EXPECT_EQ(back->class_index, entity_class_by_name("mutant"));

	// An empty section removes the corpses that are not persistent.
	corpse_restore_all(records, 0);
	// CORPSE_KEPT does not spare the body here. It is only marked, so the pointer can still be
	// read.
	EXPECT_TRUE(back->flags & OF_DELETE);

	// Each row overwrites one little-endian 32-bit field. 0xFFFFFFFF reads as -1, 14 is one above
	// the sphere maximum, 0x7FC00000 is a NaN and 0x7F800000 is infinity.
	struct Bad {
		const char *what;
		int offset;
		uint32_t value;
	} bad[] = {{"class outside the table", 384, 75},
		   {"negative class", 384, 0xFFFFFFFF},
		   {"14 spheres", 68, 14},
		   {"a radius that is not a number", 64, 0x7FC00000},
		   {"a sphere centre that is not a number", 72, 0x7F800000}};
	for (const Bad &b : bad) {
		uint8_t r[CORPSE_SAVE_RECORD_SIZE];
		// Starts again from the valid record, so the changed field alone can cause the refusal.
		std::memcpy(r, records[0], sizeof r);
		le::put32(r + b.offset, b.value);
		EXPECT_FALSE(corpse_save_record_valid(r)) << b.what;
	}
	uint8_t r[CORPSE_SAVE_RECORD_SIZE];
	std::memcpy(r, records[0], sizeof r);
	std::memset(r + 500, 'k', 32);
	EXPECT_FALSE(corpse_save_record_valid(r)) << "a mesh name without its terminator";
}

} // namespace
