#pragma once
// Writes "clutter.tbl" text for tests, fuzz seeds and the demo data: each
// class is its keys in the table's fixed order, the required ones always
// written (with small defaults a test may override), the optional ones only
// where a test gives their lines.
#include <string>
#include <vector>

#include "tests/support/keyed_tbl_writer.h"

namespace clutter_tbl {

inline const std::vector<keyed_tbl::Key> &keys()
{
	static const std::vector<keyed_tbl::Key> k = {
		{"$Class Name:", true, "\"thing\""},
		{"$K3D Filename:", true, "\"\""},
		{"$Debris Filename:", false, ""},
		{"$Debris Sound Set:", false, ""},
		{"$Corpse Class Name:", false, ""},
		{"$Emitter:", false, ""},
		{"$Emitter Life:", false, ""},
		{"$Material:", true, "\"default\""},
		{"$Radius:", false, ""},
		{"$Life:", true, "100"},
		{"$Damage Type Factor:", false, ""},
		{"$Sound:", false, ""},
		{"$Use Sound:", false, ""},
		{"$Explode Anim:", false, ""},
		{"$Explode Anim Radius:", false, ""},
		{"$Explode Damage:", false, ""},
		{"$Explode Offset:", false, ""},
		{"$Glare:", false, ""},
		{"$Rod Glare:", false, ""},
		{"$Flags:", true, "()"},
		{"$Screen Width:", false, ""},
		{"$Screen Height:", false, ""},
		{"$Use:", false, ""},
		{"$Debris Velocity:", false, ""},
		{"$Skin:", false, ""},
	};
	return k;
}

struct Clutter : keyed_tbl::Record<Clutter> {
	explicit Clutter(const std::string &name)
	{
		values.erase("$Name:");
		set("$Class Name:", "\"" + name + "\"");
	}
	// An optional key with one value: "$Key: value".
	Clutter &opt(const std::string &key, const std::string &value) { return add(key, key + " " + value); }
};

inline std::string write(const std::vector<Clutter> &classes)
{
	std::string out = "#Clutter\r\n\r\n";
	for (const Clutter &c : classes)
		out += keyed_tbl::write_record(keys(), c) + "\r\n";
	return out + "#End\r\n";
}

} // namespace clutter_tbl
