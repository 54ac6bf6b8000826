#pragma once
// Writes "hud_personas.tbl" text: "#Personas", one entry per persona ("$Name:",
// "$Display Name:" when given, "$Image:"), then "#End" (CR LF lines).
#include <string>
#include <vector>

namespace hud_personas_tbl {

struct Entry {
	std::string name;
	std::string display_name; // empty: the key is left out
	std::string image;
};

inline std::string write(const std::vector<Entry> &entries, bool end = true)
{
	std::string out = "// Radio personas\r\n#Personas\r\n";
	for (const Entry &e : entries) {
		out += "\r\n$Name: \"" + e.name + "\"\r\n";
		if (!e.display_name.empty())
			out += "$Display Name: \"" + e.display_name + "\"\r\n";
		out += "$Image: \"" + e.image + "\"\r\n";
	}
	if (end)
		out += "\r\n#End\r\n";
	return out;
}

} // namespace hud_personas_tbl
