// A player's walker through a small course at 1/60 s, frame by frame against
// a recorded trace in tests/data/entity/walk_course.txt (position, move mode,
// animation state and fade): it climbs a 30-degree ramp at its slope speed,
// crosses the ledge at its top and runs off it, lands (with the damage of its
// fall), ducks under a low ceiling and cannot stand up there, and is then put
// into deep liquid, where it swims.
//
// ENTITY_TRACE_WRITE=1 rewrites the trace (after a deliberate change).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gamesrc/multi/multi.h"
#include "tests/entity/walk_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using entity_tbl::Class;

class WalkCourse : public WalkTest {
protected:
	static constexpr float ramp_x0 = 2.0f, ramp_x1 = 14.0f, ledge_x1 = 20.0f;
	static constexpr float slope = 0.52359878f; // 30 degrees
	static constexpr float slab_x0 = 28.0f, slab_x1 = 34.0f, slab_y = 1.8f;
	const float top = (ramp_x1 - ramp_x0) * std::tan(slope);

	void SetUp() override
	{
		WalkTest::SetUp();
		read({character("hero", {"stand", "walk", "run", "crouch", "attack_crouch", "freefall", "swim_stand",
					 "swim_walk"})
			      .set("$Flags:", "(\"walk\" \"humanoid\" \"swim\")")
			      .set("$Max Vel:", "5")
			      .set("$Acceleration:", "30")});
		hall = level->add_box_room({0, 0, 0}, {40, 14, 10});
		// The ramp up to the ledge, and the ledge, both looking up; open below.
		BuildCorner c[4];
		c[0].pos = {ramp_x0, 0, 0};
		c[1].pos = {ramp_x1, top, 0};
		c[2].pos = {ramp_x1, top, 10};
		c[3].pos = {ramp_x0, 0, 10};
		level->add_face(hall, {c[0], c[1], c[2], c[3]}, {ramp_x0, 5, 5}, 0);
		level->add_quad(hall, 1, top, 0, 10, ramp_x1, ledge_x1, {16, 13, 5}, 0);
		// The low ceiling: a slab looking down.
		level->add_quad(hall, 1, slab_y, 0, 10, slab_x0, slab_x1, {31, 0.5f, 5}, 0);
		pool = level->add_box_room({60, 0, 0}, {70, 10, 10});
		pool->has_liquid = true;
		pool->liquid_depth = 5.0f;
		finish_level();
		room_make_liquid(pool, &level->solid);
	}
	Room *hall = nullptr;
	Room *pool = nullptr;
};

