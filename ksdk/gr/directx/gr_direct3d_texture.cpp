#include "ksdk/gr/directx/gr_direct3d_texture.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_render.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/console.h"

namespace {

const char *const SOURCE = "ksdk/gr/directx/gr_direct3d_texture";

struct TextureSection {
	std::unique_ptr<GfxTexture> texture;
	int bytes = 0;
	float u_scale = 1.0f, v_scale = 1.0f;
	int x = 0, y = 0, w = 0, h = 0;
};

struct TextureSlot {
	int handle = -1;
	int keep_count = 0;
	int lock_count = 0;
	int hold_count = 0;
	bool dirty = false;
	std::vector<TextureSection> sections;
};

struct StageBinding {
	int slot = -1;
	int section = -1;
	float u_scale = 1.0f, v_scale = 1.0f;
};

std::vector<TextureSlot> slots;
StageBinding stages[2];
int64_t total_bytes = 0;

TextureSlot *slot_of(int slot)
{
	return slot >= 0 && size_t(slot) < slots.size() ? &slots[size_t(slot)] : nullptr;
}

void release_slot(TextureSlot &s)
{
	for (int st = 0; st < 2; st++)
		if (stages[st].slot >= 0 && &slots[size_t(stages[st].slot)] == &s) {
			if (gr_d3d.device)
				gr_d3d.device->set_texture(uint32_t(st), nullptr);
			stages[st].slot = stages[st].section = -1;
		}
	for (TextureSection &sec : s.sections)
		total_bytes -= sec.bytes;
	s.sections.clear();
	s.handle = -1;
	s.lock_count = 0;
}

int texture_format_for(int pixel_format)
{
	switch (pixel_format) {
	case 1:
	case 2:
	case 4:
	case 7:
		return gr_d3d.alpha_format;
	case 3:
	case 6:
		return gr_d3d.non_alpha_format;
	case 5:
		return gr_d3d.one_bit_alpha_format;
	default:
		// Passed on as it is: no device makes a texture of it.
		return pixel_format;
	}
}

int round_up_pow2(int v)
{
	int p = 1;
	while (p < v)
		p <<= 1;
	return p;
}

// One bitmap pixel as 8-bit channels; false when the format has none.
bool source_pixel(const uint8_t *pixels, const uint8_t *palette, int format, size_t index, int *r, int *g, int *b,
		  int *a, uint16_t *raw)
{
	switch (format) {
	case 1: {
		const uint8_t i = pixels[index];
		*r = palette ? palette[i * 3] : i;
		*g = palette ? palette[i * 3 + 1] : i;
		*b = palette ? palette[i * 3 + 2] : i;
		*a = 255;
		return true;
	}
	case 2:
		*r = *g = *b = 255;
		*a = gr_gamma_table[pixels[index]];
		return true;
	case 3: {
		uint16_t p;
		std::memcpy(&p, pixels + index * 2, 2);
		*r = (p >> 11) * 255 / 31;
		*g = (p >> 5 & 63) * 255 / 63;
		*b = (p & 31) * 255 / 31;
		*a = 255;
		return true;
	}
	case 4: {
		uint16_t p;
		std::memcpy(&p, pixels + index * 2, 2);
		*a = (p >> 12) * 17;
		*r = (p >> 8 & 15) * 17;
		*g = (p >> 4 & 15) * 17;
		*b = (p & 15) * 17;
		return true;
	}
	case 5: {
		uint16_t p;
		std::memcpy(&p, pixels + index * 2, 2);
		*r = (p >> 10 & 31) * 255 / 31;
		*g = (p >> 5 & 31) * 255 / 31;
		*b = (p & 31) * 255 / 31;
		*a = (p & 0x8000) ? 255 : 0;
		return true;
	}
	case 6:
		*b = pixels[index * 3];
		*g = pixels[index * 3 + 1];
		*r = pixels[index * 3 + 2];
		*a = 255;
		return true;
	case 7:
		*b = pixels[index * 4];
		*g = pixels[index * 4 + 1];
		*r = pixels[index * 4 + 2];
		*a = pixels[index * 4 + 3];
		return true;
	case 8:
		std::memcpy(raw, pixels + index * 2, 2);
		return true;
	default:
		return false;
	}
}

// Fills a texture level from the rect (x, y, w, h) of a bitmap whose rows are
// row_length pixels; texels right of and below the rectangle become 0.
void fill_texture_level(GfxTexture *tex, uint32_t level, const uint8_t *pixels, const uint8_t *palette, int format,
			int row_length, int x, int y, int w, int h)
{
	GfxSurfaceDesc desc{};
	GfxLockedRect lr{};
	if (tex->level_desc(level, &desc) != GFX_OK || tex->lock_rect(level, &lr, nullptr, 0) != GFX_OK)
		return;
	uint32_t tf = desc.format;
	if (tf != GFX_FMT_R5G6B5 && tf != GFX_FMT_X1R5G5B5 && tf != GFX_FMT_A1R5G5B5 && tf != GFX_FMT_A4R4G4B4 &&
	    tf != GFX_FMT_X4R4G4B4) {
		tex->unlock_rect(level);
		console_fatal_error(SOURCE, 558, "Unsupported texture format found.");
	}
	for (int row = 0; row < int(desc.height); row++) {
		uint16_t *out = reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(lr.bits) + size_t(row) * size_t(lr.pitch));
		for (int col = 0; col < int(desc.width); col++) {
			uint16_t texel = 0;
			if (row < h && col < w && pixels) {
				int r = 0, g = 0, b = 0, a = 0;
				uint16_t raw = 0;
				const size_t index = size_t(y + row) * size_t(row_length) + size_t(x + col);
				if (!source_pixel(pixels, palette, format, index, &r, &g, &b, &a, &raw))
					continue;
				if (format == 8)
					texel = raw;
				else if (tf == GFX_FMT_R5G6B5)
					texel = uint16_t((r / 8) << 11 | (g / 4) << 5 | (b / 8));
				else if (tf == GFX_FMT_X1R5G5B5 || tf == GFX_FMT_A1R5G5B5)
					texel = uint16_t((a / 255) << 15 | (r / 8) << 10 | (g / 8) << 5 | (b / 8));
				else
					texel = uint16_t((a / 17) << 12 | (r / 17) << 8 | (g / 17) << 4 | (b / 17));
			}
			out[col] = texel;
		}
	}
	tex->unlock_rect(level);
}

