// Writes the demo data set the game starts on: original tables of our own,
// packed the way the game reads them.
//
//   make_demo_data OUT_FOLDER
//
// Writes OUT_FOLDER/tables.kpp (the tables), OUT_FOLDER/ui.kpp (the interface
// fonts, rasterised from the system's DejaVu fonts, and the interface bitmaps)
// and OUT_FOLDER/maps1.kpp (the bitmaps the graphics device loads at its
// start). Later data (levels, meshes, sounds) joins the set here as the
// subsystems that read it arrive.
#include <cstdio>
#include <string>
#include <vector>

#include "ksdk/bmpman/targautils.h"
#include "ksdk/kfile/packfile_writer.h"
#include "tools/demo_images.h"
#include "tools/font_raster.h"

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
		"$Main Menu Music Filename:   \"menu.wav\"",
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
	{827, "Load Game"},
	{828, "Quit"},
	{829, "LOADING"},
	{831, "Error loading level %s"},
	{832, "Level Error"},
	{834, "Bramblecort Server"},
	{886, "Usage:"},
	{894, "Screenshots are now saved as %s\\n"},
	{914, "Available functions:\\n"},
	{915, "Invalid keyword '%s'\\n"},
	{916, "Unknown command '%s'\\n"},
	{917, "[in scroll mode - press END to leave scroll mode]"},
	{920, "level name"},
	{925, "Error: Not enough parameters.\\n"},
	{926, "Error: '%s' is an invalid parameter\\n"},
	{966, "\\nHit a key to exit...\\n"},
	{968, "Melee Weapons"},
	{969, "Semi-Auto Weapons"},
	{970, "Heavy Weapons"},
	{971, "Explosive Weapons"},
	{977, "Invulnerability off"},
	{978, "Invulnerability on"},
	{979, "All weapons given"},
};

std::string strings_tbl()
{
	std::vector<std::string> lines = {"// Localised texts of the demo data set (English in every slot).", "",
					  "#Strings", ""};
	for (const Text &t : texts) {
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
};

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

} // namespace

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
	};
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
	ui.push_back({"loadinglegal.tga", tga(di::legal_screen(), di::LEGAL_W, di::LEGAL_H, 24)});
	ui.push_back({"cursor.tga", tga(di::cursor(), di::CURSOR_SIZE, di::CURSOR_SIZE, 32)});
	std::vector<PackSource> maps = {
		{"glograd.tga", tga(di::glow_gradient(64), 64, 64, 24)},
		{"metal_detailmap01.tga", tga(di::detail_map(64, 1, 24), 64, 64, 24)},
		{"ground_detailmap01.tga", tga(di::detail_map(64, 2, 40), 64, 64, 24)},
		{"gray16x16.tga", tga(di::flat_grey(16), 16, 16, 24)},
	};
	if (!write_pack(out + "/tables.kpp", tables, argv[0]) || !write_pack(out + "/ui.kpp", ui, argv[0]) ||
	    !write_pack(out + "/maps1.kpp", maps, argv[0]))
		return 1;
	return 0;
}
