// Skeletal animation files: the pool, loading in place, and evaluation of
// weights, rotations, translations and morph keys, including files that lie
// about their offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ksdk/ca/anim.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/support/bca_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace bca;

// Exercises the skeletal animation pool and its evaluators with small files that the tests build
// in memory and write to a temporary directory. one() is the usual path: it writes walk.bca,
// mounts the directory, claims a pool slot by name and loads it, and the test then queries
// weights, rotations, translations or morphs through that slot. The slots live in one global pool,
// so the fixture starts it before each test and empties it afterwards. Tests that load several
// files in a loop must release the slot and run the exit handlers between rounds, because one()
// reuses the same name.
class Anims : public ::testing::Test {
protected:
	TempDir dir;

	void SetUp() override { anim_pool_init(); }
	void TearDown() override
	{
		anim_pool_free_all();
		plat_run_exit_handlers();
	}
	void put(const std::string &name, const Bytes &bytes) { dir.write(name, bytes); }
	void mount()
	{
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".bca", 0);
	}
	// The slot of a file holding bytes, loaded.
	int one(const Bytes &bytes)
	{
		put("walk.bca", bytes);
		mount();
		const int slot = anim_add_use("walk");
		// The result is dropped on purpose: a refused file still yields its named slot, and the
		// tests for bad files ask for the data again to see whether it loaded.
		anim_get_data(slot);
		return slot;
	}
};

// Reads four bytes in host order. The copy avoids an unaligned or wrongly typed read from a byte
// buffer; the caller must keep at + 4 within b.
int32_t word(const Bytes &b, size_t at)
{
	int32_t v;
	std::memcpy(&v, b.data() + at, 4);
	return v;
}

TEST_F(Anims, WriterLayoutIsPinned)
{
	BcaWriter w;
	w.tracks.resize(2);
	w.tracks[0].rotations = {turn(0, 0, 1, 0, 0)};
	w.tracks[0].translations = {{0, {1, 2, 3}, {}, {}}};
	w.morph.vertices = {5};
	w.morph.times = {0};
	w.morph.keys = {{{0, 0, 0}}};
	const Bytes b = w.bytes();
	// Two offsets after the 80-byte header; the first track of 8 + 16 + 40 bytes.
	EXPECT_EQ(word(b, 80), 88);
	// 88 + 64 = 152. The second track has no keys, so it takes only its 8-byte head and the morph
	// vertex list follows at 160.
	EXPECT_EQ(word(b, 84), 152);
	EXPECT_EQ(word(b, 72), 160);
	// The list holds one 16-bit vertex number, so the key data starts two bytes on, with no
	// padding to a word boundary.
	EXPECT_EQ(word(b, 76), 162);
	// After the list come 4 bytes for the one time, 24 for the min and max vectors and 3 for the
	// single vertex of the single key, one byte an axis.
	EXPECT_EQ(b.size(), 162u + 4 + 24 + 3);
}

TEST_F(Anims, BoneWeightsEaseInAndOutOfOneShots)
{
	BcaWriter w;
	w.ease_in = 480;
	w.ease_out = 960;
	// The second weight is tiny but not zero; it must still read back as exactly 0.
	w.tracks = {weighted(1.0f), weighted(0.000005f), weighted(0.5f)};
	const int a = one(w.bytes());
	struct Case {
		int bone, t;
		bool looping;
		float weight;
	};
	// The animation runs from 0 to 4800. Time 240 is half of the 480 ease-in, and 4320 is 480
	// before the end, half of the 960 ease-out. Bone 2 multiplies both factors: 0.5 * 0.5 = 0.25
	// at 240. Looping ignores the easing and the end, so 4801 still gives 1, while bones without a
	// track give 0.
	const Case cases[] = {
		{0, 240, false, 0.5f}, {0, 2400, false, 1.0f}, {0, 4320, false, 0.5f}, {0, 4801, false, 0.0f},
		{0, -1, false, 0.0f},  {0, 4801, true, 1.0f},  {1, 2400, true, 0.0f},  {2, 240, false, 0.25f},
		{2, 2400, false, 0.5f}, {7, 2400, true, 0.0f}, {-1, 2400, true, 0.0f},
	};
	for (const Case &c : cases)
		EXPECT_FLOAT_EQ(anim_bone_weight(a, c.bone, c.t, c.looping), c.weight) << c.bone << " at " << c.t;
	EXPECT_EQ(anim_start_time(a), 0);
	EXPECT_EQ(anim_end_time(a), 4800);
}

