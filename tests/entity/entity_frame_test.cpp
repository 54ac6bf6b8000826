// The entity's frame and animation through the object pass: the state it
// shows by its motion, its seat and its AI mode, the cross-fade and the mesh's
// weights, the eye with its crouch blend, the lookups.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "g_solid/light.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/player/player.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "gamesrc/particle/emitter.h"
#include "ksdk/geom/kmesh.h"
#include "tests/entity/walk_fixture.h"

namespace {

using entity_tbl::Class;

// Offers a "hero" with many states, a "plain" body with three, so that missing states must fall
// back, and a jeep to sit in.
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
		// This second room is 1 unit high, against 10 for the first; the crouch test uses it as
		// its low ceiling.
		level->add_box_room({40, 0, 0}, {50, 1.0f, 10});
		finish_level();
	}
	// Frames until the fade in progress has ended.
	void settle(Entity *e, const Vector3 &move = {0, 0, 0})
	{
		// Thirty frames of 1/60 s make 0.5 s, twice the 0.25 s fade that the cross-fade test
		// measures.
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
	// A next state of -1 means that no fade is in progress.
	EXPECT_EQ(e->next_state, -1);
	settle(e, {0, 0, 1});
	EXPECT_EQ(e->current_state, ESTATE_RUN);
	// Speed mode 0 turns the same forward wish from a run into a walk.
	entity_set_move_speed(e, 0);
	settle(e, {0, 0, 1});
	EXPECT_EQ(e->current_state, ESTATE_WALK);
	// Off the ground it falls in "freefall".
	const Vector3 up = {5, 6, 5};
	obj_set_position(e, &up);
	// Two frames last 2/60 s, less than a 0.25 s fade, so the check below asks entity_in_state
	// instead of comparing current_state.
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
	// Finds a state's weight through its animation number. An animation that is not in the playing
	// list counts as 0, so a state that was dropped and one faded to nothing read the same.
	auto weight = [&](int state) {
		for (int i = 0; i < inst->playing_count; i++)
			if (inst->playing[i].anim == e->states[state].anim)
				return inst->playing[i].weight;
		return 0.0f;
	};
	// The first frame with a new wish starts the fade: the old state stays current and the new one
	// waits in next_state until the fade ends.
	frame(e, {0, 0, 1});
	EXPECT_EQ(e->current_state, ESTATE_STAND);
	EXPECT_EQ(e->next_state, ESTATE_RUN);
	for (int i = 0; i < 6; i++)
		frame(e, {0, 0, 1});
	const float share = e->fade_elapsed / e->fade_time;
	// One frame plus the six of the loop make 7/60 s; divided by the 0.25 s fade that is a share
	// of about 0.467 for the run, which leaves 0.533 for the stand.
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
	// Riders are seated by hand, so both directions have to be filled in: the seat names its rider
	// and each rider names its host. Seat 0 drives and seat 1 mans the gun.
	jeep->seats[0].rider = driver->handle;
	jeep->seats[1].rider = gunner->handle;
	driver->host_handle = gunner->host_handle = jeep->handle;
	// Called directly instead of through a frame, so the choice is read from next_state while its
	// fade has yet to run.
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
	// Ends the fade by hand and makes "run" the current state, so the next choice starts from a
	// settled body.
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
	// A precondition of the test: the eye sits 0.6 above the body when standing and 0.1 when
	// crouched, a difference of 0.5, which clears this bound.
	ASSERT_GT(e->anim_class->stand_up_height, 0.4f) << "the crouch lowers the eye";
	const Vector3 under = {45, 0.45f, 5};
	obj_set_position(e, &under);
	// The flag is set once, and the thirty frames that follow carry no move; it has to survive
	// them because the ceiling leaves no room to rise.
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
	// With 0.1 s of 0.4 s elapsed, a quarter of the fade is done, so the eye is at 0.6 * 0.75 +
	// 0.1 * 0.25 = 0.475 above the body. The reversed fade below gives 0.1 * 0.75 + 0.6 * 0.25 =
	// 0.225.
	e->fade_time = 0.4f;
	e->fade_elapsed = 0.1f;
	entity_update_eye_position(e);
	EXPECT_NEAR(e->eye_pos.y - e->pos.y, 0.6f * 0.75f + 0.1f * 0.25f, 1e-4f);
	e->current_state = ESTATE_CROUCH;
	e->next_state = ESTATE_STAND;
	entity_update_eye_position(e);
	EXPECT_NEAR(e->eye_pos.y - e->pos.y, 0.1f * 0.75f + 0.6f * 0.25f, 1e-4f);
	// Without a fade the current state decides alone; it is still the crouch, hence 0.1. The zero
	// fade time must not be divided by.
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
	// The name was stored as "Bob", so this lookup ignores case, as does the mesh file lookup
	// below.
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
	// These predicates answer false for a null entity, so callers may pass on a failed lookup.
	// entity_is_dying is the exception: a missing body counts as dying.
	for (auto test : {entity_is_player, entity_is_remote_player_entity, entity_is_sentient, entity_is_speaking,
			  entity_is_carrying_corpse, entity_headlamp_is_on})
		EXPECT_FALSE(test(nullptr));
	EXPECT_TRUE(entity_is_dying(nullptr));
	EntityClass &c = entity_classes[e->class_index];
	// Two distances split the range into three levels: 5 gives level 0, exactly 10 already gives
	// level 1, and 25 gives level 2. The last vector points along y, which shows that the full
	// length counts and not the horizontal part. A class index out of range gives -1.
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

namespace {

// An attacker with rolls and sidesteps, moving along a path.
class Dodge : public WalkTest {
protected:
	void SetUp() override
	{
		WalkTest::SetUp();
		// The class tables below refer to these animations with a ".kaf" ending while the files
		// are written as ".bca"; the base names must agree.
		for (const char *a : {"roll_left", "roll_right", "sidestep_left", "sidestep_right"}) {
			bca::BcaWriter anim;
			anim.tracks.resize(2);
			dir.write(std::string(a) + ".bca", anim.bytes());
		}
		entity_tbl::Class c = character("dodger", {"stand", "attack_stand", "attack_walk", "attack_run",
							     "attack_crouch"});
		for (const char *a : {"roll_left", "roll_right", "sidestep_left", "sidestep_right"})
			c.add("+Action:", std::string("+Action: \"") + a + "\" \"" + a + ".kaf\" \"\"");
		// "stepper" has the sidesteps but no rolls, which makes it the case where a roll is due
		// but cannot be played.
		read({c, character("stepper", {"stand", "attack_crouch"})
				 .add("+Action:", "+Action: \"sidestep_left\" \"sidestep_left.kaf\" \"\"")
				 .add("+Action:", "+Action: \"sidestep_right\" \"sidestep_right.kaf\" \"\"")});
		level->add_box_room({0, 0, 0}, {30, 10, 10});
		finish_level();
	}
};

// A talker whose voice plays moves its mouth with the long talking animation
// while the voice still outlasts it, else with the short one while most of
// that fits, and not again before the one playing is over.
class Speech : public WalkTest {
protected:
	void SetUp() override
	{
		WalkTest::SetUp();
		for (auto [name, ticks] : {std::pair{"speak", 4800}, std::pair{"speak_short", 2400}}) {
			bca::BcaWriter anim; // 4800 ticks a second
			// At 4800 ticks a second, "speak" lasts 1 s and "speak_short" 0.5 s.
			anim.end = ticks;
			anim.tracks.resize(2);
			dir.write(std::string(name) + ".bca", anim.bytes());
		}
		read({character("talker", {"stand"})
			      .add("+Action:", "+Action: \"speak\" \"speak.kaf\" \"\"")
			      .add("+Action:", "+Action: \"speak_short\" \"speak_short.kaf\" \"\"")});
		level->add_box_room({0, 0, 0}, {30, 10, 10});
		finish_level();
	}
};

TEST_F(Speech, TheMouthMovesWithWhatIsLeftOfTheVoice)
{
	constexpr int SPEAK = 41, SPEAK_SHORT = 42;
	struct Case {
		float voice_left;
		int action;
	} cases[] = {{2.0f, SPEAK}, {0.6f, SPEAK_SHORT}, {0.3f, -1}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.voice_left);
		Entity *e = spawn("talker", {5, 0.55f, 5});
		ASSERT_TRUE(e && e->mesh);
		e->voice_sound = 12345; // a voice nobody hears: its time alone counts
		// The extra frame makes up for the one the update takes off the voice before it compares.
		e->voice_time_left = c.voice_left + frame_time;
		entity_update_speech(e);
		EXPECT_EQ(entity_action_is_playing(e, SPEAK), c.action == SPEAK);
		EXPECT_EQ(entity_action_is_playing(e, SPEAK_SHORT), c.action == SPEAK_SHORT);
		if (c.action == SPEAK) {
			// Half a second later the long one still plays: nothing new starts.
			timestamp_advance(500);
			entity_update_speech(e);
			EXPECT_FALSE(entity_action_is_playing(e, SPEAK_SHORT));
		}
		// The next case needs a new body, as an animation still playing here would hold back its
		// own.
		obj_delete(e);
	}
}

TEST_F(Dodge, AcrossItsFacingItRollsOrSidesteps)
{
	// The values are the action numbers passed to entity_action_is_playing. NONE matches none of
	// the four actions in the loop below, so all four are then expected to be idle.
	enum Outcome { NONE, ROLL_LEFT = 19, ROLL_RIGHT = 20, SIDESTEP_LEFT = 17, SIDESTEP_RIGHT = 18 };
	struct Case {
		const char *name;
		const char *cls;
		Vector3 wish;
		int path_points;
		float room; // distance of the steering point from the eye
		bool sees_target;
		// The body faces +z, so a wish along x is across its facing. {-1, 0, 0.3} is still mostly
		// sideways and dodges, while {0.3, 0, 1} is mostly forward and does not. A roll also needs
		// a visible target and enough room: 10 units suffice, 5 do not.
		int action;
	} cases[] = {
		{"rolls right", "dodger", {1, 0, 0}, 1, 10, true, ROLL_RIGHT},
		{"rolls left", "dodger", {-1, 0, 0.3f}, 1, 10, true, ROLL_LEFT},
		{"too little room: a sidestep", "dodger", {1, 0, 0}, 1, 5, true, SIDESTEP_RIGHT},
		{"target unseen: a sidestep", "dodger", {-1, 0, 0}, 1, 10, false, SIDESTEP_LEFT},
		{"no rolls: a sidestep", "stepper", {1, 0, 0}, 1, 10, true, SIDESTEP_RIGHT},
		{"along its facing: no dodge", "dodger", {0.3f, 0, 1}, 1, 10, true, NONE},
		{"no path: no dodge", "dodger", {1, 0, 0}, 0, 10, true, NONE},
	};
	for (const Case &c : cases) {
		Entity *e = spawn(c.cls, {5, 0.55f, 5});
		ASSERT_NE(e, nullptr) << c.name;
		e->ai.flags |= AIF_RUN;
		e->ai.wish_move = c.wish;
		e->ai.path.count = c.path_points;
		e->ai.path.steering_valid = 1;
		// Placed along +z from the eye, so the distance to it equals c.room exactly.
		e->ai.path.steering_point = e->eye_pos + Vector3{0, 0, c.room};
		e->ai.target_visible = c.sees_target;
		// This and the speech hold are cleared first, so that finding both set afterwards can be
		// put down to the roll.
		e->ai.slow_reposition = 0;
		e->ai.speech_hold.invalidate();
		// Starts at -1, which is no state, so the expectations below hold only if the call fills
		// in both results.
		int walk = -1, run = -1;
		entity_choose_attack_moves(e, &walk, &run);
		for (int a : {ROLL_LEFT, ROLL_RIGHT, SIDESTEP_LEFT, SIDESTEP_RIGHT})
			EXPECT_EQ(entity_action_is_playing(e, a), a == c.action) << c.name << ": action " << a;
		const bool roll = c.action == ROLL_LEFT || c.action == ROLL_RIGHT;
		const bool sidestep = c.action == SIDESTEP_LEFT || c.action == SIDESTEP_RIGHT;
		// A roll replaces both the walking and the running state with the attack crouch; a
		// sidestep leaves them as they are.
		EXPECT_EQ(walk, roll ? ESTATE_ATTACK_CROUCH : ESTATE_ATTACK_WALK) << c.name;
		EXPECT_EQ(run, roll ? ESTATE_ATTACK_CROUCH : ESTATE_ATTACK_RUN) << c.name;
		// A sidestep drops the body to walking speed, while a roll or no dodge leaves it at
		// running speed.
		EXPECT_EQ(e->speed_mode, sidestep ? 0 : 1) << c.name;
		EXPECT_EQ(e->ai.slow_reposition == 1 && e->ai.speech_hold.valid(), roll) << c.name;
		if (roll) {
			// While it rolls it stays low, whatever it wishes.
			e->ai.wish_move = {0, 0, 1};
			// A forward wish starts no dodge by itself, so a crouch here can come only from the
			// roll still playing.
			entity_choose_attack_moves(e, &walk, &run);
			EXPECT_TRUE(walk == ESTATE_ATTACK_CROUCH && run == ESTATE_ATTACK_CROUCH) << c.name;
		}
		obj_delete(e);
	}
}

// Behind crouch cover (mode 12) an attacker stays down unless it is leaving.
TEST_F(Dodge, CrouchCoverKeepsItDown)
{
	struct Case {
		int submode, cover_kind;
		bool crouch_flag, wants;
	} cases[] = {
		{0, 1, true, true},
		{0, 2, true, false},
		{1, 1, true, false},
		{0, 1, false, false},
	};
	for (const Case &c : cases) {
		Entity *e = spawn("dodger", {5, 0.55f, 5});
		ASSERT_NE(e, nullptr);
		e->ai.mode = 12;
		e->ai.submode = c.submode;
		e->ai.cover_kind = c.cover_kind;
		if (c.crouch_flag)
			e->ai.flags |= AIF_CROUCH;
		EXPECT_EQ(entity_wants_attack_crouch(e), c.wants)
			<< "submode " << c.submode << ", cover " << c.cover_kind << ", flag " << c.crouch_flag;
		obj_delete(e);
	}
}

// In a bot game a bot on its way to a spot stays upright where cover would
// have it crouch. (Pins a changed behaviour: the spot was not asked.)
TEST_F(Dodge, ABotOnItsWayToASpotDoesNotCrouchForCover)
{
	read({character("bot", {"stand", "crouch", "attack_stand", "attack_crouch"})
		      .set("$Flags:", "(\"walk\" \"humanoid\")")});
	for (bool to_spot : {false, true}) {
		SCOPED_TRACE(to_spot);
		Entity *e = spawn("bot", {5, 0.55f, 5});
		ASSERT_NE(e, nullptr);
		e->ai.mode = 12;
		e->ai.submode = 0;
		e->ai.cover_kind = 1;
		e->ai.flags |= AIF_CROUCH;
		if (to_spot)
			e->ai.flags |= AIF_BOT_TO_SPOT;
		// Switched on just for the choice, after the spawn. Should the assertion below end the
		// test early, TearDown clears it.
		multi_state.active = true;
		// The wish to crouch is the same in both rounds, so the difference in the outcome must
		// arise in entity_choose_state.
		ASSERT_TRUE(entity_wants_attack_crouch(e));
		entity_choose_state(e);
		multi_state.active = false;
		// The choice may show as the current state or as the one being faded to, with or without
		// attack posture, so all four combinations count.
		const bool crouched = e->current_state == ESTATE_CROUCH || e->current_state == ESTATE_ATTACK_CROUCH ||
				      e->next_state == ESTATE_CROUCH || e->next_state == ESTATE_ATTACK_CROUCH;
		EXPECT_EQ(crouched, !to_spot);
		obj_delete(e);
	}
}

} // namespace

