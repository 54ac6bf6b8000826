// The first-person gun's sighted weapons and extras: the scope without the
// gun, lock-on shots, the silencer's timing, the rail gun's smoke, a
// multiplayer character's own arms, the secondary weapon and the colours of
// the scanner and infrared views.
#include "tests/weapon/fpgun_fixture.h"

#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/player_control.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "tools/imagefix.h"

namespace {

std::vector<std::string> &views_traced()
{
	static std::vector<std::string> t;
	return t;
}

int views_count(const char *step)
{
	int n = 0;
	for (const std::string &s : views_traced())
		n += s == step;
	return n;
}

class FpgunViews : public FpgunTest {
protected:
	static constexpr int ALT_KEY = 30;
	int pistol = -1;

	void SetUp() override
	{
		FpgunTest::SetUp();
		pistol = type("Pistol");
		player_local = p;
		views_traced().clear();
		gameplay_set_trace([](const char *step, const char *) { views_traced().push_back(step); });
		p->controls.controls[CONTROL_ALT_FIRE].key1 = int16_t(ALT_KEY);
		p->controls.controls[CONTROL_ALT_FIRE].key2 = -1;
		p->controls.controls[CONTROL_ALT_FIRE].mouse = -1;
		key_init(0, true, false);
	}
	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		for (int w : {pistol})
			weapon_info[w].flags &= ~(WEAPON_FLAG_ALT_ZOOM | WEAPON_FLAG_ALT_LOCK | WEAPON_FLAG_ALT_FIRE);
		player_local = nullptr;
		FpgunTest::TearDown();
	}
	void alt_fire(bool down) { key_mark(ALT_KEY, down, 0); }

	// A person standing in the room, its eye at the point.
	Entity *person_at(const Vector3 &eye)
	{
		const Vector3 pos = {eye.x, eye.y - 0.6f, eye.z};
		Entity *t = entity_new(p->entity_class, "", -1, pos, mat_identity, 0, -1);
		if (t)
			t->eye_pos = eye;
		return t;
	}

	// Frames of the lock-on with the alternate fire held.
	void lock_frames(int ms)
	{
		for (int t = 0; t < ms; t += 50) {
			timestamp_advance(50);
			player_update_lock(p);
		}
	}

	int shots() const
	{
		int n = 0;
		for (Weapon *w = weapon_first(); w; w = weapon_next(w))
			n++;
		return n;
	}
	Weapon *last_shot() const
	{
		Weapon *last = nullptr;
		for (Weapon *w = weapon_first(); w; w = weapon_next(w))
			last = w;
		return last;
	}
};

// With the first-person weapon switched off the gun is never drawn, yet a
// zoomed weapon still shows its scope.
TEST_F(FpgunViews, TheScopeShowsWithTheGunOptionOff)
{
	weapon_info[pistol].flags |= WEAPON_FLAG_ALT_ZOOM;
	hold(pistol);
	struct Case {
		bool shown, zoomed;
		int scopes;
	} cases[] = {{false, true, 1}, {false, false, 0}, {true, true, 1}};
	for (const Case &c : cases) {
		views_traced().clear();
		p->fpgun_shown = c.shown;
		p->zoom_in = c.zoomed;
		p->zoom = c.zoomed ? 4.0f : 0.0f;
		EXPECT_FALSE(fpgun_render(p)) << "the scope is not the gun";
		EXPECT_EQ(views_count("fpgun_draw_assault_scope"), c.scopes) << c.shown << c.zoomed;
	}
}

