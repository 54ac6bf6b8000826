// The entity's frame and animation through the object pass: the state it
// shows by its motion, its seat and its AI mode, the cross-fade and the mesh's
// weights, the eye with its crouch blend, the lookups.
#include <cmath>

#include "ksdk/ca/charinst.h"
#include "tests/entity/walk_fixture.h"

namespace {

using entity_tbl::Class;

class Frame : public WalkTest {
protected:
	void SetUp() override
	{
		WalkTest::SetUp();
		read({character("hero", {"stand", "walk", "run", "crouch", "attack_stand", "attack_walk", "attack_run",
					 "attack_crouch", "freefall", "swim_stand", "swim_walk", "jeep_drive", "jeep_gun"})
			      .set("$Flags:", "(\"walk\" \"humanoid\" \"swim\")"),
		      character("plain", {"stand", "walk", "run"}),
		      Class("jeep").set("$Flags:", "(\"jeep\")").set("$Movemode:", "\"apc\"").add("$Use:",
												     "$Use: \"vehicle\" +radius: 2")});
		level->add_box_room({0, 0, 0}, {30, 10, 10});
		level->add_box_room({40, 0, 0}, {50, 1.0f, 10});
		finish_level();
	}
	// Frames until the fade in progress has ended.
	void settle(Entity *e, const Vector3 &move = {0, 0, 0})
	{
		for (int i = 0; i < 30; i++)
			frame(e, move);
	}
};

TEST_F(Frame, StateFollowsTheMotion)
{
	Entity *e = spawn("hero", {5, 0.55f, 5});
	ASSERT_TRUE(e && e->mesh);
	ASSERT_GE(e->states[ESTATE_WALK].anim, 0);
	settle(e);
	EXPECT_EQ(e->current_state, ESTATE_STAND);
	EXPECT_EQ(e->next_state, -1);
	settle(e, {0, 0, 1});
	EXPECT_EQ(e->current_state, ESTATE_RUN);
	entity_set_move_speed(e, 0);
	settle(e, {0, 0, 1});
	EXPECT_EQ(e->current_state, ESTATE_WALK);
	// Off the ground it falls in "freefall".
	const Vector3 up = {5, 6, 5};
	obj_set_position(e, &up);
	frame(e, {0, 0, 1});
	frame(e, {0, 0, 1});
	EXPECT_TRUE(entity_in_state(e, ESTATE_FREEFALL));
}

TEST_F(Frame, CrossFadeWeighsTheTwoStates)
{
	Entity *e = spawn("hero", {5, 0.55f, 5});
	ASSERT_TRUE(e && e->mesh);
	settle(e);
	CharacterInstance *inst = kmesh_get_character_instance(e->mesh);
	ASSERT_NE(inst, nullptr);
	auto weight = [&](int state) {
		for (int i = 0; i < inst->playing_count; i++)
			if (inst->playing[i].anim == e->states[state].anim)
				return inst->playing[i].weight;
		return 0.0f;
	};
	frame(e, {0, 0, 1});
	EXPECT_EQ(e->current_state, ESTATE_STAND);
	EXPECT_EQ(e->next_state, ESTATE_RUN);
	for (int i = 0; i < 6; i++)
		frame(e, {0, 0, 1});
	const float share = e->fade_elapsed / e->fade_time;
	EXPECT_NEAR(share, 7.0f / 60.0f / 0.25f, 1e-4f);
	EXPECT_NEAR(weight(ESTATE_RUN), share, 1e-4f);
	EXPECT_NEAR(weight(ESTATE_STAND), 1.0f - share, 1e-4f);
	settle(e, {0, 0, 1});
	EXPECT_EQ(e->current_state, ESTATE_RUN);
	EXPECT_FLOAT_EQ(weight(ESTATE_RUN), 1.0f);
	EXPECT_EQ(weight(ESTATE_STAND), 0.0f);
}

TEST_F(Frame, SeatsAndModesPickTheirStates)
{
	Entity *jeep = spawn("jeep", {10, 2, 5});
	Entity *driver = spawn("hero", {5, 0.55f, 5});
	Entity *gunner = spawn("hero", {6, 0.55f, 5});
	ASSERT_TRUE(jeep && driver && gunner);
	jeep->num_seats = 2;
	jeep->seats[0].rider = driver->handle;
	jeep->seats[1].rider = gunner->handle;
	driver->host_handle = gunner->host_handle = jeep->handle;
	entity_choose_state(driver);
	entity_choose_state(gunner);
	EXPECT_EQ(driver->next_state, ESTATE_JEEP_DRIVE);
	EXPECT_EQ(gunner->next_state, ESTATE_JEEP_GUN);

	// Fleeing: running shows "run" when the class lacks "flee_run"; walking asks
	// for "flee_run" itself, which plays as "stand".
	Entity *p = spawn("plain", {8, 0.55f, 5});
	p->ai.mode = 7;
	p->ai.move_input = {0, 0, 1};
	entity_choose_state(p);
	EXPECT_EQ(p->next_state, ESTATE_RUN);
	p->fade_time = 0.0f;
	p->current_state = ESTATE_RUN;
	p->next_state = -1;
	entity_set_move_speed(p, 0);
	entity_choose_state(p);
	EXPECT_EQ(p->next_state, ESTATE_STAND);
}

TEST_F(Frame, CrouchedUnderALowCeilingInAttackStaysDown)
{
	Entity *e = spawn("hero", {5, 0.55f, 5});
	ASSERT_NE(e, nullptr);
	ASSERT_GT(e->anim_class->stand_up_height, 0.4f) << "the crouch lowers the eye";
	const Vector3 under = {45, 0.45f, 5};
	obj_set_position(e, &under);
	e->entity_flags |= EF_CROUCHING;
	e->entity_flags |= 1u << 4; // attack posture
	e->ai.has_weapon[0] = 1;
	settle(e);
	EXPECT_TRUE(entity_is_crouching(e));
	EXPECT_EQ(e->current_state, ESTATE_ATTACK_CROUCH);
}

TEST_F(Frame, EyeBlendsBetweenStandingAndCrouched)
{
	Entity *e = spawn("hero", {5, 0.55f, 5});
	ASSERT_NE(e, nullptr);
	const EntityClass &c = *e->anim_class;
	EXPECT_NEAR(c.eye_offset.y, 0.6f, 1e-4f);
	EXPECT_NEAR(c.crouch_eye_offset.y, 0.1f, 1e-4f);
	e->current_state = ESTATE_STAND;
	e->next_state = ESTATE_CROUCH;
	e->fade_time = 0.4f;
	e->fade_elapsed = 0.1f;
	entity_update_eye_position(e);
	EXPECT_NEAR(e->eye_pos.y - e->pos.y, 0.6f * 0.75f + 0.1f * 0.25f, 1e-4f);
	e->current_state = ESTATE_CROUCH;
	e->next_state = ESTATE_STAND;
	entity_update_eye_position(e);
	EXPECT_NEAR(e->eye_pos.y - e->pos.y, 0.1f * 0.75f + 0.6f * 0.25f, 1e-4f);
	e->fade_time = 0.0f;
	e->next_state = -1;
	entity_update_eye_position(e);
	EXPECT_NEAR(e->eye_pos.y - e->pos.y, 0.1f, 1e-4f);
}

TEST_F(Frame, LookupsAndTests)
{
	Entity *e = spawn("hero", {5, 0.55f, 5});
	Entity *p = spawn("plain", {8, 0.55f, 5}, true);
	ASSERT_TRUE(e && p);
	e->uid = 77;
	e->name = "Bob";
	EXPECT_EQ(entity_find_by_uid(77), e);
	EXPECT_EQ(entity_find_by_uid(78), nullptr);
	EXPECT_EQ(entity_handle_by_name("bob"), e->handle);
	EXPECT_EQ(entity_handle_by_name("carl"), -1);
	EXPECT_EQ(entity_mesh_kind_by_file("WALKMAN.kcm"), MESH_KIND_CHARACTER);
	EXPECT_EQ(entity_mesh_kind_by_file("none.kcm"), 0);
	// A player's entity without its player record is another machine's.
	EXPECT_TRUE(entity_is_remote_player_entity(p));
	EXPECT_FALSE(entity_is_player(p));
	p->controller = &local;
	EXPECT_TRUE(entity_is_player(p));
	EXPECT_FALSE(entity_is_sentient(p));
	for (auto test : {entity_is_player, entity_is_remote_player_entity, entity_is_sentient, entity_is_speaking,
			  entity_is_carrying_corpse, entity_headlamp_is_on})
		EXPECT_FALSE(test(nullptr));
	EXPECT_TRUE(entity_is_dying(nullptr));
	EntityClass &c = entity_classes[e->class_index];
	c.num_lods = 2;
	c.lod_distances[0] = 10.0f;
	c.lod_distances[1] = 20.0f;
	EXPECT_EQ(entity_class_lod_for_distance({0, 0, 5}, e->class_index), 0);
	EXPECT_EQ(entity_class_lod_for_distance({0, 0, 10}, e->class_index), 1);
	EXPECT_EQ(entity_class_lod_for_distance({0, 25, 0}, e->class_index), 2);
	EXPECT_EQ(entity_class_lod_for_distance({0, 0, 0}, 99), -1);
	// No muzzle points: -1 and the entity's own position.
	Vector3 at = {9, 9, 9};
	EXPECT_EQ(entity_primary_muzzle_position(e, 0, &at), -1);
	EXPECT_EQ(at, e->pos);
}

} // namespace