namespace {

// Breath shows only in a cold room, from the mouth point and along its up axis.
TEST_F(Frame, BreathInTheColdFollowsTheMouth)
{
	for (bool cold : {false, true}) {
		Entity *e = spawn("hero", {5, 0.55f, 5});
		ASSERT_TRUE(e && e->mesh && e->room);
		ParticleEmitter breath;
		e->mouth_emitter = &breath;
		// The mesh's "eye" node serves as the mouth here; it lies 0.6 above the body, which gives
		// the expected position below.
		e->mouth_point = kmesh_find_node_pub(e->mesh, "eye");
		ASSERT_GE(e->mouth_point, 0);
		e->room->cold = cold;
		frame(e, {0, 0, 0});
		if (cold) {
			EXPECT_NEAR((breath.pos - (e->pos + Vector3{0, 0.6f, 0})).length(), 0.0f, 1e-3f);
			EXPECT_NEAR((breath.dir - Vector3{0, 1, 0}).length(), 0.0f, 1e-4f);
			EXPECT_EQ(breath.room, e->room);
		} else {
			// A new emitter has no room, so a null room shows that the frame did not touch it.
			EXPECT_EQ(breath.room, nullptr) << "a warm room leaves it alone";
		}
		// Both rounds share the room, so the cold must not outlast its round.
		e->room->cold = false;
		// The emitter is a local of this round; the entity has to let go of it before it is
		// deleted and the emitter goes out of scope.
		e->mouth_emitter = nullptr;
		obj_delete(e);
	}
}

} // namespace

