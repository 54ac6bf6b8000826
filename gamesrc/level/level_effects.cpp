/*
 * Reads the level file's emitters, bolts and decals from a stream and turns each record into a
 * live effect. The three readers work alike: they check the record count against the bytes left,
 * read a whole record, stop if the stream reports an error, and then create the effect or drop the
 * record. Emitters and bolts go into the lists of level_globals, where the uid searches find them,
 * while decals are handed to the decal system. Decals need a room, so the level solid must be in
 * place before they are read. A shared scratch string receives each text field, and the file-wide
 * counts record what was read and made.
 */
#include "gamesrc/level/level_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "g_solid/decal.h"
#include "g_solid/gsolid.h"
#include "g_solid/room.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/level/level_objects.h"
#include "gamesrc/particle/emitter.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/os.h"

namespace {

constexpr float DEG_TO_RAD = 3.14159265358979f / 180.0f;
// The smallest records: the placement header (uid, two empty strings,
// position, orientation, hidden flag) and the fixed fields after it.
constexpr int PLACEMENT_MIN_BYTES = 4 + 2 + 12 + 36 + 2 + 1;
// Fields read with a nonzero version argument are left out of these sums, since older files lack
// them. The totals are 136 bytes for an emitter, 108 for a bolt and 71 for a decal.
constexpr int EMITTER_RECORD_MIN_BYTES = PLACEMENT_MIN_BYTES + 4 + 4 + 8 + 2 + 16 + 4 + 16 + 12 + 4 + 4 + 4 + 1;
constexpr int BOLT_RECORD_MIN_BYTES = PLACEMENT_MIN_BYTES + 4 + 4 + 4 + 4 + 4 + 4 + 16 + 4 + 2 + 4 + 1;
constexpr int DECAL_RECORD_MIN_BYTES = PLACEMENT_MIN_BYTES + 12 + 2;

// Emitter flag bits the reader sets.
constexpr int EMITTER_FLAG_INITIALLY_ON = 0x10;
constexpr int EMITTER_FLAG_ALTERNATE_STATES = 0x20;
// From this version the initially-on flag no longer sets its emitter flag.
constexpr int EMITTER_VERSION_OWN_ON_FLAG = 101;
// Decal flags of a level decal.
constexpr uint32_t LEVEL_DECAL_FLAGS = 0x1 | 0x2 | 0x8;
constexpr uint32_t DECAL_FLAG_20 = 0x20;
constexpr uint32_t DECAL_FLAG_TILE_1 = 0x40;
constexpr uint32_t DECAL_FLAG_TILE_2 = 0x80;

LevelEffectCounts counts;
// Each string read overwrites the last, so a name must be used before the next string is read.
String scratch;

// Rejects a damaged count before any record is read. The product is taken in 64 bits because a
// large count would overflow an int: 10 emitters need 1360 bytes left in the stream.
bool fits(DataStream *s, int count, int bytes_each)
{
	return count >= 0 && (int64_t)count * bytes_each <= s->remaining();
}

// A value and its spread as a range: max(0, a - b) .. a + b.
void read_pair(DataStream *s, float *low, float *high)
{
	// Two statements keep the stream order, value first and then spread. Values 1 and 0.25 give
	// 0.75 to 1.25; 1 and 3 give 0 to 4, because the low end stops at 0.
	const float a = s->read_float(0, 0.0f);
	const float b = s->read_float(0, 0.0f);
	*low = std::max(0.0f, a - b);
	*high = a + b;
}

// A ".kbm" name is an animation: its first frame and frame count; any other
// one picture.
void load_bitmap(const String &name, int *bitmap, int *frames)
{
	const char *n = name.c_str();
	const size_t len = strlen(n);
	// The length test keeps the suffix pointer inside the string. A name that is nothing but
	// ".kbm" counts as a picture.
	if (len > 4 && cstr_compare_nocase(n + len - 4, ".kbm") == 0) {
		*bitmap = level_load_services.bm_load_animation(n, frames);
	} else {
		*bitmap = level_load_services.bm_load(n);
		*frames = 1;
	}
}

bool finite(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const Matrix3 &m)
{
	return finite(m.rvec) && finite(m.uvec) && finite(m.fvec);
}

// The order of the reads is the file format. Values with no use here are still read, so that the
// next field starts at the right byte.
void read_emitter(DataStream *s, EmitterType *t, bool *on)
{
	const int v = s->version();
	LevelPlacement p;
	level_read_placement(s, &p); // the legacy text of old files included
	t->uid = p.uid;
	t->pos = p.pos;
	// Particles leave along the up axis of the placement.
	t->dir = p.orient.uvec;
	s->read_int(0, 0);
	t->spawn_radius = s->read_float(0, 0.0f);
	s->read_float(0, 0.0f);
	s->read_float(0, 0.0f);
	s->read_string_versioned(&scratch, 0, "");
	load_bitmap(scratch, &t->bitmap, &t->frames);
	read_pair(s, &t->min_delay, &t->max_delay);
	read_pair(s, &t->min_speed, &t->max_speed);
	t->acceleration = s->read_float(0, 0.0f);
	read_pair(s, &t->min_life, &t->max_life);
	read_pair(s, &t->min_radius, &t->max_radius);
	t->growth = s->read_float(0, 0.0f);
	t->gravity_scale = s->read_float(0, 0.0f);
	// The file gives an angle in degrees and the emitter keeps its cosine: 0 becomes 1 and 60
	// becomes 0.5, so a wider spread is a smaller number.
	t->dir_spread = std::cos(s->read_float(0, 0.0f) * DEG_TO_RAD);
	s->read_color(&t->color, 0, Color(0, 0, 0, 0));
	s->read_color(&t->end_color, 158, Color(0, 0, 0, 0));
	// Only the low 16 bits are kept, because the emitter's flags field is 16 bits wide.
	int flags = s->read_int(0, 0) & 0xffff;
	t->particle_flags = (uint32_t)s->read_int(0, 0);
	t->damage_flags = 0;
	*on = s->read_bool(0, true);
	t->on_time = s->read_float(119, 0.0f);
	t->on_variance = s->read_float(119, 0.0f);
	t->off_time = s->read_float(119, 0.0f);
	t->off_variance = s->read_float(119, 0.0f);
	t->finish = s->read_float(136, 0.0f);
	// One nonzero time or variance is enough to make the emitter switch between on and off. Files
	// too old to hold these times leave all four at 0.
	if (t->on_time != 0.0f || t->on_variance != 0.0f || t->off_time != 0.0f || t->off_variance != 0.0f)
		flags |= EMITTER_FLAG_ALTERNATE_STATES;
	// Newer files do not get the flag, but the on state still reaches emitter_create_from as its
	// own argument.
	if (v < EMITTER_VERSION_OWN_ON_FLAG && *on)
		flags |= EMITTER_FLAG_INITIALLY_ON;
	t->flags = (int16_t)(uint16_t)flags;
}

} // namespace

