#include "gamesrc/save_restore/sr.h"
#include "gamesrc/entity/gib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/clutter_save.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/gr/font.h"
#include "ksdk/sound/sound.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/timer.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/weapon.h"
#include "g_solid/decal.h"
#include "g_solid/gsolid.h"
#include "g_solid/room.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_save.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_fs.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"

namespace {

SaveImage image;

// A field inside an object names its owner: an owner deleted before the
// fix-ups are resolved (a restore deletes objects) is skipped, never written.
struct UidFixup {
	int uid;
	int *field;
	int owner;
	const Object *owner_ptr;
};
UidFixup fixups[SAVE_MAX_UID_FIXUPS];
int num_fixups = 0;

} // namespace

SaveImage *sr_image()
{
	return &image;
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
	return float_to_s16_saturated(value * 32.0f);
}
float sr_unpack_x32(int16_t value)
{
	return value / 32.0f;
}
int16_t sr_pack_x8(float value)
{
	return float_to_s16_saturated(value * 8.0f);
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
	fixups[num_fixups++] = {uid, handle_field, -1, nullptr};
	return true;
}

namespace {

void add_owned_fixup(int uid, int *field, const Object *owner)
{
	if (sr_add_uid_fixup(uid, field))
		fixups[num_fixups - 1].owner = owner->handle, fixups[num_fixups - 1].owner_ptr = owner;
}

} // namespace

namespace {

void resolve_fixups()
{
	for (int i = 0; i < num_fixups; i++) {
		if (fixups[i].owner_ptr && obj_from_handle(fixups[i].owner) != fixups[i].owner_ptr)
			continue;
		Object *o = fixups[i].uid == -1 ? nullptr : obj_find_by_uid(fixups[i].uid);
		*fixups[i].field = o ? o->handle : -1;
	}
}

} // namespace

