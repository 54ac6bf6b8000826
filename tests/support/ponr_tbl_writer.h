#pragma once
// Writes "ponr.tbl" text: for each level, the stored levels it keeps when the
// save image is full (CR LF lines).
#include <string>
#include <vector>

namespace ponr_tbl {

struct Entry {
	std::string level;
	std::vector<std::string> keep;
};

inline std::string write(const std::vector<Entry> &entries)
{
	std::string out = "// Levels kept when a fifth one is stored\r\n#Bramblecort PONR\r\n";
	for (const Entry &e : entries) {
		out += "\r\n$Level: \"" + e.level + "\"\r\n";
		out += "$Levels to save: " + std::to_string(e.keep.size()) + "\r\n";
		for (const std::string &k : e.keep)
			out += "+Save: \"" + k + "\"\r\n";
	}
	return out + "\r\n#End\r\n";
}

} // namespace ponr_tbl
