/*
 * Converts between PCX bytes and 8-bit pixels with a palette. Both decoders go through
 * check_header first, so the unpacking loop can count on a positive size and a line at least as
 * long as the width. pcx_encode builds a complete file in memory and packs each row with
 * pcx_pack_row. The functions that take a name add the opening, reading or writing around these.
 */
#include "ksdk/bmpman/pcxutils.h"

#include <cstring>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/imagefile.h"
#include "ksdk/kfile/kfile.h"

namespace {

// Indexed by the PCX_ERROR codes, so the order here must follow the enum.
const char *const error_texts[] = {
	"No error.",
	"Error opening file.",
	"Couldn't read PCX header.",
	"Unsupported PCX version.",
	"Error reading data.",
	"Couldn't find palette information.",
	"Error writing data.",
};

inline int s16(const uint8_t *p)
{
	// The narrowing to 16 bits brings back the sign: bytes FF FF read as -1, not 65535.
	return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

struct Layout {
	int width, height, bytes_per_line;
};

int check_header(const uint8_t *data, size_t size, Layout *out, uint8_t *palette)
{
	if (!data || size < size_t(PCX_HEADER_SIZE))
		return PCX_ERROR_NO_HEADER;
	if (data[0] != 10 || data[1] != 5 || data[2] != 1 || data[3] != 8 || data[65] != 1)
		return PCX_ERROR_WRONG_VERSION;
	Layout l;
	// The header stores the first and last column and row, both inclusive. Columns 0 to 319 make a
	// width of 320.
	l.width = s16(data + 8) - s16(data + 4) + 1;
	l.height = s16(data + 10) - s16(data + 6) + 1;
	l.bytes_per_line = s16(data + 66);
	// A line may be longer than the width, as rows can carry padding. A shorter one would leave
	// pixels at the end of each row without data.
	if (l.width < 1 || l.height < 1 || l.width > BM_MAX_FILE_SIDE || l.height > BM_MAX_FILE_SIDE ||
	    l.bytes_per_line < l.width)
		return PCX_ERROR_NO_HEADER;
	if (palette) {
		if (size < size_t(PCX_HEADER_SIZE + BM_PALETTE_BYTES))
			return PCX_ERROR_NO_PALETTE;
		// The palette is found by counting back from the end of the file, so its place does not
		// depend on how long the packed rows are.
		std::memcpy(palette, data + size - BM_PALETTE_BYTES, BM_PALETTE_BYTES);
	}
	*out = l;
	return PCX_ERROR_NONE;
}

} // namespace

const char *pcx_error_text(int code)
{
	if (code < 0 || code >= int(sizeof error_texts / sizeof error_texts[0]))
		return nullptr;
	return error_texts[code];
}

int pcx_decode_header(const uint8_t *data, size_t size, int *width, int *height, int *bits, uint8_t *palette)
{
	Layout l;
	int rc = check_header(data, size, &l, palette);
	if (rc != PCX_ERROR_NONE)
		return rc;
	if (width)
		*width = l.width;
	if (height)
		*height = l.height;
	if (bits)
		*bits = 8;
	return PCX_ERROR_NONE;
}

int pcx_decode_pixels(const uint8_t *data, size_t size, uint8_t *pixels, size_t capacity, uint8_t *palette)
{
	Layout l;
	int rc = check_header(data, size, &l, palette);
	if (rc != PCX_ERROR_NONE)
		return rc;
	// Dividing avoids a product that could overflow, and the width is at least 1 here. With 39
	// bytes for a 10 x 4 image, 39 / 10 = 3 is less than 4 and the buffer is refused.
	if (!pixels || capacity / size_t(l.width) < size_t(l.height))
		return PCX_ERROR_READING;

	size_t in = PCX_HEADER_SIZE;
	int count = 0; // values still owed by the current run
	uint8_t value = 0;
	for (int y = 0; y < l.height; y++) {
		uint8_t *row = pixels + size_t(y) * size_t(l.width);
		// The loop covers the stored line, padding included, not just the visible width. Stopping
		// at the width would leave padding in the stream to be taken for the next row's first
		// pixels.
		for (int x = 0; x < l.bytes_per_line; x++) {
			// A run that has not ended at the end of a row carries on into the next.
			while (count == 0) {
				if (in >= size)
					return PCX_ERROR_READING;
				uint8_t b = data[in++];
				// Both top bits set mark a run, with its length in the low six bits: C5 07 means
				// five pixels of 7. A length of zero consumes its value byte and yields nothing,
				// which is why the read is in a loop.
				if (b >= 192) {
					if (in >= size)
						return PCX_ERROR_READING;
					count = b & 63;
					value = data[in++];
				} else {
					count = 1;
					value = b;
				}
			}
			// Padding values are counted off the run but not stored.
			if (x < l.width)
				row[x] = value;
			count--;
		}
	}
	return PCX_ERROR_NONE;
}

void pcx_pack_row(std::vector<uint8_t> &out, const uint8_t *row, int count)
{
	for (int i = 0; i < count;) {
		int run = 1;
		// A run stops at 63 because six bits hold its length. It also stops at the end of the row,
		// so packed rows do not share runs.
		while (i + run < count && run < 63 && row[i + run] == row[i])
			run++;
		// A single byte of 192 or more would read back as a run marker, so it is written as a run
		// of one. The row 5 5 5 200 packs to 195 5 193 200.
		if (run == 1 && row[i] < 192) {
			out.push_back(row[i]);
		} else {
			out.push_back(uint8_t(192 | run));
			out.push_back(row[i]);
		}
		i += run;
	}
}

int pcx_encode(std::vector<uint8_t> &out, int width, int height, const uint8_t *const *rows, const uint8_t *palette)
{
	out.clear();
	if (!rows || !palette || width < 1 || height < 1 || width > 32767 || height > 32767)
		return PCX_ERROR_WRITING;
	// Starting from zeros leaves the first column and row at 0, so the last ones written below are
	// the size minus one.
	out.assign(PCX_HEADER_SIZE, 0);
	out[0] = 10;
	out[1] = 5;
	out[2] = 1;
	out[3] = 8;
	auto put16 = [&](int at, int v) {
		out[size_t(at)] = uint8_t(v);
		out[size_t(at) + 1] = uint8_t(v >> 8);
	};
	put16(8, width - 1);
	put16(10, height - 1);
	out[65] = 1;
	// The line length equals the width, so rows written here have no padding.
	put16(66, width);
	for (int y = 0; y < height; y++) {
		if (!rows[y]) {
			out.clear();
			return PCX_ERROR_WRITING;
		}
		pcx_pack_row(out, rows[y], width);
	}
	// The byte 12 marks the 256-colour palette that follows. The palette must stay last in the
	// file, because check_header looks for it there.
	out.push_back(12);
	out.insert(out.end(), palette, palette + BM_PALETTE_BYTES);
	return PCX_ERROR_NONE;
}

namespace {

// The whole file, opened by name or by name with ".pcx"; PCX_ERROR_OPENING or
// PCX_ERROR_READING when that fails.
int read_file(const char *name, int path_type, std::vector<uint8_t> &data)
{
	FileHandle h;
	if (!name)
		return PCX_ERROR_OPENING;
	if (file_open(&h, name, FILE_MODE_READ, path_type) != 0) {
		char pcx_name[FILE_MAX_PATH];
		file_replace_extension(pcx_name, name, ".pcx", sizeof pcx_name);
		if (file_open(&h, pcx_name, FILE_MODE_READ, path_type) != 0)
			return PCX_ERROR_OPENING;
	}
	bool ok = image_read_rest(&h, data);
	file_close(&h);
	return ok ? PCX_ERROR_NONE : PCX_ERROR_READING;
}

} // namespace

int pcx_read_header(const char *name, int *width, int *height, int *bits, uint8_t *palette, int path_type)
{
	std::vector<uint8_t> data;
	int rc = read_file(name, path_type, data);
	// When only the header was asked for, a file that cannot be loaded is reported as having none.
	if (rc == PCX_ERROR_READING)
		return PCX_ERROR_NO_HEADER;
	if (rc != PCX_ERROR_NONE)
		return rc;
	return pcx_decode_header(data.data(), data.size(), width, height, bits, palette);
}

int pcx_read_pixels(const char *name, uint8_t *pixels, size_t capacity, uint8_t *palette, int path_type)
{
	std::vector<uint8_t> data;
	int rc = read_file(name, path_type, data);
	if (rc != PCX_ERROR_NONE)
		return rc;
	return pcx_decode_pixels(data.data(), data.size(), pixels, capacity, palette);
}

int pcx_write(const char *name, int width, int height, const uint8_t *const *rows, const uint8_t *palette)
{
	if (!name)
		return PCX_ERROR_OPENING;
	std::vector<uint8_t> data;
	// The image is encoded before the file is opened, so one that cannot be encoded does not touch
	// a file already on disk.
	if (pcx_encode(data, width, height, rows, palette) != PCX_ERROR_NONE)
		return PCX_ERROR_WRITING;
	char pcx_name[FILE_MAX_PATH];
	file_replace_extension(pcx_name, name, ".pcx", sizeof pcx_name);
	FileHandle h;
	if (file_open(&h, pcx_name, FILE_MODE_WRITE, PATH_TYPE_SEARCH_ALL) != 0)
		return PCX_ERROR_OPENING;
	file_write(&h, data.data(), int(data.size()));
	return file_close(&h) == 0 ? PCX_ERROR_NONE : PCX_ERROR_WRITING;
}
