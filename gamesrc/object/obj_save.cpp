/*
 * Packs the state all object kinds share into a fixed record and rebuilds an object from it.
 * Saving and restoring agree on byte offsets by hand, so a field moved in one must move in the
 * other and in obj_save_read_pose. Restoring needs an object that already has its mass and
 * spheres, since the record holds neither; its links to other objects wait as uids.
 */
#include "gamesrc/object/obj_save.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/save_restore/sr.h"
#include "g_solid/gsolid.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/math/quaternion.h"

namespace {

using le::get16;
using le::get32;
using le::getf;
using le::put16;
using le::put32;
using le::putf;

// Positions are packed relative to this box, so a record reads back at the same place only with
// the same level geometry loaded.
void level_box(Vector3 *lo, Vector3 *hi)
{
	if (level_globals.solid) {
		*lo = level_globals.solid->box_min;
		*hi = level_globals.solid->box_max;
	} else {
		*lo = *hi = {0, 0, 0};
	}
}

// Not a number is stored as 0.
float clamped(float v)
{
	// The limit keeps value x 8 inside 16 signed bits: 4095 * 8 = 32760, below 32767.
	return v == v ? std::clamp(v, -4095.0f, 4095.0f) : 0.0f;
}

// A file's float that is not finite reads as 0.
float finite_or_zero(float f)
{
	// Infinity passes f == f, but infinity minus itself is not a number, so the second test
	// rejects it.
	return f == f && f - f == 0.0f ? f : 0.0f;
}

} // namespace

void obj_save_common(Object *obj, uint8_t out[OBJ_SAVE_RECORD_SIZE])
{
	if (!obj)
		return;
	// Bytes 34 and 35 belong to no field and stay 0.
	std::memset(out, 0, OBJ_SAVE_RECORD_SIZE);
	put32(out + 0, (uint32_t)obj->uid);
	put32(out + 4, (uint32_t)obj_handle_to_uid(obj->parent_handle));
	// Only the stored values are clamped: saving changes nothing on the object.
	put16(out + 8, (int)(clamped(obj->life) * 8));
	// The cast drops the fraction: 50.3 * 8 = 402.4 is stored as 402 and restored as 50.25.
	put16(out + 10, (int)(clamped(obj->armor) * 8));
	Vector3 lo, hi;
	level_box(&lo, &hi);
	uint16_t pos[3];
	sr_pack_pos(lo, hi, obj->physics.pos, pos);
	for (int k = 0; k < 3; k++)
		put16(out + 12 + 2 * k, pos[k]);
	const Vector3 &v = obj->physics.vel;
	// Stays zero for a speed of 1024 or more, where x 32 would reach 32768 and overflow 16 signed
	// bits.
	int16_t vel[3] = {0, 0, 0};
	if (v.length() < 1024.0f)
		sr_pack_vec_x32(v, vel);
	for (int k = 0; k < 3; k++)
		put16(out + 18 + 2 * k, vel[k]);
	out[24] = (uint8_t)obj->friendliness;
	out[25] = obj->host_prop == -1 ? 255 : (uint8_t)obj->host_prop;
	Quaternion q;
	q.set_from_matrix(obj->orient);
	CompressedQuaternion c;
	c.set_from_quat(q);
	put16(out + 26, c.x);
	put16(out + 28, c.y);
	put16(out + 30, c.z);
	put16(out + 32, c.w);
	put32(out + 36, obj->flags);
	put32(out + 40, (uint32_t)obj_handle_to_uid(obj->host_handle));
	for (int k = 0; k < 3; k++)
		putf(out + 44 + 4 * k, obj->physics.ang_momentum[k]);
	put32(out + 56, obj->physics.flags);
}

void obj_save_read_pose(const uint8_t in[OBJ_SAVE_RECORD_SIZE], Matrix3 *orient, Vector3 *pos)
{
	CompressedQuaternion c(get16(in + 26), get16(in + 28), get16(in + 30), get16(in + 32));
	Quaternion q;
	q.set_from_compressed(c);
	q.to_matrix(orient);
	orient->orthonormalize();
	Vector3 lo, hi;
	level_box(&lo, &hi);
	const uint16_t packed[3] = {(uint16_t)get16(in + 12), (uint16_t)get16(in + 14), (uint16_t)get16(in + 16)};
	sr_unpack_pos(lo, hi, packed, pos);
}

void obj_restore_common(Object *obj, const uint8_t in[OBJ_SAVE_RECORD_SIZE])
{
	if (!obj)
		return;
	Matrix3 orient;
	Vector3 pos;
	obj_save_read_pose(in, &orient, &pos);
	obj->orient = orient;
	obj->uid = (int)get32(in + 0);
	obj->life = get16(in + 8) / 8.0f;
	obj->armor = get16(in + 10) / 8.0f;
	obj->pos = obj->last_pos = pos;
	obj->friendliness = in[24];
	const uint32_t flags = get32(in + 36);
	// Shown again: its deferred collision pairs are made now.
	if ((obj->flags & OF_HIDDEN) && !(flags & OF_HIDDEN))
		obj_unhide(obj);
	// Replaced only after the hidden test above, which needs the object's old flags.
	obj->flags = flags;
	sr_add_uid_fixup((int)get32(in + 4), &obj->parent_handle);
	sr_add_uid_fixup((int)get32(in + 40), &obj->host_handle);
	obj->host_prop = in[25] == 255 ? -1 : in[25];

	// The physics is made again at the restored pose, keeping its mass, drag,
	// inertia and collision spheres.
	PhysicsInfo &p = obj->physics;
	Vector3 momentum;
	for (int k = 0; k < 3; k++)
		momentum[k] = finite_or_zero(getf(in + 44 + 4 * k));
	ObjCreateInfo info;
	info.drag = p.drag;
	info.mass = p.mass;
	info.inertia = p.body_inv_inertia;
	info.material = obj->material;
	info.pos = pos;
	info.orient = orient;
	info.physics_flags = get32(in + 56);
	info.radius = obj->radius;
	// physics_reset multiplies this by the mass to get the angular momentum, so the division
	// cancels out; a body without mass gets zero instead of a division by zero.
	info.rot_velocity = p.mass > 0.0f ? momentum * (1.0f / p.mass) : Vector3{0, 0, 0};
	info.spheres.set_size(p.spheres.count);
	for (int i = 0; i < p.spheres.count; i++)
		info.spheres.data[i] = p.spheres.data[i];
	// physics_reset recomputes the radius from the spheres, so the old one is held here and put
	// back.
	const float radius = p.radius;
	physics_reset(&p, &info, true);
	// The kept spheres keep their reach.
	p.radius = radius;
	p.ang_momentum = momentum;
	const int16_t vel[3] = {get16(in + 18), get16(in + 20), get16(in + 22)};
	sr_unpack_vec_x32(vel, &p.vel);
	p.flags = get32(in + 56);
	obj->flags |= OF_NEW | OF_MOVED;
}
