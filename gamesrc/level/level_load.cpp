/*
 * Turns the bytes of a level file into the live level: checks the header, walks the chunk list and
 * hands payloads to readers found through chunk_kinds, then ties the loaded parts together in
 * post_load. level_load fetches the bytes and level_load_memory runs the stages in order, giving
 * up at the first that fails. One Walk carries the file position from the first pass into the
 * second, so the second starts just behind the geometry chunk. Results go into level_globals,
 * while chunk_log and last_header keep a record of the load. Calls that tests replace go through
 * level_load_services.
 */
#include "gamesrc/level/level_load.h"

#include <cmath>
#include <memory>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g_solid/gpool.h"
#include "g_solid/gsolid.h"
#include "g_solid/gsolid_read.h"
#include "g_solid/light.h"
#include "g_solid/lightmap.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_effects.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_mover.h"
#include "gamesrc/level/level_objects.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/anim.h"
#include "ksdk/geom/effect_instance.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/os.h"

namespace {

// The game state that restores a saved game (its level is loaded by state 10's
// sibling); neither resets the play time.
constexpr int GS_RESTORE_GAME = 9;

// The localised text that replaces the one level name that needs it.
constexpr int XSTR_SPECIAL_LEVEL_NAME = 742;

// Emptied when a load starts and appended to by both passes. The first pass stops at the geometry
// and the second starts after it, so the records stay in file order without sorting.
std::vector<LevelChunkRecord> chunk_log;
// Reset at the top of level_read_header and filled field by field, so after a refused header it
// holds what was read up to the refusal.
LevelFileHeader last_header;
// Scratch text for the fields the readers drop.
String scratch_text;

// Has no failure of its own to report: a payload that is too short shows in the stream's error,
// which walk_pass2 checks after the reader returns.
bool read_player_start(DataStream *s)
{
	s->read_vector(&level_globals.player_start_pos, 0, Vector3{0, 0, 0});
	s->read_matrix(&level_globals.player_start_orient, 0, Matrix3{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
	return true;
}

// Every kind of chunk, with the pass that reads it. The first pass reads its
// own kinds itself (the rows of pass 1 have no reader here); the unused kinds
// are skipped.
const LevelChunkKind chunk_kinds[] = {
	{LEVEL_CHUNK_GEOMETRY, 1, nullptr, "geometry"},
	{LEVEL_CHUNK_GEO_REGIONS, 2, level_read_geo_regions, "geo regions"},
	{LEVEL_CHUNK_LIGHTS, 2, level_read_lights_chunk, "lights"},
	{LEVEL_CHUNK_CAMERAS, 2, level_read_cutscene_cameras, "cameras"},
	{LEVEL_CHUNK_AMBIENT_SOUNDS, 2, level_read_ambient_sounds, "ambient sounds"},
	{LEVEL_CHUNK_EVENTS, 2, level_read_events, "events"},
	{LEVEL_CHUNK_RESPAWN_POINTS, 2, level_read_respawn_points, "respawn points"},
	{LEVEL_CHUNK_PROPERTIES, 1, nullptr, "properties"},
	{LEVEL_CHUNK_EMITTERS, 2, level_read_emitters, "particle emitters"},
	{LEVEL_CHUNK_GAS_REGIONS, 2, level_read_gas_regions, "gas regions"},
	{LEVEL_CHUNK_0C00, 2, nullptr, "unused"},
	{LEVEL_CHUNK_CLIMB_REGIONS, 2, level_read_climb_regions, "climb regions"},
	{LEVEL_CHUNK_BOLT_EMITTERS, 2, level_read_bolts, "bolt emitters"},
	{LEVEL_CHUNK_DROP_POINTS, 2, level_read_event_objects, "drop points"},
	{LEVEL_CHUNK_DECALS, 2, level_read_decals, "decals"},
	{LEVEL_CHUNK_PUSH_REGIONS, 2, level_read_push_regions, "push regions"},
	{LEVEL_CHUNK_LIGHTMAPS, 1, nullptr, "lightmaps"},
	{LEVEL_CHUNK_MOVER_BRUSHES, 2, level_read_mover_brushes, "mover brushes"},
	{LEVEL_CHUNK_MOVERS, 2, level_read_moving_groups, "movers"},
	{LEVEL_CHUNK_CUTSCENES, 2, level_read_cutscenes, "cutscenes"},
	{LEVEL_CHUNK_CUTSCENE_NODES, 2, level_read_cutscene_path_nodes, "cutscene path nodes"},
	{LEVEL_CHUNK_CUTSCENE_PATHS, 2, level_read_cutscene_paths, "cutscene paths"},
	{LEVEL_CHUNK_7000, 1, nullptr, "unused"},
	{LEVEL_CHUNK_PRELOAD_CHARACTERS, 1, nullptr, "character preloads"},
	{LEVEL_CHUNK_PRELOAD_ANIMATIONS, 1, nullptr, "animation preloads"},
	{LEVEL_CHUNK_PRELOAD_STATIC_MESHES, 1, nullptr, "static mesh preloads"},
	{LEVEL_CHUNK_PRELOAD_EFFECT_MESHES, 1, nullptr, "effect mesh preloads"},
	{LEVEL_CHUNK_WAYPOINT_LISTS, 2, level_read_waypoint_lists, "waypoint lists"},
	{LEVEL_CHUNK_NAV_POINTS, 2, level_read_nav_points, "navigation points"},
	{LEVEL_CHUNK_ENTITIES, 2, level_read_entities, "entities"},
	{LEVEL_CHUNK_ITEMS, 2, level_read_items, "items"},
	{LEVEL_CHUNK_CLUTTER, 2, level_read_clutter, "clutter"},
	{LEVEL_CHUNK_TRIGGERS, 2, level_read_triggers, "triggers"},
	{LEVEL_CHUNK_PLAYER_START, 2, read_player_start, "player start"},
	{LEVEL_CHUNK_80000, 2, nullptr, "unused"},
	{LEVEL_CHUNK_90000, 2, nullptr, "unused"},
	{LEVEL_CHUNK_LIGHTS_2, 2, level_read_lights_dropped_chunk, "lights of the second kind"},
};

// Does nothing without a buffer, so callers can pass their own error_out through unchecked. A
// longer message is cut to size and still ends in a null.
void set_error(char *out, int size, const char *format, ...)
{
	if (!out || size <= 0)
		return;
	va_list args;
	va_start(args, format);
	vsnprintf(out, (size_t)size, format, args);
	va_end(args);
}

void preload_character(const char *name)
{
	kmesh_preload_character(name);
}

// Unlike the two mesh loaders below, this hands no result back, so the chunk walk goes on whatever
// anim_load finds.
void preload_animation(const char *name)
{
	anim_load(name);
}

bool load_static_mesh(const char *name)
{
	return mesh_load(name) != nullptr;
}

bool load_effect_mesh(const char *name)
{
	return effect_load(name, PATH_TYPE_SEARCH_ALL) != nullptr;
}

// Level data must not reach the bitmap loader's fatal ends.
bool bitmap_loadable(const char *name)
{
	// A bitmap the manager already holds needs no further test, whatever kind its name suggests.
	if (bm_find(name) != -1)
		return true;
	// A PCX name is looked up on disk as well; the other accepted kinds go by the answer of
	// bm_get_type alone.
	const int type = bm_get_type(name);
	FileHandle where;
	if (type == BM_TYPE_NONE || type == BM_TYPE_USER ||
	    (type == BM_TYPE_PCX && !file_locate(&where, name, PATH_TYPE_SEARCH_ALL))) {
		console_printf("Level: the bitmap \"%s\" cannot be loaded\n", name);
		return false;
	}
	return true;
}

int load_bitmap(const char *name)
{
	return bitmap_loadable(name) ? bm_load(name) : -1;
}

int load_animation(const char *name, int *frames)
{
	*frames = 0;
	// The frame count was zeroed first, so a refused name leaves the caller with 0 frames and not
	// an old value.
	if (!bitmap_loadable(name))
		return -1;
	int fps = 0;
	return bm_load_animation_first(name, frames, &fps);
}

void create_directional(const Vector3 *direction, float intensity, float r, float g, float b)
{
	light_create_directional(direction, intensity, r, g, b, 0, 1, 0);
}

bool read_lightmaps(DataStream *stream, char *error, int error_size)
{
	return lightmap_read_all(stream, error, error_size);
}

// Filled by position, so the order must follow the fields of LevelLoadServices. The compiler would
// not notice a swap of two entries with the same signature, such as the static and effect mesh
// loaders.
const LevelLoadServices default_services = {
	gsolid_read,       lightmap_free_all, read_lightmaps,    preload_character, preload_animation,
	load_static_mesh,  load_effect_mesh,  load_bitmap,       light_set_ambient, create_directional,
	load_animation,
};

// Where the walk stands in the file.
struct Walk {
	const uint8_t *data;
	int size;
	// Offset of the next chunk header. It cannot pass size, because read_chunk_header lets a chunk
	// through only when its header and payload both fit in the bytes left.
	int pos;
	int version;
};

// Builds the value byte by byte, low byte first, so neither the alignment of p nor the machine's
// byte order matters: 00 03 00 00 gives 0x300. The casts come before the shifts because a byte of
// 0x80 or more shifted by 24 would overflow an int.
uint32_t get_u32(const uint8_t *p)
{
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// With DAMAGED the message is already written, so the walks only have to return false.
enum class Next { CHUNK, END, DAMAGED };

// The next chunk header: END at the end of the list, DAMAGED (with the error
// written) for a header cut short or a known chunk's size beyond the file. An
// unknown chunk is skipped by its size, so one that runs past the end of the
// file (its header included) ends the list: what a newer writer appended
// there is no part of this level.
Next read_chunk_header(Walk &w, uint32_t *id, uint32_t *size, char *error, int error_size)
{
	int left = w.size - w.pos;
	if (left == 0)
		return Next::END;
	// Stays true when fewer than 4 bytes are left: there is no whole id to look up, so 1 to 3
	// stray bytes count as a header cut short.
	bool known = true;
	if (left >= 4) {
		*id = get_u32(w.data + w.pos);
		// The end marker has no size field.
		if (*id == 0 && w.version >= LEVEL_VERSION_END_CHUNK)
			return Next::END;
		known = level_chunk_kind(*id) != nullptr;
	}
	// With 4 to 7 bytes left there is an id but no whole size. A known id makes that damage, an
	// unknown one ends the list.
	if (left < 8) {
		if (!known)
			return Next::END;
		set_error(error, error_size, "Damaged level file: chunk header at offset %d cut short", w.pos);
		return Next::DAMAGED;
	}
	os_busy_tick();
	*size = get_u32(w.data + w.pos + 4);
	// left is at least 8 here, so the subtraction cannot wrap. Comparing unsigned also refuses
	// sizes above the int range, which keeps the later casts of size to int and the sum of offset,
	// 8 and size in range.
	if (*size > (uint32_t)(left - 8) && !known)
		return Next::END;
	if (*size > (uint32_t)(left - 8)) {
		set_error(error, error_size,
			  "Damaged level file: chunk 0x%X at offset %d: size %u is beyond the end of the file", *id,
			  w.pos, *size);
		return Next::DAMAGED;
	}
	return Next::CHUNK;
}

// A stream over the chunk's payload with the file's version.
void open_payload(const Walk &w, uint32_t size, DataStream *s)
{
	// Skips the 8 bytes of id and size. The stream ends with the payload, so a reader cannot run
	// on into the next chunk.
	s->open_memory(w.data + w.pos + 8, (int)size, nullptr);
	s->set_version(w.version);
}

// The error of a chunk whose reader failed or ran out of payload.
void chunk_damaged(char *error, int error_size, uint32_t id, int offset, const DataStream &s)
{
	// A stream error means the reader ran past its payload. Otherwise the reader itself returned
	// false, for example over a count that cannot fit.
	if (s.error() != 0)
		set_error(error, error_size, "Damaged level file: chunk 0x%X at offset %d ends before its reader is done",
			  id, offset);
	else
		set_error(error, error_size, "Damaged level file: chunk 0x%X at offset %d could not be read", id,
			  offset);
}

// Smallest payload of one preload entry: an empty name and its dropped int.
constexpr int PRELOAD_ENTRY_MIN_BYTES = 2 + 4;

// A preload list: a count, the names, then one dropped int per name. false for
// a count its payload cannot hold.
bool read_preload_list(uint32_t id, DataStream *s, uint32_t payload_size)
{
	int count = s->read_int(0, 0);
	// A negative count is taken as an empty list and not as damage.
	if (count < 0)
		count = 0;
	// Checked before the loop so that a wild count fails at once. With 12 bytes left after the
	// count, 2 entries fit and a count of 3 is refused. The 64-bit product cannot overflow for any
	// int count.
	if ((int64_t)count * PRELOAD_ENTRY_MIN_BYTES > (int64_t)payload_size - s->tell())
		return false;
	for (int i = 0; i < count; i++) {
		char name[260];
		if (id == LEVEL_CHUNK_PRELOAD_CHARACTERS) {
			s->read_string_buf(name, 64, 0, "");
			// Cuts the name at its first dot, so the character is preloaded by its bare name,
			// without an extension.
			if (char *dot = strchr(name, '.'))
				*dot = 0;
			level_load_services.preload_character(name);
		} else if (id == LEVEL_CHUNK_PRELOAD_ANIMATIONS) {
			s->read_string_buf(name, (int)sizeof name, 0, "");
			level_load_services.preload_animation(name);
		} else if (id == LEVEL_CHUNK_PRELOAD_STATIC_MESHES) {
			s->read_string_buf(name, (int)sizeof name, 0, "");
			// Must come before the load: a name cut short by the end of the payload would
			// otherwise end in the fatal mesh error below and not in the damaged-chunk message.
			if (s->error() != 0)
				return false;
			if (!level_load_services.load_static_mesh(name)) {
				char text[400];
				snprintf(text, sizeof text, "Failed to load a K3D specified in the level resource! (%s)",
					 name);
				console_fatal_error("gamesrc/level/level_load", __LINE__, text);
			}
		} else {
			s->read_string_buf(name, (int)sizeof name, 0, "");
			if (s->error() != 0)
				return false;
			if (!level_load_services.load_effect_mesh(name)) {
				char text[400];
				snprintf(text, sizeof text, "Failed to load a KFX specified in the level resource! (%s)",
					 name);
				console_fatal_error("gamesrc/level/level_load", __LINE__, text);
			}
		}
		os_busy_tick();
	}
	// The dropped ints stand together after the names, not beside them. Reading them still
	// matters, because a list that lacks them sets the stream's error and fails the chunk.
	for (int i = 0; i < count; i++)
		s->read_int(0, 0);
	return true;
}

// Whether this machine skips the chunk in the second pass.
bool pass2_skips(uint32_t id, int version)
{
	// Only the reading is skipped: walk_pass2 still logs the chunk as not read and steps over it
	// by its size.
	if ((id == LEVEL_CHUNK_ENTITIES || id == LEVEL_CHUNK_ITEMS) && multi_is_client())
		return true;
	if (id == LEVEL_CHUNK_NAV_POINTS && version < LEVEL_VERSION_NAV_POINTS)
		return true;
	return false;
}

void log_chunk(uint32_t id, int offset, uint32_t size, int pass, bool read)
{
	chunk_log.push_back({id, offset, size, pass, read});
}

// The first pass; false with the error written.
bool walk_pass1(Walk &w, char *error, int error_size)
{
	// Shared by the whole walk: read_chunk_header sets both before it returns CHUNK, the only case
	// in which they are used.
	uint32_t id = 0, size = 0;
	for (;;) {
		Next next = read_chunk_header(w, &id, &size, error, error_size);
		if (next == Next::END)
			return true;
		if (next == Next::DAMAGED)
			return false;
		const int offset = w.pos;
		DataStream s;
		open_payload(w, size, &s);
		bool read = true;
		bool ok = true;
		bool geometry = false;
		switch (id) {
		case LEVEL_CHUNK_PROPERTIES:
			level_read_properties(&s);
			os_busy_tick();
			break;
		case LEVEL_CHUNK_LIGHTMAPS: {
			// The old lightmaps go before the new ones are read, so a level without this chunk
			// does not reach this call.
			level_load_services.lightmap_free_all();
			// The reader writes its reason here and not into error, so that the final message can
			// put the chunk's id and offset in front of it.
			char why[200] = "";
			if (!level_load_services.lightmap_read_all(&s, why, (int)sizeof why)) {
				set_error(error, error_size, "Damaged level file: chunk 0x%X at offset %d: %s", id, w.pos,
					  why);
				return false;
			}
			break;
		}
		case LEVEL_CHUNK_GEOMETRY:
			geometry = true;
			break;
		case LEVEL_CHUNK_PRELOAD_CHARACTERS:
		case LEVEL_CHUNK_PRELOAD_ANIMATIONS:
		case LEVEL_CHUNK_PRELOAD_STATIC_MESHES:
		case LEVEL_CHUNK_PRELOAD_EFFECT_MESHES:
			ok = read_preload_list(id, &s, size);
			break;
		// Second-pass kinds, unused kinds and unknown ids met before the geometry land here: they
		// are logged as not read and stepped over.
		default:
			read = false;
			break;
		}
		// Logged before the geometry is read and before the preload result is checked, so a chunk
		// of those kinds that fails still appears in the log.
		log_chunk(id, offset, size, 1, read);
		if (geometry) {
			if (!level_geometry_post_load(&s)) {
				// The geometry reader names what it refused.
				set_error(error, error_size, "Error loading geometry (chunk 0x%X at offset %d): %s", id,
					  offset, gsolid_read_error());
				return false;
			}
			if (s.error() != 0) {
				chunk_damaged(error, error_size, id, offset, s);
				return false;
			}
			os_busy_tick();
			// Moves past the geometry before leaving, since the second pass takes over this same
			// Walk. A chunk at offset 100 with size 20 puts the next header at 128.
			w.pos = offset + 8 + (int)size;
			// Needs the solid that level_geometry_post_load has just stored, so it cannot move
			// ahead of that call.
			particle_level_init(level_globals.solid);
			return true;
		}
		if (!ok || s.error() != 0) {
			chunk_damaged(error, error_size, id, offset, s);
			return false;
		}
		w.pos = offset + 8 + (int)size;
	}
}

bool walk_pass2(Walk &w, char *error, int error_size)
{
	uint32_t id = 0, size = 0;
	for (;;) {
		Next next = read_chunk_header(w, &id, &size, error, error_size);
		if (next == Next::END)
			return true;
		if (next == Next::DAMAGED)
			return false;
		const int offset = w.pos;
		const LevelChunkKind *kind = level_chunk_kind(id);
		// An unknown id gives a null kind, so that test comes first. First-pass kinds behind the
		// geometry fail the pass test and are only logged.
		bool read = kind && kind->pass == 2 && kind->read && !pass2_skips(id, w.version);
		log_chunk(id, offset, size, 2, read);
		if (read) {
			DataStream s;
			open_payload(w, size, &s);
			bool ok = kind->read(&s);
			if (!ok || s.error() != 0) {
				chunk_damaged(error, error_size, id, offset, s);
				return false;
			}
		}
		w.pos = offset + 8 + (int)size;
	}
}

// The work after the last chunk: saved state, then stored uids become handles.
void post_load(const char *save_name)
{
	// Each trace is written before the step it names, so the last one in the trace tells which
	// step was running.
	gameplay_trace("sr_restore_travellers");
	sr_restore_travellers();
	gameplay_trace("event_preload_custom_anims");
	event_preload_custom_anims();
	gameplay_trace("delvex_level_loaded");
	delvex_level_loaded();
	gameplay_trace("sr_restore_level", save_name);
	// Comes ahead of the link steps below, so they work on the objects as the restore leaves them.
	// Moving it later would let restored data in after the links were resolved.
	sr_restore_level(save_name, player_local);
	gameplay_trace("trigger_resolve_links");
	trigger_resolve_links();
	os_busy_tick();
	gameplay_trace("event_resolve_links");
	event_resolve_links();
	gameplay_trace("level_nav_points_link_events");
	level_nav_points_link_events();
	gameplay_trace("waypoint_lists_drop_unknown_nodes");
	waypoint_lists_drop_unknown_nodes();
	gameplay_trace("bolt_resolve_target");
	for (int i = 0; i < level_globals.bolts.count; i++)
		bolt_resolve_target((BoltEmitter *)level_globals.bolts.at(i));
	os_busy_tick();
	gameplay_trace("event_page_in_explode_kclips");
	event_page_in_explode_kclips();
	os_busy_tick();
}

} // namespace

// A changeable copy of the defaults. Whoever replaces entries can put them back by assigning
// level_load_services_default().
LevelLoadServices level_load_services = default_services;

const LevelLoadServices &level_load_services_default()
{
	return default_services;
}

const LevelChunkKind *level_chunk_kind(uint32_t id)
{
	// Ids are 0xNN00 (and 0x7001..0x7004) below 0x10000, 0xN0000 up to
	// 0x90000, and 0x4000000: two small direct tables, built once, find them
	// without a search (the walk asks once per chunk).
	static const LevelChunkKind *low[0x80] = {};
	static const LevelChunkKind *high[0x10] = {};
	static const LevelChunkKind *extra[5] = {}; // 0x7001..0x7004, 0x4000000
	static bool built = false;
	if (!built) {
		for (const LevelChunkKind &k : chunk_kinds) {
			// Tested before the general cases: 0x7001 >> 8 is also 0x70 and would overwrite the
			// entry of 0x7000. Likewise 0x4000000 >> 16 is 0x400, far outside the 16 slots of
			// high.
			if (k.id >= LEVEL_CHUNK_PRELOAD_CHARACTERS && k.id <= LEVEL_CHUNK_PRELOAD_EFFECT_MESHES)
				extra[k.id - LEVEL_CHUNK_PRELOAD_CHARACTERS] = &k;
			else if (k.id == LEVEL_CHUNK_LIGHTS_2)
				extra[4] = &k;
			else if (k.id < 0x10000)
				low[k.id >> 8] = &k;
			else
				high[k.id >> 16] = &k;
		}
		built = true;
	}
	// The low byte must be zero, or an unknown id such as 0x0301 would pass for 0x0300. The upper
	// bound keeps the index within 0x7f.
	if (id < 0x8000 && (id & 0xff) == 0)
		return low[id >> 8];
	if (id >= LEVEL_CHUNK_PRELOAD_CHARACTERS && id <= LEVEL_CHUNK_PRELOAD_EFFECT_MESHES)
		return extra[id - LEVEL_CHUNK_PRELOAD_CHARACTERS];
	// Same idea with the low 16 bits: 0x30000 gives slot 3, while 0x30001 is unknown. Ids below
	// 0x100000 keep the index within 0xf.
	if (id < 0x100000 && (id & 0xffff) == 0)
		return high[id >> 16];
	return id == LEVEL_CHUNK_LIGHTS_2 ? extra[4] : nullptr;
}

const LevelFileHeader &level_load_last_header()
{
	return last_header;
}

// Refers to the live log, so the next load empties and refills what the caller sees; copy it to
// keep it.
const std::vector<LevelChunkRecord> &level_load_chunk_log()
{
	return chunk_log;
}

void level_read_info_chunk(DataStream *file)
{
	// The stream is the one over the whole file, standing at the chunk header, so id and size have
	// to be passed over here.
	file->read_int_raw(); // id
	file->read_int_raw(); // size
	file->read_int(0, 0);
	file->read_string_versioned(&scratch_text, 0, "");
	file->read_string_versioned(&level_globals.info_text1, 0, "none");
	file->read_string_versioned(&level_globals.info_text2, 0, "none");
	file->read_bool(0, true);
	level_globals.fixed_cameras = file->read_bool(0, true);
	// Four stored views, read and dropped. The float is present only when the int before it is
	// non-zero, so reading it regardless would shift the fields that follow.
	for (int i = 0; i < 4; i++) {
		if (file->read_int(0, 0) != 0)
			file->read_float(0, 0.0f);
		Vector3 v;
		file->read_vector(&v, 0, Vector3{0, 0, 0});
		Matrix3 m;
		file->read_matrix(&m, 0, Matrix3{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
	}
}

bool level_read_header(DataStream *file, char *error_out, int error_size)
{
	LevelFileHeader &h = last_header;
	h = LevelFileHeader();
	h.magic = file->read_uint(0, 0);
	if (h.magic != LEVEL_FILE_MAGIC) {
		set_error(error_out, error_size, "Verification failed. Not a valid level file.");
		return false;
	}
	h.version = file->read_uint(0, 0);
	level_globals.version = (int)h.version;
	if (h.version < (uint32_t)LEVEL_VERSION_MIN || h.version > (uint32_t)LEVEL_VERSION_MAX) {
		set_error(error_out, error_size, "Unsupported version (%d)\n", (int)h.version);
		return false;
	}
	// Has to come before the fields below that depend on the version, such as those tied to 114,
	// 160, 170 and 178.
	file->set_version((int)h.version);
	h.word_a = file->read_uint(114, 0);
	level_globals.header_word_a = h.word_a;
	h.word_b = file->read_int(0, 0);
	h.info_offset = file->read_int(0, 0);
	h.word_c = file->read_int(160, 35);
	h.word_d = file->read_int(160, 0);

	char name[256];
	file->read_string_buf(name, (int)sizeof name, 170, "<untitled>");
	// Taken before the name is edited below, so last_header keeps the text as stored.
	memcpy(h.level_name, name, sizeof name);
	if (const char *x = strstr(name, "XSTR(")) {
		size_t n = strlen(name);
		name[n - 1] = 0; // the closing parenthesis
		// x + 5 is just behind the opening bracket, and strtol stops at the first character that
		// is not a digit: XSTR(12, "Base") gives 12.
		long number = strtol(x + 5, nullptr, 10);
		// Only the table's numbers name a text; any other gives "?".
		if (number < 0 || number >= XSTR_MAX_STRINGS)
			level_globals.level_name = "?";
		else
			level_globals.level_name = *xstr_get(nullptr, (int)number);
	} else {
		level_globals.level_name = name;
	}
	if (cstr_compare_nocase(level_globals.level_name.c_str(), "Davizuz Ezidad") == 0)
		level_globals.level_name = *xstr_get(nullptr, XSTR_SPECIAL_LEVEL_NAME);

	char *mod = h.mod_name;
	file->read_string_buf(mod, (int)sizeof h.mod_name, 178, "");
	// One check serves the header reads above, as the stream keeps its error. It stands before the
	// mod test so that a cut-off name is not reported as a wrong mod.
	if (file->error() != 0) {
		set_error(error_out, error_size, "Damaged level file: the header is cut short");
		return false;
	}
	char game_mod[260];
	game_mod_name(game_mod);
	// A level that names no mod loads under any; otherwise the names must match, ignoring case.
	if (mod[0] && cstr_compare_nocase(mod, game_mod) != 0) {
		set_error(error_out, error_size, "Level needs mod: %s\nGame is using mod: %s", mod, game_mod);
		return false;
	}

	// The level-info chunk lies elsewhere in the file, so the place behind the header is kept and
	// restored at the end. level_load_memory takes the start of the chunk list from it.
	const int after_header = file->tell();
	if (h.info_offset < 0 || file->seek(h.info_offset, 0) != 0) {
		set_error(error_out, error_size, "Damaged level file: level-info chunk offset %d is outside the file",
			  h.info_offset);
		return false;
	}
	level_read_info_chunk(file);
	if (file->error() != 0) {
		set_error(error_out, error_size, "Damaged level file: level-info chunk at offset %d is cut short",
			  h.info_offset);
		return false;
	}
	file->seek(after_header, 0);
	return true;
}

void level_read_properties(DataStream *s)
{
	s->read_string_versioned(&scratch_text, 40, "rock01.tga");
	level_globals.delvex_texture = level_load_services.bm_load(scratch_text.c_str());
	int hardness = s->read_int(40, 0);
	// A stored 0 stands for no choice and becomes 55.
	level_globals.default_hardness = hardness == 0 ? 55 : hardness;
	s->read_color(&level_globals.ambient_color, 0, Color(0, 0, 0, 0));
	const Color &a = level_globals.ambient_color;
	// Either way the level's ambient colour is the light's colour, scaled from 0..255 to 0..1. The
	// flag only chooses between a directional light and plain ambient light.
	if (s->read_bool(56, false)) {
		Vector3 direction = {0.5f, -1.0f, 0.0f};
		float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
		// Scales the direction to unit length: the length is the root of 1.25, about 1.118, which
		// gives roughly (0.447, -0.894, 0).
		direction = {direction.x / length, direction.y / length, 0.0f};
		level_load_services.light_create_directional(&direction, 1.0f, a.r / 255.0f, a.g / 255.0f,
							     a.b / 255.0f);
	} else {
		level_load_services.light_set_ambient(a.r / 255.0f, a.g / 255.0f, a.b / 255.0f);
	}
	s->read_color(&level_globals.fog_color, 135, Color(40, 40, 40, 255));
	level_globals.fog_near = s->read_float(135, 0.0f);
	level_globals.fog_far = s->read_float(135, 0.0f);
	level_globals.fog_far2 = level_globals.fog_far;
}

bool level_geometry_post_load(DataStream *stream)
{
	// The previous level goes first, so that the new one is read into pools
	// whose free entries lie in address order again (a long run of levels
	// and carves would otherwise scatter every level over the pools).
	delete level_globals.solid;
	// Cleared before the read so that the global does not point at the deleted solid while the new
	// one is being built.
	level_globals.solid = nullptr;
	solid_pools_order_free();
	level_globals.solid = level_load_services.gsolid_read(stream, nullptr, 1);
	level_globals.debug_display = 0;
	// Built only in multiplayer and only from a solid that was really read; a failed read skips it
	// and is reported by the return value.
	if (multi_is_active() && level_globals.solid)
		glass_multi_table_build(level_globals.solid, multi_is_server());
	return level_globals.solid != nullptr;
}

void level_load_reset_names()
{
	// The scratch text otherwise keeps the last string read into it, such as the texture name of
	// the properties chunk.
	scratch_text = "";
}

int level_load_memory(const void *data, int size, const char *name, const char *save_filename, char *error_out,
		      int error_size)
{
	// The log and the per-level counts start from zero here, before the chunk readers run in the
	// passes below.
	chunk_log.clear();
	level_object_counts_reset();
	level_regions_reset_counts();
	level_effects_reset_counts();
	if (error_out && error_size > 0)
		error_out[0] = 0;
	DataStream file;
	file.open_memory(data, size, name);
	if (!level_read_header(&file, error_out, error_size)) {
		level_clear_server_level();
		return -1;
	}
	// Starts where level_read_header left the stream, with the version it has already checked.
	Walk w = {(const uint8_t *)data, size, file.tell(), level_globals.version};
	if (!walk_pass1(w, error_out, error_size))
		return -1;

	// A null or empty save name means no save file was asked for, and the fixed name below goes to
	// sr_restore_level.
	const bool from_file = save_filename && save_filename[0];
	const char *save_name = from_file ? save_filename : "auto.svl";

	if (!walk_pass2(w, error_out, error_size))
		return -1;

	// Done before post_load, so nothing restored there is overwritten here. The play time and
	// countdown survive the two states tested below; the level time restarts in both.
	if (!from_file) {
		level_globals.level_time = 0.0f;
		int state = gamestate_current();
		if (state != GS_STORE_AND_LOAD_LEVEL && state != GS_RESTORE_GAME) {
			level_globals.play_time = 0.0f;
			level_globals.countdown = 0.0f;
		}
	}
	post_load(save_name);
	return 0;
}

int level_load(const char *level_filename, const char *save_filename, char *error_out, int error_size)
{
	if (error_out && error_size > 0)
		error_out[0] = 0;
	// Also cleared here, since a file that cannot be opened never reaches level_load_memory and
	// would leave the previous load's log in place.
	chunk_log.clear();
	level_set_file_name(level_filename);
	std::unique_ptr<uint8_t[]> bytes;
	int size = 0;
	{
		FileHandle f;
		if (file_open(&f, level_filename, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) != 0) {
			set_error(error_out, error_size, "Couldn't open level file");
			level_clear_server_level();
			return -1;
		}
		size = file_size(&f, nullptr, 0);
		// Must precede the allocation, where a negative size would turn into a huge unsigned one.
		if (size < 0) {
			set_error(error_out, error_size, "Couldn't open level file");
			level_clear_server_level();
			return -1;
		}
		bytes.reset(new uint8_t[(size_t)size + 1]);
		// An empty file skips the read and is left to the header check to refuse. A short read
		// counts as a failure, so the parser never sees a partly filled buffer.
		if (size > 0 && file_read(&f, bytes.get(), size) != size) {
			set_error(error_out, error_size, "Couldn't open level file");
			level_clear_server_level();
			return -1;
		}
		file_close(&f);
	}
	// bytes owns the file image until this call returns, so the streams opened over it stay valid
	// for the whole load.
	return level_load_memory(bytes.get(), size, level_filename, save_filename, error_out, error_size);
}
