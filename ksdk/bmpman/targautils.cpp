/*
 * Decodes and encodes TGA images in memory, with thin functions around that for named files.
 * tga_decode checks the header, steps over the image ID and colour map, and then copies rows or
 * unpacks run-length packets, placing the top row first whichever way the file stores them.
 * tga_encode writes the header and leaves packing to tga_encode_rle, whose packets follow the same
 * rules the decoder reads. Reading by name goes through read_pixels and writing through
 * write_file. No state outlives a call.
 */
#include "ksdk/bmpman/targautils.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/imagefile.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"

namespace {

inline uint16_t le16(const uint8_t *p)
{
	return uint16_t(p[0] | (p[1] << 8));
}

bool is_rle(int type)
{
	// These are the run-length packed forms of types 1, 2 and 3: colour-mapped, true-colour and
	// grey.
	return type == 9 || type == 10 || type == 11;
}

bool is_grey(int type)
{
	return type == 3 || type == 11;
}

int fail(const char **error, const char *text)
{
	if (error)
		*error = text;
	return 1;
}

// Colour map entries: 15/16-bit entries are 1555, 32-bit ones carry alpha after
// blue, green and red; any other size is read as 3 bytes.
int colour_map_entry_bytes(int entry_size)
{
	if (entry_size == 15 || entry_size == 16)
		return 2;
	if (entry_size == 32)
		return 4;
	return 3;
}

void read_colour_map(const uint8_t *src, int length, int entry_bytes, uint8_t *palette)
{
	// Entries beyond the map's length are left black. The caller limits length to 256, which keeps
	// the writes inside the palette.
	std::memset(palette, 0, BM_PALETTE_BYTES);
	for (int i = 0; i < length; i++, src += entry_bytes) {
		uint8_t *rgb = palette + 3 * i;
		if (entry_bytes == 2) {
			unsigned p = le16(src);
			// Five-bit channels are shifted up without filling the low bits, so the brightest
			// value, 31, becomes 248.
			rgb[0] = uint8_t(((p >> 10) & 31) << 3);
			rgb[1] = uint8_t(((p >> 5) & 31) << 3);
			rgb[2] = uint8_t((p & 31) << 3);
		} else {
			// The file stores blue first and the palette holds red first, so the order is
			// reversed. A fourth byte, when present, is stepped over.
			rgb[0] = src[2];
			rgb[1] = src[1];
			rgb[2] = src[0];
		}
	}
}

// n copies of one pixel.
inline void fill_pixels(uint8_t *dst, const uint8_t *pixel, int n, int bpp)
{
	switch (bpp) {
	case 1:
		std::memset(dst, pixel[0], size_t(n));
		break;
	case 2: {
		uint16_t v;
		// Pixels can start at any address in the packed data, so they are copied with memcpy
		// instead of being read through a wider pointer.
		std::memcpy(&v, pixel, 2);
		for (int i = 0; i < n; i++)
			std::memcpy(dst + 2 * i, &v, 2);
		break;
	}
	case 4: {
		uint32_t v;
		std::memcpy(&v, pixel, 4);
		for (int i = 0; i < n; i++)
			std::memcpy(dst + 4 * i, &v, 4);
		break;
	}
	default:
		for (int i = 0; i < n; i++, dst += bpp)
			std::memcpy(dst, pixel, size_t(bpp));
		break;
	}
}

// Grey and alpha bytes, in place, to 1555 (colour from the grey, the alpha bit
// from the alpha's top bit).
void grey_alpha_to_1555(uint8_t *row, int width)
{
	for (int i = 0; i < width; i++, row += 2) {
		unsigned g = row[0] >> 3;
		// Both bytes are read before either is overwritten. Grey 200 with alpha 255 gives 200 >> 3
		// = 25 in each channel plus the alpha bit, 0xE739, stored as 39 E7.
		unsigned v = (row[1] >= 128 ? 0x8000u : 0u) | g << 10 | g << 5 | g;
		row[0] = uint8_t(v);
		row[1] = uint8_t(v >> 8);
	}
}

} // namespace

bool tga_parse_header(const uint8_t *data, size_t size, TgaHeader *out)
{
	if (!data || size < size_t(TGA_HEADER_SIZE))
		return false;
	TgaHeader h;
	h.id_length = data[0];
	h.colour_map_type = data[1];
	h.image_type = data[2];
	h.colour_map_first = le16(data + 3);
	h.colour_map_length = le16(data + 5);
	h.colour_map_entry_size = data[7];
	h.x_origin = le16(data + 8);
	h.y_origin = le16(data + 10);
	// Sizes are read as signed, so 0xFFFF becomes -1. They are not judged here; callers must check
	// the range themselves.
	h.width = int16_t(le16(data + 12));
	h.height = int16_t(le16(data + 14));
	h.depth = data[16];
	h.descriptor = data[17];
	*out = h;
	return true;
}

