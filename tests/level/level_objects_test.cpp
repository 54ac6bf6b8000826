// The placed-object chunks: entity records at every version that changes
// them, what placement does with each field, items, clutter, drop points and
// respawn points, and what a multiplayer client leaves out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/level/level_objects.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/weapon/weapon.h"
#include "g_solid/light.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/parse/parse.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/level_writer.h"
#include "tests/support/test_level.h"

namespace {

using entity_tbl::Class;

// Weapon types: two primaries, then one secondary.
void set_weapons()
{
	// Order matters: the first num_primary_weapon_types entries are the primaries, so the handgun
	// is 0, the launcher 1 and the grenade, as the only secondary, 2. Each has a different maximum
	// ammo, 40 to 42, so a value taken from the wrong weapon shows.
	const char *names[] = {"12mm handgun", "Rocket Launcher", "grenade"};
	for (int i = 0; i < 3; i++) {
		weapon_info[i] = WeaponInfo{};
		weapon_info[i].name = names[i];
		weapon_info[i].clip_size = 6;
		weapon_info[i].max_ammo = 40 + i;
		weapon_info[i].ammo_type = i;
	}
	num_weapon_types = 3;
	num_primary_weapon_types = 2;
}

// Goes through the real table parser: the classes are written out as table text and read back, so
// the tests work with classes filled in the way a table file fills them.
void read_classes(const std::vector<Class> &classes)
{
	TableParser tp;
	const std::string text = entity_tbl::write(classes);
	parse_open_text(tp, text.c_str());
	entity_read_classes(tp);
}

// Appends to the global class table, which only grows until TearDown clears it. The respawn time
// is in milliseconds, while level files give seconds.
void add_item_class(const char *name, int count, int count_multi, int respawn_ms)
{
	ItemClass &c = item_classes[num_item_classes++];
	c.name = name;
	c.count = count;
	c.count_multi = count_multi;
	c.respawn_time = respawn_ms;
}

void add_clutter_class(const char *name, std::vector<const char *> skins = {})
{
	ClutterClass &c = clutter_classes[num_clutter_classes++];
	c.name = name;
	for (const char *s : skins)
		c.skins[c.num_skins++].name = s;
}

// Runs single chunk readers on payloads held in memory, without a loaded level. Nearly everything
// they touch is global, so SetUp rebuilds the object pool, the class tables, the weapons and the
// multiplayer state, and TearDown empties them again for the tests that follow.
class LevelObjects : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Shutting down first drops any objects an earlier test left, so the pool starts empty.
		obj_system_shutdown();
		obj_system_init();
		entity_shutdown();
		// With no level geometry, objects can be placed at any position without a room having to
		// contain it.
		level_globals.solid = nullptr;
		multi_state = MultiState{};
		level_object_counts_reset();
		multi_item_list_clear();
		multi_respawn_level_init();
		set_weapons();
		// Each class serves particular tests: guard has known life and armour, immortal has a life
		// of -1, camera2 reads its default mode differently, and jeep is a vehicle because of its
		// use line.
		read_classes({Class("guard").set("$Life:", "100").set("$Envirosuit:", "25"),
			      Class("immortal").set("$Life:", "-1"), Class("camera2"),
			      Class("jeep").add("$Use:", "$Use: \"vehicle\"").add("$Use:", "+radius: 2")});
		// One in single player, two in multiplayer, back after 45 seconds. The item tests expect
		// these numbers.
		add_item_class("medkit", 1, 2, 45000);
		add_clutter_class("crate", {"plain", "lit"});
	}
	void TearDown() override
	{
		obj_system_shutdown();
		entity_shutdown();
		item_classes_clear();
		clutter_classes_clear();
		for (WeaponInfo &w : weapon_info)
			w = WeaponInfo{};
		num_weapon_types = 0;
		num_primary_weapon_types = 0;
		multi_state = MultiState{};
		level_lights_free_all();
	}

	// Runs a reader over the payload of the writer's last chunk; the stream is
	// checked to end exactly at the payload's end.
	static bool read(LevelWriter &w, bool (*reader)(DataStream *))
	{
		// Only the last chunk is read, so a writer that holds several has to be read after each
		// one is added.
		const std::string payload = w.chunks.back().payload;
		DataStream s;
		s.open_memory(payload.data(), (int)payload.size(), "chunk");
		s.set_version((int)w.version);
		const bool ok = reader(&s);
		// The stream must be free of errors even when the reader returns false. A test that
		// expects the stream itself to fail therefore opens its own.
		EXPECT_EQ(s.error(), 0);
		// A reader that gave up stops somewhere in the middle, so the position is checked only
		// after success.
		if (ok) {
			EXPECT_EQ(s.remaining(), 0) << "version " << w.version;
		}
		return ok;
	}

	static std::vector<Entity *> entities()
	{
		std::vector<Entity *> out;
		for (Entity *e = entity_first(); e; e = entity_next(e))
			out.push_back(e);
		return out;
	}

	// Places one entity record at version 200 and returns what it made.
	static Entity *place(const LevelWriter::Entity &record, uint32_t version = 200)
	{
		LevelWriter w;
		w.version = version;
		w.entities({record});
		if (!read(w, level_read_entities))
			return nullptr;
		// New entities join the end of the list, so the last one is the one just placed. Tests can
		// thus call this repeatedly without deleting the earlier entities.
		std::vector<Entity *> all = entities();
		return all.empty() ? nullptr : all.back();
	}

	// The base record for most tests: a known class, uid 77 and an x of 4, with everything else
	// left at the writer's defaults.
	static LevelWriter::Entity guard()
	{
		LevelWriter::Entity e;
		e.p.class_name = "guard";
		e.p.uid = 77;
		e.p.script_name = "guard one";
		e.p.pos[0] = 4.0f;
		return e;
	}
};

