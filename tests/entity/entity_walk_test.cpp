// Entities in the object pass on a level: walking on the floor into a wall,
// falling off and landing, ducking under a descending brush, standing up under
// a low ceiling, dropping to the floor, and empty vehicles settling.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/object/obj_damage.h"
#include "tests/entity/walk_fixture.h"

namespace {

using entity_tbl::Class;

class Walk : public WalkTest {
protected:
	void SetUp() override
	{
		WalkTest::SetUp();
		read({Class("walker").set("$Max Vel:", "5").set("$Acceleration:", "20"),
		      Class("swimmer").set("$Flags:", "(\"walk\" \"swim\")"),
		      Class("rat").set("$Mass:", "10"),
		      Class("jeep")
			      .set("$Flags:", "(\"jeep\")")
			      .set("$Movemode:", "\"apc\"")
			      .set("$Mass:", "100")
			      .add("$Use:", "$Use: \"vehicle\" +radius: 2")});
		// A hall of 30 x 10 x 10 and, beside it, a crawl space 1.6 high.
		hall = level->add_box_room({0, 0, 0}, {30, 10, 10});
		low = level->add_box_room({40, 0, 0}, {50, 1.6f, 10});
		pool = level->add_box_room({60, 0, 0}, {70, 10, 10});
		pool->has_liquid = true;
		pool->liquid_depth = 5.0f;
		finish_level();
		room_make_liquid(pool, &level->solid);
	}
	Room *hall = nullptr;
	Room *low = nullptr;
	Room *pool = nullptr;
};

TEST_F(Walk, WalkerStaysOnTheFloorAndStopsAtTheWall)
{
	Entity *e = spawn("walker", {5, 2, 5});
	ASSERT_NE(e, nullptr);
	// Created in a ground mode, it is put on the floor.
	EXPECT_NEAR(e->pos.y, 0.55f, 1e-4f);
	EXPECT_TRUE(entity_is_running(e));
	float last_x = e->pos.x;
	for (int i = 0; i < 60 * 8; i++) {
		frame(e, {1, 0, 0});
		SCOPED_TRACE(i);
		ASSERT_TRUE(std::isfinite(e->pos.x));
		ASSERT_NEAR(e->pos.y, 0.55f, 0.02f) << "on the floor";
		ASSERT_LE(e->pos.x, 30.0f - 0.5f) << "never into the wall";
		ASSERT_GE(e->pos.x, last_x - 1e-4f);
		last_x = e->pos.x;
		ASSERT_TRUE(entity_is_running(e));
	}
	EXPECT_NEAR(e->pos.x, 29.45f, 0.06f);
	// At full speed the walk covered 5 units a second.
	Entity *f = spawn("walker", {5, 2, 2});
	for (int i = 0; i < 60; i++)
		frame(f, {1, 0, 0});
	const float x0 = f->pos.x;
	for (int i = 0; i < 60; i++)
		frame(f, {1, 0, 0});
	EXPECT_NEAR(f->pos.x - x0, 5.0f, 0.05f);
}

// A multiplayer server walks its own guards and bots into the walls as a
// single-player game walks its people: the wall stops them, at a slant they
// go on along it, and they stay on the floor (unswept, a server's walker went
// through the wall and fell out of the level).
TEST_F(Walk, AServersOwnWalkerStopsAtTheWallAsInASinglePlayerGame)
{
	struct SinglePlayerAfter {
		~SinglePlayerAfter() { multi_state.active = multi_state.server = false; }
	} single_player_after;
	for (const bool server : {false, true}) {
		SCOPED_TRACE(server ? "server" : "single player");
		Entity *e = spawn("walker", {27, 2, 5});
		ASSERT_NE(e, nullptr);
		multi_state.active = server;
		multi_state.server = server;
		for (int i = 0; i < 60 * 2; i++) {
			frame(e, Vector3{1, 0, 0.3f}.normalized_safe());
			SCOPED_TRACE(i);
			ASSERT_NEAR(e->pos.y, 0.55f, 0.02f) << "on the floor";
			ASSERT_LE(e->pos.x, 30.0f - 0.5f) << "never into the wall";
		}
		EXPECT_GT(e->pos.z, 7.0f) << "along the wall";
		obj_delete(e);
	}
}

// The ground probe takes the light of the floor stood on into the body's
// shade (a floor without a lightmap is white); a dedicated server draws no
// body and leaves the shade alone.
TEST_F(Walk, TheFloorsLightShadesTheWalkerButNotOnADedicatedServer)
{
	struct Case {
		bool dedicated;
		uint8_t shade;
	} cases[] = {{false, 255}, {true, 7}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.dedicated ? "dedicated server" : "player machine");
		game_settings.dedicated = c.dedicated;
		Entity *e = spawn("walker", {5, 2, 5});
		if (!e) {
			game_settings.dedicated = false;
			FAIL() << "no walker";
		}
		e->ambient[0] = e->ambient[1] = e->ambient[2] = 7;
		for (int i = 0; i < 10; i++)
			frame(e, {1, 0, 0});
		EXPECT_NEAR(e->pos.y, 0.55f, 0.02f) << "on the floor";
		EXPECT_EQ(e->ambient[0], c.shade);
		EXPECT_EQ(e->ambient[1], c.shade);
		EXPECT_EQ(e->ambient[2], c.shade);
		obj_delete(e);
	}
	game_settings.dedicated = false;
}

