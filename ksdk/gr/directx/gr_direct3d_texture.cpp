/*
 * Turns bitmaps into 16-bit device textures on demand and keeps track of which one each of the two
 * stages has bound. A draw call's handle is resolved to a slot and frame; if the slot holds
 * another handle or is marked dirty, it is paged in again, then the section is bound and its
 * scales are remembered with the stage. Paging in locks the bitmap, makes one mipmapped texture or
 * a grid of sections, converts the texels and unlocks. All of this works on the one cache object,
 * whose slot array must be made by the init call first: until then no handle resolves.
 */
#include "ksdk/gr/directx/gr_direct3d_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/console.h"

namespace {

// What a stage is believed to hold. A repeated bind is answered from here without touching the
// device, so every change of a stage's texture has to be recorded here too. A slot of -1 matches
// no bitmap.
struct StageBinding {
	bool enabled = false;
	int stage = 0;
	int slot = -1;
	int section = -1;
	float u_scale = 1.0f, v_scale = 1.0f;
};

struct Cache {
	std::unique_ptr<TextureSlot[]> slots;
	StageBinding stages[2];
	// Rises by a section's bytes when its texture is made and falls by the same figure when it is
	// released.
	int64_t total_bytes = 0;
};

Cache tc;

GfxDevice *device()
{
	return gr_d3d.device.get();
}

// Called before a stage's texture changes, so that triangles gathered so far are not mixed with
// those that use the next texture.
void begin_batch()
{
	gr_direct3d_begin_batch(GR_D3D_PRIM_TRIANGLES, 3);
}

void begin_batch_unless_direct()
{
	if (!gr_d3d_batch.direct_write)
		begin_batch();
}

// The largest texture: the section size.
int max_w()
{
	// A limit below 16 counts as not set: 0 gives 256, while 2048 is used as it is.
	return gr_d3d.max_tex_w >= 16 ? gr_d3d.max_tex_w : 256;
}

int max_h()
{
	return gr_d3d.max_tex_h >= 16 ? gr_d3d.max_tex_h : 256;
}

// Zero and negative formats both become 0, which the callers take as "make no texture".
uint32_t chosen(int format)
{
	return format > 0 ? uint32_t(format) : 0u;
}

// The scales stay as they were; with slot -1 the quick path in gr_direct3d_set_texture cannot
// match, so they are not read again before the next bind overwrites them.
void unbind_stage(int stage)
{
	StageBinding &b = tc.stages[stage];
	if (device())
		device()->set_texture(uint32_t(stage), nullptr);
	b.slot = -1;
	b.section = -1;
}

// Empties a slot but leaves its hold and keep counts alone, so textures that are merely being
// rebuilt keep their claims. The caller makes sure that the slot array exists and the index is in
// range.
void release_slot(int slot)
{
	TextureSlot &s = tc.slots[slot];
	for (int i = 0; i < s.section_count; i++) {
		tc.total_bytes -= s.sections[i].bytes;
		s.sections[i].texture.reset();
	}
	s.sections.reset();
	// A stage that had these textures bound must not claim them any longer.
	for (int st = 0; st < 2; st++)
		if (tc.stages[st].slot == slot)
			unbind_stage(st);
	// With no handle the slot matches no frame, so the next bind builds its textures again.
	s.handle = -1;
	s.section_count = 0;
	s.lock_count = 0;
}

// The frame to show now: its slot and the handle that slot holds.
bool resolve(int handle, int *slot, int *frame_handle)
{
	if (!tc.slots || handle < 0)
		return false;
	// For an animated bitmap this can be another slot than the handle's own. The handle found in
	// that slot is what callers compare with the cached one, which is how a re-used slot is
	// noticed. On failure the outputs are not written.
	const int s = bm_get_current_frame_slot(handle);
	if (s < 0 || s >= BM_MAX_BITMAPS)
		return false;
	const int h = bm_get_slot_handle(s);
	if (h < 0)
		return false;
	*slot = s;
	*frame_handle = h;
	return true;
}

// Low byte first and one byte at a time, so the pointer needs no alignment: bytes 0x34, 0x12 give
// 0x1234.
uint16_t rd16(const uint8_t *p)
{
	return uint16_t(p[0] | p[1] << 8);
}

// One texel from 8-bit channels.
uint16_t pack(uint32_t format, int r, int g, int b, int a)
{
	switch (format) {
	case GFX_FMT_R5G6B5:
		return uint16_t((r / 8) << 11 | (g / 4) << 5 | (b / 8));
	case GFX_FMT_X1R5G5B5:
	case GFX_FMT_A1R5G5B5:
		// The single alpha bit is set only for a full 255; 254 / 255 is already 0.
		return uint16_t((a / 255) << 15 | (r / 8) << 10 | (g / 8) << 5 | (b / 8));
	default: // A4R4G4B4, X4R4G4B4
		// Dividing by 17 exactly undoes the widening of 4-bit channels by 17: 9 becomes 153 and
		// then 9 again.
		return uint16_t((a / 17) << 12 | (r / 17) << 8 | (g / 17) << 4 | (b / 17));
	}
}

bool is_texel_format(uint32_t format)
{
	return format == GFX_FMT_R5G6B5 || format == GFX_FMT_X1R5G5B5 || format == GFX_FMT_A1R5G5B5 ||
	       format == GFX_FMT_A4R4G4B4 || format == GFX_FMT_X4R4G4B4;
}

// Locks a texture level, fills it from the bitmap's rectangle and unlocks it.
void fill_level(GfxTexture *tex, uint32_t level, const uint8_t *pixels, int pixel_format, const uint8_t *palette,
		int row_pixels, int x, int y, int w, int h)
{
	GfxSurfaceDesc d{};
	GfxLockedRect lr{};
	if (tex->level_desc(level, &d) != GFX_OK)
		return;
	// The fill writes two bytes a texel, so a level of another texel size must not reach it.
	if (!is_texel_format(d.format))
		console_fatal_error(__FILE__, __LINE__, "Unsupported texture format found.");
	if (tex->lock_rect(level, &lr, nullptr, 0) != GFX_OK)
		return;
	// The size passed is the level's own, which can exceed the rectangle; the surplus is zeroed.
	gr_direct3d_fill_texels(static_cast<uint8_t *>(lr.bits), lr.pitch, int(d.width), int(d.height), d.format,
				pixels, pixel_format, palette, row_pixels, x, y, w, h);
	tex->unlock_rect(level);
}

// Makes a section's texture and fills it from the locked pixels (when any).
void make_section(TextureSection &sec, int pixel_format, const uint8_t *pixels, const uint8_t *palette,
		  int row_pixels)
{
	// When no texture can be made the section keeps its rectangle, a null texture, 0 bytes and
	// scales of 1, and nothing is added to the total.
	int tw = 0, th = 0;
	gr_direct3d_texture_size(sec.w, sec.h, &tw, &th);
	const uint32_t format = gr_direct3d_texture_format(pixel_format);
	std::unique_ptr<GfxTexture> tex;
	if (!device() || !format ||
	    device()->create_texture(uint32_t(tw), uint32_t(th), 1, 0, format, GFX_POOL_MANAGED, &tex) != GFX_OK ||
	    !tex)
		return;
	if (pixels)
		fill_level(tex.get(), 0, pixels, pixel_format, palette, row_pixels, sec.x, sec.y, sec.w, sec.h);
	sec.texture = std::move(tex);
	sec.bytes = tw * th * 2;
	tc.total_bytes += sec.bytes;
	// Scales coordinates of 0 to 1 over the section onto the used part of the texture: a 100 x 60
	// section in a 128 x 64 texture gets 0.78125 and 0.9375.
	sec.u_scale = float(sec.w) / float(tw);
	sec.v_scale = float(sec.h) / float(th);
}

// v & (v - 1) clears the lowest set bit, leaving 0 for a power of two. It does so for 0 as well,
// so lo has to be at least 1.
bool pow2_in(int v, int lo, int hi)
{
	return v >= lo && v <= hi && (v & (v - 1)) == 0;
}

// One texture with every level of the bitmap. 1, or 0 when its sides do not
// suit a mipmapped texture.
int upload_mipmapped(TextureSection &sec, int w, int h, int levels, int pixel_format,
		     const uint8_t *pixels, const uint8_t *palette)
{
	if (!pow2_in(w, 4, 256) || !pow2_in(h, 4, 256))
		return 0;
	const uint32_t format = gr_direct3d_texture_format(pixel_format);
	std::unique_ptr<GfxTexture> tex;
	if (!device() || !format ||
	    device()->create_texture(uint32_t(w), uint32_t(h), uint32_t(levels), 0, format, GFX_POOL_MANAGED, &tex) !=
		    GFX_OK ||
	    !tex)
		return 1; // no texture: drawing it binds none
	const int bpp = bm_bytes_per_pixel(pixel_format);
	// The device may make fewer levels than asked for; only those that exist are filled and
	// counted.
	const int made = std::min<int>(levels, int(tex->level_count()));
	size_t offset = 0;
	int bytes = 0;
	for (int i = 0; i < made; i++) {
		if (pixels)
			fill_level(tex.get(), uint32_t(i), pixels + offset, pixel_format, palette, w, 0, 0, w, h);
		// The levels follow each other without gaps, each with rows as long as its own width. At
		// two bytes a pixel a 64 x 32 bitmap has its levels at 0, 4096, 5120 and so on.
		offset += size_t(w) * size_t(h) * size_t(bpp);
		bytes += w * h * 2;
		// Stopping at 1 lets the longer side go on shrinking: 16 x 4, 8 x 2, 4 x 1, 2 x 1, 1 x 1.
		w = std::max(1, w / 2);
		h = std::max(1, h / 2);
	}
	sec.texture = std::move(tex);
	sec.bytes = bytes;
	tc.total_bytes += bytes;
	sec.u_scale = sec.v_scale = 1.0f;
	return 1;
}

} // namespace

