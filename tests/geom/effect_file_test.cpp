// Effect mesh files: version gates and refusals, section walking, names and
// parents, frame counts, compressed vertices, selection sets, material passes
// and headers that promise less than the sections take.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/effect_mesh.h"
#include "ksdk/geom/mesh_material.h"
#include "tools/imagefix.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/support/kfx_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace kfx;

class EffectFiles : public ::testing::Test {
protected:
	TempDir dir;
	int serial = 0;

	void SetUp() override { effect_particles_reset(); }
	void TearDown() override { plat_run_exit_handlers(); }

	// Each file gets a fresh name: folders are scanned when registered.
	bool read(const Bytes &bytes, EffectMesh *mesh)
	{
		const std::string name = "fx" + std::to_string(serial++) + ".kfx";
		dir.write(name, bytes);
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kfx .tga", 0);
		bm_init(true);
		return effect_read_file(mesh, name.c_str(), 0);
	}
};

KfxWriter one_object(int version)
{
	KfxWriter w;
	w.version = version;
	w.objects.push_back(Object{});
	return w;
}

TEST_F(EffectFiles, VersionGates)
{
	struct Case {
		int version;
		bool read;
		int materials; // as the header gives or derives them
	};
	// 0x40005 stores every gated count; 0x3000f derives the material count
	// from list entries + emitters + 1.
	for (const Case &c : {Case{0x40006, true, 1}, Case{0x40005, true, 1}, Case{0x3000f, true, 2},
			      Case{0x3000c, true, 2}, Case{0x2ffff, false, 0}}) {
		SCOPED_TRACE(c.version);
		KfxWriter w = one_object(c.version);
		EffectMesh m;
		ASSERT_EQ(read(w.bytes(), &m), c.read);
		if (!c.read)
			continue;
		EXPECT_EQ(m.material_count, c.materials);
		ASSERT_EQ(m.object_count, 1);
		EXPECT_TRUE(m.objects[0].flags & EFFECT_OBJECT_VISIBLE);
		EXPECT_EQ(m.objects[0].material(0)->type, MESH_MATERIAL_COLOUR);
	}
	// The withdrawn range ends the program asking for a new export.
	KfxWriter w = one_object(0x40002);
	EffectMesh m;
	EXPECT_EXIT_CODE(read(w.bytes(), &m), 1);
}

TEST_F(EffectFiles, UnknownSectionsAreSkippedBySize)
{
	KfxWriter w = one_object(0x40006);
	w.extra_before.push_back({tag_of("ZZZZ"), Bytes(12, '\x7f')});
	w.objects[0].name = "after";
	EffectMesh m;
	ASSERT_TRUE(read(w.bytes(), &m));
	EXPECT_STREQ(m.objects[0].name, "after");
}

TEST_F(EffectFiles, ParentsAfterTheFirstDash)
{
	for (auto [text, parent] : {std::pair{"A-B-C", "B-C"}, {"", "Scene Root"}, {"plain", "plain"}}) {
		KfxWriter w = one_object(0x40006);
		w.objects[0].parent = text;
		EffectMesh m;
		ASSERT_TRUE(read(w.bytes(), &m));
		EXPECT_STREQ(m.objects[0].parent, parent);
	}
}

TEST_F(EffectFiles, FrameCountsOfOlderFiles)
{
	// Start frame 0, end frame 14 at 15 frames per second.
	for (auto [version, frames] : {std::pair{0x3000c, 15}, {0x3000b, 14}}) {
		KfxWriter w = one_object(version);
		w.objects[0].frame_count = frames;
		w.objects[0].frames.resize(size_t(frames));
		EffectMesh m;
		ASSERT_TRUE(read(w.bytes(), &m)) << version;
		EXPECT_EQ(m.objects[0].frame_count, frames);
		EXPECT_FLOAT_EQ(m.objects[0].start_time, 0.0f);
		EXPECT_NEAR(m.objects[0].end_time, 14.0f / 15.0f, 1e-6);
	}
}

TEST_F(EffectFiles, CompressedVertexDecodes)
{
	for (int version : {0x40006, 0x3000c}) {
		KfxWriter w = one_object(version);
		Frame &f = w.objects[0].frames[0];
		f.offset = {1, 2, 3};
		f.scale = {0.5f, 0.25f, 2};
		f.vertices = {100, -200, 0};
		EffectMesh m;
		ASSERT_TRUE(read(w.bytes(), &m));
		const EffectFrame &fr = m.objects[0].frames[0];
		const int16_t *v = fr.vertices;
		EXPECT_FLOAT_EQ(fr.offset.x + v[0] * fr.scale.x, 51.0f);
		EXPECT_FLOAT_EQ(fr.offset.y + v[1] * fr.scale.y, -48.0f);
		EXPECT_FLOAT_EQ(fr.offset.z + v[2] * fr.scale.z, 3.0f);
		EXPECT_TRUE(fr.flags & (1u << 31));
	}
}

TEST_F(EffectFiles, VisibilitySelectionSets)
{
	for (auto [set, visible] : {std::pair{"$vis_off", false}, {"$vi", true}}) {
		KfxWriter w = one_object(0x40006);
		w.emitters.push_back(Emitter{});
		w.selections.push_back({set, {{0, "obj"}, {1, "emitter"}, {0, "missing"}}});
		EffectMesh m;
		ASSERT_TRUE(read(w.bytes(), &m));
		EXPECT_EQ((m.objects[0].flags & EFFECT_OBJECT_VISIBLE) != 0, visible) << set;
		EXPECT_EQ((m.emitters[0].flags & EFFECT_EMITTER_VISIBLE) != 0, visible) << set;
		EXPECT_EQ(m.selection_sets[0].members[2].node, nullptr);
	}
}

