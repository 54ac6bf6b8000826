/*
 * Keeps every bitmap in a fixed table of slots and hands out handles made of a serial number and a
 * slot. bm_load looks a name up in the hash or reads the file's header into a new entry; the
 * pixels come later, in bm_lock, and go again through bm_unlock or bm_release. An animation takes
 * a run of slots, one for the whole and one for each frame, all sharing one pixel block. Instances
 * are separate clocks on an animation with handles of their own. All state sits in the global bm,
 * set up by bm_init, which bm_load and bm_create call when needed.
 */
#include "ksdk/bmpman/bmpman.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ksdk/bmpman/anim.h"
#include "ksdk/bmpman/kbm.h"
#include "ksdk/bmpman/m2v.h"
#include "ksdk/bmpman/pcxutils.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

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
	// Palette pixels land here, and so does any format not listed, so the result is never 0.
	default:
		return 1;
	}
}

int bm_bits_per_pixel(int format)
{
	return bm_bytes_per_pixel(format) * 8;
}

bool bm_format_has_alpha(int format)
{
	return format == BM_FORMAT_4444 || format == BM_FORMAT_1555 || format == BM_FORMAT_8888;
}

// Sides halve down to 1 and stay there: 8 x 4 with 3 levels is 32 + 8 + 2 = 42 pixels.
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

int bm_get_type(const char *name)
{
	if (!name)
		return BM_TYPE_NONE;
	const char *dot = std::strrchr(name, '.');
	// With no extension, the reserved user name is the one name that has a type.
	if (!dot)
		return cstr_compare_nocase(name, BM_USER_NAME) == 0 ? BM_TYPE_USER : BM_TYPE_NONE;
	const char *ext = dot + 1;
	if (cstr_compare_nocase(ext, "pcx") == 0)
		return BM_TYPE_PCX;
	if (cstr_compare_nocase(ext, "tga") == 0)
		return BM_TYPE_TGA;
	if (cstr_compare_nocase(ext, "kaf") == 0)
		return BM_TYPE_KAF;
	if (cstr_compare_nocase(ext, "kbm") == 0)
		return BM_TYPE_KBM;
	if (cstr_compare_nocase(ext, "m2v") == 0)
		return BM_TYPE_M2V;
	return BM_TYPE_NONE;
}

// Rotates by 6 bits and mixes in each character in lower case, so names that differ in ASCII case
// share a hash: "AB" and "ab" both give 6178. The result is 0 or more for a name, which leaves -1
// to mean not hashed.
int bm_hash_name(const char *name)
{
	if (!name)
		return -1;
	uint32_t h = 0;
	for (const char *p = name; *p; p++) {
		// Signed on every platform, so characters above 127 hash alike whether plain char is
		// signed or not.
		int8_t c = int8_t(*p);
		if (c >= 'A' && c <= 'Z')
			c = int8_t(c - 'A' + 'a');
		h = (h << 6 | h >> 26) ^ uint32_t(int32_t(c));
	}
	int32_t s = int32_t(h);
	// The absolute value of the most negative int is itself; keep it in range.
	if (s == INT32_MIN)
		return INT32_MAX;
	return s < 0 ? -s : s;
}

