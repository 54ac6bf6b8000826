// The modes entities live in on their own and those orders and posts give
// them: idle guards on the reaction tick and asleep in rooms not drawn, the
// flee's time rules, panic's end, a collector without a drop point, medics,
// alarm runners, turrets losing a target and corpses that may not be carried;
// with a body that has a hand and a carry point: panic drops the weapon, a
// rock hangs on the collector and goes after the drop, a dropped corpse falls
// again.
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "tests/ai/ai_fixture.h"
#include "tests/support/bca_writer.h"

namespace {

class ModesTest : public AiTest {
protected:
	void SetUp() override
	{
		AiTest::SetUp();
		using entity_tbl::Class;
		const char *flags = "(\"walk\" \"sentient\" \"humanoid\" \"holds_weapons\")";
		read({Class("guard").set("$Flags:", flags).set("$Default Primary:", "\"Pistol\""),
		      Class("unarmed").set("$Flags:", flags),
		      Class("patient").set("$Flags:", flags).set("$Life:", "200"),
		      Class("camera").set("$Flags:", "(\"sentient\")").set("$Max Vel:", "0")});
		weapon_info[0].ai_attack_range = 30.0f;
		weapon_info[0].range = 100.0f;
	}

	void clear()
	{
		for (Entity *e = entity_first(); e; e = entity_next(e))
			obj_flag_for_deletion(e);
		obj_delete_all_but_persistent();
	}

