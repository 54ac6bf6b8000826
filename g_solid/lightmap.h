#pragma once
// Lightmap surfaces and pages, and their relighting. A face names its surface by
// index into its solid's surface list; the surface's rectangle lies in a page,
// whose 16-bit bitmap the renderers bind as the lightmap. A texel of 128 draws
// the face texture at its own brightness, 255 doubles it.
//
// A page keeps its light twice: 24-bit pixels that lighting writes, and the
// bitmap (bit 15 set, 5 bits each of red, green, blue from bit 10 down) that is
// drawn. Relighting rebuilds a surface's rectangle of the bitmap from the pixels,
// with or without the dynamic lights painted over them, and never writes pixels.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/ptrarray.h"

struct GSolid;
struct GFace;
struct Lightmap;
class DataStream;

// Relighting requests of a surface.
constexpr uint8_t LIGHTMAP_OVERLAY_DYNAMIC = 1;
constexpr uint8_t LIGHTMAP_COPY_PIXELS = 8;

// Largest side of a page in the level file's lightmap section.
constexpr int LIGHTMAP_MAX_PAGE_SIDE = 2048;

struct LightmapSurface {
	LightmapSurface() = default;
	// An empty surface appended to the solid's surface list (index = its place).
	explicit LightmapSurface(GSolid *solid);

	// Sizes the surface over the faces (all in the plane of normal n) at density
	// texels per unit, takes its rectangle, sets the faces' lightmap u, v and
	// fills the rectangle with its base colour. Returns width x height.
	int setup(GSolid *solid, GFace *const *faces, int count, const Vector3 &normal, float density);
	// Page coordinates of a world point, each limited to [0, 1].
	Vector2 world_to_uv(const Vector3 &p) const;
	// The point of the surface plane with coordinate a on axis_u and b on axis_v.
	Vector3 texel_to_world(float a, float b) const;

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
	// A bare record (the caller owns what it points at).
	Lightmap() = default;
	// A page of the level's page list: the pixel buffer (taken over when given,
	// else allocated black), a 16-bit bitmap of the same size, an occupancy map
	// when asked; index = the list count, and appended to the list.
	Lightmap(int width, int height, bool make_occupancy, uint8_t *pixels);
	// A listed page releases its bitmap, pixels and occupancy map.
	~Lightmap();
	Lightmap(const Lightmap &) = delete;
	Lightmap &operator=(const Lightmap &) = delete;
	Lightmap(Lightmap &&) = default;

	// First free place for a w x h rectangle with its margin (x, y of the
	// rectangle itself), marked used; false when none (or no occupancy map).
	bool find_space(int w, int h, int *x, int *y);
	// Marks the rectangle with its margin as used.
	void mark_used(int w, int h, int x, int y);

	// Packed pages: one byte per texel, non-zero where a rectangle lies.
	uint8_t *occupancy = nullptr;
	// Free texels of each row as `mark_used` left them (never fewer than the
	// row really has), so the search passes rows too full for a rectangle.
	int *row_free = nullptr;
	int width = 0, height = 0;
	// r, g, b per texel, row after row.
	uint8_t *pixels = nullptr;
	// The page's 16-bit bitmap.
	int bitmap = -1;
	// Position in the level's page list.
	int index = 0;
	// Made by the page list, which owns its buffers.
	bool listed = false;
};

// The level's pages.
int lightmap_num_pages();
Lightmap *lightmap_get_page(int index);

// The lightmap bitmap of a face's surface (index into the solid's surfaces), -1
// when there is none.
int lightmap_surface_bitmap(const GSolid *solid, int surface_index);
// The page number of a face's surface, 0 when there is none.
int lightmap_surface_page_index(const GSolid *solid, int surface_index);

// Sets the start-up page options (pages are shared, the newest 3 are searched,
// 128 texels a side, a border of 1).
void lightmap_set_options(bool quality, bool second);
// A free w x h rectangle: its page, x, y. The newest three packed pages are
// tried first fit, newest first; else a new page.
Lightmap *lightmap_alloc_rect(int w, int h, int *x, int *y);

// Deletes every page and empties the page list.
void lightmap_free_all();
// Reads the level file's lightmap section (the stream at its body, its version
// the level file's) and appends its pages. False, with a message in error when
// given, for a damaged section: a page side outside 1..2048 or texels that the
// section does not hold. The pages read before the damage stay listed.
bool lightmap_read_all(DataStream *stream, char *error = nullptr, int error_size = 0);
// Gives a face that a carve made a surface of its own, filled with grey noise.
void lightmap_new_for_face(GSolid *solid, GFace *face, float density);
// The face's lightmap texel under the point; opaque white without a surface.
Color lightmap_sample(const GSolid *solid, const GFace *face, const Vector3 &point);

// Serves the surface's requests (overlay the dynamic lights, copy the stored
// light) into its page's bitmap, then clears them. A surface without size keeps
// its requests.
void lightmap_light_surface(LightmapSurface *surface, GSolid *solid, int shadow_method);
// Relights one lightmap surface of the solid now, adding the time taken to the
// frame's total.
void lightmap_relight_timed(GSolid *solid, LightmapSurface *surface);
// Microseconds spent relighting this frame and the largest frame total seen;
// the reset starts a new frame.
int lightmap_relight_frame_us();
int lightmap_relight_peak_us();
void lightmap_relight_frame_reset();
