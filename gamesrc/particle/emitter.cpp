/*
 * Turns table records into live emitters and runs them frame by frame. emitter_init fills the type
 * table and then links the static pool into a free list; creation copies a type's values into a
 * free record and moves it to the live list, and deletion moves it back. emitter_update decides
 * when a particle is due and emitter_spawn builds it, while the per-frame functions walk the live
 * list to move, measure and draw the particles. Both pool lists are circular around sentinel
 * heads, whose links stay null until emitter_pool_reset has run, so the walks test for that first.
 */
#include "gamesrc/particle/emitter.h"
#include <algorithm>

#include <cctype>
#include <cmath>
#include <cstring>

#include "g_solid/gsolid.h"
#include "g_solid/render.h"
#include "g_solid/room.h"
#include "gamesrc/object/obj_helpers.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

// Slots 0 to num_emitter_types - 1 hold records made with new and owned by this table; the rest
// are null. Live emitters copy what they need and keep no pointer into it.
EmitterType *emitter_types[EMITTER_MAX_TYPES] = {};
String emitter_type_names[EMITTER_MAX_TYPES];
int num_emitter_types = 0;

namespace {

constexpr const char *SOURCE = "gamesrc/particle/emitter";

ParticleEmitter pool[EMITTER_POOL_SIZE];
// Sentinels of the two circular lists.
ParticleEmitter free_head;
ParticleEmitter live_head;
// Kept in step with the live list by hand: up in emitter_create_from, down in emitter_delete, zero
// in emitter_pool_reset.
int live_count = 0;
bool shutdown_registered = false;

void list_init(ParticleEmitter &head)
{
	// A head linked to itself is an empty list, so appending and unlinking need no null checks.
	head.pool_next = head.pool_prev = &head;
}

void list_append(ParticleEmitter &head, ParticleEmitter *e)
{
	// The old tail is read through head.pool_prev, so that link has to change last. On an empty
	// list the old tail is the head itself and the same four steps hold.
	e->pool_prev = head.pool_prev;
	e->pool_next = &head;
	head.pool_prev->pool_next = e;
	head.pool_prev = e;
}

void list_unlink(ParticleEmitter *e)
{
	e->pool_prev->pool_next = e->pool_next;
	e->pool_next->pool_prev = e->pool_prev;
	e->pool_next = e->pool_prev = nullptr;
}

// Words are found anywhere in the quoted text, any case.
uint32_t read_words(TableParser &tp, const char *const *words, const uint32_t *bits, int count)
{
	char text[PARSE_NAME_SIZE];
	parse_read_delimited_string(tp, text, sizeof text, '"', '"');
	for (char *c = text; *c; c++)
		*c = (char)tolower((unsigned char)*c);
	uint32_t value = 0;
	// The match is by substring, so a longer word also sets the bit of a shorter one inside it:
	// "Collide_Liquid" gives PRT_COLLIDE_LIQUID and PRT_COLLIDE. Unknown words are ignored.
	for (int i = 0; i < count; i++)
		if (strstr(text, words[i]))
			value |= bits[i];
	return value;
}

// Each word array pairs by index with the bit array after it, and the calls to read_words pass the
// length as a plain number (5, 13 and 3). A new word needs all three changed together.
const char *const EMITTER_WORDS[] = {"immediate", "continuous", "dirdepend", "dont_move_with_parent",
				     "accel_with_parent"};
const uint32_t EMITTER_BITS[] = {EMF_IMMEDIATE, EMF_CONTINUOUS, EMF_DIRDEPEND, EMF_DONT_MOVE_WITH_PARENT,
				 EMF_ACCEL_WITH_PARENT};
const char *const PARTICLE_WORDS[] = {"glow",	     "clr_change",   "gravity",	   "collide", "collide_liquid",
				      "collide_and_die", "wind",	     "accelerate", "loop",    "explode",
				      "random_orient",   "vel_stretch",  "no_z_check"};
const uint32_t PARTICLE_BITS[] = {PRT_GLOW,	 PRT_CLR_CHANGE,	 PRT_GRAVITY,	  PRT_COLLIDE,	PRT_COLLIDE_LIQUID,
				  PRT_COLLIDE_AND_DIE, PRT_WIND,	 PRT_ACCELERATE, PRT_LOOP,	PRT_EXPLODE,
				  PRT_RANDOM_ORIENT,   PRT_VEL_STRETCH, PRT_NO_Z_CHECK};
const char *const DAMAGE_WORDS[] = {"damages", "hold_last_frame", "fire_damage"};
const uint32_t DAMAGE_BITS[] = {PDF_DAMAGES, PDF_HOLD_LAST_FRAME, PDF_FIRE_DAMAGE};

float rand_range(float a, float b)
{
	return math_rand_range(a, b);
}

// Emitter delays come from level files and may be anything: a delay that is
// not a number or below zero waits nothing, and a wait is at most a day, which
// a count of milliseconds holds.
void arm_spawn_timer(ParticleEmitter *e)
{
	const float ms = rand_range(e->min_delay, e->max_delay) * 1000.0f;
	// A draw of 0.25 seconds gives 250 ms, and one of 1,000,000 seconds is cut to 86,400,000. The
	// finite test comes before the cast because converting NaN or infinity to int is undefined.
	e->spawn_timer.set(std::isfinite(ms) ? (int)std::clamp(ms, 0.0f, 86400000.0f) : 0);
}

void new_state_duration(ParticleEmitter *e)
{
	const float base = e->on ? e->on_time : e->off_time;
	const float var = e->on ? e->on_variance : e->off_variance;
	// With on_time 2 and on_variance 0.5, a random value of 0 gives 1.5 seconds and 0.5 gives 2.
	// The floor of 0.1 keeps a large variance from producing a zero or negative duration.
	e->state_duration = std::fmax(0.1f, base - var + math_rand_float() * 2.0f * var);
}

void draw_emitter(intptr_t owner, GSolid *)
{
	auto *e = reinterpret_cast<ParticleEmitter *>(owner);
	for (ParticleLink *l = e->particles.next; l != &e->particles; l = l->next)
		particle_render(static_cast<Particle *>(l));
}

} // namespace