// A player's controls fill the motion record before the object pass; the
// entity's own move keeps it (an AI's is made again every frame).
TEST_F(Walk, PlayerWishOutlivesTheEntitysOwnMove)
{
	Entity *p = spawn("walker", {5, 2, 5}, true);
	Entity *ai = spawn("walker", {5, 2, 2});
	ASSERT_TRUE(p && ai);
	for (int i = 0; i < 30; i++) {
		p->ai.move_input = ai->ai.move_input = {1, 0, 0};
		obj_move_all();
	}
	EXPECT_GT(p->pos.x, 6.0f);
	EXPECT_NEAR(ai->pos.x, 5.0f, 1e-3f);
}

TEST_F(Walk, FallsOffIntoTheAirAndLandsRunning)
{
	Entity *e = spawn("walker", {5, 1, 5});
	ASSERT_NE(e, nullptr);
	// Lifted after its creation: no floor within reach of the probe.
	const Vector3 up = {5, 6.55f, 5};
	obj_set_position(e, &up);
	frame(e, {0, 0, 0});
	EXPECT_TRUE(entity_is_falling(e));
	EXPECT_TRUE(e->physics.flags & PF_GRAVITY);
	float fastest = 0.0f;
	for (int i = 0; i < 120 && entity_is_falling(e); i++) {
		fastest = std::fmin(fastest, e->physics.vel.y);
		frame(e, {0, 0, 0});
	}
	EXPECT_TRUE(entity_is_running(e)) << "landed";
	EXPECT_NEAR(e->pos.y, 0.55f, 0.02f);
	// 6 units down: about sqrt(2 g 6).
	EXPECT_NEAR(fastest, -std::sqrt(2.0f * 9.8f * 6.0f), 0.3f);
	for (int i = 0; i < 30; i++)
		frame(e, {0, 0, 0});
	EXPECT_NEAR(e->pos.y, 0.55f, 0.02f);
	EXPECT_LT(e->physics.vel.length(), 0.01f);
}

// The climb region of a point: the first in list order whose turned box holds it.
TEST_F(Walk, ClimbRegionsByTheirTurnedBox)
{
	// A ladder 1 wide, 4 high and 6 long, its length turned from z to x.
	auto *ladder = new ClimbRegion;
	ladder->type = 2;
	ladder->pos = {10, 2, 5};
	ladder->orient = Matrix3({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
	ladder->size = {1, 4, 6};
	auto *behind = new ClimbRegion;
	behind->pos = {10, 2, 5};
	behind->size = {20, 20, 20};
	level_globals.climb_regions.add(ladder);
	level_globals.climb_regions.add(behind);
	const struct {
		Vector3 point;
		ClimbRegion *want;
	} cases[] = {
		{{12.5f, 3, 5}, ladder},  // along its turned length
		{{10, 2, 7.5f}, behind},  // inside it only if it were not turned
		{{10, 4.5f, 5}, behind},  // above its top
		{{40, 2, 5}, nullptr},
	};
	for (const auto &c : cases)
		EXPECT_EQ(level_find_climb_region(&c.point), c.want) << c.point.x << " " << c.point.y << " " << c.point.z;
	EXPECT_EQ(level_find_climb_region(nullptr), nullptr);
	delete ladder;
	delete behind;
	level_globals.climb_regions.free();
}

// A rider gets out at the first free spot around its vehicle; where every spot
// is walled in it stays seated.
TEST_F(Walk, RiderGetsOutWhereThereIsRoom)
{
	for (bool walled_in : {false, true}) {
		const Vector3 at = walled_in ? Vector3{45, 0.8f, 5} : Vector3{10, 2, 5};
		Entity *jeep = spawn("jeep", at);
		Entity *rider = spawn("walker", at);
		ASSERT_TRUE(jeep && rider);
		obj_set_position(jeep, &at);
		obj_set_position(rider, &at);
		// In the crawl space every spot lies beyond a wall or the ceiling.
		jeep->physics.radius = walled_in ? 20.0f : 2.0f;
		jeep->num_seats = 1;
		jeep->seats[0].rider = rider->handle;
		rider->host_handle = jeep->handle;
		jeep->entity_flags |= EF_OCCUPIED;
		EXPECT_EQ(entity_leave_vehicle(rider), !walled_in) << walled_in;
		if (walled_in) {
			EXPECT_EQ(rider->host_handle, jeep->handle);
			EXPECT_EQ(jeep->seats[0].rider, rider->handle);
			EXPECT_TRUE(jeep->entity_flags & EF_OCCUPIED);
		} else {
			EXPECT_EQ(rider->host_handle, -1);
			EXPECT_EQ(jeep->seats[0].rider, -1);
			EXPECT_FALSE(jeep->entity_flags & EF_OCCUPIED);
			// Out at its left side, the first spot tried. (Changed: he got out
			// on top of it before, onto its roof.)
			const Vector3 left = jeep->physics.pos - jeep->orient.rvec * 2.0f;
			EXPECT_NEAR((rider->pos - left).length(), 0.0f, 1e-4f);
		}
		obj_delete(rider);
		obj_delete(jeep);
	}
}

// A hard landing is noted for the player's first-person view; a soft one is not.
TEST_F(Walk, APlayerNotesAHardLanding)
{
	Entity *e = spawn("walker", {5, 1, 5}, true);
	ASSERT_NE(e, nullptr);
	e->controller = &local;
	for (float vy : {-0.1f, -5.0f}) {
		local.landed = 0;
		e->physics.contact = CollideHit{};
		e->physics.vel = {0, vy, 0};
		entity_on_landing(e);
		EXPECT_EQ(local.landed, vy < -1.0f) << vy;
	}
	e->controller = nullptr;
}

// A player who survives a hard fall sees the hit on every side of the HUD, as
// the floor lies straight below; a soft landing marks nothing. (Pins a
// changed behaviour: the landing used to shake the view only.)
TEST_F(Walk, ASurvivedHardFallLightsTheDamageArrows)
{
	for (float height : {1.0f, 9.0f}) {
		SCOPED_TRACE(height);
		Entity *e = spawn("walker", {5, 5, 5}, true);
		ASSERT_NE(e, nullptr);
		e->pos = e->physics.pos = {5, height, 5};
		entity_start_falling(e);
		local.damage_direction_flags = 0;
		for (int i = 0; i < 180 && entity_is_falling(e); i++)
			frame(e, {0, 0, 0});
		EXPECT_FALSE(entity_is_falling(e));
		EXPECT_GT(e->life, 0.0f);
		const bool hard = height > 5.0f;
		EXPECT_EQ(e->life < 100.0f, hard);
		EXPECT_EQ(local.damage_direction_flags, hard ? 15u : 0u);
		obj_delete(e);
		player_local = nullptr;
	}
}

// A nano-shielded body that lands forgets its path and starts its attack again.
TEST_F(Walk, AShieldedBodyThatLandsTakesUpTheAttackAgain)
{
	static std::vector<std::string> steps;
	steps.clear();
	gameplay_set_trace([](const char *step, const char *) { steps.push_back(step); });
	EntityClass &cls = entity_classes[entity_class_by_name("walker")];
	const uint32_t flags = cls.flags;
	for (bool shielded : {false, true}) {
		steps.clear();
		cls.flags = shielded ? flags | ECF_NANO_SHIELD : flags;
		Entity *e = spawn("walker", {5, 1, 5});
		ASSERT_NE(e, nullptr);
		e->ai.path.count = 3;
		e->physics.contact = CollideHit{};
		e->physics.vel = {0, -0.1f, 0};
		entity_on_landing(e);
		EXPECT_EQ(e->ai.path.count, shielded ? 0 : 3) << shielded;
		EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("ai_start_attack")), shielded ? 1 : 0) << shielded;
		obj_delete(e);
	}
	cls.flags = flags;
	gameplay_set_trace(nullptr);
}