namespace {

// One player of an animation. A handle of -1 marks a free record; start is the game time in
// milliseconds at which frame 0 would have been shown.
struct AnimInstance {
	int slot; // the animation entry
	AnimInstance *next, *prev;
	int handle;
	float rate;
	int mode;
	uint8_t start_frame;
	int state; // 0 not started, 1 running, 2 ended
	int start;
};

// A circular doubly linked list with its own head.
template <typename T> struct List {
	T head{};
	// An empty list is a head that points to itself, so adding and removing need no null tests.
	// Elements point back at the head, so a list with elements must not be copied or moved.
	void clear()
	{
		head.next = &head;
		head.prev = &head;
	}
	bool empty() const { return head.next == &head; }
	// The element must be on a list, as both neighbours are written through. Its own links are
	// null afterwards, so it cannot be unlinked twice.
	static void unlink(T *e)
	{
		e->prev->next = e->next;
		e->next->prev = e->prev;
		e->next = e->prev = nullptr;
	}
	void push_front(T *e)
	{
		e->next = head.next;
		e->prev = &head;
		head.next->prev = e;
		head.next = e;
	}
	void push_back(T *e)
	{
		e->prev = head.prev;
		e->next = &head;
		head.prev->next = e;
		head.prev = e;
	}
};

struct Manager {
	BitmapEntry *entries = nullptr;
	BitmapEntry **hash = nullptr;
	// The free list holds the slots that were released. The slots from fresh
	// up were never handed out: they are free too, and come before every
	// released slot, in slot order. Only the slots below cleared have been
	// written: the table stays untouched memory until a slot is looked at, so
	// start-up does not pay a page fault for every page of it.
	List<BitmapEntry> used, free;
	int fresh = 0;
	int cleared = 0;
	int serial = 1;
	AnimInstance *instances = nullptr;
	List<AnimInstance> used_instances, free_instances;
	int instance_serial = 1;
	uint8_t placeholder[BM_PLACEHOLDER_SIZE * BM_PLACEHOLDER_SIZE * 3] = {};
	int make_mips = 0;
	int resolution = 0;
	bool placeholder_made = false;
	bool initialised = false;
	bool exit_registered = false;
	bool dedicated = false;
	int used_count = 0;
	// The one placeholder every refused (too long) name gets.
	int refused_handle = -1;
};

Manager bm;

void fatal(int line, const char *format, const char *arg)
{
	char text[FILE_MAX_PATH + 128];
	std::snprintf(text, sizeof text, format, arg ? arg : "");
	console_fatal_error(__FILE__, line, text);
}

// Runs from 1 to BM_MAX_SERIAL and starts again at 1. As 0 is never given, every bitmap handle is
// at least BM_MAX_BITMAPS and differs from a bare slot number.
int next_serial()
{
	int s = bm.serial;
	bm.serial = bm.serial >= BM_MAX_SERIAL ? 1 : bm.serial + 1;
	return s;
}

bool is_instance(int handle)
{
	// The sign is tested first because -1 has every bit set and would pass for an instance.
	return handle >= 0 && (handle & BM_INSTANCE_BIT) != 0;
}

AnimInstance *instance_of(int handle)
{
	if (!bm.initialised || !is_instance(handle))
		return nullptr;
	// Takes the slot from the handle without comparing serials; callers test the record's own
	// handle for -1. An instance handle must not be used after its release, as the record may
	// serve another player.
	return &bm.instances[(handle & ~BM_INSTANCE_BIT) % BM_MAX_ANIM_INSTANCES];
}

// The entry a plain handle names by its slot; null for none.
void clear_entry(BitmapEntry *e);

// The entry of a slot, cleared the first time any slot at or above it is
// looked at.
BitmapEntry &entry_at(int slot)
{
	// The table is allocated without being filled, so a slot must pass through here before its
	// fields are first read. Direct uses of bm.entries elsewhere rely on the slot having been
	// handed out or scanned already.
	for (; bm.cleared <= slot; bm.cleared++)
		clear_entry(&bm.entries[bm.cleared]);
	return bm.entries[slot];
}

BitmapEntry *slot_entry(int handle)
{
	if (!bm.initialised || handle < 0 || is_instance(handle))
		return nullptr;
	// The result may be an unused slot, whose handle is -1; used() tells the two apart.
	return &entry_at(handle % BM_MAX_BITMAPS);
}

int slot_of(const BitmapEntry *e)
{
	return int(e - bm.entries);
}

// The entry that stands for the bitmap as a whole: a frame's animation, an
// instance's animation.
BitmapEntry *whole_entry(int handle)
{
	if (AnimInstance *in = instance_of(handle))
		return in->handle == -1 ? nullptr : &bm.entries[in->slot];
	BitmapEntry *e = slot_entry(handle);
	// In a frame's entry, frames holds its number from 1, not a count. Frame 3 in slot 12
	// therefore leads back to slot 9, the animation.
	if (e && e->anim_kind == BM_FRAME && e->frames >= 1 && slot_of(e) - e->frames >= 0)
		return e - e->frames;
	return e;
}

// --- the name hash ---
// Open addressing with linear probing. A released entry's cell is removed
// (moving later cells of the same run back), so the cells in use never exceed
// the named entries, an empty cell always exists and every probe ends.

int home_cell(int hash)
{
	// The hash must not be negative, or the cell would be too. Callers skip entries whose hash is
	// -1.
	return hash % BM_HASH_CELLS;
}

void hash_insert(BitmapEntry *e)
{
	int i = home_cell(e->name_hash);
	for (int k = 0; k < BM_HASH_CELLS; k++, i = (i + 1) % BM_HASH_CELLS)
		if (!bm.hash[i]) {
			bm.hash[i] = e;
			return;
		}
	// Unreachable: at most BM_MAX_BITMAPS entries are named.
	console_fatal_error(__FILE__, __LINE__, "The bitmap name hash is full.");
}

void hash_remove(BitmapEntry *e)
{
	// User bitmaps and the refused-name placeholder were never put in the hash and keep -1.
	if (e->name_hash < 0)
		return;
	int i = home_cell(e->name_hash);
	int k = 0;
	for (; k < BM_HASH_CELLS && bm.hash[i] && bm.hash[i] != e; k++)
		i = (i + 1) % BM_HASH_CELLS;
	if (k == BM_HASH_CELLS || bm.hash[i] != e)
		return;
	bm.hash[i] = nullptr;
	// Close the gap: a later cell of the run whose home lies cyclically outside
	// (i, j] would no longer be reached past the hole.
	int j = i;
	// If cell 5 was emptied and cell 6 holds an entry whose home is 5, that entry moves to 5 and
	// the hole becomes 6. An entry in cell 7 with home 7 stays. The walk ends at the first empty
	// cell, where the run ends.
	for (k = 0; k < BM_HASH_CELLS; k++) {
		j = (j + 1) % BM_HASH_CELLS;
		BitmapEntry *m = bm.hash[j];
		if (!m)
			break;
		int h = home_cell(m->name_hash);
		bool reachable = i <= j ? (i < h && h <= j) : (i < h || h <= j);
		if (!reachable) {
			bm.hash[i] = m;
			bm.hash[j] = nullptr;
			i = j;
		}
	}
}

// Hashes the stored copy, so the hash always agrees with the text bm_find compares. Must come
// after clear_entry, which would wipe the hash while the cell still pointed here.
void set_name(BitmapEntry *e, const char *name)
{
	std::snprintf(e->name, sizeof e->name, "%s", name);
	e->name_hash = bm_hash_name(e->name);
	hash_insert(e);
}

// --- slots ---

void clear_entry(BitmapEntry *e)
{
	// The list links are not touched, so an entry may be cleared while it is on a list. The handle
	// is lost, so callers that keep the slot save it first and put it back. Pixels are dropped
	// without being freed.
	e->name[0] = 0;
	e->name_hash = -1;
	e->handle = -1;
	e->file_w = e->file_h = e->w = e->h = 0;
	e->pixel_count = 0;
	e->type = BM_TYPE_NONE;
	e->anim_kind = BM_SINGLE;
	e->format = 0;
	e->levels = e->file_levels = e->mip_files = e->frames = e->version = 0;
	e->pixels = nullptr;
	e->rate = 0.0f;
	e->palette = nullptr;
	e->lock_count = 0;
	e->user_byte = 0;
	e->data_size = 0;
	e->path_type = 0;
	e->resolution = 0;
}

// Takes untouched slots first, then the one released longest ago, which keeps a released slot idle
// as long as possible. The slot comes back from handle % BM_MAX_BITMAPS. The caller must set a
// type, or the entry still counts as unused.
BitmapEntry *alloc_slot()
{
	BitmapEntry *e;
	if (bm.fresh < BM_MAX_BITMAPS) {
		e = &entry_at(bm.fresh++);
	} else {
		if (bm.free.empty())
			console_fatal_error(__FILE__, __LINE__, "Too many bitmaps: every bitmap slot is in use.");
		e = bm.free.head.next;
		List<BitmapEntry>::unlink(e);
	}
	bm.used.push_front(e);
	e->handle = slot_of(e) + next_serial() * BM_MAX_BITMAPS;
	bm.used_count++;
	return e;
}

// n consecutive free slots under one serial, the first of the run returned.
BitmapEntry *alloc_run(int n)
{
	int run = 0;
	for (int s = 0; s < BM_MAX_BITMAPS; s++) {
		const BitmapEntry &at = entry_at(s);
		// Counts free neighbours and starts over at each slot in use. With n = 4 and the count
		// reaching 4 at slot 9, the run is slots 6 to 9.
		run = at.type == BM_TYPE_NONE && at.handle == -1 ? run + 1 : 0;
		if (run < n)
			continue;
		int first = s - n + 1;
		// One serial for the whole run makes its handles consecutive, which callers use: the
		// animation's handle + 1 is its first frame.
		int serial = next_serial();
		for (int i = first; i <= s; i++) {
			BitmapEntry *e = &bm.entries[i];
			// Every slot from fresh up is free, so a run that reaches past fresh
			// ends there; the slots below fresh are on the free list.
			if (i < bm.fresh)
				List<BitmapEntry>::unlink(e);
			bm.used.push_back(e);
			e->handle = serial * BM_MAX_BITMAPS + i;
			bm.used_count++;
		}
		// A run may begin below fresh and end above it, so fresh moves past its end but never
		// back.
		bm.fresh = std::max(bm.fresh, s + 1);
		return &bm.entries[first];
	}
	char text[96];
	std::snprintf(text, sizeof text, "Too many bitmaps: no run of %d free bitmap slots for an animation.", n);
	console_fatal_error(__FILE__, __LINE__, text);
}

void free_slot(BitmapEntry *e)
{
	if (e->handle == -1)
		return;
	// The hash entry goes first, because clear_entry wipes the hash value needed to find its cell.
	// Pixels must already have been freed by the caller.
	hash_remove(e);
	clear_entry(e);
	List<BitmapEntry>::unlink(e);
	bm.free.push_back(e);
	bm.used_count--;
}

// --- texture resolution ---

void apply_texture_resolution(BitmapEntry *e, int level)
{
	// Only single images from files with more than one level and both sides above 16 are reduced.
	// A 256 x 128 image with 9 levels at level 2 becomes 64 x 32 with 7 levels. Sizes are worked
	// out from the file's, so a change can go either way.
	if (e->type == BM_TYPE_USER || e->anim_kind != BM_SINGLE || e->file_w <= 16 || e->file_h <= 16 ||
	    e->file_levels <= 1)
		return;
	// A reduction drops whole levels, so it never drops the last one: the
	// stored pixels must always hold what the loader writes.
	int effective = std::min(std::clamp(level, 0, 2), int(e->file_levels) - 1);
	// Without this, every call would report a texture change even when the size stays the same.
	if (effective == e->resolution)
		return;
	e->resolution = effective;
	e->w = uint16_t(e->file_w >> effective);
	e->h = uint16_t(e->file_h >> effective);
	e->levels = uint8_t(e->file_levels - effective);
	e->pixel_count = int32_t(bm_mip_pixel_count(e->w, e->h, e->levels));
	gr_texture_changed(e->handle);
}

// --- headers ---

struct Header {
	int w = 0, h = 0, format = 0;
	int levels = 1, mip_files = 1, frames = 1, fps = 0, data_size = -1, version = 1;
};

bool is_pow2(int v)
{
	return v > 0 && (v & (v - 1)) == 0;
}

// Levels of a TGA made when building: the first halving gives 2, each further
// halving while the larger side is above 1 adds one.
int tga_level_count(int w, int h)
{
	// The count includes the full size: 8 x 8 gives 4 levels, with sides 8, 4, 2 and 1.
	w = std::max(1, w / 2);
	h = std::max(1, h / 2);
	int n = 2;
	while (std::max(w, h) > 1) {
		w = std::max(1, w / 2);
		h = std::max(1, h / 2);
		n++;
	}
	return n;
}

// The name up to its first '.'.
void base_name(char *out, size_t size, const char *name)
{
	// Cuts at the first dot, while bm_get_type goes by the last: "a.b.tga" has the base "a", so
	// its first level file is "a-mip1.tga".
	size_t n = std::strcspn(name, ".");
	std::snprintf(out, size, "%.*s", int(std::min(n, size - 1)), name);
}

bool mip_file_name(char *out, size_t size, const char *name, int k)
{
	char base[FILE_MAX_PATH];
	base_name(base, sizeof base, name);
	int n = std::snprintf(out, size, "%s-mip%d.tga", base, k);
	// A name longer than 40 characters counts as no level file.
	return n > 0 && n <= 40 && size_t(n) < size;
}

// Counts the image itself as 1 and stops at the first level that is missing or has another size or
// depth, so the files found cover the levels from 0 without a gap.
int count_mip_files(const char *name, int w, int h, int depth, int path_type, int levels)
{
	int files = 1;
	for (int k = 1; k < levels; k++) {
		w /= 2;
		h /= 2;
		// A level file is looked for only while both sides are at least 1: for 16 x 4 that means 8
		// x 2 and 4 x 1. Smaller levels are made by averaging.
		if (w < 1 || h < 1)
			break;
		char mip[FILE_MAX_PATH];
		if (!mip_file_name(mip, sizeof mip, name, k))
			break;
		int fw, fh, fd;
		if (tga_read_header(mip, &fw, &fh, &fd, path_type) != 0 || fw != w || fh != h || fd != depth)
			break;
		files++;
	}
	return files;
}

// Returns the type, or 0 for a file that cannot be used, which load turns into a placeholder. A
// .pcx that cannot be read and a name of unknown type are fatal instead.
int read_header(const char *name, int path_type, Header *out)
{
	Header hd;
	int type = bm_get_type(name);
	switch (type) {
	case BM_TYPE_PCX: {
		int bits = 0;
		if (pcx_read_header(name, &hd.w, &hd.h, &bits, nullptr, path_type) != PCX_ERROR_NONE)
			fatal(__LINE__, "Could not open file: %s", name);
		hd.format = BM_FORMAT_PAL8;
		break;
	}
	case BM_TYPE_TGA: {
		int depth = 0;
		if (tga_read_header(name, &hd.w, &hd.h, &depth, path_type) != 0)
			return 0;
		hd.format = depth == 8 ? BM_FORMAT_PAL8 : depth == 16 ? BM_FORMAT_1555 : depth == 24 ? BM_FORMAT_888
			  : depth == 32 ? BM_FORMAT_8888 : BM_FORMAT_NONE;
		// Only power-of-two images up to 256 a side get more levels, and only while make_mips is
		// on, which bm_load may switch off for one call.
		if (bm.make_mips && is_pow2(hd.w) && is_pow2(hd.h) && hd.w <= 256 && hd.h <= 256) {
			hd.levels = tga_level_count(hd.w, hd.h);
			hd.mip_files = count_mip_files(name, hd.w, hd.h, depth, path_type, hd.levels);
		}
		break;
	}
	case BM_TYPE_USER:
		*out = hd;
		return BM_TYPE_USER;
	case BM_TYPE_KAF: {
		// Just the header is read here. Anim::open searches every path type, so path_type has no
		// effect on a .kaf.
		Anim anim;
		if (anim.open(name, 0) != 0)
			return 0;
		const KafHeader &k = anim.header();
		hd.w = k.width;
		hd.h = k.height;
		hd.frames = k.frames;
		hd.fps = k.fps;
		hd.format = k.format;
		break;
	}
	case BM_TYPE_KBM:
		if (!bm_read_kbm_header(name, &hd.w, &hd.h, &hd.format, &hd.frames, &hd.levels, &hd.fps, &hd.version,
					path_type))
			return 0;
		break;
	case BM_TYPE_M2V:
		hd.data_size = m2v_read_size(name, &hd.w, &hd.h);
		if (hd.data_size <= 0)
			return 0;
		hd.format = BM_FORMAT_1555;
		break;
	default:
		fatal(__LINE__, "Cannot determine bitmap type in bm_read_header for file %s", name);
	}
	*out = hd;
	return type;
}

// --- making bitmaps ---

BitmapEntry *create_user(int format, int w, int h)
{
	BitmapEntry *e = alloc_slot();
	// clear_entry wipes the handle alloc_slot just gave, so it is saved and put back.
	int handle = e->handle;
	clear_entry(e);
	e->handle = handle;
	// Written without entering the hash: all user bitmaps share this name, and bm_find must not
	// return one of them.
	std::snprintf(e->name, sizeof e->name, "%s", BM_USER_NAME);
	e->type = BM_TYPE_USER;
	e->anim_kind = BM_SINGLE;
	e->format = format;
	e->w = e->file_w = uint16_t(std::clamp(w, 0, 65535));
	e->h = e->file_h = uint16_t(std::clamp(h, 0, 65535));
	e->levels = e->file_levels = 1;
	e->mip_files = 1;
	e->frames = 1;
	e->version = 0;
	e->pixel_count = int32_t(std::min<long long>((long long)e->w * e->h, INT32_MAX));
	e->data_size = int32_t(std::min<long long>((long long)e->pixel_count * bm_bytes_per_pixel(format), INT32_MAX));
	e->path_type = PATH_TYPE_SEARCH_ALL;
	return e;
}

// The placeholder's pixels are the shared grid, so its texture is filled from
// them whenever it is (re)built, like any image's: at its first draw rather
// than at the load, and again after a level change has released it.
int make_placeholder(const char *name, bool in_hash)
{
	bm.placeholder_made = true;
	BitmapEntry *e = create_user(BM_FORMAT_888, BM_PLACEHOLDER_SIZE, BM_PLACEHOLDER_SIZE);
	e->pixels = bm.placeholder;
	// The name asked for goes into the hash, so asking again for a bad file returns this
	// placeholder without reading the file again. Any name other than BM_USER_NAME is also what
	// bm_is_placeholder goes by.
	if (in_hash)
		set_name(e, name);
	else
		std::snprintf(e->name, sizeof e->name, "%s", name);
	return e->handle;
}

// Loads name whose length has been checked.
int load(const char *name, int path_type)
{
	int found = bm_find(name);
	if (found != -1)
		return found;

	// A dedicated run reads no image files: each name gets an entry of its own with a size but no
	// pixels.
	if (bm.dedicated) {
		BitmapEntry *e = create_user(BM_FORMAT_888, BM_PLACEHOLDER_SIZE, BM_PLACEHOLDER_SIZE);
		set_name(e, name);
		return e->handle;
	}

	char file[BM_NAME_SIZE];
	std::snprintf(file, sizeof file, "%s", name);
	// A .kbm of the same base name is preferred to a .tga. Its entry is stored under the .kbm
	// name, so a later request for the .tga misses the first search and finds it here.
	if (bm_get_type(name) == BM_TYPE_TGA) {
		char kbm[FILE_MAX_PATH];
		const char *dot = std::strrchr(name, '.');
		std::snprintf(kbm, sizeof kbm, "%.*s.kbm", int(dot - name), name);
		const size_t n = std::strlen(kbm);
		if (n < sizeof file) {
			int h = bm_find(kbm);
			if (h != -1)
				return h;
			FileHandle probe;
			if (file_locate(&probe, kbm, path_type))
				std::memcpy(file, kbm, n + 1);
		}
	}

	Header hd;
	int type = read_header(file, path_type, &hd);
	// .m2v streams are never decoded: their bitmap shows the placeholder.
	if (type == 0 || type == BM_TYPE_USER || type == BM_TYPE_M2V)
		return make_placeholder(name, true);

	int frames = std::clamp(hd.frames, 1, BM_MAX_FRAMES);
	// An animation needs one slot more than it has frames: the whole entry comes first, then the
	// frames in order.
	BitmapEntry *e = frames == 1 ? alloc_slot() : alloc_run(frames + 1);
	const int handle = e->handle;
	clear_entry(e);
	e->handle = handle;
	e->type = type;
	e->anim_kind = frames == 1 ? BM_SINGLE : BM_ANIMATION;
	e->format = hd.format;
	e->version = uint8_t(hd.version);
	set_name(e, file);
	e->frames = uint8_t(frames);
	// Frames per millisecond, to multiply straight with the game clock: 15 per second is stored as
	// 0.015.
	e->rate = float(hd.fps) * 0.001f;
	e->file_w = e->w = uint16_t(hd.w);
	e->file_h = e->h = uint16_t(hd.h);
	e->file_levels = e->levels = uint8_t(std::clamp(hd.levels, 1, 255));
	e->mip_files = uint8_t(std::clamp(hd.mip_files, 1, int(e->file_levels)));
	e->pixel_count = int32_t(bm_mip_pixel_count(e->w, e->h, e->levels));
	e->user_byte = 0;
	e->path_type = path_type;
	e->resolution = 0;
	// Worked out before any reduction, and apply_texture_resolution leaves it alone, so it remains
	// the size at full resolution.
	e->data_size = type == BM_TYPE_M2V ? hd.data_size
					   : int32_t((long long)bm_bytes_per_pixel(e->format) * e->pixel_count);
	apply_texture_resolution(e, bm.resolution);

	// Frame entries copy the sizes and format but get no name, so a search by name leads to the
	// whole animation.
	for (int i = 1; i <= frames && frames > 1; i++) {
		BitmapEntry *f = e + i;
		const int fh = f->handle;
		clear_entry(f);
		f->handle = fh;
		f->type = type;
		f->anim_kind = BM_FRAME;
		f->format = e->format;
		f->file_w = f->w = e->w;
		f->file_h = f->h = e->h;
		f->file_levels = f->levels = e->levels;
		f->mip_files = e->mip_files;
		f->pixel_count = e->pixel_count;
		// The frame's number from 1, which is also its distance from the animation's entry.
		f->frames = uint8_t(i);
		f->version = e->version;
		f->rate = e->rate;
		f->path_type = path_type;
		f->data_size = e->data_size;
	}
	return handle;
}

// --- pixels ---

uint8_t *alloc_bytes(long long n)
{
	// Zero, negative and oversized requests give null, the same as running out of memory, and
	// callers treat them all as a failed load.
	if (n <= 0 || (unsigned long long)n > BM_MAX_FILE_BYTES)
		return nullptr;
	return static_cast<uint8_t *>(std::malloc(size_t(n)));
}

// A user bitmap owns no pixels (a placeholder's are the shared grid).
void free_single(BitmapEntry *e)
{
	if (e->type == BM_TYPE_USER)
		return;
	std::free(e->pixels);
	std::free(e->palette);
	e->pixels = nullptr;
	e->palette = nullptr;
}

// One level made from the one before it: each channel the average of a 2 x 2
// block. Sides of 1 repeat their only row or column.
void make_level(const uint8_t *src, int sw, int sh, uint8_t *dst, int dw, int dh, int format)
{
	const int bpp = bm_bytes_per_pixel(format);
	// Coordinates past the edge are pulled back to the last row or column, so a source side of 1
	// is read twice.
	auto px = [&](int x, int y) {
		return src + (size_t(std::min(y, sh - 1)) * size_t(sw) + size_t(std::min(x, sw - 1))) * size_t(bpp);
	};
	auto rd16 = [](const uint8_t *p) { return unsigned(p[0] | p[1] << 8); };
	for (int y = 0; y < dh; y++)
		for (int x = 0; x < dw; x++) {
			const uint8_t *q[4] = {px(2 * x, 2 * y), px(2 * x + 1, 2 * y), px(2 * x, 2 * y + 1),
					       px(2 * x + 1, 2 * y + 1)};
			uint8_t *d = dst + (size_t(y) * size_t(dw) + size_t(x)) * size_t(bpp);
			switch (format) {
			case BM_FORMAT_565:
			case BM_FORMAT_1555: {
				const bool is565 = format == BM_FORMAT_565;
				const int gbits = is565 ? 6 : 5;
				unsigned r = 0, g = 0, b = 0, a = 0;
				for (const uint8_t *p : q) {
					unsigned v = rd16(p);
					r += v >> (is565 ? 11 : 10) & 31;
					g += v >> 5 & ((1u << gbits) - 1);
					b += v & 31;
					// Counts the opaque pixels among the four; two are enough for the made pixel.
					a += v >> 15 & 1;
				}
				unsigned v = (r >> 2) << (is565 ? 11 : 10) | (g >> 2) << 5 | (b >> 2);
				// A made 1555 pixel is opaque when most of its four were.
				if (!is565 && a >= 2)
					v |= 0x8000;
				d[0] = uint8_t(v);
				d[1] = uint8_t(v >> 8);
				break;
			}
			case BM_FORMAT_888:
			case BM_FORMAT_8888:
				for (int c = 0; c < bpp; c++)
					d[c] = uint8_t((q[0][c] + q[1][c] + q[2][c] + q[3][c]) >> 2);
				break;
			default:
				// There is no averaging for the other formats. For palette pixels the mean of two
				// indexes would be an unrelated colour, so the level is filled with 0xFF.
				std::memset(d, 0xFF, size_t(bpp));
				break;
			}
		}
	if (format == BM_FORMAT_8888) {
		// The whole border of a made level takes the alpha of the source's first pixel, so
		// averaging does not change the alpha along the edges.
		const uint8_t edge = src[3];
		for (int y = 0; y < dh; y++)
			for (int x = 0; x < dw; x++)
				if (y == 0 || y == dh - 1 || x == 0 || x == dw - 1)
					dst[(size_t(y) * size_t(dw) + size_t(x)) * 4 + 3] = edge;
	}
}

// A TGA with its levels: files where they exist, made by averaging beyond
// them; the levels above the entry's resolution are only read or made when
// the next one needs them.
bool load_tga(BitmapEntry *e)
{
	// Settles the size before the buffer is allocated: pixel_count must match the levels written
	// below.
	apply_texture_resolution(e, bm.resolution);
	const int bpp = bm_bytes_per_pixel(e->format);
	const long long bytes = (long long)e->pixel_count * bpp;
	e->pixels = alloc_bytes(bytes);
	if (e->format == BM_FORMAT_PAL8)
		e->palette = static_cast<uint8_t *>(std::calloc(BM_PALETTE_BYTES, 1));
	if (!e->pixels || (e->format == BM_FORMAT_PAL8 && !e->palette))
		return false;

	// One level at full size is read straight into the entry, with no copies between.
	if (e->levels <= 1 && e->resolution == 0) {
		int w, h, d;
		return tga_read_level(e->name, e->pixels, size_t(bytes), &w, &h, &d, e->palette, e->path_type) == 0 &&
		       w == e->file_w && h == e->file_h;
	}

	const int skip = e->resolution;
	std::vector<uint8_t> prev, cur;
	int pw = 0, ph = 0;
	size_t offset = 0;
	int w = e->file_w, h = e->file_h;
	for (int i = 0; i < e->file_levels; i++) {
		const size_t level_bytes = size_t(w) * size_t(h) * size_t(bpp);
		// At resolution 2 with three files, levels 0 and 1 are passed over and level 2 is read.
		// With one file, level 0 is read and level 1 is made, though neither is stored, because
		// level 2 is made from them. An empty prev marks that there is nothing to average from.
		if (i < skip && i + 1 < e->mip_files) {
			prev.clear();
		} else {
			cur.assign(level_bytes, 0);
			if (i < e->mip_files) {
				char mip[FILE_MAX_PATH];
				const char *file = e->name;
				if (i > 0) {
					if (!mip_file_name(mip, sizeof mip, e->name, i))
						return false;
					file = mip;
				}
				int fw, fh, fd;
				if (tga_read_level(file, cur.data(), cur.size(), &fw, &fh, &fd, e->palette, e->path_type) != 0 ||
				    fw != w || fh != h)
					return false;
			} else {
				if (prev.empty())
					return false;
				make_level(prev.data(), pw, ph, cur.data(), w, h, e->format);
				// For images that are not square, the 1 x 1 level is the first pixel of the level
				// before it, not an average.
				if (w == 1 && h == 1 && e->file_w != e->file_h)
					std::memcpy(cur.data(), prev.data(), size_t(bpp));
			}
			if (i >= skip) {
				if (offset + level_bytes > size_t(bytes))
					return false;
				std::memcpy(e->pixels + offset, cur.data(), level_bytes);
				offset += level_bytes;
			}
			// The level just finished becomes the source of the next one, and the old buffer is
			// used again.
			prev.swap(cur);
		}
		pw = w;
		ph = h;
		w = std::max(1, w / 2);
		h = std::max(1, h / 2);
	}
	// Success means the levels filled the buffer exactly, since malloc leaves unwritten bytes
	// undefined.
	return offset == size_t(bytes);
}

bool load_single(BitmapEntry *e)
{
	// Existing pixels are dropped first, so locking a single image again reads the file again and
	// ends the pointers given out before.
	free_single(e);
	const int bpp = bm_bytes_per_pixel(e->format);
	bool ok = false;
	switch (e->type) {
	case BM_TYPE_PCX: {
		const size_t n = size_t(e->pixel_count);
		e->pixels = alloc_bytes((long long)n);
		e->palette = static_cast<uint8_t *>(std::calloc(BM_PALETTE_BYTES, 1));
		int w = 0, h = 0, bits = 0;
		// The header is read once more because the buffer was sized from the entry; a file whose
		// size has changed since the load is refused.
		ok = e->pixels && e->palette &&
		     pcx_read_header(e->name, &w, &h, &bits, nullptr, e->path_type) == PCX_ERROR_NONE &&
		     w == e->file_w && h == e->file_h &&
		     pcx_read_pixels(e->name, e->pixels, n, e->palette, e->path_type) == PCX_ERROR_NONE;
		break;
	}
	case BM_TYPE_TGA:
		ok = load_tga(e);
		break;
	case BM_TYPE_KAF: {
		Anim anim;
		const size_t n = size_t(e->pixel_count) * size_t(bpp);
		e->pixels = alloc_bytes((long long)n);
		if (e->format == BM_FORMAT_PAL8)
			e->palette = static_cast<uint8_t *>(std::calloc(BM_PALETTE_BYTES, 1));
		ok = e->pixels && (e->format != BM_FORMAT_PAL8 || e->palette) && anim.open(e->name, 0) == 0 &&
		     anim.header().width == e->file_w && anim.header().height == e->file_h &&
		     anim.header().format == e->format && anim.read_frame(0, e->pixels, n, e->palette) >= 0;
		break;
	}
	case BM_TYPE_KBM:
		e->pixels = alloc_bytes((long long)e->pixel_count * bpp);
		ok = e->pixels && bm_read_kbm_image(e->name, e->path_type, e->resolution, e->pixels, e->pixel_count) == 0;
		break;
	default:
		break;
	}
	// Frees whatever was allocated before the failure, so an entry never keeps half-read pixels.
	if (!ok)
		free_single(e);
	return ok;
}

// Every frame of an animation into one block shared by its frame entries.
bool load_frames(BitmapEntry *a)
{
	const int n = a->frames;
	const int bpp = bm_bytes_per_pixel(a->format);
	const size_t frame_bytes = size_t(a->pixel_count) * size_t(bpp);
	uint8_t *block = alloc_bytes((long long)frame_bytes * n);
	uint8_t *palettes = nullptr;
	bool ok = block != nullptr;
	if (ok && a->type == BM_TYPE_KBM) {
		ok = bm_read_kbm_frames(a->name, a->path_type, block, a->pixel_count) == 0;
	} else if (ok && a->type == BM_TYPE_KAF) {
		if (a->format == BM_FORMAT_PAL8) {
			palettes = static_cast<uint8_t *>(std::calloc(size_t(n), BM_PALETTE_BYTES));
			ok = palettes != nullptr;
		}
		Anim anim;
		// The file must still match the entries made at load, down to the frame count, since the
		// block and the run of slots were sized from it.
		ok = ok && anim.open(a->name, 0) == 0 && anim.header().width == a->file_w &&
		     anim.header().height == a->file_h && anim.header().format == a->format && anim.header().frames == n;
		for (int i = 0; ok && i < n; i++)
			ok = anim.read_frame(i, block + size_t(i) * frame_bytes, frame_bytes,
					     palettes ? palettes + size_t(i) * BM_PALETTE_BYTES : nullptr) >= 0;
	} else {
		ok = false;
	}
	if (!ok) {
		std::free(block);
		std::free(palettes);
		return false;
	}
	a->pixels = block;
	a->palette = palettes;
	// The animation's entry owns the block and palettes; frame entries just point into them and
	// must not free them.
	for (int i = 1; i <= n; i++) {
		a[i].pixels = block + size_t(i - 1) * frame_bytes;
		a[i].palette = palettes ? palettes + size_t(i - 1) * BM_PALETTE_BYTES : nullptr;
	}
	// Set to the frame count once, not raised by later locks: with 10 frames, the tenth unlock
	// frees the block.
	a->lock_count = uint8_t(n);
	return true;
}

void free_frames(BitmapEntry *a)
{
	std::free(a->pixels);
	std::free(a->palette);
	a->pixels = nullptr;
	a->palette = nullptr;
	// The frames' pointers lead into the block just freed, so they are cleared together with it.
	for (int i = 1; i <= a->frames; i++) {
		a[i].pixels = nullptr;
		a[i].palette = nullptr;
	}
	a->lock_count = 0;
}

// Frames per second back from the stored rate; the rate is a float, so the
// product may sit a hair above the whole number it came from.
int fps_of(float rate)
{
	// 15 frames per second comes back as about 15.0000006, which would round up to 16; taking
	// 0.001 off first gives 15. A product slightly below the whole number is still rounded up to
	// it.
	return int(std::ceil(double(rate) * 1000.0 - 1e-3));
}

bool used(const BitmapEntry *e)
{
	return e && e->handle != -1 && e->type != BM_TYPE_NONE;
}

// The entry of the frame to show now; null for none.
BitmapEntry *frame_entry(int handle)
{
	// Looking has an effect: the first query through an instance's handle starts its clock.
	int slot = bm_get_current_frame_slot(handle);
	return slot < 0 ? nullptr : &entry_at(slot);
}

} // namespace