TEST_F(EffectFiles, EmittersFindWarpsOfTheSameFile)
{
	KfxWriter w;
	w.warps.push_back(Warp{});
	Emitter e;
	e.warps = {"warp", "nowhere"};
	e.keys[0].speed = 24;
	e.keys[0].variation = -6;
	w.emitters.push_back(e);
	EffectMesh m;
	ASSERT_TRUE(read(w.bytes(), &m));
	EXPECT_EQ(m.emitters[0].warps[0], &m.warps[0]);
	EXPECT_EQ(m.emitters[0].warps[1], nullptr);
	EXPECT_EQ(m.emitters[0].warp_word & 0x7fffffff, 2u);
	EXPECT_FLOAT_EQ(m.emitters[0].max_speed, 24.0f);
	EXPECT_FLOAT_EQ(m.emitters[0].max_speed_variation, 6.0f);
	EXPECT_EQ(effect_warp_find("warp", m.name), &m.warps[0]);
	// A reset empties the ring; the mesh freed afterwards leaves it alone.
	effect_particles_reset();
	EXPECT_EQ(effect_warp_find("warp", m.name), nullptr);
}

TEST_F(EffectFiles, LyingHeadersAndBadIndicesAreRefused)
{
	struct Case {
		const char *what;
		int field, value; // header override
		int vertex;	  // first face's first vertex
	};
	for (const Case &c : {Case{"one face fewer", 14, 0, 0}, Case{"no frames", 18, 0, 0},
			      Case{"no objects", 3, 0, 0}, Case{"no list entries", 15, 0, 0},
			      Case{"vertex outside", 0, 0, 3}, Case{"huge pool", 14, 0x7fffffff, 0}}) {
		KfxWriter w = one_object(0x40006);
		if (c.field)
			w.header_override[c.field] = c.value;
		w.objects[0].faces[0][0] = c.vertex;
		EffectMesh m;
		EXPECT_FALSE(read(w.bytes(), &m)) << c.what;
	}
	// A material index past the effect's materials.
	KfxWriter w = one_object(0x40006);
	w.objects[0].materials = {5};
	EffectMesh m;
	EXPECT_FALSE(read(w.bytes(), &m));
	// A file cut short inside a section.
	const Bytes whole = one_object(0x40006).bytes();
	EffectMesh cut;
	EXPECT_FALSE(read(whole.substr(0, whole.size() - 7), &cut));
}

TEST_F(EffectFiles, OptionMaterialWinsTheDrawPass)
{
	// The first material with its option byte set gives the last pass.
	KfxWriter w = one_object(0x40006);
	w.material_count = 2;
	w.objects[0].materials = {0, 1};
	EffectMesh m;
	ASSERT_TRUE(read(w.bytes(), &m));
	EXPECT_FALSE(m.objects[0].flags & EFFECT_OBJECT_ADDITIVE_PASS);
}

// Textured materials of their own sections come back by texture name (in
// any case), each with its bitmap, beside a colour one; an object's faces use
// them through its list.
TEST_F(EffectFiles, TexturedMaterialsRoundTrip)
{
	imagefix::Tga t;
	t.width = t.height = 4;
	t.data.assign(4 * 4 * 3, 0x80);
	const imagefix::Bytes picture = imagefix::tga(t);
	dir.write("cockpit_armor.tga", std::string(picture.begin(), picture.end()));
	KfxWriter w = one_object(0x40006);
	Material colour;
	colour.r = 10, colour.g = 20, colour.b = 30;
	Material armour;
	armour.textured = true;
	armour.texture = "cockpit_armor.tga";
	Material digit = armour;
	digit.texture = "COCPIT_ARMOR_DIGIT1.TGA";
	digit.option = true;
	digit.speed = 2.0f;
	digit.play_mode = 1;
	w.materials = {colour, armour, digit};
	w.objects[0].materials = {2, 1};
	EffectMesh m;
	ASSERT_TRUE(read(w.bytes(), &m));
	ASSERT_EQ(m.material_count, 3);
	const MeshMaterial *c = m.objects[0].material(0);
	const MeshMaterial *a = m.objects[0].material(1);
	ASSERT_TRUE(c && a);
	EXPECT_EQ(c->type, MESH_MATERIAL_ONE_LAYER);
	EXPECT_STREQ(c->layers[0].name, "COCPIT_ARMOR_DIGIT1.TGA");
	EXPECT_TRUE(c->additive());
	EXPECT_EQ(c->layers[0].speed, 2.0f);
	EXPECT_EQ(c->layers[0].play_mode, 1);
	EXPECT_EQ(a->type, MESH_MATERIAL_ONE_LAYER);
	EXPECT_STREQ(a->layers[0].name, "cockpit_armor.tga");
	EXPECT_GE(a->layers[0].bitmap, 0) << "its texture loaded";
	EXPECT_FALSE(a->additive());
	ASSERT_NE(m.materials, nullptr);
	EXPECT_EQ(m.materials[0].type, MESH_MATERIAL_COLOUR);
	EXPECT_EQ(m.materials[0].colour.g, 20);
}

} // namespace