// Every version that adds, drops or moves a field: two records read back to
// back land on the end of the payload, and the second keeps its own values.
TEST_F(LevelObjects, EntityRecordsAtEveryGatedVersion)
{
	for (uint32_t version : {40u, 52u, 54u, 64u, 66u, 67u, 72u, 76u, 80u, 98u, 102u, 114u, 116u, 127u, 130u,
				 131u, 136u, 139u, 143u, 144u, 148u, 150u, 154u, 157u, 158u, 159u, 161u, 162u, 164u,
				 168u, 169u, 200u}) {
		SCOPED_TRACE(version);
		obj_delete_all_but_persistent();
		LevelWriter::Entity a = guard(), b = guard();
		// The first record gets lists and optional fields that change its length. If one were read
		// at the wrong version or skipped by the wrong amount, the second record would start in
		// the wrong place and its uid, name and team would not match.
		a.name_values = {{"key", 3}, {"other", 4}};
		a.custom_range = true;
		a.range = 9.0f;
		a.life = 40.0f;
		a.fov = 90;
		a.carried[0] = "crate";
		b.p.uid = 78;
		b.p.script_name = "second";
		b.team = 1;
		ASSERT_EQ(place(a, version) != nullptr, true);
		// The single placement above has left an entity behind, and it must go before the
		// two-record chunk is counted.
		obj_delete_all_but_persistent();
		LevelWriter w;
		w.version = version;
		w.entities({a, b});
		ASSERT_TRUE(read(w, level_read_entities));
		std::vector<Entity *> all = entities();
		ASSERT_EQ(all.size(), 2u);
		EXPECT_EQ(all[1]->uid, 78);
		EXPECT_STREQ(all[1]->name.c_str(), "second");
		EXPECT_EQ(all[1]->team, 1);
		// Fields that older files lack take their defaults.
		EXPECT_FLOAT_EQ(all[0]->life, version >= 102 ? 40.0f : 100.0f);
		// The cosine is taken of half the field of view: 90 degrees gives cos 45, about 0.707.
		// Before version 139 the field is missing and the value is 0.
		EXPECT_NEAR(all[0]->fov_cos, version >= 139 ? std::cos(3.14159265f / 4) : 0.0f, 1e-5f);
		EXPECT_EQ(all[0]->ai.range_override, version >= 148 ? 1 : 0);
		// The written range of 9 counts from version 148 on. Older files leave the override off
		// and its value at 15.
		EXPECT_FLOAT_EQ(all[0]->ai.range_override_value, version >= 148 ? 9.0f : 15.0f);
		EXPECT_EQ(all[0]->attached_clutter[0] != -1, version >= 154) << "carried clutter";
	}
}

