// The level of detail an entity is drawn at: the number of its class's LOD
// distances that its distance from the eye reaches, that distance scaled by
// the view's field of view (a narrow view brings things near), on a live
// view of the recording graphics device.
#include <memory>

#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_render.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "platform/plat_record_device.h"
#include "tests/entity/walk_fixture.h"
#include "tests/support/k3m_writer.h"
#include "tools/imagefix.h"
#include "ksdk/ca/charinst.h"

namespace {

class EntityLod : public WalkTest {
protected:
	void SetUp() override
	{
		WalkTest::SetUp();
		dir.write("lodprops/crate.k3m", k3m::simple_mesh().bytes());
		entity_tbl::Class near = character("lodman", {"stand"});
		near.add("$LOD Distances:", "$LOD Distances: { 10, 20, 40 }");
		read({near, character("plainman", {"stand"})});
		file_register_path_type("lodprops", ".k3m", 0);
		level->add_box_room({-10, 0, -10}, {10, 10, 120});
		finish_level();
		gr_direct3d_use_driver(std::make_unique<RecordDriver>());
		gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
	}
	void TearDown() override
	{
		if (gr_d3d.device)
			gr_close();
		gr_screen.mode = 0;
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		WalkTest::TearDown();
	}
};


TEST_F(EntityLod, TheLevelCountsTheClassDistancesTheScaledDistanceReaches)
{
	const Vector3 eye = {0, 1, 0};
	struct Case {
		float fov, ahead;
		int level;
	} cases[] = {
		{90.0f, 5.0f, 0},   {90.0f, 15.0f, 1},  {90.0f, 30.0f, 2},  {90.0f, 60.0f, 3},
		{90.0f, 110.0f, 3}, // past the last distance: the last level
		{45.0f, 30.0f, 1},  // a narrow view: 30 ahead looks like 12.4
		{45.0f, 90.0f, 2},  // and 90 like 37.3
	};
	for (const Case &c : cases) {
		gr_setup_3d(eye, mat_identity, c.fov, 0, 1);
		Entity *e = spawn("lodman", {0, 1, c.ahead});
		ASSERT_TRUE(e && e->mesh) << c.ahead;
		EXPECT_EQ(entity_render_lod(e), c.level) << "fov " << c.fov << ", " << c.ahead << " ahead";
		obj_delete(e);
	}
	gr_setup_3d(eye, mat_identity, 90.0f, 0, 1);
	// No distances, no character mesh, no entity: no level of its own (-1).
	Entity *plain = spawn("plainman", {0, 1, 60});
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(entity_render_lod(plain), -1);
	Entity *boxed = spawn("lodman", {0, 1, 60});
	ASSERT_NE(boxed, nullptr);
	KMesh *own = boxed->mesh;
	boxed->mesh = kmesh_create_static("crate.k3m");
	ASSERT_NE(boxed->mesh, nullptr);
	EXPECT_EQ(entity_render_lod(boxed), -1);
	kmesh_free(boxed->mesh);
	boxed->mesh = own;
	EXPECT_EQ(entity_render_lod(boxed), 3);
	EXPECT_EQ(entity_render_lod(nullptr), -1);
}

} // namespace