// Makes a section's texture (its size by the device's rules) and fills it.
void make_section_texture(TextureSection &sec, int format, const uint8_t *pixels, const uint8_t *palette,
			  int row_length)
{
	int tw = sec.w, th = sec.h;
	if (gr_d3d.pow2_textures) {
		tw = round_up_pow2(tw);
		th = round_up_pow2(th);
	}
	tw = tw < gr_d3d.min_tex_w ? gr_d3d.min_tex_w : tw > gr_d3d.max_tex_w ? gr_d3d.max_tex_w : tw;
	th = th < gr_d3d.min_tex_h ? gr_d3d.min_tex_h : th > gr_d3d.max_tex_h ? gr_d3d.max_tex_h : th;
	if (gr_d3d.square_textures)
		tw = th = tw > th ? tw : th;
	std::unique_ptr<GfxTexture> t;
	if (gr_d3d.device->create_texture(uint32_t(tw), uint32_t(th), 1, 0, uint32_t(texture_format_for(format)),
					  GFX_POOL_MANAGED, &t) != GFX_OK || !t)
		return;
	if (pixels)
		fill_texture_level(t.get(), 0, pixels, palette, format, row_length, sec.x, sec.y, sec.w, sec.h);
	else
		fill_texture_level(t.get(), 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
	sec.texture = std::move(t);
	sec.bytes = tw * th * 2;
	total_bytes += sec.bytes;
	sec.u_scale = float(sec.w) / float(tw);
	sec.v_scale = float(sec.h) / float(th);
}

bool is_pow2_in(int v, int lo, int hi)
{
	return v >= lo && v <= hi && (v & (v - 1)) == 0;
}

int upload_mipmapped(TextureSlot &s, int handle, int w, int h, int levels)
{
	if (!is_pow2_in(w, 4, 256) || !is_pow2_in(h, 4, 256))
		return 0;
	uint8_t *pixels = nullptr, *palette = nullptr;
	const int format = bm_lock(handle, &pixels, &palette);
	TextureSection &sec = s.sections[0];
	std::unique_ptr<GfxTexture> t;
	if (gr_d3d.device->create_texture(uint32_t(w), uint32_t(h), uint32_t(levels), 0,
					  uint32_t(texture_format_for(format)), GFX_POOL_MANAGED, &t) != GFX_OK ||
	    !t) {
		bm_unlock(handle);
		return -1;
	}
	const int bpp = format == 6 ? 3 : format == 7 ? 4 : (format >= 3 && format <= 5) || format == 8 ? 2 : 1;
	size_t offset = 0;
	int lw = w, lh = h;
	for (int i = 0; i < levels; i++) {
		fill_texture_level(t.get(), uint32_t(i), pixels ? pixels + offset : nullptr, palette, format, lw, 0, 0,
				   lw, lh);
		offset += size_t(lw) * size_t(lh) * size_t(bpp);
		sec.bytes += lw * lh * 2;
		lw = lw / 2 > 1 ? lw / 2 : 1;
		lh = lh / 2 > 1 ? lh / 2 : 1;
	}
	bm_unlock(handle);
	total_bytes += sec.bytes;
	sec.texture = std::move(t);
	sec.u_scale = sec.v_scale = 1.0f;
	return 1;
}

// The slot of a handle whose textures are made, or null.
TextureSlot *paged_in(int handle)
{
	const int slot = bm_get_current_frame_slot(handle);
	TextureSlot *s = slot_of(slot);
	if (!s)
		return nullptr;
	if ((s->sections.empty() || s->handle != handle || s->dirty) && !gr_direct3d_page_in(handle, slot))
		return nullptr;
	return s;
}

} // namespace

