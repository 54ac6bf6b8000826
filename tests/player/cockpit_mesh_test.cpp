// A cockpit mesh whose materials name instrument textures: the instruments
// take the frames of their gauge, digit and lamp animations, found by the
// texture's name in any case, and every other material keeps its texture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesrc/player/cockpit.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/kfile/kfile.h"
#include "tests/bmpman/image_fixture.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/kfx_writer.h"
#include "tests/support/test_support.h"
#include "tools/demo_cockpit.h"

namespace {

// An animation of n frames of 4 x 4 pixels.
imagefix::Bytes frames_of(int n)
{
	imagefix::Kbm k;
	k.width = k.height = 4;
	k.frames = n;
	k.pixels.assign(size_t(n) * 4 * 4 * 2, 0x42);
	return imagefix::kbm(k);
}

class CockpitMesh : public ImageFilesTest {
protected:
	KMesh *mesh = nullptr;

	void SetUp() override
	{
		put("apc_armor.kbm", frames_of(11));
		put("apc_primary.kbm", frames_of(11));
		put("apc_secondary.kbm", frames_of(11));
		put("apc_digits.kbm", frames_of(10));
		put("Fighter01_digits.kbm", frames_of(10));
		put("fighter01_lb.kbm", frames_of(2));
		put("fighter01_rb.kbm", frames_of(2));
		imagefix::Tga t;
		t.width = t.height = 4;
		t.data.assign(4 * 4 * 3, 0x80);
		k3m::K3mWriter w = k3m::simple_mesh();
		k3m::Submesh &s = w.submeshes[0];
		s.materials.clear();
		for (const char *name : {"hull.tga", "cockpit_armor.tga", "cocpit_armor_digit1.tga",
					 "cocpit_armor_digit2.tga", "cocpit_armor_digit3.tga", "COCKPIT_PRIMARY.TGA",
					 "cocpit_armor_L_Bank.tga"}) {
			put(name, imagefix::tga(t));
			k3m::Material m;
			m.texture = name;
			s.materials.push_back(m);
		}
		const std::string bytes = w.bytes();
		put("cockpit.k3m", imagefix::Bytes(bytes.begin(), bytes.end()));
		mount();
		file_register_path_type("", ".k3m", 0);
		bm_init();
		mesh = kmesh_create_static("cockpit.k3m");
		ASSERT_NE(mesh, nullptr);
	}
	void TearDown() override
	{
		kmesh_free(mesh);
		ImageFilesTest::TearDown();
	}

