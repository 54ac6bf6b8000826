// The first-person gun: "fpgun.tbl", the per-weapon meshes, the state
// cross-fades, the one-shot actions and the timed weapon switch, the clip a
// continuous weapon drains and the muzzle in the world.
#include "tests/weapon/fpgun_fixture.h"
#include "gamesrc/gamewide/gameconstants.h"

#include <gmock/gmock.h>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/parse/parse.h"
#include "tools/imagefix.h"

namespace {

using TableWeapon = weapons_tbl::Weapon;

// ---- "fpgun.tbl" ----

class FpgunTable : public ::testing::Test {
protected:
	TempDir dir;
	void SetUp() override
	{
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tbl .tga", 0);
		bm_init(true);
		fpgun_table_clear();
	}
	void TearDown() override
	{
		fpgun_table_clear();
		file_system_shutdown();
	}
	static std::string entry(const std::string &name)
	{
		return "$Name: \"" + name + "\"\r\n$Model: \"arms.kcm\"\r\n$Hand Texture: \"hand1st.tga\"\r\n"
		       "$Forearm Texture: \"envirohand.tga\"\r\n$Bicep Texture: \"armnew1.tga\"\r\n";
	}
	static void read(const std::string &text)
	{
		TableParser tp;
		parse_open_text(tp, text.c_str());
		fpgun_table_read(tp);
	}
};

TEST_F(FpgunTable, EntriesKeepTheirNamesAndTheTeamColoursOfEachSkin)
{
	imagefix::Tga t;
	t.width = t.height = 4;
	t.data.assign(4 * 4 * 3, 200);
	for (const char *f : {"hand1st.tga", "hand1st_blue.tga", "hand1st_red.tga", "envirohand.tga", "armnew1_red.tga"})
	{
		const imagefix::Bytes b = imagefix::tga(t);
		dir.write(f, std::string(b.begin(), b.end()));
	}
	file_system_shutdown();
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".tbl .tga", 0);
	read(entry("Warden") + entry("Scientist") + "#End\r\n");
	ASSERT_EQ(num_fpgun_types, 2);
	EXPECT_EQ(fpgun_find_custom("scientist"), 1) << "case is ignored";
	EXPECT_EQ(fpgun_find_custom("nobody"), -1);
	EXPECT_STREQ(fpgun_types[0].model.c_str(), "arms.kcm");
	const auto &b = fpgun_types[0].bitmaps;
	EXPECT_GE(b[FPGUN_PLAIN][FPGUN_HAND], 0);
	EXPECT_GE(b[FPGUN_BLUE][FPGUN_HAND], 0);
	EXPECT_GE(b[FPGUN_RED][FPGUN_HAND], 0);
	EXPECT_NE(b[FPGUN_BLUE][FPGUN_HAND], b[FPGUN_RED][FPGUN_HAND]);
	// A colour that has no file is no bitmap, not an error.
	EXPECT_EQ(b[FPGUN_BLUE][FPGUN_FOREARM], -1);
	EXPECT_GE(b[FPGUN_RED][FPGUN_BICEP], 0);
}

TEST_F(FpgunTable, MissingFullOrOverlongTablesEndTheProgramWithTheirMessage)
{
	EXPECT_EXIT_CODE(fpgun_table_load(), 1);
	EXPECT_THAT(console_last_fatal_text(), testing::HasSubstr("Unable to open fpgun.tbl"));
	std::string full;
	for (int i = 0; i <= FPGUN_TYPES_MAX; i++)
		full += entry("arms" + std::to_string(i));
	EXPECT_EXIT_CODE(read(full + "#End\r\n"), 1);
	EXPECT_THAT(console_last_fatal_text(), testing::HasSubstr("Too many fpgun types in fpgun.tbl!"));
	// A name longer than its field is refused by the parser, never written past it.
	EXPECT_EXIT_CODE(read(entry(std::string(400, 'x')) + "#End\r\n"), 1);
	EXPECT_THAT(console_last_fatal_text(), testing::HasSubstr("Not enough storage"));
}

// ---- meshes, states and actions ----