// --- start and stop ---

void bm_init(bool dedicated)
{
	if (bm.initialised)
		return;
	bm.entries = new (std::nothrow) BitmapEntry[BM_MAX_BITMAPS];
	// The empty parentheses fill the hash with nulls, which probing needs. The entries are left
	// unfilled for entry_at to clear.
	bm.hash = new (std::nothrow) BitmapEntry *[BM_HASH_CELLS]();
	bm.instances = new (std::nothrow) AnimInstance[BM_MAX_ANIM_INSTANCES];
	if (!bm.entries || !bm.hash || !bm.instances)
		console_fatal_error(__FILE__, __LINE__, "Unable to allocate memory for bitmaps.");
	bm.used.clear();
	bm.free.clear();
	bm.fresh = 0;
	bm.cleared = 0;
	bm.used_instances.clear();
	bm.free_instances.clear();
	for (int i = 0; i < BM_MAX_ANIM_INSTANCES; i++) {
		AnimInstance &in = bm.instances[i];
		in = AnimInstance{};
		in.handle = -1;
		bm.free_instances.push_back(&in);
	}
	const int n = BM_PLACEHOLDER_SIZE;
	for (int r = 0; r < n; r++)
		for (int c = 0; c < n; c++) {
			uint8_t *p = bm.placeholder + (size_t(r) * n + size_t(c)) * 3;
			// A grid line on every eighth row and column, starting with row and column 0.
			const bool line = r % 8 == 0 || c % 8 == 0;
			p[0] = line ? 64 : 142;
			p[1] = line ? 64 : 121;
			p[2] = line ? 64 : 121;
		}
	bm.serial = 1;
	bm.instance_serial = 1;
	bm.make_mips = 0;
	bm.resolution = 0;
	bm.placeholder_made = false;
	bm.dedicated = dedicated;
	bm.used_count = 0;
	bm.refused_handle = -1;
	bm.initialised = true;
	if (!bm.exit_registered) {
		plat_atexit(bm_close);
		bm.exit_registered = true;
	}
}

