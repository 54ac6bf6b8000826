#pragma once
// Lights stored in animated-effect mesh files. Each record has a track of keys
// (position, colour, intensity, range); every effect instance that carries the
// light owns a dynamic light slot (ksdk/gr/dlight.h) and moves it along the
// track as the effect plays.
#include <cstdint>

#include "ksdk/math/matrix.h"

class DataStream;
struct KMesh;

// One key of a light's track, 36 bytes in the effect's shared key block.
struct EffectLightKey {
	Vector3 position;
	float red, green, blue;
	float intensity;
	float range;
	// Bit 0 is copied to the instance when this key is the upper key of an
	// interpolation.
	uint32_t flags;
};
static_assert(sizeof(EffectLightKey) == 36);

// The light keys of one effect mesh: a block the mesh makes large enough for the
// keys of all its lights, filled light by light as the file is read.
struct EffectLightKeys {
	int count = 0;
	int capacity = 0;
	EffectLightKey *keys = nullptr;
};

// Instance flag bits: the mesh node (bits 0-27) the light rides on when bit 28
// is set; bit 29 keeps the position off the track; bit 30 is the upper key's
// bit 0; bit 31 disables the instance.
constexpr uint32_t EFFECT_LIGHT_NODE_MASK = 0x0FFFFFFFu;
constexpr uint32_t EFFECT_LIGHT_FOLLOW_NODE = 1u << 28;
constexpr uint32_t EFFECT_LIGHT_POSITION_FIXED = 1u << 29;
constexpr uint32_t EFFECT_LIGHT_FROM_KEY = 1u << 30;
constexpr uint32_t EFFECT_LIGHT_DISABLED = 1u << 31;

constexpr int EFFECT_LIGHT_NAME_SIZE = 65;

struct EffectLight;

// The light of one playing effect.
struct EffectLightInstance {
	const EffectLight *record = nullptr;
	uint32_t flags = 0;
	// On the track, in the effect's frame.
	Vector3 position{0.0f, 0.0f, 0.0f};
	Vector3 offset{0.0f, 0.0f, 0.0f};
	float intensity = 1.0f;
	float red = 0.0f, green = 0.0f, blue = 0.0f;
	float range = 0.0f;
	int dlight = -1;
	// The effect's mesh instance, whose node a following light rides on (null:
	// the light stays in the effect's frame).
	KMesh *mesh = nullptr;
};

struct EffectLight {
	char name[EFFECT_LIGHT_NAME_SIZE];
	char parent[EFFECT_LIGHT_NAME_SIZE];
	int word = 0;
	// Bits 0 and 1 from the file.
	uint32_t flags = 0;
	// Read and never used.
	float spare = 0.0f;
	float range = 0.0f;
	float red = 0.0f, green = 0.0f, blue = 0.0f;
	Vector3 position{0.0f, 0.0f, 0.0f};
	int key_count = 0;
	const EffectLightKey *keys = nullptr;

	// Name and parent "Unknown", no keys.
	EffectLight();

	// Reads one light record and appends its keys to the effect's key block.
	// Names keep their first 64 characters; a parent's node name is looked for
	// in the first 255. A record cut short, or with more keys than the block has
	// room for, is a data fault that ends the program with the file's name.
	void read(DataStream *file, EffectLightKeys *keys_block);

	// Starts the record's light on an instance with its own dynamic light (the
	// slot is -1 when the table is full). The instance's node bits are kept.
	static void init_instance(EffectLightInstance *inst, const EffectLight *record);
	// Moves the light to time (in keys; clamped to the track) and sets its
	// dynamic light: the track position, carried through the followed node, then
	// turned by orient (when given) and moved by the offset (a given offset
	// replaces the stored one).
	static void update(EffectLightInstance *inst, float time, const Vector3 *offset, const Matrix3 *orient);
	// Frees the instance's dynamic light.
	static void remove(EffectLightInstance *inst);
};