bool level_read_emitters(DataStream *s)
{
	const int count = s->read_int(0, 0);
	// Only a bad count returns false. A record cut short ends the loop and the result is still
	// true, so the caller must check the stream's error as well.
	if (!fits(s, count, EMITTER_RECORD_MIN_BYTES))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		EmitterType t;
		bool on = true;
		read_emitter(s, &t, &on);
		if (s->error() != 0)
			break;
		counts.emitters_read++;
		// A full pool refuses the emitter: the record is dropped.
		if (ParticleEmitter *e = emitter_create_from(0, t, nullptr, nullptr, on)) {
			// The list takes over the emitter; level_unload passes each one to emitter_delete.
			level_globals.emitters.add(e);
			counts.emitters_made++;
		}
	}
	return true;
}

bool level_read_bolts(DataStream *s)
{
	const int count = s->read_int(0, 0);
	if (!fits(s, count, BOLT_RECORD_MIN_BYTES))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		BoltInfo info;
		info.uid = s->read_int(0, -1);
		s->read_string_versioned(&scratch, 0, "");
		s->read_vector(&info.source_pos, 0, vec_zero);
		Matrix3 orient;
		s->read_matrix(&orient, 0, Matrix3({0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
		s->read_string_versioned(&scratch, 0, "");
		s->read_bool(0, true);
		const int target_uid = s->read_int(0, -1);
		// The float sets the length of the direction: an up axis of (0, 1, 0) and a value of 10
		// give (0, 10, 0). The next float does the same for the target, but along a fixed y axis.
		info.source_dir = orient.uvec * s->read_float(0, 0.0f);
		info.target_dir = {0.0f, s->read_float(0, 0.0f), 0.0f};
		info.target_offset = vec_zero;
		info.thickness = s->read_float(0, 0.0f);
		info.jitter = s->read_float(0, 0.0f);
		info.segments = s->read_int(0, 0);
		read_pair(s, &info.min_delay, &info.max_delay);
		read_pair(s, &info.min_life, &info.max_life);
		s->read_color(&info.color, 0, Color(0, 0, 0, 0));
		s->read_string_versioned(&scratch, 0, "");
		load_bitmap(scratch, &info.bitmap, &info.frames);
		info.flags = s->read_int(0, 0);
		const bool on = s->read_bool(0, true);
		// Tested before counting, so a record cut short is neither counted nor made.
		if (s->error() != 0)
			break;
		counts.bolts_read++;
		// Numbers that are not finite or a chain out of bounds would reach the
		// curve and the drawing: the record is dropped.
		const float values[] = {info.thickness, info.jitter, info.min_delay, info.max_delay, info.min_life,
					info.max_life};
		// The whole record has been read by now, so skipping it leaves the stream at the next one.
		// It still counts as read.
		if (!finite(info.source_pos) || !finite(info.source_dir) || !finite(info.target_dir) ||
		    !std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); }) ||
		    info.segments < 1 || info.segments > BOLT_MAX_SEGMENTS)
			continue;
		// The list owns the new bolt emitter; level_unload frees it through bolt_destroy.
		level_globals.bolts.add(bolt_create(new BoltEmitter, -1, target_uid, info, on));
	}
	return true;
}

