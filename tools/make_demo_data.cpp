// Writes the demo data set the game starts on: original tables of our own,
// packed the way the game reads them.
//
//   make_demo_data OUT_FOLDER
//
// Writes OUT_FOLDER/tables.kpp (the tables), OUT_FOLDER/ui.kpp (the interface
// and HUD fonts, rasterised from the system's DejaVu fonts, and the interface bitmaps:
// cursor, legal screen and the menu art)
// OUT_FOLDER/maps1.kpp (the bitmaps the graphics device loads at its
// start, and the blast mark craters leave) and the preload list OUT_FOLDER/mossfield.mfz. The sounds (sine
// tones and, for the pistol, decaying noise bursts of our own as WAVE files,
// named by the sound project table) travel in
// tables.kpp with the tables that name them, so a copy of the tables is
// enough to start a game with sound. Later data (levels, meshes) joins the set here as
// the subsystems that read it arrive.
#include <filesystem>
#include <fstream>

#include "tests/support/dedicated_settings_writer.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/grmode.h"
#include "ksdk/kfile/packfile_writer.h"
#include "tools/demo_fpgun.h"
#include "tools/demo_hud.h"
#include "tools/demo_items.h"
#include "tools/demo_trailer.h"
#include "tools/demo_weapons_extra_a.h"
#include "tools/demo_weapons_extra_b.h"
#include "tools/demo_level.h"
#include "tools/demo_images.h"
#include "tools/demo_meshes.h"
#include "tools/demo_multi_items.h"
#include "tools/font_raster.h"
#include "tools/imagefix.h"
#include "tools/wavefix.h"
#include "tests/support/bca_writer.h"
#include "tests/support/hud_tbl_writer.h"
#include "tests/support/items_tbl_writer.h"
#include "tests/support/materials_tbl_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/movemodes_tbl_writer.h"
#include "gamesrc/interface/extras.h"
#include "tools/demo_clutter.h"
#include "tools/demo_effects.h"
#include "tools/demo_endings.h"
#include "tools/demo_cockpit.h"
#include "tools/demo_monitor.h"
#include "tools/demo_garden.h"
#include "tests/support/endings_tbl_writer.h"
#include "tests/support/ponr_tbl_writer.h"
#include "tests/support/weapons_tbl_writer.h"
#include "tools/ui_gallery_tbl.h"