// Letting go of the alternate fire before the lock fires an ordinary shot;
// after the locked sound the shot homes on the target, with its own homing
// values, the weapon type unchanged.
TEST_F(FpgunViews, LettingGoBeforeTheLockFiresPlainAfterItHoming)
{
	// (The locked shot leaves in the alternate mode.)
	weapon_info[pistol].flags |= WEAPON_FLAG_ALT_LOCK | WEAPON_FLAG_ALT_FIRE;
	hold(pistol);
	e->eye_orient = mat_identity;
	Entity *target = person_at({10, 1.6f, 18.5f});
	ASSERT_NE(target, nullptr);
	const WeaponInfo before = weapon_info[pistol];

	player_toggle_lock_view(p);
	ASSERT_TRUE(player_lock_active(p));
	alt_fire(true);
	lock_frames(1000);
	EXPECT_EQ(p->lock_target, target->handle);
	EXPECT_FALSE(p->lock_locked);
	alt_fire(false);
	const int plain_before = shots();
	player_update_lock(p);
	EXPECT_FALSE(player_lock_active(p));
	EXPECT_EQ(p->lock_target, -1);
	ASSERT_EQ(shots(), plain_before + 1) << "let go early: an ordinary shot";
	EXPECT_EQ(last_shot()->target_handle, -1);

	// Again, held through the lock.
	timestamp_advance(2000);
	player_toggle_lock_view(p);
	alt_fire(true);
	lock_frames(2700);
	EXPECT_FALSE(p->lock_locked) << "the lock takes 2750 ms from the first sighting";
	lock_frames(200);
	EXPECT_TRUE(p->lock_locked);
	EXPECT_TRUE(player_is_scanner_on(p)) << "the HUD shows the locked reticle";
	alt_fire(false);
	const int homing_before = shots();
	player_update_lock(p);
	ASSERT_EQ(shots(), homing_before + 1);
	Weapon *homing = last_shot();
	EXPECT_EQ(homing->target_handle, target->handle);
	EXPECT_FLOAT_EQ(homing->homing_turn_time, 5.0f);
	EXPECT_FLOAT_EQ(homing->homing_view_cone, 45.0f);
	EXPECT_FLOAT_EQ(homing->homing_scanning_range, 150.0f);
	EXPECT_EQ(weapon_info[pistol].turn_time, before.turn_time) << "the type is left alone";
	EXPECT_FALSE(player_lock_active(p));
	EXPECT_FALSE(p->lock_locked);
}

// A target that leaves the 30 degree cone is dropped; the next one in it
// starts the 2750 ms again.
TEST_F(FpgunViews, LeavingTheConeRestartsTheLock)
{
	weapon_info[pistol].flags |= WEAPON_FLAG_ALT_LOCK;
	hold(pistol);
	e->eye_orient = mat_identity;
	Entity *first = person_at({10, 1.6f, 18});
	Entity *second = person_at({13.5f, 1.6f, 18}); // about 24 degrees off the axis
	ASSERT_TRUE(first && second);
	player_toggle_lock_view(p);
	alt_fire(true);
	lock_frames(2000);
	EXPECT_EQ(p->lock_target, first->handle) << "the nearer to the axis wins";
	// The first walks out of the cone, to the left.
	first->eye_pos = {2, 1.6f, 12};
	lock_frames(100);
	EXPECT_EQ(p->lock_target, second->handle);
	lock_frames(2600);
	EXPECT_FALSE(p->lock_locked) << "the time spent on the first does not count";
	lock_frames(200);
	EXPECT_TRUE(p->lock_locked);
	// Nobody left in the cone: no target, no lock.
	second->eye_pos = {19, 1.6f, 10};
	lock_frames(100);
	EXPECT_EQ(p->lock_target, -1);
	EXPECT_FALSE(p->lock_locked);
	alt_fire(false);
}

// The silencer shows as soon as its fitting starts and stays until its
// removal has played; a switch reads the coming weapon's silencer.
TEST_F(FpgunViews, TheSilencerShowsFromItsFittingUntilItsRemovalEnds)
{
	// The pistol's silencer comes off over its reload's second.
	std::vector<weapons_tbl::Weapon> weapons = standard_weapons();
	weapons[0].add("+Action:", "+Action: \"custom_leave\" \"a_reload.kaf\" \"\"");
	read_weapons(weapons);
	fpgun_set_team();
	const int held = type("Pistol");
	hold(held);
	e->silencer_mask |= 1u << held;
	fpgun_custom_start(p, held);
	run_ms(50);
	EXPECT_TRUE(p->silencer_on);
	e->silencer_mask &= ~(1u << held);
	fpgun_custom_leave(p, held);
	run_ms(50);
	EXPECT_TRUE(p->silencer_on) << "still on while it comes off";
	run_ms(1000);
	EXPECT_FALSE(p->silencer_on);
	// The weapon coming up decides.
	const int other = type("Rocket Launcher");
	give(other);
	e->silencer_mask |= 1u << other;
	fpgun_set_pending_weapon(p, other);
	run_ms(50);
	EXPECT_TRUE(p->silencer_on);
}