void gr_direct3d_texture_init()
{
	slots.clear();
	slots.resize(BM_MAX_BITMAPS);
	for (StageBinding &b : stages)
		b = StageBinding{};
	total_bytes = 0;
}

void gr_direct3d_texture_close()
{
	for (TextureSlot &s : slots)
		if (!s.sections.empty() || s.handle >= 0)
			release_slot(s);
	slots.clear();
	slots.shrink_to_fit();
	for (StageBinding &b : stages)
		b = StageBinding{};
}

int gr_direct3d_set_texture(int stage, int handle, int section, float *u_scale, float *v_scale, int bind)
{
	if (stage < 0 || stage > 1 || !gr_d3d.device)
		return 0;
	StageBinding &b = stages[stage];
	if (handle < 0) {
		if (!gr_d3d_batch.direct_write)
			gr_direct3d_begin_batch(GR_D3D_PRIM_TRIANGLES, 3);
		gr_d3d.device->set_texture(uint32_t(stage), nullptr);
		b.slot = b.section = -1;
		return 1;
	}
	const int slot = bm_get_current_frame_slot(handle);
	TextureSlot *s = slot_of(slot);
	if (!s)
		return 0;
	if (b.slot == slot && b.section == section && s->handle == handle && !s->dirty) {
		if (u_scale)
			*u_scale = b.u_scale;
		if (v_scale)
			*v_scale = b.v_scale;
		if (!gr_d3d_batch.open && !gr_d3d_batch.direct_write)
			gr_direct3d_begin_batch(GR_D3D_PRIM_TRIANGLES, 3);
		return 1;
	}
	if (!gr_d3d_batch.direct_write)
		gr_direct3d_begin_batch(GR_D3D_PRIM_TRIANGLES, 3);
	if (s->handle < 0 || s->handle != handle) {
		if (!gr_direct3d_page_in(handle, slot))
			return 0;
		s->dirty = false;
	}
	if (s->dirty && !gr_direct3d_page_in(handle, slot))
		return 0;
	if (bind) {
		if (section < 0 || size_t(section) >= s->sections.size())
			return 0;
		if (stage == 1 && !gr_d3d.multitexture)
			return 1;
		TextureSection &sec = s->sections[size_t(section)];
		gr_d3d.device->set_texture(uint32_t(stage), sec.texture.get());
		s->dirty = false;
		b.slot = slot;
		b.section = section;
		b.u_scale = sec.u_scale;
		b.v_scale = sec.v_scale;
		if (u_scale)
			*u_scale = sec.u_scale;
		if (v_scale)
			*v_scale = sec.v_scale;
	}
	return 1;
}