// Keys are read in one fixed order, and an optional key is looked for only at its own place, so
// the order of these calls is the file format.
void emitter_parse_properties(TableParser &tp, EmitterType &t)
{
	parse_required_string(tp, "$pos:");
	t.pos = parse_read_vector(tp);
	parse_required_string(tp, "$dir:");
	t.dir = parse_read_vector(tp);
	t.dir.normalize_safe();
	parse_required_string(tp, "$dir_rand:");
	t.dir_spread = parse_read_float(tp);
	parse_required_string(tp, "$min_vel:");
	t.min_speed = parse_read_float(tp);
	parse_required_string(tp, "$max_vel:");
	t.max_speed = parse_read_float(tp);
	parse_required_string(tp, "$spawn_radius:");
	t.spawn_radius = parse_read_float(tp);
	// Without the delay keys both limits are zero and a timed emitter waits nothing between
	// particles.
	t.min_delay = t.max_delay = 0.0f;
	if (parse_optional_string(tp, "$min_spawn_delay:")) {
		t.min_delay = parse_read_float(tp);
		parse_required_string(tp, "$max_spawn_delay:");
		t.max_delay = parse_read_float(tp);
	}
	parse_required_string(tp, "$emitter_flags:");
	uint32_t flags = read_words(tp, EMITTER_WORDS, EMITTER_BITS, 5);
	parse_required_string(tp, "$initially_on:");
	if (parse_read_bool(tp))
		flags |= EMF_INITIALLY_ON;
	parse_required_string(tp, "$alternate_states:");
	// Set even when the states do not alternate, so a record that is filled again keeps no old
	// times.
	t.on_time = 1.0f;
	t.on_variance = 0.0f;
	t.off_time = 1.0f;
	t.off_variance = 0.0f;
	if (parse_read_bool(tp)) {
		flags |= EMF_ALTERNATE_STATES;
		parse_required_string(tp, "$on_time:");
		t.on_time = parse_read_float(tp);
		parse_required_string(tp, "$on_time_variance:");
		t.on_variance = parse_read_float(tp);
		parse_required_string(tp, "$off_time:");
		t.off_time = parse_read_float(tp);
		parse_required_string(tp, "$off_time_variance:");
		t.off_variance = parse_read_float(tp);
	}
	// The bits are gathered in 32 bits and stored in 16; the highest emitter flag is 0x80, so none
	// is lost.
	t.flags = (int16_t)flags;
	parse_required_string(tp, "$min_life_secs:");
	t.min_life = parse_read_float(tp);
	parse_required_string(tp, "$max_life_secs:");
	t.max_life = parse_read_float(tp);
	parse_required_string(tp, "$min_pradius:");
	t.min_radius = parse_read_float(tp);
	parse_required_string(tp, "$max_pradius:");
	t.max_radius = parse_read_float(tp);
	parse_required_string(tp, "$growth_rate:");
	t.growth = parse_read_float(tp);
	parse_required_string(tp, "$acceleration:");
	t.acceleration = parse_read_float(tp);
	parse_required_string(tp, "$gravity_scale:");
	t.gravity_scale = parse_read_float(tp);
	parse_required_string(tp, "$bitmap:");
	char name[PARSE_NAME_SIZE];
	parse_read_delimited_string(tp, name, sizeof name, '"', '"');
	// The last dot counts: "fire.v2.kbm" is loaded as an animation, while any other ending, or
	// none, goes to bm_load as a single bitmap.
	const char *dot = strrchr(name, '.');
	int fps = 0;
	t.frames = 1;
	if (dot && cstr_compare_nocase(dot, ".kbm") == 0)
		t.bitmap = bm_load_animation_first(name, &t.frames, &fps);
	else
		t.bitmap = bm_load(name, -1, 1);
	if (t.frames < 1)
		t.frames = 1;
	parse_required_string(tp, "$particle color:");
	t.color = parse_read_color(tp);
	t.end_color = t.color;
	if (parse_optional_string(tp, "$particle color dest:"))
		t.end_color = parse_read_color(tp);
	parse_required_string(tp, "$particle flags:");
	{
		// One quoted text holds both particle and damage words, which go to separate fields. The
		// mark lets the second read_words start again at the same quote.
		ParseMark mark;
		parse_mark(tp, mark);
		t.particle_flags = read_words(tp, PARTICLE_WORDS, PARTICLE_BITS, 13);
		parse_reset_to_mark(tp, mark);
		t.damage_flags = read_words(tp, DAMAGE_WORDS, DAMAGE_BITS, 3);
	}
	// Only the low four bits are kept, so 17 is stored as 1. These values are ORed in above the
	// word flags and must follow the assignment of particle_flags.
	if (parse_optional_string(tp, "$bounciness:"))
		t.particle_flags |= ((uint32_t)parse_read_int(tp) & 0xF) << PRT_BOUNCE_SHIFT;
	if (parse_optional_string(tp, "$stickiness:"))
		t.particle_flags |= ((uint32_t)parse_read_int(tp) & 0xF) << PRT_STICK_SHIFT;
	if (parse_optional_string(tp, "$swirliness:"))
		t.particle_flags |= ((uint32_t)parse_read_int(tp) & 0xF) << PRT_SWIRL_SHIFT;
	if (parse_optional_string(tp, "$damage_factor:"))
		t.damage_flags |= ((uint32_t)parse_read_int(tp) & 0xF) << PDF_FACTOR_SHIFT;
	// Without it a held animation reaches its last frame at the end of the life.
	t.finish = 1.0f;
	if (parse_optional_string(tp, "$age_pct_to_finish_kbm:"))
		t.finish = parse_read_float(tp);
}