void gr_direct3d_texture_init()
{
	tc.slots = std::make_unique<TextureSlot[]>(BM_MAX_BITMAPS);
	for (int st = 0; st < 2; st++)
		tc.stages[st] = StageBinding{true, st, -1, -1, 1.0f, 1.0f};
	tc.total_bytes = 0;
}

// The forced release comes first, while the slots still exist, and ignores holds. A second call
// finds no slots and returns.
void gr_direct3d_texture_close()
{
	if (!tc.slots)
		return;
	gr_direct3d_release_textures(true);
	tc.slots.reset();
	tc.total_bytes = 0;
}

void gr_direct3d_texture_size(int w, int h, int *tex_w, int *tex_h)
{
	if (gr_d3d.pow2_textures) {
		// The smallest power of two not below the side; a side of 0 gives 1.
		int p = 1;
		while (p < w)
			p <<= 1;
		w = p;
		p = 1;
		while (p < h)
			p <<= 1;
		h = p;
	}
	// The order matters: rounding, then the limits, with the largest size winning over the
	// smallest, then the square rule. With limits that do not interfere, 100 x 20 becomes 128 x 32
	// and, when squares are required, 128 x 128.
	w = std::min(std::max(w, gr_d3d.min_tex_w), max_w());
	h = std::min(std::max(h, gr_d3d.min_tex_h), max_h());
	if (gr_d3d.square_textures)
		w = h = std::max(w, h);
	*tex_w = w;
	*tex_h = h;
}

