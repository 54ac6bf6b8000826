#pragma once
// Animated-effect meshes: their data, instances and particles. (Least form until
// meshes land: no effect mesh loads, so no particle list holds anything.)

struct EffectMeshData;
struct EffectPartInstance;
struct EffectTriangle;
struct EffectParticleSystem;
struct EffectCornerLight;

// Empties the effect-mesh particle lists.
void effect_particles_reset();