TEST_F(FpgunTest, EachWeaponGetsItsMeshAndTheMachinePistolsShareOne)
{
	const int mp = type("machine pistol"), special = type("machine pistol special");
	hold(type("Pistol"));
	KMesh *pistol = p->fpgun_hand_mesh;
	ASSERT_NE(pistol, nullptr);
	EXPECT_EQ(p->fpgun_weapon, type("Pistol"));
	hold(mp);
	KMesh *machine = p->fpgun_hand_mesh;
	ASSERT_NE(machine, nullptr);
	EXPECT_NE(machine, pistol) << "each cycle slot has its own instance";
	hold(special);
	EXPECT_EQ(p->fpgun_hand_mesh, machine) << "the special form keeps the machine pistol's mesh";
	EXPECT_EQ(p->fpgun_weapon, special);
	// The muzzle of the special form is the second one.
	Vector3 one, two;
	hold(mp);
	ASSERT_TRUE(fpgun_get_muzzle(p, &one));
	hold(special);
	ASSERT_TRUE(fpgun_get_muzzle(p, &two));
	EXPECT_NEAR((two - one).length(), 1.0f, 1e-3f);
	// Anyone but the local player has no gun.
	Player other;
	EXPECT_EQ(fpgun_load_mesh(&other, mp), nullptr);
	EXPECT_FALSE(fpgun_get_muzzle(&other, &one));
}

// A new body holds its starting weapon with the gun built for its side from
// the spawn on. Fails while the spawn freed every gun mesh (the side change)
// after taking the weapon in hand, so that each spawn built them twice.
TEST_F(FpgunTest, ASpawnedBodyHoldsItsStartingGunAtOnce)
{
	const std::string saved = game_constants.default_player_weapon;
	snprintf(game_constants.default_player_weapon, sizeof game_constants.default_player_weapon, "Pistol");
	obj_flag_for_deletion(e);
	p->entity_handle = -1;
	const Vector3 at = {12, 1, 10};
	Entity *again = player_spawn_entity(p, p->entity_class, &at, nullptr, -1);
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(again->current_weapon, type("Pistol"));
	EXPECT_EQ(p->fpgun_weapon, type("Pistol"));
	EXPECT_NE(p->fpgun_hand_mesh, nullptr) << "the gun is in hand at once";
	snprintf(game_constants.default_player_weapon, sizeof game_constants.default_player_weapon, "%s", saved.c_str());
}

TEST_F(FpgunTest, AWeaponThatNamesAMeshThatCannotBeMadeIsFatal)
{
	TableWeapon broken = gun("Broken", 0, 0, "semi-auto", {"idle"});
	broken.lines["$1st Person Mesh:"] = {"$1st Person Mesh: \"nothing.kcm\""};
	read_weapons({broken});
	fpgun_set_team();
	give(0);
	e->current_weapon = 0;
	EXPECT_EXIT_CODE(fpgun_set_weapon(p, 0), 1);
	EXPECT_THAT(console_last_fatal_text(), testing::HasSubstr("Failed to load weapon mesh!"));
}

TEST_F(FpgunTest, TheGunHangsAtTheEyeWithItsOffsetAndItsMuzzleFollows)
{
	hold(type("Pistol"));
	e->eye_orient = Matrix3({0, 0, -1}, {0, 1, 0}, {1, 0, 0}); // looking along +x
	fpgun_process(p);
	// Offset <0.1, -0.2, 0.3>: right is -z, forward +x.
	EXPECT_NEAR(p->fpgun_view_pos.x, 10.3f, 1e-4f);
	EXPECT_NEAR(p->fpgun_view_pos.y, 1.4f, 1e-4f);
	EXPECT_NEAR(p->fpgun_view_pos.z, 9.9f, 1e-4f);
	Vector3 muzzle;
	Matrix3 orient;
	ASSERT_TRUE(fpgun_get_muzzle(p, &muzzle, &orient));
	// "Muzzle_1" is one unit ahead of the grip bone, which the idle state
	// holds at the gun's origin.
	EXPECT_NEAR(muzzle.x, 11.3f, 1e-3f);
	EXPECT_NEAR(muzzle.z, 9.9f, 1e-3f);
	EXPECT_NEAR(orient.fvec.x, 1.0f, 1e-5f);
}