TEST_F(Frame, RiotShieldPropIsMadeOnceAndShownOnlyInHand)
{
	clutter_classes_clear();
	// The prop's class name has an underscore, while the weapon's name below has a space; the two
	// are matched separately by name.
	clutter_classes[num_clutter_classes++].name = "riot_shield";
	weapon_info[2].name = "riot shield";
	Entity *e = spawn("plain", {5, 0.55f, 5});
	ASSERT_NE(e, nullptr);
	entity_frame(e);
	EXPECT_EQ(e->riot_shield_handle, -1) << "not in hand: none made";
	e->current_weapon = 2;
	entity_frame(e);
	Clutter *shield = clutter_from_handle(e->riot_shield_handle);
	ASSERT_NE(shield, nullptr);
	EXPECT_EQ(shield->parent_handle, e->handle);
	EXPECT_FLOAT_EQ(vec_dist(shield->pos, e->pos), 0.0f);
	// Counted after the shield exists, so any second one made by a later frame would show.
	const int made = clutter_count();
	entity_frame(e);
	EXPECT_EQ(clutter_count(), made) << "one shield, kept";
	e->current_weapon = 0;
	entity_frame(e);
	// Putting the weapon away hides the prop and does not delete it; taking it up again shows the
	// same object.
	EXPECT_TRUE(shield->flags & OF_HIDDEN);
	e->current_weapon = 2;
	entity_frame(e);
	EXPECT_FALSE(shield->flags & OF_HIDDEN);
	clutter_classes_clear();
}

