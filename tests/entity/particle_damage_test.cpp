// Damaging particles: whom they may hurt, once, and only every 16th of a list
// per frame; the nano shield of a body they touch.
#include <functional>

#include "g_solid/gsolid.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/particle/particle.h"
#include "tests/entity/entity_fixture.h"

namespace particle_damage_tests {

using entity_tbl::Class;

const Matrix3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class ParticleDamage : public EntityTest {
protected:
	Room room;

	void SetUp() override
	{
		EntityTest::SetUp();
		read({Class("flesh"), Class("robot").set("$Material:", "\"Metal\"")});
		particle_init();
		room.visited_this_render = true;
	}
	void TearDown() override
	{
		particle_init();
		EntityTest::TearDown();
	}

	Entity *make(const char *cls, const Vector3 &pos)
	{
		Entity *e = entity_new(entity_class_by_name(cls), "", -1, pos, kIdentity, 0, -1);
		EXPECT_NE(e, nullptr);
		e->radius = 0.5f;
		e->room = &room;
		e->life = 100.0f;
		return e;
	}
	// A particle with damage factor n (n x 0.5 at birth) moving along +z.
	static Particle *spark(const Vector3 &pos, int factor, int owner, bool fire = false)
	{
		ParticleInfo info;
		info.pos = pos;
		info.velocity = {0, 0, 1};
		info.radius = 0.4f;
		info.life = 100.0f;
		info.damage_flags = PDF_DAMAGES | (uint32_t(factor) << PDF_FACTOR_SHIFT) | (fire ? PDF_FIRE_DAMAGE : 0);
		Particle *p = nullptr;
		particle_create(PARTICLE_POOL_FREE, &info, nullptr, nullptr, owner, &p, nullptr);
		EXPECT_NE(p, nullptr);
		return p;
	}
};

// The nine touch conditions, each breaking the touch on its own.
TEST_F(ParticleDamage, WhomAParticleMayTouch)
{
	struct Case {
		const char *name;
		std::function<void(Entity *e, Particle *p)> change;
		bool touches;
		float damage = 4.0f;
	} cases[] = {
		{"flesh in reach", [](Entity *, Particle *) {}, true},
		{"not flesh", [](Entity *e, Particle *) { e->material = 2; }, false},
		{"hidden", [](Entity *e, Particle *) { e->flags |= OF_HIDDEN; }, false},
		{"its owner", [](Entity *e, Particle *p) { p->owner = e->handle; }, false},
		{"dying", [](Entity *e, Particle *) { e->entity_flags |= EF_DYING; }, false},
		{"invulnerable", [](Entity *e, Particle *) { e->flags |= OF_INVULNERABLE; }, false},
		{"on a multiplayer client",
		 [](Entity *, Particle *) {
			 multi_state.active = true;
			 multi_state.server = false;
		 },
		 false},
		{"on the server",
		 [](Entity *, Particle *) {
			 multi_state.active = true;
			 multi_state.server = true;
		 },
		 true},
		{"armour 5 against a weak particle", [](Entity *e, Particle *) { e->armor = 5.0f; }, false, 2.0f},
		{"armour 5 against 2.5", [](Entity *e, Particle *) { e->armor = 5.0f; }, true, 2.5f},
		{"armour 5 against a weak flame",
		 [](Entity *e, Particle *p) {
			 e->armor = 5.0f;
			 p->damage_flags |= PDF_FIRE_DAMAGE;
		 },
		 true, 1.0f},
		{"its room not drawn", [this](Entity *, Particle *) { room.visited_this_render = false; }, false},
		{"out of reach", [](Entity *, Particle *p) { p->pos = {0, 1, 0.8f}; }, false},
	};
	for (const Case &c : cases) {
		multi_state = MultiState{};
		room.visited_this_render = true;
		Entity *e = make("flesh", {0, 1, 0});
		Particle *p = spark({0, 1, 0.6f}, 8, -1);
		c.change(e, p);
		EXPECT_EQ(particle_touches_entity(p, c.damage, e), c.touches) << c.name;
		obj_delete(e);
		particle_free(p);
	}
	multi_state = MultiState{};
}

// A damaging particle hurts one body once, never its owner; the damage
// falls with age: factor x 0.5 x (1 - 0.5 t).
TEST_F(ParticleDamage, HurtsOneBodyOnceNeverItsOwner)
{
	Entity *owner = make("flesh", {0, 1, 0});
	Entity *a = make("flesh", {0, 1, 0.3f});
	Entity *b = make("flesh", {0, 1, 0.4f});
	Particle *p = spark({0, 1, 0.2f}, 8, owner->handle);
	p->age = 50.0f;
	particle_damage_test(p, 0.5f);
	EXPECT_FLOAT_EQ(owner->life, 100.0f);
	EXPECT_FLOAT_EQ(a->life + b->life, 200.0f - 4.0f * 0.75f) << "one of them, once";
	EXPECT_TRUE(p->damage_flags & PDF_HAS_DAMAGED);
	// A particle that has damaged is not tested again.
	for (int i = 0; i < 3; i++)
		particle_move_all(0.01f);
	EXPECT_FLOAT_EQ(a->life + b->life, 200.0f - 3.0f);
}

// In one list only the 1st, 17th, ... damaging particle runs the test each
// frame.
TEST_F(ParticleDamage, OnlyEverySixteenthDamagingParticleOfAListIsTested)
{
	Entity *e = make("flesh", {0, 1, 0});
	for (int i = 0; i < 17; i++)
		spark({0, 1, 0.2f}, 2, -1)->velocity = {0, 0, 0};
	particle_move_all(0.001f);
	EXPECT_NEAR(e->life, 100.0f - 2 * 1.0f, 1e-3f) << "two of seventeen";
}

// Only a shield the particle touches loses armour; at zero it breaks.
TEST_F(ParticleDamage, OnlyATouchedNanoShieldIsDrained)
{
	Entity *near = make("flesh", {0, 1, 0});
	Entity *far = make("flesh", {30, 1, 0});
	for (Entity *e : {near, far}) {
		e->nano_shield = true;
		e->armor = 3.0f;
	}
	Particle *p = spark({0, 1, 0.2f}, 8, -1);
	particle_damage_test(p, 0.0f);
	EXPECT_FLOAT_EQ(far->armor, 3.0f);
	EXPECT_FLOAT_EQ(near->armor, -1.0f) << "4 of damage breaks a shield of 3";
	EXPECT_FALSE(entity_nano_shield_active(near));
	EXPECT_FLOAT_EQ(near->life, 100.0f) << "the shield took it";
}

} // namespace particle_damage_tests
