/*
 * Packs rectangles of lightmap texels into shared pages, fills them with base light, and repaints
 * them when dynamic lights change. A surface's setup takes a rectangle from lightmap_alloc_rect,
 * derives the mapping from world position to page coordinates, and writes the base colour to the
 * page's pixels and its bitmap. lightmap_light_surface later composes the bitmap again from those
 * pixels, adding the gathered lights where asked. The list of pages is shared state: the page
 * constructor appends to it and lightmap_free_all empties it. Bitmap access goes through
 * write_rect and read_texel, which hide that a bitmap may be split into sections.
 */
#include "g_solid/lightmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "g_solid/face.h"
#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"

namespace {

// Owns the pages in it. The page constructor appends at the end, so the newest pages have the
// highest indexes.
PtrArray pages;

// Start-up page options.
struct PageOptions {
	bool pack = true;
	int pages_searched = 3;
	int page_size = 128;
	int border = 1;
} options;

// The frame total grows with each timed relight until the reset; the peak is kept across resets.
int relight_frame_us = 0;
int relight_peak_us = 0;

const LightmapSurface *surface_of(const GSolid *solid, int index)
{
	// Negative and too large indexes both answer null, so callers can pass a face's surface index
	// unchecked.
	if (!solid || index < 0 || index >= solid->lightmap_surfaces.count)
		return nullptr;
	return static_cast<const LightmapSurface *>(solid->lightmap_surfaces.data[index]);
}

// The bitmap texel of stored bytes, each channel >> 3 and capped at 31.
uint16_t texel_of(int r, int g, int b)
{
	// The arguments are ints because stored light plus dynamic light can pass 255: 200 + 100 = 300
	// gives 37, which is capped at 31 instead of spilling into the next channel's bits.
	auto c = [](int v) { return std::min(v >> 3, 31); };
	return uint16_t(0x8000 | c(r) << 10 | c(g) << 5 | c(b));
}

// Writes a 1-5-5-5 texel into a locked section in the section's own format.
void put_texel(const GrLock &lock, int col, int row, uint16_t t)
{
	// The pitch is in bytes, so the row offset is added before the pointer is cast to the texel's
	// type.
	uint8_t *p = static_cast<uint8_t *>(lock.data) + size_t(row) * size_t(lock.pitch);
	const int r5 = t >> 10 & 31, g5 = t >> 5 & 31, b5 = t & 31;
	switch (lock.format) {
	case BM_FORMAT_1555:
		reinterpret_cast<uint16_t *>(p)[col] = t;
		break;
	case BM_FORMAT_565:
		// Green grows from 5 to 6 bits by repeating its top bit below, so 31 becomes 63 and full
		// brightness stays full.
		reinterpret_cast<uint16_t *>(p)[col] = uint16_t(r5 << 11 | (g5 << 1 | g5 >> 4) << 5 | b5);
		break;
	case BM_FORMAT_4444:
		reinterpret_cast<uint16_t *>(p)[col] = uint16_t(0xF000 | (r5 >> 1) << 8 | (g5 >> 1) << 4 | b5 >> 1);
		break;
	case BM_FORMAT_8888: {
		uint8_t *q = p + size_t(col) * 4;
		// The top three bits are repeated in the low ones, so 31 becomes 255 and 16 becomes 132.
		// Bytes lie blue, green, red.
		q[0] = uint8_t(b5 << 3 | b5 >> 2);
		q[1] = uint8_t(g5 << 3 | g5 >> 2);
		q[2] = uint8_t(r5 << 3 | r5 >> 2);
		q[3] = 255;
		break;
	}
	case BM_FORMAT_888: {
		uint8_t *q = p + size_t(col) * 3;
		q[0] = uint8_t(b5 << 3 | b5 >> 2);
		q[1] = uint8_t(g5 << 3 | g5 >> 2);
		q[2] = uint8_t(r5 << 3 | r5 >> 2);
		break;
	}
	default:
		break;
	}
}

// Reads a texel of a locked section as a 1-5-5-5 texel.
uint16_t get_texel(const GrLock &lock, int col, int row)
{
	const uint8_t *p = static_cast<const uint8_t *>(lock.data) + size_t(row) * size_t(lock.pitch);
	switch (lock.format) {
	case BM_FORMAT_1555:
		return reinterpret_cast<const uint16_t *>(p)[col];
	case BM_FORMAT_565: {
		const uint16_t t = reinterpret_cast<const uint16_t *>(p)[col];
		// Only the upper five of green's six bits are kept, which undoes the widening in
		// put_texel.
		return uint16_t(0x8000 | (t >> 11) << 10 | (t >> 6 & 31) << 5 | (t & 31));
	}
	case BM_FORMAT_4444: {
		const uint16_t t = reinterpret_cast<const uint16_t *>(p)[col];
		// Each 4-bit channel lands in the upper four of five bits, so a full 15 reads back as 30,
		// not 31.
		return uint16_t(0x8000 | (t >> 8 & 15) << 11 | (t >> 4 & 15) << 6 | (t & 15) << 1);
	}
	case BM_FORMAT_8888:
	case BM_FORMAT_888: {
		const uint8_t *q = p + size_t(col) * (lock.format == BM_FORMAT_8888 ? 4 : 3);
		return uint16_t(0x8000 | (q[2] >> 3) << 10 | (q[1] >> 3) << 5 | q[0] >> 3);
	}
	default:
		return 0xFFFF;
	}
}

// Locks every section of the page's bitmap that meets the rectangle for writing
// and stores texel(col, row) (page coordinates) in each of its texels. False
// when the bitmap could not be locked.
template <typename F> bool write_rect(const Lightmap *page, int x, int y, int w, int h, F texel)
{
	if (!page || page->bitmap < 0 || w <= 0 || h <= 0)
		return false;
	// A read lock pages the bitmap in (so that its sections are known) and
	// sends nothing back to the card.
	GrLock lock{};
	if (!gr_lock(page->bitmap, 0, &lock, 0))
		return false;
	gr_unlock(&lock);
	// A count below one is treated as a single section that covers the whole page.
	const int sections = std::max(1, gr_direct3d_section_count(page->bitmap));
	bool any = false;
	for (int s = 0; s < sections; s++) {
		int sx = 0, sy = 0, sw = page->width, sh = page->height;
		if (sections > 1)
			gr_direct3d_section_rect(page->bitmap, s, &sx, &sy, &sw, &sh);
		// Clips the rectangle to the section, still in page coordinates. With x = 60, w = 10 and
		// sections 64 wide, the first section takes columns 60 to 63 and the second 64 to 69.
		const int c0 = std::max(x, sx), c1 = std::min(x + w, sx + sw);
		const int r0 = std::max(y, sy), r1 = std::min(y + h, sy + sh);
		if (c0 >= c1 || r0 >= r1)
			continue;
		// Only the written part is locked, so only it is sent to the card; a
		// part the texture does not hold falls back to the whole section.
		lock = GrLock{};
		// The lock wants its rectangle relative to the section's corner, not the page's.
		lock.rect_x = c0 - sx;
		lock.rect_y = r0 - sy;
		lock.rect_w = c1 - c0;
		lock.rect_h = r1 - r0;
		// Page coordinates of the first texel in the locked memory: the clipped corner for a
		// partial lock, the section's corner for a whole one. Subtracting them below turns page
		// coordinates into positions in that memory.
		int ox = c0, oy = r0;
		if (!gr_lock(page->bitmap, s, &lock, 1)) {
			// Cleared again so that the second try carries no rectangle and asks for the whole
			// section.
			lock = GrLock{};
			ox = sx, oy = sy;
			if (!gr_lock(page->bitmap, s, &lock, 1))
				continue;
		}
		for (int r = r0; r < r1; r++) {
			if (r - sy >= lock.h)
				break;
			for (int c = c0; c < c1 && c - sx < lock.w; c++)
				put_texel(lock, c - ox, r - oy, texel(c, r));
		}
		gr_unlock(&lock);
		// One written section is enough for success; a section that could not be locked is passed
		// over without turning the result to false.
		any = true;
	}
	return any;
}

// The 1-5-5-5 texel of the page's bitmap at (col, row); false when not locked.
bool read_texel(const Lightmap *page, int col, int row, uint16_t *out)
{
	if (!page || page->bitmap < 0)
		return false;
	GrLock lock{};
	// Pages the bitmap in so that its sections are known. With a single section this same lock
	// also serves the read below.
	if (!gr_lock(page->bitmap, 0, &lock, 0))
		return false;
	int section = 0, sx = 0, sy = 0;
	const int sections = gr_direct3d_section_count(page->bitmap);
	if (sections > 1) {
		// The first lock is given back before the section that holds the texel is locked, so one
		// lock is held at a time.
		gr_unlock(&lock);
		for (section = 0; section < sections; section++) {
			int sw = 0, sh = 0;
			gr_direct3d_section_rect(page->bitmap, section, &sx, &sy, &sw, &sh);
			if (col >= sx && col < sx + sw && row >= sy && row < sy + sh)
				break;
		}
		// The loop ran to the end when no section holds the texel. Nothing is locked on either
		// failure, so there is nothing to unlock.
		if (section == sections || !gr_lock(page->bitmap, section, &lock, 0))
			return false;
	}
	bool ok = col - sx < lock.w && row - sy < lock.h;
	if (ok)
		*out = get_texel(lock, col - sx, row - sy);
	gr_unlock(&lock);
	return ok;
}

void set_error(char *error, int size, const char *text)
{
	if (error && size > 0)
		std::snprintf(error, size_t(size), "%s", text);
}

} // namespace

