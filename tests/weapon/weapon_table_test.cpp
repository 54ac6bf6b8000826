/*
 * Reads weapon and ammunition tables written by the tests and checks what the reader makes of
 * them: defaults, parsed keys, values derived from others, single and multiplayer value sets,
 * queries by type, and the messages with which a bad table stops it. A test describes its types
 * with TableWeapon, hands them to read(), and then looks at weapon_info and the lookup tables,
 * which each read fills afresh. For tables that must fail, read_fatal() returns the message to the
 * test, so the state left behind can be examined too. The last test reads the demo game's own
 * tables in the same way.
 */
#include <cmath>

#include "ksdk/kfile/packfile_writer.h"
#include "tests/weapon/weapon_fixture.h"

namespace {

using TableWeapon = weapons_tbl::Weapon;

TEST_F(WeaponTableTest, MinimalTypesTakeTheDefaults)
{
	// One type in each section; the primary ones come first, so index 0 is primary and index 1
	// secondary.
	read({TableWeapon("stick")}, {TableWeapon("turret gun")});
	ASSERT_EQ(num_weapon_types, 2);
	EXPECT_EQ(num_primary_weapon_types, 1);
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		const WeaponInfo &w = weapon_info[i];
		// The loop index doubles as the expected value: 0 for the primary type and 1 for the
		// secondary one.
		EXPECT_EQ(w.is_secondary, i);
		// Without a display name the table name is shown.
		EXPECT_STREQ(w.display_name.c_str(), w.name.c_str());
		// Without player_wep the positions are absent and the aim sizes default.
		EXPECT_EQ(w.cycle_pos, -1);
		EXPECT_EQ(w.pref_pos, -1);
		EXPECT_FLOAT_EQ(w.fine_aim_region, 0.65f);
		EXPECT_FLOAT_EQ(w.fine_aim_region_ss, 0.65f);
		EXPECT_EQ(w.weapon_class, -1);
		EXPECT_EQ(w.mesh_kind, 0);
		EXPECT_EQ(w.bitmap, -1);
		EXPECT_EQ(w.damage_type, 1);
		EXPECT_EQ(w.ammo_type, -1);
		EXPECT_EQ(w.clip_size, 0);
		EXPECT_FLOAT_EQ(w.clip_reload_time, 2.0f);
		EXPECT_FLOAT_EQ(w.clip_drain_time, 1.0f);
		EXPECT_EQ(w.num_projectiles, 1);
		EXPECT_FLOAT_EQ(w.fpgun_fov, 90);
		EXPECT_FLOAT_EQ(w.ai_damage_scale, 1.0f);
		EXPECT_FLOAT_EQ(w.multi_bbox_factor, 1.0f);
		// As a cosine, -1 is the lowest value there is, and it stands here when no ricochet angle
		// was given.
		EXPECT_FLOAT_EQ(w.ricochet_cos, -1.0f);
		// The optional values fall back on their single-player key.
		EXPECT_FLOAT_EQ(w.velocity_multi, 100);
		EXPECT_FLOAT_EQ(w.alt_fire_wait, 0.5f);
		EXPECT_FLOAT_EQ(w.damage_multi, 10);
		EXPECT_FLOAT_EQ(w.alt_damage, 10);
		EXPECT_FLOAT_EQ(w.alt_damage_multi, 10);
		EXPECT_FLOAT_EQ(w.lifetime_multi, 2);
		// The range is derived and not read: velocity 100 times lifetime 2.
		EXPECT_FLOAT_EQ(w.range, 200);
		EXPECT_EQ(w.max_ammo, 100);
		EXPECT_EQ(w.flags, 0u);
		EXPECT_EQ(w.glow.weight, 0);
		EXPECT_EQ(w.launch_sound, -1);
		EXPECT_EQ(w.fly_sound, -1);
		EXPECT_EQ(w.num_impact_kclips, 0);
		for (int m = 0; m < WEAPON_MATERIALS; m++)
			EXPECT_TRUE(w.impact_sound[m] == -1 && w.impact_sound_underwater[m] == -1 && w.stick_sound[m] == -1);
		EXPECT_TRUE(w.ps2_icon == -1 && w.silencer_tag == -1 && w.thruster_tag == -1 && w.fpgun_weapon_tag == -1);
	}
	// Neither type is a player weapon, so no cycle slot is taken.
	for (const WeaponCycleEntry &c : weapon_cycle_table)
		EXPECT_EQ(c.weapon_type, -1);
}

