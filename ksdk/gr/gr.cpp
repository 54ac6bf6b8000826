/*
 * Keeps the screen's state in gr_screen, clips 2D drawing against it and hands the result to the
 * Direct3D back end. gr_init comes first, because it wipes that state and picks the mode that
 * d3d() tests before each back-end call. In other modes drawing does nothing, though clip, colour,
 * fog and gamma are still tracked. Clip bounds are inclusive and relative to the clip origin, and
 * so are the coordinates of most 2D calls. Clip and fog changes are also copied into
 * gr_view_screen for the 3D view.
 */
#include "ksdk/gr/gr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ksdk/bmpman/bm_convert.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/jpegwrite.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_render.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/render_vertex.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/registry.h"
#include "platform/plat_device.h"
#include "platform/plat_window.h"

GrScreen gr_screen;
// The same gamma in three forms: the factor, hundredths, and a lookup table. gr_set_gamma sets
// them together.
float gr_gamma = 1.0f;
int gr_gamma_int = 100;
int gr_gamma_table[256];

CmdlineOption cmdline_voodoo("-voodoo", nullptr, false);
CmdlineOption cmdline_voodoo3("-voodoo3", nullptr, false);

namespace {

// Lives outside gr_screen because gr_init clears that structure; each start takes the next number.
int signature_counter = 0;

// One test covers both Direct3D choices, since gr_init folds the alternative one into this mode.
bool d3d()
{
	return gr_screen.mode == GR_API_DIRECT3D;
}

// The ratio is relative to 4:3, so a 4:3 desktop gives 1 and 1920 x 1080 gives about 1.333. A
// desktop whose size can't be read counts as 1.
float desktop_aspect(OsWindow *window)
{
	int w = 0, h = 0;
	if (!plat_desktop_size(window, &w, &h) || h <= 0)
		return 1.0f;
	return float(w) / float(h) * 0.75f;
}

// Bitmap pixels as a 24-bit blue, green, red image (rows as given).
std::vector<uint8_t> to_bgr24(const void *pixels, int format, int count)
{
	std::vector<uint8_t> out(size_t(count) * 3);
	const uint8_t *p = static_cast<const uint8_t *>(pixels);
	for (int i = 0; i < count; i++) {
		uint8_t r = 0, g = 0, b = 0;
		// Formats 3 and 5 are 16-bit, with 5-6-5 and 5-5-5 fields. Each field moves to the top of
		// its byte with zeros below, so white in format 3 becomes 248, 252, 248. A format not
		// handled here gives black.
		if (format == 3 || format == 5) {
			uint16_t v;
			std::memcpy(&v, p + size_t(i) * 2, 2);
			if (format == 3) {
				r = uint8_t((v >> 8) & 0xF8), g = uint8_t((v >> 3) & 0xFC), b = uint8_t((v << 3) & 0xFF);
			} else {
				r = uint8_t((v >> 7) & 0xF8), g = uint8_t((v >> 2) & 0xF8), b = uint8_t((v << 3) & 0xFF);
			}
		} else if (format == 6) {
			b = p[size_t(i) * 3], g = p[size_t(i) * 3 + 1], r = p[size_t(i) * 3 + 2];
		} else if (format == 7) {
			b = p[size_t(i) * 4], g = p[size_t(i) * 4 + 1], r = p[size_t(i) * 4 + 2];
		}
		out[size_t(i) * 3] = b;
		out[size_t(i) * 3 + 1] = g;
		out[size_t(i) * 3 + 2] = r;
	}
	return out;
}

} // namespace

// ---- start and stop ----

