#pragma once
// The level file's effects that belong to the level rather than to an object:
// particle emitters, electric bolt emitters and decals on level faces. Each
// reader builds the description its effect system takes, creates the effect,
// and keeps emitters and bolt emitters in LevelInfo's lists, where events find
// them by uid. Decals belong to the decal system once made.
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

class DataStream;
struct BoltEmitter;
struct ParticleEmitter;
struct Room;

// The chunk readers. false only for a count the payload cannot hold; a record
// cut short shows as the stream's error.
bool level_read_emitters(DataStream *s);
bool level_read_bolts(DataStream *s);
bool level_read_decals(DataStream *s);

// The first emitter (bolt emitter) of the level's list with that uid; null
// when none (uid -1 finds none).
ParticleEmitter *level_find_emitter_by_uid(int uid);
BoltEmitter *level_find_bolt_by_uid(int uid);

// The room that holds a decal centred at the point: the room that contains
// the centre, else the first room that holds a corner of its box, the corners
// tried in a fixed order (signs of the half sizes along right, up, forward):
// (-,+,-), (+,+,-), (+,-,-), (-,-,-), (-,-,+), (-,+,+), (+,+,+), (+,-,+).
// Null when none does (or no level is loaded).
Room *level_decal_room(const Vector3 &centre, const Matrix3 &orient, const Vector3 &size);

// What the last load read of each kind, for tools and tests: records read and
// effects made (emitters the pool refused and decals outside every room are
// the difference).
struct LevelEffectCounts {
	int emitters_read = 0, emitters_made = 0;
	int bolts_read = 0;
	int decals_read = 0, decals_placed = 0;
};
const LevelEffectCounts &level_effect_counts();
void level_effects_reset_counts();