// One type with nearly every key set, mostly to values that differ from the defaults above, so
// that a key that is skipped shows. Some entries are empty or unknown on purpose, to show which of
// them are dropped and which are kept.
TEST_F(WeaponTableTest, FullTypeReadsEveryKey)
{
	TableWeapon w("Rail");
	w.player(4, 9, "\"alt_fire\" \"semi_automatic\"")
		.add("$Display Name:", "$Display Name: XSTR(-1, \"Rail Rifle\")")
		.set("$K3D Filename:", "\"slug.kfx\"")
		.add("$Flags2:", "$Flags2: (\"pierces_all\" \"multi_mesh_collide\")")
		.add("$Weapon Type:", "$Weapon Type: \"heavy\"")
		.add("$Weapon Icon:", "$Weapon Icon: \"rail_icon\"")
		.set("$Damage Type:", "\"ENERGY\"")
		.add("$1st Person Mesh:", "$1st Person Mesh: \"rail_fp.kcm\"")
		.add("$Splitscreen FOV:", "$Splitscreen FOV: 70")
		.add("$1st Person offset:", "$1st Person offset: <0.1, -0.2, 0.3>")
		.add("$1st Person offset SS:", "$1st Person offset SS: <0, 0, 1>")
		.add("+State:", "+State: \"idle\" \"rail_idle.kaf\"")
		.add("+State:", "+State: \"run\" \"\"")
		.add("+Action:", "+Action: \"fire\" \"rail_fire.kaf\" \"shot\"")
		.add("+Action:", "+Action: \"reload\" \"\" \"shot\"")
		.add("+Action:", "+Action: \"draw\" \"rail_draw.kaf\" \"\"")
		.set("$Bitmap Filename:", "\"slug.tga\"")
		.add("$Head Radius:", "$Head Radius: 0.2")
		.add("+Length:", "+Length: 3")
		.add("+Tail Radius:", "+Tail Radius: 0.05")
		.set("$Ammo Type:", "\"ROCKETS\"")
		.add("$Clip Size:", "$Clip Size: 5 8")
		.add("$Velocity Multi:", "$Velocity Multi: 400")
		.add("$Num Projectiles:", "$Num Projectiles: 3")
		.add("$Spread Degrees:", "$Spread Degrees: 2")
		.add("$AI Spread Degrees:", "$AI Spread Degrees: 4 5")
		.add("$Burst Mode:", "$Burst Mode: true")
		.add("$Burst Mode:", "+Burst Count: 3")
		.add("$Burst Mode:", "+Burst Delay: 0.1")
		.add("$Burst Mode:", "+Burst Launch Sound: \"\"")
		.add("$Burst Mode:", "+Burst Alt Fire: true")
		.add("$Alt Damage:", "$Alt Damage: 40")
		.add("$AI Damage Scale:", "$AI Damage Scale: 0.5 0.25")
		.set("$Homing:", "true")
		.add("$Homing:", "+Turn Time: 0.5")
		.add("$Homing:", "+View Cone: 60")
		.add("$Homing:", "+Scanning Range: 80")
		.add("+Wakeup Time:", "+Wakeup Time: 0.5")
		.set("$Launch:", "\"shot\"")
		.add("$Impact Delay:", "$Impact Delay: 0.1")
		.add("$Impact Delay:", "$Impact Delay: 0.2")
		.add("$Impact Delay:", "$Impact Delay: 0.3")
		.add("$Impact Sound:", "$Impact Sound: \"Metal\" \"hit_metal\"")
		.add("$Impact Sound:", "$Impact Sound: \"Metal underwater\" \"hit_wet\"")
		.add("$Impact Sound:", "$Impact Sound: \"marble\" \"shot\"")
		.add("$Delvex Sound:", "$Delvex Sound: \"hit_metal\"")
		.set("$Impact Kclips:", "(\"spark\" \"smoke\")")
		.set("$Impact Kclips Radius:", "(0.5 1.5)")
		.add("$Impact Decal:", "$Impact Decal: \"old.tga\" 1 2")
		.set("$Damage Radius:", "2")
		.add("+Crater Radius:", "+Crater Radius: 1.25")
		.set("$Sticky:", "true")
		.add("$Sticky:", "+Embedded K3D Filename: \"stuck.kfx\"")
		.set("$Glow:", "true")
		.add("$Glow:", "+Inner Radius: 1")
		.add("$Glow:", "+Outer Radius: 4")
		.add("$Glow:", "+Color: {255, 0, 51}")
		.add("$Camera Shake:", "$Camera Shake:")
		.add("$Camera Shake:", "+Distance: 0.2")
		.add("$Camera Shake:", "+Time: 0.4")
		.add("$Tracers:", "$Tracers: true")
		.add("$Tracers:", "+Tracer Frequency: 3")
		.add("$Piercing:", "$Piercing: true")
		.add("$Piercing:", "+Piercing Power: 1.5")
		.add("$Piercing:", "+Ricochet Angle: 60")
		.add("$Thrust Lifetime:", "$Thrust Lifetime: 0.75")
		.add("$Multi BBox Size Factor:", "$Multi BBox Size Factor: 2");
	read({w});
	ASSERT_EQ(num_weapon_types, 1);
	const WeaponInfo &r = weapon_info[0];
	EXPECT_STREQ(r.display_name.c_str(), "Rail Rifle");
	EXPECT_EQ(r.mesh_kind, 3);
	// The low 23 bits hold the flags named in the table, the bits above them those the reader sets
	// from other keys.
	EXPECT_EQ(r.flags & 0x7fffff, WEAPON_FLAG_PLAYER_WEP | WEAPON_FLAG_ALT_FIRE | WEAPON_FLAG_SEMI_AUTOMATIC);
	// The reader's own bits: homing, sticky, beam, burst on alt, shake, tracers, piercing.
	EXPECT_EQ(r.flags >> 23, 0x1u | 0x2u | 0x8u | 0x20u | 0x40u | 0x80u | 0x100u);
	// The bits above these eleven are derived from speed and fire wait and have a test of their
	// own.
	EXPECT_EQ(r.flags2 & 0x7ff, WEAPON_FLAG2_PIERCES_ALL | WEAPON_FLAG2_MULTI_MESH_COLLIDE);
	EXPECT_EQ(r.cycle_pos, 4);
	EXPECT_EQ(r.pref_pos, 9);
	EXPECT_FLOAT_EQ(r.fine_aim_region, 0.5f);
	EXPECT_FLOAT_EQ(r.fine_aim_region_ss, 0.6f);
	EXPECT_EQ(r.weapon_class, 2);
	EXPECT_STREQ(r.weapon_icon_name.c_str(), "rail_icon");
	EXPECT_EQ(r.damage_type, 5);
	EXPECT_FLOAT_EQ(r.fpgun_fov, 90);
	// The split-screen view has its own field of view and offset; setting them leaves the ordinary
	// 90 alone.
	EXPECT_FLOAT_EQ(r.fpgun_fov_ss, 70);
	EXPECT_FLOAT_EQ(r.fpgun_offset.y, -0.2f);
	EXPECT_FLOAT_EQ(r.fpgun_offset_ss.z, 1);
	// Entries with an empty animation file are dropped, an action with its sound.
	ASSERT_EQ(r.num_states, 1);
	EXPECT_STREQ(r.states[0].file.c_str(), "rail_idle.kaf");
	ASSERT_EQ(r.num_actions, 2);
	EXPECT_STREQ(r.actions[0].name.c_str(), "fire");
	EXPECT_EQ(r.actions[0].sound, foley_find("shot"));
	EXPECT_STREQ(r.actions[1].name.c_str(), "draw");
	// The last argument selects the list: false looks through the actions, true through the
	// states. Draw moved up to index 1 because the empty reload before it was dropped.
	EXPECT_EQ(weapon_find_anim(0, "DRAW", false), 1);
	EXPECT_EQ(weapon_find_anim(0, "draw", true), -1);
	EXPECT_EQ(weapon_find_anim(0, "reload", false), -1);
	EXPECT_NE(r.bitmap, -1);
	EXPECT_FLOAT_EQ(r.head_radius, 0.2f);
	EXPECT_FLOAT_EQ(r.length, 3);
	EXPECT_FLOAT_EQ(r.tail_radius, 0.05f);
	EXPECT_EQ(r.ammo_type, 1);
	EXPECT_EQ(r.clip_size_multi, 8);
	EXPECT_EQ(r.clip_size, 5);
	EXPECT_FLOAT_EQ(r.velocity_multi, 400);
	EXPECT_EQ(r.num_projectiles, 3);
	// No multiplayer key was given, so this takes the plain spread of 2.
	EXPECT_FLOAT_EQ(r.spread_multi, 2);
	EXPECT_FLOAT_EQ(r.ai_spread_multi, 5);
	EXPECT_EQ(r.burst_count, 3);
	EXPECT_FLOAT_EQ(r.burst_delay, 0.1f);
	EXPECT_EQ(r.burst_launch_sound, -1);
	EXPECT_FLOAT_EQ(r.alt_damage, 40);
	// The alternate damage of 40 is not carried over; the multiplayer value stays at the ordinary
	// damage of 10.
	EXPECT_FLOAT_EQ(r.alt_damage_multi, 10);
	EXPECT_FLOAT_EQ(r.ai_damage_scale, 0.5f);
	EXPECT_FLOAT_EQ(r.turn_time, 0.5f);
	EXPECT_FLOAT_EQ(r.view_cone, 60);
	EXPECT_FLOAT_EQ(r.scanning_range, 80);
	EXPECT_FLOAT_EQ(r.wakeup_time, 0.5f);
	EXPECT_EQ(r.launch_sound, foley_find("shot"));
	// Further impact delays are read and dropped.
	EXPECT_FLOAT_EQ(r.impact_delay[0], 0.1f);
	EXPECT_FLOAT_EQ(r.impact_delay[1], 0.2f);
	EXPECT_TRUE(weapon_has_impact_delay(0, false));
	EXPECT_FALSE(weapon_has_impact_delay(0, true));
	// "Metal underwater" is Metal's sound under water; a name that is no
	// material is material 0.
	EXPECT_EQ(r.impact_sound[2], foley_find("hit_metal"));
	EXPECT_EQ(r.impact_sound_underwater[2], foley_find("hit_wet"));
	EXPECT_EQ(r.impact_sound[0], foley_find("shot"));
	EXPECT_EQ(r.delvex_sound, foley_find("hit_metal"));
	EXPECT_EQ(r.num_impact_kclips, 2);
	EXPECT_STREQ(r.impact_kclip_names[1].c_str(), "smoke");
	EXPECT_FLOAT_EQ(r.impact_kclip_radius[1], 1.5f);
	EXPECT_FLOAT_EQ(r.damage_radius_multi, 2);
	EXPECT_FLOAT_EQ(r.crater_radius, 1.25f);
	EXPECT_STREQ(r.embedded_mesh_name.c_str(), "stuck.kfx");
	EXPECT_FLOAT_EQ(r.glow.weight, 1.0f);
	EXPECT_FLOAT_EQ(r.glow.outer_radius, 4);
	// Colour parts are scaled from 0..255 to 0..1, so 51 becomes 0.2.
	EXPECT_FLOAT_EQ(r.glow.b, 0.2f);
	EXPECT_FLOAT_EQ(r.shake_time, 0.4f);
	EXPECT_EQ(r.tracer_frequency, 3);
	EXPECT_FLOAT_EQ(r.piercing_power, 1.5f);
	// The angle is kept as its cosine, and the cosine of 60 degrees is 0.5.
	EXPECT_NEAR(r.ricochet_cos, 0.5f, 1e-5f);
	EXPECT_FLOAT_EQ(r.thrust_lifetime, 0.75f);
	EXPECT_TRUE(weapon_has_thrust(0));
	EXPECT_FLOAT_EQ(r.multi_bbox_factor, 2);
	// The position from the table is the index into the cycle and preference tables, and the entry
	// there is the weapon type.
	EXPECT_EQ(weapon_cycle_table[4].weapon_type, 0);
	EXPECT_EQ(weapon_cycle_table[4].weapon_class, 2);
	EXPECT_STREQ(weapon_cycle_name(4), "Rail");
	EXPECT_EQ(weapon_pref_table[9], 0);
}

