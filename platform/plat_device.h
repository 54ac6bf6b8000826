#pragma once
// The graphics device the renderer draws through: a small device layer with the
// operations, formats and state numbers the renderer's back end uses, and
// nothing more. The renderer was designed against a fixed-function device of
// the Direct3D 8 kind, so the numbers below (formats, render states,
// texture-stage states, lock flags, vertex format bits) keep that device's
// numbering: the back end passes them through unchanged, and logs of a
// recording device read the same as the back end's own tables.
//
// Two implementations exist: the OpenGL 3.3 device (plat_gl_device.h) and a
// recording device for tests (plat_record_device.h).
//
// Conventions shared by every implementation:
// - Vertices are pre-transformed: x, y in render-target pixels whose centres lie
//   on integer coordinates (a quad from x - 0.5 to x + w - 0.5 covers exactly
//   the w pixels from x), z is the depth written (mapped through the viewport's
//   min/max z), rhw is 1/w and drives perspective-correct interpolation.
// - Colours are 32-bit A8R8G8B8 words (alpha in the top byte).
// - Resources are owned by whoever created them (std::unique_ptr); the device
//   must outlive none of them, and deleting a texture that is bound unbinds it.
// - Every call is made from the thread that created the device.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// The longest side of a back buffer that a device takes (width and height
// from 1 to this); a game's resolution setting outside it cannot start a device.
constexpr uint32_t GFX_MAX_BACK_BUFFER_SIDE = 8192;

// ---- results --------------------------------------------------------------

enum GfxResult : int {
	GFX_OK = 0,
	GFX_ERR_INVALID_CALL = -1,
	GFX_ERR_NOT_AVAILABLE = -2,
	GFX_ERR_OUT_OF_VIDEO_MEMORY = -3,
	GFX_ERR_DEVICE_LOST = -4,
	GFX_ERR_DEVICE_NOT_RESET = -5,
};

// ---- formats --------------------------------------------------------------

// Pixel, depth and index formats. The 16-bit layouts name their fields from the
// top bit down: R5G6B5 is red in bits 11-15, green 5-10, blue 0-4. Multi-byte
// pixels are little-endian words: A8R8G8B8 is the bytes b, g, r, a in memory.
enum GfxFormat : uint32_t {
	GFX_FMT_UNKNOWN = 0,
	GFX_FMT_R8G8B8 = 20,   // 3 bytes: b, g, r
	GFX_FMT_A8R8G8B8 = 21,
	GFX_FMT_X8R8G8B8 = 22, // top byte ignored, reads as opaque
	GFX_FMT_R5G6B5 = 23,
	GFX_FMT_X1R5G5B5 = 24, // top bit ignored, reads as opaque
	GFX_FMT_A1R5G5B5 = 25,
	GFX_FMT_A4R4G4B4 = 26,
	GFX_FMT_A8 = 28,       // alpha only; colour reads as black
	GFX_FMT_A8R3G3B2 = 29,
	GFX_FMT_X4R4G4B4 = 30,
	GFX_FMT_D32 = 71,
	GFX_FMT_D24S8 = 75,
	GFX_FMT_D16 = 80,
	GFX_FMT_INDEX16 = 101,
};

// Bytes per pixel of a colour format, 0 for formats that are not colour pixels.
int gfx_format_bytes(uint32_t format);
// Converts count pixels of a colour format to b, g, r, a bytes (4 per pixel).
// Narrow fields widen by repeating their bits, as GPUs do (a 5-bit 31 becomes
// 255, 16 becomes 132, 7 becomes 57);
// formats without alpha give 255. False (nothing written) for other formats.
bool gfx_pixels_to_bgra8(uint32_t format, const void *src, uint8_t *dst, int count);
// The reverse: b, g, r, a bytes to count pixels of a colour format; fields
// narrow with rounding. Bits a format ignores (X) are written as ones.
bool gfx_pixels_from_bgra8(uint32_t format, const uint8_t *src, void *dst, int count);

// ---- small records ---------------------------------------------------------

struct GfxRect {
	int32_t left, top, right, bottom; // right and bottom exclusive
};

struct GfxPoint {
	int32_t x, y;
};

struct GfxViewport {
	uint32_t x, y, width, height;
	float min_z, max_z;
};

struct GfxMatrix {
	float m[4][4]; // row-major: m[row][column]
};

struct GfxGammaRamp {
	uint16_t red[256], green[256], blue[256];
};

struct GfxLockedRect {
	int pitch;  // bytes from one row to the next
	void *bits; // first byte of the locked rectangle
};

