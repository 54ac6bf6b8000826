#pragma once
// The level-file chunks that place game objects: entities, items, clutter,
// drop point markers and multiplayer respawn points. Each reader gets a stream
// bounded to its chunk's payload (with the file's version), reads a count and
// that many records, and creates each object through its own creator.
// Unknown classes, weapons, items and states skip the object or the setting;
// a refused creation skips the rest of its record. A reader answers false
// only for a count its payload cannot hold; a record cut short shows as the
// stream's error, which fails the load.
#include <cstdint>

#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"

class DataStream;
struct Object;

// The fields most placed records open with.
struct LevelPlacement {
	int uid = -1;
	String class_name;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	String script_name;
};
// Reads the placement header (the legacy text of old files and the
// editor-hidden flag are dropped).
void level_read_placement(DataStream *s, LevelPlacement *out);
// Reads and drops a name/value list.
void level_skip_name_value_list(DataStream *s);

// One reader per chunk, for the loader's table.
bool level_read_entities(DataStream *s);
bool level_read_items(DataStream *s);
bool level_read_clutter(DataStream *s);
bool level_read_event_objects(DataStream *s);
bool level_read_respawn_points(DataStream *s);

// The respawn value of a placed item: 0 seconds is never (-1); -1 in a
// multiplayer game is the class's own time; anything else is in seconds.
int level_item_respawn_value(int seconds, bool multiplayer, int class_respawn_ms);

// The lightmap colour of the level under the object (64, 64, 64 when nothing
// lies within 25 units below it).
void level_find_floor_below(uint8_t colour[3], const Object *obj);

// Index tables of an entity record's default mode and submode (-1: the
// submode is left as it is).
constexpr int LEVEL_ENTITY_MODES[5] = {1, 2, 4, 5, 11};
constexpr int LEVEL_ENTITY_SUBMODES[4] = {-1, 1, 3, 2};

// What the last load placed, for tools and tests.
struct LevelObjectCounts {
	int entities = 0;
	int items = 0;
	int clutter = 0;
	int drop_points = 0;
	int respawn_points = 0;
};
const LevelObjectCounts &level_object_counts();
void level_object_counts_reset();
