// Use-key indicators over a test level: a switch behind a pillar, the sight
// line tested one entry in three each frame, the brackets' colours while the
// switch resets, and the table's limits.
#include <gtest/gtest.h>

#include <vector>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/hud/hud_use.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/os/timer.h"
#include "tests/gr/gr_fixture.h"
#include "tests/support/test_level.h"

namespace {

class HudUseTest : public GrRecordTest {
protected:
	std::unique_ptr<TestLevel> lv;
	Player player;
	Entity *body = nullptr;
	Object *sw = nullptr;
	Trigger *trigger = nullptr;
	Vector3 blocked_eye, clear_eye;

	void SetUp() override
	{
		start();
		gr_view_screen.aspect = 1.0f;
		TestLevelSpec spec;
		spec.rooms = 1;
		spec.pillar = true;
		spec.detail = spec.see_through = spec.liquid = spec.sky = false;
		lv = make_test_level(spec);
		level_globals.solid = lv->solid();
		obj_system_shutdown();
		obj_system_init();
		trigger_init();
		hud_use_indicators_reset();
		player = Player();
		player_local = &player;
		ObjCreateInfo info;
		body = static_cast<Entity *>(obj_create(OBJ_TYPE_ENTITY, -1, -1, &info, 0, nullptr));
		ASSERT_NE(body, nullptr);
		player.entity_handle = body->handle;
		// The switch stands behind the pillar: from straight in front of it
		// the pillar hides it, from further along the wall it does not.
		const Vector3 lo = lv->pillar_lo, hi = lv->pillar_hi;
		ObjCreateInfo si;
		si.pos = {hi.x + 2.0f, 4.0f, (lo.z + hi.z) * 0.5f + 0.5f};
		si.radius = 0.5f;
		sw = obj_create(OBJ_TYPE_CLUTTER, -1, -1, &si, 0, nullptr);
		ASSERT_NE(sw, nullptr);
		sw->pos = si.pos;
		sw->radius = 0.5f;
		sw->set_room(lv->rooms[0]);
		lv->rooms[0]->visited = true;
		blocked_eye = {lo.x - 2.0f, 4.0f, (lo.z + hi.z) * 0.5f};
		clear_eye = {lo.x - 2.0f, 4.0f, hi.z + 4.0f};
		TriggerCreateInfo ti;
		ti.pos = sw->pos;
		ti.radius = 20.0f;
		ti.flags = TF_USE_KEY;
		ti.activation_kind = TRIGGER_BY_ANY;
		ti.resets = -1;
		ti.reset_delay = 2000;
		trigger = trigger_create(ti);
		ASSERT_NE(trigger, nullptr);
		trigger->links.push(sw->handle);
		stand(clear_eye);
		frame_count = 0;
	}

	void TearDown() override
	{
		player_local = nullptr;
		obj_system_shutdown();
		level_globals.solid = nullptr;
		lv.reset();
		frame_count = 0;
		GrRecordTest::TearDown();
	}

	// The player's eye there, looking along +x, the view with it.
	void stand(const Vector3 &eye)
	{
		body->pos = eye;
		body->eye_pos = eye;
		body->eye_orient = mat_identity;
		body->eye_orient.rvec = {0, 0, -1};
		body->eye_orient.fvec = {1, 0, 0};
		body->orient = body->eye_orient;
		gr_setup_3d(eye, body->eye_orient, 90.0f, 0, 1);
	}

