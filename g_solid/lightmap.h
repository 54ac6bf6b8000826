#pragma once
// Lightmap surfaces and pages, and their relighting. A face names its surface by
// index into its solid's surface list; the surface's rectangle lies in a page,
// whose 16-bit bitmap the renderers bind as the lightmap. A texel of 128 draws
// the face texture at its own brightness, 255 doubles it.
//
// (Least form until lighting lands: the records are complete; no page is read,
// packed or relit yet.)
#include <cstdint>

#include "ksdk/math/vector.h"

struct GSolid;
struct Lightmap;

// Relighting requests of a surface.
constexpr uint8_t LIGHTMAP_OVERLAY_DYNAMIC = 1;
constexpr uint8_t LIGHTMAP_COPY_PIXELS = 8;

struct LightmapSurface {
	// Position in the solid's surface list.
	int index = 0;
	uint8_t flags = 0;
	uint8_t smooth = 0;
	uint8_t fullbright = 0;
	// The page holding the rectangle.
	Lightmap *page = nullptr;
	int x = 0, y = 0;
	int width = 0, height = 0;
	float density_u = 0.0f, density_v = 0.0f;
	Vector3 box_min = {0.0f, 0.0f, 0.0f};
	Vector3 box_max = {0.0f, 0.0f, 0.0f};
	Vector2 uv_scale = {0.0f, 0.0f};
	Vector2 uv_offset = {0.0f, 0.0f};
	int axis_normal = 0, axis_u = 0, axis_v = 0;
	int room_index = -1;
	Plane plane = Plane(Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 0.0f});
};

// One page of lightmap texels.
struct Lightmap {
	// Packed pages: one byte per texel, non-zero where a rectangle lies.
	uint8_t *occupancy = nullptr;
	int width = 0, height = 0;
	// r, g, b per texel, row after row.
	uint8_t *pixels = nullptr;
	// The page's 16-bit bitmap.
	int bitmap = -1;
	// Position in the level's page list.
	int index = 0;
};

// The lightmap bitmap of a face's surface (index into the solid's surfaces), -1
// when there is none.
int lightmap_surface_bitmap(const GSolid *solid, int surface_index);
// The page number of a face's surface, 0 when there is none.
int lightmap_surface_page_index(const GSolid *solid, int surface_index);

// Sets the lighting and lightmap options (the second flag matters only with the
// quality flag set).
void lightmap_set_options(bool quality, bool second);
// Relights one lightmap surface of the solid now, adding the time taken to a debug total.
void lightmap_relight_timed(GSolid *solid, LightmapSurface *surface);