TEST_F(Walk, DescendingBrushCrouchesThenCrushes)
{
	EntityClass &cls = entity_classes[entity_class_by_name("walker")];
	Entity *e = spawn("walker", {5, 1, 5});
	ObjCreateInfo info;
	info.pos = {5, 2, 5};
	info.radius = 2.0f;
	Object *brush = obj_create(OBJ_TYPE_MOVER_BRUSH, -1, -1, &info, 0, nullptr);
	ASSERT_TRUE(e && brush);
	brush->physics.radius = 2.0f;
	auto touch = [&](float brush_vy) {
		e->physics.contact = CollideHit{};
		e->physics.contact.fraction = 0.5f;
		e->physics.contact.normal = {0, -1, 0};
		e->physics.contact.mover_handle = brush->handle;
		e->physics.contact.mover_velocity = {0, brush_vy, 0};
		e->flags &= ~OF_DAMAGED;
		physics_entity_response(e);
	};
	// A class that cannot crouch is crushed at once.
	touch(-1.0f);
	EXPECT_TRUE(e->flags & OF_DAMAGED);
	EXPECT_FALSE(entity_is_crouching(e));

	// One that can crouches, walks, and is crushed the next time.
	cls.states.defs = new EntityAnimDef[1];
	cls.states.count = 1;
	cls.states.defs[0].name = "crouch";
	e->physics.vel = {1, 0, 0};
	touch(-1.0f);
	EXPECT_TRUE(entity_is_crouching(e));
	EXPECT_FALSE(e->flags & OF_DAMAGED);
	EXPECT_EQ(e->speed_mode, 0);
	touch(-1.0f);
	EXPECT_TRUE(e->flags & OF_DAMAGED);
	EXPECT_EQ(e->physics.vel.length(), 0.0f);

	// A brush going up, or a slow one, crushes nobody.
	e->entity_flags &= ~EF_CROUCHING;
	touch(1.0f);
	touch(-0.2f);
	EXPECT_FALSE(e->flags & OF_DAMAGED);
	EXPECT_FALSE(entity_is_crouching(e));
}

TEST_F(Walk, StandingUpNeedsRoomAboveTheHead)
{
	EntityClass &cls = entity_classes[entity_class_by_name("walker")];
	// Two spheres standing (feet and head), the head lower when crouched.
	FixedArray<EntitySphere, 8> standing, crouched;
	EntitySphere feet, head;
	feet.radius = head.radius = 0.5f;
	head.centre = {0, 1.0f, 0};
	standing.add(feet);
	standing.add(head);
	head.centre = {0, 0.3f, 0};
	crouched.add(feet);
	crouched.add(head);

	// The class's spheres are made by its first entity; the test's take their place.
	ASSERT_NE(spawn("walker", {5, 0.55f, 5}), nullptr);
	cls.spheres = standing;
	cls.crouch_spheres = crouched;
	cls.stand_up_height = 0.7f;
	Entity *e = spawn("walker", {45, 0.55f, 5});
	ASSERT_NE(e, nullptr);
	ASSERT_EQ(e->physics.spheres.count, 2);
	entity_crouch(e);
	EXPECT_TRUE(entity_is_crouching(e));
	EXPECT_FLOAT_EQ(e->physics.spheres.data[1].centre.y, 0.3f);
	// 1.6 high: the head would need 0.55 + 1.0 + 0.5 + 0.1.
	EXPECT_FALSE(entity_uncrouch(e));
	EXPECT_TRUE(entity_is_crouching(e));
	EXPECT_FLOAT_EQ(e->physics.spheres.data[1].centre.y, 0.3f);
	EXPECT_FALSE(entity_restore_movemode(e));

	const Vector3 open = {5, 0.55f, 5};
	obj_set_position(e, &open);
	EXPECT_TRUE(entity_uncrouch(e));
	EXPECT_FALSE(entity_is_crouching(e));
	EXPECT_FLOAT_EQ(e->physics.spheres.data[1].centre.y, 1.0f);
}

