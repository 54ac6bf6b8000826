// Material records of effect mesh files with their version gates, and the
// frame of an animated texture over time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/test_support.h"
#include "tools/imagefix.h"

namespace {

using k3m::Bytes;

// The fixture for material records built byte by byte. A test strings together integers, floats
// and names, reads them as a chosen file version, and checks the material along with the key pool
// it drew from. Key counters carry on from one read to the next, so a test that wants the pool
// empty must zero them itself.
class MaterialRecords : public ::testing::Test {
protected:
	TempDir dir;
	float blend[8] = {}, self_illum[8] = {}, opacity[8] = {};
	int used_blend = 0, used_self_illum = 0, used_opacity = 0;
	MaterialKeyPool pool;

	void SetUp() override
	{
		// A pool entry is a counter, an array and a capacity. Eight keys per channel is small
		// enough for a test to overrun on purpose.
		pool.blend = {&used_blend, blend, 8};
		pool.self_illum = {&used_self_illum, self_illum, 8};
		pool.opacity = {&used_opacity, opacity, 8};
	}
	void TearDown() override { plat_run_exit_handlers(); }

	// Reads one record written at the given file version.
	bool read(const Bytes &record, int version, MeshMaterial *m)
	{
		dir.write("m.bin", record);
		// A test may read several records, but the file system is started just once, after the
		// first record is in the folder. Later records replace the contents of the same file.
		if (!file_system_initialized()) {
			file_system_init(dir.path().c_str(), false);
			file_register_path_type("", ".bin .tga .kbm", 0);
			bm_init(false);
		}
		FileHandle f;
		EXPECT_EQ(file_open(&f, dir.file("m.bin").c_str(), FILE_MODE_READ, PATH_TYPE_SEARCH_ALL, FILE_TRUSTED_NAME), 0);
		// The version is set on the open handle and is not part of the record, so a test can pair
		// any bytes with any version.
		file_set_version(&f, version);
		return mesh_material_read(m, &f, &pool);
	}
};

Bytes cstr(const std::string &s)
{
	// The zero has to be added explicitly, since joining strings drops the terminator that the
	// reader needs to find the end of a name.
	return s + std::string(1, '\0');
}

Bytes ints(std::vector<int> v)
{
	Bytes b;
	for (int x : v)
		k3m::i32(b, x);
	return b;
}

Bytes floats(std::vector<float> v)
{
	Bytes b;
	for (float x : v)
		k3m::f32(b, x);
	return b;
}

TEST_F(MaterialRecords, ColourMaterialReadsColourAndBothChannelCounts)
{
	// Type, rate, option, r, g, b, two self-illumination keys, one opacity key.
	const Bytes r = ints({2, 30}) + ints({10, 20, 300, 2}) + floats({0.25f, 0.75f}) + ints({1}) +
			floats({0.5f}) + "tail";
	MeshMaterial m;
	ASSERT_TRUE(read(r, 0x40005, &m));
	EXPECT_EQ(m.type, MESH_MATERIAL_COLOUR);
	EXPECT_EQ(m.key_rate, 30);
	EXPECT_EQ(m.colour.r, 10);
	// Colours are integers in the file but bytes in the material, so 300 keeps its low eight bits,
	// 44.
	EXPECT_EQ(m.colour.b, 300 & 255);
	EXPECT_EQ(m.colour.a, 255);
	// Before 0x40006 the option is not in the file.
	EXPECT_EQ(m.option, 1);
	EXPECT_EQ(m.self_illum.count, 2);
	// The keys stay in the pool's array and the material merely points there, which is why the
	// ownership flag below must be clear.
	EXPECT_EQ(m.self_illum.keys, self_illum);
	EXPECT_EQ(m.opacity.count, 1);
	EXPECT_EQ(opacity[0], 0.5f);
	EXPECT_EQ(used_self_illum, 2);
	EXPECT_EQ(used_opacity, 1);
	EXPECT_EQ(m.flags & MESH_MATERIAL_OWNS_KEYS, 0u);

	// From 0x40006 the option byte is read.
	MeshMaterial n;
	const Bytes r6 = ints({2, 15}) + Bytes(1, '\0') + ints({1, 2, 3, 1}) + floats({0.5f}) + ints({0});
	ASSERT_TRUE(read(r6, 0x40006, &n));
	EXPECT_EQ(n.option, 0);
	EXPECT_EQ(n.colour.g, 2);
	// The first record used two keys and the counter was not reset, so these begin at index 2.
	EXPECT_EQ(n.self_illum.keys, self_illum + 2);
}

TEST_F(MaterialRecords, LayerNamesVersionGatesAndClampedBlendKeys)
{
	struct Case {
		const char *what;
		int version;
		Bytes record;
		uint32_t flags;
		bool layer0_bitmap, layer1_bitmap;
		int blend_keys, rate, self_illum_keys, opacity_keys;
	};
	// A layer's animation settings: start 3, speed 2 and play mode 1, which is MATERIAL_PLAY_ONCE.
	const Bytes anim = ints({3}) + floats({2.0f}) + ints({1});
	const Bytes tail = floats({0, 0, 0}) + cstr("");
	// The records get shorter with age. At 0x40005 both self-illumination and opacity have a
	// count; at 0x40003 the opacity count is absent; at 0x40000 the rate no longer follows the
	// type, and self-illumination is a lone float without a count. A reader with a wrong gate
	// would take the next field for the missing one.
	const Case cases[] = {
		{"one layer, $original_map", 0x40005,
		 ints({0, 15}) + Bytes(1, 1) + cstr("$original_map") + anim + tail + ints({1}) + floats({0.5f}) + ints({0}),
		 0, false, false, 0, 15, 1, 0},
		{"one layer, $original_map_rgb", 0x40005,
		 ints({0, 15}) + Bytes(1, 1) + cstr("$original_map_rgb") + anim + tail + ints({0}) + ints({0}),
		 MESH_MATERIAL_LAYER0_ORIGINAL_RGB, false, false, 0, 15, 0, 0},
		{"two layers, the second $original_map_rgb", 0x40003,
		 ints({1, 10}) + Bytes(1, 1) + cstr("a.tga") + anim + cstr("$original_map_rgb") + anim + ints({3}) +
			 floats({-1.0f, 0.5f, 2.0f}) + tail + ints({0}),
		 MESH_MATERIAL_LAYER1_ORIGINAL_RGB, true, false, 3, 10, 0, 0},
		{"old two layers: the rate after the blend count, one bare self-illumination key", 0x40000,
		 ints({1}) + Bytes(1, 1) + cstr("a.tga") + anim + cstr("") + anim + ints({2, 5}) + floats({0, 1}) + tail +
			 floats({0.25f}),
		 0, true, false, 2, 5, 1, 0},
	};
	for (const Case &c : cases) {
		// Without this the cases would add up their keys in the eight-slot arrays.
		used_blend = used_self_illum = used_opacity = 0;
		MeshMaterial m;
		ASSERT_TRUE(read(c.record, c.version, &m)) << c.what;
		EXPECT_EQ(m.flags, c.flags) << c.what;
		// The $original_map names are placeholders and load no bitmap, so the number stays
		// negative, as it does for an empty name.
		EXPECT_EQ(m.layers[0].bitmap >= 0, c.layer0_bitmap) << c.what;
		EXPECT_EQ(m.layers[1].bitmap >= 0, c.layer1_bitmap) << c.what;
		EXPECT_EQ(m.blend.count, c.blend_keys) << c.what;
		EXPECT_EQ(m.key_rate, c.rate) << c.what;
		EXPECT_EQ(m.self_illum.count, c.self_illum_keys) << c.what;
		EXPECT_EQ(m.opacity.count, c.opacity_keys) << c.what;
		EXPECT_EQ(m.layers[0].start, 3) << c.what;
		EXPECT_EQ(m.layers[0].speed, 2.0f) << c.what;
		EXPECT_EQ(m.layers[0].play_mode, MATERIAL_PLAY_ONCE) << c.what;
	}
	// Blend keys are clamped as they are read.
	EXPECT_EQ(blend[0], 0.0f);
	EXPECT_EQ(blend[1], 1.0f);
}

TEST_F(MaterialRecords, KeyCountsBeyondThePoolOrNegativeAreRefused)
{
	// In turn: nine keys for eight slots, a negative self-illumination count, an opacity count far
	// over the pool, and a record that ends after the layer's name.
	const std::vector<Bytes> bad = {
		ints({2, 15}) + Bytes(1, 1) + ints({1, 2, 3, 9}) + floats(std::vector<float>(9, 0.0f)) + ints({0}),
		ints({2, 15}) + Bytes(1, 1) + ints({1, 2, 3, -1, 0}),
		ints({2, 15}) + Bytes(1, 1) + ints({1, 2, 3, 0, 100000}),
		// A record cut short.
		ints({0, 15}) + Bytes(1, 1) + cstr("a.tga"),
	};
	for (const Bytes &r : bad) {
		used_blend = used_self_illum = used_opacity = 0;
		MeshMaterial m;
		EXPECT_FALSE(read(r, 0x40006, &m));
		// Even a refused record must not push a counter past its array, as later reads would start
		// from there.
		EXPECT_LE(used_self_illum, 8);
		EXPECT_LE(used_opacity, 8);
	}
	// A negative type ends the record after the rate.
	MeshMaterial none;
	// The record is just these eight bytes, so success shows that nothing was read after the rate.
	EXPECT_TRUE(read(ints({-1, 15}), 0x40006, &none));
	EXPECT_EQ(none.type, -1);
}

TEST(MaterialCopies, OwnedKeysAreCopiedNotShared)
{
	MeshMaterial a;
	a.flags = MESH_MATERIAL_OWNS_KEYS;
	// With the ownership flag set, the keys are the material's own allocation, so a copy needs an
	// array of its own.
	a.self_illum = {1, new float[1]{0.75f}};
	MeshMaterial b = a;
	EXPECT_NE(b.self_illum.keys, a.self_illum.keys);
	std::vector<MeshMaterial> v;
	v.push_back(std::move(a));
	v.push_back(b);
	// Growing the vector can relocate the elements, so the keys must survive that as well as the
	// move and the copy above.
	v.resize(8);
	EXPECT_EQ(mesh_material_self_illum(&v[0], 0.0f), 0.75f);
	EXPECT_EQ(mesh_material_self_illum(&v[1], 0.0f), 0.75f);
}

class AnimatedTexture : public ::testing::Test {
protected:
	TempDir dir;
	void TearDown() override { plat_run_exit_handlers(); }
	// Returns the number of the animation itself; its frames have the numbers after it, from +1 up
	// to +frames. It also starts the file system, so it is meant to be called once per test.
	int load(int frames, int fps)
	{
		imagefix::Kbm k;
		k.width = k.height = 2;
		k.frames = frames;
		k.fps = fps;
		// Four pixels of two bytes for every 2 by 2 frame.
		k.pixels = imagefix::Bytes(size_t(frames) * 4 * 2, 0x11);
		imagefix::Bytes b = imagefix::kbm(k);
		dir.write("anim.kbm", std::string(b.begin(), b.end()));
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kbm", 0);
		bm_init(false);
		return bm_load("anim.kbm");
	}
};

TEST_F(AnimatedTexture, EightFramesOverTwoSeconds)
{
	MaterialLayer layer;
	layer.bitmap = load(8, 4);
	float seconds = 0;
	ASSERT_EQ(bm_get_anim_frames(layer.bitmap, &seconds), 8);
	ASSERT_EQ(seconds, 2.0f);
	struct Case {
		float t;
		int mode, frame;
	};
	// Time 15 falls halfway through the animation, after four of the eight frames, so the fifth
	// shows. By 60 it has run through twice: playing once holds the eighth frame, while both
	// looping modes are back at the first.
	const Case cases[] = {
		{0, MATERIAL_PLAY_LOOP, 1}, {15, MATERIAL_PLAY_LOOP, 5}, {15, MATERIAL_PLAY_ONCE, 5},
		{60, MATERIAL_PLAY_ONCE, 8}, {60, MATERIAL_PLAY_LOOP, 1}, {60, MATERIAL_PLAY_LOOP2, 1},
		{-30, MATERIAL_PLAY_LOOP, 1},
	};
	for (const Case &c : cases) {
		layer.play_mode = c.mode;
		EXPECT_EQ(mesh_material_frame(&layer, c.t), layer.bitmap + c.frame) << c.t << " mode " << c.mode;
	}
	// In phases: a quarter in is frame 2; a start of 3 frames counts back.
	layer.play_mode = MATERIAL_PLAY_LOOP;
	// A quarter of eight frames is index 2, and one more is added because the first frame is
	// numbered +1.
	EXPECT_EQ(mesh_material_frame_at_phase(&layer, 0.25f), layer.bitmap + 3);
	layer.start = 3;
	// Index 2 less the start of 3 is -1, which wraps round to index 7, the eighth frame.
	EXPECT_EQ(mesh_material_frame_at_phase(&layer, 0.25f), layer.bitmap + 8);
}

TEST_F(AnimatedTexture, NoPlayTimeShowsTheFirstFrame)
{
	MaterialLayer layer;
	// At 0 frames per second the play time is 0, so there is no length to divide the time by, and
	// even a huge time must give the first frame.
	layer.bitmap = load(8, 0);
	float seconds = -1;
	ASSERT_EQ(bm_get_anim_frames(layer.bitmap, &seconds), 8);
	ASSERT_EQ(seconds, 0.0f);
	for (float t : {0.0f, 15.0f, 1e9f})
		EXPECT_EQ(mesh_material_frame(&layer, t), layer.bitmap + 1) << t;
}

// A layer given one frame of an animation (as a cockpit instrument's reading
// is) shows that frame at any time; the animation itself plays.
TEST_F(AnimatedTexture, OneChosenFrameStaysPut)
{
	MaterialLayer layer;
	const int anim = load(8, 4);
	for (int frame : {1, 2, 5, 8}) {
		// A number from +1 to +8 names a single frame, the first included; only the animation's
		// own number plays.
		layer.bitmap = anim + frame;
		for (float t : {0.0f, 15.0f, 40.0f})
			EXPECT_EQ(mesh_material_frame(&layer, t), anim + frame) << frame << " at " << t;
		EXPECT_EQ(mesh_material_frame_at_phase(&layer, 0.5f), anim + frame) << frame;
	}
	layer.bitmap = anim;
	EXPECT_EQ(mesh_material_frame(&layer, 15.0f), anim + 5) << "the animation plays";
}

} // namespace
