#pragma once
// Electric bolts. (Least form until effects land: there are no bolts.)

struct BoltEmitter;
struct Vector3;

// Registers the bolt shutdown.
void bolt_init();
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
// Frees a level bolt emitter.
void bolt_destroy(BoltEmitter *bolt);

struct Room;
// Adds the room's bolts to the level renderer's list (none exist yet).
void bolt_render_room(Room *room, bool camera_room);