void sr_resolve_uid_fixups()
{
	resolve_fixups();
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

namespace {
SavePonrEntry ponr[SAVE_MAX_PONR_ENTRIES];
int ponr_count = 0;
} // namespace

namespace {

void read_level_name(TableParser &tp, char out[32])
{
	parse_read_delimited_string(tp, out, 32, '"', '"');
}

} // namespace

void sr_ponr_read(TableParser &tp)
{
	ponr_count = 0;
	parse_required_string(tp, "#Bramblecort PONR");
	while (!parse_optional_string(tp, "#End")) {
		// The table's room and an entry's four names are all the drop rule
		// has: a longer table or list stops here instead of overrunning them.
		if (ponr_count >= SAVE_MAX_PONR_ENTRIES)
			parse_error(tp, "\"#End\" (the table holds at most 76 levels)");
		SavePonrEntry &e = ponr[ponr_count];
		e = SavePonrEntry{};
		parse_required_string(tp, "$Level:");
		read_level_name(tp, e.level);
		parse_required_string(tp, "$Levels to save:");
		const int count = parse_read_int(tp);
		if (count < 0 || count > SAVE_MAX_LEVELS)
			parse_error(tp, "0 to 4 levels to save");
		for (int k = 0; k < count; k++) {
			parse_required_string(tp, "+Save:");
			read_level_name(tp, e.keep[k]);
		}
		e.count = count;
		ponr_count++;
	}
}

void sr_ponr_load()
{
	ponr_count = 0;
	TableParser tp;
	if (parse_open(tp, "ponr.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error("gamesrc/save_restore/sr", __LINE__, "Unable to open ponr.tbl");
	sr_ponr_read(tp);
}

int sr_remove_stale_temp_files()
{
	const char *folder = game_save_folder();
	const int removed = folder[0] ? plat_fs_remove_stale_replacements(folder, ".svl") : 0;
	if (removed > 0)
		console_printf("Removed %d unfinished save file%s from %s\n", removed, removed == 1 ? "" : "s", folder);
	return removed;
}

void sr_ponr_clear()
{
	ponr_count = 0;
}

int sr_ponr_count()
{
	return ponr_count;
}

const SavePonrEntry *sr_ponr_find(const char *level)
{
	for (int i = 0; i < ponr_count; i++)
		if (cstr_equal_nocase(ponr[i].level, level))
			return &ponr[i];
	return nullptr;
}

bool sr_ponr_add(const SavePonrEntry &entry)
{
	if (ponr_count >= SAVE_MAX_PONR_ENTRIES)
		return false;
	ponr[ponr_count] = entry;
	ponr[ponr_count].count = std::clamp(entry.count, 0, 4);
	ponr_count++;
	return true;
}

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
	for (int i = 0; i < b.n_items; i++)
		if (!item_save_record_valid(b.items[i]))
			return fail(reason, "an item record is damaged");
	for (int i = 0; i < b.n_corpses; i++)
		if (!corpse_save_record_valid(b.corpses[i]))
			return fail(reason, "a corpse record is damaged");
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

namespace {

// The loaded level's own bounding box, as its file made it: noted when the
// level's saved state is applied (every load), before a save's box replaces it.
struct OwnBox {
	std::string level;
	Vector3 min, max;
} own_box;
bool own_box_known = false;

void note_own_box()
{
	own_box_known = level_globals.solid != nullptr;
	if (!own_box_known)
		return;
	own_box.level = level_globals.level_filename.c_str();
	own_box.min = level_globals.solid->box_min;
	own_box.max = level_globals.solid->box_max;
}

// The running level's own box: the one noted at its load, else (a level
// nobody restored) its solid's.
bool running_level_box(Vector3 *mn, Vector3 *mx)
{
	if (!level_globals.solid)
		return false;
	if (own_box_known && cstr_equal_nocase(own_box.level.c_str(), level_globals.level_filename.c_str())) {
		*mn = own_box.min;
		*mx = own_box.max;
	} else {
		*mn = level_globals.solid->box_min;
		*mx = level_globals.solid->box_max;
	}
	return true;
}

// The level a save names can be loaded: a bare name of the game's data that
// the file system finds. Looked at before anything of the running game goes.
bool level_can_be_found(const char *name, std::string *reason)
{
	if (!file_name_is_safe(name))
		return fail(reason, "its level's name leads outside the game's data");
	FileHandle where;
	if (!file_locate(&where, name, PATH_TYPE_SEARCH_ALL)) {
		if (reason)
			*reason = std::string("its level ") + name + " cannot be found";
		return false;
	}
	return true;
}

} // namespace

void sr_clear_image()
{
	std::memset(&image, 0, sizeof image);
	// A new game has no running level whose own box was noted.
	own_box_known = false;
}

bool sr_check_block_fits_level(const SaveLevelBlock &b, const Vector3 &own_min, const Vector3 &own_max,
			       GSolid *solid, std::string *reason)
{
	// The box was the level's own when saved, and craters only ever widen it.
	constexpr float slack = 0.001f;
	const float reach = (own_max - own_min).length();
	for (int k = 0; k < 3; k++) {
		if (!(b.box_min[k] <= own_min[k] + slack && b.box_max[k] >= own_max[k] - slack))
			return fail(reason, "its bounding box does not hold the level's");
		if (!(b.box_min[k] >= own_min[k] - reach && b.box_max[k] <= own_max[k] + reach))
			return fail(reason, "its bounding box reaches far beyond the level's");
	}
	const uint8_t *r = entity_save_find(b.entities, b.n_entities, OBJ_UID_LOCAL_PLAYER);
	if (!solid || !r || b.n_craters > 0)
		return true;
	uint16_t packed[3];
	std::memcpy(packed, r + 12, sizeof packed);
	Vector3 pos;
	sr_unpack_pos(b.box_min, b.box_max, packed, &pos);
	if (!gsolid_find_room(solid, nullptr, pos, pos))
		return fail(reason, "the player's body stands in no room of the level");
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

// ---- Level blocks ----

namespace {

// Set while the current level is stored at a level change: goals then stay
// out of the block, so they travel only in save files.
bool storing_at_exit = false;

void copy_name(char *out, size_t size, const char *name)
{
	snprintf(out, size, "%s", name ? name : "");
}

void surplus(int total, int capacity, const char *what)
{
	if (total > capacity)
		console_printf("Save: %d %s do not fit; the first %d are kept\n", total, what, capacity);
}

void put_common(SaveEventRecord &r, const Event *e)
{
	r.uid = e->uid;
	r.delay_x32 = sr_pack_x32(e->delay);
	r.pending_on = e->pending_on ? 1 : 0;
	r.pad7 = 0;
	r.delay_timer = sr_pack_timestamp(e->delay_timer);
	r.activator_uid = obj_handle_to_uid(e->activator);
	r.source_uid = obj_handle_to_uid(e->source);
}

void apply_common(const SaveEventRecord &r, Event *e)
{
	e->delay = sr_unpack_x32(r.delay_x32);
	e->pending_on = r.pending_on != 0;
	sr_unpack_timestamp(&e->delay_timer, r.delay_timer);
	add_owned_fixup(r.activator_uid, &e->activator, e);
	add_owned_fixup(r.source_uid, &e->source, e);
}

// Walks the event list and writes a record for each event of the type, at
// most capacity of them; the surplus is named on the console.
template <class Record, class Own>
uint8_t fill_events(Record *records, int capacity, int type, const char *what, Own own)
{
	int n = 0, total = 0;
	const PtrArray &list = event_list();
	for (int i = 0; i < list.size(); i++) {
		const Event *e = (const Event *)list.data[i];
		if (e->event_type != type)
			continue;
		total++;
		if (n >= capacity)
			continue;
		Record &r = records[n++];
		std::memset(&r, 0, sizeof r);
		put_common(r.common, e);
		own(r, e);
	}
	surplus(total, capacity, what);
	return (uint8_t)n;
}

// Every live event of the type takes its record; one without a record had
// been deleted before the save and goes again.
template <class Record, class Own>
void apply_events(const Record *records, int count, int type, Own own)
{
	const PtrArray &list = event_list();
	for (int i = 0; i < list.size(); i++) {
		Event *e = (Event *)list.data[i];
		if (e->event_type != type || (e->flags & OF_DELETE))
			continue;
		const Record *found = nullptr;
		for (int k = 0; k < count && !found; k++)
			if (records[k].common.uid == e->uid)
				found = &records[k];
		if (!found) {
			obj_flag_for_deletion(e);
			continue;
		}
		apply_common(found->common, e);
		own(*found, e);
	}
}

bool is_own_section_type(int type)
{
	return type == EVENT_WHEN_DEAD || type == EVENT_CYCLIC_TIMER || type == EVENT_MAKE_INVULNERABLE ||
	       type == EVENT_GOAL_CREATE || type == EVENT_ALARM_SIREN;
}

void level_box(Vector3 *mn, Vector3 *mx)
{
	if (level_globals.solid) {
		*mn = level_globals.solid->box_min;
		*mx = level_globals.solid->box_max;
	} else {
		*mn = *mx = Vector3{0, 0, 0};
	}
}

// Marks laid while playing: permanent decals come from the level file again
// and carried ones travel with the player, so neither is kept; nor is one
// whose bitmap cannot be loaded again by name.
uint8_t fill_decals(SaveDecalRecord *records)
{
	Decal *d;
	int live;
	decal_get_list(&d, &live);
	int n = 0, total = 0;
	for (int i = 0; i < live && d; i++, d = d->next) {
		if (d->flags & (DECAL_PERMANENT | DECAL_CARRIED) || d->bitmap <= 0)
			continue;
		const char *name = bm_get_filename(d->bitmap);
		if (!name || !name[0])
			continue;
		if (++total > SAVE_MAX_DECALS)
			continue;
		SaveDecalRecord &r = records[n++];
		std::memset(&r, 0, sizeof r);
		r.pos = d->pos;
		r.orient = d->orient;
		r.extents = d->extents;
		copy_name(r.bitmap, sizeof r.bitmap, name);
		r.alpha_flags = d->alpha | (d->flags << 8);
		r.tiling = d->tiling;
	}
	surplus(total, SAVE_MAX_DECALS, "decals");
	return (uint8_t)n;
}

bool finite_matrix(const Matrix3 &m)
{
	return finite(m.rvec) && finite(m.uvec) && finite(m.fvec);
}

void apply_decals(const SaveDecalRecord *records, int count)
{
	for (int i = 0; i < count; i++) {
		const SaveDecalRecord &r = records[i];
		char name[sizeof r.bitmap + 1];
		copy_name(name, sizeof name, r.bitmap);
		if (!name[0])
			continue;
		// A swapped file's numbers must not reach the clipping as NaN.
		if (!finite(r.pos) || !finite(r.extents) || !finite_matrix(r.orient) || !std::isfinite(r.tiling))
			continue;
		// Nor its names the bitmap loader's fatal ends: a kind of picture it
		// does not know, or a PCX file that is not there.
		const int type = bm_get_type(name);
		FileHandle where;
		if (bm_find(name) == -1 && (type == BM_TYPE_NONE || type == BM_TYPE_USER ||
					    (type == BM_TYPE_PCX && !file_locate(&where, name, PATH_TYPE_SEARCH_ALL)))) {
			console_printf("Restore: a decal's bitmap \"%s\" cannot be loaded; the decal is dropped\n", name);
			continue;
		}
		DecalInfo info;
		info.pos = r.pos;
		info.orient = r.orient;
		info.extents = r.extents;
		info.bitmap = bm_load(name, -1, 1);
		info.alpha = (uint8_t)(r.alpha_flags & 0xff);
		info.flags = (uint32_t)((int32_t)r.alpha_flags >> 8);
		info.tiling = r.tiling;
		info.solid = level_globals.solid;
		info.room = level_globals.solid ? gsolid_find_room(level_globals.solid, nullptr, r.pos, r.pos) : nullptr;
		decal_create(&info);
	}
}

} // namespace

void sr_fill_level_block(SaveLevelBlock *b)
{
	b->n_goal_create = fill_events(b->goal_create, SAVE_MAX_GOAL_CREATE, EVENT_GOAL_CREATE, "Goal_Create events",
				       [](SaveGoalCreateRecord &r, const Event *e) {
					       r.value = static_cast<const EventGoalCreate *>(e)->value;
				       });
	b->n_alarm_siren = fill_events(b->alarm_siren, SAVE_MAX_ALARM_SIREN, EVENT_ALARM_SIREN, "Alarm_Siren events",
				       [](SaveEventByteRecord &r, const Event *e) {
					       r.flag = static_cast<const EventAlarmSiren *>(e)->on;
				       });
	b->n_when_dead = fill_events(b->when_dead, SAVE_MAX_WHEN_DEAD, EVENT_WHEN_DEAD, "When_Dead events",
				     [](SaveEventByteRecord &r, const Event *e) {
					     r.flag = static_cast<const EventWhenDead *>(e)->fired;
				     });
	b->n_cyclic_timer = fill_events(b->cyclic_timer, SAVE_MAX_CYCLIC_TIMER, EVENT_CYCLIC_TIMER,
					"Cyclic_Timer events", [](SaveCyclicTimerRecord &r, const Event *e) {
						const auto *c = static_cast<const EventCyclicTimer *>(e);
						r.running = c->running;
						r.fire_timer = sr_pack_timestamp(c->fire_timer);
						r.count = c->count;
					});
	b->n_make_invuln = fill_events(b->make_invuln, SAVE_MAX_MAKE_INVULN, EVENT_MAKE_INVULNERABLE,
				       "Make_Invulnerable events", [](SaveMakeInvulnRecord &r, const Event *e) {
					       r.end_timer = sr_pack_timestamp(
						       static_cast<const EventMakeInvulnerable *>(e)->end_timer);
				       });
	{
		int n = 0, total = 0;
		const PtrArray &list = event_list();
		for (int i = 0; i < list.size(); i++) {
			const Event *e = (const Event *)list.data[i];
			if (is_own_section_type(e->event_type) || !e->delay_timer.valid())
				continue;
			if (++total <= SAVE_MAX_DELAYED_EVENTS)
				put_common(b->delayed_events[n++], e);
		}
		surplus(total, SAVE_MAX_DELAYED_EVENTS, "delayed events");
		b->n_delayed_events = (uint8_t)n;
	}
	// Goals: only names that fit the record with their terminator.
	{
		int n = 0;
		if (!storing_at_exit)
			for (int i = 0; i < goal_count(); i++) {
				const Goal *g = goal_at(i);
				if (g->name.length() >= 16)
					continue;
				if (n == SAVE_MAX_GOALS) {
					console_printf("Save: more than %d goals; \"%s\" and later ones are not kept\n",
						       SAVE_MAX_GOALS, g->name.c_str());
					break;
				}
				SaveGoalRecord &r = b->goals[n++];
				std::memset(&r, 0, sizeof r);
				copy_name(r.name, sizeof r.name, g->name.c_str());
				r.value = g->value;
			}
		b->n_goals = (uint8_t)n;
	}
	const int deleted = std::min(event_deleted_count(), SAVE_MAX_DELETED_EVENTS);
	for (int i = 0; i < deleted; i++)
		b->deleted_event_uids[i] = event_deleted_uids()[i];
	b->n_deleted_events = (uint8_t)deleted;
	b->n_bolts = (uint8_t)bolt_save_all(b->bolts, SAVE_MAX_BOLTS);
	b->n_clutter = (uint16_t)clutter_save_all(b->clutter, SAVE_MAX_CLUTTER);
	level_save_push_regions(b->push_regions, SAVE_MAX_PUSH_REGIONS, &b->n_push_regions);
	b->n_movers = (uint8_t)mover_save_all(b->movers, SAVE_MAX_MOVERS);
	gib_save_smears(b->smears, &b->n_smears);
	item_save_all(b->items, SAVE_MAX_ITEMS, &b->n_items);
	corpse_save_all(b->corpses, &b->n_corpses);
	b->n_decals = fill_decals(b->decals);
	b->n_glass = (uint8_t)glass_save(b->glass_uids, SAVE_MAX_GLASS);

	Vector3 mn, mx;
	level_box(&mn, &mx);
	{
		int n = 0;
		for (Trigger *t = trigger_first(); t; t = trigger_next(t)) {
			if (n == SAVE_MAX_TRIGGERS) {
				surplus(trigger_count(), SAVE_MAX_TRIGGERS, "triggers");
				break;
			}
			SaveTriggerRecord &r = b->triggers[n++];
			std::memset(&r, 0, sizeof r);
			r.uid = (uint32_t)t->uid;
			sr_pack_pos(mn, mx, t->pos, r.pos);
			r.use_count = t->use_count;
			r.last_fire_time = t->last_fire_time;
			r.flags = t->trigger_flags;
			r.activator_uid = obj_handle_to_uid(t->pending_activator);
			r.switch_back_timer = sr_pack_timestamp(t->switch_back_timer);
			r.hold_timer = sr_pack_timestamp(t->hold_timer);
		}
		b->n_triggers = (uint8_t)n;
	}
	entity_save_all(b->entities, &b->n_entities, b->entity_uids, &b->n_entity_uids);
	weapon_save_live(&b->weapons[0][0], &b->n_weapons);
	static uint8_t craters[DELVEX_SAVE_BLOCK_BYTES];
	delvex_save_craters(craters);
	b->n_craters = craters[0];
	std::memcpy(b->craters, craters + 1, sizeof b->craters);
	b->box_min = mn;
	b->box_max = mx;
}

void sr_apply_level_block(const SaveLevelBlock *b)
{
	sr_clear_uid_fixups();
	apply_events(b->goal_create, b->n_goal_create, EVENT_GOAL_CREATE,
		     [](const SaveGoalCreateRecord &r, Event *e) { static_cast<EventGoalCreate *>(e)->value = r.value; });
	apply_events(b->alarm_siren, b->n_alarm_siren, EVENT_ALARM_SIREN,
		     [](const SaveEventByteRecord &r, Event *e) { static_cast<EventAlarmSiren *>(e)->on = r.flag != 0; });
	apply_events(b->when_dead, b->n_when_dead, EVENT_WHEN_DEAD, [](const SaveEventByteRecord &r, Event *e) {
		static_cast<EventWhenDead *>(e)->fired = r.flag != 0;
	});
	apply_events(b->cyclic_timer, b->n_cyclic_timer, EVENT_CYCLIC_TIMER, [](const SaveCyclicTimerRecord &r, Event *e) {
		auto *c = static_cast<EventCyclicTimer *>(e);
		c->running = r.running != 0;
		sr_unpack_timestamp(&c->fire_timer, r.fire_timer);
		c->count = r.count;
	});
	apply_events(b->make_invuln, b->n_make_invuln, EVENT_MAKE_INVULNERABLE,
		     [](const SaveMakeInvulnRecord &r, Event *e) {
			     sr_unpack_timestamp(&static_cast<EventMakeInvulnerable *>(e)->end_timer, r.end_timer);
		     });
	for (int i = 0; i < b->n_delayed_events; i++)
		if (Event *e = event_find_by_uid(b->delayed_events[i].uid))
			apply_common(b->delayed_events[i], e);
	for (int i = 0; i < b->n_goals; i++) {
		char name[17];
		copy_name(name, sizeof name, b->goals[i].name);
		if (!name[0])
			continue;
		if (Goal *g = goal_find(name))
			g->value = b->goals[i].value;
		else
			goal_create(name, 0, b->goals[i].value);
	}
	// Only events: the list names deleted events, and a swapped file must not
	// delete the player or anything else through it.
	for (int i = 0; i < b->n_deleted_events; i++)
		if (Event *e = event_find_by_uid(b->deleted_event_uids[i]))
			obj_delete(e);

	entity_restore_all(b->entities, b->n_entities, b->entity_uids, b->n_entity_uids);
	gib_level_reset();
	if (!gib_restore_smears(b->smears, b->n_smears))
		console_printf("Saved blood pools refused\n");
	item_restore_all(b->items, b->n_items);
	clutter_restore_all(b->clutter, std::min<int>(b->n_clutter, SAVE_MAX_CLUTTER));
	bolt_restore_all(b->bolts, std::min<int>(b->n_bolts, SAVE_MAX_BOLTS));
	corpse_restore_all(b->corpses, b->n_corpses);

	mover_restore_all(b->movers, std::min<int>(b->n_movers, SAVE_MAX_MOVERS));
	level_restore_push_regions(b->push_regions, std::min<int>(b->n_push_regions, SAVE_MAX_PUSH_REGIONS));
	glass_restore(b->glass_uids, std::min<int>(b->n_glass, SAVE_MAX_GLASS));

	const bool l19s3 = cstr_equal_nocase(level_globals.level_filename.c_str(), "L19S3.bcl");
	bool l19s3_record = false;
	for (int k = 0; k < b->n_triggers; k++)
		l19s3_record |= b->triggers[k].uid == 12183;
	for (Trigger *t = trigger_first(); t; t = trigger_next(t)) {
		const SaveTriggerRecord *r = nullptr;
		for (int k = 0; k < b->n_triggers && !r; k++)
			if ((int)b->triggers[k].uid == t->uid)
				r = &b->triggers[k];
		if (!r) {
			obj_flag_for_deletion(t);
			continue;
		}
		Vector3 p;
		sr_unpack_pos(b->box_min, b->box_max, r->pos, &p);
		t->pos = t->physics.pos = t->physics.next_pos = p;
		t->use_count = r->use_count;
		t->last_fire_time = r->last_fire_time;
		t->trigger_flags = r->flags;
		add_owned_fixup(r->activator_uid, &t->pending_activator, t);
		sr_unpack_timestamp(&t->switch_back_timer, r->switch_back_timer);
		sr_unpack_timestamp(&t->hold_timer, r->hold_timer);
	}
	// That level's trigger 12183 opens two doors and is used up with the
	// doors open: without its record the doors must be put where it left them.
	if (l19s3 && !l19s3_record) {
		for (int uid : {9295, 9298}) {
			Mover *m = mover_find_by_keyframe_uid(uid);
			if (!m || m->desc.keyframes.size() < 2)
				continue;
			m->pos = m->physics.pos = m->physics.next_pos = m->desc.keyframes[1]->pos;
			m->target_keyframe = -1;
			m->current_keyframe = 1;
			m->mover_flags |= MF_WAITING;
		}
		mover_move_members(1);
	}
	apply_decals(b->decals, b->n_decals);
	weapon_restore_live(&b->weapons[0][0], (int)sizeof b->weapons, b->n_weapons);
	level_globals.level_time = b->level_time;
}

// ---- The image: store at exit, save, restore ----

namespace {

int find_level(const SaveHeader &h, const char *name)
{
	for (int i = 0; i < h.level_count && i < SAVE_MAX_LEVELS; i++)
		if (cstr_equal_nocase(h.level_names[i], name))
			return i;
	return -1;
}

void start_header(SaveHeader &h)
{
	if (h.level_count != 0)
		return;
	h.header_size = SAVE_HEADER_BYTES;
	h.version = SAVE_VERSION;
	h.current_index = -1;
}

// Four levels stored and the current one not among them: one must go. The
// point-of-no-return table names the levels to keep; without an entry for
// the current level the oldest stored level goes, so the current level can
// always be stored.
void drop_level(SaveImage &img, const char *current)
{
	SaveHeader &h = img.header;
	if (h.level_count < SAVE_MAX_LEVELS || find_level(h, current) >= 0)
		return;
	int drop = 0;
	if (const SavePonrEntry *e = sr_ponr_find(current)) {
		drop = -1;
		for (int i = 0; i < h.level_count && drop < 0; i++) {
			bool kept = false;
			for (int k = 0; k < e->count; k++)
				kept |= cstr_equal_nocase(e->keep[k], h.level_names[i]);
			if (!kept)
				drop = i;
		}
		if (drop < 0)
			drop = 0;
	}
	for (int i = drop; i + 1 < h.level_count; i++) {
		std::memcpy(h.level_names[i], h.level_names[i + 1], 32);
		std::memcpy(&img.blocks[i], &img.blocks[i + 1], sizeof img.blocks[i]);
	}
	h.level_count--;
	std::memset(h.level_names[h.level_count], 0, 32);
	if (h.current_index >= h.level_count)
		h.current_index = -1;
}

// Finds or appends the current level and writes its block afresh.
int store_current(SaveImage &img)
{
	SaveHeader &h = img.header;
	start_header(h);
	const char *name = level_globals.level_filename.c_str();
	drop_level(img, name);
	int idx = find_level(h, name);
	if (idx < 0) {
		idx = h.level_count++;
		std::memset(h.level_names[idx], 0, 32);
		copy_name(h.level_names[idx], 32, name);
	}
	h.current_index = idx;
	SaveLevelBlock &b = img.blocks[idx];
	std::memset(b.level_name, 0, sizeof b.level_name);
	copy_name(b.level_name, sizeof b.level_name, h.level_names[idx]);
	b.block_size = SAVE_BLOCK_BYTES;
	b.level_time = level_globals.level_time;
	sr_fill_level_block(&b);
	return idx;
}

SaveImage file_image;

} // namespace

void sr_store_level_on_exit(Player *)
{
	// Only for this store: a block filled for any other reason keeps its goals.
	storing_at_exit = true;
	store_current(image);
	storing_at_exit = false;
	image.header.countdown = level_globals.countdown;
	image.header.music[0] = 0;
}

void sr_write_player(PlayerSaveRecord *r, const Player *player)
{
	std::memset(r, 0, sizeof *r);
	r->vehicle_uid = -1;
	r->view_object_uid = -1;
	const Object *e = obj_from_handle(player->entity_handle);
	r->entity_uid = e ? e->uid : -1;
	if (e && e->type == OBJ_TYPE_ENTITY && entity_in_vehicle(static_cast<const Entity *>(e)))
		r->vehicle_uid = obj_handle_to_uid(e->host_handle);
	r->view_rect[0] = (int16_t)player->view_x;
	r->view_rect[1] = (int16_t)player->view_y;
	r->view_rect[2] = (int16_t)player->view_w;
	r->view_rect[3] = (int16_t)player->view_h;
	r->fov = player->fov;
	copy_name(r->name, sizeof r->name, player->name.c_str());
	r->state_flags = (uint16_t)(player->flags & 0xffff);
	r->entity_class = (uint8_t)player->entity_class;
	for (int i = 0; i < 32; i++)
		if (player->items[i])
			r->item_bits |= 1u << i;
	r->fpgun_orient = player->fpgun_view_orient;
	r->fpgun_pos = player->fpgun_view_pos;
	for (int i = 0; i < 32 && i < WEAPON_PREF_POSITIONS; i++)
		r->weapon_order[i] = (uint8_t)weapon_pref_table[i];
	r->difficulty = (uint8_t)std::clamp(game_get_difficulty(), 0, 3);
	if (player->charge_ready)
		r->flags |= SAVE_PLAYER_CHARGE_READY;
	if (player_is_undercover()) {
		r->flags |= SAVE_PLAYER_UNDERCOVER;
		if (player_disguise_kind() != 0)
			r->flags |= SAVE_PLAYER_DISGUISE;
	}
}

bool sr_read_player(const PlayerSaveRecord *r, Player *player, const uint8_t *entity_record)
{
	if (!player || !r)
		return false;
	if (gamestate_current() == GS_STORE_AND_LOAD_LEVEL)
		return true;
	Entity *e = nullptr;
	if (entity_record) {
		// The saved player entity comes back where it was, as a fresh entity of
		// the saved class, then takes the rest of its record.
		Matrix3 orient;
		Vector3 pos;
		obj_save_read_pose(entity_record, &orient, &pos);
		// Flagged, not freed: fields of the old body may still wait for their
		// uid fix-ups.
		if (Object *old = obj_from_handle(player->entity_handle))
			obj_flag_for_deletion(old);
		player->entity_handle = -1;
		const int cls = r->entity_class < num_entity_classes ? r->entity_class : player->entity_class;
		// A body that cannot be made (the saved place in no room of the
		// level) fails the restore, never the game: the level then gives the
		// player its body at the start.
		e = player_try_spawn_entity(player, cls, &pos, &orient, -1);
		if (!e)
			return false;
		player->entity_class = cls;
		if (r->flags & SAVE_PLAYER_UNDERCOVER) {
			// The disguise swaps the body: the saved state goes onto the new one.
			player_go_undercover((r->flags & SAVE_PLAYER_DISGUISE) ? 1 : 0);
			if (Entity *disguised = entity_from_handle(player->entity_handle))
				e = disguised;
		}
		if (player_is_undercover() && undercover_handgun_weapon_type >= 0)
			e->current_weapon = undercover_handgun_weapon_type;
		entity_restore(e, entity_record);
		e->flags |= OF_PLAYER;
	} else {
		// A file without the player's entity record keeps the entity the
		// level made for the player.
		Object *o = obj_from_handle(player->entity_handle);
		e = o && o->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(o) : nullptr;
	}
	if (e) {
		sr_add_uid_fixup(r->vehicle_uid, &e->host_handle);
		// The vehicle it rides, restored with the level's entities, takes it
		// on again: lamp off, friendly, marked as moved.
		Object *v = r->vehicle_uid == -1 ? nullptr : obj_find_by_uid(r->vehicle_uid);
		Entity *vehicle = v && v->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(v) : nullptr;
		if (vehicle && vehicle != e) {
			entity_headlamp_off(vehicle);
			// Back into its seat: one still held by a body that is gone is free.
			for (int i = 0; i < vehicle->num_seats; i++) {
				EntitySeat &seat = vehicle->seats[i];
				const Object *rider = obj_from_handle(seat.rider);
				if (seat.point == e->host_prop && (!rider || (rider->flags & OF_DELETE)))
					seat.rider = -1;
			}
			entity_attach_rider(vehicle, e->handle, e->host_prop);
			vehicle->entity_flags = (vehicle->entity_flags | 0x10000u) & ~0x20000u;
			obj_set_friendliness(vehicle, 1);
			player_seat_eye_limits(vehicle, e);
			// Awake, so that it drives off at once and finds its room again.
			if (entity_is_ground_vehicle(vehicle))
				obj_mark_moved(vehicle);
		}
	}
	char name[sizeof r->name + 1];
	copy_name(name, sizeof name, r->name);
	if (name[0])
		player->name = name;
	player->flags = (player->flags & 0xffff0000u) | (r->state_flags & ~0x8u);
	for (int i = 0; i < 32; i++)
		player->items[i] = (r->item_bits >> i) & 1;
	for (int i = 0; i < 32 && i < WEAPON_PREF_POSITIONS; i++)
		weapon_pref_table[i] = sr_unpack_weapon_order(r->weapon_order[i]);
	player->fpgun_view_orient = r->fpgun_orient;
	player->fpgun_view_pos = r->fpgun_pos;
	player->charge_ready = (r->flags & SAVE_PLAYER_CHARGE_READY) ? 1 : 0;
	// A charge saved without one ready to throw means the detonator was in hand.
	if (e && e->current_weapon >= 0 && e->current_weapon == remote_charge_weapon_type &&
	    !(r->flags & SAVE_PLAYER_CHARGE_READY) && remote_charge_detonator_weapon_type >= 0)
		e->current_weapon = remote_charge_detonator_weapon_type;
	// (A body made without a class has no spheres to place.)
	if (e && e->info) {
		entity_update_collision_spheres(e);
		if (e->entity_flags & EF_CROUCHING) {
			entity_crouch(e);
			player->crouched = 1;
		}
	}
	return true;
}

bool sr_save_game(const char *filename, Player *player)
{
	if (!filename || !filename[0] || !player || !obj_from_handle(player->entity_handle))
		return false;
	// The whole file is composed first and written once through a stream that
	// replaces the old file only after every byte (synced) is down: a save that
	// stops half-way leaves the previous file as it was.
	std::memcpy(&file_image, &image, sizeof file_image);
	SaveHeader &h = file_image.header;
	sr_write_player(&h.player, player);
	const int idx = store_current(file_image);
	std::memset(h.display_name, 0, sizeof h.display_name);
	copy_name(h.display_name, sizeof h.display_name, level_globals.level_name.c_str());
	h.play_time = level_globals.play_time;
	h.countdown = level_globals.countdown;
	h.current_index = idx;
	// The music that plays now starts again when the save is loaded.
	std::memset(h.music, 0, sizeof h.music);
	if (const SoundEntry *m = music_get_current() >= 0 ? snd_lib_get_entry(music_get_current()) : nullptr)
		copy_name(h.music, sizeof h.music, m->name);

	FILE *f = plat_fs_open(filename, "wb");
	if (!f) {
		std::string folder(filename);
		const size_t slash = folder.find_last_of('/');
		if (slash != std::string::npos && slash > 0) {
			folder.resize(slash);
			if (!plat_fs_make_dirs(folder.c_str())) {
				console_printf("Save: the folder %s cannot be made\n", folder.c_str());
				popup_open(*xstr_get(nullptr, 6), *xstr_get(nullptr, 707), nullptr, 0);
				return false;
			}
			f = plat_fs_open(filename, "wb");
		}
		if (!f)
			return false;
	}
	const bool wrote = fwrite(&file_image, sizeof file_image, 1, f) == 1;
	const bool closed = fclose(f) == 0;
	if (!wrote || !closed) {
		console_printf("Save: %s could not be written; the previous file is kept\n", filename);
		return false;
	}
	game_set_last_save_name(filename);
	return true;
}

bool sr_restore_level(const char *save_filename, Player *player)
{
	note_own_box();
	const char *level = level_globals.level_filename.c_str();
	const bool from_file = save_filename && save_filename[0] && !cstr_equal_nocase(save_filename, "auto.svl");
	int idx;
	if (from_file) {
		// Read and checked in a scratch image: a file that fails changes nothing.
		std::string reason;
		if (!sr_load_save_file(save_filename, &file_image, &reason)) {
			console_printf("Save file %s refused: %s\n", save_filename, reason.c_str());
			return false;
		}
		idx = file_image.header.current_index;
		if (!cstr_equal_nocase(file_image.header.level_names[idx], level)) {
			console_printf("Save file %s refused: its current level is not %s\n", save_filename, level);
			return false;
		}
		if (own_box_known && !sr_check_block_fits_level(file_image.blocks[idx], own_box.min, own_box.max,
								level_globals.solid, &reason)) {
			console_printf("Save file %s refused: %s\n", save_filename, reason.c_str());
			return false;
		}
		std::memcpy(&image, &file_image, sizeof image);
	} else {
		idx = find_level(image.header, level);
		if (idx < 0)
			return false;
	}
	const SaveLevelBlock &b = image.blocks[idx];

	timestamp_pause_game_clock();
	static uint8_t craters[DELVEX_SAVE_BLOCK_BYTES];
	craters[0] = b.n_craters;
	std::memcpy(craters + 1, b.craters, sizeof b.craters);
	if (delvex_restore_craters(craters))
		delvex_replay_craters();
	if (level_globals.solid) {
		level_globals.solid->box_min = b.box_min;
		level_globals.solid->box_max = b.box_max;
	}
	sr_apply_level_block(&b);
	bool ok = true;
	if (gamestate_current() == GS_STORE_AND_LOAD_LEVEL) {
		sr_resolve_uid_fixups();
	} else {
		// The list is kept: every handle that names the player's body (a
		// guard's target, a rider's host) is resolved again below, once the
		// body has been made anew; resolved only now, it would name the old
		// body, which goes away with the next object pass.
		resolve_fixups();
		const SaveHeader &h = image.header;
		const uint8_t *record = entity_save_find(b.entities, b.n_entities, OBJ_UID_LOCAL_PLAYER);
		ok = sr_read_player(&h.player, player, record);
		if (ok) {
			sr_resolve_uid_fixups();
			Object *pe = obj_find_by_uid(OBJ_UID_LOCAL_PLAYER);
			if (pe && pe->type == OBJ_TYPE_ENTITY)
				physics_find_ground(static_cast<Entity *>(pe));
			level_globals.play_time = h.play_time;
			level_globals.countdown = h.countdown;
			game_set_difficulty(h.player.difficulty);
			char music[sizeof h.music + 1];
			copy_name(music, sizeof music, h.music);
			if (music[0] && !gamestate_event_music_playing())
				music_play(music, 1.0f);
		} else {
			console_printf("Restore: the player could not be made again; the level starts fresh\n");
			sr_clear_image();
			sr_clear_uid_fixups();
		}
	}
	trigger_disable_auto_after_restore();
	timestamp_resume_game_clock();
	return ok;
}

// ---- Quick save and quick load ----

namespace {

// The load screen's title heads the popup of a refused quick load.
constexpr int TEXT_LOAD_GAME_TITLE = 986;

bool quick_save_requested = false;
bool quick_load_requested = false;
float notice_fade = 0.0f;

std::string quick_save_path()
{
	return std::string(game_save_folder()) + "quicksav.svl";
}

} // namespace

bool sr_quick_save_allowed()
{
	if (multi_is_active() || !player_local || !obj_from_handle(player_local->entity_handle))
		return false;
	if (player_is_dead(player_local) || !level_is_loaded())
		return false;
	if (level_is_training(level_globals.level_filename.c_str()) || cutscene_is_running())
		return false;
	// A save taken while a character whose death ends the game is dying would
	// load straight into the ending.
	for (Object *o = obj_first(); o; o = obj_next(o)) {
		const uint32_t flags = o->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(o)->entity_flags : 0;
		if ((flags & EF_END_GAME_ON_DEATH) && (flags & EF_DYING))
			return false;
	}
	return true;
}

bool sr_request_quick_save()
{
	if (!sr_quick_save_allowed())
		return false;
	quick_save_requested = true;
	return true;
}

bool sr_request_quick_load()
{
	if (multi_is_active())
		return false;
	quick_load_requested = true;
	return true;
}

void sr_quick_save()
{
	// The notice tells the player the game is saved: a failed save shows none
	// (the console names the failure).
	if (sr_save_game(quick_save_path().c_str(), player_local))
		notice_fade = 1.0f;
}

bool sr_check_quick_load(const char *filename, SaveSummary *summary, std::string *reason)
{
	static SaveImage file;
	if (!sr_load_save_file(filename, &file, reason))
		return false;
	const SaveHeader &h = file.header;
	const char *level = h.level_names[h.current_index];
	if (!level_can_be_found(level, reason))
		return false;
	// A save of the level being played is held against it now, while the game
	// can still go on; one of another level is held against that level once
	// it is loaded.
	Vector3 mn, mx;
	if (level_is_loaded() && cstr_equal_nocase(level, level_globals.level_filename.c_str()) &&
	    running_level_box(&mn, &mx) &&
	    !sr_check_block_fits_level(file.blocks[h.current_index], mn, mx, level_globals.solid, reason))
		return false;
	if (summary) {
		snprintf(summary->level_filename, sizeof summary->level_filename, "%s", level);
		snprintf(summary->display_name, sizeof summary->display_name, "%s", h.display_name);
		summary->play_time = h.play_time;
	}
	return true;
}

void sr_quick_load()
{
	// Everything is checked before the running game is let go: a refused save
	// leaves it as it was, and says why.
	const std::string path = quick_save_path();
	SaveSummary summary;
	std::string reason;
	if (!sr_check_quick_load(path.c_str(), &summary, &reason)) {
		console_printf("Quick load refused: %s: %s\n", path.c_str(), reason.c_str());
		// The player pressed a key and expects a level: say why on screen too.
		popup_open(*xstr_get(nullptr, TEXT_LOAD_GAME_TITLE), reason.c_str(), nullptr, false);
		return;
	}
	level_queue_load(summary.level_filename, path.c_str());
	gamestate_set(GS_LOAD_LEVEL, false);
}

void sr_do_pending()
{
	if (quick_save_requested) {
		quick_save_requested = false;
		sr_quick_save();
	} else if (quick_load_requested) {
		quick_load_requested = false;
		sr_quick_load();
	}
}

void sr_quick_save_notice()
{
	if (notice_fade > 0.0f) {
		const char *text = *xstr_get(nullptr, 967);
		if (font_default() >= 0 && text) {
			gr_set_color(240, 240, 240, (int)(notice_fade * 255.0f));
			font_draw_string(FONT_CENTER_X, gr_screen_height() / 2 - 64, text, font_default(), gr_mode_text);
		}
		notice_fade -= frame_time;
	} else if (quick_load_requested && !sr_read_save_summary(quick_save_path().c_str(), nullptr)) {
		quick_load_requested = false;
	}
}

float sr_quick_save_notice_fade()
{
	return notice_fade;
}

// ---- Travellers ----

namespace {

struct Traveller {
	Object *obj;
	int handle;
	int kind;
	char mesh[32];
};
Traveller travellers[SAVE_MAX_TRAVELLERS];
int num_travellers = 0;

} // namespace

bool sr_record_traveller(Object *obj)
{
	if (!obj || !obj->mesh)
		return false;
	if (num_travellers >= SAVE_MAX_TRAVELLERS) {
		console_printf("Level change: more than %d objects travel; uid %d stays behind without a mesh\n",
			       SAVE_MAX_TRAVELLERS, obj->uid);
		return false;
	}
	Traveller &t = travellers[num_travellers++];
	t.obj = obj;
	t.handle = obj->handle;
	t.kind = kmesh_get_kind(obj->mesh);
	copy_name(t.mesh, sizeof t.mesh, kmesh_get_name(obj->mesh));
	return true;
}

int sr_traveller_count()
{
	return num_travellers;
}

void sr_restore_travellers()
{
	for (int i = 0; i < num_travellers; i++) {
		Traveller &t = travellers[i];
		// One deleted on the way is no longer ours to touch.
		if (obj_from_handle(t.handle) != t.obj)
			continue;
		Object *o = t.obj;
		switch (o->type) {
		case OBJ_TYPE_WEAPON:
			weapon_restore_mesh(static_cast<Weapon *>(o), t.mesh);
			break;
		case OBJ_TYPE_ENTITY:
			entity_set_mesh(static_cast<Entity *>(o), t.mesh);
			break;
		case OBJ_TYPE_ITEM:
			item_load_mesh(static_cast<Item *>(o), t.mesh);
			break;
		case OBJ_TYPE_CLUTTER:
			clutter_load_mesh(static_cast<Clutter *>(o), t.mesh);
			break;
		case OBJ_TYPE_CORPSE:
			corpse_restore_mesh(static_cast<Corpse *>(o), t.mesh);
			break;
		default:
			obj_flag_for_deletion(o);
		}
	}
	num_travellers = 0;
}