void gr_init(int width, int height, int bits, int api, int window_mode, OsWindow *window, int adapter,
	     int backbuffer_format)
{
	int fast = 1;
	reg_read_int(nullptr, "Fast Animations", &fast, 1);
	mesh_fast_animations = fast != 0;

	// Fields not set below start at zero. The mode has to be set before any call that tests d3d().
	std::memset(&gr_screen, 0, sizeof gr_screen);
	GrScreen &s = gr_screen;
	s.signature = signature_counter++;
	// The alternative choice survives just as the flag passed to gr_direct3d_create below.
	s.mode = api == GR_API_DIRECT3D_ALT ? GR_API_DIRECT3D : api;
	s.max_w = width;
	s.max_h = height;
	s.bits_per_pixel = bits;
	s.bytes_per_pixel = bits / 8;
	s.window_mode = window_mode;
	s.offset_x = s.offset_y = 0;
	s.clip_left = s.clip_top = 0;
	// Bounds are inclusive: a width of 640 ends at 639.
	s.clip_right = width - 1;
	s.clip_bottom = height - 1;
	s.clip_width = width;
	s.clip_height = height;
	s.aspect = 1.0f;
	s.zbuffer_kind = GR_ZBUFFER_W;
	s.current_bitmap = s.current_bitmap2 = -1;
	s.fog_near = 0.0f;
	s.fog_far = 60.0f;

	switch (window_mode) {
	case GR_WINDOW_WINDOWED:
		plat_window_show_windowed(window, width, height);
		s.aspect = desktop_aspect(window);
		break;
	case GR_WINDOW_FULLSCREEN:
		plat_window_show_fullscreen(window, width, height);
		s.aspect = float(width) / float(height) * 0.75f;
		break;
	case GR_WINDOW_AS_IS:
		s.aspect = desktop_aspect(window);
		break;
	default:
		console_fatal_error("ksdk/gr/gr", 1106, "Invalid window_mode passed to gr_init\n");
	}

	gr_d3d.software_clipping = 1;
	if (s.mode == GR_API_DIRECT3D)
		gr_direct3d_create(window, api == GR_API_DIRECT3D_ALT, adapter, backbuffer_format);
	// What the 3D view reads of the screen and the device.
	gr_view_screen.aspect = s.aspect;
	// Copied after the device is created, so the view gets the value that creation leaves behind.
	gr_view_screen.software_clipping = gr_d3d.software_clipping;
	gr_view_screen.zbuffer_clear = gr_zbuffer_clear;

	// The first call stores the range 0 to 60. The second turns fog off, and its negative
	// distances fail the range test, so that range stays.
	gr_fog_set(true, 0, 0, 0, 0.0f, 60.0f);
	gr_fog_set(false, 0, 0, 0, -1.0f, -1.0f);
	gr_set_gamma(1.0f);
	gr_reset_clip();
	gr_clear();
	if (window)
		gr_flip();
}

void gr_close()
{
	if (d3d())
		gr_direct3d_close();
	font_free_all();
}

int gr_screen_width()
{
	return gr_screen.max_w;
}

int gr_screen_height()
{
	return gr_screen.max_h;
}

int gr_get_api()
{
	return gr_screen.mode;
}

void gr_empty_hook()
{
}

// ---- clip, colour and bitmap state ----

void gr_set_clip(int x, int y, int w, int h)
{
	GrScreen &s = gr_screen;
	// The origin keeps the requested position even off the screen, and the bounds move instead.
	// With x = -10 and w = 100 on a 640 screen, the bounds are 10 and 99 and the width is 90,
	// which is screen columns 0 to 89.
	s.offset_x = x;
	s.offset_y = y;
	s.clip_left = 0;
	s.clip_right = w - 1;
	s.clip_top = 0;
	s.clip_bottom = h - 1;
	const int sw = s.max_w, sh = s.max_h;
	if (x < 0)
		s.clip_left = -x;
	// A rectangle wholly off the screen shrinks to one pixel at the nearest edge: x = 700 with w =
	// 50 on a 640 screen puts both bounds at -61, which is column 639.
	if (x > sw - 1)
		s.clip_left = sw - x - 1;
	if (x + w - 1 < 0)
		s.clip_right = -x;
	if (x + w - 1 >= sw - 1)
		s.clip_right = sw - x - 1;
	if (y < 0)
		s.clip_top = -y;
	if (y > sh - 1)
		s.clip_top = sh - y - 1;
	if (y + h - 1 < 0)
		s.clip_bottom = -y;
	if (y + h - 1 >= sh - 1)
		s.clip_bottom = sh - y - 1;
	s.clip_width = s.clip_right - s.clip_left + 1;
	s.clip_height = s.clip_bottom - s.clip_top + 1;
	gr_view_screen.clip_x = s.offset_x;
	gr_view_screen.clip_y = s.offset_y;
	gr_view_screen.clip_w = s.clip_width;
	gr_view_screen.clip_h = s.clip_height;
	gr_empty_hook();
	// The viewport call takes no arguments, so the new clip has to be in gr_screen by now.
	if (d3d())
		gr_direct3d_set_viewport();
}

