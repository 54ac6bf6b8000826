// The riot shield in the first-person gun's hands: hits leave marks on it in
// the player's 25 slots, drawn with the gun; a broken shield bursts in front
// of the gun and, when the burst is over, leaves the inventory for the next
// weapon.
#include "tests/weapon/fpgun_fixture.h"

#include <cmath>

#include "g_solid/meshdecal.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/gameplay/gameplay_startup.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/geom/kmesh.h"
#include "tests/support/clutter_tbl_writer.h"
#include "tests/support/kfx_writer.h"

namespace {

std::vector<std::string> &shield_traced()
{
	static std::vector<std::string> t;
	return t;
}

int shield_count(const char *detail)
{
	int n = 0;
	for (const std::string &s : shield_traced())
		n += s == detail;
	return n;
}

class FpgunShield : public FpgunTest {
protected:
	int riot = -1, pistol = -1;
	Clutter *shield = nullptr;
	KMesh *break_fx = nullptr;
	KMesh *kept_break_mesh = nullptr;

	void put_tga(const std::string &name, uint8_t r, uint8_t g, uint8_t b)
	{
		std::vector<uint8_t> px, file;
		for (int i = 0; i < 4 * 4; i++)
			px.insert(px.end(), {b, g, r});
		ASSERT_EQ(tga_encode(file, px.data(), 4, 4, 24, false), 0);
		dir.write(name, std::string(file.begin(), file.end()));
	}

	void SetUp() override
	{
		// (The bitmaps are there before the fixture registers the test's folder.)
		put_tga("riotshield1.tga", 90, 90, 120);
		put_tga("RiotShieldHit.tga", 20, 20, 20);
		FpgunTest::SetUp();
		std::vector<weapons_tbl::Weapon> weapons = standard_weapons();
		weapons.push_back(gun("riot shield", 6, 6, "melee", {"idle", "run"}));
		read_weapons(weapons);
		fpgun_set_team();
		riot = type("riot shield");
		pistol = type("Pistol");
		ASSERT_EQ(riot_shield_weapon_type, riot);

		// The shield: a plate 1 x 1 in the plane x = 0 facing -x, drawn with
		// "riotshield1.tga", and a strip on its back facing +x.
		k3m::K3mWriter m = k3m::simple_mesh();
		k3m::Batch face, back;
		face.positions = {{0, -0.5f, -0.5f}, {0, 0.5f, -0.5f}, {0, -0.5f, 0.5f}, {0, 0.5f, 0.5f}};
		face.normals.assign(4, {-1, 0, 0});
		face.uvs.assign(8, 0.0f);
		face.duplicates.assign(4, 0);
		face.triangles = {{0, 1, 2, 0}, {1, 3, 2, 0}};
		face.texture = 0;
		back = face;
		back.normals.assign(4, {1, 0, 0});
		m.submeshes[0].levels[0].batches = {face, back};
		m.submeshes[0].levels[0].textures = {{0, "riotshield1.tga"}};
		m.submeshes[0].sphere_radius = 0.8f;
		dir.write("props/shield.k3m", m.bytes());
		// The break: an effect of 6 frames at 15 a second (0.4 s).
		kfx::KfxWriter fx;
		fx.length = 6;
		fx.objects.resize(1);
		dir.write("props/burst.kfx", fx.bytes());
		// (Registered once its files are there.)
		file_register_path_type("props", ".k3m .kfx", 0);
		meshdecal_init();
		fpgun_init();

		clutter_tbl::Clutter cls("riot_shield");
		cls.set("$K3D Filename:", "\"shield.k3m\"").set("$Life:", "100");
		TableParser tp;
		parse_open_text(tp, clutter_tbl::write({cls}).c_str());
		clutter_read_table(tp);

		break_fx = kmesh_create_effect("burst.kfx");
		ASSERT_NE(break_fx, nullptr);
		kept_break_mesh = riot_shield_break_mesh;
		riot_shield_break_mesh = break_fx;

		player_local = p;
		give(pistol);
		hold(riot);
		shield = clutter_create(clutter_class_by_name("riot_shield"), "", e->handle, {10, 1.2f, 11}, mat_identity,
					false);
		ASSERT_NE(shield, nullptr);
		ASSERT_NE(shield->mesh, nullptr);
		e->riot_shield_handle = shield->handle;
		shield_traced().clear();
		gameplay_set_trace([](const char *step, const char *detail) {
			if (std::string(step) == "meshdecal_render" || std::string(step) == "kmesh_render")
				shield_traced().push_back(detail ? detail : "");
		});
	}

	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		fpgun_free_hit_decals(p);
		riot_shield_break_mesh = kept_break_mesh;
		kmesh_free(break_fx);
		clutter_classes_clear();
		fpgun_shutdown();
		player_local = nullptr;
		FpgunTest::TearDown();
	}

	int marks() const
	{
		int n = 0;
		for (int d : p->gun_hit_decals)
			n += meshdecal_from_handle(d) != nullptr;
		return n;
	}

	// A blow on the shield's face, off its centre by (y, z).
	void hit(float amount, float y = 0.1f, float z = 0.2f)
	{
		const Vector3 at = shield->pos + Vector3{0, y, z};
		clutter_damage(shield, amount, -1, 1, &at);
	}
};


