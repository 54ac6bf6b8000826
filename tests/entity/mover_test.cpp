// Movers at 1/60 s on a box room: lifts, doors and their brushes travelling
// keyframes, riders carried, arrival events, saving mid-travel.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/math/timestamp.h"
#include "tests/entity/walk_fixture.h"

namespace {

using entity_tbl::Class;

class MoverTest : public WalkTest {
protected:
	Room *hall = nullptr;
	std::vector<std::unique_ptr<SolidBuilder>> solids;

	void SetUp() override
	{
		WalkTest::SetUp();
		mover_init();
		hall = level->add_box_room({0, 0, 0}, {20, 10, 10});
		finish_level();
	}
	void TearDown() override
	{
		// The builders own the brushes' solids.
		for (MoverBrush *b = mover_brush_first(); b; b = mover_brush_next(b))
			b->solid = nullptr;
		WalkTest::TearDown();
		mover_init();
	}

	// A brush of a block from lo to hi about pos.
	MoverBrush *brush(int uid, const Vector3 &pos, const Vector3 &lo, const Vector3 &hi)
	{
		solids.push_back(std::make_unique<SolidBuilder>());
		solids.back()->add_lump(nullptr, lo, hi, 0);
		return mover_brush_create(uid, &solids.back()->solid, pos, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
	}

	struct Key {
		Vector3 pos;
		float forward = 1.0f, backward = 1.0f, pause = 0.0f, speed_up = 0.0f, slow_down = 0.0f;
		int event = -1;
	};
	// A translating mover through the keyframes (uids 100, 101, ...) carrying
	// the brushes and members named; door, speed values as the flags say.
	Mover *mover(const std::vector<Key> &keys, int loop, std::vector<int> brushes, std::vector<int> members = {},
		     bool door = false, bool speeds = false)
	{
		MovingGroupDesc d;
		int uid = 100;
		for (const Key &k : keys) {
			MoverKeyframe *f = new MoverKeyframe;
			f->uid = uid++;
			f->pos = k.pos;
			f->orient = Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
			f->travel_time_1 = k.forward;
			f->travel_time_2 = k.backward;
			f->pause_time = k.pause;
			f->time_3 = k.speed_up;
			f->time_4 = k.slow_down;
			f->uid_1 = k.event;
			d.keyframes.push_back(f);
		}
		d.flags[0] = door;
		d.flags[3] = speeds;
		d.movement_type = loop;
		d.brush_uids = std::move(brushes);
		d.object_uids = std::move(members);
		return mover_create(&d);
	}

	// One frame: the clock, then the object pass.
	void step(Entity *e = nullptr)
	{
		// The same milliseconds every frame, so that a timer runs out on the
		// same frame whenever it was set.
		timestamp_advance(16);
		if (e)
			frame(e, {0, 0, 0});
		else
			obj_move_all();
	}
	void steps(int n, Entity *e = nullptr)
	{
		for (int i = 0; i < n; i++)
			step(e);
	}
	// Frames until the mover rests (at most the limit); the frames taken.
	int run_to_rest(Mover *m, int limit = 1000)
	{
		int n = 0;
		while (m->target_keyframe != -1 && n < limit) {
			step();
			n++;
		}
		return n;
	}
};

TEST_F(MoverTest, LiftOfLoopOneRunsThereStopsAndComesBack)
{
	MoverBrush *b = brush(50, {5, 0, 5}, {-1, 0, -1}, {1, 0.2f, 1});
	Mover *m = mover({{{5, 0, 5}}, {{5, 3, 5}}}, 1, {50});
	ASSERT_TRUE(m && b);
	mover_level_start();
	ASSERT_EQ(m->brush_handles.size(), 1u);

	mover_activate(m->handle, -1, -1);
	steps(30);
	EXPECT_NEAR(b->pos.y, 1.5f, 0.06f) << "3 m in 1 s: half way after half a second";
	EXPECT_NE(run_to_rest(m), 1000);
	EXPECT_EQ(m->current_keyframe, 1);
	step();
	EXPECT_EQ(b->pos.y, 3.0f);
	// Rays see the brush where it now stands.
	CollideHit hit;
	ASSERT_TRUE(collide_ray({5, 8, 5}, {5, 0.1f, 5}, 0, &hit));
	EXPECT_EQ(hit.mover_handle, b->handle);
	EXPECT_NEAR(hit.point.y, 3.2f, 1e-3f);

	steps(60);
	EXPECT_EQ(b->pos.y, 3.0f) << "loop type 1 stops at the last keyframe";
	mover_activate(m->handle, -1, -1);
	EXPECT_NE(run_to_rest(m), 1000);
	step();
	EXPECT_EQ(m->current_keyframe, 0);
	EXPECT_EQ(b->pos.y, 0.0f) << "the next start runs back";
}

TEST_F(MoverTest, SpeedUpStartsAtTheLowerClampAndReachesTopSpeed)
{
	Mover *m = mover({{{2, 1, 5}, 4.0f, 4.0f, 0, 1.0f}, {{18, 1, 5}}}, 1, {}, {}, false, true);
	ASSERT_TRUE(m);
	mover_level_start();
	mover_activate(m->handle, -1, -1);
	step();
	EXPECT_FLOAT_EQ(m->speed, 0.4f);
	steps(29);
	EXPECT_NEAR(m->speed, 0.4f + 29 * 4.0f / 60.0f, 1e-3f);
	steps(30);
	EXPECT_FLOAT_EQ(m->speed, 4.0f) << "top speed after 1 s";
}

// Legs that would divide by zero or clamp the wrong way round.
TEST_F(MoverTest, DegenerateLegs)
{
	const struct {
		const char *what;
		float value, speed_up;
		bool speeds;
		float speed_after_one_frame;
		bool arrived;
	} cases[] = {
		{"a leg of time 0 arrives at once", 0.0f, 0.0f, false, 0.0f, true},
		{"a leg of speed 0 arrives at once", 0.0f, 0.0f, true, 0.0f, true},
		{"a slow leg runs at its own top speed", 0.2f, 1.0f, true, 0.2f, false},
		{"a leg of negative time arrives at once", -1.0f, 0.0f, false, 0.0f, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Mover *m = mover({{{2, 1, 5}, c.value, c.value, 0, c.speed_up}, {{6, 1, 5}}}, 1, {}, {}, false, c.speeds);
		ASSERT_TRUE(m);
		mover_level_start();
		mover_activate(m->handle, -1, -1);
		step();
		EXPECT_TRUE(std::isfinite(m->pos.x) && std::isfinite(m->speed));
		EXPECT_FLOAT_EQ(m->speed, c.speed_after_one_frame);
		EXPECT_EQ(m->current_keyframe == 1, c.arrived);
		if (c.arrived) {
			EXPECT_EQ(m->pos.x, 6.0f);
		}
		obj_delete(m);
	}
}

TEST_F(MoverTest, ScaleSpeedMakesEitherKindOfMoverFasterOrSlower)
{
	const struct {
		bool speeds, increase;
		float before, after;
	} cases[] = {
		{false, true, 2.0f, 1.0f},  // a time shrinks
		{false, false, 2.0f, 3.0f}, // a time grows
		{true, true, 2.0f, 3.0f},   // a speed grows
		{true, false, 2.0f, 1.0f},  // a speed shrinks
	};
	for (const auto &c : cases) {
		Mover *m = mover({{{2, 1, 5}, c.before, c.before}, {{6, 1, 5}}}, 1, {}, {}, false, c.speeds);
		mover_scale_speed(m, c.increase, 50.0f);
		EXPECT_FLOAT_EQ(m->desc.keyframes[0]->travel_time_1, c.after);
		EXPECT_FLOAT_EQ(m->desc.keyframes[0]->travel_time_2, c.after);
		obj_delete(m);
	}
}

TEST_F(MoverTest, ArrivalEventFiresWithTheMoverAsSource)
{
	Event *ev = event_create_at({1, 1, 1}, EVENT_DELAY);
	ASSERT_TRUE(ev);
	ev->uid = 777;
	ev->delay = 100.0f; // stays pending: its arming shows it was turned on
	Mover *m = mover({{{2, 1, 5}}, {{4, 1, 5}, 1, 1, 0, 0, 0, 777}}, 1, {});
	mover_level_start();
	mover_activate(m->handle, -1, -1);
	steps(30);
	EXPECT_FALSE(ev->delay_timer.valid()) << "not before arrival";
	run_to_rest(m);
	EXPECT_TRUE(ev->delay_timer.valid());
	EXPECT_EQ(ev->source, m->handle);
}

class MoverWithWalker : public MoverTest {
protected:
	void SetUp() override
	{
		MoverTest::SetUp();
		read({character("hero", {"stand", "walk", "run", "crouch", "freefall"})
			      .set("$Flags:", "(\"walk\" \"humanoid\")")
			      .set("$Max Vel:", "5")});
	}
};

TEST_F(MoverWithWalker, RiderIsCarriedUpAndDown)
{
	MoverBrush *b = brush(50, {10, 0, 5}, {-2, 0, -2}, {2, 0.5f, 2});
	Mover *m = mover({{{10, 0, 5}, 2.0f, 2.0f}, {{10, 3, 5}}}, 1, {50});
	ASSERT_TRUE(m && b);
	mover_level_start();
	Entity *e = spawn("hero", {10, 1.1f, 5});
	ASSERT_TRUE(e);
	steps(30, e);
	const float y0 = e->pos.y;
	EXPECT_NEAR(y0, 1.05f, 0.1f) << "stands on the platform";
	mover_activate(m->handle, -1, -1);
	steps(150, e);
	EXPECT_EQ(m->current_keyframe, 1);
	EXPECT_NEAR(e->pos.y, y0 + 3.0f, 0.1f) << "carried up";
	mover_activate(m->handle, -1, -1);
	steps(150, e);
	EXPECT_NEAR(e->pos.y, y0, 0.1f) << "and down";
}

TEST_F(MoverWithWalker, DoorHoldsWhileSomeoneStandsInItsTriggerAndReopensOnThem)
{
	// A door sliding up out of the way, opened by a sphere trigger before it.
	MoverBrush *b = brush(50, {12, 0, 5}, {-0.2f, 0, -1}, {0.2f, 3, 1});
	Mover *m = mover({{{12, 0, 5}}, {{12, 3, 5}, 1, 1, 1.0f}}, 2, {50}, {}, true);
	ASSERT_TRUE(m && b);
	TriggerCreateInfo ti;
	ti.pos = {9, 1, 5};
	ti.radius = 2.0f;
	Trigger *t = trigger_create(ti);
	ASSERT_TRUE(t);
	mover_level_start();
	Entity *e = spawn("hero", {9, 1.1f, 5});
	ASSERT_TRUE(e);
	mover_activate(m->handle, t->handle, e->handle);
	steps(60 + 60 * 3, e);
	EXPECT_EQ(m->current_keyframe, 1);
	EXPECT_EQ(b->pos.y, 3.0f) << "held open past its pause while someone stands there";
	EXPECT_FALSE(mover_is_finished(m) && m->target_keyframe == 0);

	const Vector3 away = {3, 1.1f, 5};
	obj_set_position(e, &away);
	// What is left of its pause, then a third of the way down.
	int frames = 0;
	while ((m->target_keyframe != 0 || (m->mover_flags & MF_WAITING)) && frames++ < 120)
		step(e);
	EXPECT_EQ(m->target_keyframe, 0) << "closing once the area is clear";
	steps(20, e);
	const float closing_at = b->pos.y;
	EXPECT_LT(closing_at, 2.5f);
	EXPECT_GT(closing_at, 1.5f);
	const Vector3 back = {9, 1.1f, 5};
	obj_set_position(e, &back);
	steps(10, e);
	EXPECT_EQ(m->target_keyframe, 1) << "reverses for whoever stands in the way";
	EXPECT_GT(b->pos.y, closing_at);
}

// Nothing stops a mover: a slab coming down on a walker makes it duck, and
// then crushes it (the walker's own physics decides).
TEST_F(MoverWithWalker, ADescendingSlabMakesAWalkerDuckThenCrushesIt)
{
	MoverBrush *b = brush(50, {10, 3, 5}, {-1.5f, 0, -1.5f}, {1.5f, 0.3f, 1.5f});
	Mover *m = mover({{{10, 3, 5}, 2.0f, 2.0f}, {{10, 0, 5}}}, 1, {50});
	ASSERT_TRUE(m && b);
	ASSERT_GT(b->physics.radius, 1.0f);
	mover_level_start();
	Entity *e = spawn("hero", {10, 1.1f, 5});
	ASSERT_TRUE(e);
	steps(30, e);
	mover_activate(m->handle, -1, -1);
	bool ducked = false;
	for (int i = 0; i < 150 && e->life > 0.0f; i++) {
		step(e);
		ducked |= entity_is_crouching(e);
	}
	EXPECT_TRUE(ducked);
	EXPECT_LE(e->life, 0.0f);
	run_to_rest(m, 200);
	EXPECT_EQ(m->current_keyframe, 1) << "the slab came down all the same";
}

// A fan: keyframe 0 holds the turn (a quarter about its up axis in 1 s); the
// blade turns about the axis through keyframe 0, position and orientation
// alike, and a loop-1 fan stops after one turn with the angle of the turn.
TEST_F(MoverTest, FanTurnsItsBladeAboutKeyframeZerosAxis)
{
	MoverBrush *blade = brush(50, {6, 2, 5}, {-0.5f, -0.1f, -0.1f}, {0.5f, 0.1f, 0.1f});
	MovingGroupDesc d;
	MoverKeyframe *k = new MoverKeyframe;
	k->uid = 100;
	k->pos = {5, 2, 5};
	k->orient = Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	k->travel_time_1 = k->travel_time_2 = 1.0f;
	k->rotation = 1.5707964f;
	d.keyframes.push_back(k);
	d.flags[1] = true;
	d.movement_type = 1;
	d.brush_uids = {50};
	Mover *fan = mover_create(&d);
	ASSERT_TRUE(fan && blade);
	EXPECT_TRUE(mover_is_rotating(fan));
	mover_level_start();
	mover_activate(fan->handle, -1, -1);
	steps(30);
	EXPECT_NEAR(fan->angle, 1.5707964f / 2.0f, 0.03f);
	const Vector3 arm = blade->pos - k->pos;
	EXPECT_NEAR(arm.length(), 1.0f, 1e-4f) << "on its circle about the axis";
	EXPECT_NEAR(arm.y, 0.0f, 1e-5f);
	EXPECT_NEAR(std::fabs(arm.x), std::fabs(arm.z), 0.05f) << "an eighth of a turn";
	EXPECT_NEAR(std::fabs(blade->orient.rvec.dot(arm)), 1.0f, 1e-3f) << "the blade turned with its position";
	steps(40);
	EXPECT_EQ(fan->target_keyframe, -1);
	EXPECT_FLOAT_EQ(fan->angle, 1.5707964f);
	step();
	const Vector3 end = blade->pos - k->pos;
	EXPECT_NEAR(std::fabs(end.z), 1.0f, 1e-3f) << "a quarter turn";
	steps(30);
	EXPECT_EQ(blade->pos, k->pos + end) << "at rest";
}

TEST_F(MoverTest, FinishedDoors)
{
	Mover *door = mover({{{2, 1, 5}}, {{2, 4, 5}, 1, 1, 1.0f}}, 2, {}, {}, true);
	Mover *lift = mover({{{6, 1, 5}}, {{6, 4, 5}}}, 1, {});
	EXPECT_TRUE(mover_is_finished(nullptr));
	EXPECT_TRUE(mover_is_finished(lift)) << "not a door";
	EXPECT_FALSE(mover_is_finished(door)) << "closed at rest";
	mover_activate(door->handle, -1, -1);
	steps(30);
	EXPECT_FALSE(mover_is_finished(door)) << "on its way";
	steps(40);
	EXPECT_TRUE(door->mover_flags & MF_WAITING);
	EXPECT_TRUE(mover_is_finished(door)) << "open, waiting";
	steps(90);
	EXPECT_EQ(door->target_keyframe, 0);
	EXPECT_FALSE(mover_is_finished(door)) << "closing";
}

// ---- Saving ----

TEST_F(MoverTest, SavedMidTravelItRunsOnTheSameWay)
{
	MoverBrush *b = brush(50, {5, 0, 5}, {-1, 0, -1}, {1, 0.2f, 1});
	Mover *m = mover({{{5, 0, 5}, 1.5f, 1.5f, 0.3f, 0.4f, 0.4f}, {{5, 4, 5}, 1, 1, 0.5f}, {{9, 4, 5}, 1, 1, 0.2f}},
			 3, {50});
	mover_level_start();
	mover_activate(m->handle, -1, -1);
	steps(45);
	uint8_t records[2][MOVER_SAVE_RECORD_SIZE];
	ASSERT_EQ(mover_save_all(records, 2), 1);
	std::vector<Vector3> first;
	for (int i = 0; i < 240; i++) {
		step();
		first.push_back(b->pos);
	}
	sr_clear_uid_fixups();
	mover_restore_all(records, 1);
	sr_resolve_uid_fixups();
	mover_level_start();
	for (int i = 0; i < 240; i++) {
		step();
		ASSERT_NEAR((b->pos - first[i]).length(), 0.0f, 2e-3f) << "frame " << i;
	}
}

TEST_F(MoverTest, SaveRecordLayout)
{
	Mover *m = mover({{{2, 1, 5}}, {{2, 4, 5}}, {{6, 4, 5}}}, 1, {});
	m->angle = 0.5f;
	m->current_keyframe = 1;
	m->target_keyframe = -1;
	m->mover_flags = MF_MUST_PLACE | MF_FORWARD | MF_DOOR | MF_WAITING;
	m->elapsed = 0.25f;
	m->spin_timer = 0.0f;
	m->pause_timer.invalidate();
	m->activator = -1;
	m->travelled = 1.5f;
	m->speed = 3.0f;
	m->stop_keyframe = 2;
	uint8_t r[1][MOVER_SAVE_RECORD_SIZE];
	ASSERT_EQ(mover_save_all(r, 1), 1);
	int32_t uid;
	std::memcpy(&uid, r[0], 4);
	EXPECT_EQ(uid, 100);
	const uint8_t golden[36] = {
		0x00, 0x00, 0x00, 0x3f, // angle 0.5
		0x01, 0xff,             // current 1, target -1
		0x03, 0x20,             // flags 0x2003 (upper bits not saved)
		0x00, 0x00, 0x80, 0x3e, // elapsed 0.25
		0x00, 0x00, 0x00, 0x00, // spin timer
		0xff, 0xff, 0xff, 0xff, // pause timer off
		0xff, 0xff, 0xff, 0xff, // no activator
		0x00, 0x00, 0xc0, 0x3f, // travelled 1.5
		0x00, 0x00, 0x40, 0x40, // speed 3
		0x02, 0x00, 0x00, 0x00, // stop keyframe 2
	};
	EXPECT_EQ(std::memcmp(r[0] + 60, golden, sizeof golden), 0);

	// Back onto the mover after it moved on.
	m->current_keyframe = 0;
	m->speed = 0.0f;
	m->mover_flags = 0;
	mover_restore_all(r, 1);
	EXPECT_EQ(m->current_keyframe, 1);
	EXPECT_EQ(m->target_keyframe, -1);
	EXPECT_EQ(m->stop_keyframe, 2);
	EXPECT_EQ(m->mover_flags, 0x2003u);
	EXPECT_FLOAT_EQ(m->speed, 3.0f);
	EXPECT_FLOAT_EQ(m->travelled, 1.5f);
}

// What a damaged or swapped file may hold never leaves a mover outside its
// keyframes or with a value that is not a number.
TEST_F(MoverTest, RestoreRefusesWhatTheMoverCannotHold)
{
	Mover *m = mover({{{2, 1, 5}}, {{2, 4, 5}}}, 1, {});
	uint8_t good[1][MOVER_SAVE_RECORD_SIZE];
	m->current_keyframe = 1;
	m->target_keyframe = 0;
	m->speed = 2.0f;
	ASSERT_EQ(mover_save_all(good, 1), 1);
	const float nan = std::nanf("");
	const struct {
		const char *what;
		int offset;
		uint8_t bytes[4];
		int size;
	} cases[] = {
		{"current keyframe beyond the list", 64, {9}, 1},
		{"target keyframe beyond the list", 65, {5}, 1},
		{"negative current keyframe", 64, {0xfe}, 1},
		{"stop keyframe beyond the list", 92, {7, 0, 0, 0}, 4},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		uint8_t r[1][MOVER_SAVE_RECORD_SIZE];
		std::memcpy(r, good, sizeof r);
		std::memcpy(r[0] + c.offset, c.bytes, c.size);
		mover_restore_all(r, 1);
		EXPECT_EQ(m->current_keyframe, 0);
		EXPECT_EQ(m->target_keyframe, -1);
		EXPECT_EQ(m->stop_keyframe, -1);
		EXPECT_EQ(m->speed, 0.0f);
	}
	{
		SCOPED_TRACE("floats that are not numbers");
		uint8_t r[1][MOVER_SAVE_RECORD_SIZE];
		std::memcpy(r, good, sizeof r);
		for (int at : {60, 68, 72, 84, 88})
			std::memcpy(r[0] + at, &nan, 4);
		mover_restore_all(r, 1);
		for (float v : {m->angle, m->elapsed, m->spin_timer, m->travelled, m->speed})
			EXPECT_TRUE(std::isfinite(v));
		EXPECT_EQ(m->current_keyframe, 1);
	}
	{
		SCOPED_TRACE("an unknown uid is skipped");
		uint8_t r[1][MOVER_SAVE_RECORD_SIZE];
		std::memcpy(r, good, sizeof r);
		const int32_t other = 4242;
		std::memcpy(r[0], &other, 4);
		m->current_keyframe = 0;
		mover_restore_all(r, 1);
		EXPECT_EQ(m->current_keyframe, 0);
	}
}

} // namespace
