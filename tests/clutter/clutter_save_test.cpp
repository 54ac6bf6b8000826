// Clutter skins, clocks and the clutter section of a saved level: skins
// applied to the mesh's materials and toggled, the class's ten skins, the
// clock hands' angles and the clock list, and the 24-byte record written,
// read back and refused where a file asks for what the level lacks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/clutter_save.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "tests/object/obj_fixture.h"
#include "tests/support/clutter_tbl_writer.h"
#include "tests/support/glare_tbl_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/save_writer.h"
#include "tests/support/test_support.h"

namespace clutter_save_test {

using Record = uint8_t[CLUTTER_SAVE_RECORD_SIZE];

class ClutterSaveTest : public ObjTest {
protected:
	TempDir dir;

	void SetUp() override
	{
		ObjTest::SetUp();
		dir.write("crate.k3m", k3m::simple_mesh().bytes());
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".k3m .tga", 0);
		// Every picture loads as an empty one under its name.
		bm_init(true);
		clutter_classes_clear();
		clutter_level_reset();
		build_level();
		clutter_tbl::Clutter lamp("lamp");
		lamp.set("$K3D Filename:", "\"crate.k3m\"")
			.opt("$Skin:", "\"on\" (\"lit.tga\" \"spare.tga\")")
			.opt("$Skin:", "\"off\" (\"dark.tga\")");
		clutter_tbl::Clutter clock("clock");
		clock.set("$K3D Filename:", "\"crate.k3m\"").set("$Flags:", "(\"is_clock\")");
		clutter_tbl::Clutter many("many");
		for (int i = 0; i < 11; i++)
			many.opt("$Skin:", "\"s" + std::to_string(i) + "\" (\"t" + std::to_string(i) + ".tga\")");
		read({lamp, clock, many, clutter_tbl::Clutter("one_skin").opt("$Skin:", "\"only\" (\"x.tga\")")});
	}
	void TearDown() override
	{
		ObjTest::TearDown();
		clutter_level_reset();
		clutter_classes_clear();
		kmesh_shutdown();
		plat_run_exit_handlers();
		file_system_shutdown();
	}

	static void read(const std::vector<clutter_tbl::Clutter> &classes)
	{
		TableParser tp;
		const std::string text = clutter_tbl::write(classes);
		parse_open_text(tp, text.c_str());
		clutter_read_table(tp);
	}
	static ::Clutter *make(const char *cls, const Vector3 &at = {5, 1, 5})
	{
		return clutter_create(clutter_class_by_name(cls), "", -1, at,
				      Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), true);
	}
	// The bitmap of the mesh's first material.
	static int texture(::Clutter *c)
	{
		int count = 0;
		MeshMaterial *m = kmesh_get_materials(c->mesh, &count);
		return count > 0 ? m[0].layers[0].bitmap : -2;
	}
	std::array<uint16_t, 3> pack(const Vector3 &v) const
	{
		std::array<uint16_t, 3> out;
		sr_pack_pos(level->solid.box_min, level->solid.box_max, v, out.data());
		return out;
	}
};

