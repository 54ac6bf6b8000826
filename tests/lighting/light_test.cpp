// Level lights: creation and release, the change counter and the candidate
// caches, the gathers' bounds, the falloff curves, the light at a point and at
// a mesh vertex, and the receiver list.
#include <cmath>
#include <functional>
#include <string>

#include "g_solid/gsolid.h"
#include "tests/lighting/lighting_fixture.h"

namespace {

const Vector3 ORIGIN{0.0f, 0.0f, 0.0f};

class LightTest : public LightingTest {
protected:
	// A room whose box holds every light of the tests.
	Room room;

	void SetUp() override
	{
		LightingTest::SetUp();
		room.box_min = Vector3{-100.0f, -100.0f, -100.0f};
		room.box_max = Vector3{100.0f, 100.0f, 100.0f};
	}

	static int point(const Vector3 &p, float radius, float r = 1.0f, float g = 1.0f, float b = 1.0f, int falloff = 0)
	{
		return light_create_point(&p, radius, 1.0f, r, g, b, 1, 0, falloff);
	}

	// The diffuse total of the gathered lights at p.
	static Vector3 accumulated(const Vector3 &p, const Vector3 *normal)
	{
		float r = 0.0f, g = 0.0f, b = 0.0f;
		light_accumulate(&r, &g, &b, &p, normal);
		return {r, g, b};
	}
};

TEST_F(LightTest, TubeRadiusLosesATenthButKeepsATenth)
{
	struct Case {
		float given, stored;
	} cases[] = {{0.05f, 0.1f}, {0.1f, 0.1f}, {1.0f, 0.9f}, {-3.0f, 0.1f}};
	const Vector3 a{0, 0, 0}, b{0, 0, 4};
	for (const Case &c : cases) {
		const int i = light_create_tube(&a, &b, c.given, 1.0f, 1, 1, 1, 1, 0, 0);
		ASSERT_GE(i, 0);
		EXPECT_FLOAT_EQ(light_get(i)->radius, c.stored) << c.given;
		EXPECT_FLOAT_EQ(light_get(i)->radius_sq, c.stored * c.stored) << c.given;
	}
}

TEST_F(LightTest, FalloffCurvesAndOutOfRangeFalloffIsClamped)
{
	EXPECT_FLOAT_EQ(light_falloff(0, 5.0f, 10.0f), 0.5f);
	EXPECT_FLOAT_EQ(light_falloff(1, 5.0f, 10.0f), 0.25f);
	EXPECT_NEAR(light_falloff(2, 5.0f, 10.0f), std::sqrt(0.5f), 1e-6f);
	EXPECT_NEAR(light_falloff(3, 5.0f, 10.0f), std::sqrt(0.5f), 1e-6f);
	// Level files supply the falloff; a value past the table is clamped.
	EXPECT_EQ(light_get(point(ORIGIN, 1.0f, 1, 1, 1, 7))->falloff, 3);
	EXPECT_EQ(light_get(point(ORIGIN, 1.0f, 1, 1, 1, -2))->falloff, 0);
}

TEST_F(LightTest, DiffuseLightWithAndWithoutANormal)
{
	const int p = point(Vector3{5, 0, 0}, 10.0f, 1.0f, 0.5f, 0.0f);
	const Vector3 d{0.0f, 1.0f, 0.0f};
	light_create_directional(&d, 1.0f, 0.0f, 0.0f, 1.0f, 1, 0, 0);
	ASSERT_EQ(light_gather_in_sphere(&room, &ORIGIN, 1.0f, true, false), 2);
	// Without a normal: falloff 0.5 x one tenth of the distance 5 = 0.25, and a
	// directional light's 0.25.
	Vector3 c = accumulated(ORIGIN, nullptr);
	EXPECT_FLOAT_EQ(c.x, 0.25f);
	EXPECT_FLOAT_EQ(c.y, 0.125f);
	EXPECT_FLOAT_EQ(c.z, 0.25f);
	// At the light itself a point light gives nothing without a normal.
	c = accumulated(Vector3{5, 0, 0}, nullptr);
	EXPECT_FLOAT_EQ(c.x, 0.0f);
	// With a normal: the cosine, and the directional light only when it faces.
	const Vector3 n{1.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f}, down{0.0f, -1.0f, 0.0f};
	c = accumulated(ORIGIN, &n);
	EXPECT_FLOAT_EQ(c.x, 0.5f);
	EXPECT_FLOAT_EQ(c.z, 0.0f);
	EXPECT_FLOAT_EQ(accumulated(ORIGIN, &up).z, 0.25f);
	EXPECT_FLOAT_EQ(accumulated(ORIGIN, &down).z, 0.0f);
	light_release(p);
}

TEST_F(LightTest, SpotConeAndTubeSegment)
{
	// A spot at (0, 10, 0) pointing down with a 60 degree inner and 90 degree
	// outer cone, radius 20.
	const Vector3 pos{0, 10, 0}, down{0, -1, 0}, up{0, 1, 0};
	light_create_spot(&pos, &down, 1.0471976f, 1.5707964f, 20.0f, 1.0f, 1, 1, 1, 1, 0, 0.0f, 0, 0);
	light_gather_in_sphere(&room, &ORIGIN, 1.0f, true, false);
	EXPECT_NEAR(accumulated(ORIGIN, &up).x, 0.5f, 1e-5f) << "on the axis: the falloff only";
	EXPECT_FLOAT_EQ(accumulated(Vector3{30, 0, 0}, &up).x, 0.0f) << "out of reach";
	EXPECT_FLOAT_EQ(accumulated(Vector3{11, 0, 0}, &up).x, 0.0f) << "outside the outer cone";
	const float edge = accumulated(Vector3{7.5f, 0, 0}, &up).x;
	EXPECT_GT(edge, 0.0f) << "between the cones";
	EXPECT_LT(edge, 0.3f);
	float inner, outer;
	light_get_cone(light_create_point(&pos, 1.0f, 1.0f, 1, 1, 1, 1, 0, 0), &inner, &outer);
	EXPECT_EQ(inner, 0.0f);
	EXPECT_FLOAT_EQ(outer, 6.2831855f);

	light_init();
	const Vector3 a{-10, 2, 0}, b{10, 2, 0};
	light_create_tube(&a, &b, 4.1f, 1.0f, 1, 1, 1, 1, 0, 0);
	light_gather_in_sphere(&room, &ORIGIN, 0.5f, true, false);
	// The nearest point of the segment is 2 away: (4 - 2) / 4, with no normal term.
	EXPECT_FLOAT_EQ(accumulated(Vector3{7, 0, 0}, &down).x, 0.5f);
	EXPECT_FLOAT_EQ(accumulated(Vector3{14, 0, 0}, nullptr).x, 0.0f) << "beyond the end";
}

TEST_F(LightTest, SphereGatherIsStrictBoxGatherIsInclusive)
{
	point(Vector3{10, 0, 0}, 2.0f);
	EXPECT_EQ(light_gather_in_sphere(&room, &ORIGIN, 8.0f, true, false), 0) << "distance equals the radii";
	EXPECT_EQ(light_gather_in_sphere(&room, &ORIGIN, 8.001f, true, false), 1);
	const Vector3 lo{-1, -1, -1}, hi{8, 1, 1}, hi_short{7.99f, 1, 1};
	EXPECT_EQ(light_gather_in_box(&room, &lo, &hi, true, false), 1) << "exactly the radius outside the box";
	EXPECT_EQ(light_gather_in_box(&room, &lo, &hi_short, true, false), 0);
	// Without a room nothing is found, and the list is valid and empty.
	EXPECT_EQ(light_gather_in_sphere(nullptr, &ORIGIN, 100.0f, true, false), 0);
	EXPECT_TRUE(light_gathered_valid());
}

TEST_F(LightTest, WhatIsNeverGathered)
{
	const int dark = point(ORIGIN, 5.0f, 0.0f, 0.0f, 0.0f);
	const int off = point(ORIGIN, 5.0f);
	light_set_on(off, 0);
	const int stat = light_create_point(&ORIGIN, 5.0f, 1.0f, 1, 1, 1, 0, 0, 0);
	EXPECT_EQ(light_gather_in_sphere(&room, &ORIGIN, 1.0f, true, true), 0)
		<< "black, switched off, and static lights are not on the walked list";
	light_set_color(dark, 1.0f, 0.2f, 0.0f, 0.0f);
	light_set_on(off, 1);
	EXPECT_EQ(light_gather_in_sphere(&room, &ORIGIN, 1.0f, true, false), 2);
	EXPECT_EQ(light_gather_in_sphere(&room, &ORIGIN, 1.0f, false, true), 0);
	// The dynamic-lights option off: nothing in play.
	light_set_dynamic_lights(0);
	EXPECT_EQ(light_gather_in_sphere(&room, &ORIGIN, 1.0f, true, true), 0);
	light_set_dynamic_lights(1);
	// Lighting off: the gather leaves the list as it was; the light at a point is white.
	light_gather_in_sphere(&room, &ORIGIN, 1.0f, true, false);
	light_disable();
	EXPECT_EQ(light_gather_in_sphere(&room, &ORIGIN, 1.0f, true, false), 0);
	EXPECT_EQ(light_num_gathered(), 2);
	float r = 0.0f, g = 0.0f, b = 0.0f;
	light_accumulate(&r, &g, &b, &ORIGIN, nullptr);
	EXPECT_EQ(r + g + b, 3.0f);
	uint8_t c[3] = {1, 1, 1};
	const Vector3 n{0, 0, 1};
	EXPECT_EQ(light_calc_vertex_colors(&ORIGIN, &n, c, 1.0f, 0.5f, 1), 0);
	EXPECT_EQ(c[0] + c[1] + c[2], 0);
	light_enable();
	(void)stat;
}

TEST_F(LightTest, PointColourScaleRules)
{
	light_set_ambient(0.3f, 0.3f, 0.3f);
	// Gives (0.5, 0.25, 0) without a normal at distance 5 of radius 10 x 4 intensity.
	point(Vector3{5, 0, 0}, 10.0f, 2.0f, 1.0f, 0.0f);
	light_gather_in_sphere(&room, &ORIGIN, 1.0f, true, false);
	struct Case {
		bool ambient;
		float scale;
		int r, g, b;
	} cases[] = {
		{false, -1.0f, 127, 63, 0},  // normalised total as it is
		{false, 0.5f, 76, 76, 76},   // raised to the ambient even when left out
		{false, 2.0f, 255, 127, 0},  // capped at 255
		{true, -1.0f, 204, 140, 76}, // with ambient, below 1: unchanged
		{true, 2.0f, 255, 255, 153}, // (0.8, 0.55, 0.3) x 2 capped
	};
	for (const Case &c : cases) {
		uint8_t r, g, b;
		light_calc_point_color(&r, &g, &b, c.ambient, &ORIGIN, nullptr, c.scale);
		EXPECT_EQ(int(r), c.r) << c.ambient << " " << c.scale;
		EXPECT_EQ(int(g), c.g) << c.ambient << " " << c.scale;
		EXPECT_EQ(int(b), c.b) << c.ambient << " " << c.scale;
	}
	// A total above 1 is scaled down so its brightest channel is 1.
	point(Vector3{5, 0, 0}, 10.0f, 8.0f, 2.0f, 0.0f);
	light_gather_in_sphere(&room, &ORIGIN, 1.0f, true, false);
	uint8_t r, g, b;
	light_calc_point_color(&r, &g, &b, false, &ORIGIN, nullptr, -1.0f);
	EXPECT_EQ(int(r), 255);
	EXPECT_EQ(int(g), 76); // the total (2.5, 0.75, 0) over 2.5
}

TEST_F(LightTest, ReleaseAfterAddRefFreesAtOnceAndAFullPoolChangesNothing)
{
	const int i = point(ORIGIN, 1.0f);
	light_add_ref(i);
	EXPECT_EQ(light_num_in_use(), 1);
	light_release(i);
	EXPECT_EQ(light_num_in_use(), 0);
	EXPECT_EQ(light_get(i)->type, LIGHT_FREE);
	EXPECT_EQ(point(ORIGIN, 1.0f), i) << "the lowest free slot again";

	for (int k = 1; k < MAX_LIGHTS; k++)
		ASSERT_EQ(point(ORIGIN, 1.0f), k);
	const int before = light_change_count();
	EXPECT_EQ(point(ORIGIN, 1.0f), -1);
	const Vector3 d{0, -1, 0};
	EXPECT_EQ(light_create_directional(&d, 1.0f, 1, 1, 1, 0, 0, 0), -1);
	EXPECT_EQ(light_change_count(), before);
	EXPECT_EQ(light_num_in_use(), MAX_LIGHTS);
}

TEST_F(LightTest, WhichEditsMoveTheChangeCounter)
{
	const Vector3 p{1, 2, 3}, d{0, 0, 1};
	const int dyn = point(ORIGIN, 4.0f);
	const int stat = light_create_point(&ORIGIN, 4.0f, 1.0f, 1, 1, 1, 0, 0, 0);
	const int spot = light_create_spot(&ORIGIN, &d, 0.5f, 1.0f, 5.0f, 1.0f, 1, 1, 1, 1, 0, 0.0f, 0, 0);
	struct Case {
		const char *edit;
		std::function<void()> run;
		int bumps;
	} cases[] = {
		{"move", [&] { light_move(dyn, &p); }, 1},
		{"move end", [&] { light_move_end(dyn, &p); }, 1},
		{"switch", [&] { light_set_on(dyn, 1); }, 1},
		{"radius", [&] { light_set_radius(dyn, 3.0f); }, 1},
		{"direction", [&] { light_set_dir(spot, &d); }, 1},
		{"direction of a point light", [&] { light_set_dir(dyn, &d); }, 0},
		{"cone", [&] { light_set_cone(spot, 0.2f, 0.4f); }, 1},
		{"colour of a static light", [&] { light_set_color(stat, 1.0f, 0.5f, 0.5f, 0.5f); }, 1},
		{"colour of a dynamic light", [&] { light_set_color(dyn, 1.0f, 0.5f, 0.5f, 0.5f); }, 0},
		{"dynamic flag", [&] { light_set_dynamic(stat, 1); }, 0},
		{"shadow mode", [&] { light_set_shadow_mode(dyn, 2); }, 0},
		{"reference", [&] { light_add_ref(dyn); }, 0},
		{"ambient", [&] { light_set_ambient(1, 1, 1); }, 1},
		{"creation", [&] { point(ORIGIN, 1.0f); }, 1},
		{"release that frees", [&] { light_release(point(ORIGIN, 1.0f)); }, 2},
	};
	for (const Case &c : cases) {
		const int before = light_change_count();
		c.run();
		EXPECT_EQ(light_change_count() - before, c.bumps) << c.edit;
	}
}

TEST_F(LightTest, CandidateCachesFollowTheChangeCounter)
{
	Room far;
	far.box_min = Vector3{50, 0, 0};
	far.box_max = Vector3{60, 10, 10};
	const int i = point(ORIGIN, 4.0f);
	EXPECT_EQ(light_room_candidates(&far)->count, 0);
	// A dynamic light's colour leaves the caches alone; a move rebuilds them.
	const int stamp = far.light_change_stamp;
	light_set_color(i, 1.0f, 0, 1, 0);
	EXPECT_EQ(light_room_candidates(&far)->count, 0);
	EXPECT_EQ(far.light_change_stamp, stamp);
	const Vector3 near{47, 5, 5};
	light_move(i, &near);
	EXPECT_EQ(light_room_candidates(&far)->count, 1);
	// The solid's cache works the same way, over the solid's box.
	GSolid solid;
	solid.box_min = far.box_min;
	solid.box_max = far.box_max;
	EXPECT_EQ(light_gather_for_solid(&solid, true, false), 1);
	const Vector3 away{0, 0, 0};
	light_move(i, &away);
	EXPECT_EQ(light_gather_for_solid(&solid, true, false), 0);
}

TEST_F(LightTest, LocalFrameCopies)
{
	const Vector3 d{1, 0, 0}, e1{10, 0, 0}, e2{10, 0, 5};
	point(Vector3{11, 0, 0}, 5.0f);
	light_create_tube(&e1, &e2, 2.0f, 1.0f, 1, 1, 1, 1, 0, 0);
	const Vector3 dir{0, 0, 1};
	light_create_directional(&dir, 1.0f, 1, 1, 1, 1, 0, 0);
	ASSERT_EQ(light_gather_in_sphere(&room, &e1, 2.0f, true, false), 3);
	// A local frame at (10, 0, 0) turned a quarter about y: its right is world -z,
	// its forward world +x.
	gr_view.depth = 1;
	gr_view.local_pos = e1;
	gr_view.local_orient.rvec = Vector3{0, 0, -1};
	gr_view.local_orient.uvec = Vector3{0, 1, 0};
	gr_view.local_orient.fvec = Vector3{1, 0, 0};
	EXPECT_EQ(light_transform_gathered(), 3);
	const Light *p = light_gathered_record(0), *t = light_gathered_record(1), *s = light_gathered_record(2);
	EXPECT_EQ(p->local_pos, (Vector3{0, 0, 1}));
	EXPECT_EQ(t->local_pos, (Vector3{0, 0, 0}));
	EXPECT_EQ(t->local_end_pos, (Vector3{-5, 0, 0}));
	EXPECT_EQ(s->local_pos, (Vector3{-1, 0, 0})) << "directions turn without moving";
	Vector3 pos;
	float radius, r, g, b;
	int dynamic;
	light_get_gathered(0, &pos, &radius, &r, &g, &b, &dynamic);
	EXPECT_EQ(pos, (Vector3{0, 0, 1}));
	EXPECT_EQ(dynamic, 1);
	(void)d;
}

TEST_F(LightTest, HighlightsAndSphereMapping)
{
	gr_view.eye = Vector3{0, 0, -10};
	const Vector3 n{0, 0, -1}, v{0, 0, 0};
	point(Vector3{0, 0, -5}, 10.0f, 1.0f, 0.5f, 0.25f);
	light_gather_in_sphere(&room, &v, 1.0f, true, false);
	uint8_t c[3];
	// The reflection runs straight at the eye: s = 1, attenuation 0.5, x 0.5.
	EXPECT_EQ(light_calc_vertex_colors(&v, &n, c, 2.0f, 0.5f, 1), 1);
	EXPECT_EQ(int(c[0]), 127);
	EXPECT_EQ(int(c[1]), 63);
	EXPECT_EQ(light_calc_vertex_colors(&v, &n, c, 2.0f, 0.5f, 0), 0) << "dynamic lights left out";
	EXPECT_EQ(int(c[0]), 0);
	const Vector3 away{0, 0, 1};
	EXPECT_EQ(light_calc_vertex_colors(&v, &away, c, 2.0f, 0.5f, 1), 0) << "the light behind the surface";

	float u = 0.0f, w = 0.0f;
	light_calc_sphere_map_uv(&u, &w, &v, &n);
	EXPECT_FLOAT_EQ(u, 0.25f);
	EXPECT_FLOAT_EQ(w, 0.5f);
}

TEST_F(LightTest, ReceiverListStaysLinked)
{
	GSolid a, b, c;
	LightReceiver *head = nullptr;
	light_receiver_add(&a, nullptr, nullptr); // no list set: nothing
	light_receivers_set(&a, &head);
	EXPECT_EQ(head, nullptr);
	for (GSolid *s : {&a, &b, &c})
		light_receiver_add(s, nullptr, nullptr);
	ASSERT_NE(head, nullptr);
	EXPECT_EQ(head->solid, &a);
	EXPECT_EQ(head->prev->solid, &c);
	light_receiver_remove(&a);
	EXPECT_EQ(head->solid, &b) << "the head passes to its successor";
	EXPECT_EQ(head->next->solid, &c);
	EXPECT_EQ(head->next->next, head);
	light_receiver_remove(&c);
	light_receiver_remove(&b);
	EXPECT_EQ(head, nullptr);
	light_receiver_add(&a, nullptr, nullptr);
	light_receiver_add(&b, nullptr, nullptr);
	light_receivers_free();
	EXPECT_EQ(head, nullptr);
	light_receivers_set(nullptr, nullptr);
}

} // namespace