// Each puff of the rail gun's cooling smoke is a free particle: dark, half
// opaque, rising against gravity, for half a second.
TEST_F(FpgunViews, TheRailGunsSmokeIsAParticle)
{
	particle_init();
	particle_level_init(nullptr);
	const int before = particle_pool_used(PARTICLE_POOL_FREE);
	fpgun_rail_smoke_puff({10, 2, 10}, 0.05f, nullptr);
	ASSERT_EQ(particle_pool_used(PARTICLE_POOL_FREE), before + 1);
	ParticleLink &list = particle_live_list();
	ASSERT_FALSE(list.empty());
	const Particle *puff = static_cast<const Particle *>(list.prev);
	EXPECT_NEAR(puff->pos.y, 2.0f, 1e-4f);
	EXPECT_FLOAT_EQ(puff->radius, 0.05f);
	EXPECT_FLOAT_EQ(puff->life, 0.5f);
	EXPECT_EQ(puff->start_color.a, 128);
	EXPECT_EQ(puff->end_color.a, 0);
	EXPECT_LT(puff->gravity, 0.0f) << "it rises";
	particle_level_clear();
}

// In a multiplayer game a character's own arms replace a weapon's mesh, in
// its side's colour in a team game; a weapon the character has no arms for
// keeps its own mesh. A character beyond the table becomes the first.
TEST_F(FpgunViews, AMultiplayerCharactersArmsAreItsOwnInItsSidesColour)
{
	imagefix::Tga t;
	t.width = t.height = 4;
	t.data.assign(4 * 4 * 3, 90);
	const imagefix::Bytes b = imagefix::tga(t);
	dir.write("hand1st_red.tga", std::string(b.begin(), b.end()));
	k3m::K3mWriter arms = k3m::character({-1, 0});
	arms.submeshes[0].materials[0].texture = "hand1st.tga";
	arms.submeshes[0].levels[0].textures[0].name = "hand1st.tga";
	arms.prop_points = {{"Muzzle_1", 1, {0, 0, 5}, 0}};
	dir.write("arms.k3c", arms.bytes());
	file_register_path_type("", ".tga .k3c", 0);
	TableParser ft;
	parse_open_text(ft, "$Name: \"Warden\"\r\n$Model: \"arms.kcm\"\r\n$Hand Texture: \"hand1st.tga\"\r\n"
			    "$Forearm Texture: \"envirohand.tga\"\r\n$Bicep Texture: \"armnew1.tga\"\r\n#End\r\n");
	fpgun_table_read(ft);
	ASSERT_GE(fpgun_types[0].bitmaps[FPGUN_RED][FPGUN_HAND], 0);
	TableParser ct;
	parse_open_text(ct, "#Characters\r\n$Name: \"warden\"\r\n$ScreenName: En: \"w\" Gr: \"g\" Fr: \"f\"\r\n"
			    "$ImageName: \"none.tga\"\r\n$EntityType: \"miner1\"\r\n$EntityAnimType: \"miner1\"\r\n"
			    "$SkinName: \"none\"\r\n+Custom Fpgun: \"Pistol\" \"Warden\"\r\n#End\r\n");
	multi_read_characters(ct);
	multi_state.active = true;
	multi_state.game_type = 1;
	p->team = 0;
	p->multi_character = 7;
	fpgun_set_team();
	hold(pistol);
	run_ms(50);
	Vector3 muzzle;
	ASSERT_TRUE(fpgun_get_muzzle(p, &muzzle));
	const float custom_reach = (muzzle - p->fpgun_view_pos).length();
	int n = 0;
	const MeshMaterial *m = kmesh_get_materials(p->fpgun_hand_mesh, &n);
	ASSERT_GT(n, 0);
	EXPECT_EQ(m[0].layers[0].bitmap, fpgun_types[0].bitmaps[FPGUN_RED][FPGUN_HAND]) << "the red side's hands";
	EXPECT_EQ(p->multi_character, 0);
	hold(type("Rocket Launcher"));
	run_ms(50);
	ASSERT_NE(p->fpgun_hand_mesh, nullptr) << "no arms of its own: the weapon's mesh";
	ASSERT_TRUE(fpgun_get_muzzle(p, &muzzle));
	EXPECT_GT(custom_reach, (muzzle - p->fpgun_view_pos).length() + 3.0f);
	multi_state.active = false;
	multi_state.game_type = 0;
	fpgun_set_team();
	fpgun_table_clear();
}