// Exactly -1 asks for the class's own value. Anything else is clamped between 0 and the class
// maximum, so 500 becomes 100 and -20 becomes 0 instead of counting as "use the class value". The
// immortal class states no armour, so its -1 gives 0.
TEST_F(LevelObjects, LifeAndArmourStayWithinTheClass)
{
	struct Case {
		const char *cls;
		float life, armour;
		float want_life, want_armour;
	} cases[] = {
		{"guard", -1.0f, -1.0f, 100.0f, 25.0f},
		{"guard", 500.0f, 500.0f, 100.0f, 25.0f},
		{"guard", 50.0f, 10.0f, 50.0f, 10.0f},
		{"guard", -20.0f, -5.0f, 0.0f, 0.0f},
		// An indestructible class keeps the life it was made with as its top.
		{"immortal", 500.0f, -1.0f, 100.0f, 0.0f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.cls) + " " + std::to_string(c.life));
		LevelWriter::Entity r = guard();
		r.p.class_name = c.cls;
		r.life = c.life;
		r.armour = c.armour;
		Entity *e = place(r);
		ASSERT_NE(e, nullptr);
		EXPECT_FLOAT_EQ(e->life, c.want_life);
		EXPECT_FLOAT_EQ(e->armor, c.want_armour);
	}
}

TEST_F(LevelObjects, WeaponsByNameGlockAndNone)
{
	LevelWriter::Entity r = guard();
	// No weapon in the table is called "glock"; the name is accepted as another word for the first
	// entry, the 12mm handgun.
	r.primary = "glock";
	r.secondary = "grenade";
	Entity *e = place(r);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->ai.weapon, 0);
	EXPECT_EQ(e->ai.has_weapon[0], 1);
	EXPECT_EQ(e->ai.ammo[0], 40);
	EXPECT_EQ(e->ai.secondary_weapon, 2);
	EXPECT_EQ(e->ai.has_weapon[2], 1);

	r.primary = "Rocket Launcher";
	e = place(r);
	EXPECT_EQ(e->ai.weapon, 1);
	// The launcher starts with 3 rounds and not with its maximum of 41, whereas the handgun above
	// started with its full 40.
	EXPECT_EQ(e->ai.ammo[1], 3);

	// "none" empties its own half of the table; an unknown name changes nothing.
	r.primary = "none";
	r.secondary = "none";
	e = place(r);
	EXPECT_EQ(e->ai.weapon, -1);
	EXPECT_EQ(e->ai.secondary_weapon, -1);
	// Checks both halves of the table, since each "none" clears only the primaries or only the
	// secondaries and both are given here.
	for (int w = 0; w < AI_WEAPON_SLOTS; w++)
		EXPECT_EQ(e->ai.has_weapon[w], 0) << w;
	r.primary = "laser";
	r.secondary = "none";
	e = place(r);
	// The guard class gives no weapon of its own, so an unknown name leaves the primary at -1.
	EXPECT_EQ(e->ai.weapon, -1);
}

