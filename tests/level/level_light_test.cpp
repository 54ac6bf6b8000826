// Level lights: the record layouts by file version, one engine light per
// type, the blink with its periods, the fade, switching and lookup by uid.
#include <cmath>
#include <functional>

#include "g_solid/light.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "tests/level/level_fixture.h"

namespace {

class LevelLightTest : public LevelTest {
protected:
	void SetUp() override
	{
		LevelTest::SetUp();
		light_enable();
		light_init();
	}
	LevelLight *light(int i) { return static_cast<LevelLight *>(level_globals.lights.at(i)); }
	// The engine light's intensity (its red channel over a red of 1).
	static float intensity(const LevelLight *l)
	{
		float i, r, g, b;
		light_get_color(l->engine_light, &i, &r, &g, &b);
		return r;
	}
};

TEST_F(LevelLightTest, RecordLayoutsByVersion)
{
	struct Case {
		uint32_t version;
		std::function<void(LevelWriter::Light &)> change;
		std::function<void(const LevelLight &)> check;
	} cases[] = {
		{200,
		 [](LevelWriter::Light &l) {
			 l.type = 2;
			 l.mode = 4;
			 l.fade = true;
			 l.shadow2 = true;
			 l.flag_a = true;
		 },
		 [](const LevelLight &l) {
			 EXPECT_EQ(l.type, 2);
			 EXPECT_EQ(l.mode, 4);
			 EXPECT_TRUE(l.fade);
			 EXPECT_TRUE(l.shadow2);
			 // Records of this chunk always clear flag A.
			 EXPECT_FALSE(l.flag_a);
			 EXPECT_FLOAT_EQ(l.red, 1.0f);
			 EXPECT_FLOAT_EQ(l.green, 128 / 255.0f);
			 EXPECT_EQ(l.spot_value, 0.5f);
			 EXPECT_EQ(l.falloff, 1);
			 EXPECT_EQ(l.off_time, 0.5f);
			 EXPECT_EQ(light_get_shadow_mode(l.engine_light), 2);
		 }},
		// Plain type and mode ints, the colour twice (the second wins) and
		// the radius in two parts.
		{97,
		 [](LevelWriter::Light &l) {
			 l.type = 3;
			 l.mode = 1;
			 l.radius = 6.0f;
			 l.radius_extra = 1.5f;
		 },
		 [](const LevelLight &l) {
			 EXPECT_EQ(l.type, 3);
			 EXPECT_EQ(l.mode, 1);
			 EXPECT_EQ(l.red, 0.0f);
			 EXPECT_EQ(l.green, 1.0f);
			 EXPECT_EQ(l.radius, 7.5f);
			 EXPECT_EQ(l.spot_value, 0.0f);
			 EXPECT_EQ(l.falloff, 0);
			 EXPECT_TRUE(l.on);
		 }},
		// Before 106 a light is always on, whatever its flags.
		{105, [](LevelWriter::Light &l) { l.on = false; }, [](const LevelLight &l) { EXPECT_TRUE(l.on); }},
		{106, [](LevelWriter::Light &l) { l.on = false; },
		 [](const LevelLight &l) {
			 EXPECT_FALSE(l.on);
			 EXPECT_FALSE(light_is_on(l.engine_light));
		 }},
		// The old layout: a state text, start and end distances.
		{66,
		 [](LevelWriter::Light &l) {
			 l.state = "OFF";
			 l.start_distance = 3.0f;
			 l.end_distance = 10.0f;
		 },
		 [](const LevelLight &l) {
			 EXPECT_EQ(l.mode, 1);
			 EXPECT_EQ(l.type, 1);
			 EXPECT_EQ(l.radius, 3.0f);
			 EXPECT_EQ(l.old_range, 7.0f);
			 EXPECT_GE(l.engine_light, 0);
		 }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.version);
		LevelWriter w;
		w.version = c.version;
		w.geometry();
		LevelWriter::Light l;
		l.uid = 40;
		l.pos[1] = 2.0f;
		c.change(l);
		w.lights({l});
		ASSERT_EQ(load(w.bytes()), 0) << error;
		ASSERT_EQ(level_globals.lights.count, 1);
		LevelLight *got = light(0);
		EXPECT_EQ(got->uid, 40);
		EXPECT_EQ(got->pos.y, 2.0f);
		EXPECT_STREQ(got->script_name.c_str(), "light");
		EXPECT_TRUE(got->keep);
		c.check(*got);
		level_unload();
		light_init();
	}
}

TEST_F(LevelLightTest, OneEngineLightPerTypeAndTheSecondChunkAddsNothing)
{
	LevelWriter w;
	w.geometry();
	std::vector<LevelWriter::Light> records;
	for (int type = 1; type <= 4; type++) {
		LevelWriter::Light l;
		l.uid = type;
		l.type = type;
		l.pos[0] = 1.0f;
		l.right[0] = 0, l.right[2] = 1;
		l.forward[0] = 1, l.forward[2] = 0;
		records.push_back(l);
	}
	w.lights(records).lights(records, 0x4000000);
	ASSERT_EQ(load(w.bytes()), 0) << error;
	ASSERT_EQ(level_globals.lights.count, 4);
	EXPECT_EQ(light_num_in_use(), 3);
	Light *point = light_get(light(0)->engine_light);
	ASSERT_TRUE(point);
	EXPECT_EQ(point->falloff, 1);
	Light *spot = light_get(light(1)->engine_light);
	ASSERT_TRUE(spot);
	Vector3 dir = light_get_dir(light(1)->engine_light);
	EXPECT_NEAR(dir.x, 1.0f, 1e-6);
	float inner, outer;
	light_get_cone(light(1)->engine_light, &inner, &outer);
	EXPECT_NEAR(inner, 30.0f * 3.14159265f / 180.0f, 1e-5);
	EXPECT_NEAR(outer, 40.0f * 3.14159265f / 180.0f, 1e-5);
	// A tube spans the tube length along the right row, centred on the light.
	const int tube = light(2)->engine_light;
	EXPECT_NEAR(light_get_pos(tube).z, 2.0f, 1e-6);
	EXPECT_NEAR(light_get_end(tube).z, -2.0f, 1e-6);
	EXPECT_EQ(light(3)->engine_light, -1);

	EXPECT_EQ(level_find_light_by_uid(3), light(2));
	EXPECT_EQ(level_find_light_by_uid(99), nullptr);
	EXPECT_EQ(level_light_engine_handle_by_uid(1), light(0)->engine_light);
	EXPECT_EQ(level_light_engine_handle_by_uid(99), -1);
	level_light_set_on(light(0), false);
	EXPECT_FALSE(light(0)->on);
	EXPECT_FALSE(light_is_on(light(0)->engine_light));
}

// Steps of 1/64 s (exact in binary): the seconds each finished phase lasted.
std::vector<float> phases(LevelLight &l, float seconds)
{
	const float dt = 1.0f / 64.0f;
	std::vector<float> out;
	int in_phase = 0;
	uint8_t lit = l.lit;
	for (int i = 0; i < (int)(seconds * 64.0f); i++) {
		level_light_update_flicker(&l, dt);
		in_phase++;
		if (l.lit != lit) {
			out.push_back(in_phase * dt);
			in_phase = 0;
			lit = l.lit;
		}
	}
	return out;
}

TEST_F(LevelLightTest, BlinkPeriods)
{
	struct Case {
		int mode;
		float on_time, off_time;
		std::vector<float> expected;
	} cases[] = {
		{4, 1.0f, 0.5f, {1.0f, 0.5f, 1.0f, 0.5f}},
		{3, 1.0f, 0.5f, {0.5f, 1.0f, 0.5f, 1.0f}},
		// Phases never get shorter than a tenth of a second: seven steps.
		{4, 0.05f, 0.05f, {7 / 64.0f, 7 / 64.0f, 7 / 64.0f, 7 / 64.0f}},
	};
	for (const Case &c : cases) {
		LevelLight l;
		l.mode = c.mode;
		l.on_time = c.on_time;
		l.off_time = c.off_time;
		level_light_make_engine_light(&l);
		std::vector<float> got = phases(l, 3.0f);
		got.resize(std::min(got.size(), c.expected.size()));
		EXPECT_EQ(got, c.expected) << "mode " << c.mode << " on " << c.on_time;
		EXPECT_GE(l.period, 0.1f);
	}
	// Steady lights and a switched-off blinking light do not change.
	for (int mode : {1, 2}) {
		LevelLight l;
		l.mode = mode;
		l.on_time = l.off_time = 0.1f;
		level_light_make_engine_light(&l);
		EXPECT_TRUE(phases(l, 1.0f).empty());
	}
	LevelLight off;
	off.mode = 4;
	off.on_time = off.off_time = 0.1f;
	level_light_make_engine_light(&off);
	level_light_set_on(&off, false);
	EXPECT_TRUE(phases(off, 1.0f).empty());
}

TEST_F(LevelLightTest, FadeDimsThroughThePhaseThenSnaps)
{
	LevelLight l;
	l.mode = 4;
	l.fade = 1;
	l.red = l.green = l.blue = 1.0f;
	l.on_intensity = 1.0f;
	l.off_intensity = 0.2f;
	l.on_time = 1.0f;
	l.off_time = 1.0f;
	level_light_make_engine_light(&l);
	ASSERT_GE(l.engine_light, 0);
	EXPECT_FLOAT_EQ(intensity(&l), 1.0f);
	level_light_update_flicker(&l, 0.25f);
	EXPECT_NEAR(intensity(&l), 0.8f, 1e-5);
	level_light_update_flicker(&l, 0.5f);
	EXPECT_NEAR(intensity(&l), 0.4f, 1e-5);
	// The end of the on phase: the off intensity at once, then up again.
	level_light_update_flicker(&l, 0.25f);
	EXPECT_FALSE(l.lit);
	EXPECT_NEAR(intensity(&l), 0.2f, 1e-5);
	level_light_update_flicker(&l, 0.5f);
	EXPECT_NEAR(intensity(&l), 0.6f, 1e-5);
}

TEST_F(LevelLightTest, CountBeyondThePayloadFailsTheLoad)
{
	LevelWriter w;
	w.geometry();
	w.lights({LevelWriter::Light()});
	w.chunks.back().payload[2] = 0x10;
	EXPECT_EQ(load(w.bytes()), -1);
	EXPECT_NE(error.find("chunk 0x300"), std::string::npos) << error;
}

} // namespace