	// Frames of 10 ms until the condition holds; its ms, -1 after limit ms.
	template <class F> static int frames_until(Entity *e, int limit, F done)
	{
		for (int ms = 0; ms <= limit; ms += 10) {
			ai_do_frame(&e->ai);
			if (done())
				return ms;
			advance(10);
		}
		return -1;
	}
};

TEST_F(ModesTest, IdleGuardReactsOnItsTickAndNeverInARoomNotDrawn)
{
	struct Case {
		int difficulty;
		bool drawn;
		int want_ms;
	};
	// An idle guard scans on the reaction tick like any other, so it does not
	// react at once at the easy levels; asleep in a room not drawn, never.
	const Case cases[] = {{0, true, 600}, {3, true, 200}, {3, false, -1}};
	for (const Case &k : cases) {
		game_use_difficulty(k.difficulty);
		Entity *g = guard({5, 1, 5});
		Entity *p = player({5, 1, 15});
		ASSERT_TRUE(g && p);
		ai_set_mode(&g->ai, AI_MODE_IDLE);
		p->flags |= OF_HIDDEN;
		ai_do_frame(&g->ai); // a scan that finds nobody; the next waits its tick
		p->flags &= ~OF_HIDDEN;
		g->room->visited = k.drawn;
		const int ms = frames_until(g, 2000, [&] { return g->ai.target == p->handle; });
		EXPECT_EQ(ms, k.want_ms) << "difficulty " << k.difficulty << " drawn " << k.drawn;
		EXPECT_EQ(g->ai.mode, k.want_ms < 0 ? AI_MODE_IDLE : AI_MODE_ATTACK);
		g->room->visited = true;
		clear();
	}
}

TEST_F(ModesTest, FleeKeepsTheTargetWithMoreTimeLeft)
{
	Entity *g = guard({5, 1, 5}, "unarmed");
	Entity *first = player({5, 1, 15});
	Entity *second = guard({15, 1, 15}, "unarmed");
	ASSERT_TRUE(g && first && second);
	struct Step {
		Entity *from;
		float seconds;
		Entity *want_target;
		int want_left_ms;
	};
	const Step steps[] = {
		{first, 20.0f, first, 20000},
		{second, 5.0f, first, 20000},   // less than the 20 s left: keeps the first
		{first, 30.0f, first, 30000},   // the same target: extended
		{first, 10.0f, first, 30000},   // never shortened
		{second, 40.0f, second, 40000}, // more than is left: the new one
	};
	for (const Step &s : steps) {
		ai_flee_from_target(&g->ai, s.from->handle, s.seconds);
		EXPECT_EQ(g->ai.mode, AI_MODE_FLEE);
		EXPECT_EQ(g->ai.target, s.want_target->handle) << s.seconds;
		EXPECT_EQ(g->ai.flee_time.time_left(), s.want_left_ms) << s.seconds;
	}
	// Never-flee and stand-ground armed entities stay.
	Entity *brave = guard({30, 1, 30});
	brave->entity_flags2 |= 1u << 4;
	ai_flee_from_target(&brave->ai, first->handle, 5.0f);
	EXPECT_NE(brave->ai.mode, AI_MODE_FLEE);
}

TEST_F(ModesTest, PanicEndsInAFightArmedOrAFleeOf30To40SecondsUnarmed)
{
	struct Case {
		const char *cls;
		int want_mode;
	};
	const Case cases[] = {{"guard", AI_MODE_ATTACK}, {"unarmed", AI_MODE_FLEE}};
	for (const Case &k : cases) {
		Entity *g = guard({5, 1, 5}, k.cls);
		Entity *p = player({5, 1, 15});
		ASSERT_TRUE(g && p);
		ai_set_target(&g->ai, p->handle);
		ai_panic(&g->ai, 2.0f, 0);
		EXPECT_EQ(g->ai.mode, AI_MODE_PANIC);
		EXPECT_EQ(g->ai.submode, AI_SUB_PATH);
		// Panic again without a restart: only the time may grow.
		ai_panic(&g->ai, 1.0f, 0);
		EXPECT_EQ(g->ai.panic_time.time_left(), 2000);
		const int ms = frames_until(g, 3000, [&] { return g->ai.mode != AI_MODE_PANIC; });
		EXPECT_NEAR(ms, 2000, 10) << k.cls;
		EXPECT_EQ(g->ai.mode, k.want_mode) << k.cls;
		if (k.want_mode == AI_MODE_FLEE) {
			EXPECT_GE(g->ai.flee_time.time_left(), 30000);
			EXPECT_LE(g->ai.flee_time.time_left(), 40000);
		}
		clear();
	}
}

TEST_F(ModesTest, CollectorWithoutADropPointWaitsHoldingItsRock)
{
	Entity *g = guard({5, 1, 5}, "unarmed");
	ASSERT_TRUE(g);
	clutter_classes_clear();
	clutter_classes[0].name = "rock";
	num_clutter_classes = 1;
	Clutter *rock = clutter_create(0, "", -1, {5, 1, 9}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), false);
	ASSERT_TRUE(rock);
	rock->flags |= OF_COLLECTABLE;
	ai_set_mode(&g->ai, AI_MODE_COLLECT);
	ai_set_submode(&g->ai, 4);
	ai_do_frame(&g->ai);
	EXPECT_EQ(g->ai.target, rock->handle) << "the rock in view within 40 units is claimed";
	EXPECT_TRUE(rock->flags & OF_BIT13);
	EXPECT_EQ(g->ai.submode, 5);
	// It walks up to the rock; the class has no pick-up action, so it takes
	// it at once and then has nowhere to carry it.
	for (int i = 0; i < 300 && vec_dist(g->pos, rock->pos) > 0.5f; i++) {
		ai_do_frame(&g->ai);
		frame(g, g->ai.move_input);
		advance(16);
	}
	for (int i = 0; i < 100; i++) {
		ai_do_frame(&g->ai);
		advance(16);
	}
	EXPECT_EQ(g->ai.mode, AI_MODE_COLLECT);
	EXPECT_EQ(g->ai.submode, 5) << "waiting";
	EXPECT_EQ(g->ai.target, rock->handle) << "holding its rock";
	EXPECT_EQ(g->ai.path.count, 0);
	// A drop point appears on the floor of a navigation point: off it goes.
	Event *drop = event_create_at({20, 0, 20}, EVENT_DROP_POINT_MARKER);
	ASSERT_TRUE(drop);
	ai_do_frame(&g->ai);
	EXPECT_EQ(g->ai.submode, 6);
	EXPECT_EQ(g->ai.drop_point.x, 20.0f);
	clutter_classes_clear();
}

TEST_F(ModesTest, MedicOf200HealsTwoPatientsOf100ThenHasNoMore)
{
	Entity *medic = guard({5, 1, 5}, "unarmed");
	Entity *a = guard({5, 1, 6.5f}, "patient");
	Entity *b = guard({6.5f, 1, 5}, "patient");
	Entity *c = guard({3.5f, 1, 5}, "patient");
	ASSERT_TRUE(medic && a && b && c);
	// Its healing kit: a placement link to any object.
	medic->linked_object = c->handle;
	for (Entity *p : {a, b, c})
		p->life = 100.0f;
	struct Step {
		Entity *patient;
		float want_life, want_pool;
		bool heals;
	};
	const Step steps[] = {{a, 200, 100, true}, {b, 200, 0, true}, {c, 100, 0, false}};
	for (const Step &s : steps) {
		ai_set_mode(&medic->ai, AI_MODE_IDLE);
		ai_medic_use(&medic->ai, s.patient->handle);
		EXPECT_EQ(medic->ai.mode, s.heals ? AI_MODE_MEDIC : AI_MODE_IDLE);
		frames_until(medic, 2000, [&] { return medic->ai.mode != AI_MODE_MEDIC; });
		EXPECT_EQ(s.patient->life, s.want_life);
		EXPECT_EQ(medic->ai.heal_pool, s.want_pool);
	}
	// A patient at full life is not healed.
	ai_set_mode(&medic->ai, AI_MODE_IDLE);
	medic->ai.heal_pool = 50.0f;
	ai_medic_use(&medic->ai, a->handle);
	EXPECT_EQ(medic->ai.mode, AI_MODE_IDLE);
}

