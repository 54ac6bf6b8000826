/*
 * Loads the level's geo, gas, climb and push regions from their chunks and answers which region
 * holds a point. Each reader checks the record count against the bytes left, then builds one
 * record at a time; geo, climb and push records go into the lists of level_globals, while gas goes
 * straight to the graphics layer and leaves only a counter here. The queries walk those lists in
 * order, so where regions overlap the list order can decide the answer. The crater classification
 * combines the geo regions at a point into plane vectors, ice and scale, then shifts the position
 * to agree with craters already stored.
 */
#include "gamesrc/level/level_regions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "g_solid/gsolid.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/level/level_objects.h"
#include "gamesrc/level/material.h"
#include "gamesrc/save_restore/sr.h"
#include "g_solid/delvex.h"
#include "ksdk/gr/gas_region.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/math/box.h"
#include "ksdk/math/intersect.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/os.h"

namespace {

// The smallest records: a geo region is at least its uid and flags word; the
// others open with the placement header (uid, two empty strings, position,
// orientation, hidden flag).
constexpr int GEO_RECORD_MIN_BYTES = 4 + 4;
// 57 bytes in all. These minimums must stay lower bounds: a value above the size of a real record
// would make fits() refuse a good chunk.
constexpr int PLACEMENT_MIN_BYTES = 4 + 2 + 12 + 36 + 2 + 1;
constexpr int GAS_RECORD_MIN_BYTES = PLACEMENT_MIN_BYTES + 4 + 4 + 4;
// Counts only the size vector's 12 bytes and leaves out the type, which keeps it a lower bound.
constexpr int CLIMB_RECORD_MIN_BYTES = PLACEMENT_MIN_BYTES + 12;
constexpr int PUSH_RECORD_MIN_BYTES = PLACEMENT_MIN_BYTES + 4 + 4 + 4;

// Two plane normals closer than this count as one plane; two whose dot
// product is below the second value face each other and stop a crater.
constexpr float SAME_PLANE_DOT = 0.95f;
// As angles between the normals, 0.95 is about 18 degrees and -0.1 about 96 degrees.
constexpr float OPPOSED_PLANES_DOT = -0.1f;
// Geo region flag bits (version 99 on).
constexpr int GEO_FLAG_SHAPE_MASK = 7;
// Takes effect only in versions 99 to 162, where a texture name follows the flags word and that
// texture's material decides the ice.
constexpr int GEO_FLAG_ICE_FROM_TEXTURE = 0x10;
constexpr int GEO_FLAG_PLANE = 0x20;
constexpr int GEO_FLAG_ICE = 0x40;

// Gas regions are in no list here, so this counter is the only trace of them; it grows until
// level_regions_reset_counts.
int gas_created = 0;
// Shared by every string read of the geo reader, so its text lasts only until the next such read.
String scratch;

// The product is taken in 64 bits, so a huge count from the file cannot wrap round and pass. With
// 69 bytes each and 690 left, a count of 10 fits and 11 does not.
bool fits(DataStream *s, int count, int bytes_each)
{
	return count >= 0 && (int64_t)count * bytes_each <= s->remaining();
}

const Matrix3 ZERO_MATRIX = Matrix3({0, 0, 0}, {0, 0, 0}, {0, 0, 0});

// The record's fields in file order; false when the record is thrown away.
bool read_geo_region(DataStream *s, GeoRegion *r)
{
	const int v = s->version();
	s->read_int(0, 0); // uid
	if (v < 67)
		s->read_string_versioned(&scratch, 0, "");
	// Stays 0 for versions below 99, so the texture test further down cannot succeed for them.
	int flags = 0;
	bool has_hardness_field = false;
	if (v < 99) {
		s->read_bool(0, true);
		s->read_string_versioned(&scratch, 0, "");
		r->shape = s->read_int(0, 0);
		// Only a starting value: in these old files the hardness comes after the shape's own
		// fields and is read there.
		r->hardness = 50;
		has_hardness_field = true;
	} else {
		flags = s->read_int(0, 0);
		r->shape = flags & GEO_FLAG_SHAPE_MASK;
		r->has_plane = (flags & GEO_FLAG_PLANE) != 0;
		r->ice = (flags & GEO_FLAG_ICE) != 0;
		// Bits 16 to 23 hold the hardness. Flags 0x00320024 give shape 4 (a box), a plane, and
		// hardness 0x32 = 50.
		r->hardness = (flags >> 16) & 0xff;
	}
	// Before version 163 the plane and ice bits do not count. This must come before the plane
	// offset is read, or an old record would lose four bytes to a field it does not have.
	if (v < 163) {
		r->has_plane = false;
		r->ice = false;
		if (flags & GEO_FLAG_ICE_FROM_TEXTURE) {
			s->read_string_versioned(&scratch, 0, "");
			if (s->error() == 0) {
				const int bitmap = level_load_services.bm_load(scratch.c_str());
				r->ice = material_of_bitmap(bitmap) == MATERIAL_ICE;
			}
		}
	}
	// The offset stands before the shape's fields in the file, so it cannot be read together with
	// the orientation it belongs to.
	if (r->has_plane)
		r->plane_offset = s->read_float(0, 0.0f);
	bool keep = true;
	switch (r->shape) {
	case GEO_REGION_SPHERE:
		s->read_vector(&r->pos, 0, vec_zero);
		// A sphere needs an orientation only for its plane's normal; without a plane the file has
		// none and the identity stays.
		if (r->has_plane)
			s->read_matrix(&r->orient, 0, ZERO_MATRIX);
		if (v < 163)
			s->read_float(0, 0.0f);
		r->radius = s->read_float(0, 0.0f);
		r->size = vec_zero;
		break;
	// The fields of this shape are read only to bring the stream to the next record; the region
	// itself is not kept.
	case 3: {
		Vector3 dropped;
		s->read_vector(&dropped, 0, vec_zero);
		s->read_vector(&dropped, 0, vec_zero);
		s->read_float(0, 0.0f);
		keep = false;
		break;
	}
	case GEO_REGION_BOX:
		s->read_vector(&r->pos, 0, vec_zero);
		s->read_matrix(&r->orient, 0, ZERO_MATRIX);
		s->read_vector(&r->size, 0, vec_zero);
		if (v < 163)
			s->read_float(0, 0.0f);
		r->radius = 0.0f;
		break;
	// Any other shape reads no extent. The record is still kept, but level_point_in_geo_region
	// finds no point in it.
	default:
		break;
	}
	if (has_hardness_field)
		r->hardness = s->read_int(0, 50);
	// A stored 250 becomes 100, which is GEO_HARDNESS_UNCARVABLE, so the classification can test
	// for that exact value.
	r->hardness = std::clamp(r->hardness, 0, 100);
	// Old records end with two fields that are not used; they have to be consumed or the next
	// record would start in the wrong place.
	if (v < 163) {
		s->read_int(132, 64);
		Color dropped;
		s->read_color(&dropped, 133, Color(0, 0, 0, 0));
	}
	return keep;
}

// Reads the placement header and keeps what regions use of it.
void read_placement(DataStream *s, int *uid, Vector3 *pos, Matrix3 *orient)
{
	LevelPlacement p;
	level_read_placement(s, &p);
	*uid = p.uid;
	*pos = p.pos;
	*orient = p.orient;
}

} // namespace

