/*
 * A test fills a Record with values by field name, and write() walks the layout() table, converts
 * each double to the field's kind and stores it at the field's offset. The name is the sole link
 * between the two, so a value whose name is not in the table is ignored. No scaling is applied:
 * for "life x 8" the caller passes the number already multiplied. Padding and fields without a
 * value stay zero.
 */
#pragma once
// Writes the 152-byte saved record of a live weapon from its layout table: the
// 60-byte common object part, then the weapon's own fields (little-endian).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace weapon_save {

enum Kind { I32, U32, F32, I16, U16, U8, PAD };

struct Field {
	const char *name;
	int offset;
	Kind kind;
	int count; // consecutive values of the kind
};

// The fields follow each other without gaps, each offset being the previous one plus its size: the
// last starts at 140 and its three floats end at 152.
inline const std::vector<Field> &layout()
{
	static const std::vector<Field> f = {
		{"uid", 0, I32, 1},
		{"parent uid", 4, I32, 1},
		{"life x 8", 8, I16, 1},
		{"armour x 8", 10, I16, 1},
		{"packed position", 12, U16, 3},
		{"velocity x 32", 18, I16, 3},
		{"friendliness", 24, U8, 1},
		{"host prop", 25, U8, 1},
		{"orientation", 26, I16, 4},
		{"pad", 34, PAD, 2},
		{"flags", 36, U32, 1},
		{"host uid", 40, I32, 1},
		{"angular momentum", 44, F32, 3},
		{"physics flags", 56, U32, 1},
		{"type", 60, I32, 1},
		{"lifetime left", 64, F32, 1},
		{"weapon flags", 68, U32, 1},
		{"stuck uid", 72, I32, 1},
		{"stick position", 76, F32, 3},
		{"stick orientation", 88, F32, 9},
		{"shooter friendliness", 124, U8, 1},
		{"pad", 125, PAD, 3},
		{"target uid", 128, I32, 1},
		{"pierce power left", 132, F32, 1},
		{"thrust left", 136, F32, 1},
		{"launch position", 140, F32, 3},
	};
	return f;
}

// Values by field name, each a list of doubles in field order.
struct Record {
	std::vector<std::pair<std::string, std::vector<double>>> values;
	Record &set(const std::string &name, std::vector<double> v)
	{
		values.push_back({name, std::move(v)});
		return *this;
	}
};

inline std::vector<uint8_t> write(const Record &rec)
{
	std::vector<uint8_t> out(152, 0);
	// Shifting puts the low byte first on any host: 0x1234 in two bytes becomes 34 12.
	auto put = [&](int at, uint64_t v, int bytes) {
		for (int i = 0; i < bytes; i++)
			out[at + i] = uint8_t(v >> (8 * i));
	};
	for (const Field &f : layout()) {
		const std::vector<double> *v = nullptr;
		// The search runs to the end, so when a name was set twice the later value wins.
		for (const auto &kv : rec.values)
			if (kv.first == f.name)
				v = &kv.second;
		if (!v || f.kind == PAD)
			continue;
		// Extra values are dropped, and missing ones leave their bytes zero.
		for (int i = 0; i < f.count && i < (int)v->size(); i++) {
			const double x = (*v)[i];
			switch (f.kind) {
			case I32:
				// Going through the signed type first keeps negatives defined: -1 becomes ff ff ff
				// ff. Fractions are cut off.
				put(f.offset + 4 * i, uint32_t(int32_t(x)), 4);
				break;
			case U32:
				put(f.offset + 4 * i, uint32_t(x), 4);
				break;
			case F32: {
				const float fl = float(x);
				uint32_t bits;
				std::memcpy(&bits, &fl, 4);
				put(f.offset + 4 * i, bits, 4);
				break;
			}
			case I16:
				put(f.offset + 2 * i, uint16_t(int16_t(x)), 2);
				break;
			case U16:
				put(f.offset + 2 * i, uint16_t(x), 2);
				break;
			case U8:
				put(f.offset + i, uint8_t(x), 1);
				break;
			case PAD:
				break;
			}
		}
	}
	return out;
}

} // namespace weapon_save