void bm_close()
{
	if (!bm.initialised)
		return;
	// Freeing takes entries off the list, so the loop always works on the head. Frame entries own
	// no pixels, and only their slot is given back.
	while (!bm.used.empty()) {
		BitmapEntry *e = bm.used.head.next;
		if (e->anim_kind == BM_ANIMATION)
			free_frames(e);
		else if (e->anim_kind == BM_SINGLE)
			free_single(e);
		free_slot(e);
	}
	delete[] bm.entries;
	delete[] bm.hash;
	delete[] bm.instances;
	bm.entries = nullptr;
	bm.hash = nullptr;
	bm.instances = nullptr;
	bm.initialised = false;
	bm.exit_registered = false;
}

// --- loading ---

const char *bm_get_filename(int handle)
{
	// A frame or an instance gives its animation's name, and a placeholder the name that was asked
	// for. User bitmaps give null.
	const BitmapEntry *e = whole_entry(handle);
	if (!used(e) || !e->name[0] || cstr_compare_nocase(e->name, BM_USER_NAME) == 0)
		return nullptr;
	return e->name;
}

int bm_find(const char *name)
{
	if (!bm.initialised || !name)
		return -1;
	const int hash = bm_hash_name(name);
	int i = home_cell(hash);
	for (int k = 0; k < BM_HASH_CELLS; k++, i = (i + 1) % BM_HASH_CELLS) {
		const BitmapEntry *e = bm.hash[i];
		// An empty cell proves the name absent, because hash_remove leaves no holes inside a run.
		if (!e)
			return -1;
		if (e->name_hash == hash && cstr_compare_nocase(e->name, name) == 0)
			return e->handle;
	}
	return -1;
}