TEST_F(Walk, DropToFloorReachesTwoUnitsDown)
{
	Entity *e = spawn("walker", {5, 0.55f, 5});
	ASSERT_NE(e, nullptr);
	const struct {
		float y;
		bool lands;
	} cases[] = {{1.5f, true}, {2.5f, true}, {2.6f, false}, {6.0f, false}, {0.4f, true}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.y);
		const Vector3 at = {5, c.y, 5};
		obj_set_position(e, &at);
		EXPECT_EQ(obj_drop_to_floor(e), c.lands);
		EXPECT_NEAR(e->pos.y, c.lands ? 0.55f : c.y, 1e-3f);
	}
}

TEST_F(Walk, EmptyVehicleSpinRunsDownThenSleepsOnItsSprings)
{
	Entity *v = spawn("jeep", {5, 3, 5});
	ASSERT_NE(v, nullptr);
	EXPECT_TRUE(entity_is_falling(v)) << "nobody drives it";
	PhysicsInfo &p = v->physics;
	const float mass = p.mass;
	p.vel = {0, 0, 0};
	p.ang_momentum = {0, 3.0f * mass, 0};
	p.flags |= PF_AWAKE;
	auto move = [&] {
		p.time_left = frame_time;
		p.contact.fraction = 1.0f;
		p.next_pos = p.pos;
		p.next_orient = p.orient;
		physics_move_entity(v);
	};
	move();
	EXPECT_NEAR(p.ang_momentum.y, 3.0f * mass - mass * frame_time, 1e-3f);
	EXPECT_TRUE(p.flags & PF_AWAKE);
	// Slow in the air it goes on falling; slow on its springs it sleeps.
	// (Pins a changed behaviour: slow anywhere, it slept in the air.)
	p.ang_momentum = {0, 0.5f * mass, 0};
	v->spring_lift = 0.0f;
	move();
	EXPECT_TRUE(p.flags & PF_AWAKE) << "held up by nothing";
	v->spring_lift = mass * physics_get_gravity();
	move();
	EXPECT_FALSE(p.flags & PF_AWAKE) << "at rest it sleeps";
	EXPECT_EQ(p.ang_momentum.length(), 0.0f);
}

// A jeep rolling into a body lighter than 30 squashes it through their
// contact; a heavier body is bumped and lives; a jeep at rest squashes
// nothing. (Pins a changed behaviour: the contact bumped every body.)
TEST_F(Walk, AMovingVehicleCrushesALightBody)
{
	const struct {
		const char *victim;
		float speed;
		bool crushed;
	} cases[] = {{"rat", 6.0f, true}, {"walker", 6.0f, false}, {"rat", 0.0f, false}};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.victim << " at " << c.speed);
		Entity *jeep = spawn("jeep", {5, 2, 5});
		Entity *body = spawn(c.victim, {5, 2, c.speed > 0.0f ? 9.0f : 6.2f});
		ASSERT_TRUE(jeep && body);
		// It glides just above the floor, at the body's height.
		const Vector3 glide = {5, body->pos.y + 0.05f, 5};
		obj_set_position(jeep, &glide);
		jeep->physics.flags &= ~PF_GRAVITY;
		ASSERT_EQ(body->physics.mass < 30.0f, std::string(c.victim) == "rat");
		bool touched = false;
		// Rolling ahead along its forward axis as its physics step begins.
		static Entity *rolling;
		static float speed;
		rolling = jeep;
		speed = c.speed;
		obj_set_trace([](const char *step, Object *obj) {
			if (obj == rolling && std::string(step) == "physics_step_entity" &&
			    !(obj->physics.flags & PF_INTEGRATED)) {
				obj->physics.vel = {0, 0, speed};
				if (speed > 0.0f)
					obj->physics.flags |= PF_AWAKE;
			}
		});
		for (int i = 0; i < 90 && body->life > 0.0f; i++) {
			obj_move_all();
			touched |= (jeep->pos - body->pos).length() < jeep->radius + body->radius + 0.5f;
		}
		obj_set_trace(nullptr);
		EXPECT_TRUE(touched);
		EXPECT_EQ(body->life <= 0.0f, c.crushed);
		obj_delete(jeep);
		obj_delete(body);
	}
}

// A jeep stopped by a contact part-way through its step turns by the share of
// the step it moved and keeps that turn as its angle change. (Changed: it
// turned by the whole step before, its spheres into what it met, unchecked.)
TEST_F(Walk, VehicleMovedToAContactKeepsItsTurn)
{
	Entity *v = spawn("jeep", {5, 3, 5});
	ASSERT_NE(v, nullptr);
	ASSERT_TRUE(v->physics.flags & PF_VEHICLE);
	PhysicsInfo &p = v->physics;
	p.flags |= PF_NO_BOUNCE;
	p.rot_vel = {0, 2, 0};
	p.time_left = 0.1f;
	p.next_pos = p.pos + Vector3{0, 0, 1};
	p.contact.fraction = 0.5f;
	v->angle_change = {0, 0, 0};
	physics_move_body(v);
	// It stopped 0.05 short of the contact halfway: 0.45 of the step.
	EXPECT_NEAR(v->angle_change.y, 2.0f * 0.1f * 0.45f, 1e-5f);
	EXPECT_EQ(v->angle_change.x, 0.0f);
}