TEST_F(LevelObjects, ACorpsePoseLeavesTheUidOnTheCorpse)
{
	LevelWriter::Entity r = guard();
	r.corpse_pose = "death_back";
	Entity *e = place(r);
	ASSERT_NE(e, nullptr);
	// The uid has moved to the corpse, so scripts that look for 77 find the body. The entity is
	// only marked for deletion at this point, which is why it can still be examined here.
	EXPECT_EQ(e->uid, -1);
	EXPECT_TRUE(e->entity_flags2 & 0x2);
	EXPECT_TRUE(e->flags & OF_DELETE);
	Object *found = obj_find_by_uid(77);
	ASSERT_NE(found, nullptr);
	ASSERT_EQ(found->type, (uint32_t)OBJ_TYPE_CORPSE);
	auto *corpse = static_cast<Corpse *>(found);
	EXPECT_STREQ(corpse->pose.c_str(), "death_back");
	EXPECT_FALSE(corpse->flags & OF_HIDDEN);
	// Without a level the floor colour is the default grey.
	EXPECT_EQ(corpse->ambient[0], 64);
}

// Default mode and submode come through two small tables; a byte outside its
// table, a negative one included, means the first entry.
TEST_F(LevelObjects, DefaultModeTables)
{
	// For a guard, the mode bytes 0 to 4 become 1, 2, 4, 5 and 11, and the submode bytes 0 to 3
	// become 0, 1, 3 and 2. Two rows depart from the tables: mode byte 3 ends in submode 4
	// although its submode byte is 0, and camera2 turns mode byte 1 into 15 instead of 2.
	struct Case {
		const char *cls;
		int8_t mode, submode;
		int want_mode, want_submode;
	} cases[] = {
		{"guard", 0, 0, 1, 0},   {"guard", 1, 1, 2, 1}, {"guard", 2, 2, 4, 3},  {"guard", 4, 3, 11, 2},
		{"guard", 3, 0, 5, 4},   {"guard", 5, 4, 1, 0}, {"guard", -1, -1, 1, 0}, {"guard", -128, 100, 1, 0},
		{"camera2", 1, 0, 15, 0}, {"camera2", 0, 0, 1, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.cls) + " " + std::to_string(c.mode) + "/" + std::to_string(c.submode));
		LevelWriter::Entity r = guard();
		r.p.class_name = c.cls;
		r.default_mode = c.mode;
		r.default_submode = c.submode;
		Entity *e = place(r);
		ASSERT_NE(e, nullptr);
		// The default keeps the value from the table even where the running mode differs: waypoint
		// mode 4 stays the default while the entity itself starts in mode 2.
		EXPECT_EQ(e->ai.default_mode, c.want_mode);
		// A waypoint default without a waypoint list idles.
		EXPECT_EQ(e->ai.mode, c.want_mode == 4 ? 2 : c.want_mode);
		EXPECT_EQ(e->ai.submode, c.want_submode);
	}
}

TEST_F(LevelObjects, FlagsAndParametersGoWhereTheyBelong)
{
	LevelWriter::Entity r = guard();
	r.flag_b = true;
	r.flag_c = true;
	r.scripted_alert = true;
	r.flag_d = r.flag_e = r.flag_f = r.flag_g = r.flag_h = r.flag_k = true;
	r.flag_l = false;
	r.flag_m = r.flag_n = r.flag_s = r.flag_t = true;
	r.headlamp = false;
	// Six different values, so that two parameters stored in each other's place would be noticed.
	r.param_a = 11;
	r.param_b = 12;
	r.param_c = 13;
	r.param_d = 14;
	r.param_e = 15;
	r.param_f = 16;
	r.friendliness = 3;
	r.class_text = "guard text";
	Entity *e = place(r);
	ASSERT_NE(e, nullptr);
	// Both flag words are compared as a whole, so a bit that should not be set fails the test just
	// as a missing one does.
	EXPECT_EQ(e->entity_flags, 0x10u | 0x40000u | 0x100000u | 0x200000u | 0x1000000u | 0x4000000u);
	EXPECT_EQ(e->entity_flags2, 0x2u | 0x80000000u | 0x200u);
	// Flag B clears must-draw after the scripted alert set it.
	EXPECT_EQ(e->ai.flags, AIF_READY | AIF_PLAYERS_ONLY | AIF_DRAW_HOLD | AIF_STUBBORN | AIF_BLIND_FIRE);
	const int want[6] = {11, 12, 13, 14, 15, 16};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(e->ai.placed_params[i], want[i]) << i;
	// Parameter D is used twice: it stays in the fourth parameter slot and also becomes the linked
	// object's uid.
	EXPECT_EQ(e->linked_object_uid, 14) << "the object the entity is tied to";
	EXPECT_EQ(e->friendliness, 3);
	EXPECT_EQ(e->uid, 77);
	// The text is stored on the class and not on the entity, so entities of one class share it.
	EXPECT_STREQ(e->info->placed_text.c_str(), "guard text");
}

