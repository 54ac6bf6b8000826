#include "ksdk/bmpman/bmpman.h"

#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace {

struct Entry {
	int handle = -1; // -1: free
	int format = 0;
	int width = 0, height = 0;
	std::string name;
};

std::vector<Entry> entries;
int serial = 1;
int make_mips = 0;

Entry *entry_of(int handle)
{
	if (handle < 0)
		return nullptr;
	const size_t slot = size_t(handle % BM_MAX_BITMAPS);
	if (slot >= entries.size() || entries[slot].handle < 0)
		return nullptr;
	return &entries[slot];
}

} // namespace

int bm_bytes_per_pixel(int format)
{
	switch (format) {
	case BM_FORMAT_565:
	case BM_FORMAT_4444:
	case BM_FORMAT_1555:
	case BM_FORMAT_TEXELS:
		return 2;
	case BM_FORMAT_888:
		return 3;
	case BM_FORMAT_8888:
		return 4;
	default:
		return 1;
	}
}

int bm_bits_per_pixel(int format)
{
	return bm_bytes_per_pixel(format) * 8;
}

bool bm_has_alpha(int format)
{
	return format == BM_FORMAT_4444 || format == BM_FORMAT_1555 || format == BM_FORMAT_8888;
}

long long bm_mip_pixel_count(int width, int height, int levels)
{
	long long total = 0;
	long long w = width, h = height;
	for (int i = 0; i < levels; i++) {
		total += w * h;
		w = w / 2 > 1 ? w / 2 : 1;
		h = h / 2 > 1 ? h / 2 : 1;
	}
	return total;
}

void bm_init()
{
}


int bm_load_animation_first(const char *, int *frames, int *fps)
{
	if (frames)
		*frames = 0;
	if (fps)
		*fps = 0;
	return -1;
}

int bm_create(int format, int width, int height)
{
	if (width <= 0 || height <= 0)
		return -1;
	size_t slot = 0;
	while (slot < entries.size() && entries[slot].handle >= 0)
		slot++;
	if (slot == size_t(BM_MAX_BITMAPS))
		return -1;
	if (slot == entries.size())
		entries.emplace_back();
	Entry &e = entries[slot];
	e.handle = int(slot) + serial * BM_MAX_BITMAPS;
	serial = serial >= 268435456 / BM_MAX_BITMAPS ? 1 : serial + 1;
	e.format = format;
	e.width = width;
	e.height = height;
	e.name = "USERBMAP";
	return e.handle;
}

void bm_release(int handle)
{
	if (Entry *e = entry_of(handle))
		*e = Entry{};
}

int bm_load(const char *name, int, int)
{
	if (!name)
		return -1;
	for (const Entry &e : entries)
		if (e.handle >= 0 && strcasecmp(e.name.c_str(), name) == 0)
			return e.handle;
	const int h = bm_create(6, 32, 32);
	if (Entry *e = entry_of(h))
		e->name = name;
	return h;
}

void bm_get_size(int handle, int *width, int *height)
{
	const Entry *e = entry_of(handle);
	if (width)
		*width = e ? e->width : 0;
	if (height)
		*height = e ? e->height : 0;
}

void bm_get_info(int handle, int *width, int *height, int *pixel_count, int *levels)
{
	const Entry *e = entry_of(handle);
	bm_get_size(handle, width, height);
	if (pixel_count)
		*pixel_count = e ? e->width * e->height : 0;
	if (levels)
		*levels = e ? 1 : 0;
}

int bm_get_format(int handle)
{
	const Entry *e = entry_of(handle);
	return e ? e->format : 0;
}

int bm_lock(int handle, uint8_t **pixels, uint8_t **palette)
{
	if (pixels)
		*pixels = nullptr;
	if (palette)
		*palette = nullptr;
	return bm_get_format(handle);
}

void bm_unlock(int)
{
}

int bm_get_current_frame_slot(int handle)
{
	return entry_of(handle) ? handle % BM_MAX_BITMAPS : -1;
}

int bm_get_make_mips()
{
	return make_mips;
}

void bm_set_make_mips(int on)
{
	make_mips = on;
}