// Three bits of flags2 are worked out by the reader. 0x800 says the velocity is at least 100;
// 0x1000 for primary and 0x2000 for alt fire also need that speed, plus a wait of at most 0.25 s
// or the semi-automatic flag. Continuous fire in a mode keeps that mode's bit clear.
TEST_F(WeaponTableTest, DerivedBitsFollowSpeedFireModeAndWait)
{
	struct {
		const char *what;
		const char *flags;
		const char *velocity;
		const char *fire_wait;
		const char *alt_fire_wait;
		uint32_t bits;
	} cases[] = {
		{"slow", "()", "99.9", "0.1", "0.1", 0},
		{"fast, quick", "()", "100", "0.25", "0.25", 0x3800},
		{"fast, slow wait", "()", "100", "0.26", "0.26", 0x800},
		{"semi-automatic", "(\"semi_automatic\")", "300", "1", "1", 0x3800},
		{"continuous", "(\"continuous_fire\" \"semi_automatic\")", "300", "0.1", "0.1", 0x2800},
		{"alt continuous", "(\"alt_continuous_fire\")", "300", "0.1", "0.1", 0x1800},
		{"alt wait alone", "()", "300", "0.5", "0.2", 0x2800},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		TableWeapon w;
		w.set("$Flags:", c.flags).set("$Velocity:", c.velocity).set("$Fire Wait:", c.fire_wait);
		w.add("$Alt Fire Wait:", std::string("$Alt Fire Wait: ") + c.alt_fire_wait);
		read({w});
		// The mask keeps the three derived bits and drops the flags named in the table.
		EXPECT_EQ(weapon_info[0].flags2 & 0x3800u, c.bits);
	}
}

