#pragma once
// Breakable glass and the shards in flight. A pane is a face of a breakable
// detail room (a detail room with a life that is not marked unbreakable); a
// shot, a blast or a network message shatters it into a jittered grid of
// four-corner shards that fall, bounce, cross portals and come to rest, and
// the room's faces leave the level at the next object pass. Shards are not
// objects: a fixed pool of them sits in rings, one ring per room.
#include <cstdint>

#include "ksdk/math/matrix.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"

struct GFace;
struct GSolid;
struct Object;
struct Room;

constexpr int GLASS_MAX_SHARDS = 384;
// Rooms that may hold shards during one level.
constexpr int GLASS_MAX_ROOMS = 64;
// Points per side of the grid one pane is cut along.
constexpr int GLASS_GRID = 16;
// Broken rooms remembered for saved games (what the save image holds).
constexpr int GLASS_MAX_SAVED = 128;

struct GlassGridPoint {
	Vector3 pos;
	float u, v;
};

struct GlassShard {
	// The free ring or the ring of the room that holds it.
	GlassShard *next = nullptr;
	GlassShard *prev = nullptr;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	int bitmap = -1;
	Vector3 vel = {0, 0, 0};
	Vector3 spin_axis = {0, 1, 0};
	float spin_speed = 0.0f;
	// Largest distance of a corner from pos.
	float size = 0.0f;
	// Floor impacts left before it rests; 0: at rest.
	int bounces_left = 0;
	// The breakable room whose face it rests on, or null.
	Room *rest_room = nullptr;
	// The room whose ring holds it.
	Room *room = nullptr;
	// While running the shard hangs in place.
	Timestamp hang_timer;
	Timestamp move_timer;
	// In the shard's own axes.
	GlassGridPoint corners[4];
	// GLASS_HURT: it has hurt a player.
	uint8_t hurt = 0;
};
constexpr uint8_t GLASS_HURT = 0x10;

// Start-up, and every level start (an empty pool, the sounds and the shard
// bitmap looked up).
void glass_init();
void glass_level_init();

// Shatters the face of a breakable room (exactly four corners, not yet broken
// this frame): the smash sounds, the pane becomes shards, its room's faces
// leave at the next object pass. With a direction (a shot) the shards near the
// impact fly along it and the rest hang and drop. A multiplayer client only
// acts on forced calls (the server's word). False when nothing shattered.
bool glass_shatter_face(GFace *face, const Vector3 &point, bool forced);
bool glass_shatter_face_dir(GFace *face, const Vector3 &point, const Vector3 &direction, bool forced);
// The same for the face of the room nearest the point (weapon hits name the
// room they broke).
void glass_shatter_face_dir(Room *room, const Vector3 &point, const Vector3 &direction, int forced);
// A blast: shards within the radius are kicked away; every breakable room
// whose box meets the damage box loses life by distance and shatters below 0.
void glass_shatter_radius(const Vector3 *centre, const Vector3 *box_min, const Vector3 *box_max, float damage,
			  float radius);
// The rooms whose glass broke this frame lose their faces (not during a carve).
void glass_remove_broken_rooms();

// Saved games: the uids of the rooms whose glass is gone (the count written,
// at most max), and back: each uid of a breakable detail room loses its faces
// again, without shards or sound.
int glass_save(int32_t *uids, int max);
void glass_restore(const int32_t *uids, int count);

// Multiplayer: fills the shared glass-room table from the solid's glass-room
// candidates (whole, unbroken glass rooms, at most 128, in list order); the
// server first sets every bit of the glass state. The multiplayer code keeps
// the table.
void glass_multi_table_build(GSolid *solid, bool server);

// Per frame: hanging shards wait, the others fall, bounce, cross portals,
// hurt, rattle and rest.
void glass_update_shards();
// Draws the shards in the room's ring.
void glass_render_room_shards(Room *room);
// A resting shard lies under the object (footsteps on broken glass).
bool glass_shards_under(const Object *obj);
// Removes the shards within the distance of the point that do not rest on
// glass (a carve took their ground).
void glass_remove_shards_near(const Vector3 &point, float distance);

// For tests and the debug view: live shards, rooms with shard rings, the
// room's ring (null when none), the last split's grid size, and the yellow
// lines of that grid.
int glass_live_shards();
int glass_shard_rooms();
GlassShard *glass_room_ring(const Room *room);
// Shard landings collected toward the next landing sound.
int glass_landings_pending();
void glass_debug_draw();
