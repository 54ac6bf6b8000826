#pragma once
// Gibs and blood: decals where blood lands, the splat at a wound (one animated
// particle and the "bloodsplat" clip) and up to 8 pools that grow under dead
// bodies, drawn with their rooms, saved with the level and wiped by carves and
// explosions. The game's blood option turns decals and pools off; splats show
// whatever it says.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

struct Entity;
struct Room;

constexpr int GIB_MAX_POOLS = 8;
constexpr int GIB_SAVE_POOLS = 16;
constexpr int GIB_SAVE_RECORD_SIZE = 18;

// The game's blood option (players.cfg keeps it): on by default.
extern bool gib_blood_on;

struct BloodPool {
	float age = 0.0f;
	float radius = 0.0f;
	float grow_time = 1.0f;
	float full_radius = 0.0f;
	// (pi / 2) / grow_time: the sine rate of the growth.
	float grow_rate = 0.0f;
	// 0.01 above the floor.
	Vector3 pos = {0, 0, 0};
	// Forward axis along the floor's normal.
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Room *room = nullptr;
	Color color = Color(255, 255, 255, 255);
	BloodPool *next = nullptr;
	BloodPool *prev = nullptr;
};

// Start-up: loads the smear, splat and pool bitmaps and finds the splat clip.
void gib_init();
// Level start: every pool free.
void gib_level_reset();
// A blood decal where blood thrown from the point along the velocity lands
// (none in liquid, none with blood off).
void gib_spawn_blood(float amount, const Vector3 &pos, const Vector3 &velocity);
// The splat at a wound: one particle sized by the damage and the splat clip
// (reference: the hit object's position for weapon hits, null for debris and
// shards).
void gib_spawn_blood_splat(const Vector3 &pos, Room *room, const Vector3 *reference, float damage);
// An entity became a corpse: a pool under its "eye" (head-shot death) and one
// under its "spine" (chest-shot death).
void gib_on_corpse(Entity *entity);
// One pool under the named bone, growing to full_radius over grow_time seconds.
void gib_create_pool(Entity *entity, const char *bone, float grow_time, float full_radius);
// Every pool ages by the frame time.
void gib_age_smears();
// Adds the room's pools to the level renderer's list.
void gib_render_room_smears(Room *room, bool camera_room);
// Pools whose centre lies in the box, or closer than the radius, go.
void gib_remove_smears_in_shape(const Vector3 *min, const Vector3 *max);
void gib_remove_smears_near(const Vector3 *pos, float radius);
// The save section: at most 16 pools of 18 bytes (centre packed in the
// level's box, orientation as a compressed quaternion, colour).
void gib_save_smears(uint8_t records[GIB_SAVE_POOLS][GIB_SAVE_RECORD_SIZE], uint8_t *count);
// Restores the pools full grown; false (and no pool) for a count above 16 or a
// non-finite value. Pools beyond the free records are dropped.
bool gib_restore_smears(const uint8_t records[GIB_SAVE_POOLS][GIB_SAVE_RECORD_SIZE], int count);
// The active pools, oldest first (for tests): their count and the i-th.
int gib_pool_count();
BloodPool *gib_pool(int index);
// Draws one pool (the render list's callback) at its current radius.
void gib_draw_pool(BloodPool *pool);
// The pool's radius now, kept in the record: the sine of its growth, full
// once its grow time has passed.
float gib_pool_radius(BloodPool *pool);
