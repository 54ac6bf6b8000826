/*
 * Turns a font described in memory into the bytes of a `.kf` file and, if asked, writes them to
 * disk. font_build makes its checks before it appends the first byte, so a refused source leaves
 * the output empty. The order of the appends is the file layout itself, so none may move without
 * the reader changing too. font_write builds the whole image before it opens the path, so a
 * refused source leaves an existing file as it was.
 */
#include "ksdk/gr/font_writer.h"

#include <algorithm>
#include <cstdio>

#include "platform/plat_fs.h"

namespace {

// Shifting fixes the order as low byte first on any host; -16 goes out as F0 FF FF FF.
void put_i32(std::string &out, int32_t v)
{
	const uint32_t u = (uint32_t)v;
	out += (char)(u & 0xFF);
	out += (char)(u >> 8 & 0xFF);
	out += (char)(u >> 16 & 0xFF);
	out += (char)(u >> 24 & 0xFF);
}

void put_i16(std::string &out, int16_t v)
{
	const uint16_t u = (uint16_t)v;
	out += (char)(u & 0xFF);
	out += (char)(u >> 8 & 0xFF);
}

// Returns false in every case, so a check can report and leave in one statement. A null error
// drops the text.
bool fail(std::string *error, const std::string &text)
{
	if (error)
		*error = text;
	return false;
}

} // namespace

bool font_build(const FontSource &src, std::string &out, std::string *error)
{
	out.clear();
	if (src.version != 0 && src.version != 1)
		return fail(error, "the version must be 0 or 1");
	if (src.format != FONT_FORMAT_COVERAGE && src.format != FONT_FORMAT_4444 && src.format != FONT_FORMAT_PALETTE)
		return fail(error, "unknown pixel format");
	if (src.version == 0 && src.format != FONT_FORMAT_COVERAGE)
		return fail(error, "version 0 holds only the coverage format");
	if (src.format == FONT_FORMAT_PALETTE && src.palette.size() != (size_t)FONT_PALETTE_BYTES)
		return fail(error, "the palette must be 1024 bytes");
	if (src.height < 0)
		return fail(error, "negative height");
	const int count = (int)src.glyphs.size();
	const size_t bytes_per_pixel = src.format == FONT_FORMAT_4444 ? 2 : 1;

	// Kerning pairs by character index, sorted by first then second index.
	struct Pair {
		int first, second, change;
	};
	std::vector<Pair> pairs;
	for (const FontSourceKern &k : src.kerning) {
		// Character codes become indices: with first_char 32, code 65 is index 33. An index above
		// 255 is refused because the file holds it in one byte.
		const int a = k.first - src.first_char, b = k.second - src.first_char;
		if (a < 0 || a >= count || b < 0 || b >= count || a > 255 || b > 255)
			return fail(error, "a kerning pair names a character outside the font");
		if (k.change < -128 || k.change > 127)
			return fail(error, "a kerning change lies outside -128..127");
		pairs.push_back({a, b, k.change});
	}
	// Sorting puts equal pairs side by side, so comparing neighbours finds each repeat, and keeps
	// one character's pairs in a single run.
	std::sort(pairs.begin(), pairs.end(),
		  [](const Pair &x, const Pair &y) { return x.first != y.first ? x.first < y.first : x.second < y.second; });
	for (size_t i = 1; i < pairs.size(); i++)
		if (pairs[i].first == pairs[i - 1].first && pairs[i].second == pairs[i - 1].second)
			return fail(error, "a kerning pair repeats");
	std::vector<int> first_pair((size_t)count, -1);
	// Walking backwards lets the lowest index be stored last: pairs whose first indices are 3, 3,
	// 7 give 0 for character 3 and 2 for character 7. The others keep -1.
	for (size_t i = pairs.size(); i-- > 0;)
		first_pair[(size_t)pairs[i].first] = (int)i;
	// The index is written as 16 bits; a larger one would wrap to a negative value, which means no
	// pairs.
	for (int p : first_pair)
		if (p > INT16_MAX)
			return fail(error, "too many kerning pairs: a character's pairs start beyond index 32767");

	std::string pixels;
	std::vector<int> offsets;
	for (int i = 0; i < count; i++) {
		const FontSourceGlyph &g = src.glyphs[(size_t)i];
		if (g.width < 0)
			return fail(error, "glyph " + std::to_string(i) + " has a negative width");
		if (g.pixels.size() != (size_t)g.width * (size_t)src.height * bytes_per_pixel)
			return fail(error, "glyph " + std::to_string(i) + ": its pixels do not match width x height");
		// Offsets count pixels, so 4444 data halves the byte position. One too big for an int
		// implies a total that the check after the loop refuses, so a cut-off offset never reaches
		// the file.
		offsets.push_back((int)(pixels.size() / bytes_per_pixel));
		pixels.append(g.pixels.begin(), g.pixels.end());
	}
	if (pixels.size() > (size_t)INT32_MAX)
		return fail(error, "too many pixels");

	put_i32(out, src.id);
	put_i32(out, src.version);
	if (src.version >= 1)
		put_i32(out, src.format);
	put_i32(out, count);
	put_i32(out, src.first_char);
	put_i32(out, src.default_spacing);
	put_i32(out, src.height);
	put_i32(out, (int)pairs.size());
	if (src.version == 0) {
		put_i32(out, 0);
		put_i32(out, 0);
	}
	// This size is in bytes, even for 4444, and leaves out the palette that follows the pixels.
	put_i32(out, (int)pixels.size());
	for (const Pair &p : pairs) {
		out += (char)(uint8_t)p.first;
		out += (char)(uint8_t)p.second;
		out += (char)(int8_t)p.change;
	}
	for (int i = 0; i < count; i++) {
		const FontSourceGlyph &g = src.glyphs[(size_t)i];
		put_i32(out, g.spacing);
		put_i32(out, g.width);
		put_i32(out, offsets[(size_t)i]);
		put_i16(out, (int16_t)first_pair[(size_t)i]);
		put_i16(out, 0);
	}
	out += pixels;
	if (src.format == FONT_FORMAT_PALETTE)
		out.append(src.palette.begin(), src.palette.end());
	return true;
}

bool font_write(const char *path, const FontSource &source, std::string *error)
{
	std::string bytes;
	if (!font_build(source, bytes, error))
		return false;
	FILE *f = plat_fs_open(path, "wb");
	if (!f)
		return fail(error, std::string("cannot write ") + path);
	bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
	// fclose stands first so that the file is closed even after a short write. Its result counts
	// because buffered bytes may fail only when flushed.
	ok = fclose(f) == 0 && ok;
	if (!ok)
		return fail(error, std::string("cannot write ") + path);
	return true;
}
