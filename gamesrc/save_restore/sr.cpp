#include "gamesrc/save_restore/sr.h"

#include <algorithm>
#include <cmath>

#include "ksdk/math/vector.h"

void sr_clear_image() {}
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
