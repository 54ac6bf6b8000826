/*
 * Holds the parts of the device layer that need no graphics API: pixel conversion, default state
 * values, vertex and index arithmetic, and a surface copy built on locks. The functions keep no
 * state. Both converters and the copy take their pixel step from gfx_format_bytes, and its 0 for a
 * format that is not a colour is what makes them refuse. A new colour format must therefore be
 * added to the size table and to both conversion switches together.
 */
#include "platform/plat_device.h"

#include <algorithm>
#include <cstring>

namespace {

// An n-bit field to 8 bits by repeating its bits (what GPUs do; within one of
// the exact value v * 255 / max), and 8 bits to n with rounding, so that every
// n-bit value survives the round trip.
inline uint8_t widen(uint32_t v, int bits)
{
	uint32_t out = 0;
	// Copies of the field are laid from the top bit down until all 8 bits are filled; a negative
	// shift keeps just the top bits of the last copy. The 3-bit value 5 gives 160 | 20 | 2 = 182.
	for (int shift = 8 - bits; shift > -bits; shift -= bits)
		out |= shift >= 0 ? v << shift : v >> -shift;
	return uint8_t(out);
}

inline uint32_t narrow(uint8_t c, int bits)
{
	const uint32_t max = (1u << bits) - 1;
	// Adding 127, half of 255, rounds to nearest. For 200 in 4 bits, 3127 / 255 gives 12, where
	// plain division would give 11. 255 maps exactly to max, so the result fits its field.
	return (c * max + 127) / 255;
}

inline uint16_t load16(const uint8_t *p)
{
	// Built from single bytes, so the order is little-endian on any host and p needs no alignment.
	return uint16_t(p[0] | p[1] << 8);
}

inline void store16(uint8_t *p, uint32_t v)
{
	p[0] = uint8_t(v);
	p[1] = uint8_t(v >> 8);
}

} // namespace

int gfx_format_bytes(uint32_t format)
{
	switch (format) {
	case GFX_FMT_R8G8B8:
		return 3;
	case GFX_FMT_A8R8G8B8:
	case GFX_FMT_X8R8G8B8:
		return 4;
	case GFX_FMT_R5G6B5:
	case GFX_FMT_X1R5G5B5:
	case GFX_FMT_A1R5G5B5:
	case GFX_FMT_A4R4G4B4:
	case GFX_FMT_X4R4G4B4:
	case GFX_FMT_A8R3G3B2:
		return 2;
	case GFX_FMT_A8:
		return 1;
	default:
		return 0;
	}
}

bool gfx_pixels_to_bgra8(uint32_t format, const void *src_v, uint8_t *d, int count)
{
	const int bpp = gfx_format_bytes(format);
	if (bpp == 0)
		return false;
	const uint8_t *s = static_cast<const uint8_t *>(src_v);
	for (int i = 0; i < count; i++, s += bpp, d += 4) {
		// Only two-byte formats are unpacked from a word; the others copy their bytes directly and
		// leave p at 0.
		uint32_t p = bpp == 2 ? load16(s) : 0;
		switch (format) {
		case GFX_FMT_R8G8B8:
			d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
			break;
		case GFX_FMT_A8R8G8B8:
			d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3];
			break;
		case GFX_FMT_X8R8G8B8:
			d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
			break;
		case GFX_FMT_R5G6B5:
			d[0] = widen(p & 31, 5), d[1] = widen(p >> 5 & 63, 6), d[2] = widen(p >> 11 & 31, 5), d[3] = 255;
			break;
		case GFX_FMT_X1R5G5B5:
		case GFX_FMT_A1R5G5B5:
			d[0] = widen(p & 31, 5), d[1] = widen(p >> 5 & 31, 5), d[2] = widen(p >> 10 & 31, 5);
			// One alpha bit means fully opaque or fully transparent, and a format that ignores the
			// bit is opaque.
			d[3] = (format == GFX_FMT_X1R5G5B5 || (p & 0x8000)) ? 255 : 0;
			break;
		case GFX_FMT_A4R4G4B4:
		case GFX_FMT_X4R4G4B4:
			d[0] = widen(p & 15, 4), d[1] = widen(p >> 4 & 15, 4), d[2] = widen(p >> 8 & 15, 4);
			d[3] = format == GFX_FMT_X4R4G4B4 ? 255 : widen(p >> 12 & 15, 4);
			break;
		case GFX_FMT_A8R3G3B2:
			// The low byte holds the colour, blue in its lowest 2 bits, and the high byte is the
			// full 8-bit alpha, which needs no widening.
			d[0] = widen(p & 3, 2), d[1] = widen(p >> 2 & 7, 3), d[2] = widen(p >> 5 & 7, 3), d[3] = uint8_t(p >> 8);
			break;
		case GFX_FMT_A8:
			d[0] = d[1] = d[2] = 0, d[3] = s[0];
			break;
		}
	}
	return true;
}