int tga_buffer_bytes_per_pixel(const TgaHeader &header)
{
	return header.depth / 8;
}

int tga_decode(const uint8_t *data, size_t size, uint8_t *pixels, size_t capacity, uint8_t *palette,
	       TgaHeader *header_out, const char **error)
{
	TgaHeader h;
	if (!tga_parse_header(data, size, &h))
		return fail(error, "the file is shorter than a TGA header");
	// The header is handed over before it is checked, so the caller's copy is filled even when
	// decoding then fails.
	if (header_out)
		*header_out = h;
	if (h.depth != 8 && h.depth != 16 && h.depth != 24 && h.depth != 32)
		return fail(error, "unsupported pixel depth");
	// The low four bits of the descriptor count the alpha bits per pixel. Bit 5, tested further
	// down, tells which row comes first.
	int alpha_bits = h.descriptor & 15;
	if (alpha_bits != 0 && alpha_bits != 1 && alpha_bits != 8)
		return fail(error, "unsupported number of alpha bits");
	int type = h.image_type;
	if (type != 1 && type != 2 && type != 3 && !is_rle(type))
		return fail(error, "unsupported image type");
	if (h.width < 1 || h.height < 1 || h.width > BM_MAX_FILE_SIDE || h.height > BM_MAX_FILE_SIDE)
		return fail(error, "width or height out of range");
	if (is_grey(type) && h.depth != 8 && h.depth != 16)
		return fail(error, "unsupported depth for a grey image");

	size_t pos = size_t(TGA_HEADER_SIZE) + h.id_length;
	// This test must precede the subtractions of pos from size below, which are unsigned and would
	// wrap to a huge number.
	if (pos > size)
		return fail(error, "image ID past the end of the file");

	if (h.colour_map_type != 0) {
		int length = h.colour_map_length;
		if (length > 256)
			return fail(error, "colour map longer than 256 entries");
		int entry_bytes = colour_map_entry_bytes(h.colour_map_entry_size);
		size_t map_bytes = size_t(length) * size_t(entry_bytes);
		if (size - pos < map_bytes)
			return fail(error, "colour map past the end of the file");
		if (palette)
			read_colour_map(data + pos, length, entry_bytes, palette);
		// The map is stepped over even when no palette was wanted or the pixels do not use it,
		// since the pixel data starts after it.
		pos += map_bytes;
	}
	// An 8-bit grey image comes out as palette indices, so it gets a ramp in which index i is grey
	// level i. This replaces a colour map read just before.
	if (is_grey(type) && h.depth == 8 && palette) {
		for (int i = 0; i < 256; i++)
			palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i);
	}

	const int bpp = h.depth / 8;
	const int width = h.width, height = h.height;
	const size_t row_bytes = size_t(width) * size_t(bpp);
	if (!pixels || capacity < row_bytes * size_t(height))
		return fail(error, "pixel buffer too small for the image");

	const bool top_first = (h.descriptor & 0x20) != 0;
	const bool grey_alpha = is_grey(type) && h.depth == 16;
	const uint8_t *src = data + pos;
	const size_t avail = size - pos;

	if (!is_rle(type)) {
		// Whole rows are counted by division; row_bytes is at least 1 because width and depth have
		// been checked.
		if (avail / row_bytes < size_t(height))
			return fail(error, "pixel data past the end of the file");
		for (int r = 0; r < height; r++) {
			// A file that starts with the bottom row is turned over here: with 4 rows, stored row
			// 0 goes to row 3 of the buffer.
			uint8_t *dst = pixels + size_t(top_first ? r : height - 1 - r) * row_bytes;
			std::memcpy(dst, src + size_t(r) * row_bytes, row_bytes);
			if (grey_alpha)
				grey_alpha_to_1555(dst, width);
		}
		return 0;
	}

	// Packets run over the image as one stream: a packet may carry on into the
	// next row, but not past the last pixel.
	size_t in = 0;
	// These three outlive a row, so a packet cut off by the right edge can go on in the next one.
	int left = 0;
	bool run = false;
	const uint8_t *run_pixel = nullptr;
	for (int r = 0; r < height; r++) {
		uint8_t *row = pixels + size_t(top_first ? r : height - 1 - r) * row_bytes;
		uint8_t *dst = row;
		int x = 0;
		while (x < width) {
			if (left == 0) {
				if (in >= avail)
					return fail(error, "pixel data past the end of the file");
				unsigned packet = src[in++];
				// The low seven bits hold the count minus one and the top bit marks a run. 0x83 is
				// one pixel repeated 4 times; 0x03 is 4 separate pixels.
				left = int(packet & 0x7F) + 1;
				run = (packet & 0x80) != 0;
				// The data of the whole packet is checked once, here. Later pieces of it,
				// including those on following rows, are copied without another test.
				size_t need = run ? size_t(bpp) : size_t(left) * size_t(bpp);
				if (avail - in < need)
					return fail(error, "pixel data past the end of the file");
				if (run) {
					run_pixel = src + in;
					in += size_t(bpp);
				}
			}
			// Each piece is cut at the row's end. With a width of 10, x at 8 and 5 pixels left, 2
			// go here and 3 are carried to the next row, which may lie above this one in the
			// buffer.
			int n = left < width - x ? left : width - x;
			if (run) {
				fill_pixels(dst, run_pixel, n, bpp);
			} else {
				std::memcpy(dst, src + in, size_t(n) * size_t(bpp));
				in += size_t(n) * size_t(bpp);
			}
			dst += size_t(n) * size_t(bpp);
			x += n;
			left -= n;
		}
		// The conversion waits until the row is complete. A run carried into the next row repeats
		// its pixel from the file's bytes, not from this row, so it is not converted twice.
		if (grey_alpha)
			grey_alpha_to_1555(row, width);
	}
	// The image is already filled at this point, but a last packet longer than the space left
	// still makes the decode fail.
	if (left > 0)
		return fail(error, "run-length packet runs past the image");
	return 0;
}