// A jeep on its springs whose sphere met a level face too steep to stand on
// (0.49 up, a fresh hollow's side) ahead of it: at its next step, W held or
// not, neither its drive nor gravity takes it into the face's level normal,
// and it never rises; met within its springs' reach, gravity no longer takes
// it into the face's own normal either. Let go there, it slides down and
// away; W held, its drive (20 m/s^2, more than the slide's share of gravity)
// pins it to the face and level wall both, and it stays. (Changed: kept off
// level only, it fell into the face at every step and moved nowhere, for
// good; kept off the face's own normal and then the level one, W held turned
// the drive into a rise straight up, 1.1 m/s^2 beyond gravity, and the jeep
// crept up the face. The drive reads the input's z: the test held x before,
// which the drive ignores, and missed it.)
TEST_F(Walk, AVehicleKeepsOffASteepFaceItMetAndSlidesOffItWithinItsSpringsReach)
{
	const Vector3 face = Vector3{0.0f, 0.49f, -0.87f}.normalized_safe();
	const Vector3 level = Vector3{0.0f, 0.0f, -1.0f};
	const struct {
		float met_at; // height of the point met, the springs reaching to 0.3
		float drive;  // W held (1) or let go (0)
		bool slides;
	} cases[] = {{0.0f, 0.0f, true}, {0.0f, 1.0f, false}, {0.6f, 0.0f, false}, {0.6f, 1.0f, false}};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "met at " << c.met_at << ", drive " << c.drive);
		Entity *v = spawn("jeep", {5, 1, 5});
		ASSERT_NE(v, nullptr);
		PhysicsInfo &p = v->physics;
		ASSERT_TRUE(p.flags & PF_VEHICLE);
		p.flags |= PF_SPRINGS | PF_AWAKE;
		p.drag = 0.0f;
		v->land_material = 0;
		v->spring_step_top = 0.3f;
		ASSERT_GT(p.orient.fvec.z, 0.99f) << "heading north, into the face";
		// Driven into the face ahead, it meets it halfway through a step.
		p.vel = {0.0f, 0.0f, 2.0f};
		p.time_left = frame_time;
		p.next_pos = p.pos + p.vel * frame_time;
		p.next_orient = p.orient;
		p.contact = CollideHit();
		p.contact.fraction = 0.5f;
		p.contact.normal = face;
		p.contact.point = {p.pos.x, c.met_at, p.pos.z + 0.5f};
		p.contact.mover_handle = -1;
		physics_move_entity(v);
		ASSERT_TRUE(physics_meets_as_wall(v, p.contact)) << "a face under 0.5 up is a wall to the bumpers";
		// The next step, at rest against the face.
		p.vel = {0, 0, 0};
		p.ang_momentum = p.rot_vel = {0, 0, 0};
		v->ai.move_input = {0, 0, c.drive};
		p.flags &= ~PF_INTEGRATED;
		p.flags |= PF_TOUCHED_PREV;
		p.time_left = frame_time;
		physics_step_entity(v);
		const Vector3 d = p.next_pos - p.pos;
		EXPECT_GE(d.dot(level), -1e-6f) << "driven into the face";
		EXPECT_LE(d.y, 1e-6f) << "sent up the face";
		EXPECT_LE(p.vel.y, 1e-6f);
		EXPECT_GE(p.vel.dot(level), -1e-6f);
		if (c.met_at < 0.3f)
			EXPECT_GE(d.dot(face), -1e-6f) << "fell into the face";
		if (c.slides) {
			EXPECT_LT(d.y, 0.0f) << "it slides down";
			EXPECT_GT(d.dot(level), 0.0f) << "and away from the face";
		}
		obj_delete(v);
	}
}

