#pragma once
// The level's regions: volumes of space marked out by the level file.
// - Geo regions say how hard the rock is to carve, mark ice and can give a
//   crater a limiting plane (level_classify_geo_regions, asked by the carve).
// - Gas regions are coloured volumes handed to the graphics layer's list
//   (ksdk/gr/gas_region.h); no record of them is kept here.
// - Climb regions are oriented boxes in which entities climb.
// - Push regions are spheres or boxes that push objects, particles and motes,
//   and can switch off fall damage; events switch them and saves keep that.
// The records live in LevelInfo's lists from the chunk readers to level_unload.
#include <cstdint>

#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

class DataStream;
struct DelvexEvent;
struct SavePushRecord;

// Geo region shapes (any other shape contains no point).
constexpr int GEO_REGION_SPHERE = 2;
constexpr int GEO_REGION_BOX = 4;
// Hardness 100: the rock there cannot be carved.
constexpr int GEO_HARDNESS_UNCARVABLE = 100;

struct GeoRegion {
	int shape = 0;
	int hardness = 0;
	// The region limits a crater by a plane: its orientation's up vector, at
	// plane_offset.
	bool has_plane = false;
	// Craters inside get the ice flag.
	bool ice = false;
	float plane_offset = 0.0f;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// Spheres; 0 for boxes.
	float radius = 0.0f;
	// Boxes (full size along the orientation's axes); zero for spheres.
	Vector3 size = {0, 0, 0};
};

// A climb region: an oriented box in which entities climb (type 2 a ladder
// one can catch while falling).
struct ClimbRegion {
	int type = 0;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Vector3 size = {0, 0, 0};
};

// Push region shapes.
constexpr int PUSH_SHAPE_SPHERE = 1;
constexpr int PUSH_SHAPE_BOX = 2;
constexpr int PUSH_SHAPE_ORIENTED_BOX = 3;
// Flag bits read here (the push itself reads the others).
constexpr uint32_t PUSH_FLAG_NO_FALL_DAMAGE = 0x40;

// A push region of the level: a sphere or a box that pushes the objects in it.
struct PushRegion {
	int shape = PUSH_SHAPE_SPHERE;
	int uid = -1;
	// The region's position.
	Vector3 centre = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// The radius squared for a sphere, the squared length of the half-size for a box.
	float extent_sq = 0.0f;
	Vector3 box_min = {0, 0, 0}, box_max = {0, 0, 0};
	// Boxes: the full size along the orientation's axes.
	Vector3 size = {0, 0, 0};
	// Which way it pushes: the orientation's up vector.
	Vector3 direction = {0, 0, 1};
	float strength = 0.0f;
	// 0x01, 0x02 ground only, 0x04, 0x08 falloffs, 0x10 radial, 0x20 spares
	// players, 0x40 launch and no fall damage; turbulence 0..15 in bits 16-19.
	uint32_t flags = 0;
	// Every region starts enabled; events and restores switch it.
	bool enabled = true;
};

// The chunk readers. false only for a count the payload cannot hold; a record
// cut short shows as the stream's error.
bool level_read_geo_regions(DataStream *s);
bool level_read_gas_regions(DataStream *s);
bool level_read_climb_regions(DataStream *s);
bool level_read_push_regions(DataStream *s);

// Whether the geo region contains the point (a sphere: closer than its radius;
// a box: inside it, faces included).
bool level_point_in_geo_region(const Vector3 &point, const GeoRegion *region);
// Before a crater is made at the point: the geo regions around it set the
// event's position (the point, moved where earlier craters' planes call for
// it), its two plane vectors and its ice flag; with apply_hardness the
// hardness there scales the event's scale (1 - hardness / 100, within 0..1)
// and a hardness of 100 refuses. false: no crater (too hard, planes that face
// each other, or more than two planes).
bool level_classify_geo_regions(const Vector3 &point, DelvexEvent *event, bool apply_hardness);
// A stored crater as the classification reads it: where it went, its two
// plane vectors (normal times minus offset; zero when none) and its scale.
struct GeoCraterRecord {
	Vector3 position;
	Vector3 plane1, plane2;
	float scale;
};
// The same classification against the given crater records instead of the
// carve's (tests and benchmarks).
bool level_classify_geo_regions_among(const Vector3 &point, DelvexEvent *event, bool apply_hardness,
				      const GeoCraterRecord *craters, int count);
// The position of the geo region at the index when it is a sphere or a box
// (0), else -1.
int level_region_position(Vector3 *out, int index);

// The climb region of the level that contains the position, or null.
ClimbRegion *level_find_climb_region(const Vector3 *pos);

// Whether the push region contains the point (whatever its enabled state).
bool level_point_in_push_region(const Vector3 &point, const PushRegion *region);
// The first enabled push region that contains the position, or null.
PushRegion *level_find_push_region(const Vector3 *pos);
// Whether an enabled push region with the no-fall-damage flag contains the point.
bool level_in_no_fall_damage_region(const Vector3 &point);
// The first push region with that uid, or null (uid -1 finds none).
PushRegion *level_find_push_region_by_uid(int uid);
// How much the region's push moves particles: 1 without turbulence, else
// 1 - (turbulence / 64)^2.
float level_push_region_factor(const PushRegion *region);

// The save section: one record {uid, enabled} per push region in list order,
// at most capacity (later regions are not kept, with a console line).
void level_save_push_regions(SavePushRecord *out, int capacity, uint8_t *count);
// Each region whose uid is among the records takes that record's state; the
// others keep theirs.
void level_restore_push_regions(const SavePushRecord *records, int count);

// Counts by kind for tools: geo regions, climb regions, push regions, and the
// gas regions the last load created.
struct LevelRegionCounts {
	int geo = 0, gas = 0, climb = 0, push = 0;
};
LevelRegionCounts level_region_counts();
void level_regions_reset_counts();