// Unpacks exactly count pixels in stream order, with no notion of rows, and returns how many
// source bytes that took, so a caller can tell where the packets end. A packet that would pass
// count is an error, not cut short. On -1, pixels unpacked before the fault remain in dst.
long long tga_unpack_packets(const uint8_t *src, size_t size, uint8_t *dst, long long count, int bpp)
{
	// Null is accepted for a source of no bytes or a destination of no pixels; asking for zero
	// pixels returns 0.
	if ((!src && size) || (!dst && count) || bpp < 1 || bpp > 4 || count < 0)
		return -1;
	size_t in = 0;
	long long done = 0;
	while (done < count) {
		if (in >= size)
			return -1;
		unsigned packet = src[in++];
		int n = int(packet & 0x7F) + 1;
		if (n > count - done)
			return -1;
		uint8_t *out = dst + done * bpp;
		if (packet & 0x80) {
			if (size - in < size_t(bpp))
				return -1;
			fill_pixels(out, src + in, n, bpp);
			in += size_t(bpp);
		} else {
			size_t bytes = size_t(n) * size_t(bpp);
			if (size - in < bytes)
				return -1;
			std::memcpy(out, src + in, bytes);
			in += bytes;
		}
		done += n;
	}
	return (long long)in;
}

int tga_encode_rle(uint8_t *out, size_t out_capacity, const uint8_t *in, int out_bpp, int in_bpp, int in_bytes)
{
	if (!out || !in || in_bpp < 1 || in_bytes < 0)
		return -1;
	// Pixels are copied at their own size, or 16-bit 565 ones are widened to 3 bytes. No other
	// change of size is offered.
	if (out_bpp != in_bpp && !(in_bpp == 2 && out_bpp == 3))
		return -1;
	// Bytes after the last whole pixel are ignored. The threshold below differs by size because
	// two equal one-byte pixels take two bytes as a run, no fewer than as literals, while wider
	// pixels already gain from a run of two.
	const int count = in_bytes / in_bpp;
	// A run shorter than this stays part of a literal packet.
	const int min_run = out_bpp == 1 ? 3 : 2;
	size_t o = 0;
	bool overflow = false;

	auto put_pixel = [&](const uint8_t *p) {
		// o does not pass the capacity, so this subtraction cannot wrap. Once the flag is set the
		// loops below wind down and the result is -1, with part of the output already written.
		if (out_capacity - o < size_t(out_bpp)) {
			overflow = true;
			return;
		}
		if (in_bpp == out_bpp) {
			std::memcpy(out + o, p, size_t(out_bpp));
		} else {
			unsigned v = le16(p);
			// Blue goes first, as TGA stores it. Green has six bits and is shifted by 2, the
			// others by 3, so 0xFFFF becomes 248, 252, 248.
			out[o] = uint8_t((v & 0x1F) << 3);
			out[o + 1] = uint8_t(((v >> 5) & 0x3F) << 2);
			out[o + 2] = uint8_t(((v >> 11) & 0x1F) << 3);
		}
		o += size_t(out_bpp);
	};
	auto put_header = [&](unsigned h) {
		if (o >= out_capacity) {
			overflow = true;
			return;
		}
		out[o++] = uint8_t(h);
	};
	auto pixel = [&](int i) { return in + size_t(i) * size_t(in_bpp); };
	auto write_literal = [&](int first, int n) {
		put_header(unsigned(n - 1));
		for (int k = 0; k < n && !overflow; k++)
			put_pixel(pixel(first + k));
	};
	auto write_run = [&](int first, int n) {
		put_header(0x80u | unsigned(n - 1));
		put_pixel(pixel(first));
	};

	int i = 0;
	while (i < count && !overflow) {
		// Each pass writes a packet starting here, after any literals that came before a run. For
		// one-byte pixels 1 2 7 7 7, the third 7 makes the run long enough, the literals 1 2 leave
		// first, and the run follows: 01 01 02 82 07.
		int start = i; // first pixel of the packet
		int prev = i;
		int run = 0; // repeats of prev beyond its first pixel
		i++;
		bool written = false;
		while (i < count && !overflow) {
			// A packet's count field holds at most 127, meaning 128 pixels. What has been gathered
			// is written after the loop, and the next packet starts at i.
			if (i - start == 128)
				break;
			if (std::memcmp(pixel(i), pixel(prev), size_t(in_bpp)) == 0) {
				run++;
				if (run == min_run - 1 && i - run > start) {
					// Literal pixels before the run leave as their own packet.
					write_literal(start, i - run - start);
					// From here on start is the run's first pixel, so the packet holds nothing but
					// equal pixels and can be written as a run.
					start = i - run;
				}
				i++;
			} else if (run >= min_run - 1) {
				// i already stands on the pixel that broke the run. It is not consumed, and
				// becomes the start of the next packet.
				write_run(start, i - start);
				written = true;
				break;
			} else {
				// A repeat too short to be worth a run is simply left among the literals.
				prev = i;
				run = 0;
				i++;
			}
		}
		// Reached when the input ended or the packet filled up before a run was broken.
		if (!written) {
			if (run >= min_run - 1)
				write_run(start, i - start);
			else
				write_literal(start, i - start);
		}
	}
	return overflow ? -1 : int(o);
}