void emitter_read_table(TableParser &tp)
{
	parse_required_string(tp, "#particle emitter types");
	while (!parse_optional_string(tp, "#end")) {
		// The table has 64 slots: a 65th entry stops the program rather
		// than write past them.
		if (num_emitter_types >= EMITTER_MAX_TYPES)
			console_fatal_error(SOURCE, __LINE__, "Too many entries in emitters.tbl (64 at most)!");
		parse_required_string(tp, "$name:");
		String name;
		parse_read_string(tp, &name, '"', '"');
		auto *t = new EmitterType;
		// The table owns the record before its properties are read. Entries are added after those
		// already there, so a second table read extends the list.
		emitter_types[num_emitter_types] = t;
		emitter_type_names[num_emitter_types] = name;
		num_emitter_types++;
		emitter_parse_properties(tp, *t);
	}
}

void emitter_shutdown()
{
	// Goes over all the slots, not just the used ones, and leaves them null, so it can run again,
	// as it does from emitter_init and at exit.
	for (int i = 0; i < EMITTER_MAX_TYPES; i++) {
		delete emitter_types[i];
		emitter_types[i] = nullptr;
		emitter_type_names[i] = "";
	}
	num_emitter_types = 0;
}

void emitter_pool_reset()
{
	// Resetting both heads first drops every old link; list_append then overwrites each record's
	// links without reading them, so it does not matter which list a record was on.
	list_init(free_head);
	list_init(live_head);
	for (ParticleEmitter &e : pool) {
		// Only the list head is reset: the particle records it pointed at
		// may have been rebuilt already (particle_init before this), and
		// linking through them would cut records out of their pool's free
		// list.
		e.particles.next = e.particles.prev = &e.particles;
		list_append(free_head, &e);
	}
	live_count = 0;
}