int bm_load(const char *name, int path_type, int allow_mips)
{
	if (!bm.initialised)
		bm_init();
	if (path_type == -1)
		path_type = PATH_TYPE_SEARCH_ALL;
	if (!name || !name[0] || std::strlen(name) >= size_t(BM_NAME_SIZE)) {
		// A name the record cannot hold is refused rather than cut, so it can
		// never be confused with another bitmap's shorter name.
		console_printf("Bitmap name too long or empty: %.64s\n", name ? name : "");
		BitmapEntry *r = slot_entry(bm.refused_handle);
		// The slot may have been released and reused, so the whole handle is compared before the
		// placeholder is given out again.
		if (!r || r->handle != bm.refused_handle)
			bm.refused_handle = make_placeholder(name ? name : "", false);
		return bm.refused_handle;
	}
	// read_header takes this switch from bm, so it is turned off around the load and then
	// restored. A bitmap that is already loaded keeps the levels it has.
	const int saved = bm.make_mips;
	if (!allow_mips)
		bm.make_mips = 0;
	const int handle = load(name, path_type);
	bm.make_mips = saved;
	return handle;
}

int bm_load_animation(const char *name, int *frames, int *fps, int path_type)
{
	const int handle = bm_load(name, path_type, 1);
	bm_get_anim_info(handle, frames, fps);
	return handle;
}

