// The level of detail an entity is drawn at: the number of its class's LOD
// distances that its distance from the eye reaches, that distance scaled by
// the view's field of view (a narrow view brings things near), on a live
// view of the recording graphics device.
#include <memory>

#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "platform/plat_record_device.h"
#include "tests/entity/walk_fixture.h"
#include "tests/support/k3m_writer.h"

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