uint32_t gr_direct3d_texture_format(int pixel_format)
{
	switch (pixel_format) {
	case BM_FORMAT_PAL8:
	case BM_FORMAT_ALPHA8:
	case BM_FORMAT_4444:
	case BM_FORMAT_8888:
		return chosen(gr_d3d.alpha_format);
	case BM_FORMAT_565:
	case BM_FORMAT_888:
		return chosen(gr_d3d.non_alpha_format);
	case BM_FORMAT_1555:
		return chosen(gr_d3d.one_bit_alpha_format);
	default:
		return 0; // no device takes it: no texture is made
	}
}

void gr_direct3d_fill_texels(uint8_t *texels, int pitch, int width, int height, uint32_t texture_format,
			     const uint8_t *pixels, int pixel_format, const uint8_t *palette, int row_pixels, int x,
			     int y, int w, int h)
{
	// Palette colours are packed once, so each texel is a single lookup. Without a palette the
	// index itself serves as a grey level.
	uint16_t table[256];
	if (pixel_format == BM_FORMAT_PAL8)
		for (int i = 0; i < 256; i++)
			table[i] = palette ? pack(texture_format, palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 255)
					   : pack(texture_format, i, i, i, 255);
	const int bpp = bm_bytes_per_pixel(pixel_format);
	const int cols = std::min(w, width);
	const int rows = std::min(h, height);
	for (int ty = 0; ty < height; ty++) {
		uint8_t *out = texels + size_t(ty) * size_t(pitch);
		if (ty >= rows) {
			std::memset(out, 0, size_t(width) * 2);
			continue;
		}
		// Rows are counted in the whole bitmap, not in the section. For x = 256, y = 0 in a bitmap
		// 300 wide at two bytes a pixel, row 2 starts at (2 * 300 + 256) * 2 = 1712.
		const uint8_t *src = pixels + (size_t(y + ty) * size_t(row_pixels) + size_t(x)) * size_t(bpp);
		for (int tx = 0; tx < cols; tx++, src += bpp) {
			int r, g, b;
			uint16_t v;
			switch (pixel_format) {
			case BM_FORMAT_PAL8:
				v = table[src[0]];
				break;
			case BM_FORMAT_ALPHA8:
				// The byte is coverage: it goes through the gamma table into alpha, and the colour
				// stays white.
				v = pack(texture_format, 255, 255, 255, std::clamp(gr_gamma_table[src[0]], 0, 255));
				break;
			case BM_FORMAT_565: {
				const unsigned p = rd16(src);
				// Multiplying by 255 / 31 reaches the full range, 31 giving 255 and 16 giving 131;
				// packing back to five bits returns the same value.
				r = int((p >> 11 & 31) * 255 / 31);
				g = int((p >> 5 & 63) * 255 / 63);
				b = int((p & 31) * 255 / 31);
				v = pack(texture_format, r, g, b, 255);
				break;
			}
			case BM_FORMAT_4444: {
				const unsigned p = rd16(src);
				v = pack(texture_format, int(p >> 8 & 15) * 17, int(p >> 4 & 15) * 17, int(p & 15) * 17,
					 int(p >> 12 & 15) * 17);
				break;
			}
			case BM_FORMAT_1555: {
				const unsigned p = rd16(src);
				r = int((p >> 10 & 31) * 255 / 31);
				g = int((p >> 5 & 31) * 255 / 31);
				b = int((p & 31) * 255 / 31);
				v = pack(texture_format, r, g, b, (p & 0x8000) ? 255 : 0);
				break;
			}
			case BM_FORMAT_888:
				// The source bytes lie in the order blue, green, red.
				v = pack(texture_format, src[2], src[1], src[0], 255);
				break;
			case BM_FORMAT_8888:
				v = pack(texture_format, src[2], src[1], src[0], src[3]);
				break;
			case BM_FORMAT_TEXELS:
				// Copied unconverted, so the source must already have the texture's own texel
				// layout.
				v = rd16(src);
				break;
			default:
				continue; // nothing is written
			}
			out[tx * 2] = uint8_t(v);
			out[tx * 2 + 1] = uint8_t(v >> 8);
		}
		if (cols < width)
			std::memset(out + size_t(cols) * 2, 0, size_t(width - cols) * 2);
	}
}

