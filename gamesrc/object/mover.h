#pragma once
// Movers and mover brushes: groups of level pieces (doors, lifts, fans) that
// travel a list of keyframes, carrying their member objects and the pieces of
// level geometry (brushes) that rays and sweeps test against.
#include <cstdint>
#include <vector>

#include "gamesrc/object/obj.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/kstring.h"

struct GSolid;
struct Room;

// Empties the mover lists.
void mover_init();
// Frees the brush ring records (not the solids) and restarts the creation numbers.
void mover_level_reset();
// After a level (or a saved game) is loaded: members and brushes by uid,
// linked items, the fix-ups of a restore, everything put in place.
void mover_level_start();

// Movement types run 0..5; a description's other values are read as 1.
constexpr int MOVER_MOVEMENT_TYPES = 6;

// A keyframe of a moving group: a pose the mover travels to, with its timing.
struct MoverKeyframe {
	int uid = -1;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
	float pause_time = 0.0f;
	// The leg that starts here going forward and the one that ends here going
	// backward: seconds, or speeds with MF_SPEED_VALUES (a rotating mover:
	// the time of one turn each way).
	float travel_time_1 = 0.0f;
	float travel_time_2 = 0.0f;
	// Speed-up and slow-down seconds at the start and the end of a leg.
	float time_3 = 0.0f;
	float time_4 = 0.0f;
	// The arrival event and the two linked items (keyframe 0's), uids or -1.
	int uid_1 = -1, uid_2 = -1, uid_3 = -1;
	// Radians about the orientation's up vector (a rotating mover).
	float rotation = 0.0f;
};

