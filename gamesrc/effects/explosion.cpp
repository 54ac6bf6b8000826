/*
 * Reads the explosion types from explosion.tbl and runs live explosions out of a fixed pool of
 * records. A record sits on one of two circular lists, free or live, and live_count follows the
 * live one. Creation takes the first free record, makes the central emitters, throws the sparks
 * and starts the trails; the per-frame step then feeds trails and emitters and hands the record
 * back once its play time is over. Records point into the type table, so loading the table resets
 * the pool too. Until a first reset has set up the lists, no explosion can start.
 */
#include "gamesrc/effects/explosion.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamesrc/particle/emitter.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "ksdk/os/kstring.h"

ExplosionType explosion_types[EXPLOSION_MAX_TYPES];
int num_explosion_types = 0;

namespace {

constexpr const char *SOURCE = "gamesrc/effects/explosion";

Explosion records[EXPLOSION_MAX_LIVE];
// Sentinels of the circular free and live lists.
Explosion free_head;
Explosion live_head;
int live_count = 0;

// An empty list is a head linked to itself. A head whose next is still null was not set up yet,
// which the create, process and clear functions test for.
void list_init(Explosion &head)
{
	head.next = head.prev = &head;
}

// Adds at the tail, just before the head, so records leave the free list in the order they came
// back.
void list_append(Explosion &head, Explosion *x)
{
	x->prev = head.prev;
	x->next = &head;
	head.prev->next = x;
	head.prev = x;
}

// The neighbours may be the head itself, so the ends need no special case. x keeps its old links;
// callers append it to the other list right after.
void list_unlink(Explosion *x)
{
	x->prev->next = x->next;
	x->next->prev = x->prev;
}

// Ends the program on an unknown name. Only central emitters are read through here; sparks and
// trail names are looked up without this check.
int read_emitter_name(TableParser &tp, const ExplosionType &t)
{
	char name[PARSE_NAME_SIZE];
	parse_read_delimited_string(tp, name, 65, '"', '"');
	const int type = emitter_type_by_name(name);
	if (type < 0) {
		char text[256];
		snprintf(text, sizeof text,
			 "Entry \"%s\" in explosion.tbl references non-existent entry \"%s\" in emitter.tbl!", t.name, name);
		console_fatal_error(SOURCE, __LINE__, text);
	}
	return type;
}

// A particle of the emitter type for sparks and trails, its radius scaled.
ParticleInfo particle_of(int type, float size)
{
	// Life, speed and radius are rolled once per call, so particles made from one returned info
	// share them unless the caller overwrites a field. Size scales the radius but neither life nor
	// speed.
	const EmitterType &t = *emitter_types[type];
	ParticleInfo info;
	info.growth = t.growth;
	info.acceleration = t.acceleration;
	info.gravity_scale = t.gravity_scale;
	info.bitmap = t.bitmap;
	info.frames = (int16_t)t.frames;
	info.start_color = t.color;
	info.end_color = t.end_color;
	info.flags = t.particle_flags;
	info.damage_flags = t.damage_flags;
	info.life = math_rand_range(t.min_life, t.max_life);
	info.velocity = t.dir * math_rand_range(t.min_speed, t.max_speed);
	info.radius = math_rand_range(t.min_radius, t.max_radius) * size;
	return info;
}

// Wipes the records without deleting the central emitters they point to; explosion_clear_all
// deletes those before it calls this.
void reset_records()
{
	list_init(free_head);
	list_init(live_head);
	for (Explosion &x : records) {
		x = Explosion{};
		list_append(free_head, &x);
	}
	live_count = 0;
}

// Moves the record to the tail of the free list, so it is the last of the free ones to be used
// again. This rewrites x's links: a loop over the live list must fetch the next record beforehand.
void finish(Explosion *x)
{
	for (ParticleEmitter *&e : x->central) {
		if (e)
			emitter_delete(e);
		e = nullptr;
	}
	list_unlink(x);
	list_append(free_head, x);
	live_count--;
}

} // namespace