enum GfxPool : uint32_t {
	GFX_POOL_DEFAULT = 0,
	GFX_POOL_MANAGED = 1,
	GFX_POOL_SYSTEMMEM = 2,
};

enum GfxResourceType : uint32_t {
	GFX_RTYPE_SURFACE = 1,
	GFX_RTYPE_TEXTURE = 3,
};

// Usage bits of buffers and textures.
enum : uint32_t {
	GFX_USAGE_WRITEONLY = 0x8,
	GFX_USAGE_SOFTWAREPROCESSING = 0x10,
	GFX_USAGE_DONOTCLIP = 0x20,
	GFX_USAGE_DYNAMIC = 0x200,
};

// Lock flags.
enum : uint32_t {
	GFX_LOCK_READONLY = 0x10,
	GFX_LOCK_NOSYSLOCK = 0x800,
	GFX_LOCK_NOOVERWRITE = 0x1000, // the caller writes only where no pending draw reads
	GFX_LOCK_DISCARD = 0x2000,     // the whole buffer's old contents may go
	GFX_LOCK_NO_DIRTY_UPDATE = 0x8000,
};

struct GfxSurfaceDesc {
	uint32_t format;
	uint32_t type; // GfxResourceType
	uint32_t usage;
	uint32_t pool;
	uint32_t width, height;
};

// ---- adapter and device description ----------------------------------------

struct GfxDisplayMode {
	uint32_t width, height, refresh_rate, format;
};

struct GfxAdapterIdentifier {
	std::string driver;       // driver file name (or the driver's vendor when it has no file of its own)
	std::string description;  // human-readable adapter name
	std::string version_text; // the driver's own version text, empty when it has none
	uint64_t driver_version = 0; // product.version in the high word, subversion.build in the low
	uint32_t vendor_id = 0, device_id = 0, subsys_id = 0, revision = 0;
};

// Capability bits.
enum : uint32_t {
	GFX_DEVCAPS_HW_TRANSFORM_AND_LIGHT = 0x10000,
	GFX_RASTERCAPS_FOG_VERTEX = 0x80,
	GFX_TEXCAPS_POW2 = 0x2,
	GFX_TEXCAPS_SQUARE_ONLY = 0x20,
};
// Texture-operation capability bit of a GfxTextureOp value, blend capability
// bit of a GfxBlend value.
constexpr uint32_t gfx_texop_cap(uint32_t op) { return 1u << (op - 1); }
constexpr uint32_t gfx_blend_cap(uint32_t blend) { return 1u << (blend - 1); }

struct GfxCaps {
	uint32_t dev_caps;
	uint32_t raster_caps;
	uint32_t texture_caps;
	uint32_t texture_op_caps;
	uint32_t src_blend_caps;
	uint32_t dest_blend_caps;
	uint32_t max_texture_width, max_texture_height;
	uint32_t max_texture_blend_stages;
	uint32_t max_simultaneous_textures;
	float guard_band_left, guard_band_top, guard_band_right, guard_band_bottom;
};

enum GfxSwapEffect : uint32_t {
	GFX_SWAP_DISCARD = 1,
	GFX_SWAP_FLIP = 2,
	GFX_SWAP_COPY = 3,
};

enum : uint32_t {
	GFX_PRESENT_INTERVAL_DEFAULT = 0,
	GFX_PRESENT_INTERVAL_ONE = 1,
	GFX_PRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
	GFX_PRESENT_FLAG_LOCKABLE_BACKBUFFER = 1,
};

struct GfxPresentParams {
	uint32_t back_buffer_width = 0, back_buffer_height = 0;
	uint32_t back_buffer_format = GFX_FMT_UNKNOWN;
	uint32_t back_buffer_count = 1;
	uint32_t swap_effect = GFX_SWAP_DISCARD;
	bool windowed = true; // false: the window covers the desktop at the desktop's own mode
	bool enable_auto_depth_stencil = false;
	uint32_t auto_depth_stencil_format = GFX_FMT_UNKNOWN;
	uint32_t flags = 0;
	uint32_t presentation_interval = GFX_PRESENT_INTERVAL_DEFAULT;
};

// ---- render states ---------------------------------------------------------

