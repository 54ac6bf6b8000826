/*
 * Turns three level chunks into live objects: mover brushes, movers with their keyframes, and
 * navigation nodes linked to one another. Each reader checks its record count against the bytes
 * left, then takes the fields in file order; a value that is not kept is still read, since
 * skipping it would shift all that follow. Group descriptions pass through read_group to
 * mover_create, while nodes go straight into the level solid's list, so that solid must exist
 * first. A false result does not undo what earlier records made.
 */
#include "gamesrc/level/level_mover.h"

#include "g_solid/gsolid.h"
#include "g_solid/gsolid_read.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/object/mover.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/os/os.h"

namespace {

constexpr float DEG_TO_RAD = 3.14159265358979f / 180.0f;

// The smallest records: a mover brush without its solid, a moving group with
// no lists and empty strings, a navigation point with no link list.
constexpr int BRUSH_RECORD_MIN_BYTES = 4 + 12 + 36 + 4 + 4;
constexpr int GROUP_RECORD_MIN_BYTES = 2 + 1 + 1 + 4 + 4 + 1 + 4 + 4;
// Comes to 33 bytes. The old-text, second travel time and link uid fields are left out because
// they depend on the version, and counting them would reject valid older files.
constexpr int KEYFRAME_RECORD_MIN_BYTES = 4 + 12 + 1 + 4 + 4 + 4 + 4;
constexpr int MEMBER_RECORD_BYTES = 4 + 12 + 36;
constexpr int NAV_RECORD_MIN_BYTES = 4 + 1 + 4 + 12 + 4 + 4 + 1;

const Matrix3 ZERO_MATRIX = Matrix3({0, 0, 0}, {0, 0, 0}, {0, 0, 0});

bool fits(DataStream *s, int count, int bytes_each)
{
	// The product is taken in 64 bits: a count of 100000000 at 52 bytes each would overflow an int
	// and could pass as small.
	return count >= 0 && (int64_t)count * bytes_each <= s->remaining();
}

// A count field; false for a negative one or one the payload cannot hold.
bool read_count(DataStream *s, int bytes_each, int *count)
{
	*count = s->read_int(0, 0);
	return fits(s, *count, bytes_each);
}

MoverKeyframe *read_keyframe(DataStream *s)
{
	MoverKeyframe *k = new MoverKeyframe;
	String dropped;
	k->uid = s->read_int(0, -1);
	s->read_vector(&k->pos, 0, Vector3{0, 0, 0});
	s->read_matrix(&k->orient, 107, ZERO_MATRIX);
	s->read_string_versioned(&dropped, 158, "");
	s->read_bool(0, true);
	k->pause_time = s->read_float(0, 0.0f);
	k->travel_time_1 = s->read_float(0, 0.0f);
	// Files before version 93 have one travel time, which then serves for both.
	k->travel_time_2 = s->read_float(93, k->travel_time_1);
	k->time_3 = s->read_float(0, 0.0f);
	k->time_4 = s->read_float(0, 0.0f);
	k->uid_1 = s->read_int(92, -1);
	k->uid_2 = s->read_int(149, -1);
	k->uid_3 = s->read_int(149, -1);
	const int v = s->version();
	// Versions 105 to 141 carry two extra vectors here; they are read only to reach the rotation
	// field.
	if (v >= 105 && v <= 141) {
		Vector3 dropped_v;
		s->read_vector(&dropped_v, 105, Vector3{0, 0, 0});
		s->read_vector(&dropped_v, 105, Vector3{0, 0, 0});
	}
	// Stored in degrees with the opposite sign: 90 in the file becomes about -1.571 radians.
	k->rotation = -s->read_float(142, 0.0f) * DEG_TO_RAD;
	return k;
}

void free_keyframes(MovingGroupDesc &d)
{
	// For descriptions no mover has taken; once mover_create succeeds the records belong to the
	// mover and must not be deleted here.
	for (MoverKeyframe *k : d.keyframes)
		delete k;
	d.keyframes.clear();
}

// false for a damaged record (the description then holds what was read).
bool read_group(DataStream *s, MovingGroupDesc &d)
{
	String text;
	s->read_string_versioned(&text, 0, ""); // group name
	s->read_bool(0, true);
	s->read_bool(0, true);
	int keyframes;
	if (!read_count(s, KEYFRAME_RECORD_MIN_BYTES, &keyframes))
		return false;
	for (int i = 0; i < keyframes && s->error() == 0; i++)
		d.keyframes.push_back(read_keyframe(s));
	int members;
	if (!read_count(s, MEMBER_RECORD_BYTES, &members))
		return false;
	// Member transforms are read past and dropped; the objects and brushes of the group come from
	// the uid lists further down.
	for (int i = 0; i < members; i++) {
		Vector3 v;
		Matrix3 m;
		s->read_int(0, 0);
		s->read_vector(&v, 0, Vector3{0, 0, 0});
		s->read_matrix(&m, 0, ZERO_MATRIX);
	}
	const int v = s->version();
	d.flags[0] = s->read_bool(0, true);
	if (v < 104)
		s->read_bool(0, true);
	d.flags[1] = s->read_bool(105, false);
	d.flags[2] = s->read_bool(92, false);
	d.flags[3] = s->read_bool(155, false);
	d.flags[4] = s->read_bool(156, false);
	d.flags[5] = s->read_bool(174, false);
	d.movement_type = s->read_int(90, 1);
	if (d.movement_type >= MOVER_MOVEMENT_TYPES)
		d.movement_type = 1;
	d.start_keyframe = s->read_int(92, 0);
	// The mover starts at this keyframe: one outside the list starts at the first.
	if (d.start_keyframe < 0 || d.start_keyframe >= (int)d.keyframes.size())
		d.start_keyframe = 0;
	for (int i = 0; i < 4; i++) {
		// The fourth sound and its volume came in at version 103, the first three at 92; older
		// files get an empty name and full volume.
		const int since = i < 3 ? 92 : 103;
		s->read_string_versioned(&d.sounds[i], since, "");
		d.volumes[i] = s->read_float(since, 1.0f);
	}
	int objects;
	if (!read_count(s, 4, &objects))
		return false;
	for (int i = 0; i < objects; i++)
		d.object_uids.push_back(s->read_int(0, -1));
	int brushes;
	if (!read_count(s, 4, &brushes))
		return false;
	for (int i = 0; i < brushes; i++)
		d.brush_uids.push_back(s->read_int(0, -1));
	return s->error() == 0;
}

} // namespace

