#pragma once
// Mesh materials and their texture animation: the one material record of every
// mesh kind, which frame of an animated texture shows at a time, and the three
// keyed channels (blend between the two texture layers, self-illumination and
// opacity), and the reader of the material records in effect mesh files.
#include <cstdint>

#include "ksdk/gr/grmode.h"

constexpr int MESH_MATERIAL_NAME_SIZE = 36;

// Material kinds.
constexpr int MESH_MATERIAL_NONE = -1;
constexpr int MESH_MATERIAL_ONE_LAYER = 0;
constexpr int MESH_MATERIAL_BLENDED = 1; // two layers cross-faded by the blend channel
constexpr int MESH_MATERIAL_COLOUR = 2;  // untextured, tinted by the colour

// Material flags.
constexpr uint32_t MESH_MATERIAL_OWNS_KEYS = 1u << 0;
constexpr uint32_t MESH_MATERIAL_LAYER0_ORIGINAL_RGB = 1u << 1;
constexpr uint32_t MESH_MATERIAL_LAYER1_ORIGINAL_RGB = 1u << 2;
constexpr uint32_t MESH_MATERIAL_ALPHA = 1u << 3;
constexpr uint32_t MESH_MATERIAL_STATIC_FLAG0 = 1u << 4;

// Play modes of a layer's texture animation.
constexpr int MATERIAL_PLAY_LOOP = 0;
constexpr int MATERIAL_PLAY_ONCE = 1;
constexpr int MATERIAL_PLAY_LOOP2 = 2;

// One texture layer.
struct MaterialLayer {
	int bitmap = -1; // -1: none
	char name[MESH_MATERIAL_NAME_SIZE] = {};
	// Start offset of the animation: a time in 1/15 s for mesh_material_frame, a
	// frame count for mesh_material_frame_at_phase.
	int start = 0;
	float speed = 1.0f;
	int play_mode = MATERIAL_PLAY_LOOP;
};

// One keyed channel: count keys, key i at time i / key rate seconds.
struct MaterialChannel {
	int count = 0;
	float *keys = nullptr;
};

struct MeshMaterial {
	MeshMaterial() = default;
	// A material that owns its keys frees them; a copy of it gets keys of its
	// own, so either can go first.
	~MeshMaterial();
	MeshMaterial(const MeshMaterial &other);
	MeshMaterial &operator=(const MeshMaterial &other);
	MeshMaterial(MeshMaterial &&other) noexcept;
	MeshMaterial &operator=(MeshMaterial &&other) noexcept;

private:
	void take_fields(const MeshMaterial &other);

public:
	int type = MESH_MATERIAL_NONE;
	uint32_t flags = 0;
	// The effect renderer draws a material with this byte set additively.
	uint8_t option = 0;
	// The tint of a colour-only material.
	Color colour{255, 255, 255, 255};
	MaterialLayer layers[2];
	// Keys per second of the three channels.
	int key_rate = 15;
	MaterialChannel blend;
	// Kept from the file: the dynamic-light response (intensity, then its
	// highlight threshold) and the environment-map intensity, which the effect
	// renderer reads through the accessors below.
	float values[3] = {0.0f, 0.0f, 0.0f};
	char second_map_name[MESH_MATERIAL_NAME_SIZE] = {};
	int second_map = -1;
	MaterialChannel self_illum;
	MaterialChannel opacity;

	bool additive() const { return option != 0; }
	float dynamic_light_intensity() const { return values[0]; }
	float dynamic_light_threshold() const { return values[1]; }
	float environment_intensity() const { return values[2]; }
	// The environment pass is drawn when it has an intensity.
	bool environment_on() const { return values[2] > 0.0f; }
};

// Where the keys of an effect's materials go: for each channel the effect's
// running key counter, the base of its key array and the array's capacity in
// keys. Each material takes its keys at the counter and advances it.
struct MaterialKeyPool {
	struct Channel {
		int *used = nullptr;
		float *keys = nullptr;
		int capacity = 0;
	};
	Channel blend, self_illum, opacity;
};

struct FileHandle;

// Reads one material record of an effect mesh file (the file's version set)
// into a material built with the defaults. A channel's keys go to the pool.
// False, with the material left safe to use and destroy, when the file fails
// or a key count is negative or more than the pool has left.
bool mesh_material_read(MeshMaterial *material, FileHandle *file, MaterialKeyPool *pool);

// Bitmap handle of the layer's frame at time t (in 1/15 s), by its play mode;
// -1 when the layer has no bitmap. A still bitmap is its own frame.
int mesh_material_frame(const MaterialLayer *layer, float t);
// The same for a phase in whole animation lengths (0..1 plays the animation once).
int mesh_material_frame_at_phase(const MaterialLayer *layer, float phase);
// The channels at time t (in 1/15 s), linear between keys, the last key after
// the end, clamped to 0..1. The blend is 0 unless the material is of the blended
// kind. A channel without keys gives 0 (self-illumination, blend) or 1 (opacity).
float mesh_material_blend(const MeshMaterial *material, float t);
float mesh_material_self_illum(const MeshMaterial *material, float t);
float mesh_material_opacity(const MeshMaterial *material, float t);
