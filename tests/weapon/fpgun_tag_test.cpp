// The points of the first-person mesh in hand that the shell, clip, silencer
// and thruster effects start from.
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "tests/support/k3m_writer.h"
#include "tests/weapon/weapon_fixture.h"

namespace {

using TableWeapon = weapons_tbl::Weapon;

class FpgunTags : public WeaponTableTest {
protected:
	Player player;
	KMesh *full = nullptr, *bare = nullptr;

	void SetUp() override
	{
		WeaponTableTest::SetUp();
		k3m::K3mWriter w = k3m::simple_mesh();
		w.prop_points = {{"shell_eject_1", -1, {0, 0, 1}, 0}, {"shell_eject_2", -1, {0, 0, 2}, 0},
				 {"weapon", -1, {0, 0, 3}, 0},	      {"silencer", -1, {0, 0, 4}, 0},
				 {"thruster_1", -1, {0, 0, 5}, 0},     {"clip_eject_1", -1, {0, 0, 6}, 0}};
		dir.write("full.k3m", w.bytes());
		// Only a shell point: the clip leaves from there.
		w.prop_points = {{"shell_eject_1", -1, {0, 0, 1}, 0}};
		dir.write("bare.k3m", w.bytes());
		file_register_path_type("", ".k3m .tga", 0);
		bm_init(true);
		full = kmesh_create_static("full.k3m");
		bare = kmesh_create_static("bare.k3m");
		ASSERT_TRUE(full && bare);
		read({TableWeapon("Pistol"), TableWeapon("machine pistol special")});
	}
	void TearDown() override
	{
		kmesh_free(full);
		kmesh_free(bare);
		kmesh_shutdown();
		WeaponTableTest::TearDown();
	}
};

TEST_F(FpgunTags, PointsOfTheMeshInHandAreFoundOnceAndKeptInTheType)
{
	const int pistol = weapon_type_by_name("Pistol");
	const int special = weapon_type_by_name("machine pistol special");
	ASSERT_GE(special, 0);
	ASSERT_EQ(machine_pistol_special_weapon_type, special);

	// Nothing in hand: nothing found, and nothing kept that would hide a later find.
	EXPECT_EQ(weapon_shell_eject_tag(&player, pistol), -1);
	EXPECT_EQ(fpgun_clip_eject_tag(&player, &weapon_info[pistol]), -1);

	player.fpgun_hand_mesh = full;
	struct Case {
		const char *what;
		int got, want;
	} cases[] = {
		{"shell", weapon_shell_eject_tag(&player, pistol), 0},
		{"the special pistol's shell", weapon_shell_eject_tag(&player, special), 1},
		{"weapon", weapon_fpgun_weapon_tag(&player, pistol), 2},
		{"silencer", weapon_silencer_tag(&player, pistol), 3},
		{"thruster", weapon_thruster_tag(&player, pistol), 4},
		{"clip", fpgun_clip_eject_tag(&player, &weapon_info[pistol]), 5},
		// Outside the table: -1 for the shell, 0 for the three others.
		{"shell of type 64", weapon_shell_eject_tag(&player, WEAPON_TYPES_MAX), -1},
		{"weapon of type -1", weapon_fpgun_weapon_tag(&player, -1), 0},
		{"silencer of type 64", weapon_silencer_tag(&player, WEAPON_TYPES_MAX), 0},
		{"thruster of type -1", weapon_thruster_tag(&player, -1), 0},
		{"clip of no type", fpgun_clip_eject_tag(&player, nullptr), -1},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.got, c.want) << c.what;
	EXPECT_EQ(weapon_info[pistol].clip_eject_tag, 5) << "kept in the type";

	// Without "clip_eject_1" the clip leaves from the shell point.
	player.fpgun_hand_mesh = bare;
	EXPECT_EQ(fpgun_clip_eject_tag(&player, &weapon_info[special]), 0);
	EXPECT_EQ(weapon_silencer_tag(&player, special), -1);
}

} // namespace