// The eye swings back to the body's level heading under the turn rate; the
// wish ends once it is there.
TEST_F(Frame, TurningToTheWantedHeadingEndsWhenLevel)
{
	Entity *e = spawn("plain", {5, 0.55f, 5});
	ASSERT_NE(e, nullptr);
	e->info->max_rot_vel = 2.0f;
	struct Case {
		Vector3 eye_fvec;
		float yaw_sign;
	};
	// Body faces +z; the eye looks right, left, or level ahead.
	const Case cases[] = {{{1, 0, 0}, -1.0f}, {{-1, 0, 0}, 1.0f}, {{0, 0, 1}, 0.0f}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.yaw_sign);
		e->eye_orient.fvec = c.eye_fvec;
		e->eye_orient.uvec = {0, 1, 0};
		// Up cross forward gives right, (0,1,0) x (0,0,1) = (1,0,0), so the matrix stays a proper
		// rotation for each eye direction.
		e->eye_orient.rvec = e->eye_orient.uvec.cross(c.eye_fvec);
		// Starts from rest, so the speed checked below comes from this one frame: -2 about y when
		// the eye looks right and +2 when it looks left.
		e->physics.rot_vel = {0, 0, 0};
		e->entity_flags |= EF_TURNING;
		entity_frame(e);
		if (c.yaw_sign == 0.0f) {
			EXPECT_FALSE(e->entity_flags & EF_TURNING);
			continue;
		}
		EXPECT_TRUE(e->entity_flags & EF_TURNING);
		EXPECT_FLOAT_EQ(e->physics.rot_vel.y, c.yaw_sign * 2.0f) << "capped at the turn rate";
	}
	// A point straight ahead of where it looks leaves nothing to turn.
	e->eye_orient = e->orient;
	// With the eye at the body's origin, the point along the forward axis lies exactly on the line
	// of sight.
	e->eye_pos = e->pos;
	EXPECT_NEAR(ai_turn_toward(e, e->pos + e->orient.fvec * 50.0f), 0.0f, 1e-3f);
	e->info->max_rot_vel = 0.0f;
	EXPECT_EQ(ai_turn_toward(e, e->pos + e->orient.rvec * 50.0f), 0.0f) << "no turn rate, no turn";
}