TEST_F(WalkCourse, RampLedgeLowCeilingAndLiquid)
{
	// The class's spheres come from its first entity: feet and head (the head
	// lower when crouched), and its eye, are the course's own.
	{
		Entity *first = spawn("hero", {1, 1, 5});
		ASSERT_NE(first, nullptr);
		obj_delete(first);
	}
	EntityClass &cls = entity_classes[entity_class_by_name("hero")];
	FixedArray<EntitySphere, 8> standing, crouched;
	EntitySphere feet, head;
	feet.radius = head.radius = 0.5f;
	head.centre = {0, 1.0f, 0};
	standing.add(feet);
	standing.add(head);
	head.centre = {0, 0.3f, 0};
	crouched.add(feet);
	crouched.add(head);
	cls.spheres = standing;
	cls.crouch_spheres = crouched;
	cls.stand_up_height = 0.7f;
	cls.eye_offset = {0, 1.2f, 0};
	cls.crouch_eye_offset = {0, 0.5f, 0};
	cls.eye_min = {-1.5f, 0, 0};
	cls.eye_max = {1.5f, 0, 0};
	// Facing +x.
	Entity *e = entity_new(entity_class_by_name("hero"), "", -1, {0.8f, 1, 5},
			       Matrix3({0, 0, -1}, {0, 1, 0}, {1, 0, 0}), ECREATE_PLAYER, -1);
	ASSERT_NE(e, nullptr);
	local.entity_handle = e->handle;
	player_local = &local;
	e->controller = &local;
	ASSERT_NEAR(e->pos.y, 0.55f, 1e-3f);

	std::vector<std::string> got;
	enum { CLIMB, FALL, TO_SLAB, UNDER, WAIT, SWIM } phase = CLIMB;
	float fastest_fall = 0.0f, best_up_speed = 0.0f;
	bool stood_up_under_slab = false;
	int wait = 0;
	for (int frame = 0; frame < 900 && got.size() < 900; frame++) {
		Vector3 wish = {0, 0, 1};
		switch (phase) {
		case CLIMB:
			if (e->pos.x > ramp_x0 + 1.0f && e->pos.x < ramp_x1 - 1.0f)
				best_up_speed = std::fmax(best_up_speed, e->physics.vel.y);
			if (entity_is_falling(e))
				phase = FALL;
			break;
		case FALL:
			fastest_fall = std::fmin(fastest_fall, e->physics.vel.y);
			if (!entity_is_falling(e))
				phase = TO_SLAB;
			break;
		case TO_SLAB:
			if (e->pos.x > slab_x0 - 1.5f) {
				entity_crouch(e);
				entity_set_move_speed(e, 0);
				phase = UNDER;
			}
			break;
		case UNDER:
			if (e->pos.x > (slab_x0 + slab_x1) * 0.5f)
				phase = WAIT;
			break;
		case WAIT:
			wish = {0, 0, 0};
			stood_up_under_slab |= entity_uncrouch(e);
			if (++wait == 30) {
				const Vector3 into = {65, 2, 5};
				obj_set_position(e, &into);
				phase = SWIM;
			}
			break;
		case SWIM:
			break;
		}
		frame_time = 1.0f / 60.0f;
		this->frame(e, wish);
		const PhysicsInfo &p = e->physics;
		SCOPED_TRACE(frame);
		ASSERT_TRUE(std::isfinite(p.pos.x) && std::isfinite(p.pos.y) && std::isfinite(p.pos.z));
		ASSERT_GE(p.pos.y, 0.5f) << "never into the floor";
		if (phase == UNDER || phase == WAIT) {
			ASSERT_TRUE(entity_is_crouching(e));
		}
		char line[256];
		std::snprintf(line, sizeof line, "%d %.4f %.4f %.4f %d %d %d %.4f %d", frame, double(p.pos.x),
			      double(p.pos.y), double(p.pos.z), e->movemode->kind, e->current_state,
			      e->next_state, double(e->fade_time > 0.0f ? e->fade_elapsed / e->fade_time : 0.0f),
			      entity_is_crouching(e) ? 1 : 0);
		got.push_back(line);
		if (std::getenv("ENTITY_TRACE_SHOW"))
			std::printf("%s phase %d\n", line, int(phase));
		if (phase == SWIM && entity_is_swimming(e) && ++wait > 90)
			break;
	}

	// What the course shows.
	EXPECT_EQ(phase, SWIM);
	EXPECT_TRUE(entity_is_swimming(e));
	EXPECT_EQ(e->current_state, ESTATE_SWIM_WALK);
	EXPECT_FALSE(stood_up_under_slab);
	// Up the slope at speed x (1 - u^2): the wish projected on the slope
	// rises sin 30 cos 30 a unit and u = 0.5, so the climb is 5 x 0.75 x 0.433.
	EXPECT_NEAR(best_up_speed, 5.0f * (1.0f - 0.25f) * std::sin(slope) * std::cos(slope), 0.01f);
	EXPECT_NEAR(fastest_fall, -std::sqrt(2.0f * 9.8f * top), 0.4f);
	// Fast enough to hurt: (v - 7)^2 of at least 10.
	EXPECT_GE((-fastest_fall - 7.0f) * (-fastest_fall - 7.0f), 10.0f);

	const std::string path = std::string(BC_SOURCE_DIR) + "/tests/data/entity/walk_course.txt";
	if (std::getenv("ENTITY_TRACE_WRITE")) {
		std::ofstream out(path);
		for (const std::string &l : got)
			out << l << "\n";
		return;
	}
	std::ifstream in(path);
	ASSERT_TRUE(in.good()) << path;
	std::string want;
	size_t n = 0;
	for (; std::getline(in, want); n++) {
		ASSERT_LT(n, got.size()) << "the recorded course is longer";
		std::istringstream a(want), b(got[n]);
		int fa, fb;
		float xa[3], xb[3];
		int ma, mb;
		int sa[3], sb[3];
		float fa2, fb2;
		a >> fa >> xa[0] >> xa[1] >> xa[2] >> ma;
		b >> fb >> xb[0] >> xb[1] >> xb[2] >> mb;
		a >> sa[0] >> sa[1] >> fa2 >> sa[2];
		b >> sb[0] >> sb[1] >> fb2 >> sb[2];
		SCOPED_TRACE(want + "  |  " + got[n]);
		ASSERT_EQ(fa, fb);
		for (int k = 0; k < 3; k++)
			ASSERT_NEAR(xa[k], xb[k], 2e-3f) << "position " << k;
		ASSERT_EQ(ma, mb) << "move mode";
		ASSERT_EQ(sa[0], sb[0]);
		ASSERT_EQ(sa[1], sb[1]);
		ASSERT_NEAR(fa2, fb2, 2e-3f);
		ASSERT_EQ(sa[2], sb[2]);
	}
	EXPECT_EQ(n, got.size());
}

} // namespace
