#pragma once
// The graphics front end: the only door through which the game draws.
//
// It owns the screen record (size, graphics API mode, window mode, clip
// rectangle, current colour and bitmaps, fog, gamma), starts and stops the
// graphics, and offers the 2D drawing every screen uses. Each call does its
// clipping and bookkeeping here and then, in API mode GR_API_DIRECT3D, calls
// its twin in the device back end (ksdk/gr/directx); in any other mode (none,
// or 0 before gr_init, as on a dedicated server) it draws nothing and answers
// false, 0 or a neutral value.
//
// Every 2D coordinate is relative to the origin of the current clip rectangle;
// the main loop and the page flip reset it to the whole screen.
#include <cstdint>

#include "ksdk/gr/grmode.h"

struct OsWindow;
struct RenderVertex;
class CmdlineOption;

constexpr int GR_API_DIRECT3D = 102;
constexpr int GR_API_NONE = 104;
// Asks for the Direct3D back end too (the caller's older name for it).
constexpr int GR_API_DIRECT3D_ALT = 106;

constexpr int GR_WINDOW_WINDOWED = 200;   // the window is placed and sized here
constexpr int GR_WINDOW_FULLSCREEN = 201; // the desktop, at its own mode, the picture scaled into it
constexpr int GR_WINDOW_AS_IS = 202;      // windowed in the window as it is

// Z-buffer kinds.
constexpr int GR_ZBUFFER_Z = 0;
constexpr int GR_ZBUFFER_W = 1;
constexpr int GR_ZBUFFER_NONE = 2;

// Tmap flags of the polygon writers: texture coordinates, colour and alpha
// from the vertices.
constexpr int TMAP_FLAG_TEXTURED = 1;
constexpr int TMAP_FLAG_RGB = 4;
constexpr int TMAP_FLAG_ALPHA = 8;

struct GrScreen {
	int signature;
	int max_w, max_h;    // screen width and height in pixels
	int bits_per_pixel;  // 16 or 32
	int bytes_per_pixel;
	int mode;            // graphics API mode
	int window_mode;
	float aspect;        // width / height x 0.75 (of the desktop for the windowed modes)
	// Clip rectangle: origin in screen pixels, bounds relative to it (inclusive).
	int offset_x, offset_y;
	int clip_left, clip_top, clip_right, clip_bottom;
	int clip_width, clip_height;
	int max_tex_w, max_tex_h; // the device's largest texture (bitmap sections)
	Color current_color;
	int current_bitmap, current_bitmap2;
	uint8_t fog_on;
	Color fog_color;
	float fog_near, fog_far;
	float fog_scale; // 255 / the far distance in depth units
	int depth_bias;  // 0..16
	int zbuffer_kind;
};
extern GrScreen gr_screen;

// Gamma (0.7 .. 2.2), its copy x 100 for the options screen, and the table of
// 256 corrected values (texture uploads, the polygon writer, fonts and the
// device's gamma ramp use it).
extern float gr_gamma;
extern int gr_gamma_int;
extern int gr_gamma_table[256];

// -voodoo and -voodoo3: the device's 3dfx card paths (no argument).
extern CmdlineOption cmdline_voodoo;
extern CmdlineOption cmdline_voodoo3;

// The record a lock of a bitmap's texture fills (gr_lock).
struct GrLock {
	int handle;
	int section;
	void *data;     // first texel of the section
	int format;     // pixel format of the texels
	int w, h;       // texture size
	int pitch;      // bytes per row
	int mode;       // 0 read, 1 write, 2 write all (set by the caller)
	// The part of the section to lock, set by the caller (rect_w or rect_h 0:
	// the whole section). With a part, data is its first texel and only that
	// part goes back to the card at the unlock; a read lock sends nothing.
	int rect_x, rect_y, rect_w, rect_h;
};

// ---- start and stop ----

