// Pickups: the touch rules, what each kind of item gives, where the item goes
// afterwards, respawns, the dropped-item limit and the save records.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/item/item.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/timer.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/items_tbl_writer.h"

namespace {

using entity_tbl::Class;
using items_tbl::Item;

const Matrix3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Filled by record through the gameplay trace. It outlives a single test, so SetUp empties it, and
// a test that wants only later sounds clears it again first.
std::vector<std::string> heard;
void record(const char *step, const char *detail)
{
	// Other trace steps are dropped, so a test can compare the whole of heard with the exact
	// sounds it expects. A null detail becomes an empty text, since a std::string can't be joined
	// to a null pointer.
	if (!strcmp(step, "snd_play_3d"))
		heard.push_back(std::string(step) + ":" + (detail ? detail : ""));
}

// Indices into weapon_info. SetUp names slots 1 and 2 itself; slot 0 has to be the Pistol already,
// because the item table refers to it by that name.
constexpr int PISTOL = 0, FLAMER = 1, CANNON = 2;

// Gives each test one humanoid class, nine item classes and single-player rules at difficulty 1. A
// test makes a player with body, an item with place, and brings them together with item_touch. A
// multiplayer test calls multiplayer_server before place, because place copies the count in effect
// at that moment.
class Pickup : public EntityTest {
protected:
	void SetUp() override
	{
		EntityTest::SetUp();
		weapon_info[1].name = "flamethrower";
		weapon_info[1].max_ammo = 1000;
		weapon_info[2].name = "shoulder_cannon";
		// Makes the cannon a weapon without an ammunition type, which the refusal of Cannon Shells
		// depends on. pool must not be called for it, as it would index ammo with -1.
		weapon_info[2].ammo_type = -1;
		read({Class("miner1").set("$Flags:", "(\"walk\" \"humanoid\")").set("$Envirosuit:", "100")});
		item_classes_clear();
		Item kit("First Aid Kit"), fuel("Fuel"), rounds("Pistol Rounds"), pistol("Pistol"), cannon("Cannon"),
			armour("Suit Repair"), plain("Key"), shells("Cannon Shells"), flag("FLAG_Red");
		kit.set("$Count:", "25");
		fuel.set("$Count:", "5").add("$Ammo For:", "$Ammo For: \"flamethrower\"");
		rounds.set("$Count:", "24").add("$Ammo For:", "$Ammo For: \"Pistol\"");
		pistol.set("$Count:", "12").add("$Gives Weapon:", "$Gives Weapon: \"Pistol\"");
		cannon.add("$Gives Weapon:", "$Gives Weapon: \"shoulder_cannon\"");
		armour.set("$Count:", "10");
		shells.add("$Ammo For:", "$Ammo For: \"shoulder_cannon\"");
		TableParser tp;
		const std::string text = items_tbl::write({kit, fuel, rounds, pistol, cannon, armour, plain, shells, flag});
		parse_open_text(tp, text.c_str());
		item_read_table(tp);
		// Puts the single-player counts in effect, which place reads as count_in_effect.
		// multiplayer_server later switches to the other set.
		item_use_single_counts();
		item_register_callbacks();
		heard.clear();
		gameplay_set_trace(record);
		// At this difficulty a kit gives its plain 25 while ammunition is scaled by 0.9, so 24
		// rounds become 22.
		game_set_difficulty(1);
	}
	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		// Ends only because player_delete takes the player off the head of player_list.
		while (player_list)
			player_delete(player_list);
		// The player it pointed to has just been deleted.
		player_local = nullptr;
		item_classes_clear();
		game_set_difficulty(0);
		EntityTest::TearDown();
	}

	// Starts from a fresh MultiState, so just the given netgame flags are set.
	static void multiplayer_server(uint32_t netgame_flags = 0)
	{
		multi_state = MultiState{};
		multi_state.active = multi_state.server = true;
		multi_state.netgame_flags = netgame_flags;
		item_use_multi_counts();
	}
	// Makes a player with a body in the level. Only a local one becomes player_local, so a test
	// with two players passes false for the second.
	static Entity *body(bool local = true)
	{
		Player *p = player_create(local);
		Entity *e = entity_new(entity_class_by_name("miner1"), "", -1, {0, 1, 0}, kIdentity, ECREATE_PLAYER, -1);
		EXPECT_NE(e, nullptr);
		// This handle is the link that player_from_entity_handle follows from a body back to its
		// player.
		p->entity_handle = e->handle;
		if (local)
			player_local = p;
		return e;
	}
	// Spawns an item of the named class with a respawn time in milliseconds, where -1 means it is
	// taken for good. The class must be in the table, since its index is used before anything
	// checks it.
	static ::Item *place(const char *cls, int respawn = -1, bool placed = true)
	{
		const int c = item_info_by_name(cls);
		::Item *i = item_spawn(c, "", item_classes[c].count_in_effect, -1, {2, 1, 0}, kIdentity, respawn, placed,
				       false);
		EXPECT_NE(i, nullptr) << cls;
		return i;
	}
	// Ammunition is held by type and not by weapon, so weapons of one type would share this
	// number.
	static int pool(const Entity *e, int w) { return e->ai.ammo[weapon_info[w].ammo_type]; }
};