// Two characters are set up differently in the one level each belongs to
// (level names compare ignoring case); elsewhere they are placed as written.
TEST_F(LevelObjects, LevelSpecificCharacters)
{
	// Runs the same two records under three level names. In l11s2.bcl nothing special happens. In
	// L20S2.BCL the fighter brings along a hidden partner, making three entities, and in l11s3.bcl
	// the odile class gets an extra flag.
	read_classes({Class("renata_fighter"), Class("renata"), Class("odile")});
	const int renata = entity_class_by_name("renata"), odile = entity_class_by_name("odile");
	LevelWriter::Entity fighter = guard(), o = guard();
	fighter.p.class_name = "renata_fighter";
	o.p.class_name = "odile";
	LevelWriter w;
	w.entities({fighter, o});
	for (const char *level : {"l11s2.bcl", "L20S2.BCL", "l11s3.bcl"}) {
		SCOPED_TRACE(level);
		obj_delete_all_but_persistent();
		// The special handling writes to the classes, which outlive the entities deleted above, so
		// the flags are cleared or they would carry over into the next level name.
		entity_classes[renata].flags2 = entity_classes[odile].flags2 = 0;
		// Nothing is loaded here; queueing is enough to set the level name that the reader
		// compares.
		level_queue_load(level, "");
		ASSERT_TRUE(read(w, level_read_entities));
		std::vector<Entity *> all = entities();
		const bool l20 = strcmp(level, "L20S2.BCL") == 0, l11 = strcmp(level, "l11s3.bcl") == 0;
		ASSERT_EQ(all.size(), l20 ? 3u : 2u);
		// The partner is created while the fighter's record is being handled, so it stands between
		// the fighter and odile in the list.
		EXPECT_EQ(all[0]->linked_entity, l20 ? all[1]->handle : -1);
		EXPECT_EQ(entity_classes[odile].flags2, l11 ? 0x200u : 0u);
		if (l20) {
			Entity *partner = all[1];
			EXPECT_STREQ(partner->name.c_str(), "renata_endgame");
			EXPECT_EQ(partner->class_index, renata);
			EXPECT_TRUE(partner->flags & OF_HIDDEN);
			EXPECT_TRUE(partner->entity_flags2 & 0x10);
			EXPECT_EQ(partner->ai.range_override, 1);
			EXPECT_FLOAT_EQ(partner->ai.range_override_value, 10.0f);
			EXPECT_EQ(entity_classes[renata].flags2, 0x100u);
			EXPECT_FLOAT_EQ(partner->pos.x, all[0]->pos.x);
		}
	}
	// The queued name is global and would otherwise follow the process into later tests.
	level_queue_load("", "");
}

TEST_F(LevelObjects, UnknownClassesAndMultiplayerVehiclesAreSkipped)
{
	LevelWriter::Entity unknown = guard(), jeep = guard();
	unknown.p.class_name = "dragon";
	jeep.p.class_name = "jeep";
	LevelWriter w;
	// The unknown class comes first, so its record has to be read in full and thrown away for the
	// two after it to be found. That leaves the jeep and the guard in single player and only the
	// guard in multiplayer.
	w.entities({unknown, jeep, guard()});
	ASSERT_TRUE(read(w, level_read_entities));
	EXPECT_EQ(entities().size(), 2u);
	EXPECT_TRUE(entities()[0]->entity_flags & EF_HEADLAMP_ON);

	obj_delete_all_but_persistent();
	multi_state.active = true;
	multi_state.server = true;
	ASSERT_TRUE(read(w, level_read_entities));
	ASSERT_EQ(entities().size(), 1u);
	EXPECT_STREQ(entities()[0]->info->name.c_str(), "guard");
}