enum GfxRenderState : uint32_t {
	GFX_RS_Z_ENABLE = 7,             // GfxZBuffer
	GFX_RS_SHADE_MODE = 9,           // GFX_SHADE_*
	GFX_RS_Z_WRITE_ENABLE = 14,
	GFX_RS_ALPHA_TEST_ENABLE = 15,
	GFX_RS_SRC_BLEND = 19,           // GfxBlend
	GFX_RS_DEST_BLEND = 20,          // GfxBlend
	GFX_RS_CULL_MODE = 22,           // GfxCull
	GFX_RS_Z_FUNC = 23,              // GfxCompare
	GFX_RS_ALPHA_REF = 24,           // 0..255
	GFX_RS_ALPHA_FUNC = 25,          // GfxCompare
	GFX_RS_DITHER_ENABLE = 26,
	GFX_RS_ALPHA_BLEND_ENABLE = 27,
	GFX_RS_FOG_ENABLE = 28,
	GFX_RS_SPECULAR_ENABLE = 29,
	GFX_RS_FOG_COLOR = 34,           // A8R8G8B8
	GFX_RS_FOG_TABLE_MODE = 35,      // GfxFogMode
	GFX_RS_FOG_START = 36,           // float bits
	GFX_RS_FOG_END = 37,             // float bits
	GFX_RS_RANGE_FOG_ENABLE = 48,
	GFX_RS_CLIPPING = 136,
	GFX_RS_AMBIENT = 139,            // A8R8G8B8
	GFX_RS_FOG_VERTEX_MODE = 140,    // GfxFogMode
};
constexpr int GFX_RENDER_STATE_COUNT = 256;

enum GfxZBuffer : uint32_t { GFX_ZB_FALSE = 0, GFX_ZB_TRUE = 1, GFX_ZB_USEW = 2 };

enum GfxCompare : uint32_t {
	GFX_CMP_NEVER = 1,
	GFX_CMP_LESS = 2,
	GFX_CMP_EQUAL = 3,
	GFX_CMP_LESSEQUAL = 4,
	GFX_CMP_GREATER = 5,
	GFX_CMP_NOTEQUAL = 6,
	GFX_CMP_GREATEREQUAL = 7,
	GFX_CMP_ALWAYS = 8,
};

enum GfxBlend : uint32_t {
	GFX_BLEND_ZERO = 1,
	GFX_BLEND_ONE = 2,
	GFX_BLEND_SRCCOLOR = 3,
	GFX_BLEND_INVSRCCOLOR = 4,
	GFX_BLEND_SRCALPHA = 5,
	GFX_BLEND_INVSRCALPHA = 6,
	GFX_BLEND_DESTALPHA = 7,
	GFX_BLEND_INVDESTALPHA = 8,
	GFX_BLEND_DESTCOLOR = 9,
	GFX_BLEND_INVDESTCOLOR = 10,
	GFX_BLEND_BOTHSRCALPHA = 12,
	GFX_BLEND_BOTHINVSRCALPHA = 13,
};

// Culling by the winding the triangle shows on screen (y pointing down).
enum GfxCull : uint32_t { GFX_CULL_NONE = 1, GFX_CULL_CW = 2, GFX_CULL_CCW = 3 };

enum GfxFogMode : uint32_t { GFX_FOG_NONE = 0, GFX_FOG_LINEAR = 3 };

enum : uint32_t { GFX_SHADE_FLAT = 1, GFX_SHADE_GOURAUD = 2 };

// ---- texture-stage states ---------------------------------------------------

constexpr int GFX_MAX_STAGES = 2;

enum GfxStageState : uint32_t {
	GFX_TSS_COLOR_OP = 1,         // GfxTextureOp
	GFX_TSS_COLOR_ARG1 = 2,       // GfxTextureArg
	GFX_TSS_COLOR_ARG2 = 3,
	GFX_TSS_ALPHA_OP = 4,
	GFX_TSS_ALPHA_ARG1 = 5,
	GFX_TSS_ALPHA_ARG2 = 6,
	GFX_TSS_TEXCOORD_INDEX = 11,  // which vertex coordinate pair the stage reads
	GFX_TSS_ADDRESS_U = 13,       // GfxAddress
	GFX_TSS_ADDRESS_V = 14,
	GFX_TSS_MAG_FILTER = 16,      // GfxFilter
	GFX_TSS_MIN_FILTER = 17,
	GFX_TSS_MIP_FILTER = 18,
	GFX_TSS_MIPMAP_LOD_BIAS = 19, // float bits
};
constexpr int GFX_STAGE_STATE_COUNT = 32;

