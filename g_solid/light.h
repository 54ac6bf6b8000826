#pragma once
// Level lights: a fixed pool of lights of four kinds, the lists they live on,
// gathering the lights that reach a room, a box, a sphere or a solid, and the
// light they give points and mesh vertices.
//
// Static lights are baked into the lightmaps and are never gathered in play;
// only the dynamic list is walked. Rooms and solids keep candidate lists that
// are rebuilt only when the change counter moved.
#include <cstdint>

#include "ksdk/math/vector.h"

struct GSolid;
struct Room;
struct PtrArray;

constexpr int MAX_LIGHTS = 1100;

// Light types: 0 marks a free slot.
constexpr int LIGHT_FREE = 0;
constexpr int LIGHT_DIRECTIONAL = 1;
constexpr int LIGHT_POINT = 2;
constexpr int LIGHT_SPOT = 3;
constexpr int LIGHT_TUBE = 4;

// Falloff curves.
constexpr int LIGHT_FALLOFF_LINEAR = 0;
constexpr int LIGHT_FALLOFF_SQUARED = 1;
constexpr int LIGHT_FALLOFF_COSINE = 2;
constexpr int LIGHT_FALLOFF_SQRT = 3;

// One light of the pool.
struct Light {
	// Links in the dynamic or the static light list; null while the slot is free.
	Light *next = nullptr;
	Light *prev = nullptr;
	int type = LIGHT_FREE;
	// Position; a directional light's direction (not normalised).
	Vector3 pos = {0.0f, 0.0f, 0.0f};
	// A tube light's second end.
	Vector3 end_pos = {0.0f, 0.0f, 0.0f};
	// A spot light's axis, pointing away from the light.
	Vector3 dir = {0.0f, 0.0f, 1.0f};
	// Full cone angles in radians.
	float cone_inner = 0.0f, cone_outer = 0.0f;
	// Spot lights: the distance fed to the falloff is scaled by 1 - bias.
	float falloff_bias = 0.0f;
	// Reach; 0 for directional lights.
	float radius = 0.0f;
	// Intensity times colour.
	float r = 0.0f, g = 0.0f, b = 0.0f;
	uint8_t on = 1;
	uint8_t dynamic = 0;
	// Spot lights: square the cone-edge factor.
	uint8_t cone_squared = 0;
	// Kept with the light; no lighting reads it.
	int shadow_mode = 0;
	int falloff = 0;
	int ref_count = 0;
	// pos, end_pos and dir in the current local frame.
	Vector3 local_pos = {0.0f, 0.0f, 0.0f};
	Vector3 local_end_pos = {0.0f, 0.0f, 0.0f};
	Vector3 local_dir = {0.0f, 0.0f, 1.0f};
	float radius_sq = 0.0f;
	// -cos of the half angles.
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

// A solid that receives level light (the level and the pieces cut from it): a
// node of a circular list whose head the level keeps.
struct LightReceiver {
	LightReceiver *next = nullptr;
	LightReceiver *prev = nullptr;
	GSolid *solid = nullptr;
	const Vector3 *pos = nullptr;
	const Matrix3 *orient = nullptr;
};

// ---- Pool ----

// Level start (only while lighting is enabled): empties the pool and both lists
// and starts the lights.
void light_init();
// The lowest free slot, appended to the dynamic or the static list; -1 when full.
int light_alloc(int dynamic);
// The creations return the light's index, or -1 with nothing changed when the
// pool is full. A falloff outside 0..3 is clamped to that range.
int light_create_directional(const Vector3 *direction, float intensity, float r, float g, float b, int dynamic,
			     int shadow_mode, int falloff);
int light_create_point(const Vector3 *pos, float radius, float intensity, float r, float g, float b, int dynamic,
		       int shadow_mode, int falloff);
int light_create_spot(const Vector3 *pos, const Vector3 *dir, float inner_angle, float outer_angle, float radius,
		      float intensity, float r, float g, float b, int dynamic, int shadow_mode, float falloff_bias,
		      int falloff, int cone_squared);
// The stored radius is radius - 0.1, and 0.1 when that is not above 0.
int light_create_tube(const Vector3 *end1, const Vector3 *end2, float radius, float intensity, float r, float g,
		      float b, int dynamic, int shadow_mode, int falloff);
void light_add_ref(int index);
// Drops a reference; at 0 or below the light is freed.
void light_release(int index);
Light *light_get(int index);
// Lights in use.
int light_num_in_use();

// ---- Accessors ----
void light_move(int index, const Vector3 *pos);
void light_move_end(int index, const Vector3 *pos);
Vector3 light_get_pos(int index);
Vector3 light_get_end(int index);
void light_set_on(int index, int on);
int light_is_on(int index);
void light_set_radius(int index, float radius);
void light_set_color(int index, float intensity, float r, float g, float b);
// Intensity 1 and the stored colour.
void light_get_color(int index, float *intensity, float *r, float *g, float *b);
// Spot lights only.
void light_set_dir(int index, const Vector3 *dir);
// A spot light's axis; (1, 0, 0) for others.
Vector3 light_get_dir(int index);
// Spot lights only.
void light_set_cone(int index, float inner, float outer);
// A spot light's angles; 0 and a full turn for others.
void light_get_cone(int index, float *inner, float *outer);
void light_set_dynamic(int index, int dynamic);
void light_set_shadow_mode(int index, int mode);
int light_get_shadow_mode(int index);
void light_set_ambient(float r, float g, float b);
void light_get_ambient(float *r, float *g, float *b);
int light_change_count();
bool light_enabled();
// The dedicated server switches lighting off before any level.
void light_enable();
void light_disable();
void light_set_dynamic_lights(int on);
// Light edits relight no lightmap: returns at once.
void light_apply_to_solid(Light *light, int flag);

// ---- Gathering ----

// The room's or the solid's candidate lights (rebuilt when the change counter
// moved); null for none.
PtrArray *light_room_candidates(Room *room);
PtrArray *light_solid_candidates(GSolid *solid);
// Sphere: strictly nearer than the two radii together. Box: the light's
// position inside the box grown by its radius, bounds included. Each returns
// the count gathered (0, leaving the list as it was, while lighting is off or
// not started).
int light_gather_in_sphere(Room *room, const Vector3 *centre, float radius, bool dynamic, bool static_lights);
int light_gather_in_box(Room *room, const Vector3 *box_min, const Vector3 *box_max, bool dynamic,
			bool static_lights);
int light_gather_for_solid(GSolid *solid, bool dynamic, bool static_lights);
// Empties the gathered-light list and marks it not valid.
void light_clear_gathered();
void light_invalidate_gathered();
bool light_gathered_valid();
int light_num_gathered();
Light *light_gathered_record(int i);
// Position (local while a local frame is open), radius, colour and dynamic flag.
void light_get_gathered(int i, Vector3 *pos, float *radius, float *r, float *g, float *b, int *dynamic);
// While a local frame is open: every gathered light into it. Returns the count.
int light_transform_gathered();
// The light's local copies in the current local frame.
void light_to_local(Light *light);
// The falloff curve f at distance d below radius R.
float light_falloff(int falloff, float d, float radius);

// ---- Lighting ----

// Adds the gathered lights' diffuse light at the point (normal may be null).
void light_accumulate(float *r, float *g, float *b, const Vector3 *pos, const Vector3 *normal);
// The lighting at a point as three bytes: normalised so no channel exceeds 1;
// scale >= 0 multiplies, capped at 1 above 1 and kept at least the ambient
// otherwise; a negative scale leaves the normalised total.
void light_calc_point_color(uint8_t *r, uint8_t *g, uint8_t *b, bool with_ambient, const Vector3 *pos,
			    const Vector3 *normal, float scale);
// Sphere-map texture coordinates of a vertex.
void light_calc_sphere_map_uv(float *u, float *v, const Vector3 *pos, const Vector3 *normal);
// Writes the specular highlight of the gathered lights at a vertex into
// colour[0..2]; non-zero when a point light made a highlight.
int light_calc_vertex_colors(const Vector3 *pos, const Vector3 *normal, uint8_t *colour, float intensity,
			     float threshold, int include_dynamic);

// ---- Receivers ----

// The level solid and the address of the level's receiver-list head (both null
// at unload).
void light_receivers_set(GSolid *solid, LightReceiver **head);
void light_receiver_add(GSolid *solid, const Vector3 *pos, const Matrix3 *orient);
void light_receiver_remove(GSolid *solid);
void light_receivers_free();

// Frees every procedural texture and every lightmap.
void gsolid_free_level_textures();
