#include "gamesrc/save_restore/sr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamesrc/object/obj.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"

namespace {

SaveImage image;

struct UidFixup {
	int uid;
	int *field;
};
UidFixup fixups[SAVE_MAX_UID_FIXUPS];
int num_fixups = 0;

int16_t saturate_s16(float v)
{
	if (!(v == v))
		return 0;
	if (v >= 32767.0f)
		return 32767;
	if (v <= -32768.0f)
		return -32768;
	return (int16_t)v;
}

} // namespace

SaveImage *sr_image()
{
	return &image;
}

void sr_clear_image()
{
	std::memset(&image, 0, sizeof image);
}

int sr_msglog_count()
{
	return image.header.msglog_count;
}
void sr_msglog_set_count(int count)
{
	image.header.msglog_count = count;
}
int sr_msglog_newest()
{
	return image.header.msglog_newest;
}
void sr_msglog_set_newest(int index)
{
	image.header.msglog_newest = index;
}
int sr_msglog_lines()
{
	return image.header.msglog_lines;
}
void sr_msglog_set_lines(int lines)
{
	image.header.msglog_lines = lines;
}
uint8_t *sr_msglog_entry(int i)
{
	if (i < 0 || i >= SAVE_MSGLOG_ENTRIES)
		return nullptr;
	return image.header.msglog[i];
}

int16_t sr_pack_x32(float value)
{
	return saturate_s16(value * 32.0f);
}
float sr_unpack_x32(int16_t value)
{
	return value / 32.0f;
}
int16_t sr_pack_x8(float value)
{
	return saturate_s16(value * 8.0f);
}
float sr_unpack_x8(int16_t value)
{
	return value / 8.0f;
}
void sr_pack_vec_x32(const Vector3 &v, int16_t out[3])
{
	for (int k = 0; k < 3; k++)
		out[k] = sr_pack_x32(v[k]);
}
void sr_unpack_vec_x32(const int16_t in[3], Vector3 *out)
{
	for (int k = 0; k < 3; k++)
		(*out)[k] = sr_unpack_x32(in[k]);
}

int32_t sr_pack_timestamp(const Timestamp &t)
{
	return t.valid() ? t.time_left() : -1;
}
void sr_unpack_timestamp(Timestamp *t, int32_t ms_left)
{
	// A file's value beyond half a wrap would land on the wrong side of now.
	if (ms_left == -1)
		t->invalidate();
	else
		t->set(std::clamp(ms_left, -TIMESTAMP_HALF, TIMESTAMP_HALF));
}

int sr_unpack_weapon_order(uint8_t byte)
{
	return byte < 64 ? byte : -1;
}

bool sr_add_uid_fixup(int uid, int *handle_field)
{
	if (num_fixups >= SAVE_MAX_UID_FIXUPS) {
		*handle_field = -1;
		return false;
	}
	fixups[num_fixups++] = {uid, handle_field};
	return true;
}

void sr_resolve_uid_fixups()
{
	for (int i = 0; i < num_fixups; i++) {
		Object *o = fixups[i].uid == -1 ? nullptr : obj_find_by_uid(fixups[i].uid);
		*fixups[i].field = o ? o->handle : -1;
	}
	num_fixups = 0;
}

void sr_clear_uid_fixups()
{
	num_fixups = 0;
}

int sr_uid_fixup_count()
{
	return num_fixups;
}

void sr_ponr_load() {}

bool sr_read_save_summary(const char *, SaveSummary *)
{
	return false;
}

void sr_quick_save_notice() {}
void sr_do_pending() {}
void sr_store_level_on_exit(Player *) {}

void sr_restore_travellers() {}
void sr_restore_level(const char *, Player *) {}

void sr_pack_pos(const Vector3 &box_min, const Vector3 &box_max, const Vector3 &pos, uint16_t out[3])
{
	out[0] = out[1] = out[2] = 0;
	for (int k = 0; k < 3; k++)
		if (!(pos[k] >= box_min[k] && pos[k] <= box_max[k]))
			return;
	for (int k = 0; k < 3; k++) {
		const float extent = box_max[k] - box_min[k];
		if (extent <= 0.0f)
			continue;
		const float v = (pos[k] - box_min[k]) * 65536.0f / extent;
		out[k] = v >= 65535.0f ? 65535 : (uint16_t)v;
	}
}

void sr_unpack_pos(const Vector3 &box_min, const Vector3 &box_max, const uint16_t in[3], Vector3 *out)
{
	for (int k = 0; k < 3; k++)
		(*out)[k] = box_min[k] + (box_max[k] - box_min[k]) * (float)in[k] / 65536.0f;
}

void sr_pack_dir(const Vector3 &dir, int16_t out[3])
{
	out[0] = out[1] = out[2] = 0;
	const float len = dir.length();
	if (!(len > 0.0f) || !std::isfinite(len))
		return;
	for (int k = 0; k < 3; k++) {
		const float c = std::clamp(dir[k] / len, -1.0f, 1.0f);
		out[k] = (int16_t)(c * 32767.0f);
	}
}

void sr_unpack_dir(const int16_t in[3], Vector3 *out)
{
	Vector3 v{in[0] * 0.00003051851f, in[1] * 0.00003051851f, in[2] * 0.00003051851f};
	v.normalize_safe();
	*out = v;
}
