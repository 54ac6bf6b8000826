/*
 * Builds entity class tables in code, runs them through the table reader and checks the records
 * left in entity_classes. A Class stands for one table entry: set() gives the value of a key, and
 * add() files a whole line under a key, in the order added. Good tables go through read(), while
 * tables that must stop the reader go through read_fatal(), which hands back the error text. The
 * checks cover defaults, every kind of key, name lookups, and both sides of each size limit. The
 * fixed-size arrays that the records use are tested on their own first.
 */
#include <cmath>
#include <numbers>

#include "ksdk/os/ptrarray.h"
#include "tests/entity/entity_fixture.h"

namespace {

using entity_tbl::Class;
constexpr float PI = std::numbers::pi_v<float>;

// add() returns the index of the new entry, or -1 when the array is full. A refused add must leave
// the count and the stored values alone, so a caller can test the result and carry on.
TEST(FixedArrayTest, FullArraysRefuseAndKeepWhatTheyHold)
{
	FixedArray2 muzzles;
	EXPECT_EQ(muzzles.add(5), 0);
	EXPECT_EQ(muzzles.add(6), 1);
	EXPECT_EQ(muzzles.add(7), -1);
	EXPECT_EQ(muzzles.count, 2);
	EXPECT_EQ(muzzles.at(0), 5);
	EXPECT_EQ(muzzles.at(1), 6);

	FixedArray8 coronas;
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(coronas.add(i), i);
	EXPECT_EQ(coronas.add(8), -1);
	EXPECT_EQ(coronas.at(7), 7);

	// The same rule with a struct as the element: the ninth add is refused and the eighth sphere
	// keeps its radius.
	FixedArray<EntitySphere, 8> spheres;
	EntitySphere s;
	s.radius = 0.25f;
	for (int i = 0; i < 8; i++)
		spheres.add(s);
	EXPECT_EQ(spheres.add(s), -1);
	EXPECT_FLOAT_EQ(spheres.at(7).radius, 0.25f);
}

TEST_F(EntityTest, MinimalClassTakesTheDefaults)
{
	read({Class("plain")});
	ASSERT_EQ(num_entity_classes, 1);
	const EntityClass &c = entity_classes[0];
	EXPECT_STREQ(c.name.c_str(), "plain");
	// 0.7071 is the cosine of 45 degrees, half of a 90-degree view. The full class below shows the
	// same halving: 120 degrees gives cos 60 = 0.5.
	EXPECT_NEAR(c.fov_cos, 0.70710678f, 1e-5f);
	// The eye limits are held in radians; without the keys they are 90 degrees each way.
	EXPECT_FLOAT_EQ(c.eye_min.x, -PI / 2);
	EXPECT_FLOAT_EQ(c.eye_max.x, PI / 2);
	EXPECT_FLOAT_EQ(c.slow_factor, 1.0f);
	EXPECT_FLOAT_EQ(c.fast_factor, 1.0f);
	for (float f : c.damage_factors)
		EXPECT_FLOAT_EQ(f, 1.0f);
	for (int s : c.footstep_sounds)
		EXPECT_EQ(s, -1);
	for (int s : c.land_sounds)
		EXPECT_EQ(s, -1);
	// An absent impact death sound plays nothing (not foley group 0).
	EXPECT_EQ(c.impact_death_sound, -1);
	EXPECT_EQ(c.default_primary, -1);
	EXPECT_EQ(c.persona, -1);
	EXPECT_EQ(c.states.count, 0);
	// A class without states has a null defs pointer, so code must go by count before it touches
	// defs.
	EXPECT_EQ(c.states.defs, nullptr);
	EXPECT_EQ(c.flags, ECF_WALK);
	EXPECT_EQ(c.material, 3);
}

TEST_F(EntityTest, FullClassReadsEveryKey)
{
	// The order of the add() calls matters where a line depends on the one before it. The footstep
	// trigger follows the empty "walk" state, and the lines after "+Weapon Specific:" belong to
	// the pistol and not to the class as a whole.
	Class c("full");
	c.set("$K3D Filename:", "\"full.kcm\"")
		.add("$Debris Filename:", "$Debris Filename: \"bits.k3m\"")
		.add("$LOD Distances:", "$LOD Distances: { 10, 20, 30, 40, 50 }")
		.set("$Material:", "\"Metal\"")
		.set("$Flags:", "(\"walk\" \"humanoid\" \"nano_shield\" \"fire_outside_range\")")
		.add("$Flags2:", "$Flags2: (\"collide_player\" \"tankbot\")")
		.add("$Movement Radius:", "$Movement Radius: 3.5")
		.set("$FOV:", "120")
		.add("$Damage Type Factor:", "$Damage Type Factor: \"EXPLOSIVE\" 0.5")
		.add("$Damage Type Factor:", "$Damage Type Factor: \"fire\" 0")
		.add("$Min Relative Eye PHB:", "$Min Relative Eye PHB: <-45, -90, 0>")
		.add("$Min Relative Eye PHB:", "$Max Relative Eye PHB: <30, 90, 0>")
		.add("$Max Vel:", "+slow factor: 0.4")
		.add("$Max Vel:", "+fast factor: 1.6")
		.set("$Allowed Weapons:", "(\"Rifle\" \"Unknown\" \"Grenade\")")
		.set("$Default Primary:", "\"rifle\"")
		.set("$Default Secondary:", "\"Grenade\"")
		.add("$Default Melee:", "$Default Melee: \"\"")
		.add("$Thruster KFX", "$Thruster KFX 1: \"flame.kfx\"")
		.add("$Thruster KFX", "$Thruster KFX 2: \"\"")
		.add("$Thruster KFX", "$Thruster KFX 3: \"flame.kfx\"")
		.add("$Corona (Glare)", "$Corona (Glare) 1: \"\" \"headlamp\"")
		.set("$Attack Style:", "\"Stand_Ground\"")
		.add("$Move Sound:", "$Move Sound: \"pain\"")
		.add("$Move Sound:", "$RotateSnd: \"no such group\"")
		.add("$Footstep Sound:", "$Footstep Sound: \"step_rock\"")
		.add("$Footstep Sound:", "$Footstep Sound: \"step_water\"")
		.add("$Climb Footstep Sounds:", "$Climb Footstep Sounds: \"step_metal\"")
		.add("$LandSnd:", "$LandSnd: \"step_metal\"")
		.add("$Impact Death Sound:", "$Impact Death Sound: \"pain\"")
		.add("$Impact Death Sound:", "$DeathSnd: \"step_rock\"")
		.add("+State:", "+State: \"stand\" \"stand.kaf\"")
		.add("+State:", "+State: \"walk\" \"\"")
		.add("+State:", "+Footstep Trigger: 0.2 0.7")
		.add("+State:", "+State: \"crouch\" \"crouch.kaf\"")
		.add("+Action:", "+Action: \"reload\" \"reload.kaf\" \"pain\"")
		.add("+Weapon Specific:", "+Weapon Specific: \"Pistol\"")
		.add("+Weapon Specific:", "+Spine Adjustment: 0.3")
		.add("+Weapon Specific:", "+State: \"stand\" \"pistol_stand.kaf\"")
		.add("$Use:", "$Use: \"Vehicle\" +radius: 2.5")
		.add("$Collision Sphere:", "$Collision Sphere: \"head\" 3.0 4.5 +radius: 0.3")
		.add("$Collision Sphere:", "$Collision Sphere: \"wheel\" 1 1 +spring constant: 50 +spring length: 0.4")
		.set("$Num Skins:", "1")
		.add("$Num Skins:", "$Skin: \"red\" (\"a.tga\" \"b.tga\")")
		.add("$Body Temperature(F):", "$Body Temperature(F): 98.6");
	read({c});
	ASSERT_EQ(num_entity_classes, 1);
	const EntityClass &e = entity_classes[0];
	EXPECT_EQ(e.mesh_kind, OBJ_MESH_CHARACTER);
	// The table gives five distances but only four are kept: the 50 is dropped without an error.
	EXPECT_EQ(e.num_lods, 4);
	EXPECT_FLOAT_EQ(e.lod_distances[3], 40.0f);
	EXPECT_EQ(e.material, 2);
	EXPECT_EQ(e.flags, ECF_WALK | ECF_HUMANOID | ECF_NANO_SHIELD | ECF_FIRE_OUTSIDE_RANGE);
	EXPECT_EQ(e.flags2, ECF2_COLLIDE_PLAYER | ECF2_TANKBOT);
	EXPECT_FLOAT_EQ(e.movement_radius, 3.5f);
	EXPECT_NEAR(e.fov_cos, 0.5f, 1e-5f);
	// Explosive is slot 3 and fire is slot 4. A factor of 0 is kept as given and not taken for a
	// missing value, and slot 1, which the table doesn't name, stays at 1.
	EXPECT_FLOAT_EQ(e.damage_factors[3], 0.5f);
	EXPECT_FLOAT_EQ(e.damage_factors[4], 0.0f);
	EXPECT_FLOAT_EQ(e.damage_factors[1], 1.0f);
	// The table is in degrees and the record in radians: -45 becomes -PI/4 and 30 becomes PI/6.
	EXPECT_NEAR(e.eye_min.x, -PI / 4, 1e-6f);
	EXPECT_NEAR(e.eye_min.y, -PI / 2, 1e-6f);
	EXPECT_NEAR(e.eye_max.x, PI / 6, 1e-6f);
	EXPECT_FLOAT_EQ(e.slow_factor, 0.4f);
	EXPECT_FLOAT_EQ(e.fast_factor, 1.6f);
	// One entry per weapon index. The pistol at 0 isn't listed and stays 0, and the name "Unknown"
	// is passed over without an error.
	EXPECT_EQ(e.allowed_weapons[0], 0);
	EXPECT_EQ(e.allowed_weapons[1], 1);
	EXPECT_EQ(e.allowed_weapons[2], 1);
	EXPECT_EQ(e.default_primary, 1);
	EXPECT_EQ(e.default_secondary, 2);
	// An empty name means no weapon, the same -1 as an absent key gives.
	EXPECT_EQ(e.default_melee, -1);
	// An empty thruster name holds its slot.
	EXPECT_EQ(e.num_thrusters, 3);
	EXPECT_STREQ(e.thrusters[1], "");
	EXPECT_STREQ(e.thrusters[2], "flame.kfx");
	// A corona without a glare is -1 and no headlamp.
	EXPECT_EQ(e.coronas.count, 1);
	EXPECT_EQ(e.coronas.at(0), -1);
	EXPECT_EQ(e.headlamp_coronas.count, 0);
	EXPECT_EQ(e.attack_style, 2);
	EXPECT_EQ(e.move_sound, foley_find("pain"));
	// An unknown group name here just gives no sound, whereas an unknown footstep, climb or
	// landing name stops the reader.
	EXPECT_EQ(e.rotate_sound, -1);
	// Footsteps are filed by the material of the sound and not by their order in the table: rock
	// goes to slot 1 and water to slot 4. Slots that no line fills stay -1.
	EXPECT_EQ(e.footstep_sounds[1], foley_find("step_rock"));
	EXPECT_EQ(e.footstep_sounds[4], foley_find("step_water"));
	EXPECT_EQ(e.footstep_sounds[0], -1);
	EXPECT_EQ(e.climb_footstep_sounds[2], foley_find("step_metal"));
	EXPECT_EQ(e.land_sounds[2], foley_find("step_metal"));
	EXPECT_EQ(e.impact_death_sound, foley_find("pain"));
	EXPECT_EQ(e.death_sound, foley_find("step_rock"));
	// The empty "walk" adds nothing; its trigger goes to "stand".
	ASSERT_EQ(e.states.count, 2);
	EXPECT_STREQ(e.states.defs[0].file.c_str(), "stand.kaf");
	// One trigger line gives two times and so makes two triggers. The second number, 0.7, becomes
	// footstep_right.
	EXPECT_EQ(e.states.defs[0].num_triggers, 2);
	EXPECT_STREQ(e.states.defs[0].triggers[1].name.c_str(), "footstep_right");
	EXPECT_FLOAT_EQ(e.states.defs[0].triggers[1].time, 0.7f);
	// Crouch is at index 1 although it is the third state line, because the empty "walk" took no
	// index.
	EXPECT_STREQ(e.states.defs[1].name.c_str(), "crouch");
	ASSERT_EQ(e.actions.count, 1);
	EXPECT_EQ(e.actions.defs[0].sound, foley_find("pain"));
	EXPECT_FLOAT_EQ(e.spine_adjust[0], 0.3f);
	String file;
	// The third argument picks the set to search: a weapon index for that weapon's own animations,
	// or -1 for the class's. The last one picks states (true) or actions (false). Names match in
	// any case.
	EXPECT_EQ(entity_class_find_anim(&file, 0, 0, "STAND", true), 0);
	EXPECT_STREQ(file.c_str(), "pistol_stand.kaf");
	// A weapon's set doesn't fall back to the class's: crouch is missing for the pistol and gives
	// -1, though the class has it at index 1. A caller that wants the fallback must ask again with
	// -1. The file argument may be null when only the index is wanted.
	EXPECT_EQ(entity_class_find_anim(nullptr, 0, 0, "crouch", true), -1);
	EXPECT_EQ(entity_class_find_anim(nullptr, 0, -1, "crouch", true), 1);
	EXPECT_EQ(entity_class_find_anim(nullptr, 0, -1, "reload", false), 0);
	EXPECT_EQ(e.use, USE_TYPE_VEHICLE);
	EXPECT_FLOAT_EQ(e.use_radius, 2.5f);
	ASSERT_EQ(e.sphere_defs.count, 2);
	EXPECT_STREQ(e.sphere_defs.at(0).name, "head");
	// The two numbers after the name are separate factors, the second being stored as mp_factor.
	EXPECT_FLOAT_EQ(e.sphere_defs.at(0).factor, 3.0f);
	EXPECT_FLOAT_EQ(e.sphere_defs.at(0).mp_factor, 4.5f);
	EXPECT_FLOAT_EQ(e.sphere_defs.at(0).radius, 0.3f);
	EXPECT_FLOAT_EQ(e.sphere_defs.at(1).spring_constant, 50.0f);
	EXPECT_FLOAT_EQ(e.sphere_defs.at(1).spring_length, 0.4f);
	ASSERT_EQ(e.num_skins, 1);
	EXPECT_EQ(e.skins[0].num_textures, 2);
	EXPECT_STREQ(e.skins[0].textures[1].c_str(), "b.tga");
	EXPECT_FLOAT_EQ(e.body_temperature, 98.6f);
}

TEST_F(EntityTest, SmallLookups)
{
	// The mesh kind comes from the file extension, in any case. A name without an extension counts
	// as a static mesh.
	struct {
		const char *file;
		int kind;
	} kinds[] = {{"a.kfx", OBJ_MESH_EFFECT}, {"a.KCM", OBJ_MESH_CHARACTER}, {"a.k3m", OBJ_MESH_STATIC},
		     {"noext", OBJ_MESH_STATIC}};
	std::vector<Class> classes;
	for (auto &k : kinds)
		classes.push_back(Class(k.file).set("$K3D Filename:", std::string("\"") + k.file + "\""));
	// Added after the four mesh classes, so its index is 4.
	classes.push_back(Class("Guard Captain"));
	read(classes);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(entity_classes[i].mesh_kind, kinds[i].kind) << kinds[i].file;
	// Whole names only, any case.
	EXPECT_EQ(entity_class_by_name("guard captain"), 4);
	EXPECT_EQ(entity_class_by_name("Guard"), -1);
	EXPECT_EQ(entity_class_by_name("Guard Captain2"), -1);
	EXPECT_EQ(entity_attack_style_by_name("EVASIVE"), 1);
	EXPECT_EQ(entity_attack_style_by_name("direct"), 3);
	// An unknown attack style gives 0, so the result can't tell a bad name from style 0. The
	// damage type lookup below gives -1 instead.
	EXPECT_EQ(entity_attack_style_by_name("berserk"), 0);
	EXPECT_EQ(obj_damage_type_by_name("Armor Piercing Bullet"), 2);
	EXPECT_EQ(obj_damage_type_by_name("impact"), -1);
}

// Too many classes is not a fatal error, unlike the limits inside a class: the reader keeps the
// first 75, c0 to c74, and leaves out the rest.
TEST_F(EntityTest, EightyClassesLoadSeventyFive)
{
	std::vector<Class> classes;
	for (int i = 0; i < 80; i++)
		classes.push_back(Class("c" + std::to_string(i)));
	read(classes);
	EXPECT_EQ(num_entity_classes, MAX_ENTITY_CLASSES);
	EXPECT_STREQ(entity_classes[74].name.c_str(), "c74");
	EXPECT_EQ(entity_class_by_name("c75"), -1);
	entity_shutdown();
	EXPECT_EQ(num_entity_classes, 0);
	// Shutdown clears the records as well as the count, so no old name is left in slot 0.
	EXPECT_STREQ(entity_classes[0].name.c_str(), "");
}

TEST_F(EntityTest, FatalTextsOfTheTable)
{
	// Each entry has one bad value and the text the reader must stop with.
	struct {
		const char *what;
		Class c;
		const char *text;
	} cases[] = {
		{"damage type", Class().add("$Damage Type Factor:", "$Damage Type Factor: \"cold\" 2"),
		 "Entity.tbl error!  Cannot set damage factor for damage type 'undefined'!"},
		{"corona", Class().add("$Corona (Glare)", "$Corona (Glare) 1: \"sparkle\" \"\""),
		 "Invalid Corona in entity.tbl!"},
		{"footstep", Class().add("$Footstep Sound:", "$Footstep Sound: \"tap\""),
		 "Invalid name specified for $Footstep Sound!"},
		{"climb", Class().add("$Climb Footstep Sounds:", "$Climb Footstep Sounds: \"tap\""),
		 "Invalid name specified for $Climb Footstep Sounds!"},
		{"climb material", Class().add("$Climb Footstep Sounds:", "$Climb Footstep Sounds: \"step_water\""),
		 "Invalid material specified for climb footstep sound type!"},
		{"land", Class().add("$LandSnd:", "$LandSnd: \"tap\""), "Invalid name specified for $LandSnd!"},
		{"weapon specific", Class("bot").add("+Weapon Specific:", "+Weapon Specific: \"Laser\""),
		 "Entity.tbl parsing error for 'bot'.  Cannot find weapon type 'Laser' needed for weapon specific "
		 "animations,\n"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string text = read_fatal({c.c});
		// The text is matched together with the "Error: " before it and the file line after it, so
		// words added at either end would fail. The path is cut off after "entity" so that any
		// source file starting that way will match.
		EXPECT_NE(text.find(std::string("Error: ") + c.text + "\nFile: gamesrc/entity/entity"), std::string::npos)
			<< text;
	}
	// A missing required key and an unknown flag stop through the parser.
	Class missing;
	// Leaves a required line out of the entry altogether, which is not the same as giving it an
	// empty value.
	missing.omit.push_back("$Life:");
	entity_shutdown();
	EXPECT_EXIT_CODE(read({missing}), 1);
	EXPECT_EXIT_CODE(read({Class().set("$Flags:", "(\"walk\" \"teleport\")")}), 1);
	EXPECT_EXIT_CODE(entity_open_table(), 1);
	// Reads the text of the latest fatal stop, so no other call that can stop may come between
	// this and the line above.
	EXPECT_NE(std::string(console_last_fatal_text()).find("Error: Unable to open entity.tbl\n"), std::string::npos);
}

// Past a limit the reader stops with an error naming the class and the key,
// and writes nothing past an array.
TEST_F(EntityTest, LimitsStopTheReader)
{
	// Makes a class with n lines under one key. The count starts at 1 because thruster and corona
	// keys carry their number, and those start at 1.
	auto many = [](const char *key, int n, auto line) {
		Class c("over");
		for (int i = 1; i <= n; i++)
			c.add(key, line(i));
		return c;
	};
	auto state = [](int i) { return "+State: \"s" + std::to_string(i) + "\" \"s.kaf\""; };
	auto action = [](int i) { return "+Action: \"a" + std::to_string(i) + "\" \"a.kaf\" \"\""; };
	// The number is part of the key, so the error for 33 thrusters must name "$Thruster KFX 33:",
	// the first line that doesn't fit.
	auto thruster = [](int i) { return "$Thruster KFX " + std::to_string(i) + ": \"t.kfx\""; };
	auto corona = [](int i) { return "$Corona (Glare) " + std::to_string(i) + ": \"\" \"\""; };
	auto sphere = [](int i) { return "$Collision Sphere: \"p" + std::to_string(i) + "\" 1 1"; };
	// Gets 13 names, one more than a skin can hold.
	std::string twelve;
	for (int i = 0; i < 13; i++)
		twelve += " \"t.tga\"";
	// The counted rows go one past a limit: 24 states where 23 fit, 46 actions for 45, 33
	// thrusters for 32. A trigger line fills both triggers of its state, so a second line for the
	// same state is already too many. A trigger before any state, or a sound without a file before
	// any action, has no earlier entry to belong to.
	struct {
		const char *what;
		Class c;
		const char *key;
	} cases[] = {
		{"24 states", many("+State:", 24, state), "+State:"},
		{"46 actions", many("+Action:", 46, action), "+Action:"},
		{"33 thrusters", many("$Thruster KFX", 33, thruster), "$Thruster KFX 33:"},
		{"9 coronas", many("$Corona (Glare)", 9, corona), "$Corona (Glare) 9:"},
		{"9 spheres", many("$Collision Sphere:", 9, sphere), "$Collision Sphere:"},
		{"long thruster name",
		 Class("over").add("$Thruster KFX", "$Thruster KFX 1: \"" + std::string(32, 't') + "\""),
		 "$Thruster KFX 1:"},
		{"two triggers", Class("over").add("+State:", state(1)).add("+State:", "+Footstep Trigger: 0 1")
					 .add("+State:", "+Footstep Trigger: 0 1"), "+Footstep Trigger:"},
		{"trigger first", Class("over").add("+State:", "+Footstep Trigger: 0 1"), "+Footstep Trigger:"},
		{"sound first", Class("over").add("+Action:", "+Action: \"land\" \"\" \"pain\""), "+Action:"},
		{"11 skins", Class("over").set("$Num Skins:", "11"), "$Num Skins:"},
		{"13 textures",
		 Class("over").set("$Num Skins:", "1").add("$Num Skins:", "$Skin: \"s\" (" + twelve + ")"), "$Skin:"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string text = read_fatal({c.c});
		// The class name in quotes and the key must both be in the message, so that whoever edits
		// the table can find the line.
		EXPECT_NE(text.find("'over'"), std::string::npos) << text;
		EXPECT_NE(text.find(c.key), std::string::npos) << text;
	}
	// At the limits themselves every entry is kept.
	entity_shutdown();
	std::string textures;
	for (int i = 0; i < 12; i++)
		textures += " \"t" + std::to_string(i) + ".tga\"";
	// Fills states, actions, thrusters, skins and textures exactly to the limit in one class,
	// which catches a check that stops one entry too early.
	Class full = many("+State:", 23, state);
	for (int i = 1; i <= 45; i++)
		full.add("+Action:", action(i));
	for (int i = 1; i <= 32; i++)
		full.add("$Thruster KFX", thruster(i));
	full.set("$Num Skins:", "10");
	for (int i = 0; i < 10; i++)
		full.add("$Num Skins:", "$Skin: \"s\" (" + textures + ")");
	read({full});
	const EntityClass &e = entity_classes[0];
	EXPECT_EQ(e.states.count, 23);
	EXPECT_EQ(e.actions.count, 45);
	EXPECT_EQ(e.num_thrusters, 32);
	EXPECT_EQ(e.num_skins, 10);
	// The last texture of the last skin: if either limit were one short, this entry would be
	// missing.
	EXPECT_STREQ(e.skins[9].textures[11].c_str(), "t11.tga");
}

} // namespace
