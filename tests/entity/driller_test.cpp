// The driller: its bits spin up and down with the trigger and bore the level
// ahead of them, one crater per pause, until they wear out; the spin and the
// wear survive a save. Attached clutter rides on its class's point.
#include <cmath>
#include <cstring>
#include <limits>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/gameplay/gameplay.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/character.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/timer.h"
#include "tests/delvex/delvex_fixture.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/k3m_writer.h"

namespace driller_test {

using entity_tbl::Class;

k3m::Dummy dummy(const char *name, k3m::V3 pos)
{
	k3m::Dummy d;
	d.name = name;
	d.pos = pos;
	return d;
}

// Hand points one ahead of the body, level with it and half a unit to either
// side (the one-handed driller has only the left), and a cargo point above.
k3m::K3mWriter driller_mesh(int hands)
{
	k3m::K3mWriter w = k3m::simple_mesh();
	auto &dummies = w.submeshes[0].levels[0].dummies;
	dummies = {dummy("primary_weapon_1", {-0.5f, 0, 1}), dummy("cargo", {0, 1.5f, -0.5f})};
	if (hands > 1)
		dummies.push_back(dummy("primary_weapon_2", {0.5f, 0, 1}));
	return w;
}

// Sounds played and HUD messages shown, in order.
std::vector<std::string> heard;
void record(const char *step, const char *detail)
{
	if (!strcmp(step, "snd_play_3d") || !strcmp(step, "hud_msg_add"))
		heard.push_back(std::string(step) + ":" + (detail ? detail : ""));
}

constexpr int DRILL = 0;

class Driller : public EntityTest {
protected:
	std::unique_ptr<TestLevel> lv;

	void SetUp() override
	{
		dir.write("driller.k3m", driller_mesh(2).bytes());
		dir.write("onebit.k3m", driller_mesh(1).bytes());
		dir.write("bit.k3m", k3m::simple_mesh().bytes());
		EntityTest::SetUp();
		file_register_path_type("", ".k3m .tga", 0);
		bm_init(true);
		character_system_init(-1);
		// The drill turns while the trigger is held and costs nothing.
		WeaponInfo &w = weapon_info[DRILL];
		w.name = "drill";
		w.flags = WEAPON_FLAG_MELEE | WEAPON_FLAG_CONTINUOUS_FIRE | WEAPON_FLAG_DRILL;
		w.clip_size = 0;
		w.mesh_3p_name = "bit.k3m";
		w.mesh_3p = kmesh_create_static("bit.k3m");
		ASSERT_NE(w.mesh_3p, nullptr);
		weapon_find_named_types();
		read({Class("driller").set("$K3D Filename:", "\"driller.k3m\"").set("$Flags:", "(\"driller\")"),
		      Class("borer").set("$K3D Filename:", "\"onebit.k3m\"").set("$Flags:", "(\"driller\")"),
		      Class("medic1").set("$K3D Filename:", "\"driller.k3m\"")});
		lv = delvex_test_level_load({.liquid = false});
		frame_time = 0.05f;
		gameplay_set_trace(record);
	}
	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		heard.clear();
		kmesh_free(weapon_info[DRILL].mesh_3p);
		weapon_info[DRILL].mesh_3p = nullptr;
		EntityTest::TearDown();
		clutter_classes_clear();
		delvex_test_level_unload(lv);
		kmesh_shutdown();
		weapon_find_named_types();
	}

	// A driller in room 0 facing the far wall (z = 12) from 2.5 away; its
	// bits reach 3.5 from the hands, one ahead of the body.
	Entity *make(const char *cls, float x = 4.0f)
	{
		Entity *e = entity_new(entity_class_by_name(cls), "", -1, {x, 3, 9.5f},
				       Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 0, -1);
		EXPECT_TRUE(e && e->mesh);
		if (!e)
			return nullptr;
		e->room = lv->rooms[0];
		e->ai.has_weapon[DRILL] = 1;
		e->current_weapon = e->ai.weapon = DRILL;
		return e;
	}
	static void fire(Entity *e, bool on)
	{
		if (on)
			entity_start_firing(e->handle, DRILL, false);
		else
			entity_stop_firing(e->handle, DRILL);
	}
	static void step(Entity *e, int ms = 50)
	{
		timestamp_advance(ms);
		entity_move(e);
	}
	// The carve driver does not run here, so the wall stays as it was; the
	// queue is emptied so that no waiting carve is dropped with its record.
	static void drop_queued_carves()
	{
		const DelvexEventNode *head = delvex_pending_list();
		while (head->next != head)
			delvex_pending_free(const_cast<DelvexEventNode *>(head->next));
	}
	static int count(const std::string &what)
	{
		return (int)std::count(heard.begin(), heard.end(), what);
	}
};

