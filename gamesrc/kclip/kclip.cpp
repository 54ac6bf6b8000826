/*
 * Reads the effect types from the table and plays them on request. kclip_play fires every part
 * that a type has: sound, mesh, bitmap, explosion, particles. Only the mesh part leaves a record
 * here, in a fixed pool whose used slots are threaded on a circular list; the other parts are
 * handed to their own systems. Each frame kclip_process_all frees the ended meshes and advances
 * the rest, and kclip_render_room offers those of one room to the renderer. kclip_init must run
 * first, since it fills the type table that all lookups use.
 */
#include "gamesrc/kclip/kclip.h"

#include <cstring>

#include "g_solid/gsolid.h"
#include "g_solid/render.h"
#include "g_solid/room.h"
#include "gamesrc/effects/explosion.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/object/obj_helpers.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

KclipType kclip_types[KCLIP_MAX_TYPES];
int num_kclip_types = 0;

namespace {

constexpr const char *SOURCE = "gamesrc/kclip/kclip";

// A slot is free while in_use is 0. Slots in use are also linked behind live_head in the order
// they were played, so the per-frame walks skip the free ones.
Kclip live[KCLIP_MAX_LIVE];
Kclip live_head;
int live_count = 0;
// Type indices in the order of SPLASH_NAMES; a name missing from the table leaves -1, which
// kclip_page_in ignores.
int splash_clips[5] = {-1, -1, -1, -1, -1};
bool shutdown_registered = false;
const char *const SPLASH_NAMES[5] = {"water_splash_small", "water_splash_medium", "water_splash_large",
				     "water_splash_huge", "bullet_splash"};

// An empty list is a sentinel that points at itself, but live_head starts with null links. Code
// that walks or extends the list calls this first.
void ensure_list()
{
	if (!live_head.next)
		live_head.next = live_head.prev = &live_head;
}

// The clip must be linked. Clearing in_use gives the slot back to kclip_alloc_live.
void free_live(Kclip *k)
{
	kmesh_free(k->mesh);
	k->mesh = nullptr;
	k->prev->next = k->next;
	k->next->prev = k->prev;
	k->next = k->prev = nullptr;
	k->in_use = 0;
	live_count--;
}

void free_all_live()
{
	ensure_list();
	while (live_head.next != &live_head)
		free_live(live_head.next);
}

// Each optional field is tried once, in this order, and an absent one keeps its KclipType default,
// such as a mesh radius of 20. The glow is looked for only after a bitmap name, the emitter
// properties only after a particle count.
void parse_type(TableParser &tp, KclipType &k)
{
	parse_required_string(tp, "$Name:");
	parse_read_string(tp, &k.name, '"', '"');
	if (parse_optional_string(tp, "$damage:"))
		k.damage = parse_read_float(tp);
	if (parse_optional_string(tp, "$KBM Filename:")) {
		parse_read_string(tp, &k.kbm_name, '"', '"');
		if (parse_optional_string(tp, "$KBM Glow:"))
			k.glow = parse_read_bool(tp) ? 1 : 0;
	}
	if (parse_optional_string(tp, "$KFX Filename:"))
		parse_read_string(tp, &k.kfx_name, '"', '"');
	if (parse_optional_string(tp, "$Foley Sound:")) {
		char name[PARSE_NAME_SIZE];
		parse_read_delimited_string(tp, name, sizeof name, '"', '"');
		k.foley = foley_find(name);
	}
	if (parse_optional_string(tp, "$Flags:")) {
		// The names stand in the order of the KCLIP_ bits 0x1, 0x2, 0x4 and 0x8; keep the two
		// lists and the count of 4 in step.
		static const char *const NAMES[] = {"liquid_surface", "radius_in_multiples", "no_z_check", "code_explode"};
		k.flags = parse_read_flags(tp, NAMES, 4);
	}
	if (parse_optional_string(tp, "$particle count:")) {
		k.particle_count = parse_read_int(tp);
		emitter_parse_properties(tp, k.emitter);
	}
	if (parse_optional_string(tp, "$KFX Radius:"))
		k.kfx_radius = parse_read_float(tp);
	if (parse_optional_string(tp, "$Explosion Name:"))
		parse_read_delimited_string(tp, k.explosion_name, sizeof k.explosion_name, '"', '"');
}

// The owner is the Kclip pointer that kclip_render_room passed as an integer, so the clip must
// still be live when the renderer calls back.
void draw_clip(intptr_t owner, GSolid *)
{
	Kclip *k = reinterpret_cast<Kclip *>(owner);
	MeshRenderParams params;
	kmesh_render(k->mesh, &k->pos, &k->orient, &params);
}

bool player_driven_host(int host)
{
	const Object *o = obj_from_handle(host);
	return o && o->type == OBJ_TYPE_ENTITY && entity_is_player_driven(static_cast<const Entity *>(o));
}

} // namespace