enum GfxTextureOp : uint32_t {
	GFX_TOP_DISABLE = 1,
	GFX_TOP_SELECTARG1 = 2,
	GFX_TOP_SELECTARG2 = 3,
	GFX_TOP_MODULATE = 4,
	GFX_TOP_MODULATE2X = 5,
	GFX_TOP_ADD = 7,
	GFX_TOP_ADDSIGNED = 8,
};

enum GfxTextureArg : uint32_t {
	GFX_TA_DIFFUSE = 0,
	GFX_TA_CURRENT = 1, // the previous stage's result (the diffuse colour on stage 0)
	GFX_TA_TEXTURE = 2,
};

enum GfxAddress : uint32_t { GFX_ADDRESS_WRAP = 1, GFX_ADDRESS_MIRROR = 2, GFX_ADDRESS_CLAMP = 3 };

enum GfxFilter : uint32_t { GFX_FILTER_NONE = 0, GFX_FILTER_POINT = 1, GFX_FILTER_LINEAR = 2 };

// Float state values travel as their bits.
inline uint32_t gfx_float_bits(float f)
{
	uint32_t u;
	std::memcpy(&u, &f, sizeof u);
	return u;
}
inline float gfx_bits_float(uint32_t u)
{
	float f;
	std::memcpy(&f, &u, sizeof f);
	return f;
}

// Render and stage states of a freshly created or reset device.
uint32_t gfx_default_render_state(uint32_t state, bool has_depth_buffer);
uint32_t gfx_default_stage_state(int stage, uint32_t state);

// ---- vertices and drawing --------------------------------------------------

// Vertex format bits. Only pre-transformed positions are offered.
enum : uint32_t {
	GFX_FVF_XYZRHW = 0x004,
	GFX_FVF_DIFFUSE = 0x040,
	GFX_FVF_SPECULAR = 0x080,
	GFX_FVF_TEX1 = 0x100,
	GFX_FVF_TEX2 = 0x200,
	GFX_FVF_TEXCOUNT_MASK = 0xF00,
};
// Byte size of one vertex of a format, 0 when the format is not offered.
int gfx_fvf_size(uint32_t fvf);

enum GfxPrimitive : uint32_t {
	GFX_PT_POINTLIST = 1,
	GFX_PT_LINELIST = 2,
	GFX_PT_LINESTRIP = 3,
	GFX_PT_TRIANGLELIST = 4,
	GFX_PT_TRIANGLESTRIP = 5,
	GFX_PT_TRIANGLEFAN = 6,
};
// Indices consumed by count primitives of a type (0 for an unknown type).
uint32_t gfx_primitive_index_count(uint32_t type, uint32_t count);

enum : uint32_t {
	GFX_CLEAR_TARGET = 1,
	GFX_CLEAR_ZBUFFER = 2,
	GFX_CLEAR_STENCIL = 4,
};

enum GfxTransform : uint32_t {
	GFX_TS_VIEW = 2,
	GFX_TS_PROJECTION = 3,
	GFX_TS_WORLD = 256,
};

// ---- resources -------------------------------------------------------------

// A two-dimensional pixel block: a texture level, an off-screen image or the
// back buffer.
class GfxSurface {
public:
	virtual ~GfxSurface() = default;
	virtual GfxResult desc(GfxSurfaceDesc *out) = 0;
	// rect null: the whole surface. One lock at a time.
	virtual GfxResult lock_rect(GfxLockedRect *out, const GfxRect *rect, uint32_t flags) = 0;
	virtual GfxResult unlock_rect() = 0;
};

class GfxTexture {
public:
	virtual ~GfxTexture() = default;
	virtual uint32_t level_count() = 0;
	virtual GfxResult level_desc(uint32_t level, GfxSurfaceDesc *out) = 0;
	virtual GfxResult lock_rect(uint32_t level, GfxLockedRect *out, const GfxRect *rect, uint32_t flags) = 0;
	virtual GfxResult unlock_rect(uint32_t level) = 0;
	// The level as a surface; the pointer lives as long as the texture.
	virtual GfxResult surface_level(uint32_t level, GfxSurface **out) = 0;
};

class GfxVertexBuffer {
public:
	virtual ~GfxVertexBuffer() = default;
	// size 0: from offset to the end. One lock at a time; never draw while locked.
	virtual GfxResult lock(uint32_t offset, uint32_t size, void **data, uint32_t flags) = 0;
	virtual GfxResult unlock() = 0;
};

class GfxIndexBuffer {
public:
	virtual ~GfxIndexBuffer() = default;
	virtual GfxResult lock(uint32_t offset, uint32_t size, void **data, uint32_t flags) = 0;
	virtual GfxResult unlock() = 0;
};

