#pragma once
// Move modes ("movemodes.tbl"): for each of the sixteen kinds, the frame each
// axis of an entity's wished movement is expressed in, and how it may turn
// about each axis.
#include "ksdk/math/vector.h"

struct Entity;
class TableParser;

constexpr int MOVEMODE_KINDS = 16;

// Frames of the wished movement.
constexpr int MOVE_REF_NONE = 0;
constexpr int MOVE_REF_EYE = 1;
constexpr int MOVE_REF_BODY = 2;
constexpr int MOVE_REF_PARENT = 3;
// How an entity turns about an axis.
constexpr int ROT_REF_NONE = 0;
constexpr int ROT_REF_EYE_OBJ = 1;
constexpr int ROT_REF_BODY_OBJ = 2;
constexpr int ROT_REF_BODY_WORLD = 3;

enum MoveModeKind {
	MM_NONE = 0,
	MM_RUN = 1,
	MM_CLIMB = 2,
	MM_FALL = 3,
	MM_SWIM = 4,
	MM_APC = 5,
	MM_APC_FALL = 6,
	MM_SUB = 7,
	MM_SUB_FALL = 8,
	MM_FIGHTER = 9,
	MM_TURRET = 10,
	MM_ROBOT_FLY = 11,
	MM_HOVER = 12,
	MM_FREELOOKCAM = 13,
	MM_DEADCAM = 14,
	MM_FREE_FLY = 15,
};

struct MoveMode {
	bool defined = false;
	int kind = 0;
	int move_ref[3] = {};
	int rot_ref[3] = {};
};

// The kinds' names, by index.
extern const char *const movemode_names[MOVEMODE_KINDS];

// Clears every kind and reads "movemodes.tbl".
void movemode_open_table();
// Clears every kind and reads the table's text from "#movement modes" on.
void movemode_read_table(TableParser &tp);
// The record of the kind; an index outside 0..15 or an undefined kind gives
// the "none" record.
const MoveMode *movemode_by_index(int index);
// The record of the named kind (case ignored; an undefined kind gives the
// "none" record); null when the name is none of the sixteen.
const MoveMode *movemode_by_name(const char *name);

// The wished movement (local) in world coordinates.
Vector3 movemode_move_to_world(const Entity *entity, const Vector3 &local);
// The part of a world rotation that turns the body, in body coordinates.
Vector3 movemode_rotation_from_world(const Entity *entity, const Vector3 &world);
// The rotation with the components zeroed whose reference is "none" or "eye-obj".
Vector3 movemode_body_rotation_axes(const Entity *entity, const Vector3 &rotation);
// The world rotation in body coordinates, keeping the "eye-obj" components.
Vector3 movemode_eye_rotation_from_world(const Entity *entity, const Vector3 &world);
// The rotation with the components zeroed whose reference is not "eye-obj".
Vector3 movemode_eye_rotation_axes(const Entity *entity, const Vector3 &rotation);