// The secondary weapon steps to the next owned one of its section, round
// within it, and clicks with none; an owned one can be made secondary.
TEST_F(FpgunViews, TheSecondaryWeaponStepsWithinItsSection)
{
	const int saved = num_primary_weapon_types;
	// The last three types stand for the secondary section.
	num_primary_weapon_types = num_weapon_types - 3;
	const int first = num_primary_weapon_types;
	for (int i = 0; i < AI_WEAPON_SLOTS; i++)
		e->ai.has_weapon[i] = 0;
	e->ai.has_weapon[first] = e->ai.has_weapon[first + 2] = 1;
	e->ai.secondary_weapon = first;
	player_next_secondary_weapon(p);
	EXPECT_EQ(e->ai.secondary_weapon, first + 2);
	player_next_secondary_weapon(p);
	EXPECT_EQ(e->ai.secondary_weapon, first) << "round within the section";
	player_set_secondary_weapon(p, first + 1);
	EXPECT_EQ(e->ai.secondary_weapon, first) << "not owned";
	player_set_secondary_weapon(p, first + 2);
	EXPECT_EQ(e->ai.secondary_weapon, first + 2);
	e->ai.has_weapon[first] = e->ai.has_weapon[first + 2] = 0;
	e->ai.secondary_weapon = -1;
	player_next_secondary_weapon(p);
	EXPECT_EQ(e->ai.secondary_weapon, -1) << "none owned";
	num_primary_weapon_types = saved;
}

// The scanner shows a corpse 20 away dim purple and a person 10 away bright
// red; the infrared picture runs from the far colour through the close one
// to white as the heat grows.
TEST(FpgunViewColours, ScannerAndInfraredColours)
{
	struct Case {
		Color got, want;
	} cases[] = {
		{fpgun_scanner_color(400.0f, true), Color(70, 0, 70, 255)},
		{fpgun_scanner_color(100.0f, false), Color(226, 0, 0, 255)},
		{fpgun_scanner_color(0.0f, false), Color(255, 0, 0, 255)},
		{fpgun_ir_color(130.0f), Color(255, 255, 255, 255)},
		{fpgun_ir_color(60.0f), Color(165, 8, 108, 255)},
		{fpgun_ir_color(10.0f), Color(37, 0, 100, 255)},
		{fpgun_ir_color(0.0f), Color(0, 0, 0, 255)},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.got.r, c.want.r);
		EXPECT_EQ(c.got.g, c.want.g);
		EXPECT_EQ(c.got.b, c.want.b);
	}
}

// An infrared weapon aimed at an empty room sends one black picture and then
// stops; a warm body ahead is drawn; another weapon stops the view.
TEST_F(FpgunViews, AnInfraredViewOfAnEmptyRoomGoesBlankOnce)
{
	weapon_info[pistol].flags |= WEAPON_FLAG_INFRARED;
	hold(pistol);
	e->eye_orient = mat_identity;
	run_ms(50);
	fpgun_render_hands(p);
	EXPECT_EQ(p->ir_blank, 0) << "the first picture makes the bitmap";
	EXPECT_GE(p->view_bitmap, 0);
	const int bitmap = p->view_bitmap;
	fpgun_render_hands(p);
	EXPECT_EQ(p->ir_blank, 1) << "then one black picture";
	fpgun_render_hands(p);
	EXPECT_EQ(p->ir_blank, 1) << "and no more";
	EXPECT_EQ(p->view_bitmap, bitmap);
	// A warm body 5 ahead.
	entity_classes[p->entity_class].body_temperature = 98.0f;
	Entity *warm = person_at({10, 1.6f, 15});
	ASSERT_NE(warm, nullptr);
	fpgun_render_hands(p);
	EXPECT_EQ(p->ir_blank, 0);
	// Behind the eye it is not seen.
	warm->pos = {10, 1.0f, 3};
	fpgun_render_hands(p);
	EXPECT_EQ(p->ir_blank, 1);
	weapon_info[pistol].flags &= ~WEAPON_FLAG_INFRARED;
	fpgun_render_hands(p);
	EXPECT_EQ(p->ir_frame_count, 2) << "no infrared weapon: the view rests";
	entity_classes[p->entity_class].body_temperature = 0.0f;
	fpgun_release_view_bitmap(p);
	EXPECT_EQ(p->view_bitmap, -1);
}

} // namespace
