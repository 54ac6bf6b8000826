/*
 * Moves level textures in two ways: it adds speed times elapsed time to the texture coordinates of
 * scrolling faces, and it regenerates ripple bitmaps from source bitmaps through sine tables.
 * Ripple nodes sit in a fixed array, each linked into either the free or the used ring, and
 * callers hold array indices. warptex_init must run before warptex_create, because it fills the
 * free ring and the sine table. Within a frame, warptex_find marks a node as used and
 * warptex_update_used then regenerates the marked nodes.
 */
#include "g_solid/texanim.h"

#include <cmath>
#include <cstdint>

#include "g_solid/face.h"
#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "g_solid/lightmap.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/timer.h"

namespace {

WarpTexture nodes[WARPTEX_MAX];
// Ring heads, not textures: a ring is empty when its head points at itself.
WarpTexture free_list;
WarpTexture used_list;
int num_used = 0;
int fallback_bitmap = -1;

float sine_table[256];
// Shifts are stored modulo 256, so -3 becomes 253. Masking with a power-of-two side still wraps
// correctly: 253 & 63 is 61, which is -3 on a 64-texel side.
uint8_t column_shift[256];
uint8_t row_shift_table[256];
uint8_t row_table[256];

// Wave constants, one set for every warp type.
constexpr float COLUMN_FREQUENCY = 10.0f;
// int() cuts toward zero, so the product spans -1.3 to 1.3 but the shift is only -1, 0 or 1.
constexpr float COLUMN_AMPLITUDE = 1.3f;
constexpr float ROW1_FREQUENCY = 6.0f;
constexpr float ROW1_AMPLITUDE = 2.0f;
constexpr float ROW2_FREQUENCY = 10.0f;
constexpr float ROW2_AMPLITUDE = 5.0f;
// Phases advance in sine table entries per regeneration, not by time: at 12.8 the first row wave
// repeats after 256 / 12.8 = 20 updates, the other two after 60 and 66.
constexpr float PHASE1_STEP = 12.8f;
constexpr float PHASE2_STEP = 4.2666667f;
constexpr float PHASE3_STEP = 3.878788f;

void ring_reset(WarpTexture *s)
{
	s->next = s->prev = s;
}

void ring_append(WarpTexture *s, WarpTexture *n)
{
	n->prev = s->prev;
	n->next = s;
	s->prev->next = n;
	s->prev = n;
}

void ring_unlink(WarpTexture *n)
{
	n->prev->next = n->next;
	n->next->prev = n->prev;
	n->next = n->prev = nullptr;
}

bool in_use(const WarpTexture *n)
{
	for (const WarpTexture *u = used_list.next; u && u != &used_list; u = u->next)
		if (u == n)
			return true;
	return false;
}

int fallback()
{
	// Loaded on first need and then kept; while the handle stays negative, the next call tries
	// again.
	if (fallback_bitmap < 0)
		fallback_bitmap = bm_load(WARPTEX_FALLBACK);
	return fallback_bitmap;
}

// The source's texels: from a file bitmap's pixels, or from a user bitmap's
// texture. The reader ends the lock.
struct SourceTexels {
	int handle = -1;
	const uint8_t *data = nullptr;
	int format = 0;
	int pitch = 0;
	int w = 0, h = 0;
	bool gr_locked = false;
	GrLock lock{};

