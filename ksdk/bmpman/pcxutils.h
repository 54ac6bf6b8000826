#pragma once
// 8-bit PCX files: one plane of palette indices in run-length packed rows and a
// 256-colour palette in the last 768 bytes.
//
// The readers work on the file's bytes in memory and trust none of its sizes.
#include <cstddef>
#include <cstdint>
#include <vector>

enum : int {
	PCX_ERROR_NONE = 0,
	PCX_ERROR_OPENING = 1,
	PCX_ERROR_NO_HEADER = 2,
	PCX_ERROR_WRONG_VERSION = 3,
	PCX_ERROR_READING = 4,
	PCX_ERROR_NO_PALETTE = 5,
	PCX_ERROR_WRITING = 6,
};

constexpr int PCX_HEADER_SIZE = 128;

// The text of an error code; null past the last one.
const char *pcx_error_text(int code);

// Checks the header and reports the size and 8 bits; fills palette (768 bytes,
// red first) when it is not null. A header that is not there or names an
// impossible size: 2; not manufacturer 10, version 5, encoding 1, 8 bits, one
// plane: 3; no room for a palette: 5.
int pcx_decode_header(const uint8_t *data, size_t size, int *width, int *height, int *bits, uint8_t *palette);

// Unpacks the rows into pixels (capacity bytes, width x height of them, top row
// first) and fills palette when it is not null. Packed data that runs past the
// end of the file, or a buffer too small for the image: 4.
int pcx_decode_pixels(const uint8_t *data, size_t size, uint8_t *pixels, size_t capacity, uint8_t *palette);

// A whole PCX file of width x height pixels given as row pointers, and the
// 768-byte palette. 0, or 6 for a size the header cannot hold.
int pcx_encode(std::vector<uint8_t> &out, int width, int height, const uint8_t *const *rows, const uint8_t *palette);

// One row packed as runs of equal bytes of at most 63; a lone byte whose top two
// bits are not both set is written as itself. Appends to out.
void pcx_pack_row(std::vector<uint8_t> &out, const uint8_t *row, int count);

// --- through the file system ---
// A name that cannot be opened is tried again with its extension replaced by
// ".pcx"; when both fail the result is 1.

// As pcx_decode_header.
int pcx_read_header(const char *name, int *width, int *height, int *bits, uint8_t *palette, int path_type);
// As pcx_decode_pixels.
int pcx_read_pixels(const char *name, uint8_t *pixels, size_t capacity, uint8_t *palette, int path_type);
// Writes name with its extension replaced by ".pcx" (opened for writing in any
// path type): 1 when it cannot be opened, 6 when the image cannot be written.
int pcx_write(const char *name, int width, int height, const uint8_t *const *rows, const uint8_t *palette);