// A jeep on the ground drives along its forward axis, its sideways slide
// dies away, and once tipped over it only slows down.
TEST_F(Walk, VehicleDriveStep)
{
	Entity *v = spawn("jeep", {5, 3, 5});
	ASSERT_NE(v, nullptr);
	ASSERT_TRUE(v->physics.flags & PF_VEHICLE);
	EntityClass &c = *v->info;
	c.acceleration = 10.0f;
	PhysicsInfo &p = v->physics;
	p.drag = 0.0f;
	v->land_material = 0;
	auto step = [&](float dt) {
		p.time_left = dt;
		p.flags &= ~PF_INTEGRATED;
		physics_step_entity(v);
	};
	// Thrust forward: up.y x acceleration x traction, less gravity.
	p.vel = {0, 0, 0};
	v->ai.move_input = {0, 0, 1};
	step(0.1f);
	EXPECT_NEAR(p.vel.z, 1.0f, 1e-4f);
	EXPECT_NEAR(p.vel.y, -0.98f, 1e-4f);
	// Sideways: the slide along the right axis loses traction x dt x 0.5.
	p.vel = {2, 0, 0};
	v->ai.move_input = {0, 0, 0};
	step(0.1f);
	EXPECT_NEAR(p.vel.x, 2.0f * 0.95f * (1.0f - 2.0f * 0.1f), 1e-4f) << "and coasting against no thrust";
	// Braking, the thrust against the speed: slowed, or stopped and then
	// pushed back by the thrust alone, never thrown back. (Changed: the
	// brake, growing with the speed, turned 10 m/s ahead into 7.2 back.)
	const struct {
		float speed, dt, slowed_to;
	} brakes[] = {{0.05f, 0.1f, 0.05f * (1.0f - (2.0f + 0.5f) * 0.1f) - 1.0f}, {10.0f, 1.0f / 60.0f, -10.0f / 60.0f},
		      {3.0f, 0.1f, -1.0f}};
	for (const auto &b : brakes) {
		SCOPED_TRACE(testing::Message() << "braking from " << b.speed << " m/s over " << b.dt << " s");
		p.vel = {0, 0, b.speed};
		v->ai.move_input = {0, 0, -1};
		step(b.dt);
		EXPECT_NEAR(p.vel.z, b.slowed_to, 1e-4f);
	}
	// Tipped over: only the slow-down.
	p.orient = Matrix3({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
	p.vel = {0, 0, 3};
	v->ai.move_input = {0, 0, 1};
	step(0.1f);
	EXPECT_NEAR(p.vel.z, 3.0f * (1.0f - 0.3f), 1e-4f);
	// Off the ground: gravity alone.
	v->land_material = -1;
	p.orient = Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	p.vel = {0, 0, 3};
	step(0.1f);
	EXPECT_NEAR(p.vel.z, 3.0f, 1e-4f);
	EXPECT_NEAR(p.vel.y, -0.98f, 1e-4f);
}

// The water test: under the surface a walker swims, above it it falls again,
// wading it keeps wet feet; a ground vehicle in deep liquid is blocked.
TEST_F(Walk, WaterTest)
{
	Entity *e = spawn("swimmer", {65, 1, 5});
	Entity *w = spawn("walker", {65, 1, 2});
	ASSERT_TRUE(e && w);
	// A class that cannot swim stays in its mode, wet.
	w->room = pool;
	w->eye_pos = w->pos;
	entity_check_water(w);
	EXPECT_TRUE(entity_is_running(w));
	EXPECT_TRUE(entity_is_underwater(w));
	auto at = [&](float y) {
		const Vector3 p = {65, y, 5};
		obj_set_position(e, &p);
		e->eye_pos = p;
		e->room = pool;
		entity_check_water(e);
	};
	at(2.0f);
	EXPECT_TRUE(entity_is_swimming(e));
	EXPECT_TRUE(e->flags & OF_IN_LIQUID);
	EXPECT_TRUE(entity_is_underwater(e));
	at(6.0f);
	EXPECT_TRUE(entity_is_falling(e)) << "out of the liquid";
	EXPECT_FALSE(e->flags & OF_IN_LIQUID);
	EXPECT_FALSE(e->entity_flags & EF_BODY_IN_LIQUID);
	entity_restore_movemode(e);
	at(5.3f);
	EXPECT_TRUE(entity_is_running(e));
	EXPECT_TRUE(e->entity_flags & EF_BODY_IN_LIQUID) << "wading";
	EXPECT_FALSE(e->flags & OF_IN_LIQUID);

	Entity *v = spawn("jeep", {65, 2, 8});
	ASSERT_NE(v, nullptr);
	v->room = pool;
	entity_check_water(v);
	EXPECT_TRUE(v->entity_flags2 & EF2_VEHICLE_BLOCKED);
	EXPECT_FALSE(entity_is_swimming(v));
}

TEST_F(Walk, SpeedModes)
{
	Entity *e = spawn("walker", {5, 0.55f, 5});
	EntityClass &cls = entity_classes[e->class_index];
	cls.slow_factor = 0.5f;
	cls.fast_factor = 1.5f;
	const struct {
		bool multi;
		int carried;
		int mode;
		float speed;
	} cases[] = {
		{false, -1, 0, 2.5f}, {false, -1, 1, 5.0f}, {false, -1, 2, 7.5f},
		{true, -1, 0, 7.0f},  {true, -1, 1, 9.0f},  {false, 3, 1, 2.5f},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.mode);
		multi_state.active = c.multi;
		e->ai.carried_corpse = c.carried;
		entity_set_move_speed(e, c.mode);
		EXPECT_FLOAT_EQ(e->max_speed, c.speed);
	}
	multi_state.active = false;
}

TEST_F(Walk, JumpOnlyFromTheGround)
{
	game_constants.entity_jump_speed = 5.0f;
	Entity *e = spawn("walker", {5, 0.55f, 5});
	ASSERT_TRUE(entity_jump(e));
	EXPECT_FLOAT_EQ(e->physics.vel.y, 5.0f);
	EXPECT_TRUE(entity_is_falling(e));
	EXPECT_TRUE(e->entity_flags & EF_JUMPED);
	// Not again in the air.
	EXPECT_FALSE(entity_jump(e));
	// A falling step down takes from the jump.
	entity_restore_movemode(e);
	e->physics.vel.y = -2.0f;
	ASSERT_TRUE(entity_jump(e));
	EXPECT_FLOAT_EQ(e->physics.vel.y, 3.0f);
	// Not crouched, and not from a ladder.
	entity_restore_movemode(e);
	e->entity_flags |= EF_CROUCHING;
	EXPECT_FALSE(entity_jump(e));
	e->entity_flags &= ~EF_CROUCHING;
	e->movemode = movemode_by_index(MM_CLIMB);
	EXPECT_FALSE(entity_jump(e));
	game_constants.entity_jump_speed = 0.0f;
}

} // namespace