TEST_F(FpgunTest, StatesFadeInATenthOfASecondStepsAndHandOverPastHalfway)
{
	hold(type("Pistol"));
	frame_time = 0.02f;
	fpgun_set_weapon(p, type("Pistol"));
	// The first state comes in over 0.2 s.
	for (int i = 0; i < 20 && p->fpgun_blend_time > 0.0f; i++)
		fpgun_set_weapon(p, type("Pistol"));
	EXPECT_EQ(p->fpgun_state, FPGUN_STATE_IDLE);
	EXPECT_EQ(p->fpgun_next_state, -1);
	// A fade to run, 70 % done, then loop_fire asked for: run is shown and
	// loop_fire starts 30 % in.
	fpgun_set_state(p, FPGUN_STATE_RUN);
	p->fpgun_blend_elapsed = 0.7f * FPGUN_FADE_SECONDS;
	fpgun_set_state(p, FPGUN_STATE_LOOP_FIRE);
	EXPECT_EQ(p->fpgun_state, FPGUN_STATE_RUN);
	EXPECT_EQ(p->fpgun_next_state, FPGUN_STATE_LOOP_FIRE);
	EXPECT_NEAR(p->fpgun_blend_elapsed, 0.3f * FPGUN_FADE_SECONDS, 1e-6f);
	// At 30 % the old target is swapped for the new one and the fade goes on.
	fpgun_set_state(p, FPGUN_STATE_IDLE);
	EXPECT_EQ(p->fpgun_state, FPGUN_STATE_RUN);
	EXPECT_EQ(p->fpgun_next_state, FPGUN_STATE_IDLE);
	EXPECT_NEAR(p->fpgun_blend_elapsed, 0.3f * FPGUN_FADE_SECONDS, 1e-6f);

	// A weapon with "idle" only fades to idle whatever it is asked for.
	hold(type("Idle Only"));
	for (int s : {FPGUN_STATE_RUN, FPGUN_STATE_LOOP_FIRE}) {
		p->fpgun_blend_time = 0.0f;
		fpgun_set_state(p, s);
		EXPECT_EQ(p->fpgun_next_state, FPGUN_STATE_IDLE) << s;
	}
}

TEST_F(FpgunTest, FiringAContinuousWeaponLoopsItsStateAndRunningBobs)
{
	const int pistol = type("Pistol");
	hold(pistol);
	run_ms(400);
	EXPECT_TRUE(fpgun_in_state(p, FPGUN_STATE_IDLE));
	e->ai.weapon_firing[pistol] = 1;
	run_ms(50);
	EXPECT_TRUE(fpgun_in_state(p, FPGUN_STATE_LOOP_FIRE));
	e->ai.weapon_firing[pistol] = 0;
	run_ms(400);
	EXPECT_TRUE(fpgun_in_state(p, FPGUN_STATE_IDLE));
	EXPECT_FALSE(fpgun_in_state(p, FPGUN_STATE_LOOP_FIRE));
}

TEST_F(FpgunTest, ActionsPlayForTheirLengthAndAnswerTheFireRoadsQuestions)
{
	hold(type("Pistol"));
	EXPECT_FLOAT_EQ(fpgun_action_length(p, FPGUN_FIRE), FIRE);
	EXPECT_FLOAT_EQ(fpgun_action_seconds(p, "holster"), HOLSTER);
	EXPECT_FLOAT_EQ(fpgun_action_length(p, FPGUN_CUSTOM_START), 0.0f) << "no such action";
	fpgun_on_fire(p, false);
	EXPECT_TRUE(fpgun_action_playing(p, FPGUN_FIRE));
	EXPECT_TRUE(fpgun_busy(p));
	EXPECT_FALSE(fpgun_switching(p));
	// Its shot flash runs 50 ms.
	EXPECT_TRUE(e->muzzle_flash_timer.valid());
	EXPECT_EQ(e->muzzle_flash_timer.time_left(), 50);
	run_ms(300);
	EXPECT_FALSE(fpgun_action_playing(p, FPGUN_FIRE));
	EXPECT_FALSE(fpgun_busy(p));
	fpgun_on_reload(p);
	EXPECT_TRUE(fpgun_busy(p));
	EXPECT_TRUE(p->riot_spark_timer.valid());
}