TEST_F(Anims, EaseCurve)
{
	struct Case {
		float u, a, b, eased;
	};
	// The values fit a speed that climbs over the first a, holds, and falls over the last b. With
	// a = b = 0.25 the top speed is 1 / (1 - 0.125 - 0.125) = 4/3, so at u = 0.25 the distance
	// covered is half of 0.25 * 4/3, which is 1/6. With a = b = 0 the curve is a straight line.
	const Case cases[] = {
		{0.25f, 0.25f, 0.25f, 1.0f / 6}, {0.5f, 0.25f, 0.25f, 0.5f}, {0.9f, 0.25f, 0.25f, 1 - 0.01f / 0.375f},
		{0.5f, 0, 0, 0.5f},             {0.0f, 0.5f, 0.5f, 0.0f},   {1.0f, 0.5f, 0.5f, 1.0f},
		// a + b above 1 is scaled down: as a = b = 0.5.
		{0.25f, 1.0f, 1.0f, 0.125f},
	};
	for (const Case &c : cases)
		EXPECT_NEAR(anim_ease(c.u, c.a, c.b), c.eased, 1e-6f) << c.u << " " << c.a << " " << c.b;
}

TEST_F(Anims, RotationsBetweenKeys)
{
	const float quarter = float(M_PI) / 2;
	BcaWriter w;
	w.tracks.resize(3);
	w.tracks[0].rotations = {turn(100, 0, 1, 0, quarter)};
	w.tracks[1].rotations = {turn(0, 0, 1, 0, 0), turn(4800, 0, 1, 0, quarter)};
	w.tracks[2].rotations = w.tracks[1].rotations;
	// Both parts shape the one span between the two keys: the first key's ease_from at its start,
	// the second key's ease_to at its end.
	w.tracks[2].rotations[0].ease_from = 0.25f;
	w.tracks[2].rotations[1].ease_to = 0.25f;
	const int a = one(w.bytes());
	auto angle_y = [&](int bone, int t) {
		Quaternion q;
		anim_eval_rotation(a, bone, t, &q);
		EXPECT_NEAR(q.x, 0.0f, 1e-4f);
		// This recovers the angle only for a turn purely about y, which is why x is checked first.
		return 2 * std::atan2(q.y, q.w);
	};
	// One key: that rotation at every time.
	for (int t : {-100, 100, 9999})
		EXPECT_NEAR(angle_y(0, t), quarter, 1e-3f) << t;
	EXPECT_NEAR(angle_y(1, 2400), quarter / 2, 1e-3f);
	EXPECT_NEAR(angle_y(1, 1200), quarter / 4, 1e-3f);
	EXPECT_NEAR(angle_y(1, 5000), quarter, 1e-3f);
	// Eased: a quarter of the way in time is a sixth of the way in angle (the
	// ease parts are stored in 127ths, 32/127 here).
	EXPECT_NEAR(angle_y(2, 1200), quarter / 6, 2e-3f);
	// Using the stored 32/127 gives about 0.1658 of the angle rather than 1/6. That difference is
	// some 0.0014 radians, so the check above needs the looser tolerance and this one can be
	// tight.
	EXPECT_NEAR(angle_y(2, 1200), quarter * anim_ease(0.25f, 32 / 127.0f, 32 / 127.0f), 1e-4f);
	Quaternion none;
	// Only tracks 0 to 2 exist; a bone beyond them gets the identity rotation.
	anim_eval_rotation(a, 5, 0, &none);
	EXPECT_EQ(none.w, 1.0f);
}