// ---- Surfaces ----

LightmapSurface::LightmapSurface(GSolid *solid)
{
	// Taken before the append, so it equals the place the surface is about to get.
	index = solid->lightmap_surfaces.count;
	solid->lightmap_surfaces.add(this);
}

int LightmapSurface::setup(GSolid *solid, GFace *const *faces, int count, const Vector3 &n, float density)
{
	// Without faces the surface has no size but still gets a page, so its page pointer is set. The
	// empty rectangle uses up only its margin, and lightmap_light_surface passes over such a
	// surface.
	if (count <= 0) {
		width = height = 0;
		smooth = 0;
		page = lightmap_alloc_rect(0, 0, &x, &y);
		return 0;
	}
	smooth = 0;
	// One smoothed face makes the whole surface smooth, which raises the minimum size below.
	for (int i = 0; i < count; i++)
		if (faces[i]->attributes.smoothing != 0)
			smooth = 1;
	room_index = faces[0]->room ? faces[0]->room->index : -1;
	density_u = density_v = density;
	Vector3::dominant_axis(n, &axis_normal, &axis_u, &axis_v);
	// The plane passes through the first face's first vertex, so that face must have one.
	plane = Plane(n, faces[0]->vertices->vertex->pos);
	fullbright = (faces[0]->attributes.flags & FACE_FULL_BRIGHT) ? 1 : 0;

	float min_u = 0.0f, max_u = 0.0f, min_v = 0.0f, max_v = 0.0f;
	bool first = true;
	int code = 0;
	for (int i = 0; i < count; i++) {
		// Bits 8 and 9 of a face's flags choose its density; the highest choice among the faces
		// holds for the whole surface.
		code = std::max(code, int(faces[i]->attributes.flags >> 8 & 3));
		GFaceVertex *fv = faces[i]->vertices;
		if (!fv)
			continue;
		do {
			const float u = fv->vertex->pos[axis_u], v = fv->vertex->pos[axis_v];
			if (first) {
				min_u = max_u = u;
				min_v = max_v = v;
				first = false;
			}
			min_u = std::min(min_u, u), max_u = std::max(max_u, u);
			min_v = std::min(min_v, v), max_v = std::max(max_v, v);
			fv = fv->next;
		} while (fv != faces[i]->vertices);
	}
	// Choice 0 halves the density given, 1 keeps it, 2 doubles it and 3 multiplies it by four.
	static const float code_scale[4] = {0.5f, 1.0f, 2.0f, 4.0f};
	density_u *= code_scale[code];
	density_v *= code_scale[code];

	const float extent_u = max_u - min_u, extent_v = max_v - min_v;
	width = int(extent_u * density_u + 0.5f);
	height = int(extent_v * density_v + 0.5f);
	// Changes the density together with the size so that the two still agree. An extent of 40 at
	// density 4 gives 160 texels, which become 64 at density 1.6. A size of 0 counts as 1 to avoid
	// dividing by zero.
	auto limit = [](int *size, float *dens, int lo) {
		if (*size > 64) {
			*dens *= 64.0f / float(*size);
			*size = 64;
		}
		if (*size < lo) {
			*dens *= float(lo) / float(*size > 0 ? *size : 1);
			*size = lo;
		}
	};
	const int minimum = smooth ? 8 : 4;
	limit(&width, &density_u, minimum);
	limit(&height, &density_v, minimum);

	page = lightmap_alloc_rect(width, height, &x, &y);
	const float pw = float(page->width), ph = float(page->height);
	// A face flat along an axis would divide by zero: it maps to the rectangle's edge.
	uv_scale.x = extent_u > 0.0f ? (float(width) - 2.0f) / pw / extent_u : 0.0f;
	uv_scale.y = extent_v > 0.0f ? (float(height) - 2.0f) / ph / extent_v : 0.0f;
	// The faces span the rectangle less one texel on each side, so bilinear sampling at their
	// edges stays inside it. With x = 1, width 40, a page of 128 and an extent of 10, the scale is
	// 38 / 128 / 10, and the extent runs from 2 / 128 to 40 / 128.
	uv_offset.x = (float(x) + 1.0f) / pw - min_u * uv_scale.x;
	uv_offset.y = (float(y) + 1.0f) / ph - min_v * uv_scale.y;

	first = true;
	for (int i = 0; i < count; i++) {
		GFaceVertex *fv = faces[i]->vertices;
		if (!fv)
			continue;
		do {
			const Vector3 &p = fv->vertex->pos;
			if (first) {
				box_min = box_max = p;
				first = false;
			}
			box_min = Vector3{std::min(box_min.x, p.x), std::min(box_min.y, p.y), std::min(box_min.z, p.z)};
			box_max = Vector3{std::max(box_max.x, p.x), std::max(box_max.y, p.y), std::max(box_max.z, p.z)};
			// Needs the axes, scale and offset set above, so this cannot be merged into the first
			// pass over the vertices.
			const Vector2 uv = world_to_uv(p);
			fv->lightmap_u = uv.x;
			fv->lightmap_v = uv.y;
			fv = fv->next;
		} while (fv != faces[i]->vertices);
	}
	flags = 0;

	uint8_t base[3];
	if (fullbright) {
		base[0] = base[1] = base[2] = 128;
	} else {
		float c[3];
		const Room *room = room_index >= 0 && solid && room_index < solid->rooms.count
					   ? static_cast<const Room *>(solid->rooms.data[room_index])
					   : nullptr;
		// A room's own ambient light takes the place of the global one, which also serves surfaces
		// without a valid room.
		if (room && room->has_ambient) {
			c[0] = room->ambient.r / 255.0f;
			c[1] = room->ambient.g / 255.0f;
			c[2] = room->ambient.b / 255.0f;
		} else {
			light_get_ambient(&c[0], &c[1], &c[2]);
		}
		// Full ambient light becomes 128, not 255, which leaves the upper half of the range for
		// added light.
		for (int k = 0; k < 3; k++)
			base[k] = uint8_t(int(c[k] * 128.0f));
	}
	for (int r = 0; r < height; r++) {
		uint8_t *p = page->pixels + (size_t(y + r) * size_t(page->width) + size_t(x)) * 3;
		for (int c = 0; c < width; c++, p += 3)
			p[0] = base[0], p[1] = base[1], p[2] = base[2];
	}
	// The base colour is the same across the rectangle, so one texel is worked out once and
	// repeated in the bitmap.
	const uint16_t t = texel_of(base[0], base[1], base[2]);
	write_rect(page, x, y, width, height, [t](int, int) { return t; });
	return width * height;
}

