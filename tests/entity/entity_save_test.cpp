// The entity section of a saved level: the 536-byte record against bytes
// written from the format's table, a save, restore and save that repeats
// them, the path, waypoint and climb fields by list index, what a record
// brings back and what it never may, and the common object record's motion
// and visibility.
#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "gamesrc/clutter/clutter.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/character.h"
#include "ksdk/geom/kmesh.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/player/player.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/sr.h"
#include "tests/ai/ai_fixture.h"
#include "tests/support/bca_writer.h"
#include "tests/support/burn_mesh.h"
#include "tests/support/save_writer.h"

namespace entity_save_test {

using Record = uint8_t[ENTITY_SAVE_RECORD_SIZE];

class EntitySaveTest : public AiTest {
protected:
	void SetUp() override
	{
		// A body with the bones a fire burns at, so that a burning body can
		// burn again after a restore.
		dir.write("burner.k3c", burn_mesh::burnable().bytes());
		AiTest::SetUp();
		file_register_path_type("", ".k3c", 0);
		bm_init(true);
		character_system_init(-1);
		read({entity_tbl::Class("fish").set("$Flags:", "(\"swim\")"),
		      entity_tbl::Class("burner").set("$K3D Filename:", "\"burner.kcm\"").set("$Life:", "100")});
		sr_clear_uid_fixups();
	}
	void TearDown() override
	{
		sr_clear_uid_fixups();
		level_globals.climb_regions.clear();
		AiTest::TearDown();
		kmesh_shutdown();
	}