int gr_direct3d_page_in(int handle, int slot)
{
	TextureSlot *s = slot_of(slot);
	if (!s || !gr_d3d.device)
		return 0;
	release_slot(*s);
	int w = 0, h = 0, pixel_count = 0, levels = 0;
	bm_get_info(handle, &w, &h, &pixel_count, &levels);
	if (w <= 0 || h <= 0)
		return 0;
	s->dirty = false;
	s->handle = handle;
	const int columns = (w + gr_d3d.max_tex_w - 1) / gr_d3d.max_tex_w;
	const int rows = (h + gr_d3d.max_tex_h - 1) / gr_d3d.max_tex_h;
	s->sections.resize(size_t(columns * rows));
	s->lock_count = 0;
	if (levels >= 2) {
		s->sections[0].w = w;
		s->sections[0].h = h;
		return upload_mipmapped(*s, handle, w, h, levels);
	}
	uint8_t *pixels = nullptr, *palette = nullptr;
	const int format = bm_lock(handle, &pixels, &palette);
	int i = 0;
	for (int r = 0; r < rows; r++)
		for (int c = 0; c < columns; c++, i++) {
			TextureSection &sec = s->sections[size_t(i)];
			sec.x = c * gr_d3d.max_tex_w;
			sec.y = r * gr_d3d.max_tex_h;
			sec.w = w - sec.x < gr_d3d.max_tex_w ? w - sec.x : gr_d3d.max_tex_w;
			sec.h = h - sec.y < gr_d3d.max_tex_h ? h - sec.y : gr_d3d.max_tex_h;
			make_section_texture(sec, format, pixels, palette, w);
		}
	bm_unlock(handle);
	return 1;
}

void gr_direct3d_texture_changed(int handle)
{
	const int slot = bm_get_current_frame_slot(handle);
	TextureSlot *s = slot_of(slot);
	if (!s)
		return;
	s->dirty = true;
	for (int st = 0; st < 2; st++)
		if (stages[st].slot == slot) {
			gr_direct3d_flush();
			gr_d3d.device->set_texture(uint32_t(st), nullptr);
			stages[st].slot = stages[st].section = -1;
		}
}

bool gr_direct3d_lock(int handle, int section, GrLock *lock)
{
	const int slot = bm_get_current_frame_slot(handle);
	TextureSlot *s = slot_of(slot);
	if (!s || !lock)
		return false;
	if ((s->sections.empty() || s->handle != handle) && !gr_direct3d_page_in(handle, slot))
		return false;
	if (section < 0 || size_t(section) >= s->sections.size() || !s->sections[size_t(section)].texture)
		return false;
	GfxTexture *t = s->sections[size_t(section)].texture.get();
	GfxSurfaceDesc desc{};
	GfxLockedRect lr{};
	if (t->level_desc(0, &desc) != GFX_OK ||
	    t->lock_rect(0, &lr, nullptr, lock->mode == 0 ? uint32_t(GFX_LOCK_READONLY) : 0u) != GFX_OK)
		return false;
	s->lock_count++;
	lock->handle = handle;
	lock->section = section;
	lock->data = lr.bits;
	lock->pitch = lr.pitch;
	lock->w = int(desc.width);
	lock->h = int(desc.height);
	switch (desc.format) {
	case GFX_FMT_R8G8B8: lock->format = 6; break;
	case GFX_FMT_A8R8G8B8:
	case GFX_FMT_X8R8G8B8: lock->format = 7; break;
	case GFX_FMT_R5G6B5: lock->format = 3; break;
	case GFX_FMT_X1R5G5B5:
	case GFX_FMT_A1R5G5B5: lock->format = 5; break;
	case GFX_FMT_A4R4G4B4:
	case GFX_FMT_X4R4G4B4: lock->format = 4; break;
	default:
		t->unlock_rect(0);
		console_fatal_error(SOURCE, 1439, "Bad pixel format in gr_direct3d_lock call!");
	}
	return true;
}