int tga_encode(std::vector<uint8_t> &out, const void *pixels, int width, int height, int depth, bool rle)
{
	if (!pixels || width < 1 || height < 1 || width > 32767 || height > 32767)
		return -1;
	if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
		return -1;
	const int bpp = (depth + 7) / 8;
	const size_t image_bytes = size_t(width) * size_t(height) * size_t(bpp);
	// Half the largest int, because the packed form below is given twice the image's size and its
	// length is returned as an int.
	if (image_bytes > size_t(0x7FFFFFFF) / 2)
		return -1;
	uint8_t header[TGA_HEADER_SIZE] = {};
	header[2] = rle ? 10 : 2;
	header[12] = uint8_t(width);
	header[13] = uint8_t(width >> 8);
	header[14] = uint8_t(height);
	header[15] = uint8_t(height >> 8);
	header[16] = uint8_t(depth);
	header[17] = 32; // top row first
	out.assign(header, header + TGA_HEADER_SIZE);
	if (!rle) {
		const auto *p = static_cast<const uint8_t *>(pixels);
		out.insert(out.end(), p, p + image_bytes);
		return 0;
	}
	// Twice the size is enough in the worst case: each packet adds one header byte and holds at
	// least one pixel of at least one byte.
	out.resize(size_t(TGA_HEADER_SIZE) + image_bytes * 2);
	// The image goes in as one stream, so packets may cross row ends, which tga_decode allows for.
	int n = tga_encode_rle(out.data() + TGA_HEADER_SIZE, image_bytes * 2, static_cast<const uint8_t *>(pixels), bpp,
			       bpp, int(image_bytes));
	if (n < 0) {
		out.clear();
		return -1;
	}
	out.resize(size_t(TGA_HEADER_SIZE) + size_t(n));
	return 0;
}