bool level_read_geo_regions(DataStream *s)
{
	const int count = s->read_int(0, 0);
	if (!fits(s, count, GEO_RECORD_MIN_BYTES))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		GeoRegion *r = new GeoRegion;
		// A dropped shape is deleted and the loop goes on, while a stream error is deleted and
		// ends the loop. Regions added before the error stay in the list.
		if (read_geo_region(s, r) && s->error() == 0)
			level_globals.geo_regions.add(r);
		else
			delete r;
	}
	return true;
}

bool level_read_gas_regions(DataStream *s)
{
	const int count = s->read_int(0, 0);
	if (!fits(s, count, GAS_RECORD_MIN_BYTES))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		int uid;
		Vector3 pos;
		Matrix3 orient;
		read_placement(s, &uid, &pos, &orient);
		const int shape = s->read_int(0, 0);
		float radius = 0.0f;
		Vector3 size = vec_zero;
		if (shape == GAS_REGION_SPHERE) {
			radius = s->read_float(0, 0.0f);
		} else if (shape == GAS_REGION_BOX) {
			// Stored height, width, depth.
			size.y = s->read_float(0, 0.0f);
			size.x = s->read_float(0, 0.0f);
			size.z = s->read_float(0, 0.0f);
		}
		Color colour;
		s->read_color(&colour, 0, Color(0, 0, 0, 0));
		const float density = s->read_float(0, 0.0f);
		// Leaves before anything is created, so a record cut short never reaches the graphics
		// layer.
		if (s->error() != 0)
			break;
		// A region with a NaN or negative extent holds no gas.
		if (shape == GAS_REGION_SPHERE && radius >= 0.0f) {
			gr_3d_light_create(pos, radius, density, colour.r, colour.g, colour.b);
			gas_created++;
		} else if (shape == GAS_REGION_BOX && size.x >= 0.0f && size.y >= 0.0f && size.z >= 0.0f) {
			gr_3d_light_create_spot(pos, orient, size, density, colour.r, colour.g, colour.b);
			gas_created++;
		}
	}
	return true;
}

