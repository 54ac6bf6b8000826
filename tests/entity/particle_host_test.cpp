// Particles and the objects they belong to: an emitter carried by a body
// spawns in the body's frame (unless it stays put) and may lend its
// particles the body's speed; a particle whose owner is a placed emitter
// waits while nobody sees that emitter's room.
#include "g_solid/gsolid.h"
#include "gamesrc/level/level.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "tests/entity/entity_fixture.h"

namespace particle_host_tests {

using entity_tbl::Class;

class ParticleHost : public EntityTest {
protected:
	Room room;

	void SetUp() override
	{
		EntityTest::SetUp();
		read({Class("carrier")});
		particle_init();
		emitter_shutdown();
		emitter_pool_reset();
		particles_enabled = true;
	}
	void TearDown() override
	{
		level_globals.emitters.clear();
		emitter_shutdown();
		emitter_pool_reset();
		particle_init();
		EntityTest::TearDown();
	}
	// A body at (10, 0, 0) turned a quarter left: its +x looks along world -z.
	Entity *carrier(const Vector3 &vel = {0, 0, 0})
	{
		const Matrix3 turned = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
		Entity *e = entity_new(entity_class_by_name("carrier"), "", -1, {10, 0, 0}, turned, 0, -1);
		EXPECT_NE(e, nullptr);
		if (e) {
			e->room = &room;
			e->physics.vel = vel;
		}
		return e;
	}
	// One straight spawn at 1 unit a second along the emitter's axis.
	static EmitterType straight(int16_t flags)
	{
		EmitterType t;
		t.pos = {1, 0, 0};
		t.dir = {1, 0, 0};
		t.dir_spread = 1.0f;
		t.min_speed = t.max_speed = 1.0f;
		t.min_life = t.max_life = 10.0f;
		t.flags = flags;
		return t;
	}
};

// Where the first particle starts and how fast it goes, for an emitter 1
// unit along its carrier's +x that points along that +x.
TEST_F(ParticleHost, ACarriedEmitterSpawnsInItsCarriersFrame)
{
	struct Case {
		const char *name;
		int16_t flags;
		Vector3 pos, velocity;
	} cases[] = {
		{"carried", 0, {10, 0, -1}, {0, 0, -1}},
		{"left where it was made", EMF_DONT_MOVE_WITH_PARENT, {1, 0, 0}, {1, 0, 0}},
		{"pushed by its carrier", EMF_ACCEL_WITH_PARENT, {10, 0, -1}, {3, 0, -1}},
	};
	for (const Case &c : cases) {
		Entity *e = carrier({3, 0, 0});
		ParticleEmitter *em = emitter_create_from(e->handle, straight(c.flags), &room, nullptr, false);
		ASSERT_NE(em, nullptr) << c.name;
		emitter_spawn(em);
		ASSERT_FALSE(em->particles.empty()) << c.name;
		const Particle *p = static_cast<const Particle *>(em->particles.next);
		EXPECT_NEAR((p->pos - c.pos).length(), 0.0f, 1e-4f) << c.name;
		EXPECT_NEAR((p->velocity - c.velocity).length(), 0.0f, 1e-4f) << c.name;
		EXPECT_EQ(p->owner, e->handle) << c.name;
		emitter_delete(em);
		particle_init();
		obj_delete(e);
	}
}

// A particle owned by an object whose uid is a placed emitter's waits (no
// ageing, no motion) while that emitter's room went undrawn; any other owner
// lets it move.
TEST_F(ParticleHost, AParticleOfAnUnseenPlacedEmitterWaits)
{
	struct Case {
		const char *name;
		bool owner_is_placed_emitter, room_seen;
		bool moves;
	} cases[] = {
		{"its placed emitter's room unseen", true, false, false},
		{"its placed emitter's room seen", true, true, true},
		{"an owner that is no placed emitter", false, false, true},
	};
	for (const Case &c : cases) {
		Entity *owner = carrier();
		owner->uid = 4242;
		EmitterType t = straight(0);
		t.uid = c.owner_is_placed_emitter ? 4242 : 4243;
		ParticleEmitter *placed = emitter_create_from(-1, t, &room, nullptr, false);
		ASSERT_NE(placed, nullptr);
		level_globals.emitters.clear();
		level_globals.emitters.add(placed);
		room.visited_this_render = c.room_seen;
		ParticleInfo info;
		info.pos = {0, 0, 0};
		info.velocity = {1, 0, 0};
		info.radius = 0.1f;
		info.life = 10.0f;
		Particle *p = nullptr;
		particle_create(PARTICLE_POOL_FREE, &info, nullptr, nullptr, owner->handle, &p, nullptr);
		ASSERT_NE(p, nullptr);
		particle_move_all(0.5f);
		EXPECT_EQ(p->age > 0.0f, c.moves) << c.name;
		EXPECT_EQ(p->pos.x > 0.0f, c.moves) << c.name;
		level_globals.emitters.clear();
		emitter_delete(placed);
		particle_init();
		obj_delete(owner);
	}
}

} // namespace particle_host_tests