// On a server another machine's riot stick or flame weapon uses a clip round
// per drain interval ("$Clip Drain Time:" / clip size) while it fires.
TEST_F(Frame, ServerDrainsARemoteContinuousClip)
{
	WeaponInfo &flame = weapon_info[1];
	flame.name = "flame";
	flame.flags2 = WEAPON_FLAG2_FLAME;
	flame.clip_size = 10;
	// 1.0 s for a clip of 10 rounds makes one round every 100 ms.
	flame.clip_drain_time = 1.0f;
	struct Case {
		bool server, local;
		int want_min, want_max;
	};
	// 1 s of firing at 100 ms a round.
	const Case cases[] = {
		{true, false, 9, 10},
		{true, true, 0, 0},
		{false, false, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.server << c.local);
		Player p;
		p.flags = c.local ? PLAYER_FLAG_LOCAL : 0;
		Entity *e = spawn("hero", {5, 0.55f, 5});
		ASSERT_TRUE(e && e->mesh);
		e->flags |= OF_PLAYER;
		e->controller = &p;
		e->current_weapon = e->ai.weapon = 1;
		e->ai.has_weapon[1] = 1;
		// Twice the clip size, so the ten rounds expected cannot empty it and cut the count short.
		e->ai.clip[1] = 20;
		e->ai.weapon_firing[1] = 1;
		// Both flags follow the same value, so the last case is a game without multiplayer and not
		// a client.
		multi_state.active = c.server;
		multi_state.server = c.server;
		// The integer step is 1000 / 60 + 1 = 17 ms, so sixty steps last 1020 ms. That spans ten
		// intervals of 100 ms; nine are accepted because the first may start late.
		for (int i = 0; i < 60; i++) {
			timestamp_advance(1000 / 60 + 1);
			entity_move(e);
		}
		multi_state = MultiState{};
		const int used = 20 - e->ai.clip[1];
		EXPECT_GE(used, c.want_min);
		EXPECT_LE(used, c.want_max);
		// The player is a local of this round, so the entity must drop the pointer before the
		// player goes out of scope.
		e->controller = nullptr;
		e->flags &= ~OF_PLAYER;
		obj_delete(e);
	}
}