	// On success one lock is held until close(); on failure none is.
	bool open(int source)
	{
		handle = source;
		uint8_t *px = nullptr, *pal = nullptr;
		const int f = bm_lock(source, &px, &pal);
		if (f != 0 && px) {
			data = px;
			format = f;
			bm_get_size(source, &w, &h);
			pitch = w * bm_bytes_per_pixel(f);
			return true;
		}
		// A lock that gave a format but no pixels is ended before the texture is locked instead.
		if (f != 0)
			bm_unlock(source);
		if (!gr_lock(source, 0, &lock, 0))
			return false;
		gr_locked = true;
		data = static_cast<const uint8_t *>(lock.data);
		format = lock.format;
		w = lock.w;
		h = lock.h;
		pitch = lock.pitch;
		return true;
	}
	void close()
	{
		if (gr_locked)
			gr_unlock(&lock);
		else if (data)
			bm_unlock(handle);
	}
};

// The 4-4-4-4 texel at linear index i of the source (row after row); false when
// i lies outside the source, whose size may differ from the node's.
bool source_texel(const SourceTexels &s, int i, uint16_t *out)
{
	if (s.w <= 0 || i < 0 || i >= s.w * s.h)
		return false;
	const int row = i / s.w, col = i % s.w;
	const uint8_t *p = s.data + size_t(row) * size_t(s.pitch);
	switch (s.format) {
	case BM_FORMAT_8888: {
		// Keeps the top four bits of each byte, the fourth byte highest: hex bytes 12 34 56 FF
		// give F531.
		const uint8_t *q = p + size_t(col) * 4;
		*out = uint16_t((q[3] >> 4) << 12 | (q[2] >> 4) << 8 | (q[1] >> 4) << 4 | q[0] >> 4);
		return true;
	}
	case BM_FORMAT_888: {
		// There is no alpha byte here, so alpha is fixed at 8 of 15.
		const uint8_t *q = p + size_t(col) * 3;
		*out = uint16_t(8 << 12 | (q[2] >> 4) << 8 | (q[1] >> 4) << 4 | q[0] >> 4);
		return true;
	}
	case BM_FORMAT_4444:
		*out = reinterpret_cast<const uint16_t *>(p)[col];
		return true;
	default:
		return false;
	}
}

// The warp of one node.
void warp(WarpTexture *n)
{
	const int w = n->width, h = n->height;
	// The shift tables have 256 entries, so a longer side would overrun them.
	if (w <= 0 || h <= 0 || w > WARPTEX_MAX_SIDE || h > WARPTEX_MAX_SIDE)
		return;
	// The frequency counts waves across the side. With w = 64 and phase 0, column 8 gives 8 * 10 *
	// 256 / 64 = 320, and 320 & 255 = 64, where the sine is 1, so the shift is int(1.3) = 1.
	for (int i = 0; i < w; i++)
		column_shift[i] = uint8_t(int(COLUMN_AMPLITUDE *
					     sine_table[int(float(i) * COLUMN_FREQUENCY * 256.0f / float(w) + n->phase3) & 255]));
	for (int j = 0; j < h; j++) {
		row_shift_table[j] =
			uint8_t(int(ROW1_AMPLITUDE * sine_table[int(float(j) * ROW1_FREQUENCY * 256.0f / float(h) + n->phase1) & 255]));
		// Holds the row itself plus its shift, so the inner loop only has to add the column's
		// shift.
		row_table[j] = uint8_t(int(float(j) + ROW2_AMPLITUDE *
							sine_table[int(float(j) * ROW2_FREQUENCY * 256.0f / float(h) + n->phase2) & 255]));
	}
	// The phases move on before the locks, so a failed lock skips an image but not the wave's
	// progress.
	n->phase1 += PHASE1_STEP;
	n->phase3 += PHASE3_STEP;
	n->phase2 += PHASE2_STEP;

	SourceTexels src;
	if (!src.open(n->source))
		return;
	GrLock dst{};
	if (!gr_lock(n->bitmap, 0, &dst, 1)) {
		src.close();
		return;
	}
	int shift = 0;
	// Turns the row multiply into a shift: width 64 gives 6, so (sr << 6) + sc is sr * 64 + sc.
	if ((w & (w - 1)) == 0)
		while ((1 << shift) < w)
			shift++;
	const int dw = dst.w < w ? dst.w : w, dh = dst.h < h ? dst.h : h;
	// The locked texture may have another format than 4-4-4-4; 8-8-8-8 is expanded below, and any
	// other is left unwritten.
	const bool direct = dst.format == BM_FORMAT_4444;
	for (int j = 0; j < dh; j++) {
		uint8_t *row = static_cast<uint8_t *>(dst.data) + size_t(j) * size_t(dst.pitch);
		for (int i = 0; i < dw; i++) {
			// With h = 64, a row entry of 2 and a column shift of 255 (-1) give 257 & 63 = 1, one
			// row up.
			const int sr = (column_shift[i] + row_table[j]) & (h - 1);
			const int sc = (row_shift_table[j] + i) & (w - 1);
			uint16_t t;
			if (!source_texel(src, (sr << shift) + sc, &t))
				continue;
			if (direct) {
				reinterpret_cast<uint16_t *>(row)[i] = t;
			} else if (dst.format == BM_FORMAT_8888) {
				uint8_t *q = row + size_t(i) * 4;
				// Multiplying by 17 spreads 0 to 15 over 0 to 255 exactly.
				q[0] = uint8_t((t & 15) * 17);
				q[1] = uint8_t((t >> 4 & 15) * 17);
				q[2] = uint8_t((t >> 8 & 15) * 17);
				q[3] = uint8_t((t >> 12 & 15) * 17);
			}
		}
	}
	gr_unlock(&dst);
	src.close();
}

// Warp types 0 to 2 animate; a node of another type is warped as type 0 rather
// than left without a routine.
void (*update_for(int))(WarpTexture *)
{
	return warp;
}

// Runs at program start, so that lookups and warptex_free_all before warptex_init meet empty rings
// instead of null links.
struct PoolInit {
	PoolInit()
	{
		ring_reset(&free_list);
		ring_reset(&used_list);
	}
} pool_init;

} // namespace

