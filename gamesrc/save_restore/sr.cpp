#include "gamesrc/save_restore/sr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "platform/plat_fs.h"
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

namespace {

bool terminated(const char *field, size_t size)
{
	return std::memchr(field, 0, size) != nullptr;
}

bool fail(std::string *reason, const char *what)
{
	if (reason)
		*reason = what;
	return false;
}

bool finite(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// One level block's head and every section count against its capacity.
bool check_block(const SaveLevelBlock &b, const char *name, std::string *reason)
{
	if (b.block_size != SAVE_BLOCK_BYTES)
		return fail(reason, "a level block's size is not 100128");
	if (!terminated(b.level_name, sizeof b.level_name) || !cstr_equal_nocase(b.level_name, name))
		return fail(reason, "a level block does not carry its level's name");
	if (!finite(b.box_min) || !finite(b.box_max) || !std::isfinite(b.level_time))
		return fail(reason, "a level block's bounding box or time is not a number");
	for (int k = 0; k < 3; k++)
		if (b.box_min[k] > b.box_max[k])
			return fail(reason, "a level block's bounding box is inverted");
	const struct {
		int count, capacity;
		const char *what;
	} counts[] = {
		{b.n_goal_create, SAVE_MAX_GOAL_CREATE, "Goal_Create events"},
		{b.n_alarm_siren, SAVE_MAX_ALARM_SIREN, "Alarm_Siren events"},
		{b.n_when_dead, SAVE_MAX_WHEN_DEAD, "When_Dead events"},
		{b.n_cyclic_timer, SAVE_MAX_CYCLIC_TIMER, "Cyclic_Timer events"},
		{b.n_make_invuln, SAVE_MAX_MAKE_INVULN, "Make_Invulnerable events"},
		{b.n_delayed_events, SAVE_MAX_DELAYED_EVENTS, "delayed events"},
		{b.n_bolts, SAVE_MAX_BOLTS, "bolt emitters"},
		{b.n_entities, SAVE_MAX_ENTITIES, "entities"},
		{b.n_items, SAVE_MAX_ITEMS, "items"},
		{b.n_clutter, SAVE_MAX_CLUTTER, "clutter"},
		{b.n_triggers, SAVE_MAX_TRIGGERS, "triggers"},
		{b.n_movers, SAVE_MAX_MOVERS, "movers"},
		{b.n_push_regions, SAVE_MAX_PUSH_REGIONS, "push regions"},
		{b.n_goals, SAVE_MAX_GOALS, "goals"},
		{b.n_decals, SAVE_MAX_DECALS, "decals"},
		{b.n_weapons, SAVE_MAX_WEAPONS, "live weapons"},
		{b.n_smears, SAVE_MAX_SMEARS, "blood smears"},
		{b.n_corpses, SAVE_MAX_CORPSES, "corpses"},
		{b.n_craters, SAVE_MAX_CRATERS, "crater records"},
		{b.n_glass, SAVE_MAX_GLASS, "broken glass rooms"},
		{b.n_entity_uids, SAVE_MAX_ENTITY_UIDS, "entity uids"},
		{b.n_deleted_events, SAVE_MAX_DELETED_EVENTS, "deleted events"},
	};
	for (const auto &c : counts)
		if (c.count > c.capacity) {
			if (reason)
				*reason = std::string("a level block counts more ") + c.what + " than it holds";
			return false;
		}
	return true;
}

} // namespace

bool sr_check_save(const void *data, size_t size, std::string *reason)
{
	if (size != sizeof(SaveImage))
		return fail(reason, "the file is not 484056 bytes long");
	// Copied out so that the fields are read aligned whatever the caller's buffer.
	static SaveImage scratch;
	std::memcpy(&scratch, data, sizeof scratch);
	const SaveHeader &h = scratch.header;
	if (h.header_size != SAVE_HEADER_BYTES || h.version != SAVE_VERSION)
		return fail(reason, "the header's size or version is not this game's");
	if (h.level_count < 1 || h.level_count > SAVE_MAX_LEVELS)
		return fail(reason, "the level count is not 1 to 4");
	if (h.current_index < 0 || h.current_index >= h.level_count)
		return fail(reason, "the current level index is not among the stored levels");
	for (int i = 0; i < h.level_count; i++)
		if (!terminated(h.level_names[i], 32) || !h.level_names[i][0])
			return fail(reason, "a level name is empty or not terminated");
	if (!terminated(h.display_name, sizeof h.display_name) || !terminated(h.music, sizeof h.music) ||
	    !terminated(h.player.name, sizeof h.player.name))
		return fail(reason, "a name in the header is not terminated");
	if (h.msglog_count < 0 || h.msglog_count > SAVE_MSGLOG_ENTRIES || h.msglog_newest < 0 ||
	    h.msglog_newest >= SAVE_MSGLOG_ENTRIES || h.msglog_lines < 0)
		return fail(reason, "the message log's counts are out of range");
	if (h.player.entity_class >= num_entity_classes)
		return fail(reason, "the player's entity class does not exist");
	if (h.player.difficulty > 3)
		return fail(reason, "the difficulty is not 0 to 3");
	for (int i = 0; i < h.level_count; i++)
		if (!check_block(scratch.blocks[i], h.level_names[i], reason))
			return false;
	return true;
}

bool sr_load_save_file(const char *filename, SaveImage *out, std::string *reason)
{
	if (!filename || !filename[0])
		return fail(reason, "no file name");
	FILE *f = plat_fs_open(filename, "rb");
	if (!f)
		return fail(reason, "the file cannot be opened");
	// One byte more than an image shows a file that is too long.
	static uint8_t buffer[sizeof(SaveImage) + 1];
	const size_t got = fread(buffer, 1, sizeof buffer, f);
	const bool read_error = ferror(f) != 0;
	fclose(f);
	if (read_error)
		return fail(reason, "the file cannot be read");
	if (!sr_check_save(buffer, got, reason))
		return false;
	std::memcpy(out, buffer, sizeof *out);
	return true;
}

bool sr_read_save_summary(const char *filename, SaveSummary *summary)
{
	static SaveImage file;
	std::string reason;
	if (!sr_load_save_file(filename, &file, &reason)) {
		if (filename && filename[0])
			console_printf("Save file %s refused: %s\n", filename, reason.c_str());
		return false;
	}
	if (summary) {
		const SaveHeader &h = file.header;
		snprintf(summary->level_filename, sizeof summary->level_filename, "%s", h.level_names[h.current_index]);
		snprintf(summary->display_name, sizeof summary->display_name, "%s", h.display_name);
		summary->play_time = h.play_time;
	}
	return true;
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