bool level_read_climb_regions(DataStream *s)
{
	const int count = s->read_int(0, 0);
	if (!fits(s, count, CLIMB_RECORD_MIN_BYTES))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		ClimbRegion *r = new ClimbRegion;
		int uid;
		read_placement(s, &uid, &r->pos, &r->orient);
		r->type = s->read_int(96, 1);
		s->read_vector(&r->size, 0, vec_zero);
		// The list takes the pointer only for a complete record; otherwise it is freed here.
		if (s->error() == 0)
			level_globals.climb_regions.add(r);
		else
			delete r;
	}
	return true;
}

bool level_read_push_regions(DataStream *s)
{
	const int count = s->read_int(0, 0);
	if (!fits(s, count, PUSH_RECORD_MIN_BYTES))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		PushRegion *r = new PushRegion;
		read_placement(s, &r->uid, &r->centre, &r->orient);
		// Copied once at load, so a later change to the orientation would not turn the push.
		r->direction = r->orient.uvec;
		r->shape = s->read_int(0, 0);
		if (r->shape == PUSH_SHAPE_SPHERE) {
			const float radius = s->read_float(103, 1.0f);
			const Vector3 reach = {radius, radius, radius};
			r->box_min = r->centre - reach;
			r->box_max = r->centre + reach;
			// A negative radius reaches nothing (its square would).
			r->extent_sq = radius >= 0.0f ? radius * radius : 0.0f;
		} else if (r->shape == PUSH_SHAPE_BOX || r->shape == PUSH_SHAPE_ORIENTED_BOX) {
			s->read_vector(&r->size, 0, vec_zero);
			const Vector3 half = r->size * 0.5f;
			// For a size of (2, 4, 4) the half is (1, 2, 2) and this is 9, the square of the
			// distance from the centre to a corner.
			r->extent_sq = half.length_squared();
			if (r->shape == PUSH_SHAPE_BOX) {
				r->box_min = r->centre - half;
				r->box_max = r->centre + half;
			} else {
				// A turned box gets the bounds of its rotated corners; the containment test itself
				// uses the orientation and full size instead.
				math_box_transform(r->orient, r->centre, half * -1.0f, half, &r->box_min, &r->box_max);
			}
		}
		r->strength = s->read_float(0, 0.0f);
		r->flags = s->read_uint(0, 0);
		r->enabled = true;
		if (s->error() == 0)
			level_globals.push_regions.add(r);
		else
			delete r;
	}
	return true;
}

// The sphere test is strict, so a radius of 0 holds no point, not even its own centre.
bool level_point_in_geo_region(const Vector3 &point, const GeoRegion *r)
{
	if (r->shape == GEO_REGION_SPHERE)
		return vec_dist(point, r->pos) < r->radius;
	if (r->shape == GEO_REGION_BOX)
		return math_point_in_oriented_box(point, r->pos, r->orient, r->size);
	return false;
}