TEST_F(Pickup, HealthByDifficultyRoundsHalfUp)
{
	// 25 x 2.0 at difficulty 0; 25 x 0.7 = 17.5 rounds up to 18 at 3.
	Entity *e = body();
	for (auto [difficulty, expected] : {std::pair{0, 50}, {1, 25}, {3, 18}}) {
		game_set_difficulty(difficulty);
		// Low enough that even the largest gift, 50, ends at 60 and is not cut off at full life.
		e->life = 10;
		::Item *kit = place("First Aid Kit");
		item_touch(kit, e, false, false);
		EXPECT_EQ(e->life, 10 + expected) << "difficulty " << difficulty;
		EXPECT_TRUE(kit->flags & OF_DELETE) << "respawn -1: taken for good";
	}
}

TEST_F(Pickup, RefusedPickupsLeaveTheItem)
{
	// The body starts with its full life of 100, which is what makes the first touch a refusal.
	Entity *e = body();
	::Item *kit = place("First Aid Kit");
	item_touch(kit, e, false, false);
	EXPECT_EQ(e->life, 100.0f);
	EXPECT_FALSE(kit->flags & OF_DELETE) << "full life refuses a kit";

	e->ai.ammo[weapon_info[PISTOL].ammo_type] = weapon_info[PISTOL].max_ammo;
	::Item *rounds = place("Pistol Rounds");
	item_touch(rounds, e, false, false);
	EXPECT_FALSE(rounds->flags & OF_DELETE) << "full ammunition refuses rounds in single player";

	::Item *shells = place("Cannon Shells");
	item_touch(shells, e, false, false);
	EXPECT_FALSE(shells->flags & OF_DELETE) << "ammunition for a weapon without an ammunition type gives nothing";

	// With life at 50 the kit would be welcome, so the flag is the only reason left to refuse it.
	e->life = 50;
	kit->item_flags |= ITEM_FLAG_NO_PICKUP;
	item_touch(kit, e, false, false);
	EXPECT_EQ(e->life, 50.0f) << "no pickup";
	// Cleared again so that the next refusal can come only from EF_DYING.
	kit->item_flags &= ~ITEM_FLAG_NO_PICKUP;
	e->entity_flags |= EF_DYING;
	item_touch(kit, e, false, false);
	EXPECT_EQ(e->life, 50.0f) << "the dying take nothing";
}

TEST_F(Pickup, FuelCountsInHundredsWithAMinimumOfOneHundred)
{
	Entity *e = body();
	// The test expects exactly 100 in the pool afterwards, so giving the weapon must not add fuel
	// of its own.
	ai_give_weapon(&e->ai, FLAMER);
	// rounded(5 x 0.9 x 0.01) x 100 = 0, then at least 100.
	item_touch(place("Fuel"), e, false, false);
	EXPECT_EQ(pool(e, FLAMER), 100);
	EXPECT_EQ(heard, std::vector<std::string>{"snd_play_3d:12"}) << "ammunition sounds 12";
}

TEST_F(Pickup, AmmunitionScalesAndClampsToTheMaximum)
{
	Entity *e = body();
	item_touch(place("Pistol Rounds"), e, false, false);
	EXPECT_EQ(pool(e, PISTOL), 22) << "24 x 0.9 = 21.6";
	// Not yet full, so the rounds are accepted; 95 + 22 would make 117 without the clamp.
	e->ai.ammo[weapon_info[PISTOL].ammo_type] = 95;
	item_touch(place("Pistol Rounds"), e, false, false);
	EXPECT_EQ(pool(e, PISTOL), 100) << "no more than the maximum";
}