int bm_load_animation_first(const char *name, int *frames, int *fps)
{
	const int handle = bm_load_animation(name, frames, fps, PATH_TYPE_SEARCH_ALL);
	const BitmapEntry *e = slot_entry(handle);
	return e && e->anim_kind == BM_ANIMATION ? handle + 1 : handle;
}

int bm_get_anim_info(int handle, int *frames, int *fps)
{
	const BitmapEntry *e = slot_entry(handle);
	int whole = handle;
	// The first frame is accepted in place of the animation, since bm_load_animation_first hands
	// that out. Any other frame is reported as a still image: 1 frame, rate 0.
	if (used(e) && e->anim_kind == BM_FRAME && e->frames == 1) {
		whole = handle - 1;
		e = slot_entry(whole);
	}
	if (used(e) && e->anim_kind == BM_ANIMATION) {
		if (frames)
			*frames = e->frames;
		if (fps)
			*fps = fps_of(e->rate);
		return whole;
	}
	if (frames)
		*frames = 1;
	if (fps)
		*fps = 0;
	return handle;
}

int bm_get_anim_frames(int handle, float *seconds)
{
	const BitmapEntry *e = whole_entry(handle);
	if (e && e->anim_kind == BM_ANIMATION) {
		if (seconds)
			*seconds = e->rate > 0.0f ? float(e->frames) / e->rate * 0.001f : 0.0f;
		return e->frames;
	}
	if (seconds)
		*seconds = 1.0f;
	return 1;
}

