#pragma once
// A complete game.tbl for tests that run the start-up state (CR LF lines).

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