TEST_F(Pickup, AWeaponIsGivenAndTakenInHand)
{
	Entity *e = body();
	::Item *gun = place("Pistol");
	item_touch(gun, e, false, false);
	EXPECT_TRUE(e->ai.has_weapon[PISTOL]);
	// The first pistol's 12 rounds go into the clip without the 0.9 factor. The second pistol is
	// scaled, 10.8 to 11, and goes to the pool.
	EXPECT_EQ(e->ai.clip[PISTOL], 12);
	// Selected: in hand at once, or pending while the hands change weapons.
	const Player *holder = player_from_entity_handle(e->handle);
	ASSERT_NE(holder, nullptr);
	// A pending weapon counts before the current one, because a change still under way has not
	// reached current_weapon; -1 means none is pending.
	const int chosen = holder->fpgun_pending_weapon != -1 ? holder->fpgun_pending_weapon : e->current_weapon;
	EXPECT_EQ(chosen, PISTOL) << "a primary weapon for empty hands is selected";
	// A second pistol is ammunition for the first.
	item_touch(place("Pistol"), e, false, false);
	EXPECT_EQ(pool(e, PISTOL), 11) << "12 x 0.9 rounded";
}

TEST_F(Pickup, WeaponStayLetsEachPlayerTakeAPlacedWeaponOnce)
{
	multiplayer_server(NETGAME_WEAPONS_STAY);
	Entity *a = body(true), *b = body(false);
	::Item *gun = place("Pistol", 30000);
	item_touch(gun, a, false, false);
	EXPECT_TRUE(a->ai.has_weapon[PISTOL]);
	EXPECT_FALSE(gun->flags & (OF_HIDDEN | OF_DELETE)) << "with weapon stay the weapon stays";
	// Kept for comparison, because a repeated touch could otherwise show up as extra ammunition
	// even though the weapon is already owned.
	const int clip = a->ai.clip[PISTOL], held = pool(a, PISTOL);
	item_touch(gun, a, false, false);
	EXPECT_EQ(pool(a, PISTOL), held) << "a second touch by the same player does nothing";
	EXPECT_EQ(a->ai.clip[PISTOL], clip);
	item_touch(gun, b, false, false);
	EXPECT_TRUE(b->ai.has_weapon[PISTOL]) << "another player still takes it";

	::Item *dropped = place("Pistol", 30000, false);
	dropped->item_flags |= ITEM_FLAG_DROPPED;
	// The item has a respawn time of 30000, yet being dropped it is deleted and not hidden until a
	// respawn.
	item_touch(dropped, b, false, false);
	EXPECT_TRUE(dropped->flags & OF_DELETE) << "a dropped weapon goes when taken";
}

TEST_F(Pickup, MultiplayerRespawnComesBackAfterThirtySecondsWithSoundOne)
{
	multiplayer_server();
	Entity *e = body();
	e->life = 50;
	::Item *kit = place("First Aid Kit", 30000);
	item_level_reset();
	item_touch(kit, e, false, false);
	EXPECT_EQ(e->life, 75.0f) << "no difficulty factor in multiplayer";
	ASSERT_TRUE(kit->flags & OF_HIDDEN);
	// Removes the sound of the pickup, so that only the respawn can account for what is heard
	// below.
	heard.clear();
	// Steps of 100 ms stop at 29900, just short of the 30000 respawn time. The two steps of the
	// next loop reach 30100.
	for (int ms = 0; ms < 29900; ms += 100) {
		timestamp_advance(100);
		item_update_respawns();
	}
	EXPECT_TRUE(kit->flags & OF_HIDDEN) << "not before 30 s";
	for (int ms = 0; ms < 200; ms += 100) {
		timestamp_advance(100);
		item_update_respawns();
	}
	EXPECT_FALSE(kit->flags & OF_HIDDEN);
	EXPECT_EQ(heard, std::vector<std::string>{"snd_play_3d:1"});
}