namespace {

// The weapon-drawn flag says whether the last draw showed a weapon in hand:
// set when the gun is drawn, cleared when it is holstered or the body dies.
// (Pins a changed behaviour: the flag was never set nor cleared.)
TEST_F(EntityLod, TheWeaponDrawnFlagFollowsTheDraw)
{
	read({character("gunman", {"stand"}).set("$Flags:", "(\"holds_weapons\")")});
	num_weapon_types = 1;
	weapon_info[0] = WeaponInfo{};
	weapon_info[0].name = "Pistol";
	weapon_info[0].mesh_3p = kmesh_create_static("crate.k3m");
	ASSERT_NE(weapon_info[0].mesh_3p, nullptr);
	gr_setup_3d({0, 1, 0}, mat_identity, 90.0f, 0, 1);
	Entity *e = spawn("gunman", {0, 1, 5});
	ASSERT_TRUE(e && e->mesh);
	e->current_weapon = 0;
	e->ai.has_weapon[0] = 1;
	entity_render_weapons(e);
	EXPECT_TRUE(e->entity_flags & EF_WEAPON_DRAWN);
	e->entity_flags |= EF_HOLSTERED;
	entity_render_weapons(e);
	EXPECT_FALSE(e->entity_flags & EF_WEAPON_DRAWN) << "holstered";
	e->entity_flags &= ~EF_HOLSTERED;
	entity_render_weapons(e);
	EXPECT_TRUE(e->entity_flags & EF_WEAPON_DRAWN);
	e->entity_flags |= EF_DYING;
	entity_render_weapons(e);
	EXPECT_FALSE(e->entity_flags & EF_WEAPON_DRAWN) << "dying";
	weapon_info[0] = WeaponInfo{};
	num_weapon_types = 0;
}

} // namespace