// In a multiplayer game a body with a power-up or an enemy flag glows; the
// light is made again each frame, pulsing on one phase for every body.
TEST_F(Frame, PowerUpsAndFlagCarriersGlowInAMultiplayerGame)
{
	light_init();
	struct Case {
		const char *name;
		uint32_t flags2;
		bool carrier;
		int team;
		// The first row has both the amplifier and a flag and expects the amplifier's colour and
		// its radius of 3, so the power-up takes precedence. A carrier glows in the colour of the
		// flag it took, not of its own team. A radius of 0 means no light at all.
		float r, g, b, radius;
	} cases[] = {
	    {"damage amplifier", EF2_DAMAGE_AMP, true, 0, 1.0f, 0.36f, 0.96f, 3.0f},
	    {"invulnerable", EF2_INVULNERABLE, false, 0, 0.37f, 0.99f, 1.0f, 3.0f},
	    {"red player with the blue flag", 0, true, 0, 0.3f, 0.3f, 1.0f, 4.0f},
	    {"blue player with the red flag", 0, true, 1, 1.0f, 0.0f, 0.0f, 4.0f},
	    {"nothing to show", 0, false, 0, 0, 0, 0, 0},
	};
	multi_state.active = true;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Player p;
		PlayerScore score;
		score.carries_flag = c.carrier;
		p.score = &score;
		p.team = c.team;
		Entity *e = spawn("hero", {5, 0.55f, 5});
		ASSERT_TRUE(e);
		e->flags |= OF_PLAYER;
		e->controller = &p;
		e->entity_flags2 |= c.flags2;
		// entity_move is called outside the game loop, so the test has to advance the frame count
		// itself.
		frame_count++;
		entity_move(e);
		if (c.radius == 0.0f) {
			EXPECT_EQ(e->glow_light, -1);
		} else {
			ASSERT_GE(e->glow_light, 0);
			const Light *l = light_get(e->glow_light);
			EXPECT_NEAR(l->radius, c.radius, 1e-5f);
			// Intensity 0.55..0.95 times the colour: the channels keep their ratios.
			const float k = std::max({l->r, l->g, l->b}) / std::max({c.r, c.g, c.b});
			EXPECT_GE(k, 0.55f - 1e-4f);
			EXPECT_LE(k, 0.95f + 1e-4f);
			EXPECT_NEAR(l->r, c.r * k, 1e-4f);
			EXPECT_NEAR(l->g, c.g * k, 1e-4f);
			EXPECT_NEAR(l->b, c.b * k, 1e-4f);
			// Kept because the entity forgets its light when the glow ends, and the slot itself
			// must be shown to be free.
			const int first = e->glow_light;
			e->entity_flags2 &= ~c.flags2;
			score.carries_flag = 0;
			frame_count++;
			entity_move(e);
			EXPECT_EQ(e->glow_light, -1) << "the light goes with the reason to glow";
			EXPECT_EQ(light_get(first)->type, LIGHT_FREE);
		}
		e->controller = nullptr;
		e->flags &= ~OF_PLAYER;
		obj_delete(e);
	}
	multi_state = MultiState{};
}

