#pragma once
// The lights a level designer placed: one record per light of the level file,
// kept in the level's light list, each with an engine light of the lighting
// code. A light is steady off, steady on, or blinks between an on and an off
// intensity with randomised phase lengths, optionally fading between them.
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"

class DataStream;

constexpr int LEVEL_LIGHT_STEADY_OFF = 1;
constexpr int LEVEL_LIGHT_STEADY_ON = 2;
constexpr int LEVEL_LIGHT_BLINK_OFF = 3;
constexpr int LEVEL_LIGHT_BLINK_ON = 4;

constexpr int LEVEL_LIGHT_POINT = 1;
constexpr int LEVEL_LIGHT_SPOT = 2;
constexpr int LEVEL_LIGHT_TUBE = 3;

// Blink phases never get shorter than this (seconds).
constexpr float LEVEL_LIGHT_MIN_PERIOD = 0.1f;

struct LevelLight {
	int uid = -1;
	String script_name;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	int mode = LEVEL_LIGHT_STEADY_ON;
	int type = LEVEL_LIGHT_POINT;
	float red = 1.0f, green = 1.0f, blue = 1.0f;
	float radius = 0.0f;
	float old_range = 0.0f;
	float spot_angle = 0.0f;
	float spot_angle_extra = 0.0f;
	float spot_value = 0.0f;
	int falloff = 0;
	float tube_length = 0.0f;
	float on_intensity = 1.0f, off_intensity = 0.0f;
	float on_time = 0.0f, on_time_variance = 0.0f;
	float off_time = 0.0f, off_time_variance = 0.0f;
	uint8_t shadow1 = 0, shadow2 = 0;
	uint8_t flag_a = 0;
	uint8_t fade = 0;
	float period = 0.0f;
	float timer = 0.0f;
	uint8_t lit = 0;
	uint8_t on = 1;
	uint8_t keep = 0;
	int engine_light = -1;
};

// Chunk readers: kind 0 keeps the records in the level's light list, kind 1
// reads them and drops them. false for a count the payload cannot hold.
bool level_read_lights(DataStream *file, int kind);
bool level_read_lights_chunk(DataStream *file);
bool level_read_lights_dropped_chunk(DataStream *file);

// Makes (or remakes) the light's engine light from its record.
void level_light_make_engine_light(LevelLight *light);
// Switches the engine light and the record's on byte.
void level_light_set_on(LevelLight *light, bool on);
// The first light of the level with that uid, or null.
LevelLight *level_find_light_by_uid(int uid);
// Its engine light, -1 when none.
int level_light_engine_handle_by_uid(int uid);
// The packed flags word of records from version 98 on.
void level_light_unpack_flags(LevelLight *light, uint32_t flags);
// Frees every record of the level's light list.
void level_lights_free_all();
