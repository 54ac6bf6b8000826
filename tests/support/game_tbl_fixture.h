#pragma once
// A complete game.tbl for tests that run the start-up state (CR LF lines).
#include <string>

#include "tests/support/materials_tbl_writer.h"

inline constexpr char test_game_tbl[] = "$Min Fall Damage Height:     4.0\r\n"
					"$Max Fall Damage Height:     20.0\r\n"
					"$Max Entity Jump Height:     1.5\r\n"
					"$Player Footstep Pan:        0.3\r\n"
					"$Player Step Distance:       1.8\r\n"
					"$Player Step Distance Climb: 0.9\r\n"
					"$First Level Filename:       \"first.bcl\"\r\n"
					"$Lava Damage Per Second:     50\r\n"
					"$Acid Damage Per Second:     12\r\n"
					"$Legs Pos Y:                 -1.2\r\n"
					"$Legs Pos Z:                 0.4\r\n"
					"$Legs FOV:                   90\r\n"
					"$Main Menu Music Filename:   \"menu.wav\"\r\n"
					"$Default Player Weapon:      \"Pistol\"\r\n"
					"$Multi Damage Modifier:      0.75\r\n"
					"$Multi Player Acceleration:  2\r\n";

// The foley table every start-up reads (one group of one sound the tests do
// not need to exist: it registers as none).
inline constexpr char test_foley_tbl[] = "#Entity Sounds\r\n"
					 "$Name: \"step\"\r\n"
					 "$Sound: \"step.wav\" 1.0 1.0\r\n"
					 "#End\r\n";

// The material table every start-up reads: the ten types with plain values.
inline const std::string test_materials_tbl = materials_tbl::write(materials_tbl::standard());

// The entity table every start-up reads: one class without a mesh.
inline constexpr char test_entity_tbl[] = "#Entity Classes\r\n"
					  "$Name: \"miner1\"\r\n"
					  "$K3D Filename: \"\"\r\n"
					  "$Movemode: \"run\"\r\n"
					  "$Mass: 80\r\n"
					  "$Material: \"Flesh\"\r\n"
					  "$Flags: (\"walk\" \"humanoid\")\r\n"
					  "$Collision Radius: 0.5\r\n"
					  "$Collision Damage Given: 0\r\n"
					  "$FOV: 90\r\n"
					  "$Envirosuit: 0\r\n"
					  "$Life: 100\r\n"
					  "$Max Vel: 5\r\n"
					  "$Acceleration: 20\r\n"
					  "$Max Rot Vel: 3\r\n"
					  "$Rot Acceleration: 10\r\n"
					  "$Allowed Weapons: ()\r\n"
					  "$Default Primary: \"\"\r\n"
					  "$Default Secondary: \"\"\r\n"
					  "$Attack Style: \"none\"\r\n"
					  "$Blind Pursuit Time: 5\r\n"
					  "$FlySnd: \"\"\r\n"
					  "$Min FlySnd Volume: 0\r\n"
					  "$Num Skins: 0\r\n"
					  "#End\r\n";

// The move-mode table every start-up reads: walking only.
inline constexpr char test_movemodes_tbl[] = "#movement modes\r\n"
					     "$name: \"run\"\r\n"
					     "$move x ref: \"body\"\r\n$move y ref: \"none\"\r\n$move z ref: \"body\"\r\n"
					     "$rot x ref: \"eye-obj\"\r\n$rot y ref: \"body-world\"\r\n$rot z ref: \"none\"\r\n"
					     "#end\r\n";

// The ammunition and weapon tables every start-up reads: one type each.
inline constexpr char test_ammo_tbl[] = "#Ammo\r\n"
					"$Name: \"bullets\"\r\n"
					"$HUD Icon Filename: \"\"\r\n"
					"#End\r\n";
inline constexpr char test_weapons_tbl[] = "#Primary Weapons\r\n"
					   "$Name: \"Pistol\"\r\n"
					   "$K3D Filename: \"\"\r\n"
					   "$Flags: ()\r\n"
					   "$Damage Type: \"bullet\"\r\n"
					   "$Bitmap Filename: \"\"\r\n"
					   "$Collision Radius: 0.05\r\n"
					   "$Max Ammo: 100 100\r\n"
					   "$Ammo Type: \"bullets\"\r\n"
					   "$AI Attack Range: 30 30\r\n"
					   "$Mass: 0.1\r\n"
					   "$Velocity: 200\r\n"
					   "$Fire Wait: 0.4\r\n"
					   "$Damage: 15\r\n"
					   "$Lifetime: 1\r\n"
					   "$Homing: false\r\n"
					   "$Launch: \"\"\r\n"
					   "$Fly Sound: \"\"\r\n"
					   "$Impact Kclips: ()\r\n"
					   "$Impact Kclips Radius: ()\r\n"
					   "$Damage Radius: 0\r\n"
					   "$Sticky: false\r\n"
					   "$Glow: false\r\n"
					   "#End\r\n"
					   "#Secondary Weapons\r\n"
					   "#End\r\n";

// The point-of-no-return table every start-up reads: no entries.
inline constexpr char test_ponr_tbl[] = "#Bramblecort PONR\r\n#End\r\n";

// The credits read at start-up: one line in English.
inline constexpr char test_credits_tbl[] = "#English\r\nBramblecort\r\n#End\r\n";

// The item table every start-up reads: the one class the weapon effects look for.
// The first-person arms of the player characters: none.
inline constexpr char test_fpgun_tbl[] = "#End\r\n";
inline constexpr char test_items_tbl[] = "#Items\r\n"
					 "$Class Name: \"silenced 12mm handgun\"\r\n"
					 "$HUD Msg Name: \"silencer\"\r\n"
					 "$K3D Filename: \"\"\r\n"
					 "$K3D Type: \"static\"\r\n"
					 "$Count: 1\r\n"
					 "$Respawn Time: 30\r\n"
					 "$Flags: ()\r\n"
					 "#End\r\n";

// The HUD table every game start reads: its colours and four sections, with
// the message line's point only.
inline constexpr char test_hud_tbl[] = "$HUD default color: {255, 255, 255, 255}\r\n"
				       "$HUD msg color: {255, 255, 255, 255}\r\n"
				       "$HUD msg bg color: {0, 0, 0, 128}\r\n"
				       "$HUD full color: {255, 255, 255, 255}\r\n"
				       "$HUD mid color: {255, 255, 0, 255}\r\n"
				       "$HUD low color: {255, 0, 0, 255}\r\n"
				       "$HUD countdown color: {255, 255, 255, 255}\r\n"
				       "$HUD body msg color: {255, 255, 255, 255}\r\n"
				       "#640x480\r\n37 440 40\r\n#End\r\n"
				       "#800x600\r\n37 550 50\r\n#End\r\n"
				       "#1024x768\r\n37 704 64\r\n#End\r\n"
				       "#1280x1024\r\n37 880 85\r\n#End\r\n";

// The effect tables every start-up reads: no types.
inline constexpr char test_emitters_tbl[] = "#particle emitter types\r\n#end\r\n";
inline constexpr char test_kclip_tbl[] = "#Kclips\r\n#End\r\n";
inline constexpr char test_explosion_tbl[] = "#explosion types\r\n#End\r\n";

// The clutter table every start-up reads: one plain crate.
inline constexpr char test_clutter_tbl[] = "#Clutter\r\n"
					   "$Class Name: \"crate\"\r\n"
					   "$K3D Filename: \"\"\r\n"
					   "$Material: \"default\"\r\n"
					   "$Life: 100\r\n"
					   "$Flags: ()\r\n"
					   "#End\r\n";
