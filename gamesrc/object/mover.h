#pragma once
// Movers and mover brushes. (Least form until movers land: a mover keeps its
// description and a brush its solid; nothing moves.)
#include <vector>

#include "gamesrc/object/obj.h"
#include "ksdk/os/kstring.h"

struct GSolid;

// Empties the mover lists.
void mover_init();
void mover_level_reset();
void mover_level_start();

// Movement types run 0..5; a description's other values are read as 1.
constexpr int MOVER_MOVEMENT_TYPES = 6;

// A keyframe of a moving group: a pose the mover travels to, with its timing.
struct MoverKeyframe {
	int uid = -1;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
	float pause_time = 0.0f;
	float travel_time_1 = 0.0f;
	float travel_time_2 = 0.0f;
	float time_3 = 0.0f;
	float time_4 = 0.0f;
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
	// Flags 1 to 6; flag 2 is "rotating".
	bool flags[6] = {};
	int movement_type = 1;
	int start_keyframe = 0;
	String sounds[4];
	float volumes[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// A mover: a keyframed group of brushes and objects, made on the heap.
// (Least form: the description it was made from.)
struct Mover : Object {
	MovingGroupDesc desc;
	// The keyframe it is travelling to; -1 at rest.
	int target_keyframe = -1;
};
// One moving piece of level geometry, made on the heap. (Least form: its solid.)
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

// A mover from its description (its uid is the first keyframe's), or null.
// It takes over the keyframe records.
Mover *mover_create(MovingGroupDesc *desc);
// A mover brush that takes over the solid (position and orientation are its
// pose), or null, when the solid stays the caller's.
MoverBrush *mover_brush_create(int uid, GSolid *solid, const Vector3 &pos, const Matrix3 &orient);

// The mover of the handle, or null.
Mover *mover_from_handle(int handle);
// The mover one of whose keyframes has the uid, or null.
Mover *mover_find_by_keyframe_uid(int uid);
// Starts the mover toward its next keyframe (source and activator are handles
// or -1), and stops it. (Least form: the mover is only marked travelling or at
// rest.)
void mover_activate(int mover_handle, int source, int activator);
void mover_stop(int mover_handle);
// At rest: no keyframe to travel to.
bool mover_is_idle(const Mover *m);
// A rotating mover (its description's flag 2).
bool mover_is_rotating(const Mover *m);

// Their own parts of deletion: release what their records hold on the heap.
void mover_delete(Mover *m);
void mover_brush_delete(MoverBrush *b);
// The mover's move in the object pass, and its work after the physics.
void mover_move(Mover *m);
void mover_post_move(Mover *m);
// Clears the touched-this-frame physics bit of each member object and brush.
void mover_clear_members_touched(Mover *m);
// Carries every mover's member objects along (force: even those at rest).
void mover_move_members(int force);
// Draw them (the render list calls back through obj_render).
void mover_render(Mover *m);
void mover_brush_render(MoverBrush *b);
struct LightReceiver;
// The head of the mover brushes' list of level-light receivers.
LightReceiver **mover_brush_receivers();
