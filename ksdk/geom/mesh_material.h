#pragma once
// Mesh materials and their texture animation. (Least form until meshes land: no
// material has a bitmap or keys.)

struct MaterialLayer;
struct EffectMaterial;

// Bitmap handle of the frame of the layer's animated bitmap at time t (in 1/15 s),
// looping; negative when the layer has no bitmap.
int mesh_material_frame(const MaterialLayer *layer, float t);
// The same, playing once over a 0..1 fraction.
int mesh_material_frame_once(const MaterialLayer *layer, float fraction);
// A keyed channel of the material at time t, clamped to 0..1: the cross-fade
// amount (0 unless the material cross-fades), self-illumination and opacity.
float mesh_material_uv_anim_u(const EffectMaterial *material, float t);
float mesh_material_uv_anim_v(const EffectMaterial *material, float t);
float mesh_material_uv_anim_w(const EffectMaterial *material, float t);