// Each type stores a single and a multiplayer value beside the active one. weapon_use_multi_values
// and weapon_use_single_values copy one set over the active fields, so code that reads a field
// such as velocity need not know the mode.
TEST_F(WeaponTableTest, ValueSetsSwitchTheActiveValuesAndTheDifficulty)
{
	TableWeapon w("gun");
	w.set("$Max Ammo:", "50 80")
		.set("$AI Attack Range:", "10 20")
		.add("$Clip Size:", "$Clip Size: 6 9")
		.set("$Velocity:", "30")
		.add("$Velocity Multi:", "$Velocity Multi: 60")
		.add("$Spread Degrees:", "$Spread Degrees: 1")
		.add("$Spread Degrees Multi:", "$Spread Degrees Multi: 3")
		.add("$Alt Spread Degrees:", "$Alt Spread Degrees: 2")
		.add("$AI Spread Degrees:", "$AI Spread Degrees: 4 8")
		.add("$AI Alt Spread Degrees:", "$AI Alt Spread Degrees: 5 10")
		.add("$AI Damage Scale:", "$AI Damage Scale: 0.5 0.7")
		.set("$Lifetime:", "2")
		.add("$Lifetime Multi:", "$Lifetime Multi: 4")
		.set("$Damage Radius:", "3")
		.add("$Damage Radius Multi:", "$Damage Radius Multi: 6");
	// Set to something other than 0, because the switch to multiplayer sets 0 and the way back
	// must restore this value.
	game_set_difficulty(2);
	read({w});
	const WeaponInfo &r = weapon_info[0];
	// Reads the fields anew on each call, through a reference into weapon_info, so the same list
	// can be compared before and after a switch.
	auto active = [&] {
		return std::vector<float>{(float)r.clip_size, (float)r.max_ammo, r.ai_attack_range, r.ai_spread,
					  r.ai_alt_spread, r.ai_damage_scale, r.lifetime, r.velocity, r.spread,
					  r.alt_spread, r.damage_radius};
	};
	EXPECT_EQ(active(), (std::vector<float>{6, 50, 10, 4, 5, 0.5f, 2, 30, 1, 2, 3}));
	EXPECT_FLOAT_EQ(r.range, 60);
	weapon_use_multi_values();
	// The alt spread stays 2: it has no multiplayer key and falls back on the single value.
	EXPECT_EQ(active(), (std::vector<float>{9, 80, 20, 8, 10, 0.7f, 4, 60, 3, 2, 6}));
	EXPECT_EQ(game_get_difficulty(), 0);
	// The range stays what start-up computed.
	EXPECT_FLOAT_EQ(r.range, 60);
	weapon_use_single_values();
	EXPECT_EQ(active(), (std::vector<float>{6, 50, 10, 4, 5, 0.5f, 2, 30, 1, 2, 3}));
	EXPECT_EQ(game_get_difficulty(), 2);
}