void explosion_read_table(TableParser &tp)
{
	num_explosion_types = 0;
	parse_required_string(tp, "#explosion types");
	while (parse_optional_string(tp, "$Name:")) {
		if (num_explosion_types >= EXPLOSION_MAX_TYPES)
			console_fatal_error(SOURCE, __LINE__, "Too many entries in explosion.tbl (12 at most)!");
		ExplosionType &t = explosion_types[num_explosion_types];
		// Back to the defaults, so that optional blocks missing from this entry do not keep values
		// from an earlier read.
		t = ExplosionType{};
		num_explosion_types++;
		parse_read_delimited_string(tp, t.name, sizeof t.name, '"', '"');
		parse_required_string(tp, "$Flags:");
		static const char *const FLAG_NAMES[] = {"no_trails"};
		t.flags = parse_read_flags(tp, FLAG_NAMES, 1);
		parse_required_string(tp, "$Explosion_play_time:");
		t.play_time = parse_read_float(tp);
		while (parse_optional_string(tp, "+Central_Emitter:")) {
			if (t.central_count >= EXPLOSION_MAX_CENTRAL)
				console_fatal_error(SOURCE, __LINE__,
						    "Too many +Central_Emitter: blocks in one entry of explosion.tbl (6 at most)!");
			// Counted once its emitter is known: an unknown name ends the
			// read with the entry holding only resolved emitters.
			const int i = t.central_count;
			t.central[i] = read_emitter_name(tp, t);
			t.central_count++;
			parse_required_string(tp, "+process_per_frame:");
			t.process_per_frame[i] = parse_read_bool(tp) ? 1 : 0;
			t.min_size[i] = parse_optional_string(tp, "+min_size_before_use:") ? parse_read_float(tp) : 0.0f;
			// Without a factor the largest float stands in, which for an ordinary size keeps the
			// emitter updated until the explosion ends. With factor 0.5 and size 2 the updates
			// stop after 1 s.
			t.play_time_factor[i] =
				parse_optional_string(tp, "+play_time_factor:") ? parse_read_float(tp) : 3.4028235e38f;
			t.central_spread = parse_optional_string(tp, "+rand_pos_factor:") ? parse_read_float(tp) : 0.0f;
		}
		if (parse_optional_string(tp, "$Sparks_Emitter:")) {
			char name[PARSE_NAME_SIZE];
			parse_read_delimited_string(tp, name, 65, '"', '"');
			// An unknown name is not fatal here: a negative index makes creation skip the sparks.
			t.sparks = emitter_type_by_name(name);
			if (parse_optional_string(tp, "+number:"))
				t.sparks_number = parse_read_int(tp);
		}
		if (parse_optional_string(tp, "$Trail_Head_Emitter:")) {
			char name[PARSE_NAME_SIZE];
			parse_read_delimited_string(tp, name, 65, '"', '"');
			t.trail_head = emitter_type_by_name(name);
			parse_required_string(tp, "+time_to_emit_head_parts:");
			t.head_time = parse_read_float(tp);
			if (parse_optional_string(tp, "+rand_pos_factor:"))
				t.trail_spread = parse_read_float(tp);
		}
		if (parse_optional_string(tp, "$Trail_Tail_Emitter:")) {
			char name[PARSE_NAME_SIZE];
			parse_read_delimited_string(tp, name, 65, '"', '"');
			t.trail_tail = emitter_type_by_name(name);
		}
	}
	parse_required_string(tp, "#End");
}