TEST_F(LevelObjects, ACountBeyondThePayloadFailsTheChunk)
{
	LevelWriter w;
	w.entities({guard()});
	std::string &payload = w.chunks.back().payload;
	// The count is a four-byte little-endian number at the front, so this makes it 2. The second
	// record then runs off the end, which shows up as a stream error.
	payload[0] = 2; // two records, one stored
	const std::string bytes = payload;
	DataStream s;
	s.open_memory(bytes.data(), (int)bytes.size(), "chunk");
	s.set_version(200);
	level_read_entities(&s);
	EXPECT_NE(s.error(), 0);
	obj_delete_all_but_persistent();
	// Together with the next line this makes the count 0x7F0000FF, over two billion. It must be
	// refused before any record is read: the reader returns false, the stream has no error and no
	// entity exists.
	payload[0] = (char)0xff;
	payload[3] = 0x7f;
	EXPECT_FALSE(read(w, level_read_entities));
	EXPECT_TRUE(entities().empty());
}

// Seconds become milliseconds, with special cases: 0 means never, given as -1, and -1 takes the
// class's 45000 in multiplayer but is simply multiplied to -1000 in single player. 3000000 seconds
// would be 3000000000, more than an int holds, so it stops at the largest int.
TEST_F(LevelObjects, ItemRespawnTable)
{
	struct Case {
		int seconds;
		bool multi;
		int want;
	} cases[] = {
		{0, false, -1}, {0, true, -1}, {-1, false, -1000}, {-1, true, 45000}, {30, false, 30000},
		{30, true, 30000}, {3000000, false, INT32_MAX},
	};
	for (const Case &c : cases)
		EXPECT_EQ(level_item_respawn_value(c.seconds, c.multi, 45000), c.want) << c.seconds << " " << c.multi;
}

TEST_F(LevelObjects, ItemsTakeUidTeamAndTheirCount)
{
	LevelWriter::Item medkit, unknown;
	// Written in capitals to show that class names are matched ignoring case.
	medkit.p.class_name = "MEDKIT";
	medkit.p.uid = 5;
	medkit.p.script_name = "kit";
	medkit.count = 7;
	medkit.respawn = 0;
	medkit.team = 1;
	unknown.p.class_name = "nothing";
	LevelWriter w;
	w.items({medkit, unknown});
	ASSERT_TRUE(read(w, level_read_items));
	Item *item = static_cast<Item *>(obj_find_by_uid(5));
	ASSERT_NE(item, nullptr);
	EXPECT_EQ(item->count, 7);
	EXPECT_EQ(item->respawn, -1);
	EXPECT_EQ(item->team, 1);
	EXPECT_STREQ(item->name.c_str(), "kit");
	EXPECT_TRUE(item->item_flags & ITEM_FLAG_PLACED);
	// The item of unknown class is read past but not counted.
	EXPECT_EQ(level_object_counts().items, 1);
	EXPECT_EQ(multi_item_list_count(), 0);

	// A server counts in multiplayer units and lists the item for its clients.
	obj_delete_all_but_persistent();
	multi_state.active = multi_state.server = true;
	ASSERT_TRUE(read(w, level_read_items));
	item = static_cast<Item *>(obj_find_by_uid(5));
	ASSERT_NE(item, nullptr);
	// On a server the class's multiplayer count of 2 replaces the 7 stored in the file.
	EXPECT_EQ(item->count, 2);
	EXPECT_EQ(multi_item_list_count(), 1);
	EXPECT_EQ(multi_item_list_get(0), item->handle);
}

