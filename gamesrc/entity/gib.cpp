/*
 * Puts blood into the level: smear decals, short splat particles and pools that grow under
 * corpses. Pools come from a fixed table whose records move between a free and an active ring;
 * gib_create_pool and gib_restore_smears activate them, gib_age_smears ages them, and
 * gib_render_room_smears queues them for gib_draw_pool. The removal functions and gib_level_reset
 * give them back. The pool functions that walk or take from the rings call ensure_rings first, so
 * they also work before gib_init.
 */
#include "gamesrc/entity/gib.h"

#include <cmath>

#include "g_solid/collide.h"
#include "g_solid/decal.h"
#include "g_solid/gsolid.h"
#include "g_solid/lightmap.h"
#include "g_solid/render.h"
#include "g_solid/room.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/math/quaternion.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"

// Stops new smears and new pools only; splats, restored pools and pools already lying there do not
// test it.
bool gib_blood_on = true;

namespace {

constexpr float HALF_PI = 1.5707964f;

BloodPool pools[GIB_MAX_POOLS];
// Sentinels of the free and active rings.
BloodPool free_ring;
BloodPool active_ring;
// The three smears chosen at random, then two loaded and not used.
int smear_bitmaps[5] = {-1, -1, -1, -1, -1};
int splat_bitmap = -1;
int splat_frames = 1;
int splat_clip = -1;
int pool_bitmap = -1;
// Looked up with the rest; nothing throws meat chunks that would play it.
int bounce_sounds = -1;

void ring_init(BloodPool &head)
{
	head.next = head.prev = &head;
}

// The record must be in a ring, and its own links are left stale, so it has to be appended
// somewhere before a ring is walked through it.
void ring_unlink(BloodPool *p)
{
	p->prev->next = p->next;
	p->next->prev = p->prev;
}

void ring_append(BloodPool &head, BloodPool *p)
{
	p->prev = head.prev;
	p->next = &head;
	head.prev->next = p;
	head.prev = p;
}

// A null next means the sentinels were never set up; an empty ring points at itself.
void ensure_rings()
{
	if (!free_ring.next)
		gib_level_reset();
}

GSolid *solid()
{
	return level_globals.solid;
}

// The first free record, else the active pool that is oldest.
BloodPool *take_record()
{
	if (free_ring.next != &free_ring) {
		BloodPool *p = free_ring.next;
		ring_unlink(p);
		return p;
	}
	BloodPool *oldest = nullptr;
	for (BloodPool *p = active_ring.next; p != &active_ring; p = p->next)
		if (!oldest || p->age > oldest->age)
			oldest = p;
	if (oldest)
		ring_unlink(oldest);
	return oldest;
}

void release(BloodPool *p)
{
	ring_unlink(p);
	ring_append(free_ring, p);
}

// Render callback: owner is the pool pointer that gib_render_room_smears passed in.
void draw_pool(intptr_t owner, GSolid *)
{
	gib_draw_pool(reinterpret_cast<BloodPool *>(owner));
}

bool finite(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

void gib_init()
{
	static const char *const SMEARS[5] = {"bloodsmear05_A.tga", "bloodsmear03_A.tga", "bloodsmear07_A.tga",
					      "bloodsmear04_A.tga", "bloodsmear06_A.tga"};
	for (int i = 0; i < 5; i++)
		smear_bitmaps[i] = bm_load(SMEARS[i]);
	int fps = 0;
	splat_bitmap = bm_load_animation_first("bloodsplat.kbm", &splat_frames, &fps);
	if (splat_frames < 1)
		splat_frames = 1;
	splat_clip = kclip_find("bloodsplat");
	pool_bitmap = bm_load("somenewblood_A.tga");
	bounce_sounds = foley_find("gib bounce");
	gib_level_reset();
}

// Pools vanish without being cleared; their fields are filled in again when a record is next
// taken.
void gib_level_reset()
{
	ring_init(free_ring);
	ring_init(active_ring);
	for (BloodPool &p : pools)
		ring_append(free_ring, &p);
}

// Follows the blood along 1.5 times its velocity and leaves a smear on the first thing hit.
// Nothing is left when no face is hit or when the hit point lies in liquid.
void gib_spawn_blood(float amount, const Vector3 &pos, const Vector3 &velocity)
{
	GSolid *s = solid();
	if (!gib_blood_on || !s)
		return;
	CollideQuery q;
	q.start = pos;
	q.displacement = velocity * 1.5f;
	q.radius = 0.01f;
	CollideResult r;
	gsolid_collide(s, &q, &r, true);
	if (r.hit_count == 0 || !r.face)
		return;
	Room *room = r.face->room;
	if (room && room->has_liquid && room_point_in_liquid(room, &r.point))
		return;
	// An amount of 45 gives size 0.75, and the random factor then makes the extent 0.375 to 0.6.
	const float size = amount < 30.0f ? 0.5f : amount < 60.0f ? 0.75f : amount < 125.0f ? 1.0f : 1.2f;
	const float e = math_rand_range(0.5f, 0.8f) * size;
	DecalInfo d;
	// The remainder keeps the index at 0 to 2 even if the random number comes out as exactly 1.
	d.bitmap = smear_bitmaps[(int)(math_rand_float() * 3.0f) % 3];
	d.flags = 4;
	d.orient.set_from_forward(r.normal);
	d.pos = r.point;
	d.extents = {e, e, e};
	d.room = room;
	d.solid = s;
	decal_create(&d);
}

void gib_spawn_blood_splat(const Vector3 &pos, Room *room, const Vector3 *reference, float damage)
{
	ParticleInfo info;
	info.pos = pos;
	// Grows with the square root of the damage: 100 gives a radius of 0.5, 25 gives 0.25. Negative
	// damage counts as 0, which keeps the root valid.
	info.radius = std::sqrt(std::fmax(damage, 0.0f)) * 0.05f;
	info.life = 0.5f;
	info.bitmap = splat_bitmap;
	info.frames = (int16_t)splat_frames;
	info.start_color = Color(127, 127, 127, 255);
	particle_create(PARTICLE_POOL_FREE, &info, room, &pos, -1, nullptr, nullptr);
	game_explosion(splat_clip, room, reference, &pos, 0.25f, 0.0f, nullptr);
}

// The two flags are tested apart, so an entity with both gets two pools.
void gib_on_corpse(Entity *entity)
{
	if (!entity)
		return;
	if (entity->entity_flags & EF_HEAD_SHOT_DEATH)
		gib_create_pool(entity, "eye", 5.0f, 0.25f);
	if (entity->entity_flags & EF_CHEST_SHOT_DEATH)
		gib_create_pool(entity, "spine", 8.0f, 0.5f);
}

// Finds the floor below a bone and starts a pool of radius 0 there. Without a character mesh, a
// matching bone or a face below, nothing is made.
void gib_create_pool(Entity *entity, const char *bone, float grow_time, float full_radius)
{
	ensure_rings();
	GSolid *s = solid();
	if (!gib_blood_on || !entity || !entity->room || !entity->mesh || !s ||
	    kmesh_get_kind(entity->mesh) != OBJ_MESH_CHARACTER)
		return;
	// The exact name is tried first, then a bone whose name contains it.
	int node = kmesh_find_node_pub(entity->mesh, bone);
	if (node < 0)
		node = kmesh_find_bone_containing(entity->mesh, bone, -1);
	if (node < 0)
		return;
	Matrix3 node_orient;
	Vector3 at;
	kmesh_get_node_world_transform(entity->mesh, node, &entity->orient, &entity->pos, &node_orient, &at);
	CollideQuery q;
	q.start = at;
	// Straight down, as far as the room goes.
	q.displacement = {0.0f, -(at.y - entity->room->box_min.y) - 1.0f, 0.0f};
	CollideResult r;
	r.fraction = 1.0f;
	gsolid_collide_room(s, &q, &r, entity->room);
	if (r.hit_count == 0 || !r.face)
		return;
	// Taken only after the floor is found, since taking a record can push out an older pool.
	BloodPool *p = take_record();
	if (!p)
		return;
	p->orient.set_from_forward(r.normal);
	// Lifted slightly off the face so the two surfaces do not fight for the same depth.
	p->pos = r.point + r.normal * 0.01f;
	// The light is sampled once and kept as the pool's colour; later changes in the lighting do
	// not reach it.
	p->color = lightmap_sample(s, r.face, r.point);
	p->room = entity->room;
	p->age = 0.0f;
	p->radius = 0.0f;
	p->grow_time = grow_time;
	p->full_radius = full_radius;
	// Chosen so that the sine in gib_pool_radius gets to 1 just as age reaches grow_time.
	p->grow_rate = HALF_PI / grow_time;
	ring_append(active_ring, p);
}

void gib_age_smears()
{
	ensure_rings();
	for (BloodPool *p = active_ring.next; p != &active_ring; p = p->next)
		p->age += frame_time;
}

// Growth is quick at first and slows towards the end: a pool of 5 seconds and full radius 0.25 is
// already about 0.18 wide from its centre at 2.5 seconds.
float gib_pool_radius(BloodPool *p)
{
	p->radius = p->age >= p->grow_time ? p->full_radius : std::sin(p->age * p->grow_rate) * p->full_radius;
	return p->radius;
}

void gib_draw_pool(BloodPool *p)
{
	gib_pool_radius(p);
	const Vector3 r = p->orient.rvec * p->radius;
	const Vector3 u = p->orient.uvec * p->radius;
	// The corners run round the square in the same order as the texture coordinates below; the two
	// lists must stay matched.
	const Vector3 corners[4] = {p->pos - r + u, p->pos + r + u, p->pos + r - u, p->pos - r - u};
	const Vector2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	Color c = p->color;
	c.a = 255;
	gr_3d_textured_poly(pool_bitmap, 4, corners, uvs, GrMode::make(2, 2, 3, 3, 1, 0), c);
}

void gib_render_room_smears(Room *room, bool)
{
	ensure_rings();
	// The radius handed over is the one gib_pool_radius last stored, so a new pool is queued with
	// 0.
	for (BloodPool *p = active_ring.next; p != &active_ring; p = p->next)
		if (p->room == room)
			render_object_add(reinterpret_cast<intptr_t>(p), &p->pos, &p->pos, p->radius, draw_pool, true);
}

// Only the pool's centre is tested; one that merely reaches into the box stays.
void gib_remove_smears_in_shape(const Vector3 *min, const Vector3 *max)
{
	ensure_rings();
	BloodPool *next = nullptr;
	for (BloodPool *p = active_ring.next; p != &active_ring; p = next) {
		// Read before release, which relinks the record into the free ring.
		next = p->next;
		const Vector3 &c = p->pos;
		if (c.x >= min->x && c.x <= max->x && c.y >= min->y && c.y <= max->y && c.z >= min->z && c.z <= max->z)
			release(p);
	}
}

void gib_remove_smears_near(const Vector3 *pos, float radius)
{
	ensure_rings();
	BloodPool *next = nullptr;
	for (BloodPool *p = active_ring.next; p != &active_ring; p = next) {
		next = p->next;
		if ((p->pos - *pos).length() < radius)
			release(p);
	}
}

// Writes 18 bytes a pool, low byte first: position in 0 to 5, orientation in 6 to 13, colour in 14
// to 17. Age and size are not stored. Pools beyond the limit, at the end of the ring, are left
// out.
void gib_save_smears(uint8_t records[GIB_SAVE_POOLS][GIB_SAVE_RECORD_SIZE], uint8_t *count)
{
	ensure_rings();
	*count = 0;
	GSolid *s = solid();
	// Positions are packed relative to the level's box, so gib_restore_smears must unpack them
	// with the same box.
	const Vector3 lo = s ? s->box_min : Vector3{0, 0, 0};
	const Vector3 hi = s ? s->box_max : Vector3{0, 0, 0};
	for (BloodPool *p = active_ring.next; p != &active_ring && *count < GIB_SAVE_POOLS; p = p->next) {
		uint8_t *b = records[*count];
		uint16_t packed[3];
		sr_pack_pos(lo, hi, p->pos, packed);
		Quaternion q;
		q.set_from_matrix(p->orient);
		CompressedQuaternion cq;
		cq.set_from_quat(q);
		const int16_t qv[4] = {cq.x, cq.y, cq.z, cq.w};
		for (int k = 0; k < 3; k++) {
			b[k * 2] = (uint8_t)(packed[k] & 0xFF);
			b[k * 2 + 1] = (uint8_t)(packed[k] >> 8);
		}
		for (int k = 0; k < 4; k++) {
			b[6 + k * 2] = (uint8_t)((uint16_t)qv[k] & 0xFF);
			b[7 + k * 2] = (uint8_t)((uint16_t)qv[k] >> 8);
		}
		const uint32_t colour = (uint32_t)p->color.r | (uint32_t)p->color.g << 8 | (uint32_t)p->color.b << 16 |
					(uint32_t)p->color.a << 24;
		for (int k = 0; k < 4; k++)
			b[14 + k] = (uint8_t)(colour >> (8 * k));
		(*count)++;
	}
}

// Adds to the pools already active and does not clear them. False means a bad count or a value
// that is not finite.
bool gib_restore_smears(const uint8_t records[GIB_SAVE_POOLS][GIB_SAVE_RECORD_SIZE], int count)
{
	ensure_rings();
	if (count < 0 || count > GIB_SAVE_POOLS)
		return false;
	GSolid *s = solid();
	const Vector3 lo = s ? s->box_min : Vector3{0, 0, 0};
	const Vector3 hi = s ? s->box_max : Vector3{0, 0, 0};
	struct Restored {
		Vector3 pos;
		Matrix3 orient;
		Color color;
	} restored[GIB_SAVE_POOLS];
	// Checked whole first, so a damaged section restores nothing.
	for (int i = 0; i < count; i++) {
		const uint8_t *b = records[i];
		uint16_t packed[3];
		for (int k = 0; k < 3; k++)
			packed[k] = (uint16_t)(b[k * 2] | b[k * 2 + 1] << 8);
		int16_t qv[4];
		for (int k = 0; k < 4; k++)
			qv[k] = (int16_t)(uint16_t)(b[6 + k * 2] | b[7 + k * 2] << 8);
		Restored &r = restored[i];
		sr_unpack_pos(lo, hi, packed, &r.pos);
		Quaternion q;
		q.set_from_compressed(CompressedQuaternion(qv[0], qv[1], qv[2], qv[3]));
		q.to_matrix(&r.orient);
		if (!finite(r.pos) || !finite(r.orient.rvec) || !finite(r.orient.uvec) || !finite(r.orient.fvec))
			return false;
		r.color = Color(b[14], b[15], b[16], b[17]);
	}
	// Stops quietly when the free ring runs out, without pushing out active pools, and the result
	// is still true.
	for (int i = 0; i < count && free_ring.next != &free_ring; i++) {
		BloodPool *p = free_ring.next;
		ring_unlink(p);
		p->pos = restored[i].pos;
		p->orient = restored[i].orient;
		// Age equal to grow_time makes the pool fully grown at once, at radius 0.5 whatever its
		// size was when saved.
		p->age = 8.0f;
		p->grow_time = 8.0f;
		p->radius = p->full_radius = 0.5f;
		p->grow_rate = 3.14159265f / 16.0f;
		p->color = restored[i].color;
		// The room is not in the record, so it is looked up from the position; without a level it
		// stays null.
		p->room = s ? gsolid_find_room(s, nullptr, p->pos, p->pos) : nullptr;
		ring_append(active_ring, p);
	}
	return true;
}

int gib_pool_count()
{
	ensure_rings();
	int n = 0;
	for (BloodPool *p = active_ring.next; p != &active_ring; p = p->next)
		n++;
	return n;
}

// Index 0 is the pool at the front of the active ring. An index that is negative or past the end
// gives null.
BloodPool *gib_pool(int index)
{
	ensure_rings();
	for (BloodPool *p = active_ring.next; p != &active_ring; p = p->next)
		if (index-- == 0)
			return p;
	return nullptr;
}