int gr_direct3d_page_in(int handle, int slot)
{
	if (!tc.slots || slot < 0 || slot >= BM_MAX_BITMAPS)
		return 0;
	TextureSlot &s = tc.slots[slot];
	// Done even when the handle is unchanged. It also empties any stage that had this slot bound,
	// so a caller has to bind after paging in, not before.
	release_slot(slot);
	s.dirty = 0;
	s.handle = handle;

	uint8_t *pixels = nullptr, *palette = nullptr;
	const int format = bm_lock(handle, &pixels, &palette);
	int W = 0, H = 0, count = 0, levels = 0;
	bm_get_info(handle, &W, &H, &count, &levels);
	if (W <= 0 || H <= 0) {
		// The bitmap was locked above, so each way out from here on unlocks it.
		bm_unlock(handle);
		return 0;
	}
	if (levels >= 2) {
		// One texture with every level covers the whole bitmap.
		s.sections = std::make_unique<TextureSection[]>(1);
		s.section_count = 1;
		TextureSection &sec = s.sections[0];
		sec.x = sec.y = 0;
		sec.w = W;
		sec.h = H;
		const int r = upload_mipmapped(sec, W, H, levels, format, pixels, palette);
		bm_unlock(handle);
		return r;
	}
	const int mw = max_w(), mh = max_h();
	// Division rounded up: 600 pixels with a limit of 256 give (600 + 255) / 256 = 3 columns, 256,
	// 256 and 88 wide. Sections are numbered along each row, then downwards.
	const int columns = (W + mw - 1) / mw;
	const int rows = (H + mh - 1) / mh;
	s.sections = std::make_unique<TextureSection[]>(size_t(columns) * size_t(rows));
	s.section_count = int16_t(columns * rows);
	int i = 0;
	for (int r = 0; r < rows; r++)
		for (int c = 0; c < columns; c++, i++) {
			TextureSection &sec = s.sections[i];
			sec.x = c * mw;
			sec.y = r * mh;
			sec.w = std::min(mw, W - sec.x);
			sec.h = std::min(mh, H - sec.y);
			make_section(sec, format, pixels, palette, W);
		}
	bm_unlock(handle);
	// Success even if a section got no texture; binding that section puts none on the stage.
	return 1;
}