Vector2 LightmapSurface::world_to_uv(const Vector3 &p) const
{
	// Only the coordinates on the two surface axes count; a point off the plane maps as if moved
	// along the normal axis.
	const float u = p[axis_u] * uv_scale.x + uv_offset.x;
	const float v = p[axis_v] * uv_scale.y + uv_offset.y;
	return Vector2{std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f)};
}

Vector3 LightmapSurface::texel_to_world(float a, float b) const
{
	Vector3 p{0.0f, 0.0f, 0.0f};
	p[axis_u] = a;
	p[axis_v] = b;
	// Solves the plane equation for the remaining coordinate. A normal of (0, 1, 0) with d = -5
	// gives 5 on the normal axis whatever a and b are.
	const float nn = plane.normal[axis_normal];
	p[axis_normal] = nn != 0.0f ? (-plane.normal[axis_u] * a - plane.normal[axis_v] * b - plane.d) / nn : 0.0f;
	return p;
}

// ---- Pages ----

Lightmap::Lightmap(int w, int h, bool make_occupancy, uint8_t *given) : width(w), height(h), listed(true)
{
	const size_t n = size_t(w) * size_t(h);
	pixels = given ? given : new uint8_t[n * 3]();
	bitmap = bm_create(BM_FORMAT_1555, w, h);
	if (make_occupancy) {
		// Starts all free, with row_free at the full width to match. Pages made without this map
		// are refused by find_space, so no rectangle is packed into them.
		occupancy = new uint8_t[n]();
		row_free = new int[size_t(h)];
		std::fill(row_free, row_free + h, w);
	}
	index = pages.count;
	pages.add(this);
}