void gr_direct3d_unlock(GrLock *lock)
{
	if (!lock)
		return;
	TextureSlot *s = slot_of(bm_get_current_frame_slot(lock->handle));
	if (!s || lock->section < 0 || size_t(lock->section) >= s->sections.size())
		return;
	if (s->lock_count > 0)
		s->lock_count--;
	if (GfxTexture *t = s->sections[size_t(lock->section)].texture.get())
		t->unlock_rect(0);
}

void gr_direct3d_get_pixel(int handle, float u, float v, Color *out)
{
	GrLock lock{};
	lock.mode = 0;
	if (!gr_direct3d_lock(handle, 0, &lock)) {
		*out = Color(255, 255, 255, 255);
		return;
	}
	u -= std::floor(u);
	v -= std::floor(v);
	int col = int(u * float(lock.w) + 0.5f), row = int(v * float(lock.h) + 0.5f);
	col = col >= lock.w ? lock.w - 1 : col;
	row = row >= lock.h ? lock.h - 1 : row;
	const uint8_t *p = static_cast<const uint8_t *>(lock.data) + size_t(row) * size_t(lock.pitch);
	uint16_t t16 = 0;
	switch (lock.format) {
	case 4:
		std::memcpy(&t16, p + col * 2, 2);
		*out = Color((t16 >> 8 & 15) << 4, (t16 >> 4 & 15) << 4, (t16 & 15) << 4, (t16 >> 12) << 4);
		break;
	case 5:
		std::memcpy(&t16, p + col * 2, 2);
		*out = Color((t16 >> 10 & 31) << 3, (t16 >> 5 & 31) << 3, (t16 & 31) << 3, (t16 & 0x8000) ? 255 : 0);
		break;
	case 7:
		*out = Color(p[col * 4 + 2], p[col * 4 + 1], p[col * 4], p[col * 4 + 3]);
		break;
	default:
		*out = Color(255, 255, 255, 0);
		break;
	}
	gr_direct3d_unlock(&lock);
}

void gr_direct3d_hold(int handle)
{
	gr_page_in_bitmap(handle);
	if (TextureSlot *s = slot_of(bm_get_current_frame_slot(handle)))
		s->hold_count++;
}

void gr_direct3d_release_hold(int handle)
{
	gr_page_in_bitmap(handle);
	TextureSlot *s = slot_of(bm_get_current_frame_slot(handle));
	if (!s || s->hold_count == 0)
		return;
	if (--s->hold_count == 0) {
		release_slot(*s);
		s->keep_count = 0;
	}
}

void gr_direct3d_keep_textures()
{
	for (TextureSlot &s : slots)
		if (!s.sections.empty())
			s.keep_count++;
}

void gr_direct3d_release_textures(bool force)
{
	gr_direct3d_texture_unbind_all();
	for (TextureSlot &s : slots) {
		if (s.sections.empty())
			continue;
		if (force) {
			s.hold_count = s.keep_count = 0;
			release_slot(s);
		} else if (s.keep_count > 0) {
			s.keep_count--;
		} else if (s.hold_count == 0) {
			release_slot(s);
		}
	}
	if (gr_d3d.device)
		gr_d3d.device->resource_manager_discard_bytes(0);
}

int gr_direct3d_section_count(int handle)
{
	TextureSlot *s = paged_in(handle);
	return s ? int(s->sections.size()) : 0;
}

void gr_direct3d_section_rect(int handle, int section, int *x, int *y, int *w, int *h)
{
	*x = *y = *w = *h = 0;
	TextureSlot *s = slot_of(bm_get_current_frame_slot(handle));
	if (!s || section < 0 || size_t(section) >= s->sections.size())
		return;
	const TextureSection &sec = s->sections[size_t(section)];
	*x = sec.x;
	*y = sec.y;
	*w = sec.w;
	*h = sec.h;
}

GfxTexture *gr_direct3d_get_texture(int handle)
{
	TextureSlot *s = paged_in(handle);
	return s && !s->sections.empty() ? s->sections[0].texture.get() : nullptr;
}

void gr_direct3d_texture_unbind_all()
{
	gr_direct3d_flush();
	for (int st = 0; st < 2; st++) {
		if (stages[st].slot >= 0 && gr_d3d.device)
			gr_d3d.device->set_texture(uint32_t(st), nullptr);
		stages[st] = StageBinding{};
	}
}

int64_t gr_direct3d_texture_bytes()
{
	return total_bytes;
}