int gr_direct3d_set_texture(int stage, int handle, int section, float *u_scale, float *v_scale, int bind)
{
	if (stage < 0 || stage > 1 || !tc.slots)
		return 0;
	StageBinding &st = tc.stages[stage];
	if (handle < 0) {
		begin_batch_unless_direct();
		unbind_stage(stage);
		return 1;
	}
	int slot, frame;
	if (!resolve(handle, &slot, &frame))
		return 0;
	TextureSlot &s = tc.slots[slot];
	// The quick path holds only if the stage has this very section, the slot still holds this
	// frame and its texels are not marked as changed.
	if (bind && st.slot == slot && st.section == section && s.handle == frame && !s.dirty) {
		if (u_scale)
			*u_scale = st.u_scale;
		if (v_scale)
			*v_scale = st.v_scale;
		// The texture stays, but the triangles to come still need an open batch.
		if (!gr_d3d_batch.open && !gr_d3d_batch.direct_write)
			begin_batch();
		return 1;
	}
	begin_batch_unless_direct();
	// Another handle in the slot means its textures belong to an earlier bitmap.
	if (s.handle < 0 || s.handle != frame) {
		if (!gr_direct3d_page_in(frame, slot))
			return 0;
		s.dirty = 0;
	}
	if (s.dirty && !gr_direct3d_page_in(frame, slot))
		return 0;
	// With bind 0 the work ends here, and the caller's scales are left as they were.
	if (bind) {
		if (section < 0 || section >= s.section_count)
			return 0;
		TextureSection &sec = s.sections[section];
		// Without multi-texture, stage 1 is recorded below but not set on the device.
		if (stage == 0 || gr_d3d.multitexture) {
			if (device())
				device()->set_texture(uint32_t(stage), sec.texture.get());
		}
		s.dirty = 0;
		st.slot = slot;
		st.section = section;
		st.u_scale = sec.u_scale;
		st.v_scale = sec.v_scale;
		if (u_scale)
			*u_scale = sec.u_scale;
		if (v_scale)
			*v_scale = sec.v_scale;
	}
	return 1;
}

// Only marks the slot; the textures are rebuilt at the next bind or section count. For an animated
// bitmap this concerns just the frame shown now.
void gr_direct3d_texture_changed(int handle)
{
	int slot, frame;
	if (!resolve(handle, &slot, &frame))
		return;
	tc.slots[slot].dirty = 1;
	for (int st = 0; st < 2; st++)
		if (tc.stages[st].slot == slot)
			unbind_stage(st);
}

