#pragma once
// Particle emitters and space warps of playing effect meshes, and the gradient
// noise that makes warps turbulent. An emitter instance (ksdk/geom/
// effect_mesh.h) evaluates its keys each frame, spawns particles from the
// keyed birth rate, ages and frees them, and moves them in sub-steps of at most
// 1/30 s through its warps; outside the view it only ages and spawns, and
// catches up (at most one particle life) when it comes back.
//
// Units: emitter and warp keys are frames of 1/15 s; particle lives and birth
// rates are in ticks of 1/4800 s; ages and steps in seconds.
#include <cstdint>

#include "ksdk/geom/effect_mesh.h"

// The playing state of one warp an emitter names.
constexpr uint32_t EFFECT_WARP_STATE_PLACED = 1u << 29;
constexpr uint32_t EFFECT_WARP_STATE_ATTACHED = 1u << 30;

struct EffectWarpInstance {
	const EffectWarp *warp = nullptr;
	KMesh *attach_mesh = nullptr;
	uint32_t flags = 0; // bits 0-28: the attach mesh's node
	float last_frame = 0.0f;
	Vector3 position{0.0f, 0.0f, 0.0f}, previous_position{0.0f, 0.0f, 0.0f};
	Quaternion rotation = quat_identity, previous_rotation = quat_identity;
};

// A warp's pull for one stretch of motion.
struct EffectWarpState {
	int type = EFFECT_WARP_PLANAR;
	Vector3 position{0.0f, 0.0f, 0.0f};
	Vector3 direction{0.0f, 1.0f, 0.0f};
	float strength = 0.0f, decay = 0.0f, turbulence = 0.0f, turbulence_rate = 0.0f, turbulence_frequency = 0.0f;
};

// All slots free, a warp instance for each warp the emitter names.
void effect_emitter_instance_init(EffectEmitterInstance *inst, const EffectEmitter *emitter);
// Frees the slots and the warp instances.
void effect_emitter_instance_free(EffectEmitterInstance *inst);

// One frame of the emitter at effect frame frame (1/15 s): world placement
// (null keeps the last), whether the effect wrapped this frame, and whether
// culling is off.
void effect_emitter_update(EffectEmitterInstance *inst, float frame, const Vector3 *position,
			   const Matrix3 *orientation, bool wrapped, bool never_cull);
void effect_emitter_eval_keys(EffectEmitterInstance *inst, float x);
void effect_emitter_spawn(EffectEmitterInstance *inst, float x, float dt, const Vector3 &emitter_velocity);
void effect_particle_spawn(EffectEmitterInstance *inst, int slot, float q, float dt,
			   const Vector3 &emitter_velocity);
void effect_emitter_step(EffectEmitterInstance *inst, float x, float dt);
void effect_emitter_catch_up(EffectEmitterInstance *inst, float x, const Vector3 &emitter_velocity);
void effect_particle_integrate(EffectEmitterInstance *inst, int slot, const EffectWarpState *states, int count,
			       float seconds);

void effect_warp_update(EffectWarpInstance *inst, float x);
// In the effect's space.
EffectWarpState effect_warp_state(const EffectWarpInstance *inst, float y);

// Gradient noise in about [-1, 1]; the tables are built from os_rand at the
// first call.
float noise1(float x);
float noise2(float x, float y);
float noise3(float x, float y, float z);
