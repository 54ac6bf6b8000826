#pragma once
// Writers of small image files in every format the bitmap library reads: TGA,
// PCX, .kbm, .kaf and .m2v. The tests build their fixtures with them (good
// files and deliberately broken ones), and tools/make_images writes a sample set
// for the demo data. Header only, so a test can include it without a library.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ksdk/bmpman/pcxutils.h"
#include "ksdk/bmpman/targautils.h"

namespace imagefix {

using Bytes = std::vector<uint8_t>;

inline void put8(Bytes &b, int v)
{
	b.push_back(uint8_t(v));
}

inline void put16(Bytes &b, int v)
{
	b.push_back(uint8_t(v));
	b.push_back(uint8_t(v >> 8));
}

inline void put32(Bytes &b, int32_t v)
{
	for (int i = 0; i < 4; i++)
		b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

inline void append(Bytes &b, const Bytes &more)
{
	b.insert(b.end(), more.begin(), more.end());
}

inline bool save(const std::string &path, const Bytes &b)
{
	FILE *f = std::fopen(path.c_str(), "wb");
	if (!f)
		return false;
	bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
	return std::fclose(f) == 0 && ok;
}

// --- TGA ---------------------------------------------------------------------

struct Tga {
	int image_type = 2;
	int width = 1;
	int height = 1;
	int depth = 24;
	int descriptor = 32; // top row first
	Bytes id;	     // image ID bytes
	int colour_map_type = 0;
	int colour_map_length = -1; // -1: entries in colour_map / entry bytes
	int colour_map_entry_size = 24;
	Bytes colour_map; // entry bytes as they stand in the file
	Bytes data;	  // pixel data as it stands in the file (plain rows or packets)
};

inline Bytes tga(const Tga &t)
{
	Bytes b;
	put8(b, int(t.id.size()));
	put8(b, t.colour_map_type);
	put8(b, t.image_type);
	put16(b, 0);
	int entry_bytes = t.colour_map_entry_size == 32 ? 4 : t.colour_map_entry_size <= 16 ? 2 : 3;
	put16(b, t.colour_map_length >= 0 ? t.colour_map_length : int(t.colour_map.size()) / entry_bytes);
	put8(b, t.colour_map_entry_size);
	put16(b, 0);
	put16(b, 0);
	put16(b, t.width);
	put16(b, t.height);
	put8(b, t.depth);
	put8(b, t.descriptor);
	append(b, t.id);
	append(b, t.colour_map);
	append(b, t.data);
	return b;
}

// Pixels top row first packed as one run-length stream of bpp-byte pixels.
inline Bytes tga_packets(const Bytes &pixels, int bpp)
{
	Bytes out(pixels.size() * 2 + 16);
	int n = tga_encode_rle(out.data(), out.size(), pixels.data(), bpp, bpp, int(pixels.size()));
	out.resize(n > 0 ? size_t(n) : 0);
	return out;
}

// Rows top row first turned into the file's bottom-first order.
inline Bytes flip_rows(const Bytes &pixels, int row_bytes)
{
	Bytes out;
	for (size_t r = pixels.size() / size_t(row_bytes); r-- > 0;)
		out.insert(out.end(), pixels.begin() + long(r * size_t(row_bytes)),
			   pixels.begin() + long((r + 1) * size_t(row_bytes)));
	return out;
}

// --- PCX ---------------------------------------------------------------------

struct Pcx {
	int manufacturer = 10;
	int version = 5;
	int encoding = 1;
	int bits = 8;
	int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
	int planes = 1;
	int bytes_per_line = -1; // -1: the width
	Bytes data;		 // packed rows as they stand in the file
	bool palette = true;	 // the byte 12 and 768 palette bytes at the end
	Bytes palette_rgb;	 // 768 bytes (zeros when shorter)
};

inline Bytes pcx(const Pcx &p)
{
	Bytes b(128, 0);
	b[0] = uint8_t(p.manufacturer);
	b[1] = uint8_t(p.version);
	b[2] = uint8_t(p.encoding);
	b[3] = uint8_t(p.bits);
	auto set16 = [&](int at, int v) {
		b[size_t(at)] = uint8_t(v);
		b[size_t(at) + 1] = uint8_t(v >> 8);
	};
	set16(4, p.xmin);
	set16(6, p.ymin);
	set16(8, p.xmax);
	set16(10, p.ymax);
	b[65] = uint8_t(p.planes);
	set16(66, p.bytes_per_line >= 0 ? p.bytes_per_line : p.xmax - p.xmin + 1);
	append(b, p.data);
	if (p.palette) {
		put8(b, 12);
		Bytes pal = p.palette_rgb;
		pal.resize(768, 0);
		append(b, pal);
	}
	return b;
}

// --- .kbm --------------------------------------------------------------------

struct Kbm {
	int version = 2;
	int width = 1, height = 1;
	int format_code = 2; // 0 1555, 1 4444, other 565
	int fps = 0;
	int frames = 1;
	int levels = 1; // stored as levels - 1
	Bytes pixels;	// every frame with its levels, 2 bytes a pixel
};

inline Bytes kbm(const Kbm &k)
{
	Bytes b = {'K', 'B', 'M', ' '};
	put32(b, k.version);
	put32(b, k.width);
	put32(b, k.height);
	put32(b, k.format_code);
	put32(b, k.fps);
	put32(b, k.frames);
	put32(b, k.levels - 1);
	append(b, k.pixels);
	return b;
}

// --- .kaf --------------------------------------------------------------------

struct KafFrame {
	Bytes palette; // 768 bytes for 8-bit frames
	Bytes pixels;  // width x height pixels, top row first
};

struct Kaf {
	int version = 2; // 2 and later: run-length packed frames
	int width = 1, height = 1;
	int bits = 8;
	int fps = 15;
	std::vector<KafFrame> frames;
};

inline Bytes kaf(const Kaf &k)
{
	Bytes b = {'K', 'A', 'N', 'I'};
	put32(b, k.version);
	put32(b, k.width);
	put32(b, k.height);
	put32(b, k.bits);
	put32(b, k.fps);
	put32(b, int(k.frames.size()));
	Bytes body;
	const size_t table_end = 28 + 8 * k.frames.size();
	const int bpp = (k.bits + 7) / 8;
	for (const KafFrame &f : k.frames) {
		Bytes data;
		if (k.bits == 8) {
			Bytes pal = f.palette;
			pal.resize(768, 0);
			append(data, pal);
		}
		append(data, k.version >= 2 ? tga_packets(f.pixels, bpp) : f.pixels);
		put32(b, int(table_end + body.size()));
		put32(b, int(data.size()));
		append(body, data);
	}
	append(b, body);
	return b;
}

// --- .m2v --------------------------------------------------------------------

// The start of an MPEG-2 elementary stream: a sequence header with the picture
// size, and a few bytes of padding standing for the rest of the stream.
inline Bytes m2v(int width, int height, int extra = 24)
{
	Bytes b = {0x00, 0x00, 0x01, 0xB3};
	put8(b, width >> 4);
	put8(b, (width & 15) << 4 | (height >> 8 & 15));
	put8(b, height & 255);
	put8(b, 0x13); // aspect 1:1, 25 frames per second
	b.resize(b.size() + size_t(extra), 0);
	return b;
}

} // namespace imagefix