bool gr_direct3d_lock(int handle, int section, GrLock *lock)
{
	int slot, frame;
	if (!lock || !resolve(handle, &slot, &frame))
		return false;
	TextureSlot &s = tc.slots[slot];
	if ((s.section_count == 0 || s.handle != frame) && !gr_direct3d_page_in(frame, slot))
		return false;
	if (section < 0 || section >= s.section_count || !s.sections[section].texture)
		return false;
	GfxTexture *tex = s.sections[section].texture.get();
	GfxSurfaceDesc d{};
	GfxLockedRect lr{};
	if (tex->level_desc(0, &d) != GFX_OK)
		return false;
	// A rectangle without a positive width and height means the whole level. Position 8, 4 with
	// size 16 x 16 becomes the corners 8, 4, 24, 20.
	const bool part = lock->rect_w > 0 && lock->rect_h > 0;
	const GfxRect rect{lock->rect_x, lock->rect_y, lock->rect_x + lock->rect_w, lock->rect_y + lock->rect_h};
	if (tex->lock_rect(0, &lr, part ? &rect : nullptr, lock->mode == 0 ? uint32_t(GFX_LOCK_READONLY) : 0u) != GFX_OK)
		return false;
	int format;
	switch (d.format) {
	case GFX_FMT_R8G8B8:
		format = BM_FORMAT_888;
		break;
	case GFX_FMT_A8R8G8B8:
	case GFX_FMT_X8R8G8B8:
		format = BM_FORMAT_8888;
		break;
	case GFX_FMT_R5G6B5:
		format = BM_FORMAT_565;
		break;
	case GFX_FMT_X1R5G5B5:
	case GFX_FMT_A1R5G5B5:
		format = BM_FORMAT_1555;
		break;
	case GFX_FMT_A4R4G4B4:
	case GFX_FMT_X4R4G4B4:
		format = BM_FORMAT_4444;
		break;
	default:
		tex->unlock_rect(0);
		console_fatal_error(__FILE__, __LINE__, "Bad pixel format in gr_direct3d_lock call!");
	}
	s.lock_count++;
	// The frame's own handle, so that the unlock finds this texture even when
	// an animation has moved on to another frame meanwhile.
	lock->handle = frame;
	lock->section = section;
	lock->data = lr.bits;
	lock->pitch = lr.pitch;
	// The size of the whole level, even when only a part of it was locked.
	lock->w = int(d.width);
	lock->h = int(d.height);
	lock->format = format;
	return true;
}

void gr_direct3d_unlock(GrLock *lock)
{
	if (!lock || !tc.slots || lock->handle < 0 || (lock->handle & BM_INSTANCE_BIT))
		return;
	// The lock holds a frame's own handle, and its remainder is the slot. If that slot has since
	// been rebuilt for another handle, the comparison below fails and nothing is unlocked.
	TextureSlot &s = tc.slots[lock->handle % BM_MAX_BITMAPS];
	if (s.handle != lock->handle || lock->section < 0 || lock->section >= s.section_count)
		return;
	if (s.lock_count > 0)
		s.lock_count--;
	if (GfxTexture *tex = s.sections[lock->section].texture.get())
		tex->unlock_rect(0);
}

void gr_direct3d_get_pixel(int handle, float u, float v, Color *out)
{
	if (!out)
		return;
	GrLock lock{};
	// A bitmap that cannot be locked reads as opaque white.
	if (!gr_direct3d_lock(handle, 0, &lock)) {
		*out = Color(255, 255, 255, 255);
		return;
	}
	auto frac = [](float t) {
		// fmod keeps the sign, so -0.25 needs the added 1 to become 0.75. Infinite and NaN
		// coordinates end up as 0.
		float f = std::fmod(t, 1.0f);
		if (f < 0.0f)
			f += 1.0f;
		return std::isfinite(f) ? f : 0.0f;
	};
	u = frac(u);
	v = frac(v);
	// Rounding to the nearest texel can reach the far edge; it wraps to the
	// first texel as the texture itself does.
	const int col = int(u * float(lock.w) + 0.5f) % std::max(1, lock.w);
	const int row = int(v * float(lock.h) + 0.5f) % std::max(1, lock.h);
	const uint8_t *p = static_cast<const uint8_t *>(lock.data) + size_t(row) * size_t(lock.pitch);
	switch (lock.format) {
	// Channels are widened by a shift here, so the highest value reads as 240, not the 255 that
	// the fill uses.
	case BM_FORMAT_4444: {
		const unsigned t = rd16(p + col * 2);
		*out = Color(int(t >> 8 & 15) << 4, int(t >> 4 & 15) << 4, int(t & 15) << 4, int(t >> 12 & 15) << 4);
		break;
	}
	case BM_FORMAT_1555: {
		const unsigned t = rd16(p + col * 2);
		*out = Color(int(t >> 10 & 31) << 3, int(t >> 5 & 31) << 3, int(t & 31) << 3, (t & 0x8000) ? 255 : 0);
		break;
	}
	case BM_FORMAT_8888: {
		const uint8_t *q = p + col * 4;
		*out = Color(q[2], q[1], q[0], q[3]);
		break;
	}
	// The remaining formats, 565 and 888, give white with alpha 0 whatever the texel.
	default:
		*out = Color(255, 255, 255, 0);
		break;
	}
	gr_direct3d_unlock(&lock);
}

