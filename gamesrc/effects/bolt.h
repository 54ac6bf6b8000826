#pragma once
// Electric bolts. (Least form until effects land: a bolt emitter keeps the
// description it was made from and draws nothing.)
#include "ksdk/gr/grmode.h"
#include "ksdk/math/vector.h"

// What a bolt emitter is made from (a level's bolt emitter record fills it).
struct BoltInfo {
	int uid = -1;
	Vector3 source_pos = {0, 0, 0};
	// The source direction, scaled by its length.
	Vector3 source_dir = {0, 0, 0};
	Vector3 target_dir = {0, 0, 0};
	Vector3 target_offset = {0, 0, 0};
	float thickness = 0.0f;
	float jitter = 0.0f;
	int segments = 0;
	// Seconds.
	float min_delay = 0.0f, max_delay = 0.0f;
	float min_life = 0.0f, max_life = 0.0f;
	Color color = Color(0, 0, 0, 0);
	int bitmap = -1;
	int frames = 0;
	int flags = 0;
};

struct BoltEmitter {
	BoltInfo info;
	int host_handle = -1;
	// The object it reaches to: a uid until the level's uids become handles.
	int target_uid = -1;
	int target_handle = -1;
	bool on = false;
};

// Registers the bolt shutdown.
void bolt_init();
// Initialises the record from the description (host -1: none); returns it.
BoltEmitter *bolt_create(BoltEmitter *bolt, int host_handle, int target_uid, const BoltInfo &info, bool on);
// Whether the bolt's room was drawn this frame.
bool bolt_room_visible(const BoltEmitter *bolt);
// One step of the bolt.
void bolt_process_all(BoltEmitter *bolt);
// The two corners of a camera-facing quad edge at a point of a bolt segment:
// width / 2 either side, at right angles to the segment and the view direction.
void bolt_beam_corners(const Vector3 *eye, Vector3 *corner_a, Vector3 *corner_b, const Vector3 *segment_dir,
		       const Vector3 *point, float width);

// Turns the bolt emitter's stored target uid into an object handle and computes
// its end points.
void bolt_resolve_target(BoltEmitter *bolt);
// Frees a level bolt emitter (one made with new).
void bolt_destroy(BoltEmitter *bolt);

struct Room;
// Adds the room's bolts to the level renderer's list (none exist yet).
void bolt_render_room(Room *room, bool camera_room);
