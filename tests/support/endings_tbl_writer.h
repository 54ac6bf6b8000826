#pragma once
// Writes the text tables of the endings (CR LF lines): "credits.tbl", one
// section of lines per language ("#English", "#German", "#French", each ended
// by "#End"), and "endgame.tbl", named endings whose language keys ("En:",
// "Gr:", "Fr:") each stand on a line of their own, followed by the text's
// lines and an end line ("#end" in any case the entry asks for).
#include <string>
#include <vector>

namespace endings_tbl {

struct CreditsSection {
	std::string heading; // "#English", "#German" or "#French"
	std::vector<std::string> lines;
};

inline std::string credits(const std::vector<CreditsSection> &sections)
{
	std::string out = "// Credits, one section a language\r\n";
	for (const CreditsSection &s : sections) {
		out += "\r\n" + s.heading + "\r\n";
		for (const std::string &l : s.lines)
			out += l + "\r\n";
		out += "#End\r\n";
	}
	return out;
}

struct EndingText {
	std::string key; // "En:", "Gr:" or "Fr:"
	std::vector<std::string> lines;
	std::string end = "#end";
};

struct Ending {
	std::string name;
	std::vector<EndingText> texts;
};

inline std::string endgame(const std::vector<Ending> &endings)
{
	std::string out = "// The texts of the named endings\r\n";
	for (const Ending &e : endings) {
		out += "\r\n$Name: \"" + e.name + "\"\r\n";
		for (const EndingText &t : e.texts) {
			out += t.key + "\r\n";
			for (const std::string &l : t.lines)
				out += l + "\r\n";
			out += t.end + "\r\n";
		}
	}
	return out;
}

} // namespace endings_tbl