bool level_read_mover_brushes(DataStream *s)
{
	int count = s->read_int_raw();
	if (!fits(s, count, BRUSH_RECORD_MIN_BYTES))
		return false;
	for (int i = 0; i < count; i++) {
		int uid = s->read_int_raw();
		Vector3 pos;
		Matrix3 orient;
		s->read_vector(&pos, 0, Vector3{0, 0, 0});
		s->read_matrix(&orient, 0, ZERO_MATRIX);
		// Checked before the solid is parsed, so a truncated header does not reach gsolid_read.
		if (s->error() != 0)
			return false;
		GSolid *solid = gsolid_read(s, nullptr, 1);
		if (!solid)
			return false;
		s->read_int_raw();
		s->read_int(122, 0);
		s->read_int_raw();
		if (s->error() != 0) {
			// No brush owns the solid yet, so it is freed here; after mover_brush_create succeeds
			// it is no longer ours to delete.
			delete solid;
			return false;
		}
		if (!mover_brush_create(uid, solid, pos, orient))
			delete solid;
	}
	return true;
}

bool level_read_moving_groups(DataStream *s)
{
	int count;
	if (!read_count(s, GROUP_RECORD_MIN_BYTES, &count))
		return false;
	for (int i = 0; i < count; i++) {
		MovingGroupDesc d;
		if (!read_group(s, d)) {
			free_keyframes(d);
			return false;
		}
		// The mover keeps the keyframe records it takes.
		if (!mover_create(&d))
			free_keyframes(d);
		// Forgets the pointers without deleting them: they are either the mover's by now or
		// already freed.
		d.keyframes.clear();
		d.object_uids.clear();
		d.brush_uids.clear();
		os_busy_tick();
	}
	return true;
}

bool level_read_nav_points(DataStream *s)
{
	GSolid *solid = level_globals.solid;
	int n;
	if (!solid || !read_count(s, NAV_RECORD_MIN_BYTES, &n))
		return false;
	PtrArray &list = solid->nav_nodes;
	// Link indices count from the start of the whole list since version 140, and from this chunk's
	// first node before that. With 10 nodes already listed, a stored 3 means node 13 in an old
	// file and node 3 in a new one.
	const int base = s->version() >= 140 ? 0 : list.count;
	const int first = list.count;
	for (int i = 0; i < n; i++) {
		NavNode *p = new NavNode;
		p->uid = s->read_int(0, -1);
		s->read_bool(0, true);
		p->height = s->read_float(0, 0.0f);
		s->read_vector(&p->pos, 0, Vector3{0, 0, 0});
		p->radius = s->read_float(0, 0.0f);
		p->radius_copy = p->radius;
		p->air_only = s->read_int(0, 0);
		if (s->version() < 139)
			s->read_int(82, 0);
		p->has_orient = s->read_bool(82, false);
		if (p->has_orient)
			s->read_matrix(&p->orient, 83, ZERO_MATRIX);
		for (int b = 0; b < 3; b++)
			s->read_bool(138, false);
		p->level_value = s->read_float(140, 0.0f);
		// Added before its events are read, so the list holds the node even if the chunk fails
		// below.
		list.add(p);
		const int events = s->read_int(147, 0);
		if (!fits(s, events, 4))
			return false;
		// The pointer array holds event uids here, cast to pointer size; they must not be
		// dereferenced.
		for (int e = 0; e < events; e++)
			p->events.add((void *)(intptr_t)s->read_int(0, -1));
		if (s->error() != 0)
			return false;
	}
	// Links need a second pass because a node may link to one that comes later in the chunk.
	for (int i = 0; i < n; i++) {
		NavNode *p = static_cast<NavNode *>(list.at(first + i));
		// The count is stored as a signed byte and means 0..255.
		const int links = (uint8_t)s->read_s8(0, 0);
		if (!fits(s, links, 4))
			return false;
		for (int l = 0; l < links; l++) {
			const int64_t index = (int64_t)s->read_int(0, -1) + base;
			if (index < 0 || index >= list.count)
				continue;
			void *other = list.at((int)index);
			// A repeated link is stored once.
			if (p->links.find(other) >= 0)
				continue;
			p->links.add(other);
		}
	}
	return s->error() == 0;
}