TEST_F(LevelObjects, TheServerItemListStopsAt200)
{
	multi_state.active = multi_state.server = true;
	// Two chunks of 150 ask for 300 items, so the limit is crossed inside the second chunk. The
	// reader still succeeds and consumes the rest.
	for (int n = 0; n < 2; n++) {
		LevelWriter w;
		std::vector<LevelWriter::Item> items(150);
		for (LevelWriter::Item &i : items)
			i.p.class_name = "medkit";
		w.items(items);
		ASSERT_TRUE(read(w, level_read_items));
	}
	// The pool holds 200 items and the list as many.
	EXPECT_EQ(multi_item_list_count(), MULTI_ITEM_LIST_MAX);
	EXPECT_EQ(multi_item_list_add(12345), -1);
}

TEST_F(LevelObjects, ClutterSkinsAndLightLinks)
{
	// Clutter names its lights by uid and keeps engine handles, so the light has to exist before
	// the clutter chunk is read.
	light_init();
	LevelWriter lights;
	LevelWriter::Light light;
	light.uid = 900;
	lights.lights({light});
	ASSERT_TRUE(read(lights, level_read_lights_chunk));
	const int engine = level_light_engine_handle_by_uid(900);

	for (uint32_t version : {40u, 103u, 118u, 124u, 125u, 200u}) {
		SCOPED_TRACE(version);
		obj_delete_all_but_persistent();
		LevelWriter::Clutter lit, bare, unknown;
		lit.p.class_name = "crate";
		lit.p.uid = 31;
		lit.skin = "LIT";
		// Only 900 names a light. 901 and -1 find none and are dropped, which leaves one link.
		lit.light_uids = {900, 901, -1};
		lit.name_values = {{"a", 1}};
		bare.p.class_name = "crate";
		bare.p.uid = 32;
		bare.p.script_name = "box";
		unknown.p.class_name = "barrel";
		// A skipped record with a light list of its own: the list still has to be consumed, or the
		// crate behind it would be misread.
		unknown.light_uids = {900};
		LevelWriter w;
		w.version = version;
		w.clutter({lit, unknown, bare});
		ASSERT_TRUE(read(w, level_read_clutter));
		auto *c = static_cast<Clutter *>(obj_find_by_uid(31));
		ASSERT_NE(c, nullptr);
		// The skin is matched ignoring case, so "LIT" is the crate's second skin, index 1. Before
		// version 118 the field is missing and the skin stays -1.
		EXPECT_EQ(c->skin, version >= 118 ? 1 : -1);
		ASSERT_EQ(c->lights.count, version >= 125 ? 1 : 0);
		if (c->lights.count) {
			EXPECT_EQ(c->lights.data[0], engine);
		}
		// This record has no script name, so the object falls back to its class name, while the
		// other crate keeps "box".
		EXPECT_STREQ(c->name.c_str(), "crate");
		auto *b = static_cast<Clutter *>(obj_find_by_uid(32));
		ASSERT_NE(b, nullptr);
		EXPECT_STREQ(b->name.c_str(), "box");
		EXPECT_EQ(b->skin, -1);
	}
}

