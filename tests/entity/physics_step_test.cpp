/*
 * Steps entities made from a small class table through the physics and checks the results against
 * numbers worked out by hand: turning, walking uphill, falling, fall damage and the handover
 * between animation states. The fixture loads movemodes and classes, makes the bodies and advances
 * them. A body made as the local player is tied to the fixture's Player through the global
 * player_local, which the turning tests rely on.
 */
#include <cmath>

#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/object/physics.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/movemodes_tbl_writer.h"

namespace {

using entity_tbl::Class;

class EntityStep : public EntityTest {
protected:
	Player local;

	void SetUp() override
	{
		EntityTest::SetUp();
		TableParser tp;
		parse_open_text(tp, movemodes_tbl::write(movemodes_tbl::standard()).c_str());
		// Movemodes are read before the classes because "faller" names one of them.
		movemode_read_table(tp);
		read({Class("walker").set("$Max Rot Vel:", "3").set("$Rot Acceleration:", "6").set("$Max Vel:", "5")
			      .set("$Acceleration:", "20"),
		      Class("faller").set("$Movemode:", "\"fall\"").set("$Max Vel:", "4")});
		physics_set_gravity(9.8f);
	}
	void TearDown() override
	{
		// The global points into this fixture, so it must not outlive the test.
		player_local = nullptr;
		EntityTest::TearDown();
	}
	static void step(Entity *e, float dt)
	{
		e->physics.time_left = dt;
		// With the flag left set from the step before, a repeated call would not count as a new
		// step.
		e->physics.flags &= ~PF_INTEGRATED;
		physics_step_entity(e);
		// The step leaves its result in next_pos; copying it lets the next step start from there.
		e->physics.pos = e->physics.next_pos;
	}
	Entity *make(const char *cls, bool is_local)
	{
		Entity *e = entity_new(entity_class_by_name(cls), "", -1, {0, 0, 0}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
				       is_local ? ECREATE_PLAYER : 0, -1);
		if (is_local) {
			// There is one Player, so a second local body would take it over from the first.
			local.entity_handle = e->handle;
			player_local = &local;
		}
		return e;
	}
};

// The local player's turn rate closes 95% of its gap in max rot vel / rot
// acceleration seconds; others' rates only decay.
TEST_F(EntityStep, TurnRatesApproachAndDecay)
{
	Entity *e = make("walker", true);
	const float dt = 1.0f / 60.0f;
	// 30 frames of 1/60 s make 0.5 s, which is 3 / 6, so the rate should reach 2.85 of 3.
	for (int i = 0; i < 30; i++) {
		e->ai.rot_input = {0, 1, 0};
		step(e, dt);
	}
	EXPECT_NEAR(e->physics.rot_vel.y, 0.95f * 3.0f, 1e-3f);
	EXPECT_NEAR(e->angle_change.y, e->physics.rot_vel.y * dt, 1e-6f);
	// The eye takes the pitch; the body does not.
	EXPECT_EQ(e->angle_change.x, 0.0f);

	Entity *ai = make("walker", false);
	ai->physics.rot_vel = {0, 2, 0};
	step(ai, 0.1f);
	EXPECT_NEAR(ai->physics.rot_vel.y, 2.0f * (1.0f - 0.09f), 1e-5f);
}

TEST_F(EntityStep, DirectTurnWrapsAndResetsTheHeading)
{
	Entity *e = make("walker", true);
	e->ai.direct_turn = 1;
	e->ai.pending_turn_y = 1.0f;
	e->ai.pending_turn_x = 3.0f;
	step(e, 0.1f);
	EXPECT_NEAR(e->wanted_angles.y, 1.0f, 1e-5f);
	// The pitch of 3 asked for stops at a quarter turn, pi / 2.
	EXPECT_NEAR(e->eye_angles.x, 1.5707964f, 1e-6f);
	EXPECT_EQ(e->ai.pending_turn_y, 0.0f);
	EXPECT_NEAR(e->orient.fvec.x, std::sin(1.0f), 1e-5f);
	// 6283.15 + 0.1 passes a thousand full turns (6283.185); exactly 0 is expected, not the
	// remainder of about 0.065.
	e->wanted_angles.y = 6283.15f;
	e->ai.pending_turn_y = 0.1f;
	step(e, 0.1f);
	EXPECT_EQ(e->wanted_angles.y, 0.0f);
	// 3.0 + 0.5 passes pi, so one full turn comes off, giving about -2.78.
	e->wanted_angles.y = 3.0f;
	e->ai.pending_turn_y = 0.5f;
	step(e, 0.1f);
	EXPECT_NEAR(e->wanted_angles.y, 3.5f - 2.0f * 3.14159265f, 1e-5f);
}

TEST_F(EntityStep, WalkingUphillSlowsByTheSlope)
{
	Entity *e = make("walker", false);
	e->max_speed = 5.0f;
	e->ai.move_input = {0, 0, 1};
	// A long step reaches the wished speed at once.
	e->physics.contact.fraction = 0.5f;
	const float s = std::sin(0.3f), c = std::cos(0.3f);
	// The slope rises along z.
	const Vector3 n = {0, c, -s};
	e->physics.contact.normal = n;
	e->physics.time_left = 100.0f;
	physics_step_entity(e);
	// The wish laid along the slope is (0, s c, c * c), of length c. Then u is s and 1 - u * u is
	// c * c, which makes the speed 5 c^3, about 4.36.
	const Vector3 m = Vector3{0, 0, 1} - n * n.z;
	const float u = m.y / c;
	EXPECT_NEAR(e->physics.vel.length(), 5.0f * m.length() * (1.0f - u * u), 1e-3f);
	EXPECT_NEAR(e->physics.vel.length(), 5.0f * c * c * c, 1e-3f);
	EXPECT_GT(e->physics.vel.y, 0.0f);
	// Level ground: the full speed.
	e->physics.flags &= ~PF_INTEGRATED;
	// Starting from rest keeps the uphill speed out of the level result.
	e->physics.vel = {0, 0, 0};
	e->physics.contact.fraction = 0.5f;
	e->physics.contact.normal = {0, 1, 0};
	e->physics.time_left = 100.0f;
	physics_step_entity(e);
	EXPECT_NEAR(e->physics.vel.z, 5.0f, 1e-3f);
}

TEST_F(EntityStep, FallingSpeedIsCappedAcrossButNotDown)
{
	Entity *e = make("faller", false);
	e->physics.vel = {10, 0, 10};
	e->ai.move_input = {0, 0, 1};
	step(e, 0.1f);
	// The sideways speed of 14.1 is cut to the class's 4, while one step of gravity adds 9.8 * 0.1
	// downwards.
	EXPECT_NEAR(std::sqrt(e->physics.vel.x * e->physics.vel.x + e->physics.vel.z * e->physics.vel.z), 4.0f, 1e-4f);
	EXPECT_NEAR(e->physics.vel.y, -0.98f, 1e-4f);
	for (int i = 0; i < 20; i++)
		step(e, 0.1f);
	// 21 steps of 0.98 give about 20.6, far past the cap of 4.
	EXPECT_LT(e->physics.vel.y, -20.0f);
}

} // namespace

