#pragma once
// The graphics device on OpenGL 3.3 core, drawing into an SDL window.
//
// The device renders into an off-screen back buffer (RGBA8 colour, 32-bit float
// depth) of the size the presentation parameters ask for; present() scales it
// into the window keeping its aspect (black bars around it) and applies the
// gamma ramp on the way (a plain copy while the ramp is the identity). Full screen means the window covers the desktop at the
// desktop's own mode (no video-mode switch); windowed leaves the window as it is.
//
// The fixed capability set it reports, whatever the GL driver underneath:
// - adapter: vendor id 0, device id 0, description = the GL renderer string,
//   driver = the GL vendor string, version text = the GL version string,
//   driver version = the GL major and minor version as product and version,
//   display mode = the desktop's size in X8R8G8B8;
// - textures up to 1024 x 1024 (the least every GL 3.3 driver offers), any side
//   length (no power-of-two or square rule), full mipmap chains;
// - texture formats A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4,
//   X4R4G4B4, A8; back buffers R5G6B5, X1R5G5B5, A1R5G5B5, X8R8G8B8, A8R8G8B8
//   (locks of the back buffer give pixels in that format); depth D16, D24S8
//   and D32 (all served by one float depth buffer);
// - two texture stages used at once, with the operations DISABLE, SELECTARG1,
//   SELECTARG2, MODULATE, MODULATE2X, ADD and ADDSIGNED on arguments DIFFUSE,
//   CURRENT and TEXTURE;
// - source and destination blend factors ZERO, ONE, SRCCOLOR, INVSRCCOLOR,
//   SRCALPHA, INVSRCALPHA, DESTALPHA, INVDESTALPHA, DESTCOLOR, INVDESTCOLOR;
// - vertex fog: the fog factor is the specular colour's alpha (255 = no fog);
//   no table fog;
// - no hardware transform (vertices come pre-transformed; the caller clips),
//   guard band -32768 .. 32768 pixels; 256 MB of texture memory reported.
// States the device records but does not act on: dither, specular, shade mode
// (always Gouraud), clipping, ambient, range fog, fog start and end,
// transforms. A depth enable of USEW acts as TRUE. An operation outside the set
// above acts as SELECTARG1; a stage that reads a texture with none bound reads
// opaque white.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/plat_device.h"

struct SDL_Window;

// Sets the SDL attributes the device's window and context need; call before
// creating the window (plat_gl_window_create_hidden does).
void plat_gl_set_window_attributes();

// Makes a driver that draws into window (created with SDL_WINDOW_OPENGL) and
// creates its GL context, current on the calling thread. Null with *error set
// when no GL 3.3 core context can be had. The driver outlives its device.
std::unique_ptr<GfxDriver> plat_gl_driver_create(SDL_Window *window, std::string *error);

// A hidden GL window for tests and tools (starts SDL's video when needed);
// null on failure. Destroy it with plat_gl_window_destroy.
SDL_Window *plat_gl_window_create_hidden(int width, int height);
void plat_gl_window_destroy(SDL_Window *window);

// Counters of a GL device, for tests and benchmarks.
struct GlDeviceStats {
	uint64_t draw_calls = 0;
	uint64_t primitives = 0;      // triangles (or lines) those draws drew
	uint64_t state_calls = 0;     // GL state changes actually issued
	uint64_t programs_built = 0;  // combiner programs compiled
	uint64_t texture_uploads = 0; // texture rectangles sent to GL
	uint64_t buffer_orphans = 0;  // discarding buffer locks
	uint64_t presents = 0;
};

// Zero counters for a device that is not a GL device.
GlDeviceStats plat_gl_device_stats(GfxDevice *device);
// The GL errors raised since the last call (0 when none or not a GL device).
int plat_gl_device_take_errors(GfxDevice *device);
// With capture on, every present keeps a copy of the whole window's picture
// (r, g, b, a bytes, top row first), for tests of scaling and gamma.
void plat_gl_device_capture_presents(GfxDevice *device, bool on);
bool plat_gl_device_last_present(GfxDevice *device, std::vector<uint8_t> *rgba, int *width, int *height);