namespace {

// A zero vector stays zero instead of being divided by its length. Here zero stands for "no
// plane", and its dot product with anything is 0, so it matches nothing.
Vector3 normalised_or_zero(const Vector3 &v)
{
	const float len = v.length();
	return len > 0.0f ? v * (1.0f / len) : vec_zero;
}

// A plane a crater found among the geo regions: its normal, its offset, and
// the position correction the stored craters give it.
struct FoundPlane {
	Vector3 normal;
	float offset;
	Vector3 correction;
	// Set by the first stored crater that matches; later ones then leave this plane alone.
	bool corrected;
};

// The stored craters the classification reads: the carve's records, or the
// caller's.
struct CraterSource {
	const GeoCraterRecord *records;
	int count;
	// A null records pointer selects the carve's own store, so a caller with an empty list must
	// still pass a non-null pointer.
	int size() const { return records ? count : delvex_crater_count(); }
	bool get(int i, GeoCraterRecord *out) const
	{
		if (records) {
			*out = records[i];
			return true;
		}
		// A crater lacking either half is reported as absent and the caller moves on to the next
		// index.
		const DelvexCraterPlacement *place = delvex_crater_placement(i);
		const DelvexCraterRecord *record = delvex_crater_record(i);
		if (!place || !record)
			return false;
		*out = {place->position, place->squash1, place->squash2, record->scale};
		return true;
	}
};

// Moves the crater's position so that it meets earlier craters' planes: for
// each stored crater whose reach holds the point and whose plane faces the
// same way as one of ours, the point goes onto that crater's plane.
void adjust_to_stored_craters(const Vector3 &point, const DelvexEvent &event, FoundPlane *planes, int found,
			      const CraterSource &craters)
{
	// Without a shape the radius is 0, every reach is 0, and the strict distance test below lets
	// no crater correct anything.
	const GSolid *shape = delvex_shape_get(event.shape);
	const float shape_radius = shape ? shape->bsphere_radius : 0.0f;
	// Indexed in step with planes. Stored craters keep their planes in the same form, normal times
	// minus offset, so both sides point the same way when compared.
	const Vector3 ours[2] = {normalised_or_zero(event.squash1), normalised_or_zero(event.squash2)};
	int corrected = 0;
	const int records = craters.size();
	// Stops as soon as each found plane has its correction.
	for (int i = 0; i < records && corrected < found; i++) {
		GeoCraterRecord c;
		// A zero first plane means the crater has none, and its second is then not looked at.
		if (!craters.get(i, &c) || c.plane1.length_squared() == 0.0f)
			continue;
		const int record_planes = c.plane2.length_squared() != 0.0f ? 2 : 1;
		const float reach = shape_radius * c.scale;
		// Written as a negated "less than" so that a NaN distance skips the crater too.
		if (!(vec_dist_squared(point, c.position) < reach * reach))
			continue;
		Vector3 d = point - c.position;
		// At the crater's exact centre there is no direction to normalise, so the x axis is used
		// for the side test below.
		d = d.length_squared() > 0.0f ? normalised_or_zero(d) : Vector3{1, 0, 0};
		const Vector3 *record_vectors[2] = {&c.plane1, &c.plane2};
		for (int k = 0; k < record_planes; k++) {
			const float len = record_vectors[k]->length();
			const Vector3 v = normalised_or_zero(*record_vectors[k]);
			for (int m = 0; m < found; m++) {
				if (planes[m].corrected)
					continue;
				// The stored plane must face our way, and the point must lie on the side of the
				// crater's centre that the plane vector points to.
				if (!(v.dot(ours[m]) >= SAME_PLANE_DOT && v.dot(d) > 0.0f))
					continue;
				// Drops the point along v to the level of the crater's centre. With v = (0, 1, 0),
				// centre (0, 5, 0) and point (1, 7, 0) this gives (1, 5, 0); the squared move of 4
				// is below a squared length of 9 when len is 3, so the correction is (0, -2, 0).
				const Vector3 projected = point - v * (point - c.position).dot(v);
				if (vec_dist_squared(point, projected) < len * len) {
					planes[m].correction = projected - point;
					planes[m].corrected = true;
					corrected++;
				}
			}
		}
	}
}

// Gathers every region at the point before changing scale or position. A false return can come
// after the plane vectors were cleared and the ice flag set, so the event is complete only on
// true.
bool classify(const Vector3 &point, DelvexEvent *event, bool apply_hardness, const CraterSource &craters)
{
	event->squash1 = vec_zero;
	event->squash2 = vec_zero;
	FoundPlane planes[2] = {};
	int found = 0;
	int hardness = -1;
	bool any = false;
	const PtrArray &list = level_globals.geo_regions;
	for (int i = 0; i < list.count; i++) {
		const GeoRegion *r = static_cast<const GeoRegion *>(list.data[i]);
		if (!level_point_in_geo_region(point, r))
			continue;
		any = true;
		if (r->has_plane) {
			const Vector3 up = r->orient.uvec;
			// The first region's offset is kept when two planes count as one, so list order
			// decides which offset limits the crater.
			if (found == 1 && planes[0].normal.dot(up) > SAME_PLANE_DOT) {
				// The same plane as the first.
			} else if (found == 2) {
				return false;
			} else {
				planes[found] = {up, r->plane_offset, vec_zero, false};
				found++;
				if (found == 2 && planes[0].normal.dot(planes[1].normal) < OPPOSED_PLANES_DOT)
					return false;
			}
		}
		// The hardest region wins: 30 and 70 overlapping give 70.
		hardness = std::max(hardness, r->hardness);
		if (r->ice)
			event->flags |= DELVEX_ICE;
	}
	// The level's default applies only where no region holds the point; it never mixes with a
	// region's own value.
	if (!any)
		hardness = level_globals.default_hardness;
	if (apply_hardness) {
		if (hardness == GEO_HARDNESS_UNCARVABLE)
			return false;
		// Hardness 40 leaves 0.6 of the scale. The clamp matters for the level default, which has
		// not been limited to 0..100 here.
		event->scale *= std::clamp(1.0f - (float)hardness * 0.01f, 0.0f, 1.0f);
	}
	// An offset of -3 with normal (0, 1, 0) gives (0, 3, 0). Both vectors must be set before
	// adjust_to_stored_craters, which reads them from the event.
	if (found >= 1)
		event->squash1 = planes[0].normal * -planes[0].offset;
	if (found >= 2)
		event->squash2 = planes[1].normal * -planes[1].offset;
	event->position = point;
	if (found > 0) {
		adjust_to_stored_craters(point, *event, planes, found, craters);
		// Each correction was measured from the original point, so two of them simply add up.
		for (int m = 0; m < found; m++)
			if (planes[m].corrected)
				event->position += planes[m].correction;
	}
	return true;
}

} // namespace