	// One frame's brackets: the line draws' vertices, two a line.
	struct Drawn {
		int lines = 0;
		uint32_t argb = 0;
	};
	Drawn frame()
	{
		gr_direct3d_flush();
		log().clear();
		trigger_process_all();
		hud_use_indicators_draw(&player);
		gr_direct3d_flush();
		Drawn d;
		for (const RecordedDraw &r : log().draws) {
			const std::vector<BatchVertex> v = vertices(r);
			d.lines += (int)v.size() / 2;
			if (!v.empty())
				d.argb = v[0].diffuse;
		}
		frame_count++;
		return d;
	}
	static bool green(uint32_t argb) { return argb == 0xff20c020u; }
	static bool red(uint32_t argb) { return argb == 0x80c02020u; }
};

// Only switches show brackets: a lamp the same use trigger lists does not.
// (Before, every clutter a use trigger listed got them.)
TEST_F(HudUseTest, LevelStartListsTheSwitchesOfUseTriggers)
{
	const int classes_before = num_clutter_classes;
	num_clutter_classes = 2;
	clutter_classes[0].flags = CCF_IS_SWITCH;
	clutter_classes[1].flags = 0;
	static_cast<Clutter *>(sw)->class_index = 0;
	ObjCreateInfo li;
	li.pos = sw->pos + Vector3{0, 1, 0};
	Object *lamp = obj_create(OBJ_TYPE_CLUTTER, -1, -1, &li, 0, nullptr);
	ASSERT_NE(lamp, nullptr);
	static_cast<Clutter *>(lamp)->class_index = 1;
	trigger->links.push(lamp->handle);
	TriggerCreateInfo touch;
	touch.pos = sw->pos;
	Trigger *walk_in = trigger_create(touch);
	walk_in->links.push(sw->handle);
	trigger->links.push(body->handle); // not clutter
	hud_use_indicators_level_start();
	num_clutter_classes = classes_before;
	ASSERT_EQ(hud_use_indicator_count(), 1) << "only the use trigger's switch";
	EXPECT_EQ(hud_use_indicator_get(0)->object, sw->handle);
	EXPECT_EQ(hud_use_indicator_get(0)->trigger, trigger->handle);
	num_clutter_classes = 2;
	hud_use_indicators_level_start();
	num_clutter_classes = classes_before;
	EXPECT_EQ(hud_use_indicator_count(), 1) << "a pair is listed once";
}

TEST_F(HudUseTest, SwitchBehindThePillarShowsWithinThreeFramesOfComingIntoSight)
{
	hud_use_indicator_add(sw->handle, trigger->handle);
	EXPECT_EQ(frame().lines, 8) << "green: eight lines";
	stand(blocked_eye);
	int frames = 0;
	while (frame().lines > 0 && frames < 10)
		frames++;
	EXPECT_LE(frames, 2) << "hidden once its sight line is tested";
	EXPECT_EQ(frame().lines, 0);
	stand(clear_eye);
	frames = 0;
	Drawn d;
	while ((d = frame()).lines == 0 && frames < 10)
		frames++;
	EXPECT_LE(frames, 2) << "shown within three frames";
	EXPECT_EQ(d.lines, 8);
	EXPECT_TRUE(green(d.argb)) << std::hex << d.argb;

	// Outside the trigger's sphere, or behind the eye, nothing.
	trigger->radius = 1.0f;
	EXPECT_EQ(frame().lines, 0);
	trigger->radius = 20.0f;
	body->eye_orient.fvec = {-1, 0, 0};
	EXPECT_EQ(frame().lines, 0);
	// Exactly beside the eye (the view still sees it) it shows.
	const Vector3 to = sw->pos - body->eye_pos;
	body->eye_orient.fvec = Vector3{-to.z, 0, to.x} * (1.0f / to.length());
	EXPECT_EQ(frame().lines, 8);
	// A room not drawn this frame hides it.
	lv->rooms[0]->visited = false;
	EXPECT_EQ(frame().lines, 0);
}

TEST_F(HudUseTest, UsedSwitchIsRedWhileItResetsAndGoneAfterItsLastUse)
{
	hud_use_indicator_add(sw->handle, trigger->handle);
	ASSERT_TRUE(trigger_fire(trigger, body->handle, false));
	Drawn d = frame();
	EXPECT_EQ(d.lines, 8);
	EXPECT_TRUE(red(d.argb)) << std::hex << d.argb;
	timestamp_advance(1999);
	EXPECT_TRUE(red(frame().argb));
	timestamp_advance(1);
	EXPECT_TRUE(green(frame().argb)) << "green again after 2000 ms";

	// Its last use takes the brackets away at once.
	trigger->resets = 2;
	ASSERT_TRUE(trigger_fire(trigger, body->handle, false));
	EXPECT_EQ(hud_use_indicator_count(), 0);
	EXPECT_EQ(frame().lines, 0);
}

TEST_F(HudUseTest, TableHoldsThirtyTwoAndRemovesByObject)
{
	for (int i = 0; i < 33; i++)
		hud_use_indicator_add(1000 + i, trigger->handle);
	EXPECT_EQ(hud_use_indicator_count(), MAX_USE_INDICATORS) << "the 33rd is ignored";
	EXPECT_EQ(hud_use_indicator_get(31)->object, 1031);
	hud_use_indicator_remove(1005);
	EXPECT_EQ(hud_use_indicator_count(), 31);
	EXPECT_EQ(hud_use_indicator_get(5)->object, 1006) << "later entries move down";
	hud_use_indicator_remove(4242);
	EXPECT_EQ(hud_use_indicator_count(), 31);
	// Entries of deleted objects stay and draw nothing.
	EXPECT_EQ(frame().lines, 0);
	hud_use_indicators_reset();
	EXPECT_EQ(hud_use_indicator_count(), 0);
}

} // namespace