void emitter_init()
{
	// Clears the table so that a repeated start does not add the same types twice.
	emitter_shutdown();
	TableParser tp;
	if (parse_open(tp, "emitters.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error(SOURCE, __LINE__, "Unable to open emitters.tbl");
	emitter_read_table(tp);
	emitter_pool_reset();
	if (!shutdown_registered) {
		shutdown_registered = true;
		plat_atexit(emitter_shutdown);
	}
}

int emitter_type_by_name(const char *name)
{
	if (!name)
		return -1;
	// When names repeat, the lowest index wins.
	for (int i = 0; i < num_emitter_types; i++)
		if (cstr_compare_nocase(emitter_type_names[i].c_str(), name) == 0)
			return i;
	return -1;
}

void emitter_world_pose(const ParticleEmitter *e, Vector3 *pos, Vector3 *dir)
{
	// Without a host, or when the handle yields no object, the stored values are taken as world
	// values. With an unrotated host at (10,0,0), a stored position of (0,0,2) becomes (10,0,2).
	const Object *host = e->host_handle >= 0 ? obj_from_handle(e->host_handle) : nullptr;
	if (!host || (e->flags & EMF_DONT_MOVE_WITH_PARENT)) {
		*pos = e->pos;
		*dir = e->dir;
		return;
	}
	*pos = e->pos.unrotated(host->orient) + host->pos;
	*dir = e->dir.unrotated(host->orient);
	dir->normalize_safe();
}

ParticleEmitter *emitter_create(int host_handle, int type, Room *room, const Vector3 *prev_pos, bool on)
{
	if (type < 0 || type >= num_emitter_types || !emitter_types[type])
		return nullptr;
	return emitter_create_from(host_handle, *emitter_types[type], room, prev_pos, on);
}

ParticleEmitter *emitter_create_from(int host_handle, const EmitterType &t, Room *room, const Vector3 *prev_pos,
				     bool on)
{
	// Covers both a pool that was never built (null link) and one with all its records in use
	// (head linked to itself).
	if (!free_head.pool_next || free_head.pool_next == &free_head)
		return nullptr;
	ParticleEmitter *e = free_head.pool_next;
	list_unlink(e);
	e->uid = t.uid;
	e->host_handle = host_handle;
	e->pos = t.pos;
	e->dir = t.dir.normalized_safe();
	e->dir_spread = t.dir_spread;
	e->min_speed = t.min_speed;
	e->max_speed = t.max_speed;
	e->spawn_radius = t.spawn_radius;
	e->min_delay = t.min_delay;
	e->max_delay = t.max_delay;
	e->flags = t.flags;
	e->min_life = t.min_life;
	e->max_life = t.max_life;
	e->min_radius = t.min_radius;
	e->max_radius = t.max_radius;
	e->on_time = t.on_time;
	e->on_variance = t.on_variance;
	e->off_time = t.off_time;
	e->off_variance = t.off_variance;
	// Starting from defaults keeps the velocity, radius and life of a previous user out of the
	// record.
	e->spawn = ParticleInfo{};
	e->spawn.pos = t.pos;
	e->spawn.growth = t.growth;
	e->spawn.acceleration = t.acceleration;
	e->spawn.gravity_scale = t.gravity_scale;
	e->spawn.bitmap = t.bitmap;
	e->spawn.frames = (int16_t)t.frames;
	e->spawn.start_color = t.color;
	e->spawn.end_color = t.end_color;
	e->spawn.flags = t.particle_flags;
	e->spawn.damage_flags = t.damage_flags;
	e->spawn.finish = t.finish;
	e->particles.unlink();
	e->next = nullptr;
	e->time_in_state = 0.0f;
	e->state_duration = 0.0f;

	GSolid *solid = particle_level_solid();
	// With no room given, the room is searched for at the position alone. With a different
	// prev_pos, the search runs from the given room along the move, and falls back to that room if
	// it finds none.
	if (!room) {
		e->room = solid ? gsolid_find_room(solid, nullptr, e->pos, e->pos) : nullptr;
	} else if (prev_pos && (*prev_pos - e->pos).length_squared() > 0.0f && solid) {
		Room *found = gsolid_find_room(solid, room, *prev_pos, e->pos);
		e->room = found ? found : room;
	} else {
		e->room = room;
	}

	// A record taken again from the pool does not keep its old timer.
	e->spawn_timer.invalidate();
	e->on = on;
	list_append(live_head, e);
	live_count++;
	e->farthest_sq = 0.0f;
	// These flags settle only the first particle: EMF_IMMEDIATE spawns it now, and emitter_spawn
	// arms the timer itself; otherwise a delay is drawn. Whether the emitter is on stays as the
	// caller asked.
	if (t.flags & EMF_INITIALLY_ON) {
		if (t.flags & EMF_IMMEDIATE)
			emitter_spawn(e);
		else
			arm_spawn_timer(e);
	}
	// Created on but with no timer armed, a timed emitter would never spawn
	// (turning it on skips an emitter that is on): its first spawn is due now.
	if (on && !e->spawn_timer.valid())
		e->spawn_timer.set(0);
	if (t.flags & EMF_ALTERNATE_STATES) {
		e->time_in_state = 0.0f;
		// Picks the on or off times by e->on, so that must be set already.
		new_state_duration(e);
	}
	// Upper bound from distance = a*t*t/2 + v*t, plus the particle's size. Gravity scale 1, no
	// acceleration, life 2, speed 5 and radius 0.5 give 19.6 + 10 + 0.5 = 30.1.
	e->reach = (std::fabs(t.gravity_scale * 9.8f) + std::fabs(t.acceleration)) * t.max_life * t.max_life * 0.5f +
		   t.max_life * std::fabs(t.max_speed) + t.max_radius;
	return e;
}

void emitter_delete(ParticleEmitter *e)
{
	if (!e)
		return;
	// Particles outlive their emitter. Their back pointer is cleared because this record may soon
	// serve another emitter.
	while (!e->particles.empty()) {
		auto *p = static_cast<Particle *>(e->particles.next);
		p->unlink();
		p->emitter = nullptr;
		particle_orphan_list().append(p);
	}
	if (e->pool_next) {
		list_unlink(e);
		// Freed records join the tail while creation takes from the front, so a record is reused
		// as late as possible. The host's chain through next is not touched here.
		list_append(free_head, e);
		live_count--;
	}
}

void emitter_update(ParticleEmitter *e)
{
	if (!particles_enabled || !e)
		return;
	if (e->flags & EMF_ALTERNATE_STATES) {
		e->time_in_state += frame_time;
		// Time past the limit is dropped, so the state flips at most once per update however long
		// the frame was.
		if (e->time_in_state >= e->state_duration) {
			e->time_in_state = 0.0f;
			e->on = !e->on;
			new_state_duration(e);
		}
	}
	// At most one particle comes from each call: with a delay of 0.01 seconds and frames of 0.05,
	// the rate is one per frame, not five.
	if (e->on) {
		if (e->flags & EMF_CONTINUOUS)
			emitter_spawn(e);
		else if (e->spawn_timer.elapsed())
			emitter_spawn(e);
	}
	// Done after spawning, so a particle born in this update still gets the room found by the
	// previous one.
	if (!(e->flags & EMF_DONT_MOVE_WITH_PARENT))
		if (const Object *host = e->host_handle >= 0 ? obj_from_handle(e->host_handle) : nullptr)
			e->room = host->room;
}

void emitter_spawn(ParticleEmitter *e)
{
	Vector3 at, main_dir;
	emitter_world_pose(e, &at, &main_dir);
	Vector3 dir = main_dir;
	// A spread of 0.5 is a cone of 60 degrees about the main direction, 0 a half sphere and -1 the
	// full sphere. From 1 up, the direction is used exactly.
	if (e->dir_spread < 1.0f) {
		e->dir_spread = std::fmax(-1.0f, std::fmin(1.0f, e->dir_spread));
		vec_random_dir_cone(&dir, main_dir, e->dir_spread);
	}
	// The per-particle fields are rewritten on every spawn while the rest stay as set at creation.
	// Velocity is assigned before the host's is added, so nothing builds up between spawns.
	ParticleInfo &s = e->spawn;
	s.pos = at + dir * e->spawn_radius;
	float speed = rand_range(e->min_speed, e->max_speed);
	// Slows particles by the cosine of their angle: at 60 degrees off, speed 10 becomes 5. Beyond
	// 90 degrees the speed turns negative, which sends the particle forward again.
	if (e->flags & EMF_DIRDEPEND)
		speed *= dir.dot(main_dir);
	s.velocity = dir * speed;
	s.radius = rand_range(e->min_radius, e->max_radius);
	s.life = rand_range(e->min_life, e->max_life);
	const Object *host = e->host_handle >= 0 ? obj_from_handle(e->host_handle) : nullptr;
	if (host && (e->flags & EMF_ACCEL_WITH_PARENT))
		s.velocity += host->physics.vel;
	particle_create(PARTICLE_POOL_EMITTER, &s, e->room, &e->pos, e->host_handle, nullptr, e);
	// This spaces out timed emitters; continuous ones ignore the timer in emitter_update.
	arm_spawn_timer(e);
}

void emitter_turn_on(ParticleEmitter *e)
{
	// An emitter already on keeps its running timer, so repeated calls cause no extra particles.
	if (!e || e->on)
		return;
	e->on = true;
	e->spawn_timer.set(0);
}

void emitter_turn_off(ParticleEmitter *e)
{
	// Particles already spawned live on, and the timer is left as it is.
	if (e)
		e->on = false;
}

void emitter_set_pos_dir(ParticleEmitter *e, const Vector3 &pos, const Vector3 &dir)
{
	// The search runs from the old position to the new one, so it must come before pos is
	// overwritten.
	if (GSolid *solid = particle_level_solid())
		e->room = gsolid_find_room(solid, e->room, e->pos, pos);
	e->pos = pos;
	// Stored unscaled, unlike at creation. Without a host, emitter_spawn multiplies speed and
	// spawn_radius by this vector, so callers should pass unit length.
	e->dir = dir;
}

bool emitter_room_visible(const ParticleEmitter *e)
{
	return e && e->room && e->room->visited_this_render;
}

void emitter_process_all()
{
	if (!particles_enabled || !live_head.pool_next)
		return;
	for (ParticleEmitter *e = live_head.pool_next; e != &live_head; e = e->pool_next) {
		// Emitters without a host keep the bound computed at creation.
		if (e->host_handle < 0)
			continue;
		// A farthest_sq of 25 and a max_radius of 0.5 give a reach of 5.5. Restarting the measure
		// from zero lets the reach shrink as well as grow.
		e->reach = std::sqrt(e->farthest_sq) + e->max_radius;
		e->farthest_sq = 0.0f;
	}
}

void emitter_render_room(Room *room, bool)
{
	if (!live_head.pool_next)
		return;
	for (ParticleEmitter *e = live_head.pool_next; e != &live_head; e = e->pool_next) {
		// The emitter's room decides for all its particles, including those that have drifted into
		// another one.
		if (e->room != room || e->particles.empty())
			continue;
		Vector3 at, dir;
		emitter_world_pose(e, &at, &dir);
		// The emitter's address travels as the owner number, which draw_emitter casts back, and
		// reach is the radius of the sphere given to the renderer.
		render_object_add(reinterpret_cast<intptr_t>(e), &at, &at, e->reach, draw_emitter, true);
	}
}

void emitter_move_particles(float dt)
{
	if (!live_head.pool_next)
		return;
	// Emitters that are off are walked too, so their remaining particles keep moving.
	for (ParticleEmitter *e = live_head.pool_next; e != &live_head; e = e->pool_next)
		particle_move_list(&e->particles, dt);
}

void emitter_orphan_all_particles()
{
	if (!live_head.pool_next)
		return;
	// Unlike emitter_delete, this leaves the emitters live and able to spawn again. Each pass
	// unlinks the first particle, which is what ends the inner loop.
	for (ParticleEmitter *e = live_head.pool_next; e != &live_head; e = e->pool_next)
		while (!e->particles.empty()) {
			auto *p = static_cast<Particle *>(e->particles.next);
			p->unlink();
			p->emitter = nullptr;
			particle_orphan_list().append(p);
		}
}

int emitter_live_count()
{
	return live_count;
}