TEST_F(ClutterSaveTest, SkinsPaintTheMeshAndToggleBetweenTheFirstTwo)
{
	const ClutterClass &many = *clutter_class_get(clutter_class_by_name("many"));
	EXPECT_EQ(many.num_skins, CLUTTER_MAX_SKINS) << "an eleventh skin is not read";
	EXPECT_STREQ(many.skins[9].name.c_str(), "s9");
	const ClutterClass &lamp = *clutter_class_get(clutter_class_by_name("lamp"));
	ASSERT_EQ(lamp.skins[0].num_textures, 2);
	EXPECT_STREQ(lamp.skins[0].textures[1].c_str(), "spare.tga");

	::Clutter *c = make("lamp");
	ASSERT_TRUE(c && c->mesh);
	const int plain = texture(c);
	ASSERT_NE(plain, -2) << "the test mesh must give its materials";
	EXPECT_EQ(clutter_set_skin(c, "bright"), -1);
	EXPECT_EQ(texture(c), plain) << "an unknown skin changes nothing";
	EXPECT_EQ(c->skin, -1);

	// -1 -> 0 -> 1 -> 0; the mesh has one material, so the skin's second
	// texture goes nowhere.
	const int lit = bm_load("lit.tga"), dark = bm_load("dark.tga");
	const struct {
		int skin, bitmap;
	} steps[] = {{0, lit}, {1, dark}, {0, lit}};
	for (const auto &s : steps) {
		clutter_toggle_skin(c->handle, -1, -1);
		EXPECT_EQ(c->skin, s.skin);
		EXPECT_EQ(texture(c), s.bitmap);
	}
	::Clutter *one = make("one_skin");
	clutter_toggle_skin(one->handle, -1, -1);
	EXPECT_EQ(one->skin, -1) << "a class of one skin does not toggle";
	clutter_toggle_skin(-1, -1, -1);
}

TEST_F(ClutterSaveTest, ClockHandsAndTheClockList)
{
	const float turn = 6.2831855f;
	const struct {
		float t, second, minute, hour;
	} cases[] = {
		{59.0f, 59.0f / 60, 59.0f / 3600, 59.0f / 216000},
		{60.0f, 0, 60.0f / 3600, 60.0f / 216000},
		{59.9f, 59.0f / 60, 59.0f / 3600, 59.0f / 216000}, // whole seconds
		// (Pins a changed behaviour: the hour hand turned in twelve hours.)
		{43200.0f, 0, 0, 0.2f},   // twelve hours: a fifth of a turn
		{216000.0f, 0, 0, 0},     // sixty hours: one turn of the hour hand
		{-5.0f, 0, 0, 0},
	};
	for (const auto &c : cases) {
		float a[3];
		clutter_clock_angles(c.t, a);
		EXPECT_NEAR(a[0], c.second * turn, 1e-5f) << c.t;
		EXPECT_NEAR(a[1], c.minute * turn, 1e-5f) << c.t;
		EXPECT_NEAR(a[2], c.hour * turn, 1e-5f) << c.t;
	}
	for (int i = 0; i < 33; i++)
		make("clock", {1.0f + 0.2f * float(i), 1, 5});
	make("lamp");
	clutter_level_start();
	EXPECT_EQ(clutter_clock_count(), CLUTTER_MAX_CLOCKS) << "a 33rd clock gets no hands";
	clutter_level_reset();
	EXPECT_EQ(clutter_clock_count(), 0);
}

TEST_F(ClutterSaveTest, RecordBytesAndARoundTrip)
{
	::Clutter *lamp = make("lamp", {2, 1, 3});
	::Clutter *crate = make("clock", {7, 2, 8});
	lamp->uid = 501;
	crate->uid = 502;
	clutter_toggle_skin(lamp->handle, -1, -1);
	clutter_set_timer(lamp, 2.5f, 7);
	obj_hide(crate);
	static Record records[CLUTTER_SAVE_MAX];
	ASSERT_EQ(clutter_save_all(records, CLUTTER_SAVE_MAX), 2);

	save_writer::Builder b;
	b.clutter(0, 0, 501, 0, false, pack(lamp->pos).data(), 2500, 7, -1);
	b.clutter(0, 1, 502, 0xFF, true, pack(crate->pos).data());
	for (int i = 0; i < 2; i++) {
		const std::string want = b.b.substr(b.record(0, save_writer::CLUTTER, size_t(i)), CLUTTER_SAVE_RECORD_SIZE);
		EXPECT_EQ(std::string(reinterpret_cast<const char *>(records[i]), CLUTTER_SAVE_RECORD_SIZE), want) << i;
	}

	// The level as its file makes it again, then the section.
	lamp->skin = -1;
	clutter_set_skin(lamp, "off");
	lamp->timer.invalidate();
	obj_unhide(crate);
	const Vector3 moved = {9, 1, 9};
	obj_set_position(crate, &moved);
	clutter_restore_all(records, 2);
	EXPECT_EQ(lamp->skin, 0);
	EXPECT_EQ(texture(lamp), bm_load("lit.tga")) << "the restored skin's textures are applied";
	EXPECT_NEAR(float(lamp->timer.time_left()), 2500.0f, 20.0f);
	EXPECT_EQ(lamp->timer_sound, 7);
	EXPECT_TRUE(crate->flags & OF_HIDDEN);
	EXPECT_EQ(crate->skin, -1);
	EXPECT_NEAR(crate->pos.x, 7.0f, 0.01f);
	EXPECT_FALSE(lamp->flags & OF_DELETE);

	static Record again[CLUTTER_SAVE_MAX];
	ASSERT_EQ(clutter_save_all(again, CLUTTER_SAVE_MAX), 2);
	EXPECT_EQ(std::memcmp(records, again, 2 * CLUTTER_SAVE_RECORD_SIZE), 0);
}