// Makes no entry, but a .pcx that cannot be read or an unknown extension is still fatal, as in
// read_header.
bool bm_get_header(const char *name, int *width, int *height)
{
	if (!name || !name[0] || std::strlen(name) >= size_t(FILE_MAX_PATH))
		return false;
	Header hd;
	int type = read_header(name, PATH_TYPE_SEARCH_ALL, &hd);
	if (type == 0 || hd.format == BM_FORMAT_NONE)
		return false;
	if (width)
		*width = hd.w;
	if (height)
		*height = hd.h;
	return true;
}

int bm_create(int format, int width, int height)
{
	if (!bm.initialised)
		bm_init();
	return create_user(format, width, height)->handle;
}

void bm_release(int handle)
{
	// Releasing an instance ends that player alone; the animation and its pixels stay.
	if (AnimInstance *in = instance_of(handle)) {
		if (in->handle == -1)
			return;
		in->handle = -1;
		List<AnimInstance>::unlink(in);
		bm.free_instances.push_back(in);
		return;
	}
	BitmapEntry *e = slot_entry(handle);
	// A frame belongs to its animation's run and goes with it.
	if (!used(e) || e->anim_kind == BM_FRAME)
		return;
	if (bm.refused_handle == e->handle)
		bm.refused_handle = -1;
	// Pixels still held would be lost with the slot.
	if (e->anim_kind == BM_ANIMATION) {
		free_frames(e);
		// The count is read from the animation's entry, so that entry is released last, after its
		// frames.
		for (int i = e->frames; i >= 1; i--)
			free_slot(e + i);
	} else {
		free_single(e);
	}
	free_slot(e);
}

// --- pixels ---

int bm_lock(int handle, uint8_t **pixels, uint8_t **palette)
{
	if (pixels)
		*pixels = nullptr;
	if (palette)
		*palette = nullptr;
	BitmapEntry *e = frame_entry(handle);
	if (!used(e))
		return 0;
	bool ok = true;
	switch (e->type) {
	case BM_TYPE_USER:
		break;
	case BM_TYPE_PCX:
	case BM_TYPE_TGA:
	case BM_TYPE_KAF:
	case BM_TYPE_KBM:
		if (e->anim_kind == BM_FRAME) {
			BitmapEntry *a = e - e->frames;
			// The first frame locked loads all of them; the others find the block already there.
			if (!a->pixels)
				ok = load_frames(a);
		} else {
			ok = load_single(e);
		}
		break;
	case BM_TYPE_M2V:
		ok = false;
		break;
	default:
		console_fatal_error(__FILE__, __LINE__, "Unsupported type in bm_lock");
	}
	if (!ok)
		return 0;
	if (pixels)
		*pixels = e->pixels;
	if (palette)
		*palette = e->palette;
	return e->format;
}

void bm_unlock(int handle)
{
	bm_free_pixels(handle, false);
}

void bm_free_pixels(int handle, bool force)
{
	BitmapEntry *e = is_instance(handle) ? whole_entry(handle) : slot_entry(handle);
	if (!used(e))
		return;
	if (e->anim_kind == BM_SINGLE) {
		// A placeholder keeps its pixels, as all placeholders share one grid.
		if (e->type != BM_TYPE_USER)
			free_single(e);
		return;
	}
	BitmapEntry *a = e->anim_kind == BM_FRAME ? e - e->frames : e;
	if (!a->pixels)
		return;
	// Each call without force uses up one of the locks set by load_frames, whichever frame it
	// names. With force the block goes at once, and pointers into it held for other frames end
	// too.
	if (!force) {
		if (a->lock_count > 0)
			a->lock_count--;
		if (a->lock_count > 0)
			return;
	}
	free_frames(a);
}

// --- queries ---

void bm_get_size(int handle, int *width, int *height)
{
	const BitmapEntry *e = frame_entry(handle);
	const bool ok = used(e);
	if (width)
		*width = ok ? e->w : 0;
	if (height)
		*height = ok ? e->h : 0;
}

void bm_get_info(int handle, int *width, int *height, int *pixel_count, int *levels)
{
	const BitmapEntry *e = frame_entry(handle);
	const bool ok = used(e);
	if (width)
		*width = ok ? e->w : 0;
	if (height)
		*height = ok ? e->h : 0;
	if (pixel_count)
		*pixel_count = ok ? e->pixel_count : 0;
	if (levels)
		*levels = ok ? e->levels : 0;
}

int bm_get_format(int handle)
{
	const BitmapEntry *e = frame_entry(handle);
	return used(e) ? e->format : 0;
}

bool bm_has_alpha(int handle)
{
	return bm_format_has_alpha(bm_get_format(handle));
}

// The pointer may lead to a slot not in use, so the caller has to look at its handle or type.
// Changes made through a frame or an instance reach the whole animation.
BitmapEntry *bm_get_entry(int handle)
{
	return whole_entry(handle);
}

int bm_get_user_byte(int handle)
{
	const BitmapEntry *e = whole_entry(handle);
	return e ? e->user_byte : 0;
}

void bm_set_user_byte(int handle, int value)
{
	if (BitmapEntry *e = whole_entry(handle))
		e->user_byte = uint8_t(value);
}

int bm_anim_frame_at_time(int slot, int start, float rate, int mode)
{
	if (!bm.initialised || slot < 0 || slot >= BM_MAX_BITMAPS)
		return -1;
	const int n = entry_at(slot).frames;
	if (n < 1)
		return slot;
	// Unsigned subtraction stays right when the millisecond clock wraps around.
	const uint32_t elapsed = uint32_t(game_ms_total) - uint32_t(start);
	double t = std::trunc(double(float(elapsed) * rate));
	// A rate of 0 (or a negative speed) holds the first frame.
	if (!(t > 0.0))
		t = 0.0;
	// Capped before the cast, since converting a double too large for the integer is undefined.
	const long long f = t < 9.0e15 ? (long long)t : 9000000000000000LL;
	if (f < n)
		return slot + 1 + int(f);
	switch (mode) {
	case BM_ANIM_ONCE:
		return -1;
	// Every second pass runs backward. With 4 frames, count 5 is in pass 1 with k = 1 and gives
	// slot + 3. The end frames are shown twice: counts 3 and 4 both give slot + 4.
	case BM_ANIM_PINGPONG: {
		const int k = int(f % n);
		return (f / n) % 2 == 0 ? slot + 1 + k : slot + n - k;
	}
	default:
		return slot + 1 + int(f % n);
	}
}

