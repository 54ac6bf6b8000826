#pragma once
// The level renderer: finds the rooms seen from the camera's room through the
// portals, each with the screen rectangle it is seen through; draws the sky
// room first, then the level faces of every visible room in one back-end call,
// then the contents of each room from the farthest to the nearest.
#include <cstdint>

#include "ksdk/math/vector.h"

struct GSolid;
struct Room;
struct Matrix3;
struct Plane;

// Debug views of the level renderer, read by the face renderers.
struct RenderDebugFlags {
	bool see_through = false;
	bool colour_by_room = false;
	bool no_lightmaps = false;
	bool show_portals = false;
	bool flat_faces = false;
};
extern RenderDebugFlags render_debug_flags;

// Faces drawn ("Faces rendered: "): the face renderers add each face they draw;
// only the statistics overlay resets it.
extern int64_t render_faces_drawn;

// The sky-room pass: set by the level renderer while it draws the sky room.
struct SkyRoomState {
	bool drawing = false;
	Vector3 centre = {0, 0, 0};
	// The sky room's rotation, or none outside the sky-room pass.
	const Matrix3 *rotation = nullptr;
	// The eye minus the sky room's centre while the sky room is drawn, else zero.
	Vector3 offset = {0, 0, 0};
};
extern SkyRoomState sky_room_state;

// render_level flags.
constexpr int RENDER_NO_PORTALS = 1 << 0; // list the rooms given, follow no portal
constexpr int RENDER_GOGGLES = 1 << 1;    // sorted passes drawn flat

// Room visits beyond this many visible rooms are left out (and counted).
constexpr int RENDER_MAX_VISIBLE_ROOMS = 1024;

// Counters of the level renderer; they only grow until the statistics overlay
// shows and resets them, and the game never draws it: 64 bits, so that hours
// of play never overflow them.
struct RenderStats {
	int64_t rooms_in_level = 0;
	int64_t rooms_searched = 0;
	int64_t rooms_rendered = 0;
	int64_t objects_rendered = 0;
	int64_t total_faces = 0;
	// Visits of rooms refused because the visible list was full.
	int64_t rooms_left_out = 0;
	// See-through groups beyond the 128 of a room, drawn as plain entries.
	int64_t groups_left_out = 0;
	// Liquid faces beyond the 16384 of a room, not drawn.
	int64_t liquid_faces_left_out = 0;
};
extern RenderStats render_stats;

// The collectors through which the owning subsystems add the things of a room
// to the render list, called in this order for each room drawn; a slot left
// empty adds nothing.
enum RenderCollector {
	RENDER_COLLECT_BOLTS,
	RENDER_COLLECT_OBJECTS,
	RENDER_COLLECT_EFFECT_MESHES,
	RENDER_COLLECT_SMEARS,
	RENDER_COLLECT_PARTICLES,
	RENDER_COLLECT_EMITTERS,
	RENDER_COLLECTOR_COUNT
};
using RenderRoomCollector = void (*)(Room *room, bool camera_room);
extern RenderRoomCollector render_room_collectors[RENDER_COLLECTOR_COUNT];

// Draws the level for the current 3D view from the camera's room (none, or a
// room of another solid, draws every normal room), with the sky room's
// rotation when it turns, or none.
void render_level(GSolid *solid, Room *camera_room, int flags, const Matrix3 *sky_rotation);
// The visible rooms of the last render_level, in the order found (the camera's
// room first; a room comes after every room it was seen through): their count.
int render_get_drawn_rooms(Room *const **rooms);
// Entries of the render list of one room.
constexpr int RENDER_LIST_SIZE = 2048;
// See-through groups of one room's translucent entries, and the queues of
// see-through detail faces and of one room's liquid faces.
constexpr int RENDER_MAX_GROUPS = 128;
constexpr int RENDER_FACE_QUEUE_SIZE = 16384;
// Draws a thing of the render list; the solid is the one being rendered.
using RenderDrawCallback = void (*)(intptr_t owner, GSolid *solid);
// Adds a thing to the render list of the room being collected: false when the
// sphere at cull (moved to where the sky pass draws it during that pass) is out
// of view or the list is full. Without draw the call only tests whether the
// sphere is in view. An opaque entry is drawn in list order; a translucent one
// after them, from the farthest sort position to the nearest (a negative radius
// sorts last). A translucent entry with a plane (a see-through detail room)
// gathers the translucent things behind its plane and draws them first. In a
// room with liquid, the box (or else the sphere) says on which side of the
// surface the thing lies. With gather_lights, the lights touching the sphere
// in the room are gathered while it is drawn (static ones too with
// static_lights). Called outside a room's collection, the thing is drawn at once.
bool render_object_add(intptr_t owner, const Vector3 *pos, const Vector3 *cull, float radius, RenderDrawCallback draw,
		       bool translucent, const Plane *plane = nullptr, const Vector3 *box_min = nullptr,
		       const Vector3 *box_max = nullptr, bool gather_lights = false, bool static_lights = false);
// The draw callback of see-through detail rooms (owner: the Room): queues the
// room's see-through faces that face the eye (or show both sides).
void render_draw_detail_faces(intptr_t room, GSolid *solid);

// Drawers of a room's carve debris and glass shards, called for each room
// drawn before its render list; a slot left empty draws nothing.
enum RenderRoomDrawer { RENDER_DRAW_DEBRIS, RENDER_DRAW_GLASS_SHARDS, RENDER_DRAWER_COUNT };
extern void (*render_room_drawers[RENDER_DRAWER_COUNT])(Room *room);

// Records the room being drawn and narrows the view's side planes to its
// screen rectangle; the sky room or none restores the full view.
void render_set_room_clip(const Room *room);
// The room render_set_room_clip last recorded, or none.
const Room *render_get_room_clip();

// The counters as the statistics overlay shows them, one line each.
constexpr int RENDER_STATS_LINES = 5;
void render_stats_text(char lines[RENDER_STATS_LINES][64]);
// Draws the counters in the default font from (0, 300) down, then sets them to zero.
void render_draw_stats();