// ---- Scrolling ----

void TexScroll::collect_faces(GSolid *solid)
{
	// The list keeps plain pointers chosen by the grouping of this moment, so it must be collected
	// again when the solid's faces or their groups change.
	faces.clear();
	for (GFace *f = solid->faces.head; f; f = ilist_next(&solid->faces, f))
		if (f->attributes.face_group == face_group)
			faces.add(f);
}

// Every corner gets the same offset, so the texture slides without stretching. The corners form a
// closed ring, hence the test after the step.
void face_scroll_uvs(GFace *face, float du, float dv)
{
	GFaceVertex *fv = face->vertices;
	if (!fv)
		return;
	do {
		fv->u += du;
		fv->v += dv;
		fv = fv->next;
	} while (fv != face->vertices);
	face_normalize_uvs(face);
}

void texanim_do_frame(GSolid *solid, float dt)
{
	if (!solid)
		return;
	for (int i = 0; i < solid->scroll_textures.count; i++) {
		TexScroll *t = static_cast<TexScroll *>(solid->scroll_textures.data[i]);
		for (int k = 0; k < t->faces.count; k++)
			face_scroll_uvs(static_cast<GFace *>(t->faces.data[k]), dt * t->u_speed, dt * t->v_speed);
	}
	// Other rooms' liquids scroll inside their cached batches.
	for (int i = 0; i < solid->rooms.count; i++) {
		Room *room = static_cast<Room *>(solid->rooms.data[i]);
		// Time in which the sky room is not visited is dropped: its liquid stands still and does
		// not catch up later.
		if (!room->sky || !room->visited || !room->has_liquid ||
		    (room->liquid_scroll_u == 0.0f && room->liquid_scroll_v == 0.0f))
			continue;
		for (GFace *f = room->faces.head; f; f = f->room_next)
			if (f->attributes.flags & FACE_LIQUID)
				face_scroll_uvs(f, dt * room->liquid_scroll_u, dt * room->liquid_scroll_v);
	}
}

// ---- Warp textures ----