Lightmap::~Lightmap()
{
	// A bare record leaves what it points at to its owner.
	if (!listed)
		return;
	if (bitmap >= 0) {
		bm_free_pixels(bitmap, true);
		bm_release(bitmap);
	}
	delete[] pixels;
	delete[] occupancy;
	delete[] row_free;
}

bool Lightmap::find_space(int w, int h, int *out_x, int *out_y)
{
	if (!occupancy)
		return false;
	const int p = options.border;
	// The margin lies on both sides: 40 x 20 texels with a border of 1 need a free window of 42 x
	// 22.
	const int bw = w + 2 * p, bh = h + 2 * p;
	// First fit, row by row and left to right. A used texel in the window at
	// column c rules out every place up to c on that row of places, so the scan
	// jumps past it: a full page is passed over in a few steps per row.
	for (int k = 0; k + bh <= height; k++) {
		// A row of the window with fewer free texels than the rectangle is
		// wide rules out every place whose window holds it.
		if (row_free) {
			// Searches from the bottom row up to find the lowest row that is too full. With a
			// window at rows 0 to 5 and row 4 too full, the loop's own increment goes on from row
			// 5.
			int full = -1;
			for (int r = k + bh - 1; r >= k; r--)
				if (row_free[r] < bw) {
					full = r;
					break;
				}
			if (full >= 0) {
				k = full;
				continue;
			}
		}
		for (int j = 0; j + bw <= width;) {
			// The rightmost used column in the window. Each row is read from the right and only
			// down to the best column found so far, as texels left of it cannot lengthen the jump.
			int used = -1;
			for (int r = k; r < k + bh; r++) {
				const uint8_t *row = occupancy + size_t(r) * size_t(width);
				for (int c = j + bw - 1; c > used && c >= j; c--) {
					if (row[c]) {
						used = c;
						break;
					}
				}
			}
			if (used < 0) {
				*out_x = j + p;
				*out_y = k + p;
				mark_used(w, h, *out_x, *out_y);
				return true;
			}
			// With j = 10, a window 6 wide and column 13 used, places 10 to 13 would all contain
			// that column, so the scan goes on at 14.
			j = used + 1;
		}
	}
	return false;
}