bool level_classify_geo_regions(const Vector3 &point, DelvexEvent *event, bool apply_hardness)
{
	return classify(point, event, apply_hardness, CraterSource{nullptr, 0});
}

bool level_classify_geo_regions_among(const Vector3 &point, DelvexEvent *event, bool apply_hardness,
				      const GeoCraterRecord *craters, int count)
{
	// Takes the place of a null list, since null would make CraterSource read the carve's store;
	// with a count of 0 it is never read.
	static const GeoCraterRecord none{};
	return classify(point, event, apply_hardness, CraterSource{craters ? craters : &none, craters ? count : 0});
}

// On -1 the output is left untouched, so the caller has to check the result before using it.
int level_region_position(Vector3 *out, int index)
{
	const PtrArray &list = level_globals.geo_regions;
	if (index < 0 || index >= list.count)
		return -1;
	const GeoRegion *r = static_cast<const GeoRegion *>(list.data[index]);
	if (r->shape != GEO_REGION_SPHERE && r->shape != GEO_REGION_BOX)
		return -1;
	*out = r->pos;
	return 0;
}

// A null position ends the loop at once and gives null. The returned region still belongs to the
// level's list.
ClimbRegion *level_find_climb_region(const Vector3 *pos)
{
	PtrArray &list = level_globals.climb_regions;
	for (int i = 0; pos && i < list.count; i++) {
		ClimbRegion *r = static_cast<ClimbRegion *>(list.at(i));
		if (math_point_in_oriented_box(*pos, r->pos, r->orient, r->size))
			return r;
	}
	return nullptr;
}

