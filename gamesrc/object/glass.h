#pragma once
// Breakable glass and the shards in flight. (Least form until objects land: no
// glass breaks.)

struct GlassShard;

// Registers the glass shutdown.
void glass_init();
void glass_level_init();
// Moves the falling shards and applies their damage and sounds.
void glass_update_shards();
// The rooms whose glass broke this frame lose their glass faces.
void glass_remove_broken_rooms();

struct GSolid;
// Multiplayer: fills the shared glass-room table from the solid's glass-room
// candidates (whole, unbroken glass rooms, at most 128, in list order); the
// server first sets every bit of the glass state. (Least form: solids list no
// glass rooms yet, so the table stays empty.)
void glass_multi_table_build(GSolid *solid, bool server);

struct Room;
// Draws the room's falling glass shards (none fall yet).
void glass_render_room_shards(Room *room);

struct Vector3;
// Removes the landed shards within the distance of the point (a carve took
// their ground). (Least form: there are no shards.)
void glass_remove_shards_near(const Vector3 &point, float distance);

// Shatters the room's glass face nearest the point along the direction.
// (Least form: no glass breaks.)
void glass_shatter_face_dir(Room *room, const Vector3 &point, const Vector3 &direction, int flag);
// The faces of breakable glass that a blast touches shatter. (Least form: none.)
void glass_shatter_radius(const Vector3 *centre, const Vector3 *box_min, const Vector3 *box_max, float damage,
			  float radius);