	// The section as the level would save it.
	int save(Record *records, std::vector<int32_t> *hidden = nullptr)
	{
		uint8_t count = 0, hidden_count = 0;
		int32_t uids[ENTITY_SAVE_MAX];
		entity_save_all(records, &count, uids, &hidden_count);
		if (hidden)
			hidden->assign(uids, uids + hidden_count);
		return count;
	}
	// A path planned as an idle guard plans it, toward goal.
	static bool walk(Entity *e, const Vector3 &goal)
	{
		const int mode = e->ai.mode, sub = e->ai.submode;
		e->ai.mode = AI_MODE_IDLE;
		e->ai.submode = 0;
		e->ai.path.goal = goal;
		const bool ok = ai_path_to(e->handle, goal);
		e->ai.mode = mode;
		e->ai.submode = sub;
		return ok;
	}
	static void restore(Entity *e, const uint8_t *r)
	{
		entity_restore(e, r);
		sr_resolve_uid_fixups();
	}
	std::array<uint16_t, 3> pack(const Vector3 &v) const
	{
		std::array<uint16_t, 3> out;
		sr_pack_pos(level_globals.solid->box_min, level_globals.solid->box_max, v, out.data());
		return out;
	}
};

TEST_F(EntitySaveTest, RecordBytesFollowTheFormatTable)
{
	Entity *g = guard({20, 1, 5});
	Entity *other = guard({30, 1, 30});
	ASSERT_TRUE(g && other);
	g->uid = 77;
	other->uid = 78;
	g->life = 12.5f;
	g->armor = 3.0f;
	g->physics.vel = {0, 0, 0};
	g->ai.ammo[0] = -5; // a pool below 0 is stored as 0
	g->ai.ammo[1] = 40;
	g->ai.clip[2] = 9;
	g->ai.has_weapon[35] = 1; // no room in the record: not stored
	g->ai.attackers.push(other->handle);
	g->ai.mode = AI_MODE_ATTACK;
	g->ai.submode = 2;
	g->ai.mode_param1 = -3;
	g->ai.mode_param2 = 1234;
	g->ai.target = other->handle;
	ASSERT_TRUE(walk(g, {20, 1, 20}));
	g->ai.path.list_flags = 2;
	g->ai.path.reverse = 1;
	g->ai.rot_input = {0.5f, -1, 0};
	g->ai.move_input = {0, 0, 1};
	g->ai.direct_turn = 1;
	g->ai.wish_move = {1, 2, 3};
	g->ai.heal_pool = 150.0f;
	g->wanted_angles = {0.1f, 0.2f, 0.3f};
	g->eye_angles = {-0.1f, 0, 0};
	g->entity_flags |= EF_RELOADING | EF_CROUCHING; // reloading is never stored
	g->speed_mode = 2;
	g->fade_time = 0.25f;
	g->drill_spin_angle = 1.5f;
	static ClimbRegion ladder;
	level_globals.climb_regions.add(&ladder);
	g->last_climb_region = &ladder;

	static Record records[ENTITY_SAVE_MAX];
	ASSERT_EQ(save(records), 2);
	EXPECT_EQ(g->life, 12.5f);

	save_writer::EntityFields f;
	f.uid = 77;
	f.life = 12.5f;
	f.armor = 3.0f;
	const auto pos = pack(g->pos);
	std::copy(pos.begin(), pos.end(), f.pos);
	f.obj_flags = g->flags;
	f.physics_flags = g->physics.flags;
	f.weapon = g->current_weapon;
	f.secondary = g->ai.secondary_weapon;
	f.class_index = g->class_index;
	f.ammo[1] = 40;
	for (int w = 0; w < 64; w++)
		f.clip[w] = uint16_t(g->ai.clip[w]);
	for (int w = 0; w < 32; w++)
		f.owned |= g->ai.has_weapon[w] ? 1u << w : 0u;
	f.attackers = {78};
	f.mode = AI_MODE_ATTACK;
	f.submode = 2;
	f.mode_param1 = -3;
	f.mode_param2 = 1234;
	f.target = 78;
	f.friendliness = 0;
	// The path from a to c: a's index 0, then b (1) and c (2) in the level's list.
	const AiPath &p = g->ai.path;
	ASSERT_GE(p.count, 3);
	for (int k = 0; k < 4; k++)
		f.path_nodes[k] = k < p.count ? int16_t(level_nav_points().find(p.points[k])) : -1;
	f.path_current = int16_t(p.current);
	f.path_next = int16_t(p.next_point);
	const auto goal_point = pack(p.goal_point.pos), goal = pack(p.goal), eye = pack(p.start_eye);
	std::copy(goal_point.begin(), goal_point.end(), f.goal_point);
	std::copy(goal.begin(), goal.end(), f.goal);
	std::copy(eye.begin(), eye.end(), f.start_eye);
	f.from_node = int16_t(level_nav_points().find(p.from_node));
	f.from_node2 = int16_t(level_nav_points().find(p.from_node2));
	f.reverse = 1;
	f.list_flags = 2;
	f.rot_input[0] = 0.5f, f.rot_input[1] = -1;
	f.move_input[2] = 1;
	f.direct_turn = 1;
	f.wish_move[0] = 1, f.wish_move[1] = 2, f.wish_move[2] = 3;
	f.heal_pool = 150.0f;
	f.ai_flags = g->ai.flags;
	for (int k = 0; k < 3; k++)
		f.eye_pos[k] = g->eye_pos[k];
	const Matrix3 &m = g->eye_orient;
	const float eye_orient[9] = {m.rvec.x, m.rvec.y, m.rvec.z, m.uvec.x, m.uvec.y, m.uvec.z, m.fvec.x, m.fvec.y, m.fvec.z};
	std::copy(eye_orient, eye_orient + 9, f.eye_orient);
	f.flags = g->entity_flags & ~EF_RELOADING;
	f.flags2 = g->entity_flags2;
	f.body_angles[0] = 0.1f, f.body_angles[1] = 0.2f, f.body_angles[2] = 0.3f;
	f.eye_angles[0] = -0.1f;
	f.state = g->current_state;
	f.next_state = g->next_state;
	f.fade_time = 0.25f;
	f.spin_angle = 1.5f;
	f.speed = 2;
	f.move_mode = uint8_t(g->movemode->kind);
	f.climb_region = 0;
	save_writer::Builder b;
	b.entity(0, 0, f);
	const std::string want = b.b.substr(b.record(0, save_writer::ENTITIES, 0), ENTITY_SAVE_RECORD_SIZE);
	for (int at = 0; at < ENTITY_SAVE_RECORD_SIZE; at++)
		EXPECT_EQ(records[0][at], uint8_t(want[size_t(at)])) << "offset " << at;
}

TEST_F(EntitySaveTest, SaveRestoreSaveRepeatsTheBytes)
{
	Entity *g = guard({5, 1, 5});
	Entity *other = guard({30, 1, 30});
	ASSERT_TRUE(g && other);
	g->uid = 10;
	other->uid = 11;
	g->ai.mode = AI_MODE_ATTACK;
	g->ai.attackers.push(other->handle);
	g->ai.shoot_target = other->handle;
	g->ai.ammo[2] = 17;
	ASSERT_TRUE(walk(g, {20, 1, 20}));
	g->physics.vel = {5, 0, -2};
	g->physics.ang_momentum = {0, 3, 0};
	static Record first[ENTITY_SAVE_MAX], second[ENTITY_SAVE_MAX];
	ASSERT_EQ(save(first), 2);

	// A fresh body of the same uid takes the record.
	obj_delete(g);
	Entity *back = guard({1, 1, 1});
	back->uid = 10;
	restore(back, first[0]);
	EXPECT_EQ(back->ai.target, -1);
	EXPECT_EQ(back->ai.shoot_target, other->handle);
	ASSERT_EQ(back->ai.attackers.count, 1);
	EXPECT_EQ(back->ai.attackers.data[0], other->handle);
	EXPECT_NEAR(back->physics.vel.x, 5.0f, 1.0f / 32);
	EXPECT_EQ(back->physics.ang_momentum.y, 3.0f);
	// The path from the start over a, b and c keeps its own start point.
	EXPECT_EQ(back->ai.path.points[0], &back->ai.path.start_point);
	EXPECT_EQ(back->ai.path.points[1], a);
	ASSERT_EQ(save(second), 2);
	// The second save lists the restored body after the other one.
	for (int at = 0; at < ENTITY_SAVE_RECORD_SIZE; at++)
		EXPECT_EQ(first[0][at], second[1][at]) << "offset " << at;
}

TEST_F(EntitySaveTest, AGuardMidPathWalksOnToTheSameNode)
{
	Entity *g = guard({5, 1, 5});
	g->uid = 20;
	ASSERT_TRUE(walk(g, {20, 1, 20}));
	// Half-way along a to b, heading for b.
	const Vector3 half_way = {5, 1, 12};
	obj_set_position(g, &half_way);
	g->ai.path.current = 1;
	g->ai.path.next_point = 2;
	ASSERT_EQ(g->ai.path.points[2], b);
	static Record records[ENTITY_SAVE_MAX];
	struct Case {
		int mode, submode;
		bool planned_again;
	} cases[] = {
		{AI_MODE_INVESTIGATE, 1, false},
		{AI_MODE_IDLE, 1, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.mode);
		g->ai.mode = c.mode;
		g->ai.submode = c.submode;
		ASSERT_EQ(save(records), 1);
		ai_path_reset(&g->ai.path);
		g->ai.path.from_node = g->ai.path.from_node2 = nullptr;
		restore(g, records[0]);
		const AiPath &p = g->ai.path;
		ASSERT_GE(p.next_point, 1);
		ASSERT_LT(p.next_point, p.count);
		EXPECT_NEAR(p.goal.x, 20.0f, 0.05f);
		if (!c.planned_again) {
			EXPECT_EQ(p.points[p.next_point], b);
			EXPECT_EQ(p.current, 1);
		} else {
			// A fresh plan toward the same goal, from where it stands.
			EXPECT_EQ(p.current, 0);
			EXPECT_EQ(p.points[0], &p.start_point);
			EXPECT_NEAR(p.start_point.pos.z, 12.0f, 0.05f);
		}
		// Put back the path of the walk for the next case.
		ASSERT_TRUE(walk(g, {20, 1, 20}));
		g->ai.path.current = 1;
		g->ai.path.next_point = 2;
	}
}

TEST_F(EntitySaveTest, WhatARecordBringsBackAndWhatItNeverMay)
{
	Entity *g = guard({5, 1, 5});
	g->uid = 30;
	static ClimbRegion ladder;
	level_globals.climb_regions.add(&ladder);
	const auto pos = pack({10, 1, 10});
	struct Case {
		const char *what;
		void (*edit)(save_writer::EntityFields &);
		void (*check)(Entity *, const ClimbRegion *);
	} cases[] = {
		{"weapon 3 owned never brings 35",
		 [](save_writer::EntityFields &f) { f.owned = 1u << 3; },
		 [](Entity *e, const ClimbRegion *) {
			 EXPECT_EQ(e->ai.has_weapon[3], 1);
			 EXPECT_EQ(e->ai.has_weapon[35], 0);
		 }},
		{"list indices the level lacks are none",
		 [](save_writer::EntityFields &f) {
			 f.path_nodes[0] = 2, f.path_nodes[1] = 999, f.path_nodes[2] = -7;
			 f.from_node = 500, f.list = 3, f.list_index = 2, f.climb_region = 9;
			 f.path_current = 300, f.path_next = -300;
		 },
		 [](Entity *e, const ClimbRegion *) {
			 // Node 2 (c), then the path's own goal point; 999 is none.
			 ASSERT_EQ(e->ai.path.count, 2);
			 EXPECT_EQ(e->ai.path.points[1], &e->ai.path.goal_point);
			 EXPECT_EQ(e->ai.path.list, -1);
			 EXPECT_EQ(e->ai.path.list_index, 0);
			 EXPECT_EQ(e->last_climb_region, nullptr);
			 EXPECT_GE(e->ai.path.current, -1);
			 EXPECT_LT(e->ai.path.current, AI_PATH_POINTS);
			 EXPECT_EQ(e->ai.path.next_point, -1);
		 }},
		{"the climb region by its index",
		 [](save_writer::EntityFields &f) {
			 f.climb_region = 0;
			 f.move_mode = MM_CLIMB;
		 },
		 [](Entity *e, const ClimbRegion *l) {
			 EXPECT_EQ(e->last_climb_region, l);
			 EXPECT_EQ(e->move_frame, &l->orient);
		 }},
		{"a class, a weapon and floats that do not exist",
		 [](save_writer::EntityFields &f) {
			 f.class_index = 70, f.weapon = 100, f.secondary = 90;
			 f.heal_pool = std::numeric_limits<float>::quiet_NaN();
			 f.eye_pos[1] = std::numeric_limits<float>::infinity();
		 },
		 [](Entity *e, const ClimbRegion *) {
			 EXPECT_EQ(e->class_index, entity_class_by_name("guard"));
			 EXPECT_EQ(e->current_weapon, -1);
			 EXPECT_EQ(e->ai.secondary_weapon, -1);
			 EXPECT_EQ(e->ai.heal_pool, 0.0f);
			 EXPECT_EQ(e->eye_pos.y, 0.0f);
		 }},
		{"life and armour", [](save_writer::EntityFields &f) { f.life = -4095, f.armor = 4095; },
		 [](Entity *e, const ClimbRegion *) {
			 EXPECT_EQ(e->life, -4095.0f);
			 EXPECT_EQ(e->armor, 4095.0f);
		 }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		save_writer::EntityFields f;
		f.uid = 30;
		f.class_index = g->class_index;
		std::copy(pos.begin(), pos.end(), f.pos);
		f.mode = AI_MODE_ATTACK;
		c.edit(f);
		save_writer::Builder bytes;
		bytes.entity(0, 0, f);
		Record r;
		std::memcpy(r, bytes.b.data() + bytes.record(0, save_writer::ENTITIES, 0), sizeof r);
		restore(g, r);
		EXPECT_NEAR(g->pos.x, 10.0f, 0.01f);
		c.check(g, &ladder);
	}
}

// A record that says its body was burning lights the restored body again
// (a body with the bones a fire needs).
TEST_F(EntitySaveTest, ABurningBodyBurnsAgainAfterARestore)
{
	Entity *b = spawn("burner", {10, 1, 10});
	ASSERT_NE(b, nullptr);
	ASSERT_EQ(b->burn, nullptr);
	save_writer::EntityFields f;
	f.uid = 31;
	f.class_index = b->class_index;
	const std::array<uint16_t, 3> at = pack({10, 1, 10});
	std::copy(at.begin(), at.end(), f.pos);
	f.speed = 0x81;
	save_writer::Builder bytes;
	bytes.entity(0, 0, f);
	Record r;
	std::memcpy(r, bytes.b.data() + bytes.record(0, save_writer::ENTITIES, 0), sizeof r);
	restore(b, r);
	EXPECT_NE(b->burn, nullptr);
	EXPECT_EQ(b->speed_mode, 1);
}

TEST_F(EntitySaveTest, SavingLeavesTheLiveValuesAndFishAreNeverSaved)
{
	Entity *g = guard({5, 1, 5});
	g->life = 5000.0f;
	g->ai.ammo[0] = -5;
	Entity *fish = spawn("fish", {10, 1, 10});
	ASSERT_TRUE(fish);
	static Record records[ENTITY_SAVE_MAX];
	ASSERT_EQ(save(records), 1);
	EXPECT_EQ(g->life, 5000.0f) << "only the stored life is clamped";
	EXPECT_EQ(int16_t(records[0][8] | records[0][9] << 8), 4095 * 8);
	EXPECT_EQ(records[0][64] | records[0][65] << 8, 0);

	// A level with only the fish: nothing saved, nothing deleted.
	obj_delete(g);
	EXPECT_EQ(save(records), 0);
	entity_restore_all(records, 0, nullptr, 0);
	EXPECT_FALSE(fish->flags & OF_DELETE);
}

TEST_F(EntitySaveTest, VelocityAndVisibilityOfTheCommonRecord)
{
	Entity *g = guard({5, 1, 5});
	uint8_t r[OBJ_SAVE_RECORD_SIZE];
	g->physics.vel = {2000, 0, 0};
	obj_save_common(g, r);
	g->physics.vel = {1, 1, 1};
	obj_restore_common(g, r);
	EXPECT_EQ(g->physics.vel.x, 0.0f) << "a velocity of 1024 or more is saved as zero";
	g->physics.vel = {3, -4, 0};
	obj_save_common(g, r);
	obj_restore_common(g, r);
	EXPECT_NEAR(g->physics.vel.x, 3.0f, 1.0f / 32);
	EXPECT_NEAR(g->physics.vel.y, -4.0f, 1.0f / 32);
	EXPECT_EQ(g->physics.spheres.count, entity_classes[g->class_index].spheres.count > 0
						    ? entity_classes[g->class_index].spheres.count
						    : 1)
		<< "the collision spheres are kept";

	// Made hidden (its pairs deferred), restored from a visible record.
	Entity *h = entity_new(g->class_index, "", -1, {10, 1, 10}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
			       ECREATE_HIDDEN, -1);
	ASSERT_TRUE(h);
	ASSERT_TRUE(h->flags & OF_HIDDEN);
	const bool deferred = h->flags & OF_PAIRS_DEFERRED;
	obj_save_common(g, r);
	obj_restore_common(h, r);
	EXPECT_FALSE(h->flags & OF_HIDDEN);
	if (deferred)
		EXPECT_FALSE(h->flags & OF_PAIRS_DEFERRED) << "its collision pairs were made";
}

} // namespace entity_save_test

namespace entity_save_test {

// Two small levels: the player leaves the first with a guard hurt, mid-way
// along a path, and a lamp switched and timed, spends a while in the second
// and comes back to find both as they were.
TEST_F(EntitySaveTest, LeavingForAnotherLevelAndComingBackRestoresGuardAndClutter)
{
	clutter_classes_clear();
	clutter_classes[0].name = "lamp";
	clutter_classes[0].skins[0].name = "on";
	clutter_classes[0].skins[1].name = "off";
	clutter_classes[0].num_skins = 2;
	num_clutter_classes = 1;
	sr_clear_image();
	Player you;
	struct Level {
		Entity *guard = nullptr;
		Clutter *lamp = nullptr;
	};
	// What each level's file makes when the level starts.
	auto load = [&](const char *file) {
		obj_system_shutdown();
		obj_system_init();
		level_globals.level_filename = file;
		level_globals.level_name = file;
		Entity *body = player({35, 1, 35});
		body->uid = OBJ_UID_LOCAL_PLAYER;
		you.entity_handle = body->handle;
		you.entity_class = body->class_index;
		Level l;
		l.guard = guard({5, 1, 5});
		l.guard->uid = 900;
		l.lamp = clutter_create(0, "", -1, {10, 1, 10}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), true);
		l.lamp->uid = 901;
		return l;
	};