TEST_F(ModesTest, OneRunnerPerAlarmAndAStaleLinkIsIgnored)
{
	Event *alarm = event_create_at({20, 1, 20}, EVENT_ALARM);
	Event *other = event_create_at({20, 1, 5}, EVENT_DROP_POINT_MARKER);
	ASSERT_TRUE(alarm && other);
	Entity *g1 = guard({5, 1, 5});
	Entity *g2 = guard({5, 1, 20});
	Entity *g3 = guard({6, 1, 6});
	ASSERT_TRUE(g1 && g2 && g3);
	for (Entity *g : {g1, g2})
		g->ai.alarm_event = alarm->handle;
	g3->ai.alarm_event = other->handle; // no longer an Alarm
	EXPECT_TRUE(ai_run_to_alarm(&g1->ai));
	EXPECT_EQ(g1->ai.mode, AI_MODE_RUN_TO_ALARM);
	EXPECT_FALSE(ai_run_to_alarm(&g2->ai)) << "the first is on its way";
	EXPECT_NE(g2->ai.mode, AI_MODE_RUN_TO_ALARM);
	EXPECT_FALSE(ai_run_to_alarm(&g3->ai));
	g3->ai.alarm_event = 0x7fff0001; // stale
	EXPECT_FALSE(ai_run_to_alarm(&g3->ai));
	// The runner dies: the second may go.
	g1->entity_flags |= EF_DYING;
	EXPECT_TRUE(ai_run_to_alarm(&g2->ai));
}

TEST_F(ModesTest, TurretLosesATargetASecondAfterItLeftTheCone)
{
	Entity *t = guard({5, 1, 5});
	Entity *p = player({5, 1, 15});
	ASSERT_TRUE(t && p);
	t->fov_cos = 0.7f;
	ai_set_mode(&t->ai, AI_MODE_TURRET);
	ai_set_submode(&t->ai, 8);
	p->last_move_time = game_time;
	ai_do_frame(&t->ai);
	ASSERT_EQ(t->ai.target, p->handle);
	EXPECT_EQ(t->ai.submode, 9);
	// The player moves out of the cone, behind the turret, and stands still.
	p->pos = {5, 1, 1};
	p->eye_pos = p->pos;
	p->last_move_time = p->last_turn_time = game_time - 5.0f;
	t->ai.turret_fire_time.set(100000);
	const int ms = frames_until(t, 3000, [&] { return t->ai.target == -1; });
	EXPECT_NEAR(ms, 1000, 10);
	EXPECT_EQ(t->ai.submode, 8);
}

TEST_F(ModesTest, CorpsesThatMayNotBeCarried)
{
	struct Case {
		int uid;
		bool humanoid, burning, want;
	};
	const Case cases[] = {
		{100, true, false, true},
		{9643, true, false, false}, // the story needs it where it lies
		{100, false, false, false},
		{100, true, true, false},
	};
	int burn_marker = 0;
	for (const Case &k : cases) {
		Entity *me = player({5, 1, 5});
		Entity *dead = guard({5, 1, 7}, k.humanoid ? "guard" : "camera");
		ASSERT_TRUE(me && dead);
		Corpse *c = corpse_create(dead, "", dead->pos, dead->orient, 0, 0);
		ASSERT_TRUE(c);
		c->uid = k.uid;
		c->class_index = dead->class_index;
		if (k.burning)
			c->burn = &burn_marker;
		me->ai.corpse_check_time.set(0);
		EXPECT_EQ(ai_pick_up_corpse(&me->ai, c->handle), k.want) << k.uid << " " << k.humanoid << k.burning;
		EXPECT_EQ(me->ai.carried_corpse, k.want ? c->handle : -1);
		if (k.want) {
			EXPECT_TRUE(obj_is_hidden(c));
			EXPECT_TRUE(ai_drop_carried_corpse(&me->ai, true));
			EXPECT_FALSE(obj_is_hidden(c));
			EXPECT_EQ(me->ai.carried_corpse, -1);
		}
		c->burn = nullptr;
		obj_delete_all_but_persistent();
	}
	// A carried corpse that was deleted is forgotten.
	Entity *me = player({5, 1, 5});
	Entity *dead = guard({5, 1, 7});
	Corpse *c = corpse_create(dead, "", dead->pos, dead->orient, 0, 0);
	c->class_index = dead->class_index;
	ASSERT_TRUE(ai_pick_up_corpse(&me->ai, c->handle));
	obj_delete(c);
	EXPECT_FALSE(ai_drop_carried_corpse(&me->ai, true));
	EXPECT_EQ(me->ai.carried_corpse, -1);
}

} // namespace