void gr_reset_clip()
{
	gr_set_clip(0, 0, gr_screen.max_w, gr_screen.max_h);
}

void gr_get_clip(int *x, int *y, int *w, int *h)
{
	if (x)
		*x = gr_screen.offset_x;
	if (y)
		*y = gr_screen.offset_y;
	if (w)
		*w = gr_screen.clip_width;
	if (h)
		*h = gr_screen.clip_height;
}

int gr_clip_width()
{
	return gr_screen.clip_width;
}

int gr_clip_height()
{
	return gr_screen.clip_height;
}

void gr_set_color(int r, int g, int b, int a)
{
	Color &c = gr_screen.current_color;
	// Compares the low bytes, as they are what gets stored, so setting the same colour again costs
	// no back-end call.
	if (c.r == uint8_t(r) && c.g == uint8_t(g) && c.b == uint8_t(b) && c.a == uint8_t(a))
		return;
	// The back end is told before the change; current_color still holds the old colour during this
	// call.
	if (d3d())
		gr_direct3d_set_color();
	c.set(r & 255, g & 255, b & 255, a & 255);
}

void gr_set_color_ptr(Color color)
{
	gr_set_color(color.r, color.g, color.b, color.a);
}

void gr_set_alpha(int a)
{
	const Color c = gr_screen.current_color;
	gr_set_color(c.r, c.g, c.b, a);
}

// Just records the handles for later draws; -1 stands for no bitmap.
void gr_set_bitmap(int handle, int second)
{
	gr_screen.current_bitmap = handle;
	gr_screen.current_bitmap2 = second;
}

void gr_depth_bias(int value)
{
	// Values are held to 0..16, so 20 acts as 16, and a repeat of the current value stops here.
	value = value < 0 ? 0 : value > 16 ? 16 : value;
	if (value == gr_screen.depth_bias)
		return;
	gr_screen.depth_bias = value;
	if (d3d())
		gr_direct3d_depth_bias(value);
}

// ---- drawing ----

void gr_clear()
{
	if (d3d())
		gr_direct3d_clear();
}

// Also installed by gr_init as the 3D view's depth clear; a flag of 0 leaves the buffer alone.
void gr_zbuffer_clear(int flag)
{
	if (flag && d3d())
		gr_direct3d_zbuffer_clear();
}

void gr_bitmap(int handle, int x, int y, GrMode mode)
{
	int bw = 0, bh = 0;
	bm_get_size(handle, &bw, &bh);
	if (bw == 0)
		return;
	const GrScreen &s = gr_screen;
	// Inclusive corners, to match the clip bounds.
	int x2 = x + bw - 1, y2 = y + bh - 1;
	if (x > s.clip_right || x2 < s.clip_left || y > s.clip_bottom || y2 < s.clip_top)
		return;
	int sx = 0, sy = 0;
	// What is cut from the left is skipped in the source as well: a 32-wide bitmap at x = -5 with
	// the bound at 0 draws 27 columns from source column 5.
	if (x < s.clip_left) {
		sx = s.clip_left - x;
		x = s.clip_left;
	}
	if (y < s.clip_top) {
		sy = s.clip_top - y;
		y = s.clip_top;
	}
	x2 = x2 > s.clip_right ? s.clip_right : x2;
	y2 = y2 > s.clip_bottom ? s.clip_bottom : y2;
	if (sx < 0 || sy < 0 || sx >= bw || sy >= bh)
		return;
	if (d3d())
		gr_direct3d_bitmap(handle, x, y, x2 - x + 1, y2 - y + 1, sx, sy, x2 - x + 1, y2 - y + 1, false, false,
				   mode);
}