void warptex_init()
{
	// Drops every node without releasing its bitmap, so nodes in use have to go through
	// warptex_free_all first.
	ring_reset(&free_list);
	ring_reset(&used_list);
	num_used = 0;
	for (WarpTexture &n : nodes) {
		n = WarpTexture{};
		ring_append(&free_list, &n);
	}
	for (int i = 0; i < 256; i++)
		sine_table[i] = std::sin(float(i) * 2.0f * 3.14159265358979f / 256.0f);
}

int warptex_create(int width, int height, int type, int source)
{
	if (width > WARPTEX_MAX_SIDE || height > WARPTEX_MAX_SIDE)
		return -1;
	// A node running on the fallback matches whatever source is asked for. Sharers get the same
	// index and are not counted, so one warptex_free ends the node for all of them.
	for (WarpTexture *n = used_list.next; n != &used_list; n = n->next)
		if (n->type == type && n->width == width && n->height == height &&
		    (n->source == source || n->source == fallback_bitmap))
			return int(n - nodes);
	if (free_list.next == &free_list)
		return -1;
	WarpTexture *n = free_list.next;
	ring_unlink(n);
	ring_append(&used_list, n);
	num_used++;
	n->width = width;
	n->height = height;
	n->type = type;
	if (source >= 0 && bm_get_format(source) == BM_FORMAT_4444) {
		n->source = source;
	} else {
		n->source = fallback();
		// The node takes the fallback's size, so callers must ask warptex_get_size rather than
		// assume the size they passed.
		bm_get_size(n->source, &n->width, &n->height);
	}
	n->update = update_for(type);
	n->phase1 = n->phase2 = n->phase3 = 0.0f;
	// -1 lies below frame 0, so the node can be regenerated even in the very first frame.
	n->last_update_frame = -1;
	n->last_use_frame = 0;
	// Created only now because the fallback may have changed the size.
	n->bitmap = bm_create(BM_FORMAT_4444, n->width, n->height);
	return int(n - nodes);
}

WarpTexture *warptex_get(int index)
{
	if (index < 0 || index >= WARPTEX_MAX || !in_use(&nodes[index]))
		return nullptr;
	return &nodes[index];
}

void warptex_get_size(int index, int *width, int *height)
{
	const WarpTexture *n = warptex_get(index);
	*width = n ? n->width : 0;
	*height = n ? n->height : 0;
}

int warptex_get_bitmap(int index)
{
	const WarpTexture *n = warptex_get(index);
	return n ? n->bitmap : -1;
}

WarpTexture *warptex_find(int bitmap)
{
	for (WarpTexture *n = used_list.next; n != &used_list; n = n->next)
		if (n->bitmap == bitmap) {
			n->last_use_frame = frame_count;
			return n;
		}
	return used_list.next != &used_list ? used_list.next : nullptr;
}

void warptex_update_used()
{
	// A mark made after this call takes effect only if the call is repeated in the same frame.
	for (WarpTexture *n = used_list.next; n != &used_list; n = n->next)
		if (n->last_use_frame == frame_count && n->last_update_frame < frame_count) {
			if (n->update)
				n->update(n);
			n->last_update_frame = frame_count;
		}
}

void warptex_free(WarpTexture *n)
{
	if (!n || !in_use(n))
		return;
	ring_unlink(n);
	ring_append(&free_list, n);
	num_used--;
	if (n->bitmap >= 0) {
		bm_free_pixels(n->bitmap, true);
		bm_release(n->bitmap);
	}
	n->bitmap = -1;
}

void warptex_free_all()
{
	// Restarts from the head each time, because warptex_free moves the node to the free ring and
	// its next link no longer leads through this one.
	while (used_list.next && used_list.next != &used_list)
		warptex_free(used_list.next);
}

int warptex_num_used()
{
	return num_used;
}

void gsolid_free_level_textures()
{
	warptex_free_all();
	lightmap_free_all();
}
