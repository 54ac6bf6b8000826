#pragma once
// Level lights and the gathered-light list. (Least form until lighting lands:
// level lighting is off, so no light is ever gathered.)
#include <cstdint>

#include "ksdk/math/vector.h"

struct GSolid;

constexpr int MAX_LIGHTS = 1100;

// Light types: 0 marks a free slot.
constexpr int LIGHT_FREE = 0;
constexpr int LIGHT_DIRECTIONAL = 1;
constexpr int LIGHT_POINT = 2;
constexpr int LIGHT_SPOT = 3;
constexpr int LIGHT_TUBE = 4;

// One light of the pool.
struct Light {
	// Links in the dynamic or the static light list; null while the slot is free.
	Light *next = nullptr;
	Light *prev = nullptr;
	int type = LIGHT_FREE;
	// Position; a directional light's direction.
	Vector3 pos = {0.0f, 0.0f, 0.0f};
	// A tube light's second end.
	Vector3 end_pos = {0.0f, 0.0f, 0.0f};
	// A spot light's axis, pointing away from the light.
	Vector3 dir = {0.0f, 0.0f, 1.0f};
	// Full cone angles in radians.
	float cone_inner = 0.0f, cone_outer = 0.0f;
	float falloff_bias = 0.0f;
	// Reach; 0 for directional lights.
	float radius = 0.0f;
	// Intensity times colour, 0..1 each.
	float r = 0.0f, g = 0.0f, b = 0.0f;
	uint8_t on = 1;
	uint8_t dynamic = 0;
	uint8_t cone_squared = 0;
	int shadow_mode = 0;
	int falloff = 0;
	int ref_count = 0;
	// pos, end_pos and dir in the current local frame.
	Vector3 local_pos = {0.0f, 0.0f, 0.0f};
	Vector3 local_end_pos = {0.0f, 0.0f, 0.0f};
	Vector3 local_dir = {0.0f, 0.0f, 1.0f};
	float radius_sq = 0.0f;
	float neg_cos_inner = 0.0f, neg_cos_outer = 0.0f;
};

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