// A skin that names a glare gives it to every glare the clutter hosts; a skin
// without one leaves them as they are.
TEST_F(ClutterSaveTest, ASkinsGlareTypeGoesToTheClutterGlares)
{
	glare_types_clear();
	TableParser tp;
	glare_tbl::Glare dim, bright;
	dim.name = "dim";
	bright.name = "bright";
	parse_open_text(tp, glare_tbl::write({dim, bright}).c_str());
	glare_read_table(tp);
	ClutterClass &cls = clutter_classes[clutter_class_by_name("lamp")];
	cls.skin_glares[0] = glare_type_by_name("bright");
	::Clutter *lamp = make("lamp");
	::Clutter *other = make("lamp", {8, 1, 8});
	ASSERT_TRUE(lamp && other);
	Glare *mine = glare_create_on_object(lamp->handle, -1, 0, true);
	Glare *theirs = glare_create_on_object(other->handle, -1, 0, true);
	ASSERT_TRUE(mine && theirs);
	const struct {
		const char *skin;
		int want;
	} steps[] = {{"off", 0}, {"ON", 1}, {"off", 1}, {"none such", 1}};
	for (const auto &s : steps) {
		clutter_set_skin(lamp, s.skin);
		EXPECT_EQ(mine->type, s.want) << s.skin;
	}
	EXPECT_EQ(theirs->type, 0) << "another clutter's glare keeps its type";
	glare_types_clear();
}

TEST_F(ClutterSaveTest, WhatARecordMayNotBringBack)
{
	::Clutter *lamp = make("lamp");
	::Clutter *gone = make("lamp", {3, 1, 3});
	lamp->uid = 601;
	gone->uid = 602;
	const Vector3 at = lamp->pos;
	save_writer::Builder b;
	// A skin the class lacks, a timer of years, a uid no clutter has.
	b.clutter(0, 0, 601, 5, false, pack(at).data(), 0x7FFFFFFF, -9, -77);
	b.clutter(0, 1, 999, 0, true, pack(at).data());
	static Record records[CLUTTER_SAVE_MAX];
	std::memcpy(records, b.b.data() + b.record(0, save_writer::CLUTTER, 0), 2 * CLUTTER_SAVE_RECORD_SIZE);
	clutter_restore_all(records, 2);
	EXPECT_EQ(lamp->skin, -1);
	EXPECT_LE(lamp->timer.time_left(), 24 * 3600 * 1000);
	EXPECT_EQ(lamp->timer_sound, -1);
	EXPECT_FALSE(lamp->emitter_timer.valid());
	EXPECT_EQ(lamp->pos.x, at.x) << "a saved place within 0.01 keeps the exact one";
	EXPECT_TRUE(gone->flags & OF_DELETE) << "gone when the level was saved";
	EXPECT_FALSE(lamp->flags & OF_DELETE);
	// A count beyond the section reads no further than it.
	clutter_restore_all(records, 100000);
}

} // namespace clutter_save_test
