#include "gamesrc/object/obj_save.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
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

void level_box(Vector3 *lo, Vector3 *hi)
{
	if (level_globals.solid) {
		*lo = level_globals.solid->box_min;
		*hi = level_globals.solid->box_max;
	} else {
		*lo = *hi = {0, 0, 0};
	}
}

float clamped(float v)
{
	return std::clamp(v, -4095.0f, 4095.0f);
}

} // namespace

void obj_save_common(Object *obj, uint8_t out[OBJ_SAVE_RECORD_SIZE])
{
	if (!obj)
		return;
	std::memset(out, 0, OBJ_SAVE_RECORD_SIZE);
	put32(out + 0, (uint32_t)obj->uid);
	put32(out + 4, (uint32_t)obj_handle_to_uid(obj->parent_handle));
	obj->life = clamped(obj->life);
	obj->armor = clamped(obj->armor);
	put16(out + 8, (int)(obj->life * 8));
	put16(out + 10, (int)(obj->armor * 8));
	Vector3 lo, hi;
	level_box(&lo, &hi);
	uint16_t pos[3];
	sr_pack_pos(lo, hi, obj->physics.pos, pos);
	for (int k = 0; k < 3; k++)
		put16(out + 12 + 2 * k, pos[k]);
	const Vector3 &v = obj->physics.vel;
	const bool slow = v.length() < 1024.0f;
	for (int k = 0; k < 3; k++)
		put16(out + 18 + 2 * k, slow ? (int)(v[k] * 32.0f) : 0);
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
	obj->orient = obj->physics.orient = obj->physics.next_orient = orient;
	obj->uid = (int)get32(in + 0);
	obj->life = get16(in + 8) / 8.0f;
	obj->armor = get16(in + 10) / 8.0f;
	obj->pos = obj->last_pos = obj->physics.pos = obj->physics.next_pos = pos;
	obj->friendliness = in[24];
	obj->flags = get32(in + 36);
	sr_add_uid_fixup((int)get32(in + 4), &obj->parent_handle);
	sr_add_uid_fixup((int)get32(in + 40), &obj->host_handle);
	obj->host_prop = in[25] == 255 ? -1 : in[25];
	for (int k = 0; k < 3; k++) {
		obj->physics.vel[k] = get16(in + 18 + 2 * k) / 32.0f;
		obj->physics.ang_momentum[k] = getf(in + 44 + 4 * k);
	}
	obj->physics.flags = get32(in + 56);
	obj->flags |= OF_NEW | OF_MOVED;
}
