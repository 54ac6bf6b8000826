#pragma once
// Playing animated effect meshes: the pool that reads each effect file once,
// and EffectInstance, the playing state of one effect for one mesh instance.
// Each update advances the time, evaluates the objects (vertex animation,
// sampled node transforms or key-frame tracks), the lights, the particle
// emitters (ksdk/geom/effect_particles.h), the dummies and the cameras, and
// decides when the effect loops, stops and ends.
//
// Times: seconds; effect frames of 1/15 s (the instance's frame, the effect's
// length, emitter, warp, dummy and camera keys); ticks of 1/4800 s (position,
// rotation and scale keys, counted from an object's start time).
#include <cstdint>
#include <vector>

#include "ksdk/geom/effect_mesh.h"
#include "ksdk/gr/effect_light.h"

// Instance flags.
constexpr uint32_t EFFECT_STOPPING = 1u << 0; // objects finished, particles still run
constexpr uint32_t EFFECT_LOOP = 1u << 1;
constexpr uint32_t EFFECT_DONE = 1u << 2;
constexpr uint32_t EFFECT_HOLD = 1u << 3; // keep drawing after stopping or ending
constexpr uint32_t EFFECT_FIXED_TIME = 1u << 4;
constexpr uint32_t EFFECT_NEVER_CULL = 1u << 5;

constexpr int EFFECT_POOL_SIZE = 200;

// Dummy instance flags: bits 0-28 the attach mesh's node.
constexpr uint32_t EFFECT_DUMMY_ATTACHED = 1u << 29;
constexpr uint32_t EFFECT_DUMMY_PLACED = 1u << 30;

struct EffectDummyInstance {
	const EffectDummy *dummy = nullptr;
	KMesh *attach_mesh = nullptr;
	uint32_t flags = 0;
	Vector3 position{0.0f, 0.0f, 0.0f};
	Quaternion rotation = quat_identity;
};

struct EffectInstance {
	// A done instance: time at the end, frame = the length.
	explicit EffectInstance(EffectMesh *effect);
	~EffectInstance();
	EffectInstance(const EffectInstance &) = delete;
	EffectInstance &operator=(const EffectInstance &) = delete;

	uint32_t flags = EFFECT_DONE;
	float fixed_time = 0.0f;
	EffectMesh *effect = nullptr;
	float time = 0.0f;
	float frame = 0.0f;
	std::vector<EffectObjectInstance> objects;
	std::vector<EffectLightInstance> lights;
	std::vector<EffectEmitterInstance> emitters;
	std::vector<EffectDummyInstance> dummies;
};

// ---- pool ----

// The loaded effect of that name (any case), else the file read now; a file
// that cannot be read, or a full pool, ends the program.
EffectMesh *effect_load(const char *filename, int path_type);
void effect_unload_all();
void effect_mark_all_resident();
void effect_mark_resident(EffectMesh *effect);
// Frees every effect not marked resident, keeping the order of the rest.
void effect_free_nonresident();
void effect_unload(EffectMesh *effect);
int effect_loaded_count();

// ---- instances ----

// Advances by dt seconds (placement optional); false once the effect is done.
bool effect_instance_update(EffectInstance *inst, float dt, const Vector3 *position = nullptr,
			    const Matrix3 *orientation = nullptr);
void effect_instance_stop(EffectInstance *inst);
void effect_instance_set_stopping(EffectInstance *inst, bool stopping);
bool effect_instance_is_stopping(const EffectInstance *inst);

// Drawable pieces: objects, then each emitter's particle slots, then lights,
// then dummies.
constexpr int EFFECT_SUB_OBJECT = 0;
constexpr int EFFECT_SUB_PARTICLE = 1;
constexpr int EFFECT_SUB_LIGHT = 2;
constexpr int EFFECT_SUB_DUMMY = 3;
constexpr int EFFECT_SUB_NONE = 4;
struct EffectSub {
	int kind = EFFECT_SUB_NONE;
	int index = 0; // object, emitter, light or dummy
	int slot = 0;  // particle slot
};
int effect_sub_count(const EffectMesh *effect);
EffectSub effect_sub_lookup(const EffectMesh *effect, int index);
void effect_render_sub(EffectInstance *inst, int index, const Vector3 *position, const Matrix3 *orientation);
// Pages in both layers of every material; the material count.
int effect_page_in(EffectMesh *effect);
// The pose of the effect camera that drives the view, or the origin and
// identity when none does.
void effect_get_camera(Vector3 *position, Quaternion *rotation);

// ---- evaluation ----

void effect_object_instance_init(EffectObjectInstance *inst, EffectObject *object);
void effect_object_update(EffectObjectInstance *inst, float frame);
void effect_object_render(EffectObjectInstance *inst, float frame, const Vector3 *position,
			  const Matrix3 *orientation);
void effect_dummy_update(EffectDummyInstance *inst, float frame);
bool effect_camera_eval(const EffectCamera *camera, EffectPoseKey *pose, float frame);
Vector3 keyset_eval_position(const EffectKeySet *keys, int ticks);
Vector3 keyset_eval_scale(const EffectKeySet *keys, int ticks);
Quaternion keyset_eval_rotation(const EffectKeySet *keys, int ticks);
// Eased time: accelerating over the first a, constant, decelerating over the last b.
float key_ease(float t, float a, float b);
// The times of the first and last position keys (0, 0 without keys).
void keyset_time_range(const EffectKeySet *keys, int *first, int *last);