void Lightmap::mark_used(int w, int h, int px, int py)
{
	if (!occupancy)
		return;
	const int p = options.border;
	// The position is the rectangle's own corner, so the margin begins before it. Clipping keeps
	// the writes inside the map.
	const int r0 = std::max(py - p, 0), r1 = std::min(py - p + h + 2 * p, height);
	const int c0 = std::max(px - p, 0), c1 = std::min(px - p + w + 2 * p, width);
	for (int r = r0; r < r1; r++)
		for (int c = c0; c < c1; c++) {
			uint8_t &t = occupancy[size_t(r) * size_t(width) + size_t(c)];
			// Counts a texel only when it is first marked, so overlapping calls do not lower the
			// row's count twice.
			if (!t && row_free)
				row_free[r]--;
			t = 1;
		}
}

int lightmap_num_pages()
{
	return pages.count;
}

Lightmap *lightmap_get_page(int index)
{
	return index >= 0 && index < pages.count ? static_cast<Lightmap *>(pages.data[index]) : nullptr;
}

int lightmap_surface_bitmap(const GSolid *solid, int surface_index)
{
	const LightmapSurface *s = surface_of(solid, surface_index);
	return s && s->page ? s->page->bitmap : -1;
}

int lightmap_surface_page_index(const GSolid *solid, int surface_index)
{
	const LightmapSurface *s = surface_of(solid, surface_index);
	// 0 is also the number of the first page; lightmap_surface_bitmap, which answers -1, tells the
	// two cases apart.
	return s && s->page ? s->page->index : 0;
}