// Watchers: a camera without a body spots the player, its followers in idle
// or waypoint modes join the fight, another's followers do not, and its Alarm
// goes off; a link to something that is not an Alarm triggers nothing.
TEST_F(ModesTest, WatcherAlertsItsFollowersAndSetsOffItsAlarm)
{
	struct Case {
		int event_type;
		bool alarm_fires;
	};
	const Case cases[] = {{EVENT_ALARM, true}, {EVENT_DROP_POINT_MARKER, false}};
	for (const Case &k : cases) {
		Entity *cam = guard({20, 1, 5}, "camera");
		Entity *other = guard({30, 1, 5}, "camera");
		Entity *idle = guard({15, 1, 5});
		Entity *walker = guard({25, 1, 5});
		Entity *stranger = guard({22, 1, 8});
		Entity *p = player({20, 1, 15});
		Event *alarm = event_create_at({20, 1, 2}, k.event_type);
		ASSERT_TRUE(cam && other && idle && walker && stranger && p && alarm);
		ai_set_mode(&cam->ai, AI_MODE_WATCH);
		ai_set_mode(&idle->ai, AI_MODE_IDLE);
		ai_set_mode(&walker->ai, AI_MODE_WAYPOINTS);
		idle->ai.leader = walker->ai.leader = cam->handle;
		stranger->ai.leader = other->handle;
		cam->ai.alarm_event = alarm->handle;
		alarm->activator = -1;
		p->last_move_time = game_time;
		ai_do_frame(&cam->ai);
		EXPECT_EQ(cam->ai.target, p->handle);
		for (Entity *f : {idle, walker}) {
			EXPECT_EQ(f->ai.mode, AI_MODE_ATTACK);
			EXPECT_EQ(f->ai.target, p->handle);
		}
		EXPECT_NE(stranger->ai.mode, AI_MODE_ATTACK) << "its leader saw nothing";
		EXPECT_EQ(alarm->activator == cam->handle, k.alarm_fires) << k.event_type;
		clear(); // the event goes with the rest
	}
}

// A guard with a body: a hand point for the weapon it holds and a carry point.
class HandedModesTest : public ModesTest {
protected:
	void SetUp() override
	{
		ModesTest::SetUp();
		bca::BcaWriter die; // one second long
		die.tracks.resize(2);
		die.end = die.start + 4800;
		dir.write("die.bca", die.bytes());
		entity_tbl::Class handed = character("handed", {"stand", "walk"});
		k3m::K3mWriter body = k3m::character({-1, 0});
		body.prop_points = {{"body", 0, {0, 0, 0}, 0.5f}, {"eye", 0, {0, 0.6f, 0}, 0.05f}};
		body.submeshes[0].levels[0].dummies = {hand_dummy("primary_weapon_1", {0.5f, 0.4f, 0}),
						       hand_dummy("interface_1", {0, 0.2f, 0.6f})};
		dir.write("walkman.k3c", body.bytes());
		handed.set("$Flags:", "(\"walk\" \"sentient\" \"humanoid\" \"holds_weapons\")");
		read({handed});
		dir.write("gun.k3m", k3m::simple_mesh().bytes());
		file_register_path_type("", ".k3m", 0);
		weapon_info[0].mesh_3p_name = "gun.k3m";
		weapon_info[0].mesh_3p = kmesh_create_static("gun.k3m");
		use_item_classes();
		item_classes[1].gives_weapon = 0;
	}
	void TearDown() override
	{
		item_classes_clear();
		kmesh_free(weapon_info[0].mesh_3p);
		weapon_info[0].mesh_3p = nullptr;
		ModesTest::TearDown();
	}
	static k3m::Dummy hand_dummy(const char *name, k3m::V3 pos)
	{
		k3m::Dummy d;
		d.name = name;
		d.pos = pos;
		return d;
	}
	Entity *handed(const Vector3 &pos)
	{
		Entity *e = guard(pos, "handed");
		EXPECT_TRUE(e && e->mesh);
		return e;
	}
};