namespace {

// What the body is drawn with: vehicles and drooling classes clip rather than
// drop (0x100), every body keeps its ambient tint (0x80), and the power-ups
// lay their overlays in the order the rules give. (Pins changed behaviour:
// drooling classes did not clip.)
TEST_F(EntityLod, TheBodyIsDrawnWithItsClassFlagsAndPowerUpOverlays)
{
	dir.write("powerup-damage.kbm", [] {
		imagefix::Kbm k;
		k.width = k.height = 4;
		k.pixels.assign(32, 0x11);
		const imagefix::Bytes b = imagefix::kbm(k);
		return std::string(b.begin(), b.end());
	}());
	dir.write("powerup-invuln.kbm", [] {
		imagefix::Kbm k;
		k.width = k.height = 4;
		k.pixels.assign(32, 0x22);
		const imagefix::Bytes b = imagefix::kbm(k);
		return std::string(b.begin(), b.end());
	}());
	file_register_path_type("", ".kbm", 0);
	read({character("droolman", {"stand"}).add("$Flags2:", "$Flags2: (\"drools slime\")"), character("plainman", {"stand"})});
	entity_render_load_bitmaps();
	const int dmg = entity_render_bitmap(EntityRenderBitmap::DamageOverlay);
	const int inv = entity_render_bitmap(EntityRenderBitmap::InvulnerableOverlay);
	ASSERT_GE(dmg, 0);
	ASSERT_GE(inv, 0);
	ASSERT_NE(dmg, inv);
	struct Case {
		const char *cls;
		uint32_t flags2;
		bool clip;
		int second, third;
	} cases[] = {
		{"plainman", 0, false, -1, -1},
		{"droolman", 0, true, -1, -1},
		{"plainman", EF2_DAMAGE_AMP, false, dmg, -1},
		{"plainman", 1u << 18, false, inv, -1},
		{"plainman", EF2_DAMAGE_AMP | (1u << 18), false, dmg, inv},
	};
	for (const Case &c : cases) {
		Entity *e = spawn(c.cls, {0, 1, 5});
		ASSERT_TRUE(e && e->mesh) << c.cls;
		e->entity_flags2 |= c.flags2;
		Matrix3 orient;
		const MeshRenderParams params = entity_render_params(e, nullptr, &orient);
		EXPECT_EQ((params.flags & MESH_RENDER_CLIP) != 0, c.clip) << c.cls;
		EXPECT_TRUE(params.flags & MESH_RENDER_KEEP_TINT) << c.cls;
		EXPECT_EQ(params.second_bitmap, c.second) << c.cls << " flags2 " << c.flags2;
		EXPECT_EQ(params.third_bitmap, c.third) << c.cls << " flags2 " << c.flags2;
		obj_delete(e);
	}
}

// A body shown in its stand pose only has every state and action stopped and
// its first state back at full weight, so it is not left with no pose at all.
// (Pins changed behaviour: the stand state was stopped with the others.)
TEST_F(EntityLod, AStandOnlyBodyStandsAtFullWeight)
{
	read({character("standman", {"stand", "walk"})});
	Entity *e = spawn("standman", {0, 1, 5});
	ASSERT_TRUE(e && e->mesh && e->mesh->charinst);
	ASSERT_GE(e->states[0].anim, 0);
	CharacterInstance *ci = e->mesh->charinst;
	charinst_set_weight(ci, e->states[0].anim, 0.3f);
	if (e->states[1].anim >= 0)
		charinst_set_weight(ci, e->states[1].anim, 0.7f);
	auto weight_of = [&](int anim) {
		float w = 0.0f;
		for (int i = 0; i < ci->playing_count; i++)
			if (ci->playing[i].anim == anim)
				w += ci->playing[i].weight;
		return w;
	};
	e->flags |= 0x800000;
	Matrix3 orient;
	entity_render_params(e, nullptr, &orient);
	EXPECT_FLOAT_EQ(weight_of(e->states[0].anim), 1.0f) << "the stand state";
	if (e->states[1].anim >= 0)
		EXPECT_FLOAT_EQ(weight_of(e->states[1].anim), 0.0f) << "the walk state";
}

// Which weapon a body shows in its hands: none while holstered or for a
// class that holds none; a player's remote charge only while his gun holds
// one out; a disguised player the disguise's handgun, whatever he holds.
// (Pins changed behaviour: the remote charge always showed, and the
// disguise showed the real gun.)
TEST_F(EntityLod, TheWeaponShownInTheHands)
{
	read({character("gunman", {"stand"}).set("$Flags:", "(\"holds_weapons\")"), character("plainman", {"stand"})});
	num_weapon_types = 3;
	for (int i = 0; i < 3; i++)
		weapon_info[i] = WeaponInfo{};
	const int saved_charge = remote_charge_weapon_type, saved_handgun = undercover_handgun_weapon_type;
	remote_charge_weapon_type = 1;
	undercover_handgun_weapon_type = 2;
	Entity *me = spawn("gunman", {0, 1, 5}, true);
	Entity *guard = spawn("gunman", {2, 1, 5});
	Entity *plain = spawn("plainman", {4, 1, 5});
	ASSERT_TRUE(me && guard && plain);
	me->controller = &local;
	ASSERT_TRUE(entity_is_player(me));
	struct Case {
		const char *what;
		Entity *e;
		int weapon;
		bool charge_ready, disguised, holstered;
		int shown;
	} cases[] = {
		{"a guard's gun", guard, 0, false, false, false, 0},
		{"a holstered gun", guard, 0, false, false, true, -1},
		{"a class that holds none", plain, 0, false, false, false, -1},
		{"the player's gun", me, 0, false, false, false, 0},
		{"a charge not held out", me, 1, false, false, false, -1},
		{"a charge held out", me, 1, true, false, false, 1},
		{"a guard's charge", guard, 1, false, false, false, 1},
		{"undercover", me, 0, false, true, false, 2},
		{"a guard flagged disguised", guard, 0, false, true, false, 0},
	};
	for (const Case &c : cases) {
		c.e->current_weapon = c.weapon;
		local.charge_ready = c.charge_ready;
		c.e->ai.flags = c.disguised ? (c.e->ai.flags | AIF_DISGUISED) : (c.e->ai.flags & ~AIF_DISGUISED);
		c.e->entity_flags = c.holstered ? (c.e->entity_flags | EF_HOLSTERED) : (c.e->entity_flags & ~EF_HOLSTERED);
		EXPECT_EQ(entity_render_weapon_shown(c.e), c.shown) << c.what;
	}
	local.charge_ready = 0;
	remote_charge_weapon_type = saved_charge;
	undercover_handgun_weapon_type = saved_handgun;
	for (int i = 0; i < 3; i++)
		weapon_info[i] = WeaponInfo{};
	num_weapon_types = 0;
}

} // namespace