namespace {

// Lines of a table the way the game ships them: CR LF.
std::string crlf(const std::vector<std::string> &lines)
{
	std::string out;
	for (const std::string &l : lines)
		out += l + "\r\n";
	return out;
}

std::string game_tbl()
{
	return crlf({
		"// Game-wide constants of the demo data set.",
		"$Min Fall Damage Height:     4.0",
		"$Max Fall Damage Height:     20.0",
		"$Max Entity Jump Height:     1.5",
		"$Player Footstep Pan:        0.3",
		"$Player Step Distance:       1.8",
		"$Player Step Distance Climb: 0.9",
		"$First Level Filename:       \"demo01.bcl\"",
		"$Lava Damage Per Second:     50",
		"$Acid Damage Per Second:     12",
		"$Legs Pos Y:                 -1.2",
		"$Legs Pos Z:                 0.4",
		"$Legs FOV:                   90",
		"$Main Menu Music Filename:   \"menu_music.wav\"",
		"$Default Player Weapon:      \"Pistol\"",
		"$Multi Damage Modifier:      0.75",
		"$Multi Player Acceleration:  2",
	});
}

struct Text {
	int number;
	const char *english;
};

// The texts the engine and the shell cite by number. Escapes follow the table
// syntax: \n is a line break.
const Text texts[] = {
	{10, "Load Last Save"},
	{147, "Use"},
	{148, "Jump"},
	{149, "Crouch"},
	{151, "Reload"},
	{152, "Next Weapon"},
	{156, "Message Log"},
	{647, "Loading..."},
	{796, "Mouse 1"},
	{797, "Mouse 2"},
	{798, "Mouse 3"},
	{799, "MWheel Up"},
	{800, "MWheel Dn"},
	{801, "Chat"},
	{802, "Team Chat"},
	{803, "Run Forward"},
	{804, "Run Backwards"},
	{807, "Fire Primary"},
	{808, "Alternate Fire"},
	{809, "Holster Weapon"},
	{810, "Previous Weapon"},
	{811, "Slide Left"},
	{812, "Slide Right"},
	{813, "Slide Up"},
	{814, "Slide Down"},
	{815, "Look Down"},
	{816, "Look Up"},
	{817, "Turn Left"},
	{818, "Turn Right"},
	{819, "Multiplayer Stats"},
	{820, "Quick Save"},
	{821, "Quick Load"},
	{823, "Main Menu"},
	{824, "You have died."},
	{825, "What now?"},
	{826, "Restart Level"},
	{829, "LOADING"},
	{831, "Error loading level %s"},
	{832, "Error"},
	{834, "Bramblecort Server"},
	{886, "Usage:"},
	{894, "Screenshots are now saved as %s\\n"},
	{914, "Available functions:\\n"},
	{915, "Invalid keyword '%s'\\n"},
	{916, "Unknown command '%s'\\n"},
	{917, "[in scroll mode - press END to leave scroll mode]"},
	{920, "Level name"},
	{925, "Error: Not enough parameters.\\n"},
	{926, "Error: '%s' is an invalid parameter\\n"},
	{966, "\\nHit a key to exit...\\n"},
	{967, "Game saved"},
	{968, "Melee Weapons"},
	{969, "Semi-Auto Weapons"},
	{970, "Heavy Weapons"},
	{971, "Explosive Weapons"},
	{977, "Invulnerability off"},
	{978, "Invulnerability on"},
	{979, "All weapons given"},
	{980, "is already in hand"},
};

// The texts of the main menu, the popups and the load and save screens.
const Text menu_texts[] = {
	{42, "New Game"},
	{43, "Options"},
	{44, "Extras"},
	{46, "Quit"},
	{47, "Multiplayer"},
	{76, "Yes"},
	{77, "No"},
	{202, "Cancel"},
	{543, "OK"},
	{788, "Back"},
	{791, "Quit"},
	{792, "Do you really want to quit?"},
	{793, "New Game"},
	{794, "Load Game"},
	{827, "Save Game"},
	{828, "Resume Game"},
	{830, "Start the first level, or learn the ropes in training?"},
	{845, "Multiplayer"},
	{847, "Start"},
	{848, "Training"},
	{860, "End Game"},
	{885, "End this game and go back to the main menu?"},
	{893, "Go On"},
	{927, "No Network"},
	{928, "This machine has no network address. Go on anyway?"},
	{931, "Date"},
	{933, "Load"},
	{934, "Save Game"},
	{935, "The game was saved."},
	{936, "Save"},
	{964, "Set your connection speed first: open the console and type rate lan (or rate modem, isdn, cable or t1)."},
	{972, "The game cannot be saved here."},
	{973, "The game could not be saved."},
	{986, "Load Game"},
	{987, "Name"},
	{988, "Play Time"},
	{989, "Type a name for the save first."},
	{990, "A save of this name exists. Replace it?"},
};

// The options menu and its four panels.
const Text options_texts[] = {
	{85, "Easy"},
	{86, "Medium"},
	{87, "Hard"},
	{88, "Insane"},
	{114, "Options"},
	{161, "Custom"},
	{166, "Change Binding"},
	{465, "Low"},
	{466, "Medium"},
	{467, "High"},
	{645, "Defaults"},
	{648, "Difficulty Level"},
	{650, "Autoswitch Weapons"},
	{651, "Autoswitch Explosives"},
	{652, "Autoswitch Priority"},
	{653, "   Move up"},
	{654, "     Move down"},
	{655, "Mouse Sensitivity"},
	{656, "Mouse Y-Invert"},
	{657, "Detail Level"},
	{658, "Shadows"},
	{659, "Decals"},
	{660, "Dynamic lighting"},
	{664, "Texture resolution"},
	{665, "Character detail"},
	{666, "Filtering"},
	{667, "Gamma/brightness"},
	{668, "Select Action"},
	{669, "Press new key..."},
	{670, "Trilinear"},
	{671, "Bilinear"},
	{672, "Sound Effects Volume"},
	{673, "Music Volume"},
	{674, "Messages Volume"},
	{772, "BACK"},
	{784, "GAME"},
	{785, "VIDEO"},
	{786, "AUDIO"},
	{787, "CONTROLS"},
	{805, "Control Config"},
	{806, "Reset all controls to factory defaults?"},
	{822, "<none>"},
	{844, "Show 1st Person Weapon"},
};

// The HUD's texts: the carried-body notice and the bomb panel's help line.
const Text hud_texts[] = {
	{5, "Carrying a body"},
	{892, "Enter the arrows on the keypad: arrow keys or mouse. Pause stops the clock."},
};

// The multiplayer kill messages.
const Text kill_texts[] = {
	{940, "You killed yourself"},
	{941, "%s killed himself"},
	{942, "%s killed herself"},
	{943, "You were killed by %s with the %s"},
	{944, "You were killed by %s"},
	{945, "You killed %s with the %s"},
	{946, "You killed %s"},
	{947, "%s was killed by %s"},
	{948, "You died"},
	{949, "%s died"},
};

// The endings, the credits, the extras menu and the message log.
const Text endings_texts[] = {
	{210, "MESSAGES"},
	{211, "<< no messages >>"},
	{389, "Show Trailer"},
	{908, "Close"},
	{982, "EXTRAS"},
	{983, "Credits"},
	{985, "Glass House"},
};

// The credits in the three languages: the game's name and the makers of the
// demo data.
std::string credits_tbl()
{
	using endings_tbl::CreditsSection;
	return endings_tbl::credits({
		CreditsSection{"#English",
			       {"Bramblecort", "", "Demo data", "", "Levels, pictures, sounds and texts",
				"made by the Bramblecort team", "with its own tools", "", "Thank you for playing!"}},
		CreditsSection{"#German",
			       {"Bramblecort", "", "Demodaten", "", "Level, Bilder, Klaenge und Texte",
				"vom Bramblecort-Team", "mit eigenen Werkzeugen gemacht", "", "Danke fuers Spielen!"}},
		CreditsSection{"#French",
			       {"Bramblecort", "", "Donnees de demonstration", "", "Niveaux, images, sons et textes",
				"faits par l'equipe Bramblecort", "avec ses propres outils", "", "Merci d'avoir joue !"}},
	});
}

// The ending of the demo level: the warden's fall.
std::string endgame_tbl()
{
	using endings_tbl::EndingText;
	return endings_tbl::endgame({{"warden",
				      {EndingText{"En:",
						  {"The warden has fallen.", "",
						   "With him the last lock of the halls gives way, and the moss",
						   "creeps back over the stones he guarded for so long.", "",
						   "The way out lies open."}},
				       EndingText{"Gr:",
						  {"Der Aufseher ist gefallen.", "",
						   "Mit ihm gibt das letzte Schloss der Hallen nach.", "",
						   "Der Weg hinaus ist frei."}},
				       EndingText{"Fr:",
						  {"Le gardien est tombe.", "",
						   "Avec lui cede la derniere serrure des salles.", "",
						   "Le chemin est libre."}}}}});
}

// The create-game screen and its two panels.
const Text create_game_texts[] = {
	{449, "Password"},
	{697, "Server name"},
	{698, "Game type"},
	{699, "Max players"},
	{700, "Map list (click a map to add or remove it)"},
	{721, "Fall damage"},
	{722, "Team damage"},
	{723, "DM"},
	{724, "CTF"},
	{725, "TeamDM"},
	{768, "No maps selected.  Please choose maps on the Options panel."},
	{769, "ADV OPTIONS"},
	{770, "START"},
	{773, "Weapons stay"},
	{774, "Force respawn"},
	{775, "Balance teams"},
	{776, "Max time"},
	{777, "Max kills"},
	{778, "Max captures"},
	{795, "Server error"},
	{851, "Create Game"},
	{895, "Add All"},
	{896, "Remove All"},
	{907, "Couldn't reach Lobbyhall, running in LAN-only mode."},
	{992, "LAN Only"},
};

std::string strings_tbl()
{
	std::vector<std::string> lines = {"// Localised texts of the demo data set (English in every slot).", "",
					  "#Strings", ""};
	std::vector<Text> all(std::begin(texts), std::end(texts));
	all.insert(all.end(), std::begin(menu_texts), std::end(menu_texts));
	all.insert(all.end(), std::begin(hud_texts), std::end(hud_texts));
	all.insert(all.end(), std::begin(options_texts), std::end(options_texts));
	all.insert(all.end(), std::begin(endings_texts), std::end(endings_texts));
	all.insert(all.end(), std::begin(create_game_texts), std::end(create_game_texts));
	all.insert(all.end(), std::begin(kill_texts), std::end(kill_texts));
	for (const Text &t : all) {
		char buf[512];
		snprintf(buf, sizeof buf, "#%d En: \"%s\" Gr: \"%s\" Fr: \"%s\"", t.number, t.english, t.english,
			 t.english);
		lines.push_back(buf);
	}
	lines.push_back("#End");
	return crlf(lines);
}

// The interface fonts: the medium one is the default font (10 rows, the
// console's line pitch), the large one the menus' and the HUD's. Latin-1, for
// the German and French texts.
struct InterfaceFont {
	const char *name;
	const char *file;
	int size;
};
const InterfaceFont interface_fonts[] = {
	{"bcpc-medium.kf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 8},
	{"bcpc-large.kf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 14},
	{"bcpc-small.kf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 7},
};

// ---- The HUD: its table and its three fonts ----

// Where the HUD's elements sit on a 640 x 480 screen; the other sections are
// this layout stretched to their size. Index 37 is the message line (wrap
// width, top), 39 the countdown readout; 20..23 the damage arrows behind,
// right, ahead and left of the centre. Health and envirosuit stand between
// the middle of the bottom edge and the ammunition: the bottom-left corner is
// the team games' status panel's (10..195 across, the lowest 65 rows), and
// beside it the carried flag (from 205) and the power-up icons (271..356)
// take the bottom rows.
const hud_tbl::Entry hud_layout_640[] = {
	{0, 364, 436}, {1, 400, 448}, {2, 40, 0},	 {3, 444, 436}, {4, 480, 448}, {5, 40, 0},
	{6, 520, 430}, {7, 600, 436}, {8, 528, 440}, {9, 560, 440}, {10, 30, 0},   {11, 592, 456},
	{12, 40, 0},   {14, 540, 430}, {15, 610, 436}, {16, 548, 440}, {17, 580, 448}, {18, 40, 0},
	{20, 320, 280}, {21, 400, 240}, {22, 320, 200}, {23, 240, 240}, {24, 528, 464}, {25, 96, 6},
	{30, 0, 9},    {33, 240, 0},  {36, 0, 24},	 {37, 440, 40},	{39, 280, 8},  {40, 8, 380},
	{41, 40, 388}, {42, 8, 396},  {43, 4, 392},	 {44, 44, 404},	{45, 8, 396},  {46, 4, 392},
	{47, 44, 404},
};

std::string demo_hud_tbl()
{
	const int sizes[4][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
	std::vector<std::vector<hud_tbl::Entry>> sections;
	for (const auto &size : sizes) {
		std::vector<hud_tbl::Entry> section;
		for (const hud_tbl::Entry &e : hud_layout_640)
			section.push_back({e.index, e.x * size[0] / 640, e.y * size[1] / 480});
		sections.push_back(section);
	}
	// Messages white, the persona box's name pale blue on a half-dark
	// backdrop, numbers from white over yellow to red as they run low, the
	// countdown amber.
	return hud_tbl::write({{255, 255, 255, 255},
			       {170, 200, 255, 255},
			       {0, 0, 0, 128},
			       {255, 255, 255, 255},
			       {255, 220, 60, 255},
			       {230, 40, 40, 255},
			       {255, 190, 60, 255},
			       {200, 255, 200, 255}},
			      sections);
}

// The HUD's fonts, made like the interface fonts: large numbers for the
// ammunition, small ones for health and the vehicles, and a third one that is
// loaded with them.
const struct {
	const char *name;
	const char *file;
	int size;
} hud_fonts[] = {
	{"bigfont.kf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 16},
	{"smallfont.kf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 10},
	{"font-hud_test.kf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 9},
};

// The HUD's table joins the tables, its fonts the interface pack; false
// (with a message) when a font cannot be made.
bool add_hud_data(std::vector<PackSource> &tables, std::vector<PackSource> &ui, const char *program)
{
	tables.push_back({"hud.tbl", demo_hud_tbl()});
	for (const auto &f : hud_fonts) {
		FontSource src;
		std::string bytes, error;
		Font check;
		if (!font_rasterise(f.file, f.size, 32, 255, &src, &error) ||
		    !font_raster_build(src, f.name, &bytes, &check, &error)) {
			fprintf(stderr, "%s: %s: %s\n", program, f.name, error.c_str());
			return false;
		}
		ui.push_back({f.name, bytes});
	}
	return true;
}

// A TGA file of top-first pixels, run-length packed.
std::string tga(const demo_images::Bytes &pixels, int w, int h, int depth)
{
	std::vector<uint8_t> out;
	if (tga_encode(out, pixels.data(), w, h, depth, true) != 0)
		return std::string();
	return std::string(out.begin(), out.end());
}

bool write_pack(const std::string &path, const std::vector<PackSource> &files, const char *program)
{
	std::string error;
	for (const PackSource &f : files) {
		if (f.data.empty()) {
			fprintf(stderr, "%s: %s could not be made\n", program, f.name.c_str());
			return false;
		}
	}
	if (!packfile_write(path.c_str(), files, &error)) {
		fprintf(stderr, "%s: %s\n", program, error.c_str());
		return false;
	}
	return true;
}

// The demo's sounds: every entry of sounds.tbl (its position is the number
// game code uses), then the foley members. Looping sounds are marked in the
// project table.
// How a sound is made: a steady sine tone, or a burst that dies away.
enum class Voice { TONE, SHOT, THUD, CLICK };
struct DemoSound {
	const char *name;
	double hz;
	double seconds;
	bool looping;
	Voice voice = Voice::TONE;
};
const DemoSound demo_sounds[] = {
	{"ui_click.wav", 880, 0.08, false},	 {"ui_back.wav", 660, 0.08, false},
	{"fail_click.wav", 220, 0.25, false}, {"pickup.wav", 990, 0.15, false},
	{"door_open.wav", 180, 0.4, false},	 {"door_close.wav", 150, 0.4, false},
	{"step_rock_1.wav", 300, 0.06, false},	 {"step_rock_2.wav", 320, 0.06, false},
	{"step_rock_3.wav", 340, 0.06, false},	 {"splash.wav", 500, 0.3, false},
	{"explosion.wav", 90, 0.8, false},	 {"ricochet.wav", 1400, 0.1, false},
	{"glass_break.wav", 2000, 0.3, false},	 {"klaxon.wav", 750, 0.5, true},
	{"hum.wav", 120, 0.5, true},		 {"wind.wav", 200, 0.5, true},
	{"underwater_loop.wav", 110, 0.5, true},
	// 17..39: the world's numbered sounds (a swimmer's surface loop, the
	// ledge grab, lock-on search and lock, a scripted loop, the corpse's
	// pick-up, drop and burst, electrocution, a switch, the drill); slots no
	// code plays yet are short quiet tones.
	{"surface_loop.wav", 160, 0.5, true},	 {"ledge_grab.wav", 260, 0.1, false},
	{"tone_19.wav", 700, 0.03, false},	 {"lock_search.wav", 1200, 0.05, false},
	{"lock_on.wav", 1600, 0.12, false},	 {"tone_22.wav", 710, 0.03, false},
	{"tone_23.wav", 720, 0.03, false},	 {"tone_24.wav", 730, 0.03, false},
	{"tone_25.wav", 740, 0.03, false},	 {"tone_26.wav", 750, 0.03, false},
	{"tone_27.wav", 760, 0.03, false},	 {"event_loop.wav", 330, 0.5, true},
	{"tone_29.wav", 770, 0.03, false},	 {"tone_30.wav", 780, 0.03, false},
	{"tone_31.wav", 790, 0.03, false},	 {"corpse_pickup.wav", 210, 0.15, false, Voice::THUD},
	{"corpse_drop.wav", 170, 0.2, false, Voice::THUD}, {"corpse_burst.wav", 120, 0.3, false, Voice::THUD},
	{"electrocution.wav", 2600, 0.4, true},	 {"tone_36.wav", 800, 0.03, false},
	{"switch.wav", 1800, 0.04, false, Voice::CLICK}, {"tone_38.wav", 810, 0.03, false},
	{"drill.wav", 95, 0.6, false},
	// 40..49: the interface's: focus, action, move, press, two unused,
	// list up and down, a screen sliding out and in.
	{"ui_focus.wav", 1320, 0.04, false},	 {"ui_action.wav", 990, 0.08, false},
	{"ui_move.wav", 1180, 0.03, false},	 {"ui_press.wav", 1050, 0.06, false, Voice::CLICK},
	{"ui_44.wav", 1100, 0.03, false},	 {"ui_45.wav", 1110, 0.03, false},
	{"ui_list_up.wav", 1400, 0.03, false},	 {"ui_list_down.wav", 1250, 0.03, false},
	{"ui_slide_out.wav", 520, 0.15, false},	 {"ui_slide_in.wav", 620, 0.15, false},
	// Played by name, not number: footsteps of foley.tbl, the menu music.
	{"step_ladder.wav", 400, 0.06, false},	 {"step_fence.wav", 600, 0.06, false},
	{"menu_music.wav", 440, 3.0, true},
	// The pistol's shot, its round striking, and the click of an empty clip.
	{"pistol_fire.wav", 140, 0.35, false, Voice::SHOT},
	{"pistol_impact.wav", 90, 0.2, false, Voice::THUD},
	{"pistol_empty.wav", 2400, 0.05, false, Voice::CLICK},
	// The weapon display: opening, a step, the choice, closing.
	{"hud_weapon_on.wav", 1320, 0.06, false},
	{"hud_weapon_scroll.wav", 1760, 0.03, false},
	{"hud_weapon_select.wav", 2200, 0.06, false},
	{"hud_weapon_off.wav", 990, 0.06, false},
};

// Sounds 50..57 of sounds.tbl: a spare slot, the alarm's siren, then the bomb panel's right
// and wrong arrow, its door, its ticking clock (looping), the first sequence
// done and the bomb defused. After them, played by name: the panel's cues.
const DemoSound bomb_sounds[] = {
	{"tone_50.wav", 820, 0.03, false},	  {"alarm.wav", 750, 0.5, true},
	{"bomb_right.wav", 1500, 0.08, false},	  {"bomb_wrong.wav", 200, 0.25, false},
	{"bomb_door.wav", 160, 0.6, false},	  {"bomb_tick.wav", 2500, 0.5, true, Voice::CLICK},
	{"bomb_first_done.wav", 1200, 0.3, false}, {"bomb_defused.wav", 660, 1.5, false},
	{"L20S3_PAA_02.wav", 520, 0.6, false},	  {"L20S3_PAA_03.wav", 560, 0.6, false},
	{"atomic.wav", 60, 2.0, false, Voice::THUD},
};
constexpr int BOMB_SOUNDS_IN_TABLE = 8;

// Mono 16-bit samples of a sound at 22050 Hz. The bursts are noise (a fixed
// sequence, so the data is the same at every build) under an exponential
// decay, with a low sine beneath for body; a thud's noise is smoothed so it
// sounds dull, a click is a few milliseconds of a high square wave.
std::vector<int16_t> demo_samples(const DemoSound &d)
{
	constexpr int rate = 22050;
	const int frames = int(d.seconds * rate);
	if (d.voice == Voice::TONE)
		return wavefix::tone(frames, 1, rate, d.hz, 6000.0);
	std::vector<int16_t> out((size_t)frames);
	uint32_t noise = 0x2545f491u;
	double smooth = 0.0;
	for (int i = 0; i < frames; i++) {
		double t = double(i) / rate;
		noise = noise * 1664525u + 1013904223u;
		double white = double(noise >> 8) / double(1u << 24) * 2.0 - 1.0;
		double v = 0.0;
		switch (d.voice) {
		case Voice::SHOT:
			v = 0.8 * white * std::exp(-t / 0.045) + 0.5 * std::sin(2.0 * M_PI * d.hz * t) * std::exp(-t / 0.08);
			break;
		case Voice::THUD:
			smooth += 0.15 * (white - smooth);
			v = 1.6 * smooth * std::exp(-t / 0.03) + 0.6 * std::sin(2.0 * M_PI * d.hz * t) * std::exp(-t / 0.05);
			break;
		case Voice::CLICK: {
			double square = std::sin(2.0 * M_PI * d.hz * t) >= 0.0 ? 1.0 : -1.0;
			v = 0.5 * square * std::exp(-t / 0.004);
			break;
		}
		case Voice::TONE: break;
		}
		out[(size_t)i] = (int16_t)std::lround(std::clamp(v, -1.0, 1.0) * 14000.0);
	}
	return out;
}

std::string bytes(const wavefix::Bytes &b)
{
	return std::string(b.begin(), b.end());
}

std::string mossfield_mfy()
{
	std::vector<std::string> l = {"$Sound Root: \"sounds\"", "$PS2 Sound Root: \"ps2\\sounds\\\"",
				      "$Folder: \"interface\"", "$Folder: \"world\""};
	std::vector<DemoSound> all(std::begin(demo_sounds), std::end(demo_sounds));
	all.insert(all.end(), std::begin(bomb_sounds), std::end(bomb_sounds));
	for (const DemoSound &d : all) {
		bool music = std::string(d.name) == "menu_music.wav";
		l.push_back(std::string("$Sound: \"") + d.name + "\"");
		l.push_back(std::string("$Folder: \"") + (d.name[0] == 'u' && d.name[1] == 'i' ? "interface" : "world") + "\"");
		l.push_back("+Time: 1000000000");
		if (music) {
			l.push_back("+Music Track");
		} else {
			l.push_back("$Envelope: 0");
			l.push_back("$Keyoff Time: 100");
		}
		if (d.looping) {
			l.push_back("+Looping Sound");
			l.push_back("+Loop Start: 0");
		}
	}
	return crlf(l);
}

// The first entries of demo_sounds are sounds.tbl's, in its order.
constexpr int SOUNDS_TBL_COUNT = 50;

std::string sounds_tbl()
{
	std::vector<std::string> l = {"#Sounds Start"};
	for (int i = 0; i < SOUNDS_TBL_COUNT; i++)
		l.push_back(std::string("\"") + demo_sounds[i].name + "\"  2.0  1.0  1.0");
	for (int i = 0; i < BOMB_SOUNDS_IN_TABLE; i++)
		l.push_back(std::string("\"") + bomb_sounds[i].name + "\"  2.0  1.0  1.0");
	l.push_back("#Sounds End");
	return crlf(l);
}

std::string foley_tbl()
{
	return crlf({"#Entity Sounds", "$Name: \"footstep_rock\"", "$Sounds: 3", "$Material: \"rock\"",
		     "$Sound: \"step_rock_1.wav\" 1.0 0.8", "$Sound: \"step_rock_2.wav\" 1.0 0.8",
		     "$Sound: \"step_rock_3.wav\" 1.0 0.8", "$Name: \"footstep_ladder\"", "$Material: \"ladder\"",
		     "$Sound: \"step_ladder.wav\" 1.0 0.8", "$Name: \"footstep_fence\"",
		     "$Material: \"chain fence\"", "$Sound: \"step_fence.wav\" 1.0 0.8",
		     // The pistol's: heard across the level, its impacts across a room.
		     "$Name: \"pistol_fire\"", "$Sound: \"pistol_fire.wav\" 6.0 1.0", "$Name: \"pistol_impact\"",
		     "$Sound: \"pistol_impact.wav\" 3.0 0.9", "$Name: \"pistol_empty\"",
		     "$Sound: \"pistol_empty.wav\" 1.0 0.8",
		     // The effects': a blast heard across the level, splashes across a room.
		     "$Name: \"blast\"", "$Sound: \"explosion.wav\" 8.0 1.0", "$Name: \"splash\"",
		     "$Sound: \"splash.wav\" 3.0 0.8",
		     // A vehicle running into a wall, heard across a room.
		     "$Name: \"Sub Hit\"", "$Sound: \"pistol_impact.wav\" 4.0 1.0",
		     // The weapon display's sounds, heard in the head.
		     "$Name: \"Hud Weapon Display On\"", "$Sound: \"hud_weapon_on.wav\" 1.0 0.6",
		     "$Name: \"Hud Weapon Display Scroll\"", "$Sound: \"hud_weapon_scroll.wav\" 1.0 0.6",
		     "$Name: \"Hud Weapon Display Select\"", "$Sound: \"hud_weapon_select.wav\" 1.0 0.6",
		     "$Name: \"Hud Weapon Display Off\"", "$Sound: \"hud_weapon_off.wav\" 1.0 0.6", "#End"});
}

// One entity class in the table's key order; `extra` lines go after "$Max Vel:"
// (speed factors) and `tail` after the collision keys.
std::vector<std::string> entity_class(const std::string &name, const std::string &mesh, const std::string &movemode,
				      const std::string &flags, float life, float max_vel, const std::string &use,
				      const std::vector<std::string> &states)
{
	std::vector<std::string> l = {"$Name: \"" + name + "\"",
				      "$K3D Filename: \"" + mesh + "\"",
				      "$Movemode: \"" + movemode + "\"",
				      "$Mass: 80",
				      "$Material: \"Flesh\"",
				      "$Flags: (" + flags + ")",
				      "$Collision Radius: 0.5",
				      "$Collision Damage Given: 0",
				      "$FOV: 90",
				      "$Envirosuit: 0",
				      "$Life: " + std::to_string(life),
				      "$Max Vel: " + std::to_string(max_vel),
				      "$Acceleration: 20",
				      "$Max Rot Vel: 3",
				      "$Rot Acceleration: 10",
				      "$Allowed Weapons: ()",
				      "$Default Primary: \"\"",
				      "$Default Secondary: \"\"",
				      "$Attack Style: \"stand_ground\"",
				      "$Blind Pursuit Time: 5",
				      "$FlySnd: \"\"",
				      "$Min FlySnd Volume: 0",
				      "$Footstep Sound: \"footstep_rock\""};
	for (const std::string &st : states)
		l.push_back(st);
	if (!use.empty())
		l.push_back(use);
	l.push_back("$Num Skins: 0");
	l.push_back("");
	return l;
}

// The Miner, the multiplayer character whose body is the player's person:
// his skin, its grey texture and its team variants (named by the team-skin
// rule: "_red" and "_blue" for the texture's last letter).
constexpr const char *MINER_SKIN = "miner";
constexpr const char *MINER_TEXTURE = "miner1a.tga";
constexpr const char *MINER_RED_TEXTURE = "miner1_red.tga";
constexpr const char *MINER_BLUE_TEXTURE = "miner1_blue.tga";

// The mass of the demo's guards and medic.
constexpr const char *PERSON_MASS = "25";

// A body the player bumps into rather than walks through: the class's second
// flag word says so (without it every entity lets the player pass).
void collides_with_player(std::vector<std::string> &cls)
{
	const auto flags = std::find_if(cls.begin(), cls.end(), [](const std::string &l) { return l.rfind("$Flags:", 0) == 0; });
	cls.insert(flags + 1, "$Flags2: (\"collide_player\")");
}

// The guards of the demo level: a character mesh of their own, the states and
// actions they walk, run, fire and die with, and a pistol.
std::vector<std::string> guard_class()
{
	std::vector<std::string> l =
		entity_class("guard", "guard.kcm", "run", "\"walk\" \"sentient\" \"holds_weapons\" \"humanoid\"", 120, 4.5f,
			     "$Use: \"ai response\" +radius: 2.0",
			     {"+State: \"stand\" \"guard_stand.kaf\"", "+State: \"walk\" \"guard_walk.kaf\"",
			      "+State: \"run\" \"guard_run.kaf\"", "+Action: \"fire_stand\" \"guard_fire.kaf\" \"\"",
			      "+Action: \"death_generic\" \"guard_death.kaf\" \"\""});
	for (size_t i = 0; i < l.size(); i++) {
		if (l[i] == "$Default Primary: \"\"")
			l[i] = "$Default Primary: \"Pistol\"";
		// A guard goes to see what it hears rather than hold its ground.
		if (l[i] == "$Attack Style: \"stand_ground\"")
			l[i] = "$Attack Style: \"direct\"";
	}
	// It wears a helmet, which a shot to the head knocks off.
	const auto style = std::find(l.begin(), l.end(), "$Attack Style: \"direct\"");
	if (style != l.end())
		l.insert(style, "$Helmet K3D Filename: \"guard_helmet.k3m\"");
	// A person is light beside a vehicle: one the jeep drives into is run
	// over (a vehicle bounces off a heavy body).
	std::replace(l.begin(), l.end(), std::string("$Mass: 80"), std::string("$Mass: ") + PERSON_MASS);
	// It steers through the navigation points with room to spare.
	const auto at = std::find(l.begin(), l.end(), "$Collision Damage Given: 0");
	if (at != l.end())
		l.insert(at + 1, "$Movement Radius: 0.4");
	collides_with_player(l);
	return l;
}

// The medic of the demo level: a guard's body in a white coat, unarmed, who
// heals whoever asks with the use key; he leans forward as he heals.
// The demo jeep's gun (a vehicle weapon of weapons.tbl).
constexpr const char *JEEP_GUN = "Jeep Gun";
constexpr const char *MEDIC_MESH = "medic.k3c";
constexpr const char *MEDIC_COAT_TEXTURE = "medic_coat.tga";
std::vector<std::string> medic_class()
{
	std::vector<std::string> l = entity_class(demo_level::MEDIC_CLASS, "medic.kcm", "run", "\"walk\" \"sentient\" \"humanoid\" \"medic\"",
			    100, 3, "$Use: \"medic\" +radius: 2.0",
			    {"+State: \"stand\" \"guard_stand.kaf\"", "+State: \"walk\" \"guard_walk.kaf\"",
			     "+State: \"run\" \"guard_run.kaf\"", "+Action: \"heal_light_1\" \"guard_fire.kaf\" \"\"",
			     "+Action: \"death_generic\" \"guard_death.kaf\" \"\""});
	std::replace(l.begin(), l.end(), std::string("$Mass: 80"), std::string("$Mass: ") + PERSON_MASS);
	collides_with_player(l);
	return l;
}

// A guard's body: the person's figure (tools/demo_meshes.h) in a dark uniform
// with a face, hanging on a two-bone skeleton: the legs on the hips, the body,
// arms and head on the chest, so that the chest sways as it walks and the
// whole figure falls back as it dies.
constexpr const char *GUARD_UNIFORM_TEXTURE = "guard_uniform.tga";
// The bone "spine01" (after the hips, the chest and the two lower legs).
constexpr int GUARD_LOWER_SPINE_BONE = 4;
constexpr const char *GUARD_FACE_TEXTURE = "guard_face.tga";
k3m::K3mWriter guard_mesh_writer()
{
	namespace dm = demo_meshes;
	k3m::K3mWriter w = k3m::character({-1, 0}, 8);
	k3m::Batch uniform, face;
	std::vector<dm::Box> parts = dm::person_boxes();
	// The right arm reaches forward to the gun in its hand.
	parts[dm::RIGHT_ARM] = {{0.2f, 0.8f, -0.06f}, {0.3f, 0.92f, 0.4f}};
	for (int i = 0; i < dm::PERSON_PARTS; i++)
		dm::add_box(i == dm::HEAD ? face : uniform, parts[i], i == dm::LEFT_LEG || i == dm::RIGHT_LEG ? 0 : 1);
	face.texture = 1;
	k3m::Level &level = w.submeshes[0].levels[0];
	level.batches = {uniform, face};
	level.textures = {{0, GUARD_UNIFORM_TEXTURE}, {1, GUARD_FACE_TEXTURE}};
	k3m::Material uniform_material, face_material;
	uniform_material.texture = GUARD_UNIFORM_TEXTURE;
	face_material.texture = GUARD_FACE_TEXTURE;
	w.submeshes[0].materials = {uniform_material, face_material};
	dm::person_bounds(w.submeshes[0]);
	// A bone's base transform carries its skin to the posed model: the chest's
	// skin is written where it stands, so its base is the identity and it
	// turns about the hips. (An offset here lifted the chest's skin 0.6 above
	// the figure, out of reach of the guard's collision spheres, so that
	// rounds aimed at the chest passed through it.)
	w.bones[1].pos = {0.0f, 0.0f, 0.0f};
	// Bones that only carry things: the lower legs, the spine and the head,
	// where the flames of a burning guard sit. The spine has an upper bone
	// on its lower one: a character whose spine is two bones bends it toward
	// a target above or below it as it aims.
	w.bones.push_back({"lowerleg-l", {0, 0, 0, 1}, {-0.15f, -0.35f, 0.0f}, 0});
	w.bones.push_back({"lowerleg-r", {0, 0, 0, 1}, {0.15f, -0.35f, 0.0f}, 0});
	w.bones.push_back({"spine01", {0, 0, 0, 1}, {0.0f, 0.3f, 0.0f}, 0});
	w.bones.push_back({"head", {0, 0, 0, 1}, {0.0f, 0.5f, 0.0f}, 1});
	w.bones.push_back({"spine02", {0, 0, 0, 1}, {0.0f, 0.2f, 0.0f}, GUARD_LOWER_SPINE_BONE});
	// The body's sphere at the hips and the head's, so that the figure from
	// the feet to the top of the head lies within the spheres' reach; the eye
	// in the head; the gun in the right hand at the end of the arm; the helmet
	// on top of the head.
	const float head_top = dm::PERSON_HEIGHT - dm::PERSON_FOOT;
	w.prop_points = {{"body", 0, {0, 0, 0}, 0.5f},
			 {"eye", 0, {0, dm::PERSON_EYE - dm::PERSON_FOOT, 0.1f}, 0.05f},
			 {"primary_weapon_1", 1, {0.25f, 0.86f, 0.42f}, 0.05f},
			 {"helmet", 1, {0.0f, head_top - 0.04f, 0.0f}, 0.05f},
			 {"head", 1, {0.0f, head_top - 0.2f, 0.0f}, 0.2f}};
	return w;
}

// The guard's helmet: a flat box over its head.
std::string guard_helmet_mesh()
{
	k3m::K3mWriter w = k3m::simple_mesh();
	k3m::Batch b;
	b.render_mode = GrMode::make(1, 2, 3, 3, 4, 0).word;
	demo_fpgun::add_box(b, {-0.2f, 0.0f, -0.17f}, {0.2f, 0.1f, 0.17f}, 0);
	b.weights.clear();
	w.submeshes[0].levels[0].batches = {b};
	w.submeshes[0].levels[0].textures = {{0, "gray16x16.tga"}};
	w.submeshes[0].sphere_radius = 0.25f;
	const k3m::Bytes bytes = w.bytes();
	return std::string(bytes.begin(), bytes.end());
}

std::string guard_mesh()
{
	const k3m::Bytes bytes = guard_mesh_writer().bytes();
	return std::string(bytes.begin(), bytes.end());
}

// An animation of the guard's two bones: still, or swaying (walk and run, a
// step a half or a quarter second), recoiling (fire) or falling back (death).
// The guard has seven bones (hips, chest and the five carrying bones), the
// person one (its pelvis).
std::string guard_anim(const char *kind, int bones = 7)
{
	bca::BcaWriter a;
	a.tracks.resize(bones);
	const std::string k = kind;
	auto turn = [](float angle) {
		return std::vector<float>{std::sin(angle * 0.5f), 0.0f, 0.0f, std::cos(angle * 0.5f)};
	};
	auto key = [&](int time, float angle) {
		const std::vector<float> q = turn(angle);
		return bca::RotationKey{time, {q[0], q[1], q[2], q[3]}};
	};
	if (k == "walk" || k == "run") {
		const int step = k == "walk" ? 2400 : 1200;
		a.end = 2 * step;
		a.tracks[1].rotations = {key(0, 0.08f), key(step, -0.08f), key(2 * step, 0.08f)};
	} else if (k == "fire") {
		a.end = 1200;
		a.tracks[1].rotations = {key(0, 0.0f), key(300, -0.2f), key(1200, 0.0f)};
	} else if (k == "death") {
		a.end = 3600;
		a.tracks[0].rotations = {key(0, 0.0f), key(3600, -1.5f)};
		// The death takes the whole body: its bones' full weight keeps the
		// standing pose from blending in, so the guard falls all the way.
		for (bca::Track &t : a.tracks)
			t.weight = 10.0f;
	}
	const bca::Bytes bytes = a.bytes();
	return std::string(bytes.begin(), bytes.end());
}

// The first-person arms and guns, their animations and skins, the weapon
// icons and the muzzle flash.
std::vector<PackSource> fpgun_files()
{
	namespace fp = demo_fpgun;
	std::vector<PackSource> f;
	const std::pair<const char *, fp::Kind> meshes[] = {
		{"fp_pistol", fp::PISTOL}, {"fp_grenade", fp::GRENADE}, {"fp_launcher", fp::LAUNCHER}, {"fp_rifle", fp::RIFLE}};
	for (const auto &[name, kind] : meshes) {
		const k3m::Bytes b = fp::mesh(kind).bytes();
		f.push_back({std::string(name) + ".k3c", std::string(b.begin(), b.end())});
		f.push_back({std::string("icon_") + name + ".tga", tga(fp::icon(kind), fp::ICON_W, fp::ICON_H, 32)});
	}
	for (const std::string &a : fp::anim_names()) {
		const bca::Bytes b = fp::anim(a).bytes();
		f.push_back({"fp_" + a + ".bca", std::string(b.begin(), b.end())});
	}
	f.push_back({"fpgun_metal.tga", tga(fp::metal(32), 32, 32, 24)});
	f.push_back({"hand1st.tga", tga(fp::hand(32), 32, 32, 24)});
	const char *const teams[3] = {"", "_red", "_blue"};
	for (int t = 0; t < 3; t++)
		for (const char *part : {"hand1st", "envirohand", "armnew1"}) {
			const std::string name = std::string(part) + teams[t] + ".tga";
			if (name == "hand1st.tga")
				continue;
			const bool is_hand = std::string(part) == "hand1st";
			f.push_back({name, tga(is_hand ? fp::hand(32) : fp::sleeve(32, t - 1), 32, 32, 24)});
		}
	f.push_back({"fp_muzzle_flash.tga", tga(fp::muzzle_flash(64), 64, 64, 32)});
	return f;
}

std::vector<PackSource> guard_files()
{
	std::vector<PackSource> f = {{"guard.k3c", guard_mesh()}, {"guard_helmet.k3m", guard_helmet_mesh()}};
	{
		k3m::K3mWriter medic = guard_mesh_writer();
		medic.submeshes[0].levels[0].textures[0].name = MEDIC_COAT_TEXTURE;
		medic.submeshes[0].materials[0].texture = MEDIC_COAT_TEXTURE;
		// The point the use key aims at: his chest.
		k3m::Dummy ask;
		ask.name = "interface_1";
		ask.pos = {0, 0.7f, 0.15f};
		medic.submeshes[0].levels[0].dummies.push_back(ask);
		const k3m::Bytes bytes = medic.bytes();
		f.push_back({MEDIC_MESH, std::string(bytes.begin(), bytes.end())});
		f.push_back({MEDIC_COAT_TEXTURE, tga(demo_clutter::texture(235, 235, 240, 255, false), 32, 32, 32)});
	}
	// An olive green uniform and a bare head.
	f.push_back({GUARD_UNIFORM_TEXTURE, tga(demo_clutter::texture(70, 110, 50, 255, false), 32, 32, 32)});
	f.push_back({GUARD_FACE_TEXTURE, tga(demo_clutter::texture(205, 160, 125, 255, false), 32, 32, 32)});
	for (const char *kind : {"stand", "walk", "run", "fire", "death"})
		f.push_back({std::string("guard_") + kind + ".bca", guard_anim(kind)});
	return f;
}

std::vector<std::string> multi_player_classes();

std::string entity_tbl()
{
	std::vector<std::string> l = {"#Entity Classes", ""};
	auto add = [&](const std::vector<std::string> &c) { l.insert(l.end(), c.begin(), c.end()); };
	// The player's body is a person (tools/demo_meshes.h): its eye point puts
	// the view at a person's height, its spheres stack from feet to head. It
	// swims: one who falls into the pool comes up and climbs out. As the
	// multiplayer Miner it falls when it dies (a player of single play has no
	// death action) and leaves its corpse.
	std::vector<std::string> miner =
		entity_class("miner1", "person.kcm", "run", "\"walk\" \"swim\" \"sentient\" \"holds_weapons\" \"humanoid\"", 100,
			     5, "",
			     {"+State: \"stand\" \"person_stand.kaf\"", "+State: \"run\" \"person_run.kaf\"",
			      "+Footstep Trigger: 0.1 0.45", "+State: \"crouch\" \"person_crouch.kaf\"",
			      "+Action: \"death_generic\" \"person_death.kaf\" \"\""});
	// Its one skin is the Miner's of pc_multi.tbl, whose red and blue
	// variants a team game dresses him in.
	std::replace(miner.begin(), miner.end(), std::string("$Num Skins: 0"),
		     std::string("$Num Skins: 1\r\n$Skin: \"") + MINER_SKIN + "\" (\"" + MINER_TEXTURE + "\")");
	add(miner);
	// The player's headlamp shines from the person's forehead.
	{
		const auto style = std::find(l.begin(), l.end(), "$Attack Style: \"stand_ground\"");
		l.insert(style, "$Corona (Glare) 1: \"headlamp\" \"headlamp\"");
	}
	add(entity_class("freelook camera", "", "freelookcam", "\"fly\" \"is_camera\" \"no_collide\"", -1, 10, "", {}));
	add(guard_class());
	add(medic_class());
	add(multi_player_classes());
	// The jeep rides on springs at its front and back: a vehicle drives only
	// while its springs feel the ground.
	std::vector<std::string> jeep =
		entity_class("jeep", "jeep.k3m", "apc", "\"jeep\"", 400, 12, "$Use: \"vehicle\" +radius: 3.0", {});
	const auto skins = std::find(jeep.begin(), jeep.end(), "$Num Skins: 0");
	jeep.insert(skins, {"$Collision Sphere: \"front\" 1.0 1.0 +spring constant: 10 +spring length: 0.3",
			    "$Collision Sphere: \"back\" 1.0 1.0 +spring constant: 10 +spring length: 0.3"});
	// Its driver sees the dashboard with the armour and ammunition read-outs;
	// the ammunition is that of its gun, which it carries full.
	jeep.insert(std::find(jeep.begin(), jeep.end(), "$Num Skins: 0") + 1,
		    std::string("$Cockpit KFX: \"") + demo_cockpit::COCKPIT_FILE + "\"");
	std::replace(jeep.begin(), jeep.end(), std::string("$Default Primary: \"\""),
		     std::string("$Default Primary: \"") + JEEP_GUN + "\"");
	// The player walking into it stops at its body.
	collides_with_player(jeep);
	add(jeep);
	// The security camera a monitor shows: it stays where it is placed.
	add(entity_class(demo_level::CAMERA_CLASS, demo_monitor::CAMERA_MESH, "none", "\"fly\" \"no_collide\"", -1, 0,
			 "", {}));
	// The garden's auto turret: a base that watches and the head the game
	// seats on it, which fires (tools/demo_garden.h).
	add(demo_garden::turret_class(entity_class(demo_garden::TURRET_CLASS, demo_garden::TURRET_MESH, "none",
						   "\"sentient\"", 300, 0, "", {}),
				      false));
	add(demo_garden::turret_class(entity_class(demo_garden::TURRET_HEAD_CLASS, demo_garden::TURRET_HEAD_MESH,
						   "none", "\"sentient\" \"holds_weapons\"", 100, 0, "", {}),
				      true));
	l.push_back("#End");
	return crlf(l);
}

std::string demo_ammo_tbl()
{
	std::vector<ammo_tbl::Ammo> types = {{"pistol rounds", "ammo_pistol.tga"},
					     {"grenades", ""},
					     {"rockets", ""},
					     {"jeep rounds", ""},
					     {"flamethrower fuel", ""},
					     {"rifle rounds", ""},
					     {"rail slugs", ""}};
	demo_weapons_a::add_ammo(types);
	for (const ammo_tbl::Ammo &a : demo_weapons_b::ammo())
		types.push_back(a);
	return ammo_tbl::write(types);
}

// The first-person keys of a player weapon: its name on the weapon display,
// its category and icon, the arm holding it with the shared animations, and
// for a gun its muzzle flash.
void first_person(weapons_tbl::Weapon &w, const std::string &display, const std::string &category,
		  const std::string &mesh, bool flash)
{
	w.add("$Display Name:", "$Display Name: XSTR(-1, \"" + display + "\")")
		.add("$Weapon Type:", "$Weapon Type: \"" + category + "\"")
		.add("$Weapon Icon:", "$Weapon Icon: \"icon_" + mesh + ".tga\"")
		.add("$1st Person Mesh:", "$1st Person Mesh: \"" + mesh + ".kcm\"")
		.add("$1st person FOV:", "$1st person FOV: 90")
		.add("$1st Person offset:", "$1st Person offset: <0, 0, 0>")
		.add("$1st Person offset SS:", "$1st Person offset SS: <0, 0.02, 0>");
	if (flash)
		w.add("$1st person muzzle flash bitmap:", "$1st person muzzle flash bitmap: \"fp_muzzle_flash.tga\"")
			.add("$1st person muzzle flash radius:", "$1st person muzzle flash radius: 0.06");
	for (const char *s : {"idle", "run"})
		w.add("+State:", std::string("+State: \"") + s + "\" \"fp_" + s + ".kaf\"");
	for (const char *a : {"fire", "reload", "holster", "draw"})
		w.add("+Action:", std::string("+Action: \"") + a + "\" \"fp_" + a + ".kaf\" \"\"");
}

// The pistol's spent case: a small brass cylinder's box.
constexpr const char *PISTOL_SHELL_MESH = "pistol_shell.k3m";
std::string pistol_shell_mesh()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(demo_clutter::submesh("case", {{{-0.006f, -0.006f, -0.012f}, {0.006f, 0.006f, 0.012f}}},
						    "sp_rounds_brass.tga"));
	const k3m::Bytes b = w.bytes();
	return std::string(b.begin(), b.end());
}

// In a multiplayer game the server judges each fast round (100 m/s or more:
// the rounds it tests against the players where the shooter saw them)
// against the body as drawn (its posed skin), not the tall box about a
// body's middle, whose top stops below a person's shoulders and head.
void judge_on_the_drawn_body(weapons_tbl::Weapon &w)
{
	const auto v = w.values.find("$Velocity:");
	if (v == w.values.end() || std::stof(v->second) < 100.0f)
		return;
	std::vector<std::string> &flags2 = w.lines["$Flags2:"];
	if (flags2.empty())
		flags2.push_back("$Flags2: (\"multi_mesh_collide\")");
	else
		flags2[0].insert(flags2[0].find('(') + 1, "\"multi_mesh_collide\" ");
}

// The demo's weapons. Their shots fly as plain projectiles: none names a
// projectile mesh (a mesh that does not load is fatal at start-up). The pistol, the
// weapon a player starts with, digs: each round that hits rock leaves a crater.
std::string demo_weapons_tbl()
{
	using weapons_tbl::Weapon;
	Weapon pistol("Pistol");
	pistol.player(0, 2, "\"semi_automatic\"");
	first_person(pistol, "Pistol", "semi-auto", "fp_pistol", true);
	pistol
		.set("$Collision Radius:", "0.05")
		.set("$Max Ammo:", "120 120")
		.set("$Ammo Type:", "\"pistol rounds\"")
		.set("$AI Attack Range:", "30 30")
		.add("$Clip Size:", "$Clip Size: 12 12")
		.set("$Mass:", "0.05")
		.set("$Velocity:", "300")
		.set("$Fire Wait:", "0.35")
		.add("$AI Spread Degrees:", "$AI Spread Degrees: 2 2")
		.set("$Damage:", "18")
		.set("$Lifetime:", "1")
		.set("$Launch:", "\"pistol_fire\"")
		.add("$Launch Fail:", "$Launch Fail: \"pistol_empty\"")
		.add("$HUD Reticle Filename:", "$HUD Reticle Filename: \"reticle_pistol.tga\"")
		.add("$Impact Sound:", "$Impact Sound: \"Default\" \"pistol_impact\"")
		.add("+Crater Radius:", "+Crater Radius: 1.5")
		// Every third round a tracer; a flash at the muzzle seen from outside.
		.add("$3rd Person Muzzle Flash Glare:", "$3rd Person Muzzle Flash Glare: \"pistol flash\"")
		.add("$Tracers:", "$Tracers: true\r\n+Tracer Frequency: 3")
		.add("$3rd Person K3D:", "$3rd Person K3D: \"pistol_3p.k3m\"")
		// Each shot throws its spent case out to the right and up.
		.add("$Shells Ejected:", std::string("$Shells Ejected:\r\n+K3D: \"") + PISTOL_SHELL_MESH +
						 "\"\r\n+Base Dir: <1, 0.6, 0>\r\n+Eject Velocity: 2.5");
	// A grenade is thrown, not fired: what flies 18 m/s for its 1.5 s fuse
	// reaches 27 m, about as far as a person throws one, and that is the
	// range within which the guards throw theirs (velocity x lifetime). A
	// longer fuse gave a range of 54 m, and a guard threw at a player far
	// beyond its reach: the grenade fell short, on whoever stood between.
	Weapon grenade("grenade");
	grenade.player(1, 1, "\"gravity\"");
	first_person(grenade, "Grenade", "explosive", "fp_grenade", false);
	grenade
		.set("$Damage Type:", "\"explosive\"")
		.set("$Collision Radius:", "0.1")
		.set("$Max Ammo:", "6 6")
		.set("$Ammo Type:", "\"grenades\"")
		.set("$AI Attack Range:", "15 15")
		.set("$Mass:", "0.4")
		.set("$Velocity:", "18")
		.set("$Fire Wait:", "1.0")
		.set("$Damage:", "90")
		.set("$Lifetime:", "1.5")
		.set("$Launch:", "\"grenade_throw\"")
		.add("$HUD Reticle Filename:", "$HUD Reticle Filename: \"reticle_pistol.tga\"")
		.set("$Damage Radius:", "6")
		.set("$Impact Kclips:", "(\"blast\")")
		.set("$Impact Kclips Radius:", "(1)")
		.add("+Crater Radius:", "+Crater Radius: 1.5");
	// Held alternate fire locks the launcher on a person ahead; let go, the
	// rocket homes on it.
	Weapon rocket("Rocket Launcher");
	rocket.player(2, 0, "\"alt_lock\" \"alt_fire\"");
	first_person(rocket, "Rocket Launcher", "heavy", "fp_launcher", false);
	rocket.add("$HUD Reticle Filename:", "$HUD Reticle Filename: \"reticle_heavy.tga\"")
		.set("$Damage Type:", "\"explosive\"")
		.set("$Collision Radius:", "0.15")
		.set("$Max Ammo:", "10 10")
		.set("$Ammo Type:", "\"rockets\"")
		.set("$AI Attack Range:", "60 60")
		.set("$Mass:", "2")
		.set("$Velocity:", "40")
		.set("$Fire Wait:", "1.2")
		.set("$Damage:", "120")
		.set("$Lifetime:", "4")
		.set("$Launch:", "\"rocket_launch\"")
		.add("$Launch Fail:", "$Launch Fail: \"pistol_empty\"")
		.set("$Damage Radius:", "5")
		.set("$Impact Kclips:", "(\"blast\")")
		.set("$Impact Kclips Radius:", "(1.2)")
		.add("+Crater Radius:", "+Crater Radius: 2");
	// Right after the launcher, so that the fourth weapon, the one bots fall
	// back on, is carried by hand. Its jet's drops (the "youfired" emitters)
	// set flesh alight.
	Weapon flame("flamethrower");
	flame.player(3, 3, "\"continuous_fire\"");
	first_person(flame, "Flamethrower", "heavy", "fp_flamer", false);
	// A small flame burns under its muzzle while it is held.
	flame.add("$Flags2:", "$Flags2: (\"flame\" \"has_pilot_flame\")")
		.set("$Damage Type:", "\"fire\"")
		.set("$Collision Radius:", "0.1")
		.set("$Max Ammo:", "500 500")
		.set("$Ammo Type:", "\"flamethrower fuel\"")
		.set("$AI Attack Range:", "6 6")
		.add("$Clip Size:", "$Clip Size: 100 100")
		.add("$Clip Reload Time:", "$Clip Reload Time: 1.5")
		.add("$Clip Drain Time:", "$Clip Drain Time: 10")
		.set("$Mass:", "0.1")
		.set("$Velocity:", "8")
		.set("$Fire Wait:", "0.1")
		.set("$Damage:", "0")
		.set("$Lifetime:", "1")
		.set("$Launch:", "\"flame_burst\"")
		.add("$Launch Fail:", "$Launch Fail: \"pistol_empty\"")
		.add("$HUD Reticle Filename:", "$HUD Reticle Filename: \"reticle_pistol.tga\"");
	// A scoped rifle: held alternate fire zooms its sight.
	Weapon rifle("Sniper Rifle");
	rifle.player(4, 4, "\"alt_zoom\"");
	first_person(rifle, "Sniper Rifle", "semi-auto", "fp_rifle", true);
	rifle.set("$Collision Radius:", "0.03")
		.set("$Max Ammo:", "30 30")
		.set("$Ammo Type:", "\"rifle rounds\"")
		.set("$AI Attack Range:", "80 80")
		.add("$Clip Size:", "$Clip Size: 5 5")
		.set("$Mass:", "0.05")
		.set("$Velocity:", "600")
		.set("$Fire Wait:", "1.1")
		.set("$Damage:", "70")
		.set("$Lifetime:", "0.5")
		.set("$Launch:", "\"rifle_fire\"")
		.add("$Launch Fail:", "$Launch Fail: \"pistol_empty\"")
		.add("$HUD Reticle Filename:", "$HUD Reticle Filename: \"reticle_pistol.tga\"")
		.add("$Impact Sound:", "$Impact Sound: \"Default\" \"pistol_impact\"");
	// The rail gun: a slug that leaves a fading trail.
	Weapon rail("rail_gun");
	rail.player(5, 5);
	first_person(rail, "Rail Gun", "heavy", "fp_rail", true);
	rail.set("$Collision Radius:", "0.05")
		.set("$Max Ammo:", "20 20")
		.set("$Ammo Type:", "\"rail slugs\"")
		.set("$AI Attack Range:", "80 80")
		.set("$Mass:", "0.2")
		.set("$Velocity:", "400")
		.set("$Fire Wait:", "1.5")
		.set("$Damage:", "90")
		.set("$Lifetime:", "0.4")
		.set("$Launch:", "\"rail_fire\"")
		.add("$Launch Fail:", "$Launch Fail: \"pistol_empty\"")
		.add("$HUD Reticle Filename:", "$HUD Reticle Filename: \"reticle_heavy.tga\"")
		.add("$Impact Sound:", "$Impact Sound: \"Default\" \"pistol_impact\"");
	Weapon jeep(JEEP_GUN);
	jeep.set("$Flags:", "(\"continuous_fire\")")
		.set("$Max Ammo:", "500 500")
		.set("$Ammo Type:", "\"jeep rounds\"")
		.set("$AI Attack Range:", "50 50")
		.set("$Mass:", "0.05")
		.set("$Velocity:", "250")
		.set("$Fire Wait:", "0.1")
		.set("$Damage:", "12")
		.set("$Lifetime:", "1");
	std::vector<Weapon> primary = {pistol, grenade, rocket, flame, rifle, rail};
	// The training room's handgun and shoulder cannon (tools/demo_weapons_extra_a.h).
	demo_weapons_a::add_weapons(primary, first_person);
	// The remote charge with its detonator, and the riot stick (tools/demo_weapons_extra_b.h).
	for (const Weapon &w : demo_weapons_b::weapons())
		primary.push_back(w);
	for (Weapon &w : primary)
		judge_on_the_drawn_body(w);
	judge_on_the_drawn_body(jeep);
	return weapons_tbl::write(primary, {jeep});
}

// ---- props ----

// The pistol a killed guard drops: it gives the weapon with its rounds.
items_tbl::Item demo_pistol_item()
{
	items_tbl::Item pistol("Pistol");
	pistol.set("$Count:", "12").add("$Gives Weapon:", "$Gives Weapon: \"Pistol\"");
	return pistol;
}

// The clutter table, the props' meshes (with the tables) and their textures
// (with the other maps).
void add_clutter_data(std::vector<PackSource> &tables, std::vector<PackSource> &maps)
{
	tables.push_back({"clutter.tbl", demo_clutter::table({demo_monitor::screen_class(), demo_garden::strip_class()})});
	for (const demo_clutter::File &f : demo_clutter::meshes())
		tables.push_back({f.name, f.data});
	for (const demo_clutter::File &f : demo_monitor::meshes())
		tables.push_back({f.name, f.data});
	for (const demo_clutter::Texture &t : demo_clutter::textures())
		maps.push_back({t.name, tga(t.pixels, 32, 32, 32)});
	for (const demo_clutter::Texture &t : demo_monitor::textures())
		maps.push_back({t.name, tga(t.pixels, 32, 32, 32)});
	// The garden's turret and strip light.
	for (const demo_clutter::File &f : demo_garden::meshes())
		tables.push_back({f.name, f.data});
	for (const demo_clutter::Texture &t : demo_garden::textures())
		maps.push_back({t.name, tga(t.pixels, 32, 32, 32)});
	// The jeep's cockpit, its instrument animations and its dashboard.
	for (const demo_cockpit::File &f : demo_cockpit::files())
		tables.push_back({f.name, f.data});
	maps.push_back({demo_cockpit::DASH_TEXTURE, tga(demo_clutter::texture(60, 62, 58, 255, true), 32, 32, 32)});
}

// The demo's item classes: what the level places (a first aid kit, pistol
// rounds), the silencer class the weapon effects look for, and the
// multiplayer flags, bases and power-ups (with their meshes).
std::string demo_items_tbl()
{
	using items_tbl::Item;
	Item health("First Aid Kit");
	health.set("$Count:", "25");
	Item rounds("Pistol Rounds");
	rounds.set("$Count:", "24").add("$Ammo For:", "$Ammo For: \"Pistol\"");
	// A multiplayer game brings picked-up items back after this long.
	const std::string respawn = std::to_string(demo_level::MULTI_ITEM_RESPAWN_SECONDS);
	health.set("$Respawn Time:", respawn);
	rounds.set("$Respawn Time:", respawn);
	Item silencer("silenced 12mm handgun");
	silencer.set("$Respawn Time:", "0").set("$Flags:", "(\"no_pickup\")");
	// The flamethrower lying in the hall, with two clips of fuel.
	Item flame("Flamethrower");
	flame.set("$Count:", "200").add("$Gives Weapon:", "$Gives Weapon: \"flamethrower\"");
	std::vector<Item> classes = {health, rounds, silencer, demo_pistol_item()};
	// The sighted weapons lying in the start room.
	for (const auto &[item, weapon, count] : {std::tuple<const char *, const char *, const char *>{
							  "Sniper Rifle", "Sniper Rifle", "10"},
						  {"Rocket Launcher", "Rocket Launcher", "4"},
						  {"Rail Gun", "rail_gun", "6"}}) {
		Item i(item);
		i.set("$Count:", count).add("$Gives Weapon:", std::string("$Gives Weapon: \"") + weapon + "\"");
		classes.push_back(i);
	}
	for (const Item &i : demo_multi_items::classes())
		classes.push_back(i);
	classes.push_back(flame);
	demo_weapons_a::add_items(classes);
	// The single-player items are seen where they lie and tell their pickup.
	for (Item &i : classes)
		demo_items::dress(i);
	for (const Item &i : demo_weapons_b::item_classes())
		classes.push_back(i);
	return items_tbl::write(classes);
}

// ---- multiplayer ----

// The multiplayer characters: each a player class of its own on the guard's
// body, its skin's texture coloured its own way and a red and a blue
// variant of it named by the team-skin rule (a "_mip" texture takes "r" and
// "b" for its last letter, another "_red" and "_blue" for it), and a
// "$prop_flag" point at the back where a carried flag hangs.
struct MultiCharacterPlan {
	const char *name;      // the character
	const char *cls;       // its player class
	const char *skin;      // its skin
	const char *texture;   // the skin's (and the mesh's) texture
	const char *red, *blue; // the team variants
	uint8_t colour[3];     // the texture's own colour
};
constexpr MultiCharacterPlan multi_characters[] = {
	{"Ranger", "ranger", "ranger", "ranger_mipa.tga", "ranger_mipr.tga", "ranger_mipb.tga", {60, 150, 60}},
	{"Warden", "warden", "warden", "warden1a.tga", "warden1_red.tga", "warden1_blue.tga", {200, 170, 90}},
};

std::vector<std::string> multi_player_classes()
{
	std::vector<std::string> l;
	for (const MultiCharacterPlan &c : multi_characters) {
		std::vector<std::string> cls = entity_class(
			c.cls, std::string(c.cls) + ".kcm", "run", "\"walk\" \"swim\" \"sentient\" \"holds_weapons\" \"humanoid\"", 100, 5,
			"", {"+State: \"stand\" \"guard_stand.kaf\"", "+State: \"walk\" \"guard_walk.kaf\"",
			     "+State: \"run\" \"guard_run.kaf\"", "+Action: \"death_generic\" \"guard_death.kaf\" \"\""});
		for (std::string &line : cls)
			if (line == "$Num Skins: 0")
				line = std::string("$Num Skins: 1\r\n$Skin: \"") + c.skin + "\" (\"" + c.texture + "\")";
		l.insert(l.end(), cls.begin(), cls.end());
	}
	return l;
}

std::string pc_multi_tbl()
{
	// Character 0 is also the body of single play: the miner's person.
	std::vector<std::string> l = {"// Characters of a multiplayer game in the demo data set.",
				      "#Characters",
				      "$Name:           \"Miner\"",
				      "$ScreenName:     En: \"Miner\" Gr: \"Miner\" Fr: \"Miner\"",
				      "$ImageName:      \"miner_portrait.tga\"",
				      "$EntityType:     \"miner1\"",
				      "$EntityAnimType: \"miner1\"",
				      std::string("$SkinName:       \"") + MINER_SKIN + "\""};
	for (const MultiCharacterPlan &c : multi_characters) {
		const std::string n = c.name;
		l.push_back("$Name:           \"" + n + "\"");
		l.push_back("$ScreenName:     En: \"" + n + "\" Gr: \"" + n + "\" Fr: \"" + n + "\"");
		l.push_back("$ImageName:      \"" + std::string(c.cls) + "_portrait.tga\"");
		l.push_back("$EntityType:     \"" + std::string(c.cls) + "\"");
		l.push_back("$EntityAnimType: \"" + std::string(c.cls) + "\"");
		l.push_back("$SkinName:       \"" + std::string(c.skin) + "\"");
	}
	l.push_back("#End");
	return crlf(l);
}

std::string flat_texture(uint8_t r, uint8_t g, uint8_t b)
{
	demo_images::Bytes px;
	for (int i = 0; i < 16 * 16; i++)
		demo_images::put_bgr(px, {r, g, b});
	return tga(px, 16, 16, 24);
}

// A skin's team variants: a plain red and a plain blue.
void add_team_textures(std::vector<PackSource> &maps, const char *red, const char *blue)
{
	maps.push_back({red, flat_texture(200, 40, 40)});
	maps.push_back({blue, flat_texture(40, 60, 210)});
}

// The characters' meshes and their skin textures.
void add_multiplayer_characters(std::vector<PackSource> &maps)
{
	for (const MultiCharacterPlan &c : multi_characters) {
		k3m::K3mWriter w = guard_mesh_writer();
		w.submeshes[0].levels[0].textures[0].name = c.texture;
		// Legs, chest and head are the first three spheres, as a player's
		// hit reaction and head-shot rule count them; the chest's fills the
		// reach between the hips' and the head's, where the shoulders are.
		std::vector<k3m::PropPoint> spheres = {w.prop_points[0],
							{"chest", 1, {0, 0.72f, 0}, 0.36f}};
		for (const k3m::PropPoint &p : w.prop_points)
			if (p.name == "head")
				spheres.push_back(p);
		for (size_t i = 1; i < w.prop_points.size(); i++)
			if (w.prop_points[i].name != "head")
				spheres.push_back(w.prop_points[i]);
		w.prop_points = spheres;
		w.prop_points.push_back({"$prop_flag", 1, {0, 0.3f, -0.25f}, 0.05f});
		const k3m::Bytes bytes = w.bytes();
		maps.push_back({std::string(c.cls) + ".k3c", std::string(bytes.begin(), bytes.end())});
		maps.push_back({c.texture, flat_texture(c.colour[0], c.colour[1], c.colour[2])});
		add_team_textures(maps, c.red, c.blue);
	}
	// The Miner wears the person's plain grey.
	maps.push_back({MINER_TEXTURE, tga(demo_images::flat_grey(16), 16, 16, 24)});
	add_team_textures(maps, MINER_RED_TEXTURE, MINER_BLUE_TEXTURE);
}

// The icon a client shows while its server is silent: a red plug whose lead
// is cut, 32 x 32 in 4444 with a clear background.
std::string server_silent_icon()
{
	imagefix::Kbm k;
	k.width = k.height = 32;
	k.format_code = 1;
	for (int y = 0; y < 32; y++)
		for (int x = 0; x < 32; x++) {
			const bool plug = x >= 6 && x < 18 && y >= 10 && y < 22;
			const bool prong = x >= 18 && x < 24 && (y == 12 || y == 13 || y == 18 || y == 19);
			const bool lead = y >= 15 && y < 17 && x < 6 && x != 2 && x != 3;
			const bool cut = (x - y == 4 || x - y == 5) && x >= 24;
			uint16_t px = 0;
			if (plug || prong || lead)
				px = 0xFC22; // opaque red
			if (cut)
				px = 0xFFFF;
			k.pixels.push_back(uint8_t(px & 0xFF));
			k.pixels.push_back(uint8_t(px >> 8));
		}
	const imagefix::Bytes b = imagefix::kbm(k);
	return std::string(b.begin(), b.end());
}

// A power-up's shimmer over a body: four frames of diagonal bands in one
// colour, 32 x 32 in 4444, drifting a quarter band each frame.
std::string powerup_overlay(uint16_t colour)
{
	imagefix::Kbm k;
	k.width = k.height = 32;
	k.format_code = 1;
	k.fps = 8;
	k.frames = 4;
	for (int f = 0; f < k.frames; f++)
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++) {
				const int band = ((x + y + f * 2) / 4) % 2;
				const uint16_t px = uint16_t((colour & 0x0FFF) | (band ? 0xA000 : 0x4000));
				k.pixels.push_back(uint8_t(px & 0xFF));
				k.pixels.push_back(uint8_t(px >> 8));
			}
	const imagefix::Bytes b = imagefix::kbm(k);
	return std::string(b.begin(), b.end());
}

void add_multiplayer_tables(std::vector<PackSource> &tables)
{
	tables.push_back({"powerup-damage.kbm", powerup_overlay(0x0F42)});
	tables.push_back({"powerup-invuln.kbm", powerup_overlay(0x04CF)});
	tables.push_back({"pc_multi.tbl", pc_multi_tbl()});
	tables.push_back({"RedJack.kbm", server_silent_icon()});
	// A picture per character for the player setup.
	tables.push_back({"miner_portrait.tga", tga(demo_images::character_portrait(64, 64, {150, 120, 80}), 64, 64, 32)});
	for (const MultiCharacterPlan &c : multi_characters)
		tables.push_back({std::string(c.cls) + "_portrait.tga",
				  tga(demo_images::character_portrait(64, 64, {c.colour[0], c.colour[1], c.colour[2]}), 64,
				      64, 32)});
}

// ---- Movers and breakable glass ----
//
// The window pane's sounds, all over glass_break.wav: its smash, its shards
// landing, and footsteps on them. They go into foley.tbl before its end. The
// shards' bitmap: a pale fragment, bright at its rim, that shows against the
// rooms it falls through.
demo_images::Bytes glass_shard_pixels(int size)
{
	demo_images::Bytes out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const bool rim = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
			const bool crack = std::abs(x - y) < 2 || std::abs(x + y - size) < 2;
			const uint8_t a = rim ? 255 : crack ? 240 : 200;
			// Blue, green, red, alpha.
			out.insert(out.end(), {255, 248, uint8_t(rim ? 240 : 225), a});
		}
	return out;
}

// Groups of sounds added to "foley.tbl" among the tables, before its end.
void add_foley(std::vector<PackSource> &tables, const std::string &groups)
{
	for (PackSource &t : tables)
		if (t.name == "foley.tbl") {
			const size_t end = t.data.rfind("#End");
			if (end != std::string::npos)
				t.data.insert(end, groups);
		}
}

void add_mover_glass_data(std::vector<PackSource> &tables, std::vector<PackSource> &maps)
{
	add_foley(tables, crlf({"$Name: \"Glass Smash\"", "$Sound: \"glass_break.wav\" 5.0 1.0", "$Name: \"Glass Drop\"",
				"$Sound: \"glass_break.wav\" 3.0 0.5", "$Name: \"Broken Glass Footstep\"",
				"$Sound: \"glass_break.wav\" 1.0 0.3"}));
	maps.push_back({"big_glassblast_A.tga", tga(glass_shard_pixels(32), 32, 32, 32)});
}

// ---- Materials and the level's text ----
//
// The material table: the demo textures' prefixes name their materials, and a
// few pairs of materials have synthesised hit sounds (named as the table's
// counts ask: "Rock_hit_Metal1.wav" and so on). The physics values are the
// same for every type, so that the demo's objects weigh and slide as before.
// The first level's text table holds the sign's message in three languages.
void add_material_data(std::vector<PackSource> &tables)
{
	namespace dl = demo_level;
	materials_tbl::Table t = materials_tbl::standard();
	t.materials[1].prefixes = {dl::MATERIAL_PREFIX_ROCK};
	t.materials[2].prefixes = {dl::MATERIAL_PREFIX_METAL};
	t.materials[4].prefixes = {dl::MATERIAL_PREFIX_WATER};
	t.materials[9].prefixes = {dl::MATERIAL_PREFIX_GLASS};
	t.materials[8].traction = 0.3f;
	enum { DEFAULT = 0, ROCK = 1, METAL = 2, GLASS = 9 };
	t.hit_counts[DEFAULT][DEFAULT] = 1;
	t.hit_counts[ROCK][ROCK] = 2;
	t.hit_counts[METAL][ROCK] = 1; // Rock_hit_Metal1
	t.hit_counts[ROCK][METAL] = 1; // Metal_hit_Rock2
	t.hit_counts[METAL][METAL] = 1;
	t.hit_counts[GLASS][ROCK] = 1; // Rock_hit_Glass1
	tables.push_back({"materials.tbl", materials_tbl::write(t)});
	const DemoSound hits[] = {
		{"Default_hit_Default1.wav", 260, 0.08, false}, {"Rock_hit_Rock1.wav", 180, 0.1, false},
		{"Rock_hit_Rock2.wav", 200, 0.08, false},       {"Rock_hit_Metal1.wav", 700, 0.12, false},
		{"Metal_hit_Rock2.wav", 650, 0.1, false},       {"Metal_hit_Metal1.wav", 1100, 0.15, false},
		{"Rock_hit_Glass1.wav", 1800, 0.1, false},
	};
	for (const DemoSound &d : hits)
		tables.push_back({d.name, bytes(wavefix::pcm_wave(demo_samples(d), 1, 22050))});
	tables.push_back({"demo01_text.tbl",
			  level_text_tbl::write({{dl::SIGN_TEXT_SLOT,
						  "none",
						  {"North: the great hall. Mind the draught in the garden.",
						   "Norden: die grosse Halle. Vorsicht, Zugluft im Garten.",
						   "Nord : la grande salle. Attention au courant d'air du jardin."}},
						 {dl::OPS_TEXT_SLOT, dl::OPS_VOICE, {dl::OPS_LINE}},
						 {dl::HINT_TEXT_SLOT, "none", {dl::HINT_LINE}}})});
	tables.push_back({"train01_text.tbl",
			  level_text_tbl::write({{dl::TRAINING_HINT_SLOT, "none", {dl::TRAINING_HINT_LINE}}})});
}

// ---- Glares, trails and voices ----
//
// "effects.tbl" with its glares: a lamp corona, the pistol's muzzle flash and
// a headlamp; the corona sprite "glow01.tga" (a soft white disc) and the rail
// trail's streak. "personas.tbl" with the guard's voice over short tones of
// its own, their foley groups added to foley.tbl before its end.
std::string effects_tbl()
{
	return crlf({"// Glares: coronas, muzzle flashes and headlamps.", "#Glares",
		     "$Name: \"lamp corona\"", "$Light Color: {255, 240, 200, 255}", "$Corona Bitmap: \"glow01.tga\"",
		     "$Cone Angle: 120", "$Intensity: 0.8", "$Radius Distance Factor: 0.25",
		     "$Radius Scale Factor: 1.2", "$Diminish Distance: 0.1", "$Name: \"pistol flash\"",
		     "$Light Color: {255, 200, 120, 255}", "$Corona Bitmap: \"glow01.tga\"", "$Cone Angle: 90",
		     "$Intensity: 1.0", "$Radius Distance Factor: 0.1", "$Radius Scale Factor: 0.35",
		     "$Diminish Distance: 0", "$Name: \"headlamp\"", "$Light Color: {200, 220, 255, 255}",
		     "$Corona Bitmap: \"glow01.tga\"", "$Cone Angle: 50", "$Intensity: 0.6",
		     "$Radius Distance Factor: 0.2", "$Radius Scale Factor: 0.8", "$Diminish Distance: 0.1", "#End"});
}

const DemoSound voice_sounds[] = {
	{"guard_alert.wav", 520, 0.25, false},	{"guard_under_alert.wav", 480, 0.25, false},
	{"guard_cower.wav", 300, 0.3, false},	{"guard_flee.wav", 620, 0.2, false},
	{"guard_use.wav", 440, 0.2, false},	{"guard_timeout.wav", 400, 0.3, false},
	{"guard_hum.wav", 260, 0.6, false},	{"guard_fight.wav", 580, 0.2, false},
	{"guard_fight_many.wav", 600, 0.2, false}, {"guard_panic.wav", 700, 0.3, false},
	{"step_metal_1.wav", 900, 0.05, false, Voice::CLICK}, {"step_metal_2.wav", 950, 0.05, false, Voice::CLICK},
};

std::string personas_tbl()
{
	return crlf({"// Voices of the characters.", "#Personas", "$Name: \"guard\"", "$Alert: \"guard alert\"",
		     "$Under Alert: \"guard under alert\"", "$Cower: \"guard cower\"", "$Flee: \"guard flee\"",
		     "$Use Key: \"guard use\"", "$Timeout: \"guard timeout\"", "$Humming: \"guard hum\"",
		     "$Fight Single: \"guard fight\"", "$Fight Mult: \"guard fight many\"",
		     "$Panic: \"guard panic\"", "#End"});
}

// A streak bright along its middle, fading to its sides and its far end.
demo_images::Bytes trail_pixels(int size)
{
	demo_images::Bytes out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const float across = 1.0f - std::fabs((float(x) + 0.5f) / float(size) * 2.0f - 1.0f);
			const float along = 1.0f - float(y) / float(size);
			const uint8_t a = uint8_t(std::clamp(across * across * (0.4f + 0.6f * along), 0.0f, 1.0f) * 255.0f);
			out.insert(out.end(), {255, 255, 255, a});
		}
	return out;
}

// The pistol a character holds, seen from outside: a slide and a grip, the
// grip point at the hand and the muzzle at the slide's front.
std::string pistol_3p_mesh()
{
	k3m::K3mWriter w = k3m::simple_mesh();
	k3m::Batch b;
	b.render_mode = GrMode::make(1, 2, 3, 3, 4, 0).word;
	demo_fpgun::add_box(b, {-0.02f, 0.0f, -0.04f}, {0.02f, 0.04f, 0.18f}, 0);
	demo_fpgun::add_box(b, {-0.018f, -0.09f, -0.03f}, {0.018f, 0.0f, 0.01f}, 0);
	b.weights.clear();
	w.submeshes[0].levels[0].batches = {b};
	w.submeshes[0].levels[0].textures = {{0, "gray16x16.tga"}};
	w.submeshes[0].sphere_radius = 0.25f;
	w.prop_points = {{"grip_1", -1, {0, -0.04f, -0.01f}, 0.02f}, {"muzzle_1", -1, {0, 0.02f, 0.19f}, 0.02f}};
	const k3m::Bytes bytes = w.bytes();
	return std::string(bytes.begin(), bytes.end());
}

void add_glare_voice_data(std::vector<PackSource> &tables, std::vector<PackSource> &maps)
{
	maps.push_back({"pistol_3p.k3m", pistol_3p_mesh()});
	tables.push_back({"effects.tbl", effects_tbl()});
	tables.push_back({"personas.tbl", personas_tbl()});
	for (const DemoSound &d : voice_sounds)
		tables.push_back({d.name, bytes(wavefix::pcm_wave(demo_samples(d), 1, 22050))});
	std::vector<std::string> groups;
	for (const char *line : {"alert", "under alert", "cower", "flee", "use", "timeout", "hum", "fight",
				 "fight many", "panic"}) {
		std::string file = std::string("guard_") + line + ".wav";
		for (char &c : file)
			if (c == ' ')
				c = '_';
		groups.push_back(std::string("$Name: \"guard ") + line + "\"");
		groups.push_back("$Sound: \"" + file + "\" 4.0 1.0");
	}
	// Metal under foot: two sounds, one a foot.
	for (const char *l : {"$Name: \"footstep_metal\"", "$Sounds: 2", "$Material: \"metal\"", "$Sound: \"step_metal_1.wav\" 1.0 0.8",
			      "$Sound: \"step_metal_2.wav\" 1.0 0.8"})
		groups.push_back(l);
	add_foley(tables, crlf(groups));
	for (PackSource &t : tables) {
		if (t.name == "entity.tbl") {
			// The guard speaks with its persona and steps on metal in the corridor.
			const size_t at = t.data.find("$Name: \"guard\"");
			const size_t step = at == std::string::npos ? at : t.data.find("$Footstep Sound: \"footstep_rock\"\r\n", at);
			if (step != std::string::npos)
				t.data.insert(step + std::strlen("$Footstep Sound: \"footstep_rock\"\r\n"),
					      "$Footstep Sound: \"footstep_metal\"\r\n");
			const size_t fly = at == std::string::npos ? at : t.data.find("$FlySnd:", at);
			if (fly != std::string::npos)
				t.data.insert(fly, "$Persona: \"guard\"\r\n");
		}
	}
	const int white[3] = {255, 255, 255}, edge[3] = {255, 230, 200};
	maps.push_back({"glow01.tga", tga(demo_effects::round_sprite(32, white, edge, 1.6f, 0), 32, 32, 32)});
	maps.push_back({"railrifle1TrailAlpha.tga", tga(trail_pixels(32), 32, 32, 32)});
	// The motes that drift under water: a small pale green-blue speck.
	const int mote_centre[3] = {220, 255, 240}, mote_edge[3] = {120, 200, 220};
	maps.push_back({"glowball.tga", tga(demo_effects::round_sprite(16, mote_centre, mote_edge, 2.0f, 0), 16, 16, 32)});
}

// What burns and bleeds: the crackle of a burning body ("Burn Entity"), the
// sound of a piece of flesh landing ("gib bounce"), the blood decals and pool
// and the animated splat.
void add_burning_and_blood_data(std::vector<PackSource> &tables, std::vector<PackSource> &maps)
{
	const DemoSound sounds[] = {{"burn_loop.wav", 70, 2.0, true, Voice::THUD},
				    {"gib_bounce.wav", 240, 0.12, false, Voice::THUD}};
	for (const DemoSound &d : sounds)
		tables.push_back({d.name, bytes(wavefix::pcm_wave(demo_samples(d), 1, 22050))});
	const std::vector<std::string> groups = {"$Name: \"Burn Entity\"", "$Sound: \"burn_loop.wav\" 5.0 0.9",
						 "$Name: \"gib bounce\"", "$Sound: \"gib_bounce.wav\" 2.0 0.7"};
	add_foley(tables, crlf(groups));
	for (const demo_effects::BloodBitmap &b : demo_effects::blood_bitmaps())
		maps.push_back({b.name, tga(demo_effects::blood_blot(64, b.seed, b.stretch, b.spread), 64, 64, 32)});
	imagefix::Kbm splat;
	splat.width = splat.height = 32;
	splat.format_code = 1;
	splat.fps = 15;
	splat.frames = 4;
	splat.pixels = demo_effects::blood_splat_pixels(32, splat.frames);
	const imagefix::Bytes b = imagefix::kbm(splat);
	maps.push_back({"bloodsplat.kbm", std::string(b.begin(), b.end())});
}

} // namespace

// ---- The radio ----
//
// "hud_personas.tbl" with the operations officer who speaks over the radio,
// its portrait and its voice: a buzzing vowel tone in syllables, rising and
// falling like speech, with a band-limited crackle under it.

std::string hud_personas_tbl()
{
	return crlf({"// The characters who speak over the radio.", "#Personas", std::string("$Name: \"") + demo_level::OPS_PERSONA + "\"",
		     "$Display Name: \"Operations\"", std::string("$Image: \"") + demo_level::OPS_PORTRAIT + "\"", "#End"});
}

std::vector<int16_t> ops_voice_samples()
{
	constexpr int rate = 22050;
	const int frames = int(demo_level::OPS_VOICE_SECONDS * rate);
	std::vector<int16_t> out((size_t)frames);
	uint32_t noise = 0x6d2b79f5u;
	double phase = 0.0, crackle = 0.0;
	for (int i = 0; i < frames; i++) {
		const double t = double(i) / rate;
		// Five syllables a second, a pitch that wanders between 110 and 150 Hz.
		const double syllable = std::pow(std::max(0.0, std::sin(M_PI * 5.0 * t)), 0.6);
		const double pitch = 130.0 + 20.0 * std::sin(2.0 * M_PI * 0.7 * t) + 8.0 * std::sin(2.0 * M_PI * 5.0 * t);
		phase += 2.0 * M_PI * pitch / rate;
		// A buzz with two vowel-like resonances.
		const double buzz = 0.5 * std::sin(phase) + 0.3 * std::sin(phase * 5.0 + std::sin(2.0 * M_PI * 2.0 * t)) +
				    0.2 * std::sin(phase * 12.0);
		noise = noise * 1664525u + 1013904223u;
		const double white = double(noise >> 8) / double(1u << 24) * 2.0 - 1.0;
		crackle += 0.3 * (white - crackle);
		const double v = 0.8 * buzz * syllable + 0.08 * crackle;
		out[(size_t)i] = (int16_t)std::lround(std::clamp(v, -1.0, 1.0) * 12000.0);
	}
	return out;
}

void add_radio_data(std::vector<PackSource> &tables)
{
	tables.push_back({"hud_personas.tbl", hud_personas_tbl()});
	tables.push_back({demo_level::OPS_PORTRAIT, tga(demo_images::character_portrait(64, 64, {70, 110, 160}), 64, 64, 32)});
	tables.push_back({demo_level::OPS_VOICE, bytes(wavefix::pcm_wave(ops_voice_samples(), 1, 22050))});
}

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s OUT_FOLDER\n", argv[0]);
		return 2;
	}
	namespace di = demo_images;
	std::string out = argv[1];
	std::vector<PackSource> tables = {
		{"game.tbl", game_tbl()},
		{"strings.tbl", strings_tbl()},
		{"mossfield.mfy", mossfield_mfy()},
		{"sounds.tbl", sounds_tbl()},
		{"foley.tbl", foley_tbl()},
		{"entity.tbl", entity_tbl()},
		{"movemodes.tbl", movemodes_tbl::write(movemodes_tbl::standard())},
		{"ammo.tbl", demo_ammo_tbl()},
		{"weapons.tbl", demo_weapons_tbl()},
		// One level: reaching it keeps no other stored level.
		{"ponr.tbl", ponr_tbl::write({{"demo01.bcl", {}}})},
		{"items.tbl", demo_items_tbl()},
		{"emitters.tbl", demo_effects::emitters_tbl()},
		{"kclip.tbl", demo_effects::kclip_tbl()},
		{"explosion.tbl", demo_effects::explosion_tbl()},
		{"fpgun.tbl", demo_fpgun::fpgun_tbl()},
	};
	add_multiplayer_tables(tables);
	tables.push_back({"credits.tbl", credits_tbl()});
	tables.push_back({"endgame.tbl", endgame_tbl()});
	add_material_data(tables);
	for (const DemoSound &d : bomb_sounds)
		tables.push_back({d.name, bytes(wavefix::pcm_wave(demo_samples(d), 1, 22050))});
	for (const DemoSound &d : demo_sounds)
		tables.push_back({d.name, bytes(wavefix::pcm_wave(demo_samples(d), 1, 22050))});
	// The player's person and its poses: standing and running hold the figure
	// as made, crouching lowers it by 0.4. Its death lays it on its back over
	// 3.6 s, as the guard's does. A carried flag hangs at its back, as on the
	// other multiplayer characters. It wears the Miner's skin.
	k3m::K3mWriter person = demo_meshes::person(MINER_TEXTURE);
	person.prop_points.push_back({"$prop_flag", 0, {0, 0.3f, -0.25f}, 0.05f});
	tables.push_back({"person.k3c", person.bytes()});
	for (const auto &[file, drop] : {std::pair<const char *, float>{"person_stand.bca", 0.0f},
					 {"person_run.bca", 0.0f}, {"person_crouch.bca", -0.4f}}) {
		bca::BcaWriter pose;
		pose.tracks.resize(1);
		if (drop != 0.0f)
			pose.tracks[0].translations = {{0, {0, drop, 0}, {}, {}}};
		tables.push_back({file, pose.bytes()});
	}
	tables.push_back({"person_death.bca", guard_anim("death", 1)});
	std::vector<PackSource> ui;
	for (const InterfaceFont &f : interface_fonts) {
		FontSource src;
		std::string bytes, error;
		Font check;
		if (!font_rasterise(f.file, f.size, 32, 255, &src, &error) ||
		    !font_raster_build(src, f.name, &bytes, &check, &error)) {
			fprintf(stderr, "%s: %s: %s\n", argv[0], f.name, error.c_str());
			return 1;
		}
		ui.push_back({f.name, bytes});
	}
	if (!add_hud_data(tables, ui, argv[0]))
		return 1;
	for (const demo_hud::Picture &p : demo_hud::pictures())
		ui.push_back({p.name, tga(p.pixels, p.w, p.h, 32)});
	ui.push_back({"loadinglegal.tga", tga(di::legal_screen(), di::LEGAL_W, di::LEGAL_H, 24)});
	ui.push_back({"cursor.tga", tga(di::cursor(), di::CURSOR_SIZE, di::CURSOR_SIZE, 32)});
	ui.push_back({"ui_gallery.tbl", ui_gallery_tbl()});
	// The endings' and the extras' pictures.
	namespace de = demo_endings;
	ui.push_back({"demo-gameover.tga", tga(de::gameover(), de::PICTURE_W, de::PICTURE_H, 24)});
	for (int page = 0; page < 3; page++)
		ui.push_back({"demo-upsell" + std::to_string(page + 1) + ".tga",
			      tga(de::upsell(page), de::PICTURE_W, de::PICTURE_H, 24)});
	ui.push_back({"message_log.kbm", de::message_log_kbm()});
	for (const di::MenuImage &m : di::menu_images())
		ui.push_back({m.name, tga(m.draw(m.w, m.h), m.w, m.h, 32)});
	std::vector<PackSource> maps = {
		{"glograd.tga", tga(di::glow_gradient(64), 64, 64, 24)},
		{"metal_detailmap01.tga", tga(di::detail_map(64, 1, 24), 64, 64, 24)},
		{"ground_detailmap01.tga", tga(di::detail_map(64, 2, 40), 64, 64, 24)},
		{"gray16x16.tga", tga(di::flat_grey(16), 16, 16, 24)},
		// What a crater leaves on the wall around it.
		{"blastmark02.tga", tga(di::blast_mark(64), 64, 64, 32)},
		// The blob under each character near the eye.
		{"shadow01.tga", tga(di::blob_shadow(64), 64, 64, 32)},
	};
	for (const PackSource &g : guard_files())
		maps.push_back(g);
	add_multiplayer_characters(maps);
	for (const demo_effects::Sprite &sp : demo_effects::sprites())
		maps.push_back({sp.name, tga(demo_effects::round_sprite(32, sp.centre, sp.edge, sp.sharpness, sp.noise), 32,
					     32, 32)});
	for (const PackSource &g : fpgun_files())
		maps.push_back(g);
	add_mover_glass_data(tables, maps);
	add_glare_voice_data(tables, maps);
	{
		// The riot shield's burst in front of the first-person gun.
		const kfx::Bytes fx = demo_fpgun::shield_break().bytes();
		maps.push_back({"RiotShieldBreak.KFX", std::string(fx.begin(), fx.end())});
		// The scanner view's round frame.
		maps.push_back({"128BlackCircle.tga", tga(demo_fpgun::black_circle_corner(128), 128, 128, 32)});
	}
	{
		// What the first-person gun loads at start-up: the scopes' frames and
		// numbers, the ammunition digits, the rail gun's glow and smoke, the
		// riot shield's marks, the shoulder cannon's screens and blast.
		for (const demo_fpgun::Picture &p : demo_fpgun::extra_pictures())
			maps.push_back({p.name, tga(p.pixels, p.w, p.h, p.bits)});
		for (const auto &[name, bytes] : demo_fpgun::extra_animations())
			maps.push_back({name, bytes});
		// The rail gun's forked arm, its icon and its glow.
		for (const auto &[name, bytes] : demo_fpgun::rail_files())
			maps.push_back({name, bytes});
		maps.push_back({"icon_fp_rail.tga", tga(demo_fpgun::icon(demo_fpgun::RIFLE), demo_fpgun::ICON_W,
							demo_fpgun::ICON_H, 32)});
		// The flamethrower's arm with its pilot light.
		for (const auto &[name, bytes] : demo_fpgun::pilot_files())
			maps.push_back({name, bytes});
		const demo_fpgun::Picture pilot = demo_fpgun::pilot_texture();
		maps.push_back({pilot.name, tga(pilot.pixels, pilot.w, pilot.h, pilot.bits)});
		maps.push_back({"icon_fp_flamer.tga", tga(demo_fpgun::icon(demo_fpgun::RIFLE), demo_fpgun::ICON_W,
							  demo_fpgun::ICON_H, 32)});
	}
	demo_weapons_a::add_files(tables, maps);
	add_clutter_data(tables, maps);
	add_burning_and_blood_data(tables, maps);
	add_radio_data(tables);
	// The multiplayer items' meshes and textures, and the multiplayer HUD's pictures.
	for (const demo_multi_items::File &f : demo_multi_items::meshes())
		tables.push_back({f.name, f.data});
	for (const demo_multi_items::Picture &p : demo_multi_items::textures())
		maps.push_back({p.name, tga(p.pixels, p.w, p.h, 32)});
	for (const demo_multi_items::Picture &p : demo_multi_items::hud_pictures())
		ui.push_back({p.name, tga(p.pixels, p.w, p.h, 32)});
	tables.push_back({PISTOL_SHELL_MESH, pistol_shell_mesh()});
	// The single-player items' meshes and textures.
	for (const demo_items::File &f : demo_items::meshes())
		tables.push_back({f.name, f.data});
	for (const demo_items::Texture &t : demo_items::textures())
		maps.push_back({t.name, tga(t.pixels, 32, 32, 32)});
	// The remote charge's and the riot stick's arms, meshes, spark and pictures.
	for (const demo_weapons_b::File &f : demo_weapons_b::meshes())
		tables.push_back({f.name, f.data});
	for (const demo_weapons_b::Picture &p : demo_weapons_b::pictures())
		maps.push_back({p.name, tga(p.pixels, p.w, p.h, 32)});
	// The riot stick's spark crackles, its held fire buzzes and its strike snaps.
	tables.push_back({"riot_spark.wav", demo_weapons_a::shot_wave(0.12, 60.0, 0, 5000.0)});
	tables.push_back({"riot_buzz.wav", demo_weapons_a::shot_wave(0.5, 3.0, 7, 6000.0)});
	tables.push_back({"riot_strike.wav", demo_weapons_a::shot_wave(0.25, 14.0, 1, 9000.0)});
	add_foley(tables, crlf({"$Name: \"Riot Spark\"", "$Sound: \"riot_spark.wav\" 2.0 0.6",
				std::string("$Name: \"") + demo_weapons_b::STICK_LAUNCH + "\"",
				"$Sound: \"riot_buzz.wav\" 3.0 0.9",
				std::string("$Name: \"") + demo_weapons_b::STICK_ALT_LAUNCH + "\"",
				"$Sound: \"riot_strike.wav\" 3.0 0.9"}));
	// Each of the other guns a shot of its own: a grenade's throw and a
	// charge's are a soft swish, the launcher's a long hollow blast, the
	// flamethrower's a rushing burst, the rifle's a sharp crack, the rail
	// gun's a short hiss.
	for (const auto &[group, file, wave] : std::initializer_list<std::tuple<const char *, const char *, std::string>>{
		     {"grenade_throw", "grenade_throw.wav", demo_weapons_a::shot_wave(0.2, 18.0, 5, 7000.0)},
		     {demo_weapons_b::CHARGE_LAUNCH, "charge_throw.wav", demo_weapons_a::shot_wave(0.2, 18.0, 6, 6000.0)},
		     {"rocket_launch", "rocket_launch.wav", demo_weapons_a::shot_wave(0.7, 6.0, 2, 20000.0)},
		     {"flame_burst", "flame_burst.wav", demo_weapons_a::shot_wave(0.5, 4.0, 1, 8000.0)},
		     {"rifle_fire", "rifle_fire.wav", demo_weapons_a::shot_wave(0.3, 22.0, 0, 24000.0)},
		     {"rail_fire", "rail_fire.wav", demo_weapons_a::shot_wave(0.35, 10.0, 0, 12000.0)}}) {
		tables.push_back({file, wave});
		add_foley(tables, crlf({std::string("$Name: \"") + group + "\"", std::string("$Sound: \"") + file + "\" 6.0 1.0"}));
	}
	if (!write_pack(out + "/tables.kpp", tables, argv[0]) || !write_pack(out + "/ui.kpp", ui, argv[0]) ||
	    !write_pack(out + "/maps1.kpp", maps, argv[0]))
		return 1;
	FILE *preload = fopen((out + "/mossfield.mfz").c_str(), "w");
	if (!preload) {
		fprintf(stderr, "%s: cannot write %s/mossfield.mfz\n", argv[0], out.c_str());
		return 1;
	}
	fputs("ui_click.wav\nui_back.wav\n", preload);
	fclose(preload);
	// The trailer Extras plays: a loose file in the movies folder (movies
	// play only from loose files), under the name the menu asks for.
	{
		const std::string movies = out + "/data/movies";
		std::error_code ec;
		std::filesystem::create_directories(movies, ec);
		std::string error;
		if (ec || !demo_trailer::write(movies + "/" + EXTRAS_TRAILER_MOVIE, &error)) {
			fprintf(stderr, "%s: cannot write the trailer in %s: %s\n", argv[0], movies.c_str(),
				ec ? ec.message().c_str() : error.c_str());
			return 1;
		}
	}
	// The dedicated server's settings, a loose file for the operator to edit:
	// written only when there is none, so a rebuild keeps the operator's
	// changes (a password among them). Owner-only, like the settings file.
	const std::string settings = out + "/dedicated_server.txt";
	if (!std::filesystem::exists(settings)) {
		const std::string text = dedicated_settings::demo();
		{
			std::ofstream f(settings, std::ios::binary);
			f << text;
			if (!f.good()) {
				fprintf(stderr, "%s: cannot write %s\n", argv[0], settings.c_str());
				return 1;
			}
		}
		std::error_code ec;
		std::filesystem::permissions(settings,
					     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
					     std::filesystem::perm_options::replace, ec);
	}
	return 0;
}