void gr_bitmap_section(int handle, int x, int y, int w, int h, int sx, int sy, GrMode mode)
{
	const GrScreen &s = gr_screen;
	int bw = 0, bh = 0;
	bm_get_size(handle, &bw, &bh);
	// A source starting left of or above the bitmap: that part of the screen
	// rectangle has nothing to show.
	if (sx < 0) {
		// With sx = -4, x = 20 and w = 10, this draws 6 columns at 24 from source column 0. sx is
		// zeroed last because both other steps need it.
		x -= sx;
		w += sx;
		sx = 0;
	}
	if (sy < 0) {
		y -= sy;
		h += sy;
		sy = 0;
	}
	int x2 = x + w - 1, y2 = y + h - 1;
	if (x > s.clip_right || x2 < s.clip_left || y > s.clip_bottom || y2 < s.clip_top)
		return;
	// The width needs no change here, as it is worked out again from x2 below.
	if (x < s.clip_left) {
		sx += s.clip_left - x;
		x = s.clip_left;
	}
	if (y < s.clip_top) {
		sy += s.clip_top - y;
		y = s.clip_top;
	}
	x2 = x2 > s.clip_right ? s.clip_right : x2;
	y2 = y2 > s.clip_bottom ? s.clip_bottom : y2;
	w = x2 - x + 1;
	h = y2 - y + 1;
	// The source may also run past the bitmap's right or bottom edge. If it starts beyond that
	// edge the size drops below 1 and the next test returns.
	if (sx + w > bw)
		w = bw - sx;
	if (sy + h > bh)
		h = bh - sy;
	if (w < 1 || h < 1)
		return;
	if (d3d())
		gr_direct3d_bitmap(handle, x, y, w, h, sx, sy, w, h, false, false, mode);
}

// Passes the rectangles on without clipping them here. The source and screen sizes may differ,
// which stretches the picture.
void gr_bitmap_ex(int handle, int x, int y, int w, int h, int sx, int sy, int sw, int sh, bool mirror_x,
		  bool mirror_y, GrMode mode)
{
	if (d3d())
		gr_direct3d_bitmap(handle, x, y, w, h, sx, sy, sw, sh, mirror_x, mirror_y, mode);
}

// Turns the four corners about (x, y), which is the bitmap's centre. A 32 x 32 bitmap at (100,
// 100) with scale 2 and angle 0 spans 68 to 132; a positive angle turns it clockwise, as y grows
// downwards. The clip origin is not added, unlike in gr_rect. The current bitmap is replaced.
void gr_rotated_bitmap(int handle, float x, float y, float scale, float angle, GrMode mode)
{
	gr_set_bitmap(handle, -1);
	int bw = 0, bh = 0;
	bm_get_size(handle, &bw, &bh);
	const float hw = scale * float(bw) / 2.0f, hh = scale * float(bh) / 2.0f;
	const float sn = std::sin(angle), cs = std::cos(angle);
	RenderVertex v[4] = {};
	const float px[4] = {x - hw * cs + hh * sn, x + hw * cs + hh * sn, x + hw * cs - hh * sn, x - hw * cs - hh * sn};
	const float py[4] = {y - hw * sn - hh * cs, y + hw * sn - hh * cs, y + hw * sn + hh * cs, y - hw * sn + hh * cs};
	const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
	RenderVertex *list[4];
	for (int i = 0; i < 4; i++) {
		v[i].sx = px[i];
		v[i].sy = py[i];
		v[i].rhw = 1.0f;
		v[i].u = us[i];
		v[i].v = vs[i];
		list[i] = &v[i];
	}
	gr_tmapper(4, list, TMAP_FLAG_TEXTURED, mode);
}

void gr_rect(int x, int y, int w, int h, GrMode mode)
{
	// An empty rectangle covers nothing (the corner rule below would give it
	// two pixels).
	if (w == 0 || h == 0)
		return;
	const GrScreen &s = gr_screen;
	// A negative size grows left or up and includes the starting pixel: x = 10 with w = -3 covers
	// 8 to 10 once the ends are swapped.
	int x2 = w > 0 ? x + w - 1 : x + w + 1;
	int y2 = h > 0 ? y + h - 1 : y + h + 1;
	if (x2 < x)
		std::swap(x, x2);
	if (y2 < y)
		std::swap(y, y2);
	if (x > s.clip_right || x2 < s.clip_left || y > s.clip_bottom || y2 < s.clip_top)
		return;
	x = x < s.clip_left ? s.clip_left : x;
	y = y < s.clip_top ? s.clip_top : y;
	x2 = x2 > s.clip_right ? s.clip_right : x2;
	y2 = y2 > s.clip_bottom ? s.clip_bottom : y2;
	// Inclusive pixels become outer edges, hence the added 1: pixels 8 to 10 span 8 to 11. The
	// clip origin goes on last, because the bounds above are relative to it.
	const float l = float(s.offset_x + x), r = float(s.offset_x + x2 + 1);
	const float t = float(s.offset_y + y), b = float(s.offset_y + y2 + 1);
	RenderVertex v[4] = {};
	const float px[4] = {l, r, r, l}, py[4] = {t, t, b, b};
	RenderVertex *list[4];
	for (int i = 0; i < 4; i++) {
		v[i].sx = px[i];
		v[i].sy = py[i];
		v[i].rhw = 1.0f;
		list[i] = &v[i];
	}
	// Clears any bitmap left by an earlier draw, as this quad is drawn without a texture.
	gr_set_bitmap(-1, -1);
	gr_tmapper(4, list, 0, mode);
}

