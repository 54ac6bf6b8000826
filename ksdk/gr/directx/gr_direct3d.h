#pragma once
// The graphics device of the back end: choosing the back-buffer and depth
// formats, creating the device through the device layer (platform/plat_device.h),
// reading its capabilities into the flags and limits the rest of the back end
// obeys, refusing cards that lack required features, the device report
// "bcd3d.id", the shared vertex and index buffers, the scene and page flip with
// recovery of a lost device, reading the back buffer, fog and shutdown.
//
// The device is made by the OpenGL driver on the game window unless a test has
// handed in a driver of its own (gr_direct3d_use_driver), such as the
// recording driver.
//
// The OpenGL driver reports one fixed capability set (platform/plat_gl_device.h):
// vendor and device ids 0, two texture stages with MODULATE2X, the blend
// factors up to INVDESTCOLOR, vertex fog, 1024 x 1024 textures of any side, no
// hardware transform, a wide guard band. So on it: single-pass multitexture
// and modulate-2x are on, software clipping stays on, no 3dfx handling unless
// "-voodoo" or "-voodoo3" asks for it (which then changes only the flags and
// the rhw scale).
#include <cstdint>
#include <memory>

#include "platform/plat_device.h"

struct OsWindow;

// Adapter vendor ids the device set-up treats specially.
constexpr uint32_t GR_VENDOR_ATI = 0x1002;
constexpr uint32_t GR_VENDOR_NVIDIA = 0x10DE;
constexpr uint32_t GR_VENDOR_3DFX = 0x121A;
constexpr uint32_t GR_VENDOR_MATROX = 0x102B;
constexpr uint32_t GR_VENDOR_ST = 0x104A;

struct GrD3dState {
	std::unique_ptr<GfxDriver> driver;
	std::unique_ptr<GfxDevice> device;
	uint32_t adapter = 0;
	GfxAdapterIdentifier identifier;
	GfxCaps caps{};
	GfxPresentParams params;
	uint32_t screen_format = GFX_FMT_UNKNOWN; // the back-buffer format
	// Texture formats chosen at creation (-1 none found).
	int non_alpha_format = -1;
	int one_bit_alpha_format = -1;
	int alpha_format = -1;
	// Texture limits.
	int max_tex_w = 256, max_tex_h = 256;
	int min_tex_w = 16, min_tex_h = 16;
	bool pow2_textures = false;
	bool square_textures = false;
	// Adapter flags.
	uint8_t software_clipping = 1;
	uint8_t bad_guard_band = 0;
	uint8_t mode_3dfx = 0;
	uint8_t voodoo2 = 0;
	uint8_t voodoo3_alpha = 0;
	uint8_t multitexture = 0;          // single-pass multitexture
	uint8_t modulate2x = 0;            // MODULATE2X available
	uint8_t two_texture_light_pass = 0;
	uint8_t windowed = 0;
	float rhw_scale = 1.0f;
	int fog_kind = -1; // 2 with vertex fog
	std::unique_ptr<GfxVertexBuffer> vb;
	std::unique_ptr<GfxIndexBuffer> ib;
	int scene_depth = 0;
	bool ready = false;
	OsWindow *window = nullptr;
	GfxRect present_rect{0, 0, 0, 0}; // windowed: the window's client rectangle
	// Bitmaps loaded at creation: the glow gradient of the light passes, the
	// two detail textures and a plain grey.
	int glow_bitmap = -1;
	int metal_detail_bitmap = -1;
	int ground_detail_bitmap = -1;
	int gray_bitmap = -1;
};
extern GrD3dState gr_d3d;

// The next device is made by this driver rather than by OpenGL on the window
// (tests hand in a recording driver). Taken by the next gr_direct3d_create.
void gr_direct3d_use_driver(std::unique_ptr<GfxDriver> driver);

void gr_direct3d_create(OsWindow *window, bool api_was_alt, int adapter, int backbuffer_format);
void gr_direct3d_init();
void gr_direct3d_set_transforms(GfxDevice *device);
void gr_direct3d_create_buffers();
void gr_direct3d_begin_scene();
void gr_direct3d_end_scene();
void gr_direct3d_flip();
void gr_direct3d_close();
bool gr_direct3d_check_texture_format(uint32_t format);
void gr_direct3d_write_device_report();
// The w x h back-buffer rectangle at (x, y) into dest, rows tightly packed;
// the pixel format read, 0 when the lock failed or the format has none, and 3
// (reading nothing) for a null dest.
int gr_direct3d_read_back_buffer(int x, int y, int w, int h, void *dest);
void gr_direct3d_fog();
// The device's gamma ramp from the front end's gamma table.
void gr_direct3d_set_gamma();
// 0: stage 0 mipmaps by point, 1: linear; other values change nothing.
void gr_direct3d_set_mip_filter(int on);