TEST_F(Anims, TranslationsFollowTheBezier)
{
	BcaWriter w;
	w.tracks.resize(2);
	// Each key is its time, its point, the control point leading in and the one leading out.
	// Control points are positions, not offsets from the key: the second key sits at x = 4 and its
	// incoming control at x = 3.
	w.tracks[0].translations = {{0, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {4800, {4, 0, 8}, {3, 0, 0}, {0, 0, 0}},
				    {9600, {5, 5, 5}, {0, 0, 0}, {0, 0, 0}}};
	const int a = one(w.bytes());
	Vector3 v;
	// At half way: (p0 + 3 c0 + 3 c1 + p1) / 8.
	anim_eval_translation(a, 0, 2400, &v);
	EXPECT_NEAR(v.x, (0 + 3 + 9 + 4) / 8.0f, 1e-5f);
	EXPECT_NEAR(v.z, 1.0f, 1e-5f);
	anim_eval_translation(a, 0, -5, &v);
	EXPECT_EQ(v, (Vector3{0, 0, 0}));
	anim_eval_translation(a, 0, 4800, &v);
	EXPECT_EQ(v, (Vector3{4, 0, 8}));
	anim_eval_translation(a, 0, 20000, &v);
	EXPECT_EQ(v, (Vector3{5, 5, 5}));
	// Track 1 exists but has no translation keys, so the result is the zero vector.
	anim_eval_translation(a, 1, 100, &v);
	EXPECT_EQ(v, (Vector3{0, 0, 0}));
}

// Every position starts at -1 on all axes, a value no morph key here produces, so a vertex the
// evaluation leaves alone can be told from one set to zero. An empty map is passed as null,
// meaning no map at all.
std::vector<Vector3> morph_at(int slot, int t, int count, const std::vector<int16_t> &map = {})
{
	std::vector<Vector3> p(size_t(count), Vector3{-1, -1, -1});
	anim_eval_morph(slot, p.data(), count, t, map.empty() ? nullptr : map.data(), int(map.size()));
	return p;
}

TEST_F(Anims, UncompressedMorphKeysAreEvenlySpaced)
{
	BcaWriter w;
	w.version = 7;
	w.morph.vertices = {1, 3};
	// Key k puts vertex 1 at x = k and vertex 3 at y = 10k. Four keys over 4800 lie 1200 apart,
	// the length divided by the key count and not by the gaps, so the last key falls at 3600.
	for (int k = 0; k < 4; k++)
		w.morph.keys.push_back({{float(k), 0, 0}, {0, float(10 * k), 0}});
	const int a = one(w.bytes());
	ASSERT_TRUE(anim_has_morph(a));
	// 1800 is key 1.5: keys 1 and 2 half and half.
	std::vector<Vector3> p = morph_at(a, 1800, 4);
	EXPECT_EQ(p[1], (Vector3{1.5f, 0, 0}));
	EXPECT_EQ(p[3], (Vector3{0, 15, 0}));
	EXPECT_EQ(p[0], (Vector3{-1, -1, -1}));
	// 4800 is past the last key: key 3 alone.
	p = morph_at(a, 4800, 4);
	EXPECT_EQ(p[1], (Vector3{3, 0, 0}));
	// Vertex 3 lies beyond three positions: nothing is written for it.
	p = morph_at(a, 0, 3);
	EXPECT_EQ(p[1], (Vector3{0, 0, 0}));
	// Through a map: morph vertex 1 is vertex 0, morph vertex 3 is not held.
	p = morph_at(a, 0, 2, {-1, 0, -1, -1});
	EXPECT_EQ(p[0], (Vector3{0, 0, 0}));
	EXPECT_EQ(p[1], (Vector3{-1, -1, -1}));
	// A map too short for a number writes nothing for it.
	p = morph_at(a, 0, 4, {-1, 2});
	EXPECT_EQ(p[2], (Vector3{0, 0, 0}));
	EXPECT_EQ(p[3], (Vector3{-1, -1, -1}));
}

TEST_F(Anims, MorphsThatHaveNoPlaceApplyNothing)
{
	struct Case {
		const char *what;
		int version, start, end, keys;
	};
	const Case cases[] = {
		{"end at the start", 7, 100, 100, 2},
		{"no keys", 7, 0, 4800, 0},
		{"no compressed keys", 8, 0, 4800, 0},
	};
	for (const Case &c : cases) {
		BcaWriter w;
		w.version = c.version;
		w.start = c.start;
		w.end = c.end;
		w.morph.vertices = {0};
		for (int k = 0; k < c.keys; k++) {
			w.morph.keys.push_back({{1, 1, 1}});
			w.morph.times.push_back(k);
		}
		const int a = one(w.bytes());
		// The file itself is accepted in all three cases; only its morph has no effect.
		ASSERT_NE(anim_get_data(a), nullptr) << c.what;
		EXPECT_EQ(morph_at(a, 100, 1)[0], (Vector3{-1, -1, -1})) << c.what;
		// Clearing the slot lets the next round's one() load its own walk.bca instead of finding
		// this one by name.
		anim_release(a, true);
		plat_run_exit_handlers();
	}
}

TEST_F(Anims, CompressedMorphKeysByTime)
{
	BcaWriter w;
	w.morph.vertices = {0};
	w.morph.times = {0, 1000, 3000};
	w.morph.min = {0, 0, 0};
	// Spans of 255 and 510 make one byte step worth 1 and 2, so 100, 200 and 400 survive
	// compression exactly. The z axis has no width at all and must still decode to 0.
	w.morph.max = {255, 510, 0};
	w.morph.keys = {{{0, 0, 0}}, {{100, 200, 0}}, {{200, 400, 0}}};
	const int a = one(w.bytes());
	EXPECT_EQ(morph_at(a, -10, 1)[0], (Vector3{0, 0, 0}));
	EXPECT_EQ(morph_at(a, 500, 1)[0], (Vector3{50, 100, 0}));
	// 2000 is half way between the keys at 1000 and 3000, so the stored times decide the blend,
	// not an even spacing.
	EXPECT_EQ(morph_at(a, 2000, 1)[0], (Vector3{150, 300, 0}));
	EXPECT_EQ(morph_at(a, 3000, 1)[0], (Vector3{200, 400, 0}));
}

TEST_F(Anims, PoolNamesReferencesAndRelease)
{
	BcaWriter w;
	w.tracks = {Track{}};
	put("run.bca", w.bytes());
	mount();
	const int a = anim_add_use("Run.bca");
	ASSERT_GE(a, 0);
	EXPECT_EQ(anim_find_or_create("run"), a);
	EXPECT_STREQ(anim_get(a)->name, "Run.bca");
	EXPECT_EQ(anim_get(a)->data, nullptr);
	// Data comes on first need.
	EXPECT_EQ(anim_bone_weight(a, 0, 0, true), 1.0f);
	EXPECT_EQ(anim_get(a)->owned, 1);
	// Names match without regard to case or extension. Loading what is already loaded returns 0,
	// the same value as for a missing file, so 0 alone does not mean there is no data.
	EXPECT_EQ(anim_load("RUN"), 0);

	anim_ref(a);
	anim_unref(a);
	// One reference is dropped twice; the count stops at 0 instead of going negative.
	anim_unref(a);
	EXPECT_EQ(anim_get(a)->ref_count, 0);

	// A missing file leaves the slot named, without data.
	const int gone = anim_add_use("gone");
	EXPECT_EQ(anim_load("gone"), 0);
	EXPECT_EQ(anim_get_data(gone), nullptr);
	EXPECT_STREQ(anim_get(gone)->name, "gone");
	EXPECT_EQ(anim_bone_weight(gone, 0, 0, true), 0.0f);

	// With false the data stays in place; with true the name is cleared too, which opens the slot
	// to the next new name.
	anim_release(a, false);
	EXPECT_NE(anim_get(a)->data, nullptr);
	anim_release(a, true);
	EXPECT_EQ(anim_get(a)->name[0], 0);
	EXPECT_EQ(anim_add_use("other"), a);

	// A caller's block: filled, never freed by the pool; too small, refused.
	std::vector<uint8_t> block(4096), small(8);
	EXPECT_EQ(anim_load("run", small.data(), int(small.size())), 0);
	EXPECT_EQ(anim_load("run", block.data(), int(block.size())), int(w.bytes().size()));
	const int run = anim_find_or_create("run");
	EXPECT_EQ(anim_get(run)->owned, 0);
	EXPECT_EQ(anim_get_data(run), block.data());
	// The slot points into block, which is destroyed when this test ends but before TearDown walks
	// the pool, so the slot has to be released here.
	anim_release(run, true);
}

TEST_F(Anims, The801stNameIsRefused)
{
	// Nothing is mounted: claiming a slot only records the name and needs no file.
	for (int i = 0; i < ANIM_MAX; i++)
		ASSERT_EQ(anim_add_use(("a" + std::to_string(i)).c_str()), i);
	EXPECT_EQ(anim_add_use("one_more"), -1);
	// A full pool still finds the names it holds; only a new one is refused until a slot is
	// released.
	EXPECT_EQ(anim_add_use("A7.bca"), 7);
	anim_release(3, true);
	EXPECT_EQ(anim_add_use("one_more"), 3);
	EXPECT_EQ(anim_add_use(std::string(70, 'x').c_str()), -1);
}

TEST_F(Anims, FilesThatPointOutsideThemselves)
{
	struct Case {
		const char *what;
		Bytes bytes;
		bool loads;
	};
	BcaWriter good;
	good.tracks = {Track{}};
	good.tracks[0].rotations = {turn(0, 0, 1, 0, 1.0f)};
	good.tracks[0].translations = {{0, {1, 1, 1}, {}, {}}};
	Bytes track_out = good.bytes(), keys_out = good.bytes(), list_out, data_out, short_header(40, '\0');
	// With one track the offset table is a single word at 80 and the track starts at 84, its key
	// counts 4 bytes in.
	bca::put32(track_out, 80, 100000);
	bca::put32(keys_out, 84 + 4, 0x7fff0000); // key counts far beyond the file
	BcaWriter morph = good;
	morph.morph.vertices = {0, 1};
	morph.morph.times = {0};
	morph.morph.keys = {{{0, 0, 0}, {1, 1, 1}}};
	list_out = morph.bytes();
	// Two bytes remain after this offset, room for one vertex number where the list needs two.
	bca::put32(list_out, 72, int32_t(list_out.size()) - 2);
	data_out = morph.bytes();
	bca::put32(data_out, 32, 2); // two keys promised, one present
	BcaWriter negative = good;
	negative.morph_vertex_count = -3;
	// Damage to the header or morph data refuses the whole file, while a bad track costs only its
	// own bone: the file loads, but the bone has weight 0, no turn and no translation.
	const Case cases[] = {
		{"the good file", good.bytes(), true},
		{"a short header", short_header, false},
		{"a morph list past the end", list_out, false},
		{"morph keys past the end", data_out, false},
		{"a negative morph vertex count", negative.bytes(), false},
		{"a track offset past the end", track_out, true},
		{"track keys past the end", keys_out, true},
	};
	for (const Case &c : cases) {
		const int a = one(c.bytes);
		EXPECT_EQ(anim_get_data(a) != nullptr, c.loads) << c.what;
		Quaternion q;
		Vector3 v;
		anim_eval_rotation(a, 0, 0, &q);
		anim_eval_translation(a, 0, 0, &v);
		const bool driven = c.bytes == good.bytes();
		EXPECT_EQ(anim_bone_weight(a, 0, 0, true), driven ? 1.0f : 0.0f) << c.what;
		// The good file turns by 1 radian, so its w is cos(0.5), about 0.88; exactly 1 can only be
		// the identity.
		EXPECT_EQ(q.w == 1.0f, !driven) << c.what;
		EXPECT_EQ(v == (Vector3{1, 1, 1}), driven) << c.what;
		anim_release(a, true);
		plat_run_exit_handlers();
	}
}

} // namespace
