#pragma once
// Room face batches, cached per room in one arena. (Least form until the level
// renderer lands: no room is ever cached.)

struct GSolid;
struct Room;
struct RoomRenderCache;
struct BatchFace;
struct FaceBatch;
struct RenderTreeNode;

// Allocates the arena in which the room renderer caches room face batches.
void render_room_cache_init(int arena_bytes);
int render_room_cache_size();
// Compiles the room's faces into a cache in the arena and stores it in the room;
// 0, or -1 when it could not (the room then has no cache).
int render_build_room_batches(GSolid *solid, Room *room);
// Forgets every room's cache and empties the arena.
void render_flush_room_cache();