// The reload key does nothing while the gun's fire action still plays; once
// it has played out the reload starts. (Pins a changed behaviour: the reload
// cut into the shot.)
TEST_F(FpgunTest, TheReloadKeyWaitsForTheShotToPlayOut)
{
	const int pistol = type("Pistol");
	hold(pistol);
	ASSERT_EQ(e->controller, p);
	e->ai.clip[pistol] = 3;
	e->ai.ammo[weapon_info[pistol].ammo_type] = 40;
	fpgun_on_fire(p, false);
	ASSERT_TRUE(fpgun_action_playing(p, FPGUN_FIRE));
	player_do_action(p, CONTROL_RELOAD, true);
	EXPECT_FALSE(entity_is_reloading(e)) << "the shot still plays";
	run_ms(300);
	player_do_action(p, CONTROL_RELOAD, true);
	EXPECT_TRUE(entity_is_reloading(e));
}

TEST_F(FpgunTest, ASwitchHolstersWaitsThenDrawsAndSkipsOneFrame)
{
	const int pistol = type("Pistol"), rocket = type("Rocket Launcher");
	hold(pistol);
	give(rocket);
	run_ms(100);
	player_select_weapon(p, rocket, 0, 0);
	EXPECT_EQ(p->fpgun_pending_weapon, rocket);
	EXPECT_TRUE(fpgun_action_playing(p, FPGUN_HOLSTER));
	EXPECT_TRUE(fpgun_weapon_changing(p));
	EXPECT_TRUE(player_weapon_switch_pending(p));
	// Asking again while it is pending changes nothing.
	player_select_weapon(p, rocket, 0, 0);
	EXPECT_EQ(p->fpgun_pending_weapon, rocket);
	// The holster plays out (0.3 s); 150 ms later the rocket launcher comes up.
	run_ms(300);
	EXPECT_EQ(e->current_weapon, pistol);
	EXPECT_TRUE(p->fpgun_switch_timer.valid());
	run_ms(100);
	EXPECT_EQ(e->current_weapon, pistol);
	run_ms(50);
	EXPECT_EQ(e->current_weapon, rocket);
	EXPECT_EQ(p->fpgun_pending_weapon, -1);
	EXPECT_TRUE(fpgun_action_playing(p, FPGUN_DRAW));
	EXPECT_EQ(p->fpgun_skip_frame, 1);
	// The detonator's timer waits for the draw and 200 ms more.
	EXPECT_NEAR(p->detonator_timer.time_left(), int(DRAW * 1000) + 200, 50);
}

TEST_F(FpgunTest, AContinuousFlameDrainsItsClipOverTheDrainTime)
{
	const int flame = type("flamethrower");
	hold(flame);
	ASSERT_EQ(e->ai.clip[flame], 100);
	e->ai.weapon_firing[flame] = 1;
	frame_time = 0.01f;
	run_ms(10);
	ASSERT_TRUE(fpgun_in_state(p, FPGUN_STATE_LOOP_FIRE));
	const int first = e->ai.clip[flame];
	EXPECT_EQ(first, 99) << "a round at once";
	// 10 s for a clip of 100: one round every 100 ms.
	run_ms(1000);
	EXPECT_EQ(e->ai.clip[flame], first - 10);
}

TEST_F(FpgunTest, TheFidgetComesAfterTwentyToFortySecondsOfStillness)
{
	hold(type("Pistol"));
	frame_time = 0.1f;
	run_ms(200);
	const int left = p->gun_idle_timer.time_left();
	EXPECT_GE(left, 19800);
	EXPECT_LE(left, 40000);
	run_ms(left + 100);
	EXPECT_TRUE(fpgun_action_playing(p, FPGUN_IDLE_1));
	// A camera that moves puts the fidget off again.
	EXPECT_GE(p->gun_idle_timer.time_left(), 19000);
}

TEST(FpgunRail, TheFlashRisesOverAFifthOfASecondAndIsGoneAtFourTenths)
{
	EXPECT_FLOAT_EQ(fpgun_rail_flash(0.0f), 0.0f);
	EXPECT_LT(fpgun_rail_flash(0.1f), fpgun_rail_flash(0.19f));
	EXPECT_NEAR(fpgun_rail_flash(0.2f), 1.0f, 1e-5f);
	EXPECT_GT(fpgun_rail_flash(0.2f), fpgun_rail_flash(0.25f));
	EXPECT_NEAR(fpgun_rail_flash(0.4f), 0.0f, 1e-6f);
	EXPECT_FLOAT_EQ(fpgun_rail_flash(0.5f), 0.0f);
}

} // namespace