	Level one = load("one.bcl");
	one.guard->life = 40.0f;
	one.guard->ai.mode = AI_MODE_ATTACK;
	ASSERT_TRUE(walk(one.guard, {20, 1, 20}));
	const Vector3 half_way = {5, 1, 12};
	obj_set_position(one.guard, &half_way);
	one.guard->ai.path.current = 1;
	one.guard->ai.path.next_point = 2;
	clutter_toggle_skin(one.lamp->handle, -1, -1);
	clutter_toggle_skin(one.lamp->handle, -1, -1);
	clutter_set_timer(one.lamp, 30.0f, -1);
	sr_store_level_on_exit(&you);

	load("two.bcl");
	EXPECT_FALSE(sr_restore_level("auto.svl", &you)) << "never visited";
	sr_store_level_on_exit(&you);

	Level back = load("one.bcl");
	ASSERT_TRUE(sr_restore_level("auto.svl", &you));
	EXPECT_EQ(back.guard->life, 40.0f);
	EXPECT_EQ(back.guard->ai.mode, AI_MODE_ATTACK);
	EXPECT_NEAR(back.guard->pos.z, 12.0f, 0.01f);
	EXPECT_EQ(back.guard->ai.path.points[back.guard->ai.path.next_point], b);
	EXPECT_EQ(back.lamp->skin, 1);
	EXPECT_GT(back.lamp->timer.time_left(), 25000);
	EXPECT_FALSE(back.lamp->flags & OF_DELETE);
	sr_clear_image();
	clutter_classes_clear();
}

// A save made while a scripted animation plays brings it back playing (held
// when it blocks); a blocking one that has ended comes back as the pose the
// body holds; a free one that has ended leaves nothing to play. Through the
// level's own store and restore. (Pins a changed behaviour: the record never
// carried the animation.)
TEST_F(EntitySaveTest, AScriptedAnimationPlaysOnAfterARestore)
{
	bca::BcaWriter wave_anim;
	wave_anim.tracks.resize(2);
	dir.write("wave.bca", wave_anim.bytes());
	read({character("actor", {"stand"})});
	sr_clear_image();
	Player you;
	struct Level {
		Entity *actor = nullptr;
		EventPlayCustomAnimation *script = nullptr;
	};
	auto load = [&](bool blocking) {
		obj_system_shutdown();
		obj_system_init();
		level_globals.level_filename = "one.bcl";
		level_globals.level_name = "one.bcl";
		Entity *body = player({35, 1, 35});
		body->uid = OBJ_UID_LOCAL_PLAYER;
		you.entity_handle = body->handle;
		you.entity_class = body->class_index;
		Level l;
		l.actor = spawn("actor", {5, 1, 5});
		l.actor->uid = 900;
		l.script = static_cast<EventPlayCustomAnimation *>(event_create_at({5, 1, 5}, EVENT_PLAY_CUSTOM_ANIMATION));
		l.script->anim_file = "wave.kaf";
		l.script->loop = 1;
		l.script->blocking = blocking ? 1 : 0;
		// The level loader hands the links over as uids, then as handles.
		l.script->links.push(900);
		event_preload_custom_anims();
		l.script->links.data[0] = l.actor->handle;
		return l;
	};
	const struct {
		bool blocking, ended, plays;
	} cases[] = {{true, false, true}, {false, false, true}, {true, true, true}, {false, true, false}};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "blocking " << c.blocking << " ended " << c.ended);
		Level one = load(c.blocking);
		ASSERT_TRUE(one.actor && one.actor->mesh && one.script);
		const int wave = one.script->anim;
		ASSERT_GE(wave, 0);
		event_trigger(one.script, -1, -1, true);
		ASSERT_GT(kmesh_anim_time_left_pub(one.actor->mesh, wave), 0.5f);
		kmesh_process_pub(one.actor->mesh, c.ended ? 1.5f : 0.25f, 0, &one.actor->pos, &one.actor->orient, 0);
		EXPECT_EQ(kmesh_anim_time_left_pub(one.actor->mesh, wave) > 0.0f, !c.ended);
		sr_store_level_on_exit(&you);

		Level back = load(c.blocking);
		ASSERT_EQ(back.script->anim, wave);
		ASSERT_EQ(kmesh_anim_time_left_pub(back.actor->mesh, wave), 0.0f);
		ASSERT_TRUE(sr_restore_level("auto.svl", &you));
		EXPECT_EQ(back.actor->custom_anim, c.plays ? wave : -1);
		EXPECT_EQ(kmesh_anim_time_left_pub(back.actor->mesh, wave) > 0.0f, c.plays);
		EXPECT_EQ(kmesh_current_state_pub(back.actor->mesh), c.blocking ? wave : -1) << "held";
		EXPECT_EQ((back.actor->entity_flags & EF_DEATH_ACTION) != 0, c.blocking);
		sr_clear_image();
	}
}

} // namespace entity_save_test