// Starts the graphics: api GR_API_DIRECT3D (or _ALT) or GR_API_NONE; window_mode
// one of GR_WINDOW_*, anything else is fatal. adapter: the card to use (-1 the
// default), backbuffer_format: a device format number or -1 for the one that
// goes with the bit depth.
void gr_init(int width, int height, int bits, int api, int window_mode, OsWindow *window, int adapter,
	     int backbuffer_format);
void gr_close();
int gr_screen_width();
int gr_screen_height();
int gr_get_api();
void gr_empty_hook();

// ---- clip, colour and bitmap state ----

void gr_set_clip(int x, int y, int w, int h);
void gr_reset_clip();
void gr_get_clip(int *x, int *y, int *w, int *h);
int gr_clip_width();
int gr_clip_height();
void gr_set_color(int r, int g, int b, int a);
void gr_set_color_ptr(Color color);
void gr_set_alpha(int a);
void gr_set_bitmap(int handle, int second = -1);
void gr_depth_bias(int value);

// ---- drawing ----

// Clears the clip rectangle to the current colour (its alpha ignored).
void gr_clear();
// With flag set, clears the clip rectangle's depth.
void gr_zbuffer_clear(int flag);
void gr_bitmap(int handle, int x, int y, GrMode mode);
// The font's glyph drawer: the w x h block at (sx, sy) of the bitmap at (x, y).
void gr_bitmap_section(int handle, int x, int y, int w, int h, int sx, int sy, GrMode mode);
// The source rectangle (sx, sy, sw, sh) into the screen rectangle (x, y, w, h),
// unclipped, mirrored on request.
void gr_bitmap_ex(int handle, int x, int y, int w, int h, int sx, int sy, int sw, int sh, bool mirror_x,
		  bool mirror_y, GrMode mode);
void gr_rotated_bitmap(int handle, float x, float y, float scale, float angle, GrMode mode);
// A filled rectangle; a negative width or height extends left or up.
void gr_rect(int x, int y, int w, int h, GrMode mode);
void gr_rect_outline(float x, float y, float w, float h);
void gr_line(float x1, float y1, float x2, float y2, GrMode mode);
// A polygon of n projected vertices (screen position, 1/z, colour, u, v).
void gr_tmapper(int n, RenderVertex **verts, int tmap_flags, GrMode mode);
bool gr_mode_supported(GrMode mode);
// Resets the clip rectangle and presents the frame.
void gr_flip();

// ---- screen contents ----

// Reads the w x h back-buffer rectangle at (x, y) into dest (rows tightly
// packed); the pixel format of what was read, or 0.
int gr_read_back_buffer(int x, int y, int w, int h, void *dest);
// Writes the clip rectangle as base_name + ".jpg" or ".tga".
void gr_screenshot(const char *base_name, bool jpeg, int path_type);
void gr_write_screenshot(const void *pixels, int format, int w, int h, const char *base_name, bool jpeg,
			 int path_type);
void gr_capture_to_bitmap(int x, int y, int w, int h, int bitmap);
void gr_blit_to_bitmap(int dx, int dy, int dest, int sx, int sy, int w, int h, int source);

// ---- textures ----

// Builds a bitmap's texture now rather than at its first draw.
void gr_page_in_bitmap(int handle);
void gr_texture_changed(int handle);
void gr_bitmap_hold(int handle);
void gr_bitmap_release_hold(int handle);
bool gr_lock(int handle, int section, GrLock *lock, int mode);
void gr_unlock(GrLock *lock);
void gr_get_pixel(int handle, float u, float v, Color *out);
// 0: mipmaps by point, 1: linear; other values change nothing.
void gr_set_mip_filter(int on);
void gr_level_textures_begin();
void gr_release_textures(bool force);

// ---- settings ----

// The display gamma, clamped to 0.7..2.2; not a number leaves it as it is.
void gr_set_gamma(float gamma);
void gr_fog_set(bool on, int r, int g, int b, float near_dist, float far_dist);