void kclip_table_load(TableParser &tp)
{
	parse_required_string(tp, "#Kclips");
	while (!parse_optional_string(tp, "#End")) {
		// The table has 64 slots: a 65th entry stops the program rather
		// than write past them.
		if (num_kclip_types >= KCLIP_MAX_TYPES)
			console_fatal_error(SOURCE, __LINE__, "Too many entries in kclip.tbl (64 at most)!");
		KclipType &k = kclip_types[num_kclip_types];
		// Resetting the slot first gives fields the entry leaves out their defaults.
		k = KclipType{};
		num_kclip_types++;
		parse_type(tp, k);
	}
}

void kclip_shutdown()
{
	free_all_live();
	for (KclipType &k : kclip_types)
		k = KclipType{};
	num_kclip_types = 0;
}

void kclip_init()
{
	for (KclipType &k : kclip_types)
		k = KclipType{};
	num_kclip_types = 0;
	free_all_live();
	TableParser tp;
	if (parse_open(tp, "kclip.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error(SOURCE, __LINE__, "Unable to open kclip.tbl");
	kclip_table_load(tp);
	// The names can be looked up only after the table is loaded.
	for (int i = 0; i < 5; i++)
		splash_clips[i] = kclip_find(SPLASH_NAMES[i]);
	if (!shutdown_registered) {
		shutdown_registered = true;
		plat_atexit(kclip_shutdown);
	}
}

int kclip_find(const char *name)
{
	if (!name || !*name)
		return -1;
	// Scans all 64 slots; unused ones have an empty name and are skipped. Of two types with the
	// same name the first wins.
	for (int i = 0; i < KCLIP_MAX_TYPES; i++)
		if (kclip_types[i].name.length() > 0 && cstr_compare_nocase(kclip_types[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

void kclip_level_reset()
{
	free_all_live();
}

void kclip_level_clear()
{
	free_all_live();
}

void kclip_page_in_splashes()
{
	for (int i = 0; i < 5; i++)
		kclip_page_in(splash_clips[i]);
}

void kclip_preload_kfx(int type)
{
	if (type < 0 || type >= num_kclip_types || kclip_types[type].kfx_name.length() == 0)
		return;
	kmesh_preload_effect(kclip_types[type].kfx_name.c_str());
}

void kclip_page_in(int type)
{
	if (type < 0 || type >= num_kclip_types)
		return;
	KclipType &k = kclip_types[type];
	if (k.bitmap >= 0 || k.kbm_name.length() == 0)
		return;
	k.bitmap = bm_load_animation_first(k.kbm_name.c_str(), &k.frames, &k.fps);
}

float kclip_get_damage(int type)
{
	return type >= 0 && type < num_kclip_types ? kclip_types[type].damage : 0.0f;
}

int kclip_get_particle_count(int type)
{
	return type >= 0 && type < num_kclip_types ? kclip_types[type].particle_count : 0;
}

// Only finds a slot and does not reserve it: kclip_play sets in_use once the mesh exists, so a
// failed mesh leaves the slot free.
int kclip_alloc_live()
{
	for (int i = 0; i < KCLIP_MAX_LIVE; i++)
		if (!live[i].in_use)
			return i;
	return -1;
}

int kclip_live_count()
{
	return live_count;
}

// A type index beyond the loaded ones but below 64 reaches a default record, whose empty names and
// zero counts skip the mesh, bitmap, explosion and particles.
int kclip_play(int type, Room *room, const Vector3 *prev_pos, const Vector3 *pos, float size, int host,
	       const Matrix3 *orient, bool sound)
{
	if (type < 0 || type >= KCLIP_MAX_TYPES || !pos)
		return -1;
	KclipType &k = kclip_types[type];
	GSolid *solid = particle_level_solid();
	if (!room) {
		room = solid ? gsolid_find_room(solid, nullptr, *pos, *pos) : nullptr;
		if (!room)
			return -1;
	} else if (prev_pos && (*prev_pos - *pos).length_squared() > 0.0f && solid) {
		// The effect may have crossed into another room, so the room is traced from prev_pos to
		// pos; if the trace finds none, the caller's room stands.
		if (Room *found = gsolid_find_room(solid, room, *prev_pos, *pos))
			room = found;
	}
	if (sound)
		foley_play_3d(k.foley, *pos);
	const Vector3 *direction = orient ? &orient->fvec : nullptr;
	if (k.kfx_name.length() > 0) {
		const int slot = kclip_alloc_live();
		// A full pool ends the call here, after the sound but before the bitmap, explosion and
		// particles.
		if (slot < 0)
			return -1;
		Kclip &c = live[slot];
		c.pos = *pos;
		c.orient = Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
		// Only the forward vector of the given orientation counts; its roll is dropped.
		if (direction)
			c.orient.set_from_forward(*direction);
		c.mesh = kmesh_create_effect(k.kfx_name.c_str());
		if (c.mesh) {
			kmesh_stop_all_actions_pub(c.mesh);
			kmesh_play_anim_pub(c.mesh, 0, 1.0f, false);
			c.in_use = 1;
			c.radius = k.kfx_radius;
			c.room = room;
			ensure_list();
			c.prev = live_head.prev;
			c.next = &live_head;
			live_head.prev->next = &c;
			live_head.prev = &c;
			live_count++;
		}
	}
	if (k.bitmap < 0 && k.kbm_name.length() > 0) {
		kclip_page_in(type);
		// A name that does not load is not tried again.
		if (k.bitmap < 0)
			k.kbm_name = "";
	}
	const bool player_host = (k.flags & KCLIP_NO_Z_CHECK) && player_driven_host(host);
	if (k.bitmap >= 0 && !(k.flags & KCLIP_LIQUID_SURFACE)) {
		ParticleInfo info;
		info.pos = *pos;
		info.radius = 2.0f * size;
		info.bitmap = k.bitmap;
		// At least one frame, so the life below cannot be zero: 30 frames at 15 per second live 2
		// seconds.
		info.frames = (int16_t)(k.frames > 0 ? k.frames : 1);
		// One run of the animation; a still image (no rate) shows for a second.
		info.life = k.fps > 0 ? (float)info.frames / (float)k.fps : 1.0f;
		info.flags = PRT_RANDOM_ORIENT | (k.glow ? PRT_GLOW : 0) | (player_host ? PRT_NO_Z_CHECK : 0);
		particle_create(PARTICLE_POOL_FREE, &info, room, pos, -1, nullptr, nullptr);
	}
	if ((k.flags & KCLIP_CODE_EXPLODE) && k.explosion_name[0]) {
		const Vector3 up = {0, 1, 0};
		const bool in_liquid = room->has_liquid && room_point_in_liquid(room, pos);
		explosion_create(k.explosion_name, *pos, direction ? *direction : up, size, room, in_liquid ? 1u : 0u);
	}
	if (k.particle_count > 0) {
		EmitterType &em = k.emitter;
		// Clamped in the type itself, so the limit also holds for later plays.
		em.dir_spread = std::fmax(-1.0f, std::fmin(1.0f, em.dir_spread));
		const Vector3 base = *pos + em.pos;
		const Vector3 main_dir = direction ? *direction : em.dir;
		// The count grows with size and a fraction rounds up: 10 particles at size 0.25 give n =
		// 2.5, and the loop runs for i = 0, 1 and 2.
		const float n = size * (float)k.particle_count;
		ParticleInfo info;
		info.growth = em.growth;
		info.acceleration = em.acceleration;
		info.gravity_scale = em.gravity_scale;
		info.bitmap = em.bitmap;
		info.frames = (int16_t)em.frames;
		info.start_color = em.color;
		info.end_color = em.end_color;
		info.flags = em.particle_flags | (player_host ? PRT_NO_Z_CHECK : 0);
		info.damage_flags = em.damage_flags;
		info.finish = em.finish;
		// With the flag the table's radii are multiples of size: 0.5 at size 2 becomes 1.0.
		// Without it they are used as they stand.
		const float rscale = (k.flags & KCLIP_RADIUS_IN_MULTIPLES) ? size : 1.0f;
		for (int i = 0; (float)i < n; i++) {
			Vector3 d;
			vec_random_dir_cone(&d, main_dir, em.dir_spread);
			info.pos = base + d * (em.spawn_radius * size);
			float speed = math_rand_range(em.min_speed, em.max_speed);
			// Scales the speed by the cosine of the angle to the main direction: for unit vectors,
			// a particle 60 degrees off flies at half speed.
			if (em.flags & EMF_DIRDEPEND)
				speed *= d.dot(main_dir);
			info.velocity = d * speed;
			info.radius = math_rand_range(em.min_radius * rscale, em.max_radius * rscale);
			info.life = math_rand_range(em.min_life, em.max_life);
			particle_create(PARTICLE_POOL_FREE, &info, room, pos, -1, nullptr, nullptr);
		}
	}
	return 0;
}

void kclip_process_all()
{
	ensure_list();
	Kclip *next = nullptr;
	for (Kclip *k = live_head.next; k != &live_head; k = next) {
		// Taken before free_live clears the clip's own links. An animation that runs out in the
		// second loop is freed on the next call.
		next = k->next;
		if (kmesh_anim_time_left_pub(k->mesh, 0) <= 0.0f)
			free_live(k);
	}
	for (Kclip *k = live_head.next; k != &live_head; k = k->next)
		kmesh_process_pub(k->mesh, frame_time, 0, &k->pos, &k->orient, 0);
}

// A clip is drawn with the room found when it was played; that room is not updated afterwards.
void kclip_render_room(Room *room, bool)
{
	ensure_list();
	for (Kclip *k = live_head.next; k != &live_head; k = k->next)
		if (k->room == room)
			render_object_add(reinterpret_cast<intptr_t>(k), &k->pos, &k->pos, k->radius, draw_clip, true);
}