// The arguments of weapon_get_spread are whether a player fires, the type, whether it is a burst,
// and whether it is alt fire. A player gets the table's spread, while the AI's own spread is
// widened by a factor that shrinks as the difficulty rises.
TEST_F(WeaponTableTest, SpreadAndFireWait)
{
	TableWeapon w("gun");
	w.add("$Spread Degrees:", "$Spread Degrees: 1")
		.add("$AI Spread Degrees:", "$AI Spread Degrees: 10 10")
		.add("$Alt Spread Degrees:", "$Alt Spread Degrees: 2")
		.add("$AI Alt Spread Degrees:", "$AI Alt Spread Degrees: 20 20")
		.add("$Burst Mode:", "$Burst Mode: true")
		.add("$Burst Mode:", "+Burst Count: 3")
		.add("$Burst Mode:", "+Burst Delay: 0.1")
		.add("$Burst Mode:", "+Burst Launch Sound: \"\"")
		.add("$Burst Mode:", "+Burst Alt Fire: true")
		.set("$Fire Wait:", "0.3337")
		.add("$Alt Fire Wait:", "$Alt Fire Wait: 1.25");
	read({w});
	// The burst belongs to alt fire alone, as its last option says.
	EXPECT_TRUE(weapon_has_burst(0, true));
	EXPECT_FALSE(weapon_has_burst(0, false));
	EXPECT_FLOAT_EQ(weapon_get_spread(true, 0, false, false), 1);
	EXPECT_FLOAT_EQ(weapon_get_spread(true, 0, true, false), 2) << "a burst on alt fire spreads as alt";
	EXPECT_FLOAT_EQ(weapon_get_spread(true, 0, false, true), 2);
	const float factor[4] = {1.8f, 1.5f, 1.2f, 1.0f};
	for (int d = 0; d < 4; d++) {
		game_set_difficulty(d);
		// At difficulty 0 the AI spread of 10 becomes 18, and at 3 it stays 10.
		EXPECT_FLOAT_EQ(weapon_get_spread(false, 0, false, false), 10 * factor[d]);
		EXPECT_FLOAT_EQ(weapon_get_spread(false, 0, false, true), 20 * factor[d]);
	}
	// A bad type gives no spread, and below no wait, instead of reading outside the table.
	EXPECT_EQ(weapon_get_spread(true, -1, false, false), 0);
	EXPECT_EQ(weapon_get_fire_wait_ms(0, false), 334);
	EXPECT_EQ(weapon_get_fire_wait_ms(0, true), 1250);
	EXPECT_EQ(weapon_get_fire_wait_ms(-1, false), 0);
}