bool level_read_decals(DataStream *s)
{
	const int count = s->read_int(0, 0);
	if (!fits(s, count, DECAL_RECORD_MIN_BYTES))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		DecalInfo info;
		s->read_int(0, -1);
		s->read_string_versioned(&scratch, 0, "");
		s->read_vector(&info.pos, 0, vec_zero);
		s->read_matrix(&info.orient, 0, Matrix3({0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
		s->read_string_versioned(&scratch, 0, "");
		s->read_bool(0, true);
		info.extents.x = s->read_float(0, 0.0f);
		info.extents.y = s->read_float(0, 0.0f);
		info.extents.z = s->read_float(0, 0.0f);
		// This last string is the bitmap's name. It stays in scratch until the bitmap is loaded
		// below, so no other string may be read in between.
		s->read_string_versioned(&scratch, 0, "");
		const int alpha = s->read_int(95, 255);
		const bool flag_20 = s->read_bool(137, false);
		const int tiling = s->read_int(151, 0);
		info.tiling = s->read_float(151, 1.0f);
		if (s->error() != 0)
			break;
		counts.decals_read++;
		os_busy_tick();
		// Numbers that are not finite must not reach the clipping.
		if (!finite(info.pos) || !finite(info.orient) || !finite(info.extents) || !std::isfinite(info.tiling))
			continue;
		info.alpha = (uint8_t)alpha;
		if (flag_20)
			info.flags |= DECAL_FLAG_20;
		// Any other tiling value sets neither flag.
		if (tiling == 1)
			info.flags |= DECAL_FLAG_TILE_1;
		else if (tiling == 2)
			info.flags |= DECAL_FLAG_TILE_2;
		// The room is looked up before the bitmap, so a decal outside every room loads no picture.
		Room *room = level_decal_room(info.pos, info.orient, info.extents);
		if (!room)
			continue;
		info.bitmap = level_load_services.bm_load(scratch.c_str());
		info.room = room;
		info.flags |= LEVEL_DECAL_FLAGS;
		info.solid = level_globals.solid;
		decal_create(&info);
		counts.decals_placed++;
	}
	return true;
}

// Where several emitters share a uid, the one read first is returned.
ParticleEmitter *level_find_emitter_by_uid(int uid)
{
	if (uid == -1)
		return nullptr;
	PtrArray &list = level_globals.emitters;
	for (int i = 0; i < list.count; i++) {
		auto *e = static_cast<ParticleEmitter *>(list.at(i));
		if (e->uid == uid)
			return e;
	}
	return nullptr;
}

BoltEmitter *level_find_bolt_by_uid(int uid)
{
	// A bolt record's uid defaults to -1, so without this test a search for -1 could return a bolt
	// that has no uid.
	if (uid == -1)
		return nullptr;
	PtrArray &list = level_globals.bolts;
	for (int i = 0; i < list.count; i++) {
		auto *b = static_cast<BoltEmitter *>(list.at(i));
		if (b->info.uid == uid)
			return b;
	}
	return nullptr;
}

Room *level_decal_room(const Vector3 &centre, const Matrix3 &orient, const Vector3 &size)
{
	GSolid *solid = level_globals.solid;
	if (!solid)
		return nullptr;
	if (Room *room = gsolid_find_room(solid, nullptr, centre, centre))
		return room;
	static const int8_t corners[8][3] = {{-1, 1, -1}, {1, 1, -1},  {1, -1, -1}, {-1, -1, -1},
					     {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1},   {1, -1, 1}};
	// A corner lies half the size from the centre along each axis. With size (2, 4, 1), no
	// rotation and the centre at the origin, the first corner is (-1, 2, -0.5).
	const Vector3 half = size * 0.5f;
	for (const auto &c : corners) {
		const Vector3 corner = centre + orient.rvec * (c[0] * half.x) + orient.uvec * (c[1] * half.y) +
				       orient.fvec * (c[2] * half.z);
		if (Room *room = gsolid_find_room(solid, nullptr, corner, corner))
			return room;
	}
	return nullptr;
}

// The reference is to the live counts. Copy them to keep the numbers past a reset.
const LevelEffectCounts &level_effect_counts()
{
	return counts;
}

// The readers only add to the counts, so reset them before a load if they are to describe that
// load alone.
void level_effects_reset_counts()
{
	counts = LevelEffectCounts();
}