// A voice that plays puts its body on the frame's list of speakers, ten at most.
TEST_F(Frame, SpeakersAreListedForTheFrameTenAtMost)
{
	frame_count++;
	// Two more than the list holds. They are never spawned, since noting a speaker needs just the
	// address of a body.
	std::vector<Entity> bodies(12);
	for (Entity &b : bodies)
		entity_note_speaking(&b);
	EXPECT_EQ(entity_speaking_count(), ENTITY_MAX_SPEAKING);
	EXPECT_EQ(entity_speaking(0), &bodies[0]);
	// Valid places run from 0 to the maximum less one, so asking for the maximum gives null.
	EXPECT_EQ(entity_speaking(ENTITY_MAX_SPEAKING), nullptr);
	// No call clears the list; the changed frame count alone makes the old entries void.
	frame_count++;
	EXPECT_EQ(entity_speaking_count(), 0) << "a new frame starts a new list";
}

TEST_F(Frame, MuzzleLightLastsAsLongAsTheFlash)
{
	light_init();
	WeaponInfo &rifle = weapon_info[1];
	rifle.muzzle_flash_light.outer_radius = 5.0f;
	rifle.muzzle_flash_light.weight = 1.0f;
	Player p;
	Entity *e = spawn("hero", {5, 0.55f, 5});
	ASSERT_TRUE(e && e->mesh);
	e->flags |= OF_PLAYER;
	e->controller = &p;
	e->current_weapon = e->ai.weapon = 1;
	// The flash lasts 50 ms. After the first 30 ms the light must still be the same one, and after
	// 60 ms it must be gone and its slot free.
	e->muzzle_flash_timer.set(50);
	entity_move(e);
	const int light = e->muzzle_light;
	ASSERT_GE(light, 0);
	timestamp_advance(30);
	entity_move(e);
	EXPECT_EQ(e->muzzle_light, light) << "one light for the flash";
	timestamp_advance(30);
	entity_move(e);
	EXPECT_EQ(e->muzzle_light, -1);
	EXPECT_EQ(light_get(light)->type, LIGHT_FREE);
	e->controller = nullptr;
	e->flags &= ~OF_PLAYER;
}

