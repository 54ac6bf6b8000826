// "items.tbl": the classes placed items are made from, read after the weapon
// table whose types they name.

#include "gamesrc/item/item.h"
#include "tests/support/items_tbl_writer.h"
#include "tests/weapon/weapon_fixture.h"

namespace {

using TableItem = items_tbl::Item;
using TableWeapon = weapons_tbl::Weapon;

// Reads item classes from table text and checks the stored numbers, defaults and weapon links, and
// that a table too long or absent ends the program. The base fixture supplies the weapon side; two
// weapon types are loaded on top, because ammo and weapon keys are resolved by name during the
// item read. Most tests build text with the items_tbl writer, pass it through read_items and
// inspect the global item_classes array, which is emptied before and after each test.
class ItemTableTest : public WeaponTableTest {
protected:
	void SetUp() override
	{
		WeaponTableTest::SetUp();
		// Must follow the base SetUp, which clears the weapon table and loads the ammunition
		// types.
		read({TableWeapon("Pistol"), TableWeapon("Rocket Launcher")});
		item_classes_clear();
	}
	void TearDown() override
	{
		item_classes_clear();
		WeaponTableTest::TearDown();
	}
	static void read_items(const std::string &text)
	{
		TableParser tp;
		parse_open_text(tp, text.c_str());
		item_read_table(tp);
	}
};

TEST_F(ItemTableTest, ClassesKeepWhatPlacingNeeds)
{
	TableItem full("Rocket Pack");
	full.add("$Pickup Msg Single:", "$Pickup Msg Single: XSTR(12, \"a rocket\")")
		.add("$Pickup Msg Multi:", "$Pickup Msg Multi: \"%d rockets\"")
		.set("$K3D Filename:", "\"rockets.k3m\"")
		.set("$K3D Type:", "\"anim\"")
		.set("$Count:", "4")
		.add("$Count Multi:", "$Count Multi: 8")
		.set("$Respawn Time:", "20")
		.add("$Ammo For:", "$Ammo For: \"rocket launcher\"")
		.add("$Gives Weapon:", "$Gives Weapon: \"Rocket Launcher\"")
		.set("$Flags:", "(\"spins_in_multi\" \"no_pickup\")");
	TableItem plain("Medical Kit");
	plain.set("$HUD Msg Name:", "XSTR(40, \"medical kit\")").set("$Count:", "25").set("$Respawn Time:", "-1");
	TableItem unknown_weapon("Odd Ammo");
	unknown_weapon.add("$Ammo For:", "$Ammo For: \"no such gun\"").set("$Respawn Time:", "3000000");
	read_items(items_tbl::write({full, plain, unknown_weapon}));

	ASSERT_EQ(item_class_count(), 3);
	const ItemClass &a = item_classes[0];
	EXPECT_STREQ(a.name.c_str(), "Rocket Pack");
	EXPECT_STREQ(item_mesh_name(0), "rockets.k3m");
	EXPECT_EQ(a.mesh_kind, 3);
	EXPECT_EQ(a.count, 4);
	EXPECT_EQ(a.count_multi, 8);
	// Seconds in the table become milliseconds: 20 is stored as 20000, and the -1 of the second
	// class as -1000.
	EXPECT_EQ(a.respawn_time, 20000);
	// The table spells this name in lower case, so the match has to ignore case.
	EXPECT_EQ(a.ammo_for, weapon_type_by_name("Rocket Launcher"));
	EXPECT_EQ(a.gives_weapon, weapon_type_by_name("Rocket Launcher"));
	EXPECT_EQ(a.flags, ITEM_CLASS_NO_PICKUP | ITEM_CLASS_SPINS_IN_MULTI);
	EXPECT_EQ(a.pickup_sound, -1);

	const ItemClass &b = item_classes[1];
	EXPECT_EQ(b.mesh_kind, 1);
	EXPECT_EQ(b.count_multi, 25) << "without its own key the multiplayer count is the count";
	EXPECT_EQ(b.respawn_time, -1000);
	EXPECT_EQ(b.ammo_for, -1);
	EXPECT_EQ(b.gives_weapon, -1);
	EXPECT_EQ(b.flags, 0u);

	EXPECT_EQ(item_classes[2].ammo_for, -1) << "a weapon the table lacks gives nothing";
	// 3000000 s would be 3000000000 ms, above the 2147483647 an int32 holds.
	EXPECT_EQ(item_classes[2].respawn_time, INT32_MAX) << "too long for milliseconds is never, not wrapped";

	EXPECT_EQ(item_info_by_name("medical KIT"), 1);
	EXPECT_EQ(item_info_by_name("Health"), -1);
}

TEST_F(ItemTableTest, AFullTableOrNoneStopsTheProgram)
{
	std::vector<TableItem> many;
	for (int i = 0; i < ITEM_MAX_CLASSES; i++)
		many.push_back(TableItem("i" + std::to_string(i)));
	read_items(items_tbl::write(many));
	EXPECT_EQ(item_class_count(), ITEM_MAX_CLASSES);
	EXPECT_EQ(item_info_by_name("i95"), 95);

	item_classes_clear();
	many.push_back(TableItem("one too many"));
	EXPECT_EXIT_CODE(read_items(items_tbl::write(many)), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Too many item classes in items.tbl!"), std::string::npos);
	// The array was cleared before this read, so a full count shows that the classes that fit were
	// stored before the extra one ended the read.
	EXPECT_EQ(item_class_count(), ITEM_MAX_CLASSES);

	// The fixture's folder holds only foley.tbl, so there is no items table to open.
	EXPECT_EXIT_CODE(item_init(), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Unable to open items.tbl"), std::string::npos);
	EXPECT_FALSE(item_table_read());
}

// The demo data's items table reads after its weapons table, with the classes
// its level places and the one the weapon effects look for.
TEST_F(ItemTableTest, TheDemoTableReads)
{
	TempDir game;
	// Has to come before item_init: it mounts the demo pack and replaces the two weapon types from
	// SetUp, so the ammo link below resolves against the demo's weapons.
	read_demo_tables(game);
	item_init();
	EXPECT_TRUE(item_table_read());
	EXPECT_GE(item_info_by_name("silenced 12mm handgun"), 0);
	const int health = item_info_by_name("First Aid Kit");
	const int ammo = item_info_by_name("Pistol Rounds");
	// A name not found gives -1, so the test must stop here before using it as an index.
	ASSERT_GE(health, 0);
	ASSERT_GE(ammo, 0);
	EXPECT_GT(item_classes[health].count, 0);
	EXPECT_EQ(item_classes[ammo].ammo_for, weapon_type_by_name("Pistol"));
}

} // namespace