TEST_F(Driller, SpinRisesWhileFiringAndFallsAtHalfTheRateClamped)
{
	Entity *e = make("driller");
	ASSERT_NE(e, nullptr);
	const float full = ENTITY_DRILL_MAX_SPIN;
	struct Case {
		const char *what;
		float speed;
		bool firing;
		float dt, want;
	} cases[] = {
		{"spins up", 0.0f, true, 0.5f, full * 0.5f},
		{"stops at full speed", full * 0.9f, true, 0.5f, full},
		{"slows at half the rate", full, false, 0.5f, full * 0.75f},
		{"stops at rest", full * 0.1f, false, 0.5f, 0.0f},
		{"a stale speed past full comes back", full * 3.0f, false, 0.1f, full},
	};
	// Away from the wall: nothing to bore.
	e->orient = Matrix3({-1, 0, 0}, {0, 1, 0}, {0, 0, -1});
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		fire(e, c.firing);
		e->drill_spin_speed = c.speed;
		e->drill_spin_angle = 1.0f;
		frame_time = c.dt;
		entity_move(e);
		EXPECT_NEAR(e->drill_spin_speed, c.want, 1e-4f);
		EXPECT_NEAR(e->drill_spin_angle, 1.0f + c.dt * c.want, 1e-4f) << "the angle turns at the new speed";
	}
	// Other classes keep still.
	Entity *medic = make("medic1");
	fire(medic, true);
	entity_move(medic);
	EXPECT_EQ(medic->drill_spin_speed, 0.0f);
}

// Held at a wall, the bits carve every 750 ms: a double crater for two bits,
// raised above where they touch, along the body's forward axis. After 25 the
// drill only whines, once per contact, with the message on the HUD.
TEST_F(Driller, TwentyFiveCarvesThenOnlyTheWornSound)
{
	Entity *e = make("driller");
	ASSERT_NE(e, nullptr);
	fire(e, true);
	// The first touch is in the first frame.
	int frames = 0, last_carve = 1;
	std::vector<int> intervals;
	while (frames < 600 && e->drill_carves < ENTITY_DRILL_MAX_CARVES) {
		step(e);
		frames++;
		EXPECT_TRUE(e->entity_flags2 & EF2_DRILLING_HIT);
		if (delvex_crater_count() > (int)intervals.size()) {
			intervals.push_back((frames - last_carve) * 50);
			last_carve = frames;
			drop_queued_carves();
			// The wall is still there: the driller moves along it rather than
			// ask for the same spot again.
			e->pos.x += 0.3f;
		}
	}
	ASSERT_EQ(e->drill_carves, ENTITY_DRILL_MAX_CARVES);
	ASSERT_EQ(delvex_crater_count(), ENTITY_DRILL_MAX_CARVES);
	// The first carve waits one pause after the first touch, like the rest.
	for (size_t i = 0; i < intervals.size(); i++)
		EXPECT_EQ(intervals[i], 750) << "carve " << i;
	const DelvexCraterRecord *first = delvex_crater_record(0);
	EXPECT_EQ(first->shape, DELVEX_SHAPE_DRILLER_DOUBLE);
	EXPECT_TRUE(first->flags & DELVEX_DRILLER);
	EXPECT_TRUE(first->flags & DELVEX_NO_BLAST_MARK);
	EXPECT_FLOAT_EQ(first->scale, 1.0f);
	// Between the two bits, on the wall, raised by 0.78.
	const Vector3 at = delvex_crater_placement(0)->position;
	EXPECT_NEAR(at.x, 4.0f, 0.01f);
	EXPECT_NEAR(at.y, 3.78f, 0.01f);
	EXPECT_NEAR(at.z, 12.0f, 0.01f);
	EXPECT_EQ(count("snd_play_3d:38"), 1) << "the drill sound starts once for the whole contact";
	EXPECT_EQ(count("snd_play_3d:39"), 0);

	heard.clear();
	for (int i = 0; i < 40; i++) {
		e->pos.x += 0.01f;
		step(e);
		EXPECT_TRUE(e->entity_flags2 & EF2_DRILLING_HIT) << "the worn bits still touch";
	}
	EXPECT_EQ(delvex_crater_count(), ENTITY_DRILL_MAX_CARVES) << "no crater after the 25th";
	EXPECT_EQ(e->drill_carves, ENTITY_DRILL_MAX_CARVES);
	EXPECT_EQ(heard, (std::vector<std::string>{"snd_play_3d:39", "hud_msg_add:The drill bits are worn out"}));

	// Released and pressed again against the wall: the whine once more.
	fire(e, false);
	step(e);
	heard.clear();
	fire(e, true);
	step(e);
	step(e);
	EXPECT_EQ(heard, (std::vector<std::string>{"snd_play_3d:39", "hud_msg_add:The drill bits are worn out"}));
	EXPECT_EQ(delvex_crater_count(), ENTITY_DRILL_MAX_CARVES);
}