TEST_F(Pickup, TheOldestOfSevenDroppedItemsFadesNeverAPlacedOne)
{
	std::vector<::Item *> items;
	// An item's age comes from the level time at its spawn. The placed key gets 0 and the dropped
	// ones 1 to 7, so the placed key is the oldest and only its placed flag spares it.
	level_globals.level_time = 0.0f;
	::Item *placed = place("Key");
	placed->item_flags |= ITEM_FLAG_DROPPED; // a dying entity's drop item is both
	for (int i = 0; i < 7; i++) {
		level_globals.level_time = 1.0f + i;
		::Item *d = place("Key", -1, false);
		d->item_flags |= ITEM_FLAG_DROPPED;
		items.push_back(d);
	}
	item_limit_dropped();
	EXPECT_FALSE(placed->item_flags & ITEM_FLAG_FADING);
	EXPECT_TRUE(items[0]->item_flags & ITEM_FLAG_FADING);
	for (size_t i = 1; i < items.size(); i++)
		EXPECT_FALSE(items[i]->item_flags & ITEM_FLAG_FADING) << i;
	// No time has passed since the first call, so the second oldest item has to wait.
	item_limit_dropped();
	EXPECT_FALSE(items[1]->item_flags & ITEM_FLAG_FADING) << "one item per 1500 ms";
	// Two moves of 0.6 s: the first leaves the fade at 0.6 s, the second passes one second and
	// deletes the item.
	frame_time = 0.6f;
	item_move(items[0]);
	EXPECT_FALSE(items[0]->flags & OF_DELETE);
	item_move(items[0]);
	EXPECT_TRUE(items[0]->flags & OF_DELETE) << "gone after one second";
}

TEST_F(Pickup, FlagNamesIgnoreCaseAndLookupsFindTheirClass)
{
	EXPECT_EQ(place("FLAG_Red")->item_flags, ITEM_FLAG_PLACED | ITEM_FLAG_RED_FLAG | ITEM_FLAG_CTF_FLAG);
	EXPECT_EQ(item_info_by_ammo(PISTOL), item_info_by_name("pistol rounds"));
	EXPECT_EQ(item_info_by_weapon(PISTOL), item_info_by_name("PISTOL"));
	EXPECT_EQ(item_info_by_ammo(-1), -1);
	::Item *kit = place("First Aid Kit");
	EXPECT_EQ(item_find_by_uid(kit->uid), kit);
	EXPECT_EQ(item_find_by_uid(-1), nullptr);
}

TEST_F(Pickup, RecordsRoundTripAndAnItemTakenForGoodStaysGone)
{
	// Set before the spawn, which stamps it into created; the restored kit must bring the same 4.5
	// back.
	level_globals.level_time = 4.5f;
	::Item *kit = place("First Aid Kit", 30000);
	::Item *gone = place("Pistol Rounds");
	kit->item_flags |= ITEM_FLAG_DROPPED;
	kit->fade = 0.25f;
	kit->respawn_timer.set(1200);
	uint8_t records[SAVE_MAX_ITEMS][ITEM_SAVE_RECORD_SIZE];
	uint8_t n = 0;
	item_save_all(records, SAVE_MAX_ITEMS, &n);
	ASSERT_EQ(n, 2);
	// The class index is a little-endian 32-bit value at byte 76. This also proves that the kit's
	// record comes first, which the restore of a single record below relies on.
	EXPECT_EQ((int32_t)le::get32(records[0] + 76), item_info_by_name("First Aid Kit"));
	EXPECT_TRUE(item_save_record_valid(records[0]));
	// The rounds were taken for good after the save... and the kit is gone
	// from the level as restored: only the kit's record is kept.
	const int kit_uid = kit->uid;
	// From here on the kit exists only as its record, and kit_uid is what finds its successor.
	obj_delete(kit);
	// Restoring works both ways: a live item without a record is marked for deletion, and a record
	// without a live item spawns one under the saved uid.
	item_restore_all(records, 1);
	EXPECT_TRUE(gone->flags & OF_DELETE) << "an item without a record goes";
	::Item *back = item_find_by_uid(kit_uid);
	ASSERT_NE(back, nullptr) << "a record of no live item makes it";
	EXPECT_EQ(back->item_flags, ITEM_FLAG_DROPPED | ITEM_FLAG_PLACED);
	EXPECT_FLOAT_EQ(back->fade, 0.25f);
	EXPECT_FLOAT_EQ(back->created, 4.5f);
	EXPECT_NEAR(back->respawn_timer.time_left(), 1200, 1);

	// The table holds nine classes, indices 0 to 8.
	le::put32(records[0] + 76, 99);
	EXPECT_FALSE(item_save_record_valid(records[0])) << "a class outside the table";
	// A valid class again, so that the fade at byte 64 is the only thing wrong with the record.
	le::put32(records[0] + 76, 0);
	le::putf(records[0] + 64, NAN);
	EXPECT_FALSE(item_save_record_valid(records[0])) << "a fade that is not a number";
}

} // namespace