// The first type carries all the flags that are asked about and the second none of them, so each
// query is seen to answer both ways. A few queries go by the weapon's name instead, which the
// reader looks up once and keeps as type indices.
TEST_F(WeaponTableTest, QueriesAnswerByFlagOrByNameAndRefuseBadIndices)
{
	TableWeapon all("12mm handgun");
	all.set("$Flags:", "(\"continuous_fire\" \"alt_continuous_fire\" \"alt_fire\" \"alt_zoom\" \"alt_lock\" "
			   "\"underwater\" \"detonator\" \"remote_charge\" \"drill\" \"melee\" \"silent\" "
			   "\"alt_custom_mode\" \"semi_automatic\" \"autoaim\")")
		.add("$Flags2:", "$Flags2: (\"has_scanner\" \"flame\" \"has_pilot_flame\" \"damage_self\")")
		.add("$Clip Size:", "$Clip Size: 1 1");
	read({all, TableWeapon("GRENADE"), TableWeapon("Shotgun"), TableWeapon("Riot Stick"), TableWeapon("undercover 12mm handgun")});
	using Query = bool (*)(int);
	const Query by_flag[] = {
		[](int t) { return weapon_is_continuous(t, false); },
		[](int t) { return weapon_is_continuous(t, true); },
		[](int t) { return weapon_mode_is_continuous(t, true); },
		weapon_has_alt_fire, weapon_has_alt_zoom, weapon_has_alt_lock, weapon_fires_underwater,
		weapon_is_detonator, weapon_is_remote_charge, weapon_is_drill, weapon_is_melee, weapon_is_silent,
		weapon_has_alt_custom_mode, weapon_is_semi_automatic, weapon_has_autoaim, weapon_has_scanner,
		weapon_is_flame, weapon_has_pilot_flame, weapon_uses_clip,
	};
	for (size_t i = 0; i < std::size(by_flag); i++) {
		SCOPED_TRACE(i);
		EXPECT_TRUE(by_flag[i](0));
		EXPECT_FALSE(by_flag[i](1));
		// One index below the table and, on the next line, one past its end.
		EXPECT_FALSE(by_flag[i](-1));
		EXPECT_FALSE(by_flag[i](num_weapon_types));
	}
	EXPECT_TRUE(weapon_damages_self(0));
	EXPECT_TRUE(weapon_is_handgun(0));
	// Two names count as handguns, the plain one and the undercover one.
	EXPECT_TRUE(weapon_is_handgun(4));
	EXPECT_TRUE(weapon_is_grenade(1));
	EXPECT_TRUE(weapon_is_shotgun(2));
	EXPECT_TRUE(weapon_is_riot_stick(3));
	EXPECT_FALSE(weapon_is_riot_stick(2));
	EXPECT_EQ(weapon_get_damage_type(0), 1);
	// Five types were read, so 5 is the first index past the end.
	EXPECT_EQ(weapon_get_damage_type(5), -1);
	EXPECT_EQ(weapon_get_delvex_sound(0), -1);
	// Named types are found whatever the case; the others are -1.
	EXPECT_EQ(grenade_weapon_type, 1);
	EXPECT_EQ(undercover_handgun_weapon_type, 4);
	EXPECT_EQ(rocket_launcher_weapon_type, -1);
	EXPECT_EQ(sea_creature_attack_weapon_type, -1);
	// Without the named types, -1 is no type at all.
	read({TableWeapon("plain")});
	EXPECT_FALSE(weapon_is_riot_stick(-1));
	EXPECT_FALSE(weapon_is_grenade(-1));
	EXPECT_FALSE(weapon_is_handgun(-1));
	EXPECT_EQ(weapon_type_by_name("PLAIN"), 0);
	EXPECT_EQ(weapon_type_by_name("stick"), -1);
}