bool gfx_pixels_from_bgra8(uint32_t format, const uint8_t *s, void *dst_v, int count)
{
	const int bpp = gfx_format_bytes(format);
	if (bpp == 0)
		return false;
	uint8_t *d = static_cast<uint8_t *>(dst_v);
	for (int i = 0; i < count; i++, s += 4, d += bpp) {
		const uint8_t b = s[0], g = s[1], r = s[2], a = s[3];
		switch (format) {
		case GFX_FMT_R8G8B8:
			d[0] = b, d[1] = g, d[2] = r;
			break;
		case GFX_FMT_A8R8G8B8:
			d[0] = b, d[1] = g, d[2] = r, d[3] = a;
			break;
		case GFX_FMT_X8R8G8B8:
			d[0] = b, d[1] = g, d[2] = r, d[3] = 255;
			break;
		case GFX_FMT_R5G6B5:
			store16(d, narrow(r, 5) << 11 | narrow(g, 6) << 5 | narrow(b, 5));
			break;
		case GFX_FMT_X1R5G5B5:
		case GFX_FMT_A1R5G5B5: {
			// Alpha is cut at the middle: 128 and above set the bit, 127 and below clear it.
			const uint32_t top = (format == GFX_FMT_X1R5G5B5 || a >= 128) ? 0x8000 : 0;
			store16(d, top | narrow(r, 5) << 10 | narrow(g, 5) << 5 | narrow(b, 5));
			break;
		}
		case GFX_FMT_A4R4G4B4:
		case GFX_FMT_X4R4G4B4: {
			const uint32_t top = format == GFX_FMT_X4R4G4B4 ? 15 : narrow(a, 4);
			store16(d, top << 12 | narrow(r, 4) << 8 | narrow(g, 4) << 4 | narrow(b, 4));
			break;
		}
		case GFX_FMT_A8R3G3B2:
			store16(d, uint32_t(a) << 8 | narrow(r, 3) << 5 | narrow(g, 3) << 2 | narrow(b, 2));
			break;
		case GFX_FMT_A8:
			// Only alpha is stored. The colour is lost, and reading the pixel back gives black.
			d[0] = a;
			break;
		}
	}
	return true;
}

// Gives the value a state has before anything sets it. A state not listed starts at 0, which for
// the enable switches means off, so a state that starts otherwise needs a case here.
uint32_t gfx_default_render_state(uint32_t state, bool has_depth_buffer)
{
	switch (state) {
	case GFX_RS_Z_ENABLE:
		return has_depth_buffer ? GFX_ZB_TRUE : GFX_ZB_FALSE;
	case GFX_RS_SHADE_MODE:
		return GFX_SHADE_GOURAUD;
	case GFX_RS_Z_WRITE_ENABLE:
		return 1;
	case GFX_RS_SRC_BLEND:
		return GFX_BLEND_ONE;
	case GFX_RS_DEST_BLEND:
		return GFX_BLEND_ZERO;
	case GFX_RS_CULL_MODE:
		return GFX_CULL_CCW;
	case GFX_RS_Z_FUNC:
		return GFX_CMP_LESSEQUAL;
	case GFX_RS_ALPHA_FUNC:
		return GFX_CMP_ALWAYS;
	case GFX_RS_FOG_END:
		// State values are 32-bit words, so the float goes in as its bit pattern; a plain
		// conversion would store the integer 1.
		return gfx_float_bits(1.0f);
	case GFX_RS_CLIPPING:
		return 1;
	default:
		return 0;
	}
}

uint32_t gfx_default_stage_state(int stage, uint32_t state)
{
	switch (state) {
	case GFX_TSS_COLOR_OP:
		// Only stage 0 is active at first. Later stages start disabled, and each stage reads the
		// coordinate pair with its own number.
		return stage == 0 ? GFX_TOP_MODULATE : GFX_TOP_DISABLE;
	case GFX_TSS_ALPHA_OP:
		return stage == 0 ? GFX_TOP_SELECTARG1 : GFX_TOP_DISABLE;
	case GFX_TSS_COLOR_ARG1:
	case GFX_TSS_ALPHA_ARG1:
		return GFX_TA_TEXTURE;
	case GFX_TSS_COLOR_ARG2:
	case GFX_TSS_ALPHA_ARG2:
		return GFX_TA_CURRENT;
	case GFX_TSS_TEXCOORD_INDEX:
		return uint32_t(stage);
	case GFX_TSS_ADDRESS_U:
	case GFX_TSS_ADDRESS_V:
		return GFX_ADDRESS_WRAP;
	case GFX_TSS_MAG_FILTER:
	case GFX_TSS_MIN_FILTER:
		return GFX_FILTER_POINT;
	default:
		return 0;
	}
}

