#pragma once
// Render-mode words and colours.
//
// Every drawing call names how its pixels are produced with one 32-bit word of
// six 5-bit fields, lowest bits first: texture source (bits 0-4), colour source
// (5-9), alpha source (10-14), alpha blend (15-19), z-buffer type (20-24) and fog
// type (25-29); bits 30 and 31 stay clear. The device layer turns a word into
// device states and skips the work when the word equals the one applied last,
// so modes are compared as whole words.
#include <cstdint>

struct GrMode {
	uint32_t word = 0;

	constexpr GrMode() = default;
	// A word from a raw 32-bit value.
	constexpr explicit GrMode(int raw) : word((uint32_t)raw) {}

	// The arguments are not masked: every caller passes values below 32.
	static constexpr GrMode make(int texture_source, int color_source, int alpha_source, int alpha_blend,
				     int zbuffer_type, int fog_type)
	{
		GrMode m;
		m.word = (uint32_t)texture_source | (uint32_t)color_source << 5 | (uint32_t)alpha_source << 10 |
			 (uint32_t)alpha_blend << 15 | (uint32_t)zbuffer_type << 20 | (uint32_t)fog_type << 25;
		return m;
	}

	constexpr int texture_source() const { return (int)(word & 31); }
	constexpr int color_source() const { return (int)(word >> 5 & 31); }
	constexpr int alpha_source() const { return (int)(word >> 10 & 31); }
	constexpr int alpha_blend() const { return (int)(word >> 15 & 31); }
	constexpr int zbuffer_type() const { return (int)(word >> 20 & 31); }
	constexpr int fog_type() const { return (int)(word >> 25 & 31); }
	// Texture sources 4 and above bind a second texture stage.
	constexpr bool needs_two_textures() const { return texture_source() >= 4; }

	// Replaces bits 0-4 and keeps the rest.
	constexpr void set_texture_source(int value) { word = (word & ~31u) | ((uint32_t)value & 31); }
	// Replaces the z-buffer field (bits 20-24) with the low 5 bits of type.
	constexpr void set_zbuffer(int type) { word = (word & ~(31u << 20)) | ((uint32_t)type & 31) << 20; }
	// All ones: no mode chosen yet.
	constexpr void init_invalid() { word = 0xFFFFFFFFu; }

	constexpr bool equals(GrMode other) const { return word == other.word; }
	constexpr bool operator==(GrMode other) const { return word == other.word; }
};

// Four bytes r, g, b, a, copied and compared as one 32-bit value.
struct Color {
	uint8_t r, g, b, a;

	// Leaves the four bytes undefined, as the many colour members of records expect.
	Color() = default;
	constexpr Color(int r_, int g_, int b_, int a_) : r((uint8_t)r_), g((uint8_t)g_), b((uint8_t)b_), a((uint8_t)a_) {}

	constexpr void set(int r_, int g_, int b_, int a_)
	{
		r = (uint8_t)r_;
		g = (uint8_t)g_;
		b = (uint8_t)b_;
		a = (uint8_t)a_;
	}
	constexpr bool operator==(const Color &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
	// The device's A8R8G8B8 form.
	constexpr uint32_t argb() const { return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | b; }
};
static_assert(sizeof(Color) == 4);

// The named modes, fixed at compile time so that every static initialiser may
// already use them. Drawing code uses these rather than building words of its own.
inline constexpr GrMode gr_mode_text = GrMode::make(3, 2, 3, 3, 0, 0);
inline constexpr GrMode gr_mode_bitmap = GrMode::make(1, 1, 0, 3, 0, 0);
inline constexpr GrMode gr_mode_bitmap_tinted = GrMode::make(1, 2, 3, 3, 0, 3);
inline constexpr GrMode gr_mode_interface = GrMode::make(2, 2, 3, 3, 0, 3);
inline constexpr GrMode gr_mode_interface_glow = GrMode::make(2, 2, 0, 2, 0, 3);
inline constexpr GrMode gr_mode_flat = GrMode::make(0, 0, 0, 0, 0, 0);
inline constexpr GrMode gr_mode_flat_blend = GrMode::make(0, 0, 0, 3, 0, 0);
inline constexpr GrMode gr_mode_face_see_through = GrMode::make(0, 0, 0, 3, 0, 0);
inline constexpr GrMode gr_mode_mesh_flat = GrMode::make(0, 0, 0, 3, 4, 0);
inline constexpr GrMode gr_mode_flat_zbuf = GrMode::make(0, 0, 0, 3, 4, 0);
inline constexpr GrMode gr_mode_icon = GrMode::make(1, 1, 2, 3, 0, 0);
inline constexpr GrMode gr_mode_effect = GrMode::make(2, 2, 3, 3, 1, 0);
inline constexpr GrMode gr_mode_glow = GrMode::make(2, 2, 3, 2, 1, 3);
inline constexpr GrMode gr_mode_glow_wrap = GrMode::make(1, 2, 3, 2, 1, 3);
inline constexpr GrMode gr_mode_glow_noz = GrMode::make(1, 2, 3, 2, 0, 0);
inline constexpr GrMode gr_mode_mesh_vertex_alpha = GrMode::make(1, 2, 0, 3, 4, 0);
inline constexpr GrMode gr_mode_mesh = GrMode::make(1, 2, 3, 3, 4, 0);
inline constexpr GrMode gr_mode_mesh_zread = GrMode::make(1, 2, 3, 3, 1, 0);
inline constexpr GrMode gr_mode_solid_opaque = GrMode::make(2, 2, 0, 0, 4, 1);
inline constexpr GrMode gr_mode_lightmap_multiply = GrMode::make(1, 1, 2, 5, 4, 2);
inline constexpr GrMode gr_mode_flat_additive = GrMode::make(0, 0, 0, 2, 1, 0);
inline constexpr GrMode gr_mode_lightmapped = GrMode::make(5, 2, 3, 3, 4, 0);
inline constexpr GrMode gr_mode_light_pass = GrMode::make(11, 2, 3, 2, 1, 3);
// The level-face paths: face lists drawn among a room's objects, deferred, or
// plainly (also the room batches), and the decal passes by decal flag.
inline constexpr GrMode gr_mode_face_list_sorted = GrMode::make(1, 1, 2, 3, 1, 0);
inline constexpr GrMode gr_mode_face_list_deferred = GrMode::make(4, 1, 2, 3, 5, 0);
inline constexpr GrMode gr_mode_face_list_plain = GrMode::make(4, 1, 0, 0, 4, 0);
inline constexpr GrMode gr_mode_decal_flag20 = GrMode::make(2, 1, 2, 3, 1, 0);
inline constexpr GrMode gr_mode_decal_flag40 = GrMode::make(8, 1, 3, 3, 1, 0);
inline constexpr GrMode gr_mode_decal_flag80 = GrMode::make(9, 1, 3, 3, 1, 0);
inline constexpr GrMode gr_mode_decal_default = GrMode::make(6, 1, 3, 3, 1, 0);
