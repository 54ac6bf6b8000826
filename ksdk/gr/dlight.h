#pragma once
// The table of 50 dynamic lights that moving light sources (the lights of
// animated effects) hold while they play. A slot is free while its type is 255.
#include <cstdint>

#include "ksdk/math/quaternion.h"

constexpr int DLIGHT_MAX = 50;
constexpr uint8_t DLIGHT_TYPE_FREE = 255;
constexpr uint8_t DLIGHT_TYPE_POINT = 0;
constexpr uint8_t DLIGHT_TYPE_FLAGGED = 1;
constexpr uint8_t DLIGHT_TYPE_OTHER = 4;
constexpr int DLIGHT_NAME_SIZE = 64;

struct DynamicLight {
	uint8_t type = DLIGHT_TYPE_FREE;
	Quaternion orient;
	Vector3 position{0.0f, 0.0f, 0.0f};
	float red = 0.0f, green = 0.0f, blue = 0.0f;
	float intensity = 1.0f;
	float a = 0.0f, b = 0.0f, c = 0.0f;
	// Set when the slot is created.
	uint8_t changed = 0;
	float d = 0.0f;
	float range = 40.0f;
	uint8_t flag = 0;
	char name[DLIGHT_NAME_SIZE] = {};
};

// A point light in the first free slot: the slot, or -1 when all 50 are taken.
int dlight_create(const Vector3 &pos, float intensity, float d, float range, float red, float green, float blue);
// The same with the typed light's extra values: type 1 when flag is set, else 4.
int dlight_create_typed(const Vector3 &pos, float intensity, float a, float b, float d, float range, float red,
			float green, float blue, int flag);
// Frees the slot (a slot number outside the table is ignored).
void dlight_remove(int slot);
// Frees every slot (at every level init).
void dlight_reset_all();
// The slot's record, or null for a number outside the table.
DynamicLight *dlight_get(int slot);