	// The texture of the material named name, as the animation and frame it
	// shows ("" and 0 for a still bitmap).
	std::pair<std::string, int> shown(const char *name)
	{
		int count = 0;
		MeshMaterial *m = kmesh_get_materials(mesh, &count);
		for (int i = 0; i < count; i++) {
			if (std::string(m[i].layers[0].name) != name)
				continue;
			const int bitmap = m[i].layers[0].bitmap;
			for (const char *anim : {"apc_armor.kbm", "apc_primary.kbm", "apc_digits.kbm",
						 "Fighter01_digits.kbm", "fighter01_lb.kbm"}) {
				int frames = 0, fps = 0;
				const int first = bm_load_animation(anim, &frames, &fps, -1);
				if (first >= 0 && bitmap > first && bitmap <= first + frames)
					return {anim, bitmap - first};
			}
			return {bm_get_filename(bitmap) ? bm_get_filename(bitmap) : "?", 0};
		}
		return {"no such material", -1};
	}
};

TEST_F(CockpitMesh, InstrumentsShowTheirFramesByTextureName)
{
	CockpitValues v;
	v.armour = 250;
	v.armour_max = 500;
	v.primary = 0;
	v.primary_max = 100;
	v.left_lamp = 1;
	// The APC's set: gauges and digits; the launcher lamp is no APC instrument.
	EXPECT_EQ(cockpit_update_instruments(mesh, COCKPIT_APC, v), 5);
	const struct {
		const char *material;
		std::pair<std::string, int> want;
	} apc[] = {
		{"hull.tga", {"hull.tga", 0}},
		{"cockpit_armor.tga", {"apc_armor.kbm", 6}},
		{"cocpit_armor_digit1.tga", {"apc_digits.kbm", 3}},
		{"cocpit_armor_digit2.tga", {"apc_digits.kbm", 6}},
		{"cocpit_armor_digit3.tga", {"apc_digits.kbm", 1}},
		{"COCKPIT_PRIMARY.TGA", {"apc_primary.kbm", 1}},
		{"cocpit_armor_L_Bank.tga", {"cocpit_armor_L_Bank.tga", 0}},
	};
	for (const auto &c : apc)
		EXPECT_EQ(shown(c.material), c.want) << c.material;

	// The fighter's digits and its ready lamp.
	EXPECT_EQ(cockpit_update_instruments(mesh, COCKPIT_FIGHTER, v), 6);
	EXPECT_EQ(shown("cocpit_armor_digit2.tga"), (std::pair<std::string, int>{"Fighter01_digits.kbm", 6}));
	EXPECT_EQ(shown("cocpit_armor_L_Bank.tga"), (std::pair<std::string, int>{"fighter01_lb.kbm", 1}));
	EXPECT_EQ(shown("hull.tga"), (std::pair<std::string, int>{"hull.tga", 0}));

	EXPECT_EQ(cockpit_update_instruments(nullptr, COCKPIT_APC, v), 0);
}

// The fighter's chaingun: its mesh is made on first use and freed by the
// level clean-up; it sits at the cockpit's "chaingun_1" point turned about the
// forward axis by its spin, its flash at "muzzle_1"; a cockpit without those
// points has no chaingun.
class CockpitGun : public ImageFilesTest {
protected:
	void SetUp() override
	{
		const std::string gun = k3m::simple_mesh().bytes();
		// The ".k3d" the cockpit names is read as the ".k3m" of its name.
		put("Fighter01_chaingun.k3m", imagefix::Bytes(gun.begin(), gun.end()));
		kfx::KfxWriter fx;
		fx.objects.resize(3);
		fx.objects[0].name = "canopy";
		fx.objects[1].name = "chaingun_1";
		fx.objects[2].name = "muzzle_1";
		const std::string with = fx.bytes();
		put("fighter_cockpit.kfx", imagefix::Bytes(with.begin(), with.end()));
		fx.objects.resize(1);
		const std::string without = fx.bytes();
		put("apc_cockpit.kfx", imagefix::Bytes(without.begin(), without.end()));
		mount();
		file_register_path_type("", ".k3m .kfx", 0);
		bm_init();
		cockpit_level_clear();
	}
	void TearDown() override
	{
		cockpit_level_clear();
		ImageFilesTest::TearDown();
	}
};

TEST_F(CockpitGun, TheChaingunTurnsAtItsPointAndGoesWithTheLevel)
{
	const int before = kmesh_pool_count();
	KMesh *gun = cockpit_chaingun_mesh();
	ASSERT_NE(gun, nullptr);
	EXPECT_EQ(cockpit_chaingun_mesh(), gun) << "made once";
	EXPECT_EQ(kmesh_pool_count(), before + 1);
	cockpit_level_clear();
	EXPECT_EQ(kmesh_pool_count(), before) << "freed at the level's clean-up";

	KMesh *fighter = kmesh_create_effect("fighter_cockpit.kfx");
	KMesh *apc = kmesh_create_effect("apc_cockpit.kfx");
	ASSERT_TRUE(fighter && apc);
	const Vector3 eye = {1, 2, 3};
	const Matrix3 orient = mat_identity;
	Vector3 gun_pos, muzzle;
	Matrix3 gun_orient;
	EXPECT_FALSE(cockpit_chaingun_pose(apc, eye, orient, 0.0f, &gun_pos, &gun_orient, &muzzle));
	ASSERT_TRUE(cockpit_chaingun_pose(fighter, eye, orient, 0.0f, &gun_pos, &gun_orient, &muzzle));
	EXPECT_EQ(gun_orient.rvec.x, 1.0f);
	ASSERT_TRUE(cockpit_chaingun_pose(fighter, eye, orient, 1.5707964f, &gun_pos, &gun_orient, &muzzle));
	EXPECT_NEAR(gun_orient.rvec.y, 1.0f, 1e-6f) << "a quarter turn about forward";
	EXPECT_NEAR(gun_orient.uvec.x, -1.0f, 1e-6f);
	EXPECT_EQ(gun_orient.fvec.z, 1.0f);

	// A player's spin: a quarter second of fire at full rate turns it.
	Player p;
	float angle = 0.0f;
	for (int i = 0; i < 10; i++)
		angle = cockpit_chaingun_advance(&p, true, 0.05f);
	EXPECT_GT(angle, 0.0f);
	Player other;
	EXPECT_EQ(cockpit_chaingun_advance(&other, false, 0.05f), 0.0f) << "each player spins its own";
	kmesh_free(fighter);
	kmesh_free(apc);
}

// The demo data's jeep cockpit, from its packs: a dashboard and the APC's
// instruments by name, which take the frames of the demo's gauge and digit
// animations.
TEST(DemoJeepCockpit, ItsInstrumentsShowTheJeepsValues)
{
	if (file_system_initialized())
		file_system_shutdown();
	file_system_init(BC_BINARY_DIR, true);
	file_register_path_type("", ".kpp .tbl", 1);
	bm_init();
	KMesh *mesh = kmesh_create_effect(demo_cockpit::COCKPIT_FILE);
	ASSERT_NE(mesh, nullptr);
	CockpitValues v;
	v.armour = 250;
	v.armour_max = 500;
	v.primary = 1234;
	v.primary_max = 2000;
	EXPECT_EQ(cockpit_update_instruments(mesh, COCKPIT_APC, v), int(std::size(demo_cockpit::INSTRUMENTS)));
	int frames = 0, fps = 0;
	const int gauge = bm_load_animation("apc_armor.kbm", &frames, &fps, -1);
	ASSERT_GE(gauge, 0);
	EXPECT_EQ(frames, demo_cockpit::GAUGE_FRAMES);
	const int digits = bm_load_animation("apc_digits.kbm", &frames, &fps, -1);
	ASSERT_GE(digits, 0);
	EXPECT_EQ(frames, 10);
	const struct {
		const char *texture;
		int bitmap;
	} want[] = {
		{"cockpit_armor.tga", gauge + 6},	   {"cocpit_armor_digit1.tga", digits + 3},
		{"cocpit_armor_digit2.tga", digits + 6},   {"cocpit_armor_digit3.tga", digits + 1},
		{"cocpit_primary_digit1.tga", digits + 2}, {"cocpit_primary_digit4.tga", digits + 5},
	};
	int count = 0;
	MeshMaterial *m = kmesh_get_materials(mesh, &count);
	for (const auto &w : want) {
		int shown = -2;
		for (int i = 0; i < count; i++)
			if (std::string(m[i].layers[0].name) == w.texture)
				shown = m[i].layers[0].bitmap;
		EXPECT_EQ(shown, w.bitmap) << w.texture;
	}
	kmesh_free(mesh);
	file_system_shutdown();
}

} // namespace
