// Objects that travel with the player to the next level: their meshes go
// with the old level and come back by name, by their type.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamesrc/save_restore/sr.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/script/script_fixture.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/test_support.h"

namespace {

class SaveTravelTest : public ScriptTest {
protected:
	void SetUp() override
	{
		ScriptTest::SetUp();
		dir.write("crate.k3m", k3m::simple_mesh().bytes());
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".k3m .tga", 0);
		bm_init(true);
	}
	void TearDown() override
	{
		sr_restore_travellers(); // nothing left for the next test
		ScriptTest::TearDown();
		kmesh_shutdown();
		plat_run_exit_handlers();
	}
	Object *with_mesh(int type)
	{
		Object *o = make(type);
		EXPECT_NE(obj_load_mesh(o, "crate.k3m", OBJ_MESH_STATIC), nullptr);
		return o;
	}
	// What the level unload does to an object that survives it.
	static void unload_mesh(Object *o)
	{
		obj_release_mesh(o);
		o->mesh = nullptr;
	}
	TempDir dir;
};

TEST_F(SaveTravelTest, EachTravellerGetsItsMeshBackByItsType)
{
	const struct {
		int type;
		bool keeps;
	} cases[] = {
		{OBJ_TYPE_ITEM, true}, {OBJ_TYPE_CLUTTER, true}, {OBJ_TYPE_WEAPON, true},
		// A corpse comes back only on a loaded character; a crate is none.
		// (Pins a changed behaviour: any mesh was loaded back on a corpse.)
		{OBJ_TYPE_CORPSE, false}, {OBJ_TYPE_DEBRIS, false},
	};
	std::vector<Object *> objs;
	for (const auto &c : cases) {
		objs.push_back(with_mesh(c.type));
		ASSERT_TRUE(sr_record_traveller(objs.back()));
	}
	EXPECT_FALSE(sr_record_traveller(make(OBJ_TYPE_ITEM))) << "an object without a mesh does not travel";
	// One deleted on the way is left alone.
	Object *gone = with_mesh(OBJ_TYPE_ITEM);
	ASSERT_TRUE(sr_record_traveller(gone));
	obj_delete(gone);
	for (Object *o : objs)
		unload_mesh(o);

	sr_restore_travellers();
	EXPECT_EQ(sr_traveller_count(), 0);
	for (size_t i = 0; i < objs.size(); i++) {
		SCOPED_TRACE(cases[i].type);
		EXPECT_EQ(objs[i]->mesh != nullptr, cases[i].keeps);
		EXPECT_EQ((objs[i]->flags & OF_DELETE) != 0, !cases[i].keeps);
		if (objs[i]->mesh) {
			EXPECT_STREQ(kmesh_get_name(objs[i]->mesh), kmesh_get_name(objs[0]->mesh));
		}
	}
}

TEST_F(SaveTravelTest, TheListHoldsTwentyFourAndAMissingMeshIsDeleted)
{
	std::vector<Object *> objs;
	for (int i = 0; i < SAVE_MAX_TRAVELLERS; i++) {
		objs.push_back(with_mesh(i % 2 ? OBJ_TYPE_CLUTTER : OBJ_TYPE_ITEM));
		ASSERT_TRUE(sr_record_traveller(objs.back()));
	}
	Object *late = with_mesh(OBJ_TYPE_CLUTTER);
	EXPECT_FALSE(sr_record_traveller(late));
	EXPECT_EQ(sr_traveller_count(), SAVE_MAX_TRAVELLERS);
	unload_mesh(late);

	// The next level has no such mesh file.
	for (Object *o : objs)
		unload_mesh(o);
	kmesh_shutdown();
	std::filesystem::remove(dir.file("crate.k3m"));
	file_system_shutdown();
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".k3m .tga", 0);
	sr_restore_travellers();
	for (Object *o : objs) {
		EXPECT_EQ(o->mesh, nullptr);
		EXPECT_TRUE(o->flags & OF_DELETE);
	}
}

} // namespace