void gr_rect_outline(float x, float y, float w, float h)
{
	if (w == 0.0f || h == 0.0f)
		return;
	const GrScreen &s = gr_screen;
	float x2 = w > 0 ? x + w - 1 : x + w + 1;
	float y2 = h > 0 ? y + h - 1 : y + h + 1;
	if (x2 < x)
		std::swap(x, x2);
	if (y2 < y)
		std::swap(y, y2);
	if (x > float(s.clip_right) || x2 < float(s.clip_left) || y > float(s.clip_bottom) || y2 < float(s.clip_top))
		return;
	// Corners are pulled onto the clip bounds, so a partly hidden rectangle still shows a closed
	// outline along the clip edge.
	x = x < float(s.clip_left) ? float(s.clip_left) : x;
	y = y < float(s.clip_top) ? float(s.clip_top) : y;
	x2 = x2 > float(s.clip_right) ? float(s.clip_right) : x2;
	y2 = y2 > float(s.clip_bottom) ? float(s.clip_bottom) : y2;
	gr_line(x, y, x2, y, gr_mode_flat);
	gr_line(x2, y, x2, y2, gr_mode_flat);
	gr_line(x2, y2, x, y2, gr_mode_flat);
	gr_line(x, y2, x, y, gr_mode_flat);
}

void gr_line(float x1, float y1, float x2, float y2, GrMode mode)
{
	const GrScreen &s = gr_screen;
	const float left = float(s.clip_left), right = float(s.clip_right);
	const float top = float(s.clip_top), bottom = float(s.clip_bottom);
	// Puts the upper end first, so the top test needs just y2 and the bottom test just y1.
	if (y2 < y1) {
		std::swap(x1, x2);
		std::swap(y1, y2);
	}
	if (y2 < top || y1 > bottom)
		return;
	if ((x1 < left && x2 < left) || (x1 > right && x2 > right))
		return;
	// An end beyond the left or right bound moves along the line onto it; when
	// it lands above or below the clip the line misses the rectangle.
	auto onto_x = [](float *x, float *y, float bound, float ox, float oy) {
		*y = oy + (*y - oy) * (bound - ox) / (*x - ox);
		*x = bound;
	};
	// Pointers let one loop move either end in place, so the second pass already sees the first
	// end's new position. Lines with both ends beyond the same side have left by now, so the two x
	// values differ whenever the division runs.
	float *ends[2][2] = {{&x1, &y1}, {&x2, &y2}};
	for (int e = 0; e < 2; e++) {
		float *x = ends[e][0], *y = ends[e][1];
		const float ox = *ends[1 - e][0], oy = *ends[1 - e][1];
		if (*x < left || *x > right) {
			onto_x(x, y, *x < left ? left : right, ox, oy);
			if (*y > bottom || *y < top)
				return;
		}
	}
	// Then an end beyond the top or bottom bound moves onto it.
	auto onto_y = [](float *x, float *y, float bound, float ox, float oy) {
		*x = ox + (*x - ox) * (bound - oy) / (*y - oy);
		*y = bound;
	};
	// Each end needs a test against one bound only, because the first is the upper one. The other
	// end lies on the far side of that bound, so the divisor is not zero.
	if (y1 < top)
		onto_y(&x1, &y1, top, x2, y2);
	if (y2 > bottom)
		onto_y(&x2, &y2, bottom, x1, y1);
	if (d3d())
		gr_direct3d_line(x1, y1, x2, y2, mode);
}