namespace {

// Opens a TGA for its pixels; fatal when no form of the name can be opened.
void open_for_pixels(FileHandle *h, const char *name, int path_type, int line)
{
	if (file_open(h, name, FILE_MODE_READ, path_type) == 0)
		return;
	char tga_name[FILE_MAX_PATH];
	// The extension is replaced, not added, and this form is tried in the given path type before
	// the wider search. A null name is treated as empty here.
	file_replace_extension(tga_name, name ? name : "", ".tga", sizeof tga_name);
	if (file_open(h, tga_name, FILE_MODE_READ, path_type) == 0 ||
	    file_open(h, tga_name, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) == 0)
		return;
	char text[FILE_MAX_PATH + 32];
	std::snprintf(text, sizeof text, "Could not open file: %s", tga_name);
	console_fatal_error(__FILE__, line, text);
}

int read_pixels(const char *name, uint8_t *pixels, size_t capacity, uint8_t *palette, int path_type,
		TgaHeader *header, int line)
{
	FileHandle h;
	open_for_pixels(&h, name, path_type, line);
	std::vector<uint8_t> data;
	bool ok = image_read_rest(&h, data);
	file_close(&h);
	// This text stands for a failed read; tga_decode puts its own reason in its place when the
	// data itself is refused.
	const char *error = "the file could not be read";
	if (ok && tga_decode(data.data(), data.size(), pixels, capacity, palette, header, &error) == 0)
		return 0;
	console_printf("TGA file %s: %s\n", name ? name : "", error);
	return 1;
}

int write_file(const char *name, const void *pixels, int width, int height, int depth, int path_type, bool rle)
{
	std::vector<uint8_t> data;
	// Encoding comes before opening, so an image that is refused leaves an existing file alone.
	if (!name || tga_encode(data, pixels, width, height, depth, rle) != 0)
		return -1;
	char tga_name[FILE_MAX_PATH];
	file_replace_extension(tga_name, name, ".tga", sizeof tga_name);
	FileHandle h;
	if (file_open(&h, tga_name, FILE_MODE_WRITE, path_type) != 0)
		return -1;
	file_write(&h, data.data(), int(data.size()));
	return file_close(&h) == 0 ? 0 : -1;
}

} // namespace

int tga_read_header(const char *name, int *width, int *height, int *depth, int path_type)
{
	if (!name)
		return 1;
	FileHandle h;
	if (file_open(&h, name, FILE_MODE_READ, path_type) != 0) {
		// A name with a dot anywhere in it is not tried again. Unlike the pixel readers, this one
		// appends the extension instead of replacing one.
		if (std::strchr(name, '.'))
			return 1;
		std::string with_ext = std::string(name) + ".tga";
		if (file_open(&h, with_ext.c_str(), FILE_MODE_READ, path_type) != 0)
			return 1;
	}
	uint8_t bytes[TGA_HEADER_SIZE];
	int got = file_read(&h, bytes, TGA_HEADER_SIZE);
	file_close(&h);
	TgaHeader hdr;
	if (got != TGA_HEADER_SIZE || !tga_parse_header(bytes, sizeof bytes, &hdr))
		return 1;
	// Only the size is checked here. Image type and depth are left to tga_decode, so a header
	// accepted now may still be refused when the pixels are read.
	if (hdr.width < 1 || hdr.height < 1 || hdr.width > BM_MAX_FILE_SIDE || hdr.height > BM_MAX_FILE_SIDE)
		return 1;
	if (width)
		*width = hdr.width;
	if (height)
		*height = hdr.height;
	if (depth)
		*depth = hdr.depth;
	return 0;
}

int tga_read_pixels(const char *name, uint8_t *pixels, size_t capacity, uint8_t *palette, int path_type)
{
	return read_pixels(name, pixels, capacity, palette, path_type, nullptr, __LINE__);
}

int tga_read_level(const char *name, uint8_t *pixels, size_t capacity, int *width, int *height, int *depth,
		   uint8_t *palette, int path_type)
{
	TgaHeader hdr;
	int rc = read_pixels(name, pixels, capacity, palette, path_type, &hdr, __LINE__);
	// The decoder fills hdr even when it fails, so the caller's values are set only after the
	// pixels have decoded.
	if (rc == 0) {
		if (width)
			*width = hdr.width;
		if (height)
			*height = hdr.height;
		if (depth)
			*depth = hdr.depth;
	}
	return rc;
}

int tga_write(const char *name, const void *pixels, int width, int height, int depth, int path_type)
{
	return write_file(name, pixels, width, height, depth, path_type, false);
}

int tga_write_rle(const char *name, const void *pixels, int width, int height, int depth, int path_type)
{
	return write_file(name, pixels, width, height, depth, path_type, true);
}