TEST_F(HandedModesTest, PanicDropsTheWeaponInHand)
{
	Entity *g = handed({5, 1, 5});
	ASSERT_TRUE(g);
	const int ammo = weapon_info[0].ammo_type;
	ASSERT_GE(ammo, 0);
	g->ai.has_weapon[0] = 1;
	g->current_weapon = g->ai.weapon = 0;
	g->ai.clip[0] = 5;
	g->ai.ammo[ammo] = 20;
	Entity *p = player({5, 1, 15});
	ASSERT_TRUE(p);
	ai_set_target(&g->ai, p->handle);
	ai_panic(&g->ai, 2.0f, 0);
	EXPECT_EQ(g->ai.mode, AI_MODE_PANIC);
	EXPECT_EQ(g->current_weapon, -1);
	EXPECT_EQ(g->ai.has_weapon[0], 0);
	int dropped = 0;
	for (Item *it = item_first(); it; it = item_next(it))
		if (it->class_index == 1 && (it->item_flags & ITEM_FLAG_DROPPED) && vec_dist(it->pos, g->pos) < 2.0f)
			dropped++;
	EXPECT_EQ(dropped, 1) << "the pistol lies at its feet";
	// Unarmed now, the panic ends in a flight.
	frames_until(g, 3000, [&] { return g->ai.mode != AI_MODE_PANIC; });
	EXPECT_EQ(g->ai.mode, AI_MODE_FLEE);
}

// The rock hangs on the collector's first attachment point while carried;
// let go, it wakes and goes half a second later with sound 10 or 11.
TEST_F(HandedModesTest, CollectorCarriesTheRockOnItsPointAndTheDroppedRockGoes)
{
	Entity *g = handed({5, 1, 5});
	ASSERT_TRUE(g);
	ASSERT_GT(g->num_seats, 0);
	clutter_classes_clear();
	clutter_classes[0].name = "rock";
	num_clutter_classes = 1;
	// Within reach at its feet.
	Clutter *rock = clutter_create(0, "", -1, g->pos + Vector3{0, 0, 0.3f}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
				       false);
	ASSERT_TRUE(rock);
	rock->flags |= OF_COLLECTABLE;
	ai_set_mode(&g->ai, AI_MODE_COLLECT);
	ai_set_submode(&g->ai, 4);
	for (int i = 0; i < 3 && rock->host_handle != g->handle; i++) {
		ai_do_frame(&g->ai);
		advance(16);
	}
	EXPECT_EQ(rock->host_handle, g->handle);
	EXPECT_EQ(rock->host_prop, g->seats[0].point);
	EXPECT_TRUE(rock->flags & OF_FREE_ORIENT);
	EXPECT_EQ(g->seats[0].rider, rock->handle);
	// At the drop point.
	ai_set_submode(&g->ai, AI_SUB_DROP);
	const int ms = frames_until(g, 1000, [&] { return rock->host_handle == -1; });
	EXPECT_NEAR(ms, 125, 10);
	EXPECT_EQ(g->seats[0].rider, -1);
	EXPECT_EQ(g->ai.target, -1);
	EXPECT_EQ(rock->physics.flags & ((1u << 31) | 1u), (1u << 31) | 1u);
	ASSERT_TRUE(rock->timer.valid());
	EXPECT_NEAR(rock->timer.time_left(), 500, 20);
	EXPECT_EQ(rock->timer_sound, rock->handle & 1 ? 11 : 10);
	clutter_classes_clear();
}

TEST_F(HandedModesTest, ADroppedCorpseFallsAgainInItsDeathAnimation)
{
	Entity *me = player({5, 1, 5});
	Entity *dead = handed({5, 1, 7});
	ASSERT_TRUE(me && dead);
	Corpse *c = corpse_create(dead, "", dead->pos, dead->orient, 0, 0);
	ASSERT_TRUE(c && c->mesh);
	c->class_index = dead->class_index;
	c->death_anim = kmesh_add_anim_pub(c->mesh, "die", false);
	ASSERT_GE(c->death_anim, 0);
	corpse_pose_death(c);
	EXPECT_EQ(kmesh_anim_time_left_pub(c->mesh, c->death_anim), 0.0f) << "lying posed";
	me->ai.corpse_check_time.set(0);
	ASSERT_TRUE(ai_pick_up_corpse(&me->ai, c->handle));
	ASSERT_TRUE(ai_drop_carried_corpse(&me->ai, true));
	EXPECT_NEAR(kmesh_anim_time_left_pub(c->mesh, c->death_anim), 1.0f, 0.05f) << "falling from the start";
}