void gr_tmapper(int n, RenderVertex **verts, int tmap_flags, GrMode mode)
{
	if (d3d())
		gr_direct3d_tmapper(n, verts, tmap_flags, mode);
}

bool gr_mode_supported(GrMode mode)
{
	if (d3d())
		return gr_direct3d_mode_supported(mode);
	// With no graphics at all, every mode counts as supported.
	return gr_screen.mode == GR_API_NONE;
}

void gr_flip()
{
	// A clip set during the frame ends here; the next frame starts with the full screen.
	gr_reset_clip();
	gr_empty_hook();
	if (d3d())
		gr_direct3d_flip();
}

// ---- screen contents ----

int gr_read_back_buffer(int x, int y, int w, int h, void *dest)
{
	// The result is the format code of the pixels read, with 0 when there are none.
	return d3d() ? gr_direct3d_read_back_buffer(x, y, w, h, dest) : 0;
}

void gr_screenshot(const char *base_name, bool jpeg, int path_type)
{
	const GrScreen &s = gr_screen;
	if (!d3d() || s.clip_width <= 0 || s.clip_height <= 0)
		return;
	std::vector<uint8_t> pixels;
	try {
		// Four bytes a pixel is room for the widest format handled here. If the memory can't be
		// had, no picture is taken.
		pixels.resize(size_t(s.clip_width) * size_t(s.clip_height) * 4);
	} catch (const std::bad_alloc &) {
		return;
	}
	// The clip rectangle as it lies on the screen.
	const int format = gr_read_back_buffer(s.offset_x + s.clip_left, s.offset_y + s.clip_top, s.clip_width,
					       s.clip_height, pixels.data());
	if (format == 0)
		return;
	gr_write_screenshot(pixels.data(), format, s.clip_width, s.clip_height, base_name, jpeg, path_type);
}

// Needs no device: it takes pixels in the formats to_bgr24 reads, top row first. Failures are not
// reported to the caller.
void gr_write_screenshot(const void *pixels, int format, int w, int h, const char *base_name, bool jpeg,
			 int path_type)
{
	if (!pixels || !base_name || w <= 0 || h <= 0)
		return;
	const std::string name = std::string(base_name) + (jpeg ? ".jpg" : ".tga");
	// Both files take 24-bit pixels: a 16-bit picture widens its fields as the
	// JPEG path does, a 32-bit one drops its fourth byte.
	const std::vector<uint8_t> bgr = to_bgr24(pixels, format, w * h);
	if (jpeg) {
		std::vector<uint8_t> rgb(bgr.size());
		// The JPEG writer takes red first, so red and blue change places.
		for (size_t i = 0; i < bgr.size(); i += 3) {
			rgb[i] = bgr[i + 2];
			rgb[i + 1] = bgr[i + 1];
			rgb[i + 2] = bgr[i];
		}
		// The JPEG lands where the TGA would: the file system's place for
		// the name (a name that would leave the game folder has none), in
		// the write folder.
		FileHandle where;
		file_locate(&where, name.c_str(), path_type);
		char place[FILE_MAX_PATH];
		// A name that resolves to no path, to an entry inside a pack or to no writable place
		// produces no file.
		if (where.path[0] && !where.pack_entry && file_write_place(where.path, place, sizeof place))
			jpeg_write_rgb(place, rgb.data(), w, h);
		return;
	}
	FileHandle f;
	if (file_open(&f, name.c_str(), FILE_MODE_WRITE, path_type) != FILE_OK)
		return;
	// Run-length true colour, 24 bits, bottom row first.
	file_write_s8(&f, 0);  // no image id
	file_write_s8(&f, 0);  // no colour map
	file_write_s8(&f, 10); // run-length true colour
	file_write_s16(&f, 0); // colour map: first entry, length, entry size
	file_write_s16(&f, 0);
	file_write_s8(&f, 0);
	file_write_s16(&f, 0); // origin
	file_write_s16(&f, 0);
	file_write_s16(&f, int16_t(w));
	file_write_s16(&f, int16_t(h));
	file_write_s8(&f, 24);
	file_write_s8(&f, 0); // bottom row first
	// At worst each 3-byte pixel gets its own packet byte, so 4 bytes a pixel would do: 640 pixels
	// need at most 2560 of these 5120.
	std::vector<uint8_t> packed(size_t(w) * 8);
	// The source is stored top row first, so rows are taken from the end. Each is encoded by
	// itself, and no packet crosses a row.
	for (int row = h - 1; row >= 0; row--) {
		const int n = tga_encode_rle(packed.data(), packed.size(), bgr.data() + size_t(row) * size_t(w) * 3, 3, 3,
					     w * 3);
		if (n <= 0)
			break;
		file_write(&f, packed.data(), n);
	}
	file_close(&f);
}

