#pragma once
// Electric bolts: a level-placed emitter sends short-lived, flickering arcs
// from its source point to a target object. Each arc is a jittered chain of
// points along a Bezier curve whose two bends drift while it lives; up to four
// arcs of one emitter live at once.
#include <cstdint>
#include <vector>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/curve.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"

constexpr int BOLT_SLOTS = 4;
// Segments of one arc: at least one (a straight chain), at most this many.
constexpr int BOLT_MAX_SEGMENTS = 64;

// Emitter flags.
constexpr uint32_t BOLT_START_AT_ONCE = 0x1;    // an arc starts when the emitter is made
constexpr uint32_t BOLT_FADE_OUT = 0x2;         // arcs fade in their last 0.1 s
constexpr uint32_t BOLT_ADDITIVE = 0x4;         // drawn in the additive look
constexpr uint32_t BOLT_FIXED_SOURCE_BEND = 0x8; // the source bend is the source tangent, turned with the host
constexpr uint32_t BOLT_FIXED_TARGET_BEND = 0x10; // the target bend is the target tangent, turned with the target

// What a bolt emitter is made from (a level's bolt emitter record fills it).
struct BoltInfo {
	int uid = -1;
	// World point, or a point in the source host's frame.
	Vector3 source_pos = {0, 0, 0};
	// How far and in which direction the curve leaves the source.
	Vector3 source_dir = {0, 0, 0};
	// How far and in which direction the curve enters the target.
	Vector3 target_dir = {0, 0, 0};
	// The end point in the target's frame.
	Vector3 target_offset = {0, 0, 0};
	float thickness = 0.0f;
	// The largest random displacement of an inner point.
	float jitter = 0.0f;
	int segments = 1;
	// Seconds.
	float min_delay = 0.0f, max_delay = 0.0f;
	float min_life = 0.0f, max_life = 0.0f;
	Color color = Color(0, 0, 0, 0);
	int bitmap = -1;
	int frames = 0;
	uint32_t flags = 0;
};

// One arc.
struct BoltSlot {
	// Seconds left; the arc lives while above 0.
	float life = 0.0f;
	// Control points p0..p3 (kept beside the curve for drawing).
	Vector3 ends[4] = {};
	BezierCurve4 curve;
	// segments - 1 inner points, allocated once.
	std::vector<Vector3> points;
	Vector3 start_bend = {0, 0, 0}, end_bend = {0, 0, 0};
	// Units per second.
	Vector3 start_bend_vel = {0, 0, 0}, end_bend_vel = {0, 0, 0};
};

struct Room;

struct BoltEmitter {
	BoltInfo info;
	// The object the source moves with (-1: the source is a world point).
	int host_handle = -1;
	int target_uid = -1;
	// Found from the uid (-1 until resolved).
	int target_handle = -1;
	bool on = false;
	// The room the emitter is drawn with.
	Room *room = nullptr;
	BoltSlot slots[BOLT_SLOTS];
	Timestamp spawn_timer;
	float source_len = 0.0f, target_len = 0.0f;
};

// Registers the bolt shutdown.
void bolt_init();
// Initialises the record from the description (host -1: none) with every slot
// dead; an arc starts at once with BOLT_START_AT_ONCE, otherwise the spawn
// timer runs a random delay. The segment count is held within
// 1..BOLT_MAX_SEGMENTS. Returns the record.
BoltEmitter *bolt_create(BoltEmitter *bolt, int host_handle, int target_uid, const BoltInfo &info, bool on);
// Whether the bolt's room is set and was drawn in the last frame.
bool bolt_room_visible(const BoltEmitter *bolt);
// One step of the emitter: a new arc when on and due; the live arcs' bends
// drift, their ends follow host and target, their lives run down.
void bolt_process_all(BoltEmitter *bolt);
void bolt_turn_on(BoltEmitter *bolt);
// Off: every live arc ends at once.
void bolt_turn_off(BoltEmitter *bolt);
// The live arcs' inner points recomputed (unless steady: the game is paused)
// and drawn through the graphics layer, seen from eye.
void bolt_render(BoltEmitter *bolt, const Vector3 &eye, bool steady);
// The two corners of a camera-facing quad edge at a point of a bolt segment:
// width / 2 either side, at right angles to the segment and the view direction.
void bolt_beam_corners(const Vector3 *eye, Vector3 *corner_a, Vector3 *corner_b, const Vector3 *segment_dir,
		       const Vector3 *point, float width);

// Finds the target object by uid and, when it exists, the room the emitter is
// drawn with (the room at the midpoint of source and target, else at the
// source).
void bolt_resolve_target(BoltEmitter *bolt);
// Frees a level bolt emitter (one made with new).
void bolt_destroy(BoltEmitter *bolt);

// Adds the room's live bolts to the level renderer's list.
void bolt_render_room(Room *room, bool camera_room);

// Saved state of the level's emitters: {uid (little-endian 32 bits), on byte,
// three zero bytes} each; at most max records; returns the count.
int bolt_save_all(uint8_t (*records)[8], int max);
// Applies saved records: a uid that no emitter has is passed over; on is
// turned on or off (off drops the live arcs).
void bolt_restore_all(const uint8_t (*records)[8], int count);