void lightmap_set_options(bool, bool)
{
	// The start-up values are the only ones this program uses.
	options = PageOptions{};
}

Lightmap *lightmap_alloc_rect(int w, int h, int *x, int *y)
{
	const int last = pages.count - 1;
	// With 10 pages and 3 to search, indexes 9, 8 and 7 are tried. Pages without an occupancy map
	// take up places here although find_space turns them down.
	const int stop = std::max(0, pages.count - options.pages_searched);
	for (int i = last; i >= stop; i--) {
		Lightmap *page = static_cast<Lightmap *>(pages.data[i]);
		if (page->find_space(w, h, x, y))
			return page;
	}
	// The page grows for a large rectangle: a side of 64 still fits in 128, while 200 needs a page
	// of 202 x 202.
	const int side = std::max(options.page_size, std::max(w, h) + 2 * options.border);
	Lightmap *page = new Lightmap(side, side, true, nullptr);
	if (!page->find_space(w, h, x, y)) {
		*x = *y = options.border;
		page->mark_used(w, h, *x, *y);
	}
	return page;
}

void lightmap_free_all()
{
	// Surfaces keep their page pointers, which are invalid from here on. The destructor does not
	// touch the list, so the indexes hold during the loop.
	for (int i = 0; i < pages.count; i++)
		delete static_cast<Lightmap *>(pages.data[i]);
	pages.free();
}