// Each hit fills the first free slot with a mark on the shield's face, a
// square of 0.055..0.08 half size about the hit; the 26th finds no slot and
// leaves nothing; freeing empties every slot and gives the pools back.
TEST_F(FpgunShield, HitsMarkTheShieldInTwentyFiveSlots)
{
	EXPECT_EQ(player_riot_shield_object(p), shield);
	hit(1.0f);
	ASSERT_EQ(marks(), 1);
	const MeshDecal *d = meshdecal_from_handle(p->gun_hit_decals[0]);
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(meshdecal_handle(d), p->gun_hit_decals[0]);
	// Only the face (x = 0, facing -x) takes it; every point lies within the
	// largest half size's circle about the hit (the roll turns the square).
	const MeshDecalPoly *poly = d->polys;
	int points = 0;
	do {
		const MeshDecalVertex *v = poly->verts;
		do {
			EXPECT_NEAR(v->pos.x, 0.0f, 1e-5f);
			const float r = std::hypot(v->pos.y - 0.1f, v->pos.z - 0.2f);
			EXPECT_LE(r, FPGUN_HIT_DECAL_MAX * 1.4143f);
			points++;
			v = v->next;
		} while (v != poly->verts);
		poly = poly->next;
	} while (poly != d->polys);
	EXPECT_GE(points, 3);

	for (int i = 1; i < 26; i++)
		hit(1.0f, 0.1f * float(i % 5) - 0.2f, 0.1f * float(i / 5) - 0.2f);
	EXPECT_EQ(marks(), PLAYER_GUN_HIT_DECALS) << "the 26th finds no slot";
	EXPECT_EQ(meshdecal_free_decals(), MESHDECAL_MAX_DECALS - PLAYER_GUN_HIT_DECALS);
	EXPECT_GT(shield->life, 0.0f);

	// A freed slot is the first one the next hit takes.
	meshdecal_free(meshdecal_from_handle(p->gun_hit_decals[3]));
	hit(1.0f);
	EXPECT_EQ(marks(), PLAYER_GUN_HIT_DECALS);
	EXPECT_NE(meshdecal_from_handle(p->gun_hit_decals[3]), nullptr);

	fpgun_free_hit_decals(p);
	EXPECT_EQ(marks(), 0);
	for (int slot : p->gun_hit_decals)
		EXPECT_EQ(slot, -1);
	EXPECT_EQ(meshdecal_free_decals(), MESHDECAL_MAX_DECALS);
	EXPECT_EQ(meshdecal_free_polys(), MESHDECAL_MAX_POLYS);
	EXPECT_EQ(meshdecal_free_verts(), MESHDECAL_MAX_VERTS);
}

// The marks belong to the local player's shield only, and show with the gun
// while the shield is the weapon in hand.
TEST_F(FpgunShield, MarksAreTheLocalShieldsAndDrawWithTheGun)
{
	// A character's shield keeps no marks.
	Entity *guard = entity_new(p->entity_class, "", -1, {12, 1, 12}, mat_identity, 0, -1);
	ASSERT_NE(guard, nullptr);
	shield->parent_handle = guard->handle;
	hit(1.0f);
	EXPECT_EQ(marks(), 0) << "not the player's shield";
	shield->parent_handle = e->handle;
	hit(1.0f);
	hit(1.0f, -0.2f, -0.1f);
	ASSERT_EQ(marks(), 2);

	run_ms(500);
	ASSERT_TRUE(fpgun_render(p));
	EXPECT_EQ(shield_count("shield mark"), 2);
	// Put away, the shield's marks are not drawn with the pistol.
	shield_traced().clear();
	hold(pistol);
	run_ms(500);
	EXPECT_EQ(player_riot_shield_object(p), nullptr);
	ASSERT_TRUE(fpgun_render(p));
	EXPECT_EQ(shield_count("shield mark"), 0);
	EXPECT_EQ(marks(), 2) << "kept while the shield is owned";
}

// A broken shield bursts in front of the gun for the burst's length; only then
// does it leave the inventory, the marks go with it and the next weapon by
// preference comes up.
TEST_F(FpgunShield, ABrokenShieldBurstsThenLeavesForTheNextWeapon)
{
	hit(1.0f);
	ASSERT_EQ(marks(), 1);
	run_ms(500);
	ASSERT_TRUE(fpgun_render(p));
	const Vector3 held = p->fpgun_shield_pos;
	hit(500.0f);
	EXPECT_LE(shield->life, 0.0f);
	EXPECT_TRUE(fpgun_shield_break_playing(p));
	EXPECT_EQ(p->shield_drop_pos, held);
	EXPECT_NEAR(kmesh_anim_time_left_pub(break_fx, 0), 0.4f, 1e-4f);

	frame_time = 0.05f;
	int bursts = 0;
	for (int frame = 0; frame < 20 && fpgun_shield_break_playing(p); frame++) {
		shield_traced().clear();
		timestamp_advance(50);
		fpgun_render(p);
		bursts += shield_count("shield break");
		if (fpgun_shield_break_playing(p)) {
			EXPECT_TRUE(e->ai.has_weapon[riot]) << "still held at frame " << frame;
			EXPECT_EQ(e->current_weapon, riot);
		}
	}
	EXPECT_EQ(bursts, 8) << "0.4 s at 0.05 s a frame";
	EXPECT_FALSE(fpgun_shield_break_playing(p));
	EXPECT_FALSE(e->ai.has_weapon[riot]);
	EXPECT_EQ(marks(), 0) << "the marks went with the shield";
	EXPECT_EQ(p->fpgun_pending_weapon, pistol) << "the next weapon by preference";
	run_ms(500);
	EXPECT_EQ(e->current_weapon, pistol);
}

} // namespace