void gr_direct3d_hold(int handle)
{
	int slot, frame;
	gr_page_in_bitmap(handle);
	if (!resolve(handle, &slot, &frame))
		return;
	TextureSlot &s = tc.slots[slot];
	// Stops at 255, since one more would wrap the byte to 0 and make the slot look unheld.
	if (s.hold_count < 255)
		s.hold_count++;
}

void gr_direct3d_release_hold(int handle)
{
	int slot, frame;
	gr_page_in_bitmap(handle);
	if (!resolve(handle, &slot, &frame))
		return;
	TextureSlot &s = tc.slots[slot];
	if (s.hold_count > 0)
		s.hold_count--;
	// Giving up the last hold frees the textures at once and cancels any keeps. A call on a bitmap
	// with no holds does the same.
	if (s.hold_count == 0) {
		release_slot(slot);
		s.keep_count = 0;
	}
}

// Each call lets every slot that has textures now survive one more unforced release.
void gr_direct3d_keep_textures()
{
	if (!tc.slots)
		return;
	for (int i = 0; i < BM_MAX_BITMAPS; i++)
		if (tc.slots[i].section_count > 0)
			tc.slots[i].keep_count++;
}

void gr_direct3d_release_textures(bool force)
{
	if (!tc.slots)
		return;
	gr_direct3d_texture_unbind_all();
	for (int i = 0; i < BM_MAX_BITMAPS; i++) {
		TextureSlot &s = tc.slots[i];
		if (s.section_count == 0)
			continue;
		// Unforced, a slot first spends a keep, then relies on its holds, and is freed only with
		// neither. A keep count of 1 thus survives this call, and the next one frees the slot if
		// nobody holds it.
		if (force) {
			release_slot(i);
			s.hold_count = 0;
			s.keep_count = 0;
		} else if (s.keep_count > 0) {
			s.keep_count--;
		} else if (s.hold_count == 0) {
			release_slot(i);
		}
	}
	// Zero asks Direct3D to evict all managed textures from device memory; those still cached come
	// back from their CPU copies when used.
	if (device())
		device()->resource_manager_discard_bytes(0);
}

int gr_direct3d_section_count(int handle)
{
	int slot, frame;
	if (!resolve(handle, &slot, &frame))
		return 0;
	TextureSlot &s = tc.slots[slot];
	// Asking for the count can therefore rebuild the slot, which also empties the stages it was
	// bound on.
	if ((s.section_count == 0 || s.handle != frame || s.dirty) && !gr_direct3d_page_in(frame, slot))
		return 0;
	return s.section_count;
}

void gr_direct3d_section_rect(int handle, int section, int *x, int *y, int *w, int *h)
{
	int rx = 0, ry = 0, rw = 0, rh = 0;
	// The count call also makes sure that the sections exist before one is read; a section out of
	// range gives an all-zero rectangle.
	if (section >= 0 && section < gr_direct3d_section_count(handle)) {
		int slot = 0, frame = 0;
		resolve(handle, &slot, &frame);
		const TextureSection &sec = tc.slots[slot].sections[section];
		rx = sec.x, ry = sec.y, rw = sec.w, rh = sec.h;
	}
	if (x)
		*x = rx;
	if (y)
		*y = ry;
	if (w)
		*w = rw;
	if (h)
		*h = rh;
}

GfxTexture *gr_direct3d_get_texture(int handle)
{
	int slot, frame;
	gr_page_in_bitmap(handle);
	if (!resolve(handle, &slot, &frame) || tc.slots[slot].section_count == 0)
		return nullptr;
	// Only the first section's texture, still owned by the slot: the pointer is good until the
	// slot is released or rebuilt.
	return tc.slots[slot].sections[0].texture.get();
}

// Afterwards the next bind on either stage goes through to the device, even for the texture it had
// before.
void gr_direct3d_texture_unbind_all()
{
	for (int st = 0; st < 2; st++)
		unbind_stage(st);
}

int64_t gr_direct3d_texture_bytes()
{
	return tc.total_bytes;
}

const TextureSlot *gr_direct3d_texture_slot(int slot)
{
	if (!tc.slots || slot < 0 || slot >= BM_MAX_BITMAPS)
		return nullptr;
	// Points into the cache itself, so it must not be used after the texture close.
	return &tc.slots[slot];
}