// What mover_create turns into one mover. The keyframe records are heap
// records the created mover keeps.
struct MovingGroupDesc {
	std::vector<MoverKeyframe *> keyframes;
	std::vector<int> object_uids;
	std::vector<int> brush_uids;
	// Door, rotating, start backward, speed values, face travel, weapons only.
	bool flags[6] = {};
	int movement_type = 1;
	int start_keyframe = 0;
	String sounds[4];
	float volumes[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// Mover flags.
constexpr uint32_t MF_WAITING = 0x00000001;
constexpr uint32_t MF_DOOR = 0x00000002;
constexpr uint32_t MF_ROTATING = 0x00000004;
constexpr uint32_t MF_MOVED = 0x00000008;
constexpr uint32_t MF_SPIN_UP = 0x00000010;
constexpr uint32_t MF_SPIN_DOWN = 0x00000020;
constexpr uint32_t MF_SPIN_TIMES = 0x00000040;
constexpr uint32_t MF_SCRIPT_PAUSED = 0x00000080;
constexpr uint32_t MF_START_BACKWARD = 0x00000100;
constexpr uint32_t MF_SPEED_VALUES = 0x00000400;
constexpr uint32_t MF_FACE_TRAVEL = 0x00000800;
constexpr uint32_t MF_WEAPONS_ONLY = 0x00001000;
constexpr uint32_t MF_FORWARD = 0x00002000;
constexpr uint32_t MF_HAS_MOVED = 0x00004000;
constexpr uint32_t MF_MUST_PLACE = 0x80000000;

// The four sounds of a mover.
enum { MOVER_SND_START, MOVER_SND_LOOP, MOVER_SND_STOP, MOVER_SND_CLOSE, MOVER_SOUNDS };

// A mover: a keyframed group of brushes and objects, made on the heap. Its
// description holds the keyframes and the member and brush uids.
struct Mover : Object {
	MovingGroupDesc desc;
	Mover *next_mover = nullptr;
	Mover *prev_mover = nullptr;
	// Creation number since the last level reset.
	uint8_t index = 0;
	std::vector<int> member_handles;
	std::vector<int> brush_handles;
	int sounds[MOVER_SOUNDS] = {-1, -1, -1, -1};
	int sound_handles[MOVER_SOUNDS] = {-1, -1, -1, -1};
	int loop_type = 1;
	// The room (uid of keyframe 0) whose portals close while the mover rests
	// at keyframe 0.
	Room *closed_room = nullptr;
	float angle = 0.0f;
	float speed = 0.0f;
	int current_keyframe = 0;
	// The keyframe it is travelling to; -1 at rest.
	int target_keyframe = -1;
	float elapsed = 0.0f;
	float travelled = 0.0f;
	float spin_timer = 0.0f;
	int stop_keyframe = -1;
	Timestamp pause_timer;
	// The trigger that started it (-1 none).
	int activator = -1;
	uint32_t mover_flags = 0;
};
// One moving piece of level geometry, made on the heap, with its own solid.
struct MoverBrush : Object {
	GSolid *solid = nullptr;
	// Links of the mover brush list.
	MoverBrush *next_brush = nullptr;
	MoverBrush *prev_brush = nullptr;
};

// The mover brushes in creation order: the first (null when none) and the one
// after b (null at the end).
MoverBrush *mover_brush_first();
MoverBrush *mover_brush_next(const MoverBrush *b);
// The movers in creation order.
Mover *mover_first();
Mover *mover_next(const Mover *m);

// A mover from its description (its uid is the first keyframe's), or null.
// It takes over the keyframe records and the uid lists.
Mover *mover_create(MovingGroupDesc *desc);
// A mover brush that takes over the solid (position and orientation are its
// pose), or null, when the solid stays the caller's.
MoverBrush *mover_brush_create(int uid, GSolid *solid, const Vector3 &pos, const Matrix3 &orient);

// The mover (brush) of the handle, or null.
Mover *mover_from_handle(int handle);
MoverBrush *mover_brush_from_handle(int handle);
// The mover with the uid, one of whose keyframes has the uid, or with the
// object among its members; or null.
Mover *mover_find_by_uid(int uid);
Mover *mover_find_by_keyframe_uid(int uid);
Mover *mover_find_by_member(const Object *obj);

// Starts the mover toward its next keyframe (trigger and activator are
// handles or -1).
void mover_activate(int mover_handle, int trigger, int activator);
// Stops it (a spinning mover spins down), pauses it for a script, resumes it,
// turns it around mid-leg.
void mover_stop(int mover_handle);
void mover_pause(Mover *m);
void mover_resume(Mover *m);
void mover_reverse(Mover *m);
// Faster (increase) or slower by the percentage: keyframe 0's travel values.
void mover_scale_speed(Mover *m, bool increase, float percent);
// Waiting at a keyframe, or no keyframe to travel to.
bool mover_is_idle(const Mover *m);
bool mover_is_rotating(const Mover *m);
bool mover_is_door(const Mover *m);
// True for null, for a mover that is not a door, and for a door open at rest
// (keyframe 1) or waiting before heading there.
bool mover_is_finished(const Mover *m);
// The object rides the mover no more; it stays where it is, at rest.
void mover_release_member(Mover *m, Object *obj);

// Their own parts of deletion: release what their records hold on the heap.
void mover_delete(Mover *m);
void mover_brush_delete(MoverBrush *b);
// The mover's move in the object pass (translating or rotating), and its
// work after the physics.
void mover_move(Mover *m);
void mover_rotate(Mover *m);
void mover_post_move(Mover *m);
// Clears the touched-this-frame physics bit of each member object and brush.
void mover_clear_members_touched(Mover *m);
// Carries every mover's brushes and member objects along (force: even those
// at rest, placed at once).
void mover_move_members(int force);

// Saved games: one 96-byte record per mover in list order (at most max); the
// count written. Restore applies records by uid; an unknown uid is skipped.
constexpr int MOVER_SAVE_RECORD_SIZE = 96;
int mover_save_all(uint8_t (*records)[MOVER_SAVE_RECORD_SIZE], int max);
void mover_restore_all(const uint8_t (*records)[MOVER_SAVE_RECORD_SIZE], int count);

// Draw them (the render list calls back through obj_render); the debug view
// of every mover's keyframes.
void mover_render(Mover *m);
void mover_brush_render(MoverBrush *b);
void mover_render_all();
struct LightReceiver;
// The head of the mover brushes' list of level-light receivers.
LightReceiver **mover_brush_receivers();