namespace {

// Kept outside the fixture because the trace callback captures nothing and so cannot reach a
// member.
std::vector<std::string> fighter_steps;

// A fighter's gun spins up for its weapon's start delay before the frame
// starts the launch loop.
class FighterGun : public WalkTest {
protected:
	void SetUp() override
	{
		WalkTest::SetUp();
		read({character("jet", {"stand"}).set("$Flags:", "(\"fighter\")")});
		level->add_box_room({0, 0, 0}, {30, 10, 10});
		finish_level();
		num_weapon_types = 1;
		// Replaces the base fixture's "Pistol" in slot 0, so no leftover clip or ammo values play
		// a part.
		weapon_info[0] = WeaponInfo{};
		weapon_info[0].name = "Rifle";
		weapon_info[0].launch_sound = 3;
		weapon_info[0].stop_sound = 4;
		// Half a second of spin-up, set against the 480 ms that the test first lets pass.
		weapon_info[0].start_delay = 0.5f;
		fighter_steps.clear();
		gameplay_set_trace([](const char *step, const char *) { fighter_steps.emplace_back(step); });
	}
	void TearDown() override
	{
		// Stops the recording first, so the steps of the base teardown are not added to the list.
		gameplay_set_trace(nullptr);
		weapon_info[0] = WeaponInfo{};
		num_weapon_types = 0;
		WalkTest::TearDown();
	}
	static int count(const char *step)
	{
		return (int)std::count(fighter_steps.begin(), fighter_steps.end(), std::string(step));
	}
};

// (Pins a changed behaviour: the frame never started the loop.)
TEST_F(FighterGun, TheLaunchLoopStartsOnceTheGunsHaveSpunUp)
{
	Entity *jet = spawn("jet", {5, 2, 5});
	ASSERT_TRUE(jet && jet->mesh);
	jet->current_weapon = 0;
	jet->ai.has_weapon[0] = 1;
	entity_start_firing(jet->handle, 0, false);
	int ms = 0;
	// Frames run at 0, 16, and so on up to 464 ms, all within the 500 ms delay.
	for (; ms < 480; ms += 16) {
		frame(jet, {0, 0, 0});
		timestamp_advance(16);
	}
	EXPECT_EQ(count("fighter launch loop"), 0) << "still spinning up";
	// Carries on from 480 ms. The frame at 512 ms is the first beyond the delay and starts the
	// loop; the eleven frames after it must not start it again, so the count stays at 1.
	for (; ms < 700; ms += 16) {
		frame(jet, {0, 0, 0});
		timestamp_advance(16);
	}
	EXPECT_EQ(count("fighter launch loop"), 1);
	EXPECT_FALSE(jet->weapon_loop_delay.valid()) << "the delay is spent";
	EXPECT_EQ(count("fighter stop sound"), 0);
}

} // namespace
