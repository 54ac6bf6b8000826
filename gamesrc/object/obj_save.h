#pragma once
// The common part of every object's record in saved games (60 bytes,
// little-endian): uid, parent uid, life and armour x 8, the packed position in
// the level's box, velocity x 32, friendliness, host prop point, compressed
// orientation, flags, host uid, angular momentum and physics flags. Each
// kind's save record begins with it.
#include <cstdint>

struct Matrix3;
struct Object;
struct Vector3;

constexpr int OBJ_SAVE_RECORD_SIZE = 60;

// Fills the record (nothing for a null object). Life and armour are stored
// clamped to -4095..4095; the object keeps its own values.
void obj_save_common(Object *obj, uint8_t out[OBJ_SAVE_RECORD_SIZE]);
// The reverse: pose, uid, life, armour, friendliness, flags and motion; the
// parent's and the host's uids are queued for turning into handles once every
// object exists (sr_resolve_uid_fixups). A hidden object whose record is not
// hidden is shown (obj_unhide). The physics is reset at the restored pose
// keeping its mass, drag, inertia and collision spheres.
void obj_restore_common(Object *obj, const uint8_t in[OBJ_SAVE_RECORD_SIZE]);
// The orientation and the position a record holds.
void obj_save_read_pose(const uint8_t in[OBJ_SAVE_RECORD_SIZE], Matrix3 *orient, Vector3 *pos);