void explosion_table_load()
{
	TableParser tp;
	if (parse_open(tp, "explosion.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error(SOURCE, __LINE__, "Unable to open explosion.tbl");
	explosion_read_table(tp);
	reset_records();
}

void explosion_level_init()
{
	reset_records();
}

void explosion_clear_all()
{
	if (live_head.next)
		for (Explosion *x = live_head.next; x != &live_head; x = x->next)
			for (ParticleEmitter *e : x->central)
				if (e)
					emitter_delete(e);
	reset_records();
}

// The result points into the pool and is not the caller's to free. Once the play time is over the
// same record may serve another explosion. An unknown type or an exhausted pool returns null
// before anything is created.
Explosion *explosion_create(const char *type_name, const Vector3 &pos, const Vector3 &direction, float size,
			    Room *room, uint32_t flags)
{
	const ExplosionType *t = nullptr;
	for (int i = 0; i < num_explosion_types && !t; i++)
		if (type_name && cstr_compare_nocase(explosion_types[i].name, type_name) == 0)
			t = &explosion_types[i];
	if (!t)
		return nullptr;
	Vector3 dir = direction;
	dir.normalize_safe();
	Matrix3 m;
	// The right and up vectors span the plane across the direction; emitters and trails are
	// scattered in that plane.
	m.set_from_forward(dir);
	if (!free_head.next || free_head.next == &free_head)
		return nullptr;
	Explosion *x = free_head.next;
	x->type = t;
	x->pos = pos;
	x->dir = dir;
	x->size = size;
	x->room = room;
	x->elapsed = 0.0f;

	// Sizes from 1 to below 8 give a random count around the size: 3 rolls between 2 and 4 and is
	// cut to a whole number. Just under 8 the roll stays below 9, so the count cannot pass the 8
	// slots of the trail arrays.
	if ((t->flags & EXPLOSION_NO_TRAILS) || (flags & 0x1) || size < 1.0f || t->trail_head < 0)
		x->trail_count = 0;
	else if (size >= 8.0f)
		x->trail_count = EXPLOSION_MAX_TRAILS;
	else
		x->trail_count = (int)math_rand_range(size - 1.0f, size + 1.0f);

	for (int i = 0; i < EXPLOSION_MAX_CENTRAL; i++) {
		x->central[i] = nullptr;
		if (i >= t->central_count || t->central[i] < 0 || size < t->min_size[i])
			continue;
		// Scaled on a local copy, because the table entry is shared by every explosion that uses
		// it.
		EmitterType type = *emitter_types[t->central[i]];
		type.min_speed *= size;
		type.max_speed *= size;
		type.min_radius *= size;
		type.max_radius *= size;
		type.min_life *= size;
		type.max_life *= size;
		const float s = size * t->central_spread;
		type.pos = pos + m.rvec * math_rand_range(-s, s) + m.uvec * math_rand_range(-s, s);
		type.dir = dir;
		x->central[i] = emitter_create_from(-1, type, room, nullptr, true);
	}

	if (t->sparks >= 0) {
		const EmitterType &st = *emitter_types[t->sparks];
		// One info serves the whole burst: the sparks share life and radius, while direction and
		// speed are rolled for each.
		ParticleInfo info = particle_of(t->sparks, size);
		info.pos = pos;
		for (int i = 0; i < t->sparks_number; i++) {
			Vector3 d;
			vec_random_dir_cone(&d, dir, std::fmax(-1.0f, std::fmin(1.0f, st.dir_spread)));
			info.velocity = d * (math_rand_range(st.min_speed, st.max_speed) * size);
			particle_create(PARTICLE_POOL_FREE, &info, room, nullptr, -1, nullptr, nullptr);
		}
	}

	if (t->trail_head >= 0) {
		const EmitterType &ht = *emitter_types[t->trail_head];
		// Rolled once, so the trails of one explosion fly equally fast and differ only in start
		// point and direction.
		const float speed = math_rand_range(ht.min_speed, ht.max_speed) * size;
		const float s = size * t->trail_spread;
		for (int j = 0; j < x->trail_count; j++) {
			x->trail_pos[j] = pos + m.rvec * math_rand_range(-s, s) + m.uvec * math_rand_range(-s, s);
			Vector3 d;
			vec_random_dir_cone(&d, dir, 0.7f);
			x->trail_velocity[j] = d * speed;
			x->trail_active[j] = 1;
			x->trail_head[j] = nullptr;
		}
		ParticleInfo info = particle_of(t->trail_head, size);
		for (int j = 0; j < x->trail_count; j++) {
			info.pos = x->trail_pos[j];
			info.velocity = x->trail_velocity[j];
			particle_create(PARTICLE_POOL_FREE, &info, room, nullptr, -1, &x->trail_head[j], nullptr);
			// Remembers which particle this record held, since the particle record can later be
			// reused for another one.
			if (x->trail_head[j])
				x->trail_head_generation[j] = x->trail_head[j]->generation;
		}
	}

	list_unlink(x);
	list_append(live_head, x);
	live_count++;
	return x;
}

void explosion_process_all()
{
	if (!live_head.next)
		return;
	Explosion *next = nullptr;
	// The next record is read first because finish moves x to the free list.
	for (Explosion *x = live_head.next; x != &live_head; x = next) {
		next = x->next;
		const ExplosionType *t = x->type;
		x->elapsed += frame_time;
		// Each frame sends a new head from the same start point at the same velocity, which makes
		// the stream. The last one sent before head_time is the head the tail follows.
		if (t->trail_head >= 0 && x->elapsed < t->head_time) {
			ParticleInfo info = particle_of(t->trail_head, x->size);
			for (int j = 0; j < x->trail_count; j++) {
				info.pos = x->trail_pos[j];
				info.velocity = x->trail_velocity[j];
				particle_create(PARTICLE_POOL_FREE, &info, x->room, nullptr, -1, &x->trail_head[j], nullptr);
				if (x->trail_head[j])
					x->trail_head_generation[j] = x->trail_head[j]->generation;
			}
		}
		if (x->elapsed >= t->head_time && t->trail_tail >= 0) {
			ParticleInfo info = particle_of(t->trail_tail, x->size);
			for (int j = 0; j < x->trail_count; j++) {
				if (!x->trail_active[j])
					continue;
				Particle *head = x->trail_head[j];
				// A record another particle has taken over is no longer the trail's head.
				if (!head || !(head->flags & PRT_ALIVE) || head->generation != x->trail_head_generation[j]) {
					// A lost head ends this trail's tail for good; nothing sets the mark again
					// until the record is reused.
					x->trail_active[j] = 0;
					continue;
				}
				// Dropped at the head's previous position, so the tail lies behind the head and
				// not on it.
				info.pos = head->prev_pos;
				particle_create(PARTICLE_POOL_FREE, &info, x->room, nullptr, -1, nullptr, nullptr);
			}
		}
		for (int i = 0; i < EXPLOSION_MAX_CENTRAL; i++)
			if (x->central[i] && t->process_per_frame[i] && t->play_time_factor[i] * x->size > x->elapsed)
				emitter_update(x->central[i]);
		if (x->elapsed > t->play_time)
			finish(x);
	}
}

int explosion_live_count()
{
	return live_count;
}