int gfx_fvf_size(uint32_t fvf)
{
	const uint32_t known = GFX_FVF_XYZRHW | GFX_FVF_DIFFUSE | GFX_FVF_SPECULAR | GFX_FVF_TEXCOUNT_MASK;
	// Any unknown bit refuses the whole format, since its unknown size would shift the fields
	// behind it. The position is required.
	if ((fvf & ~known) != 0 || (fvf & GFX_FVF_XYZRHW) == 0)
		return 0;
	const uint32_t tex = (fvf & GFX_FVF_TEXCOUNT_MASK) >> 8;
	if (tex > 2)
		return 0;
	// Position takes four floats, each colour one word, each texture pair two floats. With both
	// colours and two pairs that is 16 + 4 + 4 + 16 = 40 bytes.
	return 16 + ((fvf & GFX_FVF_DIFFUSE) ? 4 : 0) + ((fvf & GFX_FVF_SPECULAR) ? 4 : 0) + int(tex) * 8;
}

uint32_t gfx_primitive_index_count(uint32_t type, uint32_t count)
{
	// Needed for strips and fans, whose formula would give 1 or 2 indices for no primitives at
	// all.
	if (count == 0)
		return 0;
	switch (type) {
	case GFX_PT_POINTLIST:
		return count;
	case GFX_PT_LINELIST:
		return count * 2;
	case GFX_PT_LINESTRIP:
		return count + 1;
	case GFX_PT_TRIANGLELIST:
		return count * 3;
	case GFX_PT_TRIANGLESTRIP:
	case GFX_PT_TRIANGLEFAN:
		// The first triangle takes three indices and each further one adds a single index, so 10
		// triangles use 12.
		return count + 2;
	default:
		return 0;
	}
}

GfxResult gfx_copy_rects(GfxSurface *src, const GfxRect *rects, uint32_t count, GfxSurface *dst,
			 const GfxPoint *points)
{
	// One surface cannot be both source and target, because both are locked at once and a surface
	// takes one lock at a time.
	if (!src || !dst || src == dst)
		return GFX_ERR_INVALID_CALL;
	GfxSurfaceDesc sd, dd;
	if (src->desc(&sd) != GFX_OK || dst->desc(&dd) != GFX_OK || sd.format != dd.format)
		return GFX_ERR_INVALID_CALL;
	const int bpp = gfx_format_bytes(sd.format);
	if (bpp == 0)
		return GFX_ERR_INVALID_CALL;
	const GfxRect whole = {0, 0, int32_t(sd.width), int32_t(sd.height)};
	if (!rects) {
		// Without rects the caller's count is ignored and one rectangle covers the source. If
		// points is given, its first entry still places the copy.
		rects = &whole;
		count = 1;
	}
	for (uint32_t i = 0; i < count; i++) {
		const GfxRect &r = rects[i];
		const GfxPoint at = points ? points[i] : GfxPoint{r.left, r.top};
		// The target has the source rectangle's size, so nothing is scaled: {10, 20, 30, 40} at
		// point {5, 5} becomes {5, 5, 25, 25}.
		const GfxRect to = {at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
		GfxLockedRect ls, ld;
		if (src->lock_rect(&ls, &r, GFX_LOCK_READONLY) != GFX_OK)
			return GFX_ERR_INVALID_CALL;
		if (dst->lock_rect(&ld, &to, 0) != GFX_OK) {
			// The source lock is released before leaving, or the surface would stay locked.
			// Rectangles copied earlier remain in the target.
			src->unlock_rect();
			return GFX_ERR_INVALID_CALL;
		}
		const size_t row = size_t(r.right - r.left) * size_t(bpp);
		// Rows are copied one by one because the two pitches may differ. bits already points at
		// the rectangle's first pixel, so no offset is added.
		for (int32_t y = 0; y < r.bottom - r.top; y++)
			std::memcpy(static_cast<uint8_t *>(ld.bits) + size_t(y) * size_t(ld.pitch),
				    static_cast<const uint8_t *>(ls.bits) + size_t(y) * size_t(ls.pitch), row);
		dst->unlock_rect();
		src->unlock_rect();
	}
	return GFX_OK;
}