void gr_capture_to_bitmap(int x, int y, int w, int h, int bitmap)
{
	if (!d3d() || w <= 0 || h <= 0)
		return;
	GrLock lock{};
	if (!gr_lock(bitmap, 0, &lock, 2))
		return;
	int bw = 0, bh = 0;
	bm_get_size(bitmap, &bw, &bh);
	// Sized for the larger of the two areas in each direction, at 4 bytes a pixel.
	std::vector<uint8_t> block(size_t(bw > w ? bw : w) * size_t(bh > h ? bh : h) * 4);
	const int format = gr_read_back_buffer(x, y, w, h, block.data());
	// In the 32-bit format the fourth byte becomes the bitmap's alpha, so it is set to fully
	// opaque.
	if (format == 7) {
		for (size_t i = 3; i < block.size(); i += 4)
			block[i] = 255;
	}
	// The rows in the back buffer's own format (a 16-bit screen reads back
	// 16-bit pixels), converted to the bitmap's.
	const int bpp = format > 0 ? bm_bytes_per_pixel(format) : 0;
	if (bpp > 0) {
		// Just the area common to both is copied. Rows read from the screen lie w pixels apart,
		// while the bitmap's rows lie lock.pitch bytes apart.
		const int rows = h < lock.h ? h : lock.h, cols = w < lock.w ? w : lock.w;
		for (int r = 0; r < rows; r++)
			bm_convert_pixels(static_cast<uint8_t *>(lock.data) + size_t(r) * size_t(lock.pitch), lock.format,
					  block.data() + size_t(r) * size_t(w) * size_t(bpp), format, cols);
	}
	gr_unlock(&lock);
}

void gr_blit_to_bitmap(int dx, int dy, int dest, int sx, int sy, int w, int h, int source)
{
	if (!d3d() || w <= 0 || h <= 0)
		return;
	// A destination wider than one texture is locked in sections of this width. With 256, copying
	// 100 columns to x = 200 touches sections 0 (200 to 255) and 1 (256 to 299). The source is
	// read from its section 0 alone.
	const int strip = gr_screen.max_tex_w > 0 ? gr_screen.max_tex_w : 256;
	for (int i = dx / strip; i <= (dx + w) / strip; i++) {
		GrLock dl{}, sl{};
		const bool dok = gr_lock(dest, i, &dl, 1);
		const bool sok = gr_lock(source, 0, &sl, 0);
		// Pixels are copied as raw bytes, so the formats must be equal; otherwise the section is
		// left unchanged. The two results are kept apart so that each successful lock is released.
		if (dok && sok && dl.format == sl.format) {
			const int bpp = dl.format == 6 ? 3 : dl.format == 7 ? 4 : 2;
			// The part of the source rectangle whose destination falls in this strip.
			const int strip_x = i * strip;
			// These bounds are destination columns across the whole bitmap; strip_x comes off
			// again when the address is formed. A copy that ends exactly on a section border gives
			// the last section an empty range.
			int x0 = dx > strip_x ? dx : strip_x;
			int x1 = dx + w < strip_x + dl.w ? dx + w : strip_x + dl.w;
			int y0 = dy, y1 = dy + h < dl.h ? dy + h : dl.h;
			if (y0 < 0)
				y0 = 0;
			for (int y = y0; y < y1; y++) {
				const int src_y = sy + (y - dy);
				// Pixels that would come from outside the source leave the destination as it is.
				if (src_y < 0 || src_y >= sl.h)
					continue;
				for (int x = x0; x < x1; x++) {
					const int src_x = sx + (x - dx);
					if (src_x < 0 || src_x >= sl.w || x - strip_x < 0)
						continue;
					std::memcpy(static_cast<uint8_t *>(dl.data) + size_t(y) * size_t(dl.pitch) +
							    size_t(x - strip_x) * size_t(bpp),
						    static_cast<const uint8_t *>(sl.data) + size_t(src_y) * size_t(sl.pitch) +
							    size_t(src_x) * size_t(bpp),
						    size_t(bpp));
				}
			}
		}
		if (sok)
			gr_unlock(&sl);
		if (dok)
			gr_unlock(&dl);
	}
}

