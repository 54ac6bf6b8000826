// The weapon in a character's hands on the generated test level: the held
// weapon dropped as an item, the animation set of the weapon in hand and the
// reload animation's length.
#include <set>

#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/item/item.h"
#include "tests/entity/walk_fixture.h"
#include "tests/support/test_level.h"

namespace {

constexpr int WEP_PISTOL = 0, WEP_RIFLE = 1, WEP_GRENADE = 2;
constexpr int ACTION_FIRE_STAND = 2, ACTION_RELOAD = 39;

k3m::Dummy dummy(const char *name, k3m::V3 pos)
{
	k3m::Dummy d;
	d.name = name;
	d.pos = pos;
	return d;
}

class EntityWeapon : public WalkTest {
protected:
	std::unique_ptr<TestLevel> test_level;

	void SetUp() override
	{
		WalkTest::SetUp();
		// The pistol has its own standing pose and fire action; the reload
		// animation lasts 1.5 s. (Written before the character registers the
		// folder's files.)
		for (const char *anim : {"pistol_stand", "pistol_fire", "fire"}) {
			bca::BcaWriter b;
			b.tracks.resize(2);
			dir.write(std::string(anim) + ".bca", b.bytes());
		}
		bca::BcaWriter reload;
		reload.tracks.resize(2);
		reload.end = reload.start + 7200; // 1.5 s at 4800 ticks a second
		dir.write("reload.bca", reload.bytes());
		entity_tbl::Class guard = character("guard", {"stand", "walk"});
		// The character again, with a hand point 0.5 to the right at chest height.
		k3m::K3mWriter body = k3m::character({-1, 0});
		body.prop_points = {{"body", 0, {0, 0, 0}, 0.5f}, {"eye", 0, {0, 0.6f, 0}, 0.05f}};
		body.submeshes[0].levels[0].dummies = {dummy("primary_weapon_1", {0.5f, 0.4f, 0})};
		dir.write("walkman.k3c", body.bytes());
		guard.add("+Action:", "+Action: \"fire_stand\" \"fire.kaf\" \"\"");
		guard.add("+Action:", "+Action: \"reload\" \"reload.kaf\" \"\"");
		guard.add("+Weapon Specific:", "+Weapon Specific: \"Pistol\"");
		guard.add("+Weapon Specific:", "+State: \"stand\" \"pistol_stand.kaf\"");
		guard.add("+Weapon Specific:", "+Action: \"fire_stand\" \"pistol_fire.kaf\" \"\"");
		read({guard});
		// The held pistol's model.
		dir.write("gun.k3m", k3m::simple_mesh().bytes());
		file_register_path_type("", ".k3m", 0);
		weapon_info[WEP_PISTOL].mesh_3p_name = "gun.k3m";
		weapon_info[WEP_PISTOL].mesh_3p = kmesh_create_static("gun.k3m");
		weapon_info[WEP_RIFLE].clip_reload_time = 3.0f; // 2 s by the table
		weapon_find_named_types();
		TestLevelSpec spec;
		spec.rooms = 1;
		spec.liquid = false;
		test_level = make_test_level(spec);
		level_globals.solid = test_level->solid();
		use_item_classes();
		item_classes[1].gives_weapon = WEP_PISTOL;
	}
	void TearDown() override
	{
		item_classes_clear();
		kmesh_free(weapon_info[WEP_PISTOL].mesh_3p);
		weapon_info[WEP_PISTOL].mesh_3p = nullptr;
		WalkTest::TearDown();
	}