bool lightmap_read_all(DataStream *s, char *error, int error_size)
{
	const int count = s->read_int(0, 0);
	// A missing or unreadable count means no lightmaps, not damage.
	if (s->error() != 0 || count <= 0)
		return true;
	const bool rgb = s->version() >= 128;
	const bool brighten = !gr_mode_supported(GrMode::make(5, 2, 3, 3, 4, 0));
	char text[160];
	for (int i = 0; i < count; i++) {
		const int w = s->read_int_raw();
		const int h = s->read_int_raw();
		if (s->error() != 0) {
			std::snprintf(text, sizeof text, "Lightmap page %d of %d: its size is cut off", i + 1, count);
			set_error(error, error_size, text);
			return false;
		}
		if (w < 1 || w > LIGHTMAP_MAX_PAGE_SIDE || h < 1 || h > LIGHTMAP_MAX_PAGE_SIDE) {
			std::snprintf(text, sizeof text, "Lightmap page %d of %d: bad size %d x %d", i + 1, count, w, h);
			set_error(error, error_size, text);
			return false;
		}
		const int64_t texels = int64_t(w) * int64_t(h);
		const int64_t bytes = texels * (rgb ? 3 : 2);
		// Checked before allocating, so a damaged size cannot ask for more texels than the section
		// could fill. The sum is done in 64 bits; with sides up to 2048 it also fits the int
		// passed to read.
		if (bytes > int64_t(s->remaining())) {
			std::snprintf(text, sizeof text, "Lightmap page %d of %d: %lld bytes of texels, %d left", i + 1,
				      count, (long long)bytes, s->remaining());
			set_error(error, error_size, text);
			return false;
		}
		uint8_t *px = new uint8_t[size_t(texels) * 3];
		if (rgb) {
			s->read(px, int(bytes));
		} else {
			uint8_t *raw = new uint8_t[size_t(bytes)];
			s->read(raw, int(bytes));
			for (int64_t t = 0; t < texels; t++) {
				// Older sections hold two bytes per texel, low byte first, red in bits 10 to 14.
				const unsigned v = unsigned(raw[t * 2]) | unsigned(raw[t * 2 + 1]) << 8;
				// Setting the low three bits turns 31 into 255, and 0 into 7.
				px[t * 3 + 0] = uint8_t((v >> 10 & 31) << 3 | 7);
				px[t * 3 + 1] = uint8_t((v >> 5 & 31) << 3 | 7);
				px[t * 3 + 2] = uint8_t((v & 31) << 3 | 7);
			}
			delete[] raw;
		}
		if (s->error() != 0) {
			// No page owns the buffer yet, so it is freed here; once the page is made, its
			// destructor frees it.
			delete[] px;
			std::snprintf(text, sizeof text, "Lightmap page %d of %d: texels cut off", i + 1, count);
			set_error(error, error_size, text);
			return false;
		}
		Lightmap *page = new Lightmap(w, h, false, px);
		if (brighten)
			for (int64_t t = 0; t < texels * 3; t++)
				px[t] = uint8_t(std::min(2 * int(px[t]) + 1, 255));
		// The bitmap gets at least 4 of 31 in each channel: a stored 10 shifts to 1 and is raised
		// to 4. The pixels keep their own value.
		write_rect(page, 0, 0, w, h, [page](int c, int r) {
			const uint8_t *p = page->pixels + (size_t(r) * size_t(page->width) + size_t(c)) * 3;
			auto ch = [](uint8_t v) { return std::max(v >> 3, 4); };
			return uint16_t(0x8000 | ch(p[0]) << 10 | ch(p[1]) << 5 | ch(p[2]));
		});
	}
	return true;
}

void lightmap_new_for_face(GSolid *solid, GFace *face, float density)
{
	LightmapSurface *s = new LightmapSurface(solid);
	// The face stores the index in 16 bits, so the solid's surface count must stay within that
	// range.
	face->attributes.lightmap_surface = int16_t(s->index);
	GFace *list[1] = {face};
	s->setup(solid, list, 1, face->plane.normal, density);
	for (int r = 0; r < s->height; r++) {
		uint8_t *p = s->page->pixels + (size_t(s->y + r) * size_t(s->page->width) + size_t(s->x)) * 3;
		// Replaces the base colour from setup with greys from 32 to 95, in the pixels only.
		for (int c = 0; c < s->width; c++, p += 3)
			p[0] = p[1] = p[2] = uint8_t((os_rand() & 63) + 32);
	}
	// Setup has already filled the bitmap with the base colour, so a copy is requested to bring
	// the noise into it.
	s->flags = LIGHTMAP_COPY_PIXELS;
	lightmap_light_surface(s, solid, 0);
}