// ---- textures ----

void gr_page_in_bitmap(int handle)
{
	if (d3d())
		gr_direct3d_page_in_bitmap(handle);
}

void gr_texture_changed(int handle)
{
	if (d3d())
		gr_direct3d_texture_changed(handle);
}

void gr_bitmap_hold(int handle)
{
	if (d3d())
		gr_direct3d_hold(handle);
}

void gr_bitmap_release_hold(int handle)
{
	if (d3d())
		gr_direct3d_release_hold(handle);
}

bool gr_lock(int handle, int section, GrLock *lock, int mode)
{
	if (!lock)
		return false;
	// The mode travels inside the lock, so it has to be stored before the back end is called.
	// Without a device the lock fails, and there is nothing to unlock.
	lock->mode = mode;
	return d3d() && gr_direct3d_lock(handle, section, lock);
}

void gr_unlock(GrLock *lock)
{
	if (d3d())
		gr_direct3d_unlock(lock);
}

// Without a device each pixel reads as opaque white.
void gr_get_pixel(int handle, float u, float v, Color *out)
{
	if (d3d())
		gr_direct3d_get_pixel(handle, u, v, out);
	else
		*out = Color(255, 255, 255, 255);
}

void gr_set_mip_filter(int on)
{
	if (d3d())
		gr_direct3d_set_mip_filter(on);
}

void gr_level_textures_begin()
{
	if (d3d())
		gr_direct3d_keep_textures();
	// Stays on until gr_release_textures turns it off.
	bm_set_make_mips(1);
}

void gr_release_textures(bool force)
{
	if (d3d())
		gr_direct3d_release_textures(force);
	bm_set_make_mips(0);
	// The fonts give up their page bitmaps along with the other textures and build new ones when
	// next drawn.
	if (gr_screen.mode != GR_API_NONE)
		font_release_bitmaps();
}

// ---- settings ----

void gr_set_gamma(float gamma)
{
	// Not a number leaves the gamma as it is.
	if (gamma != gamma)
		return;
	// A NaN would pass both comparisons unchanged, which is why it is turned away above.
	gamma = gamma < 0.7f ? 0.7f : gamma > 2.2f ? 2.2f : gamma;
	gr_gamma = gamma;
	gr_gamma_int = int(gamma * 100.0f);
	for (int i = 0; i < 256; i++) {
		// The exponent is 1 / gamma, so values above 1 brighten the middle: at gamma 2, entry 64
		// becomes 127. The ends 0 and 255 stay put.
		int v = int(std::pow(double(i) / 255.0, 1.0 / double(gamma)) * 255.0);
		gr_gamma_table[i] = v < 0 ? 0 : v > 255 ? 255 : v;
	}
	if (d3d())
		gr_direct3d_set_gamma();
}

void gr_fog_set(bool on, int r, int g, int b, float near_dist, float far_dist)
{
	GrScreen &s = gr_screen;
	s.fog_color.set(r, g, b, 255);
	s.fog_on = on;
	// Turning fog off, or giving distances out of order, keeps the previous range and scale while
	// the colour and the switch still change.
	if (on && near_dist >= 0.0f && far_dist >= near_dist) {
		s.fog_near = near_dist;
		s.fog_far = far_dist;
		// Before the first view there are no depth units to divide by; the
		// view set-up works the scale out then.
		const float units = gr_depth_units(far_dist);
		if (units > 0.0f) {
			// Chosen so that fog reaches 255 at the far distance: 50 depth units give 5.1 per
			// unit. The mesh code has its own copy, which must stay equal.
			s.fog_scale = 255.0f / units;
			mesh_fog_scale = s.fog_scale;
		}
	}
	gr_view_screen.fog_on = s.fog_on;
	gr_view_screen.fog_far = s.fog_far;
	gr_view_screen.fog_scale = s.fog_scale;
	if (d3d())
		gr_direct3d_fog();
}
