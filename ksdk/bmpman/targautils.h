#pragma once
// Truevision TGA files: the textures and interface art, and the screenshot
// writer's run-length packets.
//
// The readers work on the file's bytes in memory and trust nothing in them:
// every size is checked against the bytes present and the buffer given, and a
// fault gives 1 with a text naming it.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int TGA_HEADER_SIZE = 18;

struct TgaHeader {
	uint8_t id_length = 0;
	uint8_t colour_map_type = 0;
	uint8_t image_type = 0;
	uint16_t colour_map_first = 0;
	uint16_t colour_map_length = 0;
	uint8_t colour_map_entry_size = 0;
	uint16_t x_origin = 0;
	uint16_t y_origin = 0;
	int16_t width = 0; // stored unsigned, read signed
	int16_t height = 0;
	uint8_t depth = 0;
	uint8_t descriptor = 0; // bits 0-3 alpha bits; bit 5 the first row in the file is the top row
};

// The 18 header bytes; false when fewer are given.
bool tga_parse_header(const uint8_t *data, size_t size, TgaHeader *out);

// Bytes each pixel takes in the caller's buffer: depth / 8. (A 16-bit grey
// file becomes 1555 pixels, so this holds for every accepted file.)
int tga_buffer_bytes_per_pixel(const TgaHeader &header);

// Reads a whole TGA held in memory into pixels (capacity bytes) and palette
// (768 bytes, or null to skip the colour map). Accepted: image types 1, 2, 3, 9,
// 10, 11; depths 8, 16, 24, 32; alpha bits 0, 1, 8. Rows land top row first,
// width * depth / 8 bytes each; pixels keep the file's layout (8-bit indices,
// 1555, blue-green-red, blue-green-red-alpha). Grey files give 8-bit values with
// a grey ramp palette, or for 16 bits (grey, alpha) the 1555 pixel. Returns 0,
// or 1 with *error (when not null) naming the fault.
int tga_decode(const uint8_t *data, size_t size, uint8_t *pixels, size_t capacity, uint8_t *palette,
	       TgaHeader *header_out, const char **error);

// Unpacks run-length packets into exactly count pixels of bpp bytes (1 to 4).
// Returns the bytes of src used, or -1 when the packets end early or a packet
// runs past the last pixel.
long long tga_unpack_packets(const uint8_t *src, size_t size, uint8_t *dst, long long count, int bpp);

// Packs in_bytes of input pixels (in_bpp bytes each) as TGA run-length packets of
// out_bpp-byte pixels into out. Equal sizes copy the bytes; 2 -> 3 turns 565
// into blue, green, red. Returns the bytes written, or -1 when the sizes are
// another pair or out_capacity is too small.
int tga_encode_rle(uint8_t *out, size_t out_capacity, const uint8_t *in, int out_bpp, int in_bpp, int in_bytes);

// A whole TGA file (image type 2, or 10 when rle) of the given pixels, top row
// first: width * (depth + 7) / 8 bytes per row. 0, or -1 for a size or depth
// that a TGA cannot hold.
int tga_encode(std::vector<uint8_t> &out, const void *pixels, int width, int height, int depth, bool rle);

// --- through the file system ---

// The header's size and depth. Opens name with the path type, or name + ".tga"
// when name has no '.'. 1 when the file cannot be opened, is shorter than a
// header, or gives a width or height outside 1..BM_MAX_FILE_SIDE; else 0.
int tga_read_header(const char *name, int *width, int *height, int *depth, int path_type);
// A whole TGA into pixels (capacity bytes) and palette (768 bytes or null), as
// tga_decode. A name that cannot be opened is tried with its extension replaced
// by ".tga", with the path type and then in every path type; when all fail the
// error is fatal. A file that does not decode gives 1 and a console line naming
// the fault.
int tga_read_pixels(const char *name, uint8_t *pixels, size_t capacity, uint8_t *palette, int path_type);
// The same, also reporting the header's size and depth (one mipmap level).
int tga_read_level(const char *name, uint8_t *pixels, size_t capacity, int *width, int *height, int *depth,
		   uint8_t *palette, int path_type);
// Writes a TGA (image type 2, or 10 for tga_write_rle) under name with its
// extension replaced by ".tga", top row first. 0, or -1 when the image cannot
// be encoded or the file cannot be opened or written.
int tga_write(const char *name, const void *pixels, int width, int height, int depth, int path_type);
int tga_write_rle(const char *name, const void *pixels, int width, int height, int depth, int path_type);