// Positions have to lie within 0 to 31, and no two player weapons may share one. The cycle and the
// preference position are checked separately, each with its own message.
TEST_F(WeaponTableTest, FatalTextsOfTheTable)
{
	struct {
		const char *what;
		std::vector<TableWeapon> primary;
		const char *text;
	} cases[] = {
		{"cycle below", {TableWeapon("a").player(-1, 0)}, "Invalid cycle position in weapons.tbl!"},
		{"cycle above", {TableWeapon("a").player(32, 0)}, "Invalid cycle position in weapons.tbl!"},
		{"cycle twice", {TableWeapon("a").player(3, 0), TableWeapon("b").player(3, 1)},
		 "Duplicate cycle positions in weapons.tbl!"},
		{"pref above", {TableWeapon("a").player(0, 32)}, "Invalid pref position in weapons.tbl!"},
		{"pref twice", {TableWeapon("a").player(0, 5), TableWeapon("b").player(1, 5)},
		 "Duplicate pref positions in weapons.tbl!"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		// The process goes on after a fatal error here, and the message comes back as text.
		const std::string text = read_fatal(weapons_tbl::write(c.primary));
		// The match ends in the middle of the source file's name, so the rest of the path and the
		// line number may change.
		EXPECT_NE(text.find(std::string("Error: ") + c.text + "\nFile: gamesrc/weapon/weapon"), std::string::npos)
			<< text;
	}
	// Positions at the table's ends are fine.
	read({TableWeapon("a").player(0, 31), TableWeapon("b").player(31, 0)});
	EXPECT_EQ(weapon_cycle_table[31].weapon_type, 1);

	// Missing required keys, unknown flags, a player weapon without its
	// positions and a head radius after an empty bitmap stop through the parser.
	TableWeapon missing;
	// An otherwise complete type with one required key left out.
	missing.omit.push_back("$Glow:");
	TableWeapon no_positions;
	no_positions.set("$Flags:", "(\"player_wep\")");
	TableWeapon head;
	// The type's bitmap name is left empty, so a head radius has nothing to belong to.
	head.add("$Head Radius:", "$Head Radius: 0.1");
	for (const TableWeapon &w : {missing, TableWeapon().set("$Flags:", "(\"laser\")"), no_positions, head})
		EXPECT_EXIT_CODE(read({w}), 1);
	// This table has a primary section but no secondary one.
	EXPECT_EXIT_CODE(read("#Primary Weapons\r\n#End\r\n"), 1);
	// No weapons.tbl can be found at this point, so the start-up path fails on opening it. The
	// text has to be read right after, as it is that of the last fatal error.
	EXPECT_EXIT_CODE(weapon_init(), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Error: Unable to open weapons.tbl\n"), std::string::npos);
}

// Past a fixed limit of the table the reader stops with a message naming it,
// and writes nothing past an array.
TEST_F(WeaponTableTest, LimitsStopTheReader)
{
	// Builds a weapon with n numbered lines under one key. The line maker is a generic parameter
	// because each lambda has a type of its own.
	auto many = [](const char *key, int n, auto line) {
		TableWeapon w("over");
		for (int i = 1; i <= n; i++)
			w.add(key, line(i));
		return w;
	};
	auto state = [](int i) { return "+State: \"s" + std::to_string(i) + "\" \"s.kaf\""; };
	auto action = [](int i) { return "+Action: \"a" + std::to_string(i) + "\" \"a.kaf\" \"\""; };
	struct {
		const char *what;
		TableWeapon w;
		const char *text;
	} cases[] = {
		{"4 states", many("+State:", 4, state), "Too many +State: entries for weapon 'over' in weapons.tbl!"},
		{"13 actions", many("+Action:", 13, action), "Too many +Action: entries for weapon 'over' in weapons.tbl!"},
		{"4 clips", TableWeapon("over").set("$Impact Kclips:", "(\"a\" \"b\" \"c\" \"d\")"),
		 "Too many $Impact Kclips: for weapon 'over' in weapons.tbl!"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string text = read_fatal(weapons_tbl::write({c.w}));
		EXPECT_NE(text.find(c.text), std::string::npos) << text;
	}
	// Five clips or four radii are a malformed list.
	EXPECT_EXIT_CODE(read({TableWeapon().set("$Impact Kclips:", "(\"a\" \"b\" \"c\" \"d\" \"e\")")}), 1);
	EXPECT_EXIT_CODE(read({TableWeapon().set("$Impact Kclips Radius:", "(1 2 3 4)")}), 1);

	// 65 types, split over both sections.
	std::vector<TableWeapon> primary, secondary;
	// 40 and 25 make 65. The limit holds for both sections together, as neither comes near it
	// alone.
	for (int i = 0; i < 40; i++)
		primary.push_back(TableWeapon("p" + std::to_string(i)));
	for (int i = 0; i < 25; i++)
		secondary.push_back(TableWeapon("s" + std::to_string(i)));
	const std::string text = read_fatal(weapons_tbl::write(primary, secondary));
	EXPECT_NE(text.find("Too many weapon types in weapons.tbl!"), std::string::npos) << text;
	// The count stops at the limit, so the type too many was never counted in.
	EXPECT_EQ(num_weapon_types, WEAPON_TYPES_MAX);

	// At the limits every entry is kept. (3 states, 12 actions, 3 clips, 64 types.)
	TableWeapon full = many("+State:", 3, state);
	for (int i = 1; i <= 12; i++)
		full.add("+Action:", action(i));
	full.set("$Impact Kclips:", "(\"a\" \"b\" \"c\")").set("$Impact Kclips Radius:", "(1 2 3)");
	// Replacing the first type and dropping the last secondary one leaves exactly 64, with the
	// filled-up type at index 0.
	primary[0] = full;
	secondary.pop_back();
	read(primary, secondary);
	EXPECT_EQ(num_weapon_types, 64);
	EXPECT_EQ(num_primary_weapon_types, 40);
	EXPECT_EQ(weapon_info[0].num_states, 3);
	EXPECT_EQ(weapon_info[0].num_actions, 12);
	// The names count from 1, so the twelfth action, at index 11, is a12.
	EXPECT_STREQ(weapon_info[0].actions[11].name.c_str(), "a12");
	EXPECT_EQ(weapon_info[0].num_impact_kclips, 3);
	EXPECT_FLOAT_EQ(weapon_info[0].impact_kclip_radius[2], 3);
	// The last slot, held by the last of the 24 secondary types.
	EXPECT_EQ(weapon_info[63].is_secondary, 1);
}

// Covers the ammunition table, which weapons refer to by name. Each table read here is preceded by
// ammo_shutdown, so the types of the one before do not count towards the limit.
TEST_F(WeaponTableTest, AmmunitionTypes)
{
	// These two come from the fixture; looking one up ignores case, and an unknown name gives -1.
	EXPECT_EQ(num_ammo_types, 2);
	EXPECT_EQ(ammo_type_by_name("ROCKETS"), 1);
	EXPECT_EQ(ammo_type_by_name("shells"), -1);
	EXPECT_EQ(ammo_types[0].hud_icon, -1);

	ammo_shutdown();
	std::vector<ammo_tbl::Ammo> types;
	// Fills the table exactly, so the last name has to be found at the last index.
	for (int i = 0; i < AMMO_TYPES_MAX; i++)
		types.push_back({"a" + std::to_string(i), ""});
	read_ammo(ammo_tbl::write(types));
	EXPECT_EQ(num_ammo_types, AMMO_TYPES_MAX);
	EXPECT_EQ(ammo_type_by_name("a31"), 31);

	ammo_shutdown();
	types.push_back({"one too many", ""});
	EXPECT_EXIT_CODE(read_ammo(ammo_tbl::write(types)), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Too many ammo types in ammo.tbl!"), std::string::npos);
	// The count does not pass the limit even when the read fails.
	EXPECT_EQ(num_ammo_types, AMMO_TYPES_MAX);

	ammo_shutdown();
	// A name alone is not a complete entry.
	EXPECT_EXIT_CODE(read_ammo("#Ammo\r\n$Name: \"x\"\r\n#End\r\n"), 1);
	EXPECT_EXIT_CODE(ammo_init(), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Error: Unable to open ammo.tbl\n"), std::string::npos);
}

// The demo data's tables read as start-up reads them, with the types the demo
// game names; only the pistol and the remote charge have third-person models.
TEST_F(WeaponTableTest, TheDemoTablesRead)
{
	TempDir game;
	// From here on the tables are the demo's, not those of the fixture.
	read_demo_tables(game);
	EXPECT_GE(num_ammo_types, 1);
	for (const char *name : {"Pistol", "grenade", "Rocket Launcher"}) {
		const int t = weapon_type_by_name(name);
		// Has to stop the test on failure, since the index is used on the lines below.
		ASSERT_GE(t, 0) << name;
		EXPECT_TRUE(weapon_info[t].flags & WEAPON_FLAG_PLAYER_WEP) << name;
		EXPECT_GE(weapon_info[t].ammo_type, 0) << name;
	}
	EXPECT_EQ(grenade_weapon_type, weapon_type_by_name("grenade"));
	// Only the pistol (the guard's) and the remote charge (in a player's hand
	// while one is ready to throw) have models for hands seen from outside.
	for (int i = 0; i < num_weapon_types; i++) {
		const char *model = i == weapon_type_by_name("Pistol")		  ? "pistol_3p.k3m"
				    : i == weapon_type_by_name("remote charge") ? "remote_charge.k3m"
										: "";
		EXPECT_STREQ(weapon_info[i].mesh_3p_name.c_str(), model) << weapon_info[i].name.c_str();
	}
	// The pistol is heard: its shot, where its rounds strike (on any material)
	// and the click of an empty clip.
	const WeaponInfo &pistol = weapon_info[weapon_type_by_name("Pistol")];
	EXPECT_EQ(pistol.launch_sound, foley_find("pistol_fire"));
	EXPECT_EQ(pistol.impact_sound[0], foley_find("pistol_impact"));
	EXPECT_EQ(pistol.launch_fail_sound, foley_find("pistol_empty"));
	// If a sound were missing, both sides of the comparisons above would be -1 and still agree, so
	// the groups are also checked to exist.
	for (int group : {pistol.launch_sound, pistol.impact_sound[0], pistol.launch_fail_sound})
		EXPECT_GE(group, 0);
	// The fourth weapon, the one bots fall back on, is the flamethrower: a
	// hand weapon whose flame runs while the trigger is held. What burns is
	// heard.
	EXPECT_EQ(weapon_type_by_name("flamethrower"), 3);
	EXPECT_TRUE(weapon_is_flame(3));
	EXPECT_TRUE(weapon_info[3].flags & WEAPON_FLAG_PLAYER_WEP);
	EXPECT_TRUE(weapon_info[3].flags & WEAPON_FLAG_CONTINUOUS_FIRE);
	EXPECT_GE(weapon_info[3].ammo_type, 0);
	EXPECT_GE(foley_find("Burn Entity"), 0);
	EXPECT_GE(foley_find("gib bounce"), 0);
}

} // namespace
