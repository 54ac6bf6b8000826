/*
 * Exercises growable arrays, the mesh fog and depth scales and the shell sort of mesh records by
 * calling each directly on small inputs. The array tests follow capacity, count and order through
 * adding, removing, growing and freeing. The scale functions read global values, so their tests
 * share a fixture that puts those globals back. Where random input is used, the result is compared
 * with a second calculation, fog_byte_reference or std::sort, and the seeds are fixed so that a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "gamesrc/object/physics.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/os/ptrarray.h"

namespace {

// Only the addresses of these elements are used, as distinct pointers to store; their values are
// never read.
int slots[64];

void *slot(int i)
{
	return &slots[i];
}

TEST(PtrArray, GrowsTo16ThenDoublesKeepingOrder)
{
	PtrArray a;
	EXPECT_EQ(a.capacity, 0);
	EXPECT_EQ(a.data, nullptr);

	EXPECT_EQ(a.add(slot(0)), 0);
	EXPECT_EQ(a.capacity, 16);
	for (int i = 1; i < 16; i++)
		EXPECT_EQ(a.add(slot(i)), i);
	EXPECT_EQ(a.capacity, 16);
	// The seventeenth entry no longer fits in 16, so the block doubles to 32.
	EXPECT_EQ(a.add(slot(16)), 16);
	EXPECT_EQ(a.capacity, 32);
	EXPECT_EQ(a.count, 17);
	for (int i = 0; i < 17; i++)
		EXPECT_EQ(a.data[i], slot(i));
}

TEST(PtrArray, InitialCapacityThenTwiceTheCount)
{
	// A capacity of zero allocates nothing, just like the default constructor.
	PtrArray empty(0);
	EXPECT_EQ(empty.data, nullptr);

	PtrArray a(5);
	EXPECT_EQ(a.capacity, 5);
	EXPECT_EQ(a.count, 0);
	for (int i = 0; i < 5; i++)
		a.add(slot(i));
	EXPECT_EQ(a.capacity, 5);
	// The sixth entry finds the block full at 5 and doubles the count to 10. The step to 16
	// applies only to an array that starts with no block.
	a.add(slot(5));
	EXPECT_EQ(a.capacity, 10);
	EXPECT_EQ(a.data[0], slot(0));
	EXPECT_EQ(a.data[5], slot(5));
}

TEST(PtrArray, FindAndRemoveFirstOccurrence)
{
	PtrArray a;
	EXPECT_EQ(a.find(slot(0)), -1);
	EXPECT_EQ(a.find(nullptr), -1);

	// 0 1 2 1 3
	for (int i : {0, 1, 2, 1, 3})
		a.add(slot(i));
	EXPECT_EQ(a.find(slot(1)), 1);
	EXPECT_EQ(a.find(slot(3)), 4);
	EXPECT_EQ(a.find(slot(9)), -1);

	// Removing a pointer that is not stored changes nothing.
	a.remove(slot(9));
	EXPECT_EQ(a.count, 5);

	// Takes out the first match and closes the gap, so 0 1 2 1 3 becomes 0 2 1 3 and the other 1
	// is now found at index 2.
	a.remove(slot(1));
	ASSERT_EQ(a.count, 4);
	const void *expect[] = {slot(0), slot(2), slot(1), slot(3)};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(a.data[i], expect[i]) << i;
	EXPECT_EQ(a.find(slot(1)), 2);

	a.remove(slot(3));
	a.remove(slot(0));
	EXPECT_EQ(a.count, 2);
	EXPECT_EQ(a.data[0], slot(2));
	// Removing entries never shrinks the block.
	EXPECT_EQ(a.capacity, 16);
}

TEST(PtrArray, FreeReleasesAndStartsOver)
{
	PtrArray a(40);
	a.add(slot(0));
	a.free();
	EXPECT_EQ(a.count, 0);
	EXPECT_EQ(a.capacity, 0);
	EXPECT_EQ(a.data, nullptr);
	EXPECT_EQ(a.find(slot(0)), -1);
	// The former capacity of 40 is forgotten: the next add starts again at 16.
	EXPECT_EQ(a.add(slot(1)), 0);
	EXPECT_EQ(a.capacity, 16);
}

// Most fields get a different value derived from n, so a swapped or lost field shows up. For n = 2
// the centre is (2, 3, 4), the radius 20 and the spring length 200.
CollisionSphere sphere(float n)
{
	CollisionSphere s;
	s.centre = {n, n + 1, n + 2};
	s.radius = n * 10;
	s.spring_constant = -1;
	s.spring_length = n * 100;
	return s;
}

void expect_sphere(const CollisionSphere &s, float n)
{
	EXPECT_EQ(s.centre.x, n);
	EXPECT_EQ(s.centre.y, n + 1);
	EXPECT_EQ(s.centre.z, n + 2);
	EXPECT_EQ(s.radius, n * 10);
	EXPECT_EQ(s.spring_constant, -1);
	EXPECT_EQ(s.spring_length, n * 100);
}

TEST(SphereArray, GrowReallocatesToExactlyNKeepingTheCount)
{
	Array<CollisionSphere> a;
	a.grow_sphere(3);
	EXPECT_EQ(a.capacity, 3);
	EXPECT_EQ(a.count, 0);
	for (int i = 0; i < 3; i++)
		a.data[i] = sphere(float(i));
	// Set by hand, because grow_sphere only provides room and does not count the records written
	// into it.
	a.count = 3;

	// Kept only to compare addresses; after the call it must not be read through.
	const CollisionSphere *old = a.data;
	a.grow_sphere(7);
	EXPECT_NE(a.data, old);
	EXPECT_EQ(a.capacity, 7);
	EXPECT_EQ(a.count, 3);
	for (int i = 0; i < 3; i++)
		expect_sphere(a.data[i], float(i));

	// A shrink keeps the first n records, and the count never exceeds the block.
	a.grow_sphere(2);
	EXPECT_EQ(a.capacity, 2);
	EXPECT_EQ(a.count, 2);
	expect_sphere(a.data[0], 0);
	expect_sphere(a.data[1], 1);

	a.grow_sphere(0);
	EXPECT_EQ(a.data, nullptr);
	EXPECT_EQ(a.capacity, 0);
	EXPECT_EQ(a.count, 0);
}

// The fog byte the way the renderers have always made it: the clamped value plus
// 1.5 x 2^23, and the low byte of the float's bits.
uint8_t fog_byte_reference(float scale, float z)
{
	float v = 255.0f - scale * z;
	v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
	// At this size neighbouring floats are exactly 1 apart, so the addition rounds v to a whole
	// number, with halves going to the even one. The low byte of the constant's bits is 0, so the
	// rounded value appears there unchanged: 154.5 gives 154.
	float biased = v + 12582912.0f;
	uint32_t bits;
	std::memcpy(&bits, &biased, sizeof bits);
	return static_cast<uint8_t>(bits & 0xFF);
}

// Tests here overwrite the two global scales freely; the values found before each test are put
// back after it.
class MeshViewScales : public ::testing::Test {
protected:
	void SetUp() override
	{
		saved_fog = mesh_fog_scale;
		saved_depth = mesh_depth_scale;
	}
	void TearDown() override
	{
		mesh_fog_scale = saved_fog;
		mesh_depth_scale = saved_depth;
	}
	float saved_fog = 0, saved_depth = 0;
};

TEST_F(MeshViewScales, FogAlphaClampsAndRoundsToNearestEven)
{
	// The expected byte is 255 - scale * z, clamped and rounded. 2 * 10 leaves 235, 4.25 * 60 is
	// exactly 255 and leaves 0, and both 154.5 and 153.5 round to 154.
	struct Case {
		float scale, z;
		int alpha;
	};
	const Case cases[] = {
		{1.0f, 0.0f, 255},    {1.0f, -40.0f, 255}, // in front of the eye: clamped to 255
		{1.0f, 255.0f, 0},    {1.0f, 1000.0f, 0},  // past the fog end: clamped to 0
		{1.0f, 100.4f, 155},  {1.0f, 100.6f, 154}, // nearest
		{1.0f, 100.5f, 154},  {1.0f, 101.5f, 154}, // halves go to the even byte
		{2.0f, 10.0f, 235},   {0.0f, 5000.0f, 255}, // fog off: scale 0
		{4.25f, 60.0f, 0},
	};
	for (const Case &c : cases) {
		mesh_fog_scale = c.scale;
		EXPECT_EQ(mesh_fog_alpha(c.z), c.alpha) << "scale " << c.scale << " z " << c.z;
	}
	mesh_fog_scale = 1.0f;
	// A NaN depth has a defined result too: the byte is 0.
	EXPECT_EQ(mesh_fog_alpha(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST_F(MeshViewScales, FogAlphaMatchesTheBiasedFloatRule)
{
	std::mt19937 rng(1234);
	// These ranges reach both clamps: a negative z goes above 255, and a scale near 3 with a z
	// near 400 falls far below 0.
	std::uniform_real_distribution<float> zs(-50.0f, 400.0f);
	std::uniform_real_distribution<float> scales(0.0f, 3.0f);
	for (int i = 0; i < 20000; i++) {
		float scale = scales(rng), z = zs(rng);
		mesh_fog_scale = scale;
		ASSERT_EQ(mesh_fog_alpha(z), fog_byte_reference(scale, z)) << "scale " << scale << " z " << z;
	}
}

TEST_F(MeshViewScales, LodScaleUsesTheViewDepthScale)
{
	// Relies on mesh_depth_scale still holding its initial value, which is one reason why the
	// fixture restores it.
	EXPECT_FLOAT_EQ(mesh_lod_scale(2.0f), 2.0f * 0.000588f);
	mesh_depth_scale = 0.5f;
	EXPECT_EQ(mesh_lod_scale(0.25f), 0.125f);
}

std::vector<float> keys_of(const std::vector<MeshSortRecord> &r)
{
	std::vector<float> k;
	for (const MeshSortRecord &e : r)
		k.push_back(e.x);
	return k;
}

TEST(MeshSortShell, LargestKeyFirstWithItemsTravelling)
{
	std::vector<MeshSortRecord> r = {{1, 0, 0, 10}, {3, 0, 0, 30}, {2, 0, 0, 20}};
	mesh_sort_shell(r.data(), int(r.size()), false);
	EXPECT_EQ(keys_of(r), (std::vector<float>{3, 2, 1}));
	EXPECT_EQ(r[0].item, 30);
	EXPECT_EQ(r[1].item, 20);
	EXPECT_EQ(r[2].item, 10);

	// An empty list may come with a null pointer, and a single record must be left as it is.
	mesh_sort_shell(nullptr, 0, false);
	MeshSortRecord one = {5, 0, 0, 1};
	mesh_sort_shell(&one, 1, true);
	EXPECT_EQ(one.item, 1);

	std::mt19937 rng(99);
	std::uniform_int_distribution<int> d(-500, 500);
	std::vector<MeshSortRecord> big;
	for (int i = 0; i < 1000; i++)
		big.push_back({float(d(rng)) * 0.25f, 0, 0, i});
	// Taken before the sort, while big still has its original order.
	std::vector<float> want = keys_of(big);
	std::sort(want.begin(), want.end(), std::greater<float>());
	mesh_sort_shell(big.data(), int(big.size()), false);
	EXPECT_EQ(keys_of(big), want);
	// Every item still sits with its own key.
	std::vector<float> original(1000);
	for (const MeshSortRecord &e : big)
		original[e.item] = e.x;
	// The same seed and range replay the same keys, so original[i] can be checked without having
	// kept a copy.
	std::mt19937 again(99);
	std::uniform_int_distribution<int> d_again(-500, 500);
	for (int i = 0; i < 1000; i++)
		EXPECT_EQ(original[i], float(d_again(again)) * 0.25f) << i;
}

TEST(MeshSortShell, TieRules)
{
	// Each record is x, y, z and item, and swapped says whether item 2 must come first. In
	// tolerant mode a y lead of 1 beats a larger x and a lead of 0.002 is ignored, but with y and
	// z equal even an x lead of 0.001 decides.
	struct Case {
		const char *what;
		MeshSortRecord a, b;
		bool tolerant;
		bool swapped;
	};
	const Case cases[] = {
		{"equal keys stay", {1, 0, 0, 1}, {1, 9, 9, 2}, false, false},
		{"strict: y and z never decide", {1, 0, 0, 1}, {1, 5, 5, 2}, false, false},
		{"tolerant: larger y first", {1, 0, 0, 1}, {1, 1, 0, 2}, true, true},
		{"tolerant: larger z first", {1, 0, 0, 1}, {1, 0, 1, 2}, true, true},
		{"tolerant: y within 0.003 stays", {1, 0, 0, 1}, {1, 0.002f, 0, 2}, true, false},
		{"tolerant: x still decides below 0.003", {1, 0, 0, 1}, {1.001f, 0, 0, 2}, true, true},
		{"tolerant: larger x already first", {2, 0, 0, 1}, {1, 0, 0, 2}, true, false},
		{"tolerant: a clearly larger y moves ahead of a larger x", {2, 0, 0, 1}, {1, 1, 0, 2}, true, true},
	};
	for (const Case &c : cases) {
		MeshSortRecord r[2] = {c.a, c.b};
		mesh_sort_shell(r, 2, c.tolerant);
		EXPECT_EQ(r[0].item, c.swapped ? 2 : 1) << c.what;
	}
}

} // namespace