bool level_point_in_push_region(const Vector3 &point, const PushRegion *r)
{
	switch (r->shape) {
	case PUSH_SHAPE_SPHERE:
		return vec_dist_squared(point, r->centre) < r->extent_sq;
	case PUSH_SHAPE_BOX:
		return math_point_in_box(point, r->box_min, r->box_max);
	case PUSH_SHAPE_ORIENTED_BOX:
		return math_point_in_oriented_box(point, r->centre, r->orient, r->size);
	default:
		return false;
	}
}

// Disabled regions are passed over, so one that is switched off can uncover another behind it in
// the list.
PushRegion *level_find_push_region(const Vector3 *pos)
{
	PtrArray &list = level_globals.push_regions;
	for (int i = 0; pos && i < list.count; i++) {
		PushRegion *r = static_cast<PushRegion *>(list.at(i));
		if (r->enabled && level_point_in_push_region(*pos, r))
			return r;
	}
	return nullptr;
}

bool level_in_no_fall_damage_region(const Vector3 &point)
{
	const PtrArray &list = level_globals.push_regions;
	for (int i = 0; i < list.count; i++) {
		const PushRegion *r = static_cast<const PushRegion *>(list.data[i]);
		if (r->enabled && (r->flags & PUSH_FLAG_NO_FALL_DAMAGE) && level_point_in_push_region(point, r))
			return true;
	}
	return false;
}

PushRegion *level_find_push_region_by_uid(int uid)
{
	// -1 is the uid a PushRegion starts with, so it cannot identify one region.
	if (uid == -1)
		return nullptr;
	PtrArray &list = level_globals.push_regions;
	for (int i = 0; i < list.count; i++) {
		PushRegion *r = static_cast<PushRegion *>(list.at(i));
		if (r->uid == uid)
			return r;
	}
	return nullptr;
}

float level_push_region_factor(const PushRegion *region)
{
	// Four bits give 0 to 15, so the factor stays between about 0.945 and 1: for 8 it is 1 - 0.125
	// * 0.125 = 0.984375.
	const int n = (int)((region->flags >> 16) & 0xF);
	if (n == 0)
		return 1.0f;
	const float f = (float)n / 64.0f;
	return 1.0f - f * f;
}

void level_save_push_regions(SavePushRecord *out, int capacity, uint8_t *count)
{
	const PtrArray &list = level_globals.push_regions;
	// The count is returned in one byte, so 255 is the ceiling whatever the capacity.
	const int limit = std::min(capacity, 255);
	int n = 0;
	for (int i = 0; i < list.count; i++) {
		if (n == limit) {
			console_printf("Save: more than %d push regions; the later ones are not kept\n", limit);
			break;
		}
		const PushRegion *r = static_cast<const PushRegion *>(list.data[i]);
		SavePushRecord &rec = out[n++];
		// Clears the whole record first, so fields not set below hold no leftovers from the
		// caller's buffer.
		rec = SavePushRecord{};
		rec.uid = r->uid;
		rec.on = r->enabled ? 1 : 0;
	}
	*count = (uint8_t)n;
}

void level_restore_push_regions(const SavePushRecord *records, int count)
{
	const PtrArray &list = level_globals.push_regions;
	for (int i = 0; i < list.count; i++) {
		PushRegion *r = static_cast<PushRegion *>(list.data[i]);
		// Matching is by uid and not by position, so the records need not be in list order; the
		// first record with the uid decides.
		for (int k = 0; k < count; k++) {
			if (records[k].uid == r->uid) {
				r->enabled = records[k].on != 0;
				break;
			}
		}
	}
}

LevelRegionCounts level_region_counts()
{
	LevelRegionCounts c;
	c.geo = level_globals.geo_regions.count;
	c.gas = gas_created;
	c.climb = level_globals.climb_regions.count;
	c.push = level_globals.push_regions.count;
	return c;
}

// Needed before a load, or the gas count would add up over several loads while the others follow
// their lists.
void level_regions_reset_counts()
{
	gas_created = 0;
}
