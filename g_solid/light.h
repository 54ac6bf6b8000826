#pragma once
// Level lights and the gathered-light list. (Least form until lighting lands:
// level lighting is off, so no light is ever gathered.)
#include <cstdint>

struct GSolid;
struct Light;
struct Vector3;

constexpr int MAX_LIGHTS = 1100;

// The lights that reach the object being drawn. A light enters at most once, so
// the list cannot overflow.
struct GatheredLights {
	int count = 0;
	bool valid = false;
	Light *lights[MAX_LIGHTS] = {};
};
extern GatheredLights gathered_lights;

// Resets the level lights for a new level.
void light_init();
// Fills the gathered-light list with the dynamic and/or static lights that reach
// the solid's box; returns how many were gathered (0, changing nothing, while
// level lighting is off).
int light_gather_for_solid(GSolid *solid, bool dynamic, bool static_lights);
// Empties the gathered-light list and marks it not valid.
void light_clear_gathered();
void light_invalidate_gathered();
bool light_gathered_valid();
// Brings every gathered light into the current view space; returns the count.
int light_transform_gathered();

// The lighting at a point as three bytes.
void light_calc_point_color(uint8_t *r, uint8_t *g, uint8_t *b, bool with_ambient, const Vector3 *pos,
			    const Vector3 *normal, float scale);
// Sphere-map texture coordinates of a vertex.
void light_calc_sphere_map_uv(float *u, float *v, const Vector3 *pos, const Vector3 *normal);
// Writes the colour that the gathered dynamic lights give a vertex; non-zero when
// any light reached it (the colour is left as it is otherwise).
int light_calc_vertex_colors(const Vector3 *pos, const Vector3 *normal, uint8_t *colour, float intensity,
			     float factor, int flag);

// Frees every procedural texture and every lightmap.
void gsolid_free_level_textures();