Color lightmap_sample(const GSolid *solid, const GFace *face, const Vector3 &point)
{
	const Color white(255, 255, 255, 255);
	const LightmapSurface *s = surface_of(solid, face->attributes.lightmap_surface);
	if (!s || !s->page)
		return white;
	const Vector2 uv = s->world_to_uv(point);
	// A coordinate of exactly 1 would give the column just past the page's last.
	const int col = std::min(int(float(s->page->width) * uv.x), s->page->width - 1);
	const int row = std::min(int(float(s->page->height) * uv.y), s->page->height - 1);
	uint16_t t;
	// Reads the bitmap, not the pixels, so dynamic lights painted there count in the result.
	if (!read_texel(s->page, col, row, &t))
		return white;
	return Color(t >> 7 & 0xF8, t >> 2 & 0xF8, (t & 0x1F) << 3, 255);
}

// ---- Relighting ----

void lightmap_light_surface(LightmapSurface *surface, GSolid *solid, int)
{
	LightmapSurface &s = *surface;
	if (s.width == 0 || s.height == 0 || !s.page)
		return;
	Lightmap *page = s.page;
	auto stored = [page](int c, int r) {
		return page->pixels + (size_t(r) * size_t(page->width) + size_t(c)) * 3;
	};
	if (s.flags & LIGHTMAP_OVERLAY_DYNAMIC) {
		Room *room = nullptr;
		if (solid && s.room_index >= 0 && s.room_index < solid->rooms.count)
			room = static_cast<Room *>(solid->rooms.data[s.room_index]);
		// Lights that a caller has already gathered are used as they are and left in place; only a
		// set gathered here is cleared below. This lets one gathering serve several surfaces.
		const bool fresh = !light_gathered_valid();
		if (fresh)
			light_gather_in_box(room, &s.box_min, &s.box_max, true, false);
		light_transform_gathered();
		if (fresh && light_num_gathered() == 0) {
			// No dynamic light reaches the surface, so the overlay becomes a plain copy, which
			// also wipes lights painted earlier.
			s.flags |= LIGHTMAP_COPY_PIXELS;
		} else {
			const float pw = float(page->width), ph = float(page->height);
			const Vector3 normal = s.plane.normal;
			const bool written = write_rect(page, s.x, s.y, s.width, s.height, [&](int c, int r) {
				// Undoes the mapping of world_to_uv for the texel's centre, hence the half. In the
				// example in setup with min_u = 0, column 2 gives 0.5 / 128 divided by the scale,
				// about 0.13 units.
				const float a = ((float(c) + 0.5f) / pw - s.uv_offset.x) / s.uv_scale.x;
				const float b = ((float(r) + 0.5f) / ph - s.uv_offset.y) / s.uv_scale.y;
				const Vector3 p = s.texel_to_world(a, b);
				uint8_t lr, lg, lb;
				light_calc_point_color(&lr, &lg, &lb, false, &p, &normal, -1.0f);
				const uint8_t *px = stored(c, r);
				return texel_of(px[0] + lr, px[1] + lg, px[2] + lb);
			});
			// The overlay already includes the stored light, and a copy after it would erase the
			// dynamic lights. If nothing was written, a requested copy stays and is tried below.
			if (written)
				s.flags &= uint8_t(~LIGHTMAP_COPY_PIXELS);
		}
		if (fresh)
			light_clear_gathered();
	}
	// Comes after the overlay because that step may add or drop this request.
	if (s.flags & LIGHTMAP_COPY_PIXELS) {
		write_rect(page, s.x, s.y, s.width, s.height, [&](int c, int r) {
			const uint8_t *px = stored(c, r);
			return texel_of(px[0], px[1], px[2]);
		});
	}
	s.flags = 0;
}

void lightmap_relight_timed(GSolid *solid, LightmapSurface *surface)
{
	const int64_t start = timer_get_us();
	lightmap_light_surface(surface, solid, 1);
	relight_frame_us += int(timer_get_us() - start);
	// Compared after each relight with the running total, so the peak is right without a call at
	// the frame's end.
	relight_peak_us = std::max(relight_peak_us, relight_frame_us);
}

int lightmap_relight_frame_us()
{
	return relight_frame_us;
}

int lightmap_relight_peak_us()
{
	return relight_peak_us;
}

void lightmap_relight_frame_reset()
{
	// Must run once per frame, or the total and the peak would span several frames.
	relight_frame_us = 0;
}