namespace {

TEST_F(EntityStep, FallDamageTable)
{
	read({Class("car").add("$Use:", "$Use: \"vehicle\" +radius: 2")});
	Entity *walker = make("walker", false);
	Entity *car = make("car", false);
	ASSERT_TRUE(walker && car);
	struct {
		Entity *e;
		float speed;
		int material;
		float damage;
	} cases[] = {
		{walker, 10.0f, 0, 0.0f},  {walker, 11.0f, 0, 16.0f}, {car, 11.0f, 0, 32.0f},
		{walker, 15.0f, 0, 64.0f}, {walker, 15.0f, 3, 16.0f}, {walker, 5.0f, 0, 0.0f},
	};
	// At equal speed the car takes twice the walker's damage (32 against 16), and material 3
	// leaves a quarter (16 of 64).
	for (const auto &c : cases) {
		c.e->physics.contact.material = c.material;
		EXPECT_FLOAT_EQ(physics_fall_damage(c.e, c.speed), c.damage) << c.speed << " on " << c.material;
	}
	walker->flags |= OF_INVULNERABLE;
	walker->physics.contact.material = 0;
	EXPECT_FLOAT_EQ(physics_fall_damage(walker, 30.0f), 0.0f);
}

TEST_F(EntityStep, PlayStateHandsOverHalfWayThroughAFade)
{
	Entity *e = make("walker", false);
	for (int i = 0; i < 5; i++)
		e->states[i].anim = i;
	e->current_state = 0;
	e->next_state = 2;
	e->fade_time = 0.4f;
	e->fade_elapsed = 0.3f;
	// The fade is 0.3 of 0.4 through, so state 2 becomes the current one and the new fade starts
	// at 0.4 - 0.3 = 0.1. State 2 keeps its three quarters of the blend, so the pose does not
	// jump.
	entity_play_state(e, 4, 0.4f);
	EXPECT_EQ(e->current_state, 2);
	EXPECT_EQ(e->next_state, 4);
	EXPECT_NEAR(e->fade_elapsed, 0.1f, 1e-6f);
	EXPECT_FLOAT_EQ(e->fade_time, 0.4f);

	e->current_state = 0;
	e->next_state = 2;
	e->fade_elapsed = 0.1f;
	// Only a quarter through, state 0 stays current; the target alone changes and the elapsed time
	// is kept.
	entity_play_state(e, 4, 0.4f);
	EXPECT_EQ(e->current_state, 0);
	EXPECT_EQ(e->next_state, 4);
	EXPECT_NEAR(e->fade_elapsed, 0.1f, 1e-6f);

	// Without a fade the state simply fades in; an unknown state plays "stand".
	e->fade_time = 0.0f;
	entity_play_state(e, 40, 0.25f);
	EXPECT_EQ(e->next_state, ESTATE_STAND);
	EXPECT_EQ(e->fade_elapsed, 0.0f);
	EXPECT_FLOAT_EQ(e->fade_time, 0.25f);
	EXPECT_EQ(entity_state_by_name("JEEP_GUN"), 21);
	EXPECT_EQ(entity_action_by_name("hit_alarm"), 44);
	// The start of a longer name such as "hit_alarm" is no match.
	EXPECT_EQ(entity_action_by_name("hit"), -1);
}

} // namespace
