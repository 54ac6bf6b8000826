#pragma once
// Writes "hud.tbl" text: the eight HUD colours in their order, then the point
// sections "#640x480" .. "#1280x1024", each a list of "index x y" lines ended
// by "#End" (CR LF lines).
#include <cstdio>
#include <string>
#include <vector>

namespace hud_tbl {

struct Rgba {
	int r, g, b, a;
};

struct Entry {
	int index, x, y;
};

inline const char *const color_keys[8] = {
	"$HUD default color:", "$HUD msg color:", "$HUD msg bg color:",	  "$HUD full color:",
	"$HUD mid color:",     "$HUD low color:", "$HUD countdown color:", "$HUD body msg color:",
};
inline const char *const section_names[4] = {"#640x480", "#800x600", "#1024x768", "#1280x1024"};

// colors: up to eight (missing ones are written white); sections: up to four
// (missing ones are written empty).
inline std::string write(const std::vector<Rgba> &colors, const std::vector<std::vector<Entry>> &sections)
{
	std::string out = "// HUD colours and positions\r\n";
	char line[128];
	for (int i = 0; i < 8; i++) {
		const Rgba c = i < (int)colors.size() ? colors[(size_t)i] : Rgba{255, 255, 255, 255};
		snprintf(line, sizeof line, "%s {%d, %d, %d, %d}\r\n", color_keys[i], c.r, c.g, c.b, c.a);
		out += line;
	}
	for (int s = 0; s < 4; s++) {
		out += "\r\n";
		out += section_names[s];
		out += "\r\n";
		if (s < (int)sections.size())
			for (const Entry &e : sections[(size_t)s]) {
				snprintf(line, sizeof line, "%d %d %d\r\n", e.index, e.x, e.y);
				out += line;
			}
		out += "#End\r\n";
	}
	return out;
}

} // namespace hud_tbl
