#pragma once
// Writes "items.tbl" text for tests, fuzz seeds and the demo data: each class
// is its keys in the table's fixed order, the required ones always written
// (with small defaults a test may override), the optional ones only where a
// test gives their lines.
#include <string>
#include <vector>

#include "tests/support/keyed_tbl_writer.h"

namespace items_tbl {

inline const std::vector<keyed_tbl::Key> &keys()
{
	static const std::vector<keyed_tbl::Key> k = {
		{"$Class Name:", true, "\"thing\""},
		{"$HUD Msg Name:", true, "\"thing\""},
		{"$Pickup Msg Single:", false, ""},
		{"$Pickup Msg Multi:", false, ""},
		{"$Pickup Msg W&A Single:", false, ""},
		{"$Pickup Msg W&A Multi:", false, ""},
		{"$K3D Filename:", true, "\"\""},
		{"$K3D Type:", true, "\"static\""},
		{"$Count:", true, "1"},
		{"$Count Multi:", false, ""},
		{"$Respawn Time:", true, "30"},
		{"$Pickup Sound:", false, ""},
		{"$Ammo For:", false, ""},
		{"$Gives Weapon:", false, ""},
		{"$Flags:", true, "()"},
	};
	return k;
}

struct Item : keyed_tbl::Record<Item> {
	explicit Item(const std::string &name)
	{
		values.erase("$Name:");
		set("$Class Name:", "\"" + name + "\"");
		set("$HUD Msg Name:", "\"" + name + "\"");
	}
};

inline std::string write(const std::vector<Item> &items)
{
	std::string out = "#Items\r\n\r\n";
	for (const Item &i : items)
		out += keyed_tbl::write_record(keys(), i) + "\r\n";
	return out + "#End\r\n";
}

} // namespace items_tbl