TEST_F(LevelObjects, DropPointsAndRespawnPoints)
{
	LevelWriter::Placement drop;
	drop.uid = 41;
	drop.script_name = "drop here";
	drop.pos[1] = 3.0f;
	// Turned to face along x, so the orientation check below cannot pass with the default
	// direction.
	drop.forward[0] = 1.0f;
	drop.forward[2] = 0.0f;
	LevelWriter w;
	w.drop_points({drop});
	ASSERT_TRUE(read(w, level_read_event_objects));
	auto *e = static_cast<Event *>(obj_find_by_uid(41));
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->type, (uint32_t)OBJ_TYPE_EVENT);
	EXPECT_EQ(e->event_type, 27);
	EXPECT_STREQ(e->name.c_str(), "drop here");
	EXPECT_FLOAT_EQ(e->pos.y, 3.0f);
	EXPECT_FLOAT_EQ(e->orient.fvec.x, 1.0f);

	for (uint32_t version : {66u, 171u, 172u}) {
		SCOPED_TRACE(version);
		multi_respawn_level_init();
		// Two more than the limit of 32, with the index worked into name, team and position so
		// that each stored point can be traced back: point 5 is "spawn 5" on team 1.
		std::vector<LevelWriter::RespawnPoint> points(34);
		for (int i = 0; i < 34; i++) {
			points[i].name = "spawn " + std::to_string(i);
			points[i].team = i % 2;
			points[i].pos[0] = (float)i;
		}
		// The first point switches these two off. Only version 172 honours that; 66 and 171 report
		// both as on.
		points[0].red = false;
		points[0].third = false;
		LevelWriter r;
		r.version = version;
		r.respawn_points(points);
		// The 33rd and 34th points are refused and the chunk still reads whole.
		ASSERT_TRUE(read(r, level_read_respawn_points));
		ASSERT_EQ(multi_respawn_point_count(), MULTI_MAX_RESPAWN_POINTS);
		const RespawnPoint *p = multi_respawn_point_get(0);
		EXPECT_STREQ(multi_respawn_point_get(5)->name, "spawn 5");
		EXPECT_EQ(multi_respawn_point_get(5)->team, 1);
		EXPECT_FLOAT_EQ(multi_respawn_point_get(31)->pos.x, 31.0f);
		EXPECT_EQ(p->red, version < 172);
		EXPECT_TRUE(p->blue);
		EXPECT_EQ(p->third, version < 172);
	}
}

// Through the loader, on a level of two box rooms: a multiplayer client never
// reads the entity and item chunks, and reads the rest.
TEST_F(LevelObjects, AMultiplayerClientShowsNoEntitiesOrItems)
{
	std::unique_ptr<TestLevel> lv = make_test_level();
	// Real room geometry is needed here because objects placed through the loader need a room that
	// contains them.
	const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), 200);
	LevelWriter w;
	w.geometry(std::string(block.begin(), block.end()));
	// The middle of the second room, shared by all four objects so that none is lost for lying
	// outside the level.
	const Vector3 at = lv->centre(1);
	LevelWriter::Entity entity = guard();
	LevelWriter::Item item;
	item.p.class_name = "medkit";
	LevelWriter::Clutter crate;
	crate.p.class_name = "crate";
	LevelWriter::Placement drop;
	for (LevelWriter::Placement *p : {&entity.p, &item.p, &crate.p, &drop}) {
		p->pos[0] = at.x;
		p->pos[1] = at.y;
		p->pos[2] = at.z;
	}
	w.entities({entity}).items({item}).clutter({crate}).drop_points({drop});
	w.respawn_points({LevelWriter::RespawnPoint()});
	const std::string bytes = w.bytes();
	for (bool client : {false, true}) {
		SCOPED_TRACE(client);
		multi_state = MultiState{};
		// Active without the server flag is what makes this a client. The first round, with both
		// off, is single player and serves as the comparison.
		multi_state.active = client;
		multi_respawn_level_init();
		char error[256] = "";
		ASSERT_EQ(level_load_memory(bytes.data(), (int)bytes.size(), "test.bcl", "", error, (int)sizeof error), 0)
			<< error;
		const LevelObjectCounts &n = level_object_counts();
		EXPECT_EQ(n.entities, client ? 0 : 1);
		EXPECT_EQ(n.items, client ? 0 : 1);
		EXPECT_EQ(entity_count(), client ? 0 : 1);
		EXPECT_EQ(obj_type_count(OBJ_TYPE_ITEM), client ? 0 : 1);
		EXPECT_EQ(n.clutter, 1);
		EXPECT_EQ(n.drop_points, 1);
		EXPECT_EQ(n.respawn_points, 1);
		// The skipped chunks still appear in the log, marked as not read, so the client passes
		// over them instead of ending the list early.
		for (const LevelChunkRecord &c : level_load_chunk_log())
			if (c.id == LEVEL_CHUNK_ENTITIES || c.id == LEVEL_CHUNK_ITEMS) {
				EXPECT_EQ(c.read, !client);
			}
		level_unload();
	}
}

} // namespace