// One bit makes the single crater, at the bit; nothing ahead stops the timer
// and the sound; letting go of the trigger does too.
TEST_F(Driller, OneBitCarvesTheSingleShapeAndMissesStopTheDrill)
{
	Entity *e = make("borer", 8.0f);
	ASSERT_NE(e, nullptr);
	fire(e, true);
	for (int i = 0; i < 15; i++)
		step(e);
	EXPECT_EQ(delvex_crater_count(), 0) << "the first touch starts the pause";
	step(e);
	ASSERT_EQ(delvex_crater_count(), 1);
	EXPECT_EQ(delvex_crater_record(0)->shape, DELVEX_SHAPE_DRILLER_SINGLE);
	EXPECT_NEAR(delvex_crater_placement(0)->position.x, 7.5f, 0.01f) << "at the one bit";
	EXPECT_TRUE(e->drill_timer.valid());

	struct Case {
		const char *what;
		bool turn_away, release;
	} cases[] = {{"nothing ahead", true, false}, {"the trigger let go", false, true}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		fire(e, true);
		e->orient = Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
		step(e);
		ASSERT_TRUE(e->drill_timer.valid());
		e->drill_sound = 0x105; // a sound that plays, as far as the driller knows
		if (c.turn_away)
			e->orient = Matrix3({-1, 0, 0}, {0, 1, 0}, {0, 0, -1});
		if (c.release)
			fire(e, false);
		step(e);
		EXPECT_FALSE(e->drill_timer.valid());
		EXPECT_EQ(e->drill_sound, -1);
		EXPECT_FALSE(e->entity_flags2 & EF2_DRILLING_HIT);
	}
	// Back at the wall, the pause starts over from the touch.
	fire(e, true);
	e->orient = Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	e->pos.x += 1.0f;
	for (int i = 0; i < 15; i++)
		step(e);
	EXPECT_EQ(delvex_crater_count(), 1);
	step(e);
	EXPECT_EQ(delvex_crater_count(), 2);
}

TEST_F(Driller, SaveKeepsTheSpinAndTheWear)
{
	Entity *e = make("driller");
	ASSERT_NE(e, nullptr);
	e->drill_spin_angle = 12.5f;
	e->drill_spin_speed = 7.25f;
	e->drill_carves = 17;
	static uint8_t records[ENTITY_SAVE_MAX][ENTITY_SAVE_RECORD_SIZE];
	int32_t hidden[ENTITY_SAVE_MAX];
	uint8_t count = 0, hidden_count = 0;
	entity_save_all(records, &count, hidden, &hidden_count);
	ASSERT_EQ(count, 1);
	EXPECT_FLOAT_EQ(le::getf(records[0] + 524), 12.5f);
	EXPECT_FLOAT_EQ(le::getf(records[0] + 528), 7.25f);
	EXPECT_EQ(records[0][351], 17);

	Entity *back = make("driller");
	entity_restore(back, records[0]);
	EXPECT_FLOAT_EQ(back->drill_spin_angle, 12.5f);
	EXPECT_FLOAT_EQ(back->drill_spin_speed, 7.25f);
	EXPECT_EQ(back->drill_carves, 17);

	// A file's spin that is not a finite number reads as 0.
	for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
		le::putf(records[0] + 524, bad);
		le::putf(records[0] + 528, -bad);
		entity_restore(back, records[0]);
		EXPECT_EQ(back->drill_spin_angle, 0.0f);
		EXPECT_EQ(back->drill_spin_speed, 0.0f);
	}
}

// The medic's syringe rides on the class's clutter point once the class has
// one; without the point, or once the clutter is gone, nothing moves.
TEST_F(Driller, AttachedClutterFollowsItsClassPoint)
{
	clutter_classes[num_clutter_classes++].name = "syringe";
	Entity *medic = make("medic1");
	ASSERT_NE(medic, nullptr);
	Clutter *syringe = clutter_from_handle(medic->attached_clutter[1]);
	ASSERT_NE(syringe, nullptr);
	const Vector3 made_at = syringe->pos;
	medic->orient = Matrix3({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
	entity_move(medic);
	EXPECT_EQ(syringe->pos, made_at) << "no clutter point known";

	EntityClass &cls = entity_classes[entity_class_by_name("medic1")];
	cls.clutter_points[1] = kmesh_find_node_pub(medic->mesh, "cargo");
	ASSERT_GE(cls.clutter_points[1], 0);
	entity_move(medic);
	// The cargo point (0, 1.5, -0.5) with the body turned a quarter: forward is +x.
	const Vector3 want = medic->pos + Vector3{-0.5f, 1.5f, 0.0f};
	EXPECT_NEAR((syringe->pos - want).length(), 0.0f, 1e-4f);
	EXPECT_NEAR((syringe->physics.pos - want).length(), 0.0f, 1e-4f);
	EXPECT_NEAR((syringe->orient.fvec - Vector3{1, 0, 0}).length(), 0.0f, 1e-4f);
	EXPECT_NEAR((syringe->physics.orient.fvec - Vector3{1, 0, 0}).length(), 0.0f, 1e-4f);

	// The first attached clutter has no point: a handle there moves nothing.
	medic->attached_clutter[0] = syringe->handle;
	const Vector3 before = syringe->pos;
	entity_update_attached_clutter(medic, 0);
	EXPECT_EQ(syringe->pos, before);
	obj_delete(syringe);
	entity_move(medic); // a dead handle is passed over
	cls.clutter_points[1] = -1;
}

} // namespace driller_test