// ---- the device --------------------------------------------------------------

class GfxDevice {
public:
	virtual ~GfxDevice() = default;

	// Life and presentation.
	virtual GfxResult test_cooperative_level() = 0;
	virtual GfxResult reset(const GfxPresentParams &params) = 0;
	// src: part of the back buffer (null: all of it); dst: part of the window's
	// client area in window coordinates (null: all of it). The picture keeps its
	// aspect inside dst; the rest of the window is black.
	virtual GfxResult present(const GfxRect *src, const GfxRect *dst) = 0;
	virtual GfxResult back_buffer(GfxSurface **out) = 0; // lives as long as the device
	virtual uint32_t available_texture_mem() = 0;
	virtual GfxResult resource_manager_discard_bytes(uint32_t bytes) = 0;
	virtual void set_gamma_ramp(uint32_t flags, const GfxGammaRamp &ramp) = 0;

	// Frame.
	virtual GfxResult begin_scene() = 0;
	virtual GfxResult end_scene() = 0;
	// rects null (count 0): the whole viewport. Colour is A8R8G8B8.
	virtual GfxResult clear(uint32_t count, const GfxRect *rects, uint32_t flags, uint32_t color, float z,
				uint32_t stencil) = 0;
	virtual GfxResult set_viewport(const GfxViewport &vp) = 0;
	virtual GfxResult get_viewport(GfxViewport *out) = 0;
	virtual GfxResult set_transform(uint32_t which, const GfxMatrix &m) = 0;

	// States.
	virtual GfxResult set_render_state(uint32_t state, uint32_t value) = 0;
	virtual GfxResult get_render_state(uint32_t state, uint32_t *value) = 0;
	virtual GfxResult set_texture_stage_state(uint32_t stage, uint32_t state, uint32_t value) = 0;
	virtual GfxResult get_texture_stage_state(uint32_t stage, uint32_t state, uint32_t *value) = 0;
	virtual GfxResult set_texture(uint32_t stage, GfxTexture *texture) = 0; // null unbinds

	// Resources.
	virtual GfxResult create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
					 uint32_t format, uint32_t pool, std::unique_ptr<GfxTexture> *out) = 0;
	virtual GfxResult create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
					       std::unique_ptr<GfxVertexBuffer> *out) = 0;
	virtual GfxResult create_index_buffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
					      std::unique_ptr<GfxIndexBuffer> *out) = 0;
	virtual GfxResult create_image_surface(uint32_t width, uint32_t height, uint32_t format,
					       std::unique_ptr<GfxSurface> *out) = 0;
	// Copies rectangles between two surfaces of one format; rects null copies
	// the whole source; points null keeps each rectangle's position.
	virtual GfxResult copy_rects(GfxSurface *src, const GfxRect *rects, uint32_t count, GfxSurface *dst,
				     const GfxPoint *points) = 0;

	// Drawing.
	virtual GfxResult set_stream_source(uint32_t stream, GfxVertexBuffer *vb, uint32_t stride) = 0;
	virtual GfxResult set_indices(GfxIndexBuffer *ib, uint32_t base_vertex) = 0;
	virtual GfxResult set_vertex_format(uint32_t fvf) = 0;
	virtual GfxResult draw_indexed_primitive(uint32_t type, uint32_t min_index, uint32_t num_vertices,
						 uint32_t start_index, uint32_t primitive_count) = 0;
};

// The adapter: what it offers, and the device made on it.
class GfxDriver {
public:
	virtual ~GfxDriver() = default;
	virtual GfxResult display_mode(uint32_t adapter, GfxDisplayMode *out) = 0;
	virtual GfxResult adapter_identifier(uint32_t adapter, GfxAdapterIdentifier *out) = 0;
	virtual GfxResult device_caps(uint32_t adapter, GfxCaps *out) = 0;
	// GFX_OK when a resource of that type and format can be made while the
	// screen is in display_format.
	virtual GfxResult check_device_format(uint32_t adapter, uint32_t display_format, uint32_t usage,
					      uint32_t type, uint32_t format) = 0;
	// One device at a time per driver.
	virtual GfxResult create_device(uint32_t adapter, const GfxPresentParams &params,
					std::unique_ptr<GfxDevice> *out) = 0;
};

// Copies rectangles between two lockable surfaces through their locks (the
// common body of copy_rects).
GfxResult gfx_copy_rects(GfxSurface *src, const GfxRect *rects, uint32_t count, GfxSurface *dst,
			 const GfxPoint *points);
