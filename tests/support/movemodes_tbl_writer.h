/*
 * Turns a list of movement modes into table text held in memory. standard() supplies a full list
 * that a caller can edit, and write() formats whatever list it is given as CR LF lines between a
 * heading and an end mark. The order of the list is the order in the text.
 */
#pragma once
// Writes "movemodes.tbl" text: each mode's name and its seven references.
#include <string>
#include <vector>

namespace movemodes_tbl {

struct Mode {
	std::string name;
	// Indexed by axis, as is rot: 0 is x, 1 is y, 2 is z.
	std::string move[3];
	std::string rot[3];
};

// All sixteen kinds with the references the game plays with.
inline std::vector<Mode> standard()
{
	return {
		{"none", {"none", "none", "none"}, {"none", "none", "none"}},
		{"run", {"body", "none", "body"}, {"eye-obj", "body-world", "none"}},
		{"climb", {"body", "parent", "none"}, {"eye-obj", "body-world", "none"}},
		{"fall", {"body", "none", "body"}, {"eye-obj", "body-world", "none"}},
		{"swim", {"eye", "eye", "eye"}, {"eye-obj", "body-world", "none"}},
		{"apc", {"none", "none", "body"}, {"none", "body-obj", "none"}},
		{"apc fall", {"none", "none", "body"}, {"none", "body-obj", "none"}},
		{"sub", {"body", "body", "body"}, {"body-obj", "body-obj", "none"}},
		{"sub fall", {"none", "none", "none"}, {"body-obj", "body-obj", "none"}},
		{"fighter", {"body", "body", "body"}, {"body-obj", "body-obj", "body-obj"}},
		{"turret", {"none", "none", "none"}, {"eye-obj", "eye-obj", "none"}},
		{"robot fly", {"body", "body", "body"}, {"eye-obj", "body-world", "none"}},
		{"hover", {"body", "parent", "body"}, {"eye-obj", "body-world", "none"}},
		{"freelookcam", {"eye", "eye", "eye"}, {"body-obj", "body-world", "none"}},
		{"deadcam", {"none", "none", "none"}, {"none", "none", "none"}},
		{"free fly", {"eye", "parent", "eye"}, {"eye-obj", "body-world", "none"}},
	};
}

// Names and references go between quotes unescaped, so they must hold no quote. An empty list
// gives just the heading and the end line.
inline std::string write(const std::vector<Mode> &modes)
{
	static const char *const axes = "xyz";
	std::string out = "#movement modes\r\n";
	for (const Mode &m : modes) {
		out += "$name: \"" + m.name + "\"\r\n";
		// For "run", a = 1 gives `$move y ref: "none"`. The std::string matters: adding a char to
		// a bare literal would move its pointer.
		for (int a = 0; a < 3; a++)
			out += std::string("$move ") + axes[a] + " ref: \"" + m.move[a] + "\"\r\n";
		for (int a = 0; a < 3; a++)
			out += std::string("$rot ") + axes[a] + " ref: \"" + m.rot[a] + "\"\r\n";
	}
	return out + "#end\r\n";
}

} // namespace movemodes_tbl
