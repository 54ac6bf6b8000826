#include <cstring>
#include <string>
#include <vector>

#include "ksdk/gr/dlight.h"
#include "ksdk/gr/effect_light.h"
#include "ksdk/gr/gas_region.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/os/console.h"
#include "tests/support/test_support.h"
#include "tests/view3d/view3d_fixture.h"

namespace {

// The view at the origin along +z, far clip at 100, with no regions and no lights.
class Gas : public View3dTest {
protected:
	void SetUp() override
	{
		View3dTest::SetUp();
		gr_3d_light_list_clear();
		dlight_reset_all();
		setup(640, 480, 100.0f);
	}
	void TearDown() override
	{
		gr_3d_light_list_clear();
		dlight_reset_all();
		View3dTest::TearDown();
	}

	static bool visible(const GasRegion *r)
	{
		for (int i = 0; i < gr_3d_visible_light_count(); i++)
			if (gr_3d_visible_light_get(i) == r)
				return true;
		return false;
	}
};

using EffectLights = Gas;

TEST_F(Gas, SphereThicknessIsTheChordOnTheSightLine)
{
	GasRegion *s = gr_3d_light_create({0, 0, 10}, 2.0f, 1.0f, 10, 20, 30);
	GasRegion *behind = gr_3d_light_create({0, 0, -10}, 2.0f, 1.0f, 0, 0, 0);
	gr_3d_lights_for_view();
	ASSERT_TRUE(visible(s));
	EXPECT_FALSE(visible(behind));
	EXPECT_EQ(gr_3d_light_count(), 2);
	EXPECT_FLOAT_EQ(s->scale, 255.0f / 4.0f);
	EXPECT_EQ(s->eye_offset, (Vector3{0, 0, 10}));
	EXPECT_FLOAT_EQ(s->eye_distance, 10.0f);

	// Through the centre from outside: a chord of 4 is 4 x 255 / 4.
	EXPECT_FLOAT_EQ(gr_3d_gas_thickness(s, {0, 0, 20}), 255.0f);
	EXPECT_FLOAT_EQ(gr_3d_gas_thickness(s, {0, 0, 9}), 63.75f);
	EXPECT_EQ(gr_3d_gas_thickness(s, {5, 0, 10}), 0.0f);
	// Denser gas saturates at 255.
	s->density = 3.0f;
	gr_3d_lights_for_view();
	EXPECT_EQ(gr_3d_gas_thickness(s, {0, 0, 20}), 255.0f);
}

TEST_F(Gas, BoxGasThinsTowardsItsTop)
{
	GasRegion *b = gr_3d_light_create_spot({0, 0, 10}, mat_identity, {4, 4, 4}, 0.1f, 1, 2, 3);
	gr_3d_lights_for_view();
	ASSERT_TRUE(visible(b));
	EXPECT_EQ(b->box_min, (Vector3{-2, -2, -2}));
	EXPECT_FLOAT_EQ(b->ramp_slope, -0.25f);
	EXPECT_FLOAT_EQ(b->ramp_offset, 0.5f);
	EXPECT_EQ(b->eye_in_box, (Vector3{0, 0, -10}));

	// The same length of gas near the top face and near the bottom face.
	const float top = gr_3d_gas_thickness(b, {0, 1.9f, 12});
	const float bottom = gr_3d_gas_thickness(b, {0, -1.9f, 12});
	EXPECT_NEAR(top, 10.757f, 0.01f);
	EXPECT_NEAR(bottom, 92.512f, 0.01f);
	// Straight through the middle: 4 units at half strength.
	EXPECT_NEAR(gr_3d_gas_thickness(b, {0, 0, 20}), 51.0f, 1e-3f);
	// A sight line that passes beside the box.
	EXPECT_EQ(gr_3d_gas_thickness(b, {5, 0, 10}), 0.0f);
	EXPECT_EQ(gr_3d_gas_thickness(b, {0, 0, 5}), 0.0f);
}

TEST_F(Gas, BoxKeepsItsOrientation)
{
	// Banked a quarter turn: the box's up axis points along world -x.
	const Matrix3 banked(0.0f, 1.5707964f, 0.0f);
	GasRegion *b = gr_3d_light_create_spot({0, 0, 10}, banked, {4, 4, 4}, 0.1f, 1, 2, 3);
	EXPECT_EQ(b->orientation.uvec, banked.uvec);
	gr_3d_lights_for_view();
	ASSERT_TRUE(visible(b));
	// The thin top of the gas is on the world's -x side now.
	EXPECT_NEAR(gr_3d_gas_thickness(b, {-1.9f, 0, 12}), 10.757f, 0.01f);
	EXPECT_NEAR(gr_3d_gas_thickness(b, {1.9f, 0, 12}), 92.512f, 0.01f);

	// Culling follows the box's axes: a long flat box behind the eye reaches into
	// the view only when turned to lie along the view direction.
	const Matrix3 turned(0.0f, 0.0f, 1.5707964f);
	GasRegion *across = gr_3d_light_create_spot({0, 0, -40}, mat_identity, {100, 1, 1}, 1, 0, 0, 0);
	GasRegion *along = gr_3d_light_create_spot({0, 0, -40}, turned, {100, 1, 1}, 1, 0, 0, 0);
	gr_3d_lights_for_view();
	EXPECT_FALSE(visible(across));
	EXPECT_TRUE(visible(along));
}

TEST_F(Gas, DeleteAndClearEmptyBothLists)
{
	GasRegion *a = gr_3d_light_create({0, 0, 10}, 1, 1, 0, 0, 0);
	GasRegion *b = gr_3d_light_create({0, 0, 20}, 1, 1, 0, 0, 0);
	gr_3d_lights_for_view();
	ASSERT_EQ(gr_3d_visible_light_count(), 2);
	gr_3d_light_delete(a);
	EXPECT_EQ(gr_3d_light_count(), 1);
	EXPECT_EQ(gr_3d_visible_light_count(), 1);
	EXPECT_EQ(gr_3d_visible_light_get(0), b);
	EXPECT_EQ(gr_3d_visible_light_get(1), nullptr);
	EXPECT_EQ(gr_3d_light_get(-1), nullptr);
	gr_3d_light_delete(a); // no longer on the list
	EXPECT_EQ(gr_3d_light_count(), 1);

	gr_3d_light_create_spot({0, 0, 10}, mat_identity, {1, 1, 1}, 1, 0, 0, 0);
	gr_3d_lights_for_view();
	gr_3d_light_list_clear();
	EXPECT_EQ(gr_3d_light_count(), 0);
	EXPECT_EQ(gr_3d_visible_light_count(), 0);
}

TEST_F(EffectLights, DynamicLightTable)
{
	for (int i = 0; i < DLIGHT_MAX; i++)
		ASSERT_EQ(dlight_create({(float)i, 0, 0}, 2.0f, 0.5f, 8.0f, 1, 0.5f, 0.25f), i);
	EXPECT_EQ(dlight_create(vec_zero, 1, 0, 1, 1, 1, 1), -1);
	const DynamicLight *l = dlight_get(7);
	EXPECT_EQ(l->type, DLIGHT_TYPE_POINT);
	EXPECT_EQ(l->position, (Vector3{7, 0, 0}));
	EXPECT_EQ(l->intensity, 2.0f);
	EXPECT_EQ(l->d, 0.5f);
	EXPECT_EQ(l->range, 8.0f);
	EXPECT_EQ(l->green, 0.5f);
	EXPECT_EQ(l->changed, 1);
	EXPECT_EQ(l->orient.w, 1.0f);

	dlight_remove(7);
	dlight_remove(DLIGHT_MAX); // outside the table: nothing
	EXPECT_EQ(dlight_create_typed(vec_zero, 1, 2, 3, 4, 5, 1, 1, 1, 1), 7);
	EXPECT_EQ(dlight_get(7)->type, DLIGHT_TYPE_FLAGGED);
	EXPECT_EQ(dlight_get(7)->b, 3.0f);
	dlight_remove(7);
	EXPECT_EQ(dlight_create_typed(vec_zero, 1, 2, 3, 4, 5, 1, 1, 1, 0), 7);
	EXPECT_EQ(dlight_get(7)->type, DLIGHT_TYPE_OTHER);
	EXPECT_EQ(dlight_get(DLIGHT_MAX), nullptr);

	dlight_reset_all();
	EXPECT_EQ(dlight_create(vec_zero, 1, 0, 1, 1, 1, 1), 0);
}

// Writes effect-light records the way the effect mesh files hold them.
struct LightWriter {
	std::vector<uint8_t> bytes;
	void text(const std::string &s)
	{
		bytes.insert(bytes.end(), s.begin(), s.end());
		bytes.push_back(0);
	}
	void u8(uint8_t v) { bytes.push_back(v); }
	void u32(uint32_t v)
	{
		for (int i = 0; i < 4; i++)
			bytes.push_back((uint8_t)(v >> (8 * i)));
	}
	void f(float v)
	{
		uint32_t bits;
		std::memcpy(&bits, &v, 4);
		u32(bits);
	}
	// A light at (1, 2, 3) with range 9, colour (0.5, 0.25, 1) and the keys given
	// as {x, intensity, flag}: key i has position (x, 0, 0), range 10 + i and
	// colour (i, 0, 0).
	void light(const std::string &name, const std::string &parent, bool bit0, bool bit1,
		   const std::vector<std::vector<float>> &keys)
	{
		text(name);
		text(parent);
		u8(bit0);
		f(1), f(2), f(3);
		f(9), f(77), f(0.5f), f(0.25f), f(1);
		u8(bit1);
		u32((uint32_t)keys.size());
		for (size_t i = 0; i < keys.size(); i++) {
			f(keys[i][0]), f(0), f(0);
			f(10.0f + i), f(keys[i][1]), f((float)i), f(0), f(0);
			u8((uint8_t)keys[i][2]);
		}
	}
	void open(DataStream *s) { s->open_memory(bytes.data(), (int)bytes.size(), "spark.kfx"); }
};

TEST_F(EffectLights, ReadRecordsAndTheirKeys)
{
	EffectLight blank;
	EXPECT_STREQ(blank.name, "Unknown");
	EXPECT_STREQ(blank.parent, "Unknown");
	EXPECT_EQ(blank.key_count, 0);

	LightWriter w;
	w.light("glow", "box-Frame01", true, false, {{0, 1, 0}, {10, 0, 1}});
	w.light(std::string(70, 'n'), "", false, true, {{5, 1, 0}});
	w.light("c", "Frame02", false, false, {});
	w.light("d", "a-b-c", true, true, {});
	EffectLightKey block[4];
	EffectLightKeys keys;
	keys.capacity = 4;
	keys.keys = block;
	DataStream src;
	w.open(&src);

	EffectLight l[4];
	for (EffectLight &e : l)
		e.read(&src, &keys);
	EXPECT_TRUE(src.eof());
	EXPECT_EQ(src.error(), 0);
	EXPECT_EQ(keys.count, 3);

	EXPECT_STREQ(l[0].name, "glow");
	EXPECT_STREQ(l[0].parent, "Frame01");
	EXPECT_EQ(l[0].flags, 1u);
	EXPECT_EQ(l[0].position, (Vector3{1, 2, 3}));
	EXPECT_EQ(l[0].range, 9.0f);
	EXPECT_EQ(l[0].spare, 77.0f);
	EXPECT_EQ(l[0].blue, 1.0f);
	EXPECT_EQ(l[0].key_count, 2);
	EXPECT_EQ(l[0].keys, block);
	EXPECT_EQ(block[1].position.x, 10.0f);
	EXPECT_EQ(block[1].range, 11.0f);
	EXPECT_EQ(block[1].red, 1.0f);
	EXPECT_EQ(block[1].flags, 1u);

	EXPECT_EQ(std::strlen(l[1].name), 64u);
	EXPECT_STREQ(l[1].parent, "Scene Root");
	EXPECT_EQ(l[1].flags, 2u);
	EXPECT_EQ(l[1].keys, block + 2);
	EXPECT_STREQ(l[2].parent, "Frame02");
	EXPECT_EQ(l[2].key_count, 0);
	EXPECT_STREQ(l[3].parent, "b-c");
	EXPECT_EQ(l[3].flags, 3u);
}

TEST_F(EffectLights, MalformedRecordsAreDataFaults)
{
	EffectLightKey block[2];
	EffectLightKeys keys;
	keys.capacity = 2;
	keys.keys = block;

	LightWriter w;
	w.light("glow", "", false, false, {{0, 1, 0}, {1, 1, 0}});
	for (const size_t cut : {(size_t)2, (size_t)20, w.bytes.size() - 1}) {
		LightWriter part;
		part.bytes.assign(w.bytes.begin(), w.bytes.begin() + (long)cut);
		DataStream src;
		part.open(&src);
		EffectLight l;
		keys.count = 0;
		EXPECT_EXIT_CODE(l.read(&src, &keys), 1);
		EXPECT_NE(std::string(console_last_fatal_text()).find("spark.kfx"), std::string::npos);
	}

	// More keys than the effect made room for.
	keys.count = 1;
	DataStream src;
	w.open(&src);
	EffectLight l;
	EXPECT_EXIT_CODE(l.read(&src, &keys), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("2 keys"), std::string::npos);
	EXPECT_EQ(keys.count, 1);
}

TEST_F(EffectLights, InstancesMoveTheirDynamicLightAlongTheTrack)
{
	LightWriter w;
	w.light("glow", "", false, false, {{0, 0, 0}, {10, 1, 1}});
	EffectLightKey block[2];
	EffectLightKeys keys;
	keys.capacity = 2;
	keys.keys = block;
	DataStream src;
	w.open(&src);
	EffectLight rec;
	rec.read(&src, &keys);

	EffectLightInstance inst;
	inst.flags = 5 | EFFECT_LIGHT_DISABLED | EFFECT_LIGHT_POSITION_FIXED;
	EffectLight::init_instance(&inst, &rec);
	EXPECT_EQ(inst.flags, 5u);
	ASSERT_EQ(inst.dlight, 0);
	const DynamicLight *l = dlight_get(0);
	EXPECT_EQ(l->position, (Vector3{1, 2, 3}));
	EXPECT_EQ(l->range, 9.0f);
	EXPECT_EQ(l->red, 0.5f);
	EXPECT_EQ(l->intensity, 1.0f);

	EffectLight::update(&inst, 0.25f, nullptr, nullptr);
	EXPECT_EQ(inst.position, (Vector3{2.5f, 0, 0}));
	EXPECT_EQ(l->position, (Vector3{2.5f, 0, 0}));
	EXPECT_FLOAT_EQ(l->intensity, 0.25f);
	EXPECT_FLOAT_EQ(l->range, 10.25f);
	EXPECT_FLOAT_EQ(l->red, 0.25f);
	EXPECT_TRUE(inst.flags & EFFECT_LIGHT_FROM_KEY);

	// Turned by the effect's orientation, then moved by its offset, which stays.
	const Matrix3 turned(0.0f, 0.0f, 1.5707964f); // +x turns to -z
	const Vector3 offset{0, 100, 0};
	EffectLight::update(&inst, 0.5f, &offset, &turned);
	EXPECT_VEC_NEAR(l->position, (Vector3{0, 100, -5}), 1e-5f);
	EffectLight::update(&inst, 0.5f, nullptr, nullptr);
	EXPECT_EQ(l->position, (Vector3{5, 100, 0}));

	// A time past the track holds its last key; before it, the first.
	EffectLight::update(&inst, 7.0f, nullptr, nullptr);
	EXPECT_EQ(inst.position, (Vector3{10, 0, 0}));
	EffectLight::update(&inst, -3.0f, nullptr, nullptr);
	EXPECT_EQ(inst.position, vec_zero);

	// A fixed position ignores the track; the colour still follows it.
	inst.flags |= EFFECT_LIGHT_POSITION_FIXED;
	EffectLight::update(&inst, 1.0f, nullptr, nullptr);
	EXPECT_EQ(inst.position, vec_zero);
	EXPECT_EQ(inst.red, 1.0f);
	// A disabled instance does nothing.
	inst.flags |= EFFECT_LIGHT_DISABLED;
	EffectLight::update(&inst, 0.0f, nullptr, nullptr);
	EXPECT_EQ(inst.red, 1.0f);

	EffectLight::remove(&inst);
	EXPECT_EQ(inst.dlight, -1);
	EXPECT_EQ(l->type, DLIGHT_TYPE_FREE);

	// With the table full an instance has no light, and updates touch none.
	for (int i = 0; i < DLIGHT_MAX; i++)
		dlight_create(vec_zero, 1, 0, 1, 1, 1, 1);
	EffectLightInstance none;
	EffectLight::init_instance(&none, &rec);
	EXPECT_EQ(none.dlight, -1);
	EffectLight::update(&none, 0.5f, nullptr, nullptr);
	EXPECT_EQ(none.position, (Vector3{5, 0, 0}));
}

} // namespace