namespace {

// A player's body: free flight from the ground or the air; back to falling
// only with ground within reach below.
TEST_F(Walk, FlightTakesOffAnywhereAndEndsOnlyOverGround)
{
	Entity *e = spawn("walker", {5, 2, 5}, true);
	ASSERT_NE(e, nullptr);
	ASSERT_TRUE(entity_is_running(e));
	player_toggle_fly(&local);
	EXPECT_TRUE(entity_is_flying(e));
	player_toggle_fly(&local);
	EXPECT_TRUE(entity_is_falling(e)) << "the hall's floor lies below";
	player_toggle_fly(&local);
	ASSERT_TRUE(entity_is_flying(e)) << "a falling body takes off too";
	// Far outside the level nothing lies below: it stays in the air.
	const Vector3 out = {500, 50, 500};
	obj_set_position(e, &out);
	player_toggle_fly(&local);
	EXPECT_TRUE(entity_is_flying(e));
}

// A vehicle bouncing off the ground takes the landing's damage only when it
// came down from the air; on the ground a bump is a bump.
TEST_F(Walk, AVehicleComingDownFromTheAirTakesFallDamage)
{
	for (bool airborne : {true, false}) {
		SCOPED_TRACE(airborne);
		Entity *jeep = spawn("jeep", {10, 2, 5});
		ASSERT_NE(jeep, nullptr);
		ASSERT_TRUE(jeep->physics.flags & PF_VEHICLE);
		jeep->life = 1000.0f;
		jeep->land_material = airborne ? -1 : 0;
		jeep->physics.vel = {0, -20, 0};
		jeep->physics.rot_vel = {0, 0, 0};
		jeep->physics.ang_momentum = {0, 0, 0};
		CollideHit &c = jeep->physics.contact;
		c = CollideHit{};
		c.normal = {0, 1, 0};
		c.point = jeep->physics.pos - Vector3{0, 0.5f, 0};
		physics_bounce(jeep);
		// (20 - 7)^2, doubled for a vehicle.
		EXPECT_FLOAT_EQ(jeep->life, airborne ? 1000.0f - 338.0f : 1000.0f);
		EXPECT_GT(jeep->physics.vel.y, 0.0f) << "it bounces either way";
		obj_delete(jeep);
	}
}

// An upright jeep on its springs whose sphere runs into a face it could stand
// on meets it as its bumper, pushed back level, when its motion along the
// level drives it into the face faster than the sphere's spring takes in
// (sqrt(10 x 0.3), 1.73 m/s); otherwise the face holds it up as the floor
// does. (Changed: only faces under 0.95 up could be met so, counting all the
// speed toward the face: a grenade hollow's far side, 0.953 up, met at
// 10.6 m/s, was bounced as a floor and threw the jeep onto its back.)
TEST_F(Walk, AVehicleRunningIntoAFaceFasterThanItsSpringTakesInMeetsItAsAWall)
{
	auto facing = [](float up) { return Vector3{0.0f, up, -std::sqrt(1.0f - up * up)}; };
	const struct {
		const char *what;
		Vector3 normal, vel;
		bool wall;
	} cases[] = {
		{"a grenade hollow's far side at full speed", facing(0.953f), {0, 0, 10.6f}, true},
		{"the same at walking pace", facing(0.953f), {0, 0, 1.5f}, false},
		{"a rocket hollow's far side at speed", facing(0.7f), {0, 0, 9.0f}, true},
		{"coming down onto it", facing(0.7f), {0, -6.0f, 2.0f}, false},
		{"level ground, landing at speed", {0, 1, 0}, {0, -3.0f, 7.0f}, false},
		{"nearly level ground, landing at speed", facing(0.999f), {0, -3.0f, 7.0f}, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Entity *v = spawn("jeep", {10, 2, 5});
		ASSERT_NE(v, nullptr);
		PhysicsInfo &p = v->physics;
		ASSERT_TRUE(p.flags & PF_VEHICLE);
		ASSERT_GT(p.orient.uvec.y, 0.99f);
		ASSERT_GT(p.spheres.count, 0);
		for (int i = 0; i < p.spheres.count; i++) {
			p.spheres.data[i].spring_constant = 10.0f;
			p.spheres.data[i].spring_length = 0.3f;
		}
		p.flags |= PF_SPRINGS;
		v->land_material = 0;
		v->spring_step_top = 10.0f; // every face met is within its springs' reach
		p.vel = c.vel;
		p.rot_vel = p.ang_momentum = {0, 0, 0};
		CollideHit &hit = p.contact;
		hit = CollideHit{};
		hit.normal = c.normal;
		hit.point = p.pos + Vector3{0.0f, -0.5f, 0.5f};
		physics_bounce(v);
		if (c.wall) {
			EXPECT_NEAR(p.vel.y, c.vel.y, 1e-4f) << "a wall pushes it back level";
			EXPECT_LT(p.vel.z, 0.0f) << "and back from the face";
		} else {
			EXPECT_GT(p.vel.y, c.vel.y + 0.1f) << "the face holds it up";
		}
		obj_delete(v);
	}
}

// A rider takes the free seat at the point asked for; a taken seat or a point
// without a seat refuses it.
TEST_F(Walk, RidersTakeFreeSeatsAtTheirPoint)
{
	Entity *jeep = spawn("jeep", {10, 2, 5});
	Entity *a = spawn("walker", {12, 2, 5}, true);
	Entity *b = spawn("walker", {14, 2, 5});
	ASSERT_TRUE(jeep && a && b);
	jeep->num_seats = 2;
	jeep->seats[0] = {3, -1};
	jeep->seats[1] = {4, -1};
	a->physics.vel = {1, 2, 3};
	EXPECT_FALSE(entity_attach_rider(jeep, a->handle, 7));
	EXPECT_TRUE(entity_attach_rider(jeep, a->handle, 4));
	EXPECT_EQ(jeep->seats[1].rider, a->handle);
	EXPECT_EQ(a->host_handle, jeep->handle);
	EXPECT_EQ(a->host_prop, 4);
	EXPECT_EQ(a->physics.vel.length(), 0.0f);
	EXPECT_EQ(a->movemode->kind, MM_TURRET) << "the local player's body sits";
	EXPECT_FALSE(entity_attach_rider(jeep, b->handle, 4)) << "taken";
	EXPECT_EQ(b->host_handle, -1);
	EXPECT_TRUE(entity_attach_rider(jeep, b->handle, 3));
	EXPECT_EQ(b->movemode->kind, MM_RUN);
}

// The entity lookups that read the class table and the flag words.
class EntityLookups : public WalkTest {
protected:
	void SetUp() override
	{
		WalkTest::SetUp();
		bca::BcaWriter hurt;
		hurt.tracks.resize(2);
		dir.write("hurt.bca", hurt.bytes());
		hurt.end = 2400;
		dir.write("ouch.bca", hurt.bytes());
		entity_tbl::Class guard = character("guard", {"stand"});
		guard.add("+Action:", "+Action: \"flinch_chest\" \"hurt.kaf\" \"\"");
		guard.add("+Action:", "+Action: \"flinch_stand\" \"ouch.kaf\" \"\"");
		read({guard, Class("Ortlieb"), Class("walker")});
		level->add_box_room({0, 0, 0}, {30, 10, 10});
		finish_level();
	}
};

TEST_F(EntityLookups, ActionSlotsHelmetsNamesAndTheLastAction)
{
	Entity *guard = spawn("guard", {5, 2, 5});
	Entity *ortlieb = spawn("Ortlieb", {10, 2, 5});
	Entity *walker = spawn("walker", {15, 2, 5});
	ASSERT_TRUE(guard && guard->mesh && ortlieb && walker);
	EXPECT_EQ(entity_action_slot_by_anim_name(guard, "HURT.kaf"), entity_action_by_name("flinch_chest"));
	EXPECT_EQ(entity_action_slot_by_anim_name(guard, "gone.kaf"), -1);
	EXPECT_EQ(entity_action_slot_by_anim_name(walker, "hurt.kaf"), -1) << "no character mesh";
	EXPECT_TRUE(entity_is_ortlieb(ortlieb));
	EXPECT_FALSE(entity_is_ortlieb(guard));
	EXPECT_FALSE(entity_is_ortlieb(nullptr));

	// The helmet is worn while the mesh is there and the bit is not cleared.
	EXPECT_FALSE(entity_wears_helmet(guard));
	guard->entity_flags |= EF_HELMET_ON;
	EXPECT_FALSE(entity_wears_helmet(guard)) << "no helmet mesh";
	guard->helmet_mesh = guard->mesh;
	EXPECT_TRUE(entity_wears_helmet(guard));
	guard->entity_flags &= ~EF_HELMET_ON;
	EXPECT_FALSE(entity_wears_helmet(guard));
	guard->helmet_mesh = nullptr;

	struct {
		float turn, action, fire, latest;
	} times[] = {{3, 1, 2, 3}, {1, 5, 2, 5}, {1, 2, 9, 9}, {0, 0, 0, 0}};
	for (const auto &t : times) {
		walker->last_turn_time = t.turn;
		walker->last_action_time = t.action;
		walker->ai.last_fire_time = t.fire;
		EXPECT_EQ(entity_last_action_time(walker), t.latest);
	}
	// A jump and a crouch are actions of their moment.
	level_globals.level_time = 42.0f;
	entity_crouch(walker);
	EXPECT_EQ(walker->last_action_time, 42.0f);
	level_globals.level_time = 0.0f;
}

// A hit that makes a guard flinch holds its talk and fire for the flinch's
// length and a quarter second more; a graze under 5 does not flinch. (Pins a
// changed behaviour: the hold was never set.)
TEST_F(EntityLookups, AFlinchHoldsTheAIForItsLength)
{
	Entity *guard = spawn("guard", {5, 2, 5});
	ASSERT_TRUE(guard && guard->mesh);
	const int flinch = guard->actions[entity_action_by_name("flinch_stand")].anim;
	ASSERT_GE(flinch, 0);
	const int want = int(kmesh_anim_length_pub(guard->mesh, flinch) * 1000.0f) + 250;
	obj_apply_damage(guard->handle, 4.0f, -1, -1, 0, nullptr, -1, false);
	EXPECT_EQ(guard->flinch_action, -1) << "a graze";
	obj_apply_damage(guard->handle, 20.0f, -1, -1, 0, nullptr, -1, false);
	ASSERT_TRUE(guard->ai.speech_hold.valid());
	EXPECT_EQ(timestamp_time_left(guard->ai.speech_hold.stamp, game_clock), want);
	EXPECT_EQ(guard->flinch_action, entity_action_by_name("flinch_stand"));
}

// At a level start the players' bodies stop shaking; other bodies keep theirs.
TEST_F(EntityLookups, LevelResetStillsThePlayersShake)
{
	Entity *player = spawn("walker", {5, 2, 5}, true);
	Entity *other = spawn("walker", {10, 2, 5});
	ASSERT_TRUE(player && other);
	for (Entity *e : {player, other}) {
		e->shake_amount = 0.5f;
		e->shake_duration = 2.0f;
		e->shake_timer.set(5000);
	}
	entity_level_reset();
	EXPECT_EQ(player->shake_amount, 0.0f);
	EXPECT_EQ(player->shake_duration, 0.0f);
	EXPECT_TRUE(player->shake_timer.elapsed());
	EXPECT_EQ(other->shake_amount, 0.5f);
	EXPECT_FALSE(other->shake_timer.elapsed());
}

} // namespace
