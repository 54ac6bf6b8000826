#pragma once
// Writes the material tables as the game reads them (CR LF lines):
// "materials.tbl" (the ten types with their bitmap prefixes, values and debris
// bitmap, then the hit-sound counts), the "#Custom Sound Sets" section of
// "foley.tbl", and a level's text table ("<level>_text.tbl").
#include <cstdio>
#include <string>
#include <vector>

namespace materials_tbl {

inline const char *const type_names[10] = {"Default", "Rock",  "Metal", "Flesh", "Water",
					   "Lava",    "Solid", "Sand",  "Ice",   "Glass"};

inline std::string num(float v)
{
	char text[32];
	snprintf(text, sizeof text, "%g", v);
	return text;
}

struct Material {
	std::string name;
	std::vector<std::string> prefixes;
	float elasticity = 0.5f, friction = 0.5f, density = 1.0f, buoyancy = 1.0f, traction = 1.0f;
	std::string debris_bitmap = "none";
};

struct Table {
	std::vector<Material> materials;
	// Row material, column material, in the type order.
	int hit_counts[10][10] = {};
};

// All ten types with plain values and no prefixes, debris or hit sounds.
inline Table standard()
{
	Table t;
	for (const char *n : type_names) {
		Material m;
		m.name = n;
		t.materials.push_back(m);
	}
	return t;
}

inline std::string write(const Table &t)
{
	std::string out = "#Materials\r\n";
	for (const Material &m : t.materials) {
		out += "$name: \"" + m.name + "\"\r\n";
		for (const std::string &p : m.prefixes)
			out += "$bitmap prefix: \"" + p + "\"\r\n";
		out += "$elasticity: " + num(m.elasticity) + "\r\n$friction: " + num(m.friction) + "\r\n";
		out += "$density: " + num(m.density) + "\r\n$bouyancy: " + num(m.buoyancy) + "\r\n";
		out += "$traction: " + num(m.traction) + "\r\n$debris bitmap: \"" + m.debris_bitmap + "\"\r\n";
	}
	out += "#End\r\n\r\n#Material Hit Sounds\r\n";
	for (const char *n : type_names)
		out += std::string("\"") + n + "\" ";
	out += "\r\n";
	for (int r = 0; r < 10; r++) {
		out += std::string("\"") + type_names[r] + "\"";
		for (int c = 0; c < 10; c++)
			out += " " + std::to_string(t.hit_counts[r][c]);
		out += "\r\n";
	}
	return out;
}

// A custom sound set: per material name (or "all") its sounds, each a file
// name, minimum distance and volume.
struct SoundRef {
	std::string file;
	float min_distance = 1.0f, volume = 1.0f;
};
struct SoundSet {
	std::string name;
	std::vector<std::pair<std::string, std::vector<SoundRef>>> lines;
};
inline std::string sound_sets_section(const std::vector<SoundSet> &sets)
{
	std::string out = "#Custom Sound Sets\r\n";
	for (const SoundSet &s : sets) {
		// Lower case: the entity sound reader of foley.tbl looks for "$Name:".
		out += "$name: \"" + s.name + "\"\r\n";
		for (const auto &[material, sounds] : s.lines) {
			out += "+sound: \"" + material + "\" " + std::to_string(sounds.size());
			for (const SoundRef &r : sounds)
				out += " \"" + r.file + "\" " + num(r.min_distance) + " " + num(r.volume);
			out += "\r\n";
		}
	}
	return out + "#End\r\n";
}

} // namespace materials_tbl

namespace level_text_tbl {

// One entry: a slot, a voice file ("" or "none" for none) and either one text
// or the English, German and French texts.
struct Entry {
	int slot = 0;
	std::string sound;
	std::vector<std::string> texts;
};

inline std::string write(const std::vector<Entry> &entries)
{
	std::string out = "// Level text\r\n";
	for (const Entry &e : entries) {
		out += std::to_string(e.slot) + " \"" + e.sound + "\"";
		if (e.texts.size() == 3)
			out += " En: \"" + e.texts[0] + "\" Gr: \"" + e.texts[1] + "\" Fr: \"" + e.texts[2] + "\"";
		else
			out += " \"" + (e.texts.empty() ? std::string() : e.texts[0]) + "\"";
		out += "\r\n";
	}
	return out;
}

} // namespace level_text_tbl