int bm_get_current_frame_slot(int handle)
{
	if (!bm.initialised || handle < 0)
		return -1;
	if (AnimInstance *in = instance_of(handle)) {
		if (in->handle == -1 || in->state == 2)
			return -1;
		// The clock starts at the first look, not when the instance is made. The start is set back
		// by the time the start frame needs: frame 3 at 0.015 per millisecond means 200 ms ago.
		if (in->state == 0) {
			in->state = 1;
			// Rounded up: the float rate may put the exact moment a hair below
			// the start frame's, which would show the frame before it.
			const double offset = in->rate > 0.0f ? std::ceil(1.0 / double(in->rate) * in->start_frame) : 0.0;
			in->start = int(uint32_t(game_ms_total) - uint32_t(offset < 4.0e9 ? offset : 0.0));
		}
		const int s = bm_anim_frame_at_time(in->slot, in->start, in->rate, in->mode);
		// Once ended, the instance answers -1 from then on, even though its handle is still taken.
		if (s == -1)
			in->state = 2;
		return s;
	}
	const BitmapEntry *e = slot_entry(handle);
	// A plain animation handle counts from game time 0, so everyone drawing it sees the same
	// frame.
	if (e->anim_kind == BM_ANIMATION && e->type != BM_TYPE_NONE)
		return bm_anim_frame_at_time(slot_of(e), 0, e->rate, BM_ANIM_LOOP);
	return slot_of(e);
}

int bm_get_slot_handle(int slot)
{
	if (!bm.initialised || slot < 0 || slot >= BM_MAX_BITMAPS)
		return -1;
	return entry_at(slot).handle;
}

int bm_get_make_mips()
{
	return bm.make_mips;
}

void bm_set_make_mips(int on)
{
	bm.make_mips = on;
}

void bm_set_texture_resolution(int level)
{
	if (level == bm.resolution)
		return;
	bm.resolution = level;
	if (!bm.initialised)
		return;
	// The level is kept as given and limited for each entry in turn. Animations and user bitmaps
	// are passed over there.
	for (BitmapEntry *e = bm.used.head.next; e != &bm.used.head; e = e->next)
		apply_texture_resolution(e, level);
}

int bm_get_texture_resolution()
{
	return bm.resolution;
}

void bm_clear_bitmap(int handle)
{
	int w = 0, h = 0;
	bm_get_size(handle, &w, &h);
	const int sw = gr_screen.max_tex_w, sh = gr_screen.max_tex_h;
	if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
		return;
	// Rounds up in both directions: 256 x 300 with textures of at most 256 a side needs 2
	// sections.
	const int sections = ((h - 1) / sh + 1) * ((w - 1) / sw + 1);
	for (int i = 0; i < sections; i++) {
		GrLock lock{};
		if (!gr_lock(handle, i, &lock, 2))
			continue;
		// Clears by pitch rather than width, so any padding at the end of the rows is cleared too.
		std::memset(lock.data, 0, size_t(lock.pitch) * size_t(lock.h));
		gr_unlock(&lock);
	}
}

// A bitmap that is not an animation comes back as the same handle, so the caller can draw the
// result either way. -1 means all instances are taken.
int bm_start_anim_instance(int handle, float speed, int start_frame, int mode)
{
	BitmapEntry *a = whole_entry(handle);
	if (!used(a) || a->anim_kind != BM_ANIMATION)
		return handle;
	if (bm.free_instances.empty()) {
		console_printf("No free animation instance for %s\n", a->name);
		return -1;
	}
	AnimInstance *in = bm.free_instances.head.next;
	List<AnimInstance>::unlink(in);
	bm.used_instances.push_front(in);
	const int index = int(in - bm.instances);
	in->handle = (index + bm.instance_serial * BM_MAX_ANIM_INSTANCES) | BM_INSTANCE_BIT;
	bm.instance_serial = bm.instance_serial >= BM_MAX_INSTANCE_SERIAL ? 1 : bm.instance_serial + 1;
	in->slot = slot_of(a);
	// Speed scales the rate: 2 on an animation of 15 per second gives 0.03 frames per millisecond.
	in->rate = speed * a->rate;
	in->mode = mode;
	in->start_frame = uint8_t(std::clamp(start_frame, 0, 255));
	in->state = 0;
	in->start = 0;
	return in->handle;
}

void bm_level_textures_begin()
{
	gr_level_textures_begin();
}

void bm_level_textures_end()
{
	gr_release_textures(false);
}

int bm_get_resolution(int handle)
{
	const BitmapEntry *e = whole_entry(handle);
	return used(e) ? e->resolution : 0;
}

int bm_get_data_size(int handle)
{
	const BitmapEntry *e = frame_entry(handle);
	return used(e) ? e->data_size : -1;
}

int bm_get_bitmap_type(int handle)
{
	const BitmapEntry *e = whole_entry(handle);
	return used(e) ? e->type : 0;
}

bool bm_is_placeholder(int handle)
{
	// Handle -1 asks whether any placeholder has been made since bm_init.
	if (handle == -1)
		return bm.placeholder_made;
	const BitmapEntry *e = whole_entry(handle);
	// Goes by a user entry with a name of its own, so the entries made in a dedicated run count as
	// placeholders too.
	return used(e) && e->type == BM_TYPE_USER && cstr_compare_nocase(e->name, BM_USER_NAME) != 0;
}

int bm_get_pixels(int handle, uint8_t **pixels, uint8_t **palette)
{
	// Gives what is in memory without loading: the pointers are null for a file's bitmap that is
	// not locked.
	const BitmapEntry *e = frame_entry(handle);
	const bool ok = used(e);
	if (pixels)
		*pixels = ok ? e->pixels : nullptr;
	if (palette)
		*palette = ok ? e->palette : nullptr;
	return ok ? e->format : 0;
}

long long bm_get_memory(int handle, int bytes_per_pixel)
{
	const BitmapEntry *e = whole_entry(handle);
	if (!used(e))
		return 0;
	// Uses the caller's pixel size instead of the stored format: 10 frames of 64 x 64 at 2 bytes
	// are 81920.
	return (long long)(e->anim_kind == BM_ANIMATION ? e->frames : 1) * e->pixel_count * bytes_per_pixel;
}

void bm_read_pcx(const char *name, uint8_t *pixels, size_t capacity, uint8_t *palette)
{
	if (pcx_read_pixels(name, pixels, capacity, palette, PATH_TYPE_SEARCH_ALL) != PCX_ERROR_NONE)
		fatal(__LINE__, "Couldn't open %s.\n", name);
}

void bm_hold(int handle)
{
	gr_bitmap_hold(handle);
}

void bm_release_hold(int handle)
{
	gr_bitmap_release_hold(handle);
}

int bm_used_count()
{
	// Counts slots, not images: an animation of 10 frames counts as 11.
	return bm.used_count;
}

const uint8_t *bm_placeholder_pixels()
{
	return bm.placeholder;
}