	Entity *guard(int weapon, int clip, int pool)
	{
		Entity *e = spawn("guard", {8, 0.55f, 6});
		EXPECT_TRUE(e && e->mesh);
		e->ai.height = 1.8f;
		e->ai.has_weapon[weapon] = 1;
		e->current_weapon = e->ai.weapon = weapon;
		e->ai.clip[weapon] = clip;
		e->ai.ammo[weapon_info[weapon].ammo_type] = pool;
		return e;
	}
};

// A weapon dropped in single player holds its clip size less up to a fifth
// (at least 4); in a multiplayer game it holds what the dropper had. It lies
// on the floor (lifted 0.5 in a multiplayer game), and the dropper no longer
// has it.
TEST_F(EntityWeapon, DroppedWeaponHoldsItsClipLessUpToAFifth)
{
	struct Case {
		const char *what;
		bool multi;
		int clip_size, clip, pool;
		int lo, hi;
		float floor;
	};
	const Case cases[] = {
		{"a clip of 100", false, 100, 7, 0, 80, 100, 0.0f},
		{"a clip of 3", false, 3, 3, 0, 4, 4, 0.0f},
		{"a multiplayer server", true, 100, 7, 20, 27, 27, 0.5f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		multi_state.active = multi_state.server = c.multi;
		weapon_info[WEP_PISTOL].clip_size = c.clip_size;
		std::set<int> counts;
		for (int i = 0; i < 12; i++) {
			Entity *e = guard(WEP_PISTOL, c.clip, c.pool);
			Object *o = entity_drop_weapon(e, false);
			ASSERT_NE(o, nullptr);
			const Item *item = static_cast<const Item *>(o);
			EXPECT_GE(item->count, c.lo);
			EXPECT_LE(item->count, c.hi);
			counts.insert(item->count);
			EXPECT_EQ(item->class_index, 1);
			EXPECT_TRUE(item->item_flags & ITEM_FLAG_DROPPED);
			EXPECT_NEAR(item->pos.y, c.floor, 1e-3f);
			EXPECT_EQ(e->current_weapon, -1);
			EXPECT_FALSE(e->ai.has_weapon[WEP_PISTOL]);
			obj_delete_all_but_persistent();
		}
		if (c.hi - c.lo > 10) {
			EXPECT_GT(counts.size(), 3u) << "the share taken varies";
		}
	}
	multi_state = MultiState{};

	// Nothing to drop: an empty weapon, a grenade, a weapon no item gives.
	Entity *empty = guard(WEP_PISTOL, 0, 0);
	Entity *grenade = guard(WEP_GRENADE, 1, 5);
	Entity *rifle = guard(WEP_RIFLE, 30, 0);
	for (Entity *e : {empty, grenade, rifle})
		EXPECT_EQ(entity_drop_weapon(e, false), nullptr);
	EXPECT_EQ(empty->current_weapon, WEP_PISTOL) << "an empty weapon is kept";
	EXPECT_EQ(obj_type_count(OBJ_TYPE_ITEM), 0);
}

// The weapon in hand replaces the base animations only where it has its own.
TEST_F(EntityWeapon, WeaponAnimationsReplaceOnlyTheirOwnSlots)
{
	Entity *e = guard(WEP_PISTOL, 12, 0);
	const EntityAnimSlot base_stand = e->default_states[ESTATE_STAND];
	const EntityAnimSlot base_walk = e->default_states[ESTATE_WALK];
	const EntityAnimSlot base_fire = e->default_actions[ACTION_FIRE_STAND];
	ASSERT_GE(base_stand.anim, 0);
	ASSERT_GE(base_fire.anim, 0);
	ASSERT_NE(e->weapon_states[WEP_PISTOL], nullptr);
	const int pistol_stand = e->weapon_states[WEP_PISTOL][ESTATE_STAND].anim;
	const int pistol_fire = e->weapon_actions[WEP_PISTOL][ACTION_FIRE_STAND].anim;
	ASSERT_GE(pistol_stand, 0);
	ASSERT_NE(pistol_stand, base_stand.anim);

	entity_apply_weapon_animations(e, WEP_PISTOL);
	EXPECT_EQ(e->states[ESTATE_STAND].anim, pistol_stand);
	EXPECT_EQ(e->actions[ACTION_FIRE_STAND].anim, pistol_fire);
	EXPECT_EQ(e->states[ESTATE_WALK].anim, base_walk.anim) << "the pistol has no walk of its own";
	EXPECT_EQ(e->actions[ACTION_RELOAD].anim, e->default_actions[ACTION_RELOAD].anim);

	entity_apply_weapon_animations(e, WEP_RIFLE);
	EXPECT_EQ(e->states[ESTATE_STAND].anim, base_stand.anim) << "back to the base set";
	EXPECT_EQ(e->actions[ACTION_FIRE_STAND].anim, base_fire.anim);
	entity_apply_weapon_animations(e, -1);
	EXPECT_EQ(e->states[ESTATE_STAND].anim, base_stand.anim) << "no weapon changes nothing";
}

// An AI's reload lasts as long as its reload animation; a player's keeps the
// table's time.
TEST_F(EntityWeapon, AnAisReloadTakesItsAnimationsLength)
{
	struct Case {
		bool player;
		int done_ms;
	};
	for (const Case c : {Case{false, 1500}, Case{true, 2000}}) {
		SCOPED_TRACE(c.player ? "player" : "AI");
		Entity *e = guard(WEP_RIFLE, 10, 100);
		if (c.player) {
			e->flags |= OF_PLAYER;
			e->controller = &local;
		}
		ASSERT_TRUE(entity_start_reload(e, true, false));
		EXPECT_TRUE(entity_action_is_playing(e, ACTION_RELOAD));
		timestamp_advance(c.done_ms - 10);
		entity_update_reload(e);
		EXPECT_TRUE(entity_is_reloading(e));
		timestamp_advance(20);
		entity_update_reload(e);
		EXPECT_FALSE(entity_is_reloading(e));
		EXPECT_EQ(e->ai.clip[WEP_RIFLE], 30);
	}
}

} // namespace
