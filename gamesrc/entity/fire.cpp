/*
 * Runs the fires that burn on characters, from ignition to the last glow on a corpse. fire_ignite
 * fills a record from the free ring and moves it to the used ring; fire_frame walks that ring,
 * moving emitters, spreading fire and dealing damage; fire_move_to_corpse changes the host, after
 * which corpse_fade runs the fire down. fire_release undoes the links between record and host and
 * frees the record. The rings need fire_init or fire_level_reset first; fire_ignite and fire_frame
 * reset them on their own if neither has run.
 */
#include "gamesrc/entity/fire.h"

#include <initializer_list>

#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/particle/emitter.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

bool fire_debug_display = false;

namespace {

BurnRecord records[FIRE_RECORDS];
// Sentinels of the two rings.
BurnRecord free_ring;
BurnRecord used_ring;
// One timer for the whole table. It stays invalid until the first fire_frame after a reset, which
// only starts it: nothing spreads or fades in that frame.
Timestamp spread_tick;
int burn_sound_group = -1;
int flame_type = -1;
int glow_type = -1;

void ring_clear(BurnRecord &ring)
{
	ring.next = ring.prev = &ring;
}

// Leaves the links null, which marks a record as being in no ring; fire_release tests for that.
// Unlinking such a record again does nothing.
void ring_unlink(BurnRecord *r)
{
	if (r->next && r->prev) {
		r->prev->next = r->next;
		r->next->prev = r->prev;
	}
	r->next = r->prev = nullptr;
}

void ring_append(BurnRecord &ring, BurnRecord *r)
{
	r->prev = ring.prev;
	r->next = &ring;
	ring.prev->next = r;
	ring.prev = r;
}

// Only overwrites the fields: emitters and sounds still running are not stopped here, unlike in
// fire_release.
void set_free_values(BurnRecord &r)
{
	for (ParticleEmitter *&e : r.emitters)
		e = nullptr;
	r.host_handle = -1;
	r.bone_legs_left = r.bone_legs_right = r.bone_spine = r.bone_head = -1;
	r.sound = -1;
	r.intensity = 1.0f;
	r.on_corpse = 0;
	r.burn_time = 0.0f;
	r.attacker_handle = -1;
}

// Exit handler. With keep true the rings are left alone and only emitters, sounds and host links
// are cleaned up.
void fire_shutdown()
{
	for (BurnRecord &r : records)
		fire_release(&r, true);
}

// The names are tried in order, so an earlier one wins even when the mesh also has a later one.
int first_bone(KMesh *mesh, std::initializer_list<const char *> names)
{
	for (const char *n : names) {
		const int b = kmesh_find_bone_containing(mesh, n, -1);
		if (b >= 0)
			return b;
	}
	return -1;
}

// The four burn bones of the mesh; all -1 and false unless every one is there.
bool find_bones(BurnRecord *r, KMesh *mesh)
{
	r->bone_legs_left = first_bone(mesh, {"lowerleg-l", "tech- leg-l-lower"});
	r->bone_legs_right = first_bone(mesh, {"lowerleg-r", "tech- leg-r-lower"});
	r->bone_spine = first_bone(mesh, {"spine01", "spine03", "tech- 1spine", "tech- 1spine01"});
	r->bone_head = first_bone(mesh, {"head"});
	if (r->bone_legs_left >= 0 && r->bone_legs_right >= 0 && r->bone_spine >= 0 && r->bone_head >= 0)
		return true;
	// A partial set is wiped, so a record holds either four valid bones or none. With none,
	// bone_pos puts each flame at the host's origin.
	r->bone_legs_left = r->bone_legs_right = r->bone_spine = r->bone_head = -1;
	return false;
}

// A bone's position in the host's frame (the origin without that bone).
Vector3 bone_pos(KMesh *mesh, int bone)
{
	Vector3 pos = {0, 0, 0};
	Matrix3 orient;
	if (mesh && bone >= 0)
		kmesh_get_node_transform_pub(mesh, &pos, &orient, bone);
	return pos;
}

// The position is in the host's frame, as bone_pos gives it; the emitter keeps its direction.
void place(ParticleEmitter *e, const Vector3 &pos)
{
	emitter_set_pos_dir(e, pos, e->dir);
	emitter_update(e);
}

// Fire damage of the class life over a random 5 to 8 seconds, scaled.
float fire_damage_of(const Entity *e, float scale)
{
	const float life = e->info ? e->info->life : 0.0f;
	return life / math_rand_range(5.0f, 8.0f) * scale;
}

// Hurts each eligible entity within 2 units of the host's spine by a quarter of fire_damage_of:
// 3.1 to 5 points for a class life of 100. The host itself, vehicles and their occupants, the
// dying and the hidden are passed over.
void spread(Object *host, const Vector3 &spine_local)
{
	// The spine is in the host's frame and must be turned into world space before it is compared
	// with entity positions.
	const Vector3 at = spine_local.unrotated(host->orient) + host->pos;
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		if (e == host || entity_is_vehicle(e) || entity_is_dying(e) || (e->flags & OF_HIDDEN) ||
		    entity_in_vehicle(e))
			continue;
		if ((e->pos - at).length_squared() > FIRE_SPREAD_RANGE_SQ)
			continue;
		// Set before the damage call, so the flag is already there while the damage is handled.
		e->entity_flags2 |= EF2_SPREAD_FIRE;
		obj_apply_damage(e->handle, fire_damage_of(e, 0.25f), host->handle, 0, DAMAGE_TYPE_FIRE, nullptr,
				 host->uid, false);
	}
}

// One step of the fade, run on the shared tick and not every frame. The first 5 seconds hold about
// 22 ticks, which brings flame radii to about a third (0.95^22) and flame speeds to about a tenth
// (0.9^22). The sound volume follows through intensity.
void fade(BurnRecord *r)
{
	for (int i = FIRE_EMITTER_LEGS; i <= FIRE_EMITTER_HEAD; i++) {
		ParticleEmitter *e = r->emitters[i];
		e->min_radius *= 0.95f;
		e->max_radius *= 0.95f;
		e->min_delay *= 0.95f;
		e->max_delay *= 0.95f;
		e->min_speed *= 0.9f;
		e->max_speed *= 0.9f;
	}
	ParticleEmitter *g = r->emitters[FIRE_EMITTER_GLOW];
	g->min_radius *= 0.75f;
	g->max_radius *= 0.75f;
	g->min_speed *= 0.75f;
	g->max_speed *= 0.75f;
	r->intensity *= 0.95f;
}

// The corpse's fire after burn_time moved on; true when the record was released.
bool corpse_fade(BurnRecord *r, Object *host, bool tick)
{
	if (r->burn_time > FIRE_CORPSE_FLAMES_SECONDS) {
		bool any_on = false;
		for (int i = FIRE_EMITTER_LEGS; i <= FIRE_EMITTER_HEAD; i++)
			any_on = any_on || r->emitters[i]->on;
		// Runs once for a fire: with the flames off, any_on stays false in later frames, so the
		// corpse changes from burning to burnt a single time.
		if (any_on) {
			for (int i = FIRE_EMITTER_LEGS; i <= FIRE_EMITTER_HEAD; i++)
				emitter_turn_off(r->emitters[i]);
			if (host->type == OBJ_TYPE_CORPSE) {
				Corpse *c = static_cast<Corpse *>(host);
				c->corpse_flags = (c->corpse_flags & ~CORPSE_BURNING) | CORPSE_BURNT;
			}
		}
	}
	bool out = false;
	if (r->burn_time <= FIRE_CORPSE_END_SECONDS && tick) {
		// Up to 5 seconds only size, speed and volume shrink; after that the glow's alpha also
		// drops by one a tick. The fire ends when alpha runs out or at 17 seconds, whichever comes
		// first.
		if (r->burn_time <= 5.0f) {
			fade(r);
		} else {
			// The glow dims one step a tick and the fire ends when it is
			// dark: it stops at 0 rather than wrapping round to full.
			uint8_t &alpha = r->emitters[FIRE_EMITTER_GLOW]->spawn.start_color.a;
			if (alpha <= 1) {
				alpha = 0;
				out = true;
			} else {
				alpha--;
				fade(r);
			}
		}
	}
	if (r->burn_time > FIRE_CORPSE_END_SECONDS || out) {
		if (host->type == OBJ_TYPE_ENTITY)
			ai_restore_default_mode(&static_cast<Entity *>(host)->ai);
		// The record goes back to the free ring here, so the caller must not use it after a true
		// result.
		fire_release(r, false);
		return true;
	}
	return false;
}

} // namespace

// Builds the rings from scratch and looks up the assets by name. It can run again, but the exit
// handler is registered only the first time.
void fire_init()
{
	static bool registered = false;
	ring_clear(free_ring);
	ring_clear(used_ring);
	for (BurnRecord &r : records) {
		set_free_values(r);
		r.next = r.prev = nullptr;
		ring_append(free_ring, &r);
	}
	burn_sound_group = foley_find("Burn Entity");
	flame_type = emitter_type_by_name("humanoid fire 1");
	glow_type = emitter_type_by_name("humanoid fire 2");
	spread_tick.invalidate();
	if (!registered) {
		registered = true;
		plat_atexit(fire_shutdown);
	}
}

void fire_level_reset()
{
	ring_clear(free_ring);
	ring_clear(used_ring);
	for (BurnRecord &r : records) {
		// The old links are dropped and keep is true, so fire_release stops the effects without
		// touching the rings; the loop below then fills the free ring.
		r.next = r.prev = nullptr;
		fire_release(&r, true);
	}
	for (BurnRecord &r : records)
		ring_append(free_ring, &r);
	spread_tick.invalidate();
}

BurnRecord *fire_ignite(int entity_handle, int attacker_handle)
{
	// The sentinel's next is null only before any set-up; an empty ring points at itself.
	if (free_ring.next == nullptr)
		fire_level_reset();
	Entity *e = entity_from_handle(entity_handle);
	if (!e)
		return nullptr;
	gameplay_trace("fire_ignite");
	// One fire to a body: a second would leak the first record.
	if (e->burn)
		return static_cast<BurnRecord *>(e->burn);
	// A free ring that points at itself is empty, so a ninth fire is refused while eight burn.
	if (free_ring.next == &free_ring || !e->mesh || e->mesh->kind != KMESH_CHARACTER ||
	    entity_nano_shield_active(e) || (e->info && cstr_compare_nocase(e->info->name.c_str(), "renata") == 0))
		return nullptr;
	// Only looked at here. The record leaves the free ring once the bones are found, so a failure
	// needs no undoing.
	BurnRecord *r = free_ring.next;
	if (!find_bones(r, e->mesh))
		return nullptr;
	for (int i = 0; i < 4; i++)
		r->emitters[i] = emitter_create(e->handle, i == FIRE_EMITTER_GLOW ? glow_type : flame_type, e->room,
						nullptr, true);
	r->host_handle = entity_handle;
	r->sound = -1;
	if (burn_sound_group >= 0) {
		const int s = foley_get_random_sound(burn_sound_group);
		if (s >= 0)
			r->sound = snd_play_3d_looping(s, e->pos, 1.0f, 0);
	}
	r->intensity = 1.0f;
	r->on_corpse = 0;
	r->burn_time = 0.0f;
	r->attacker_handle = attacker_handle;
	// Unlink before append: ring_append overwrites the record's links, and the free ring would
	// keep pointing at it.
	ring_unlink(r);
	ring_append(used_ring, r);
	e->burn = r;
	return r;
}

void fire_release(BurnRecord *r, bool keep)
{
	if (!r)
		return;
	for (ParticleEmitter *&e : r->emitters) {
		if (e) {
			emitter_turn_off(e);
			emitter_delete(e);
		}
		e = nullptr;
	}
	if (r->sound >= 0)
		snd_stop(r->sound);
	// The host's link is cleared only if it still points at this record, so a link to another
	// record is not lost.
	Object *host = obj_from_handle(r->host_handle);
	if (host && host->type == OBJ_TYPE_ENTITY && static_cast<Entity *>(host)->burn == r)
		static_cast<Entity *>(host)->burn = nullptr;
	else if (host && host->type == OBJ_TYPE_CORPSE && static_cast<Corpse *>(host)->burn == r)
		static_cast<Corpse *>(host)->burn = nullptr;
	r->host_handle = -1;
	r->bone_legs_left = r->bone_legs_right = r->bone_spine = r->bone_head = -1;
	r->sound = -1;
	r->intensity = 0.0f;
	r->on_corpse = 0;
	r->burn_time = 0.0f;
	// Null links mean the record is in no ring, and it is then not put into one.
	if (!keep && r->next) {
		ring_unlink(r);
		ring_append(free_ring, r);
	}
}

void fire_move_to_corpse(BurnRecord *r, int corpse_handle)
{
	if (!r)
		return;
	Object *c = obj_from_handle(corpse_handle);
	if (!c || c->type != OBJ_TYPE_CORPSE) {
		fire_release(r, false);
		return;
	}
	// Must come before host_handle changes, since that handle is the only way from the record back
	// to the entity.
	if (Entity *e = entity_from_handle(r->host_handle); e && e->burn == r)
		e->burn = nullptr;
	r->host_handle = corpse_handle;
	// A corpse whose skeleton lacks the bones keeps the record, its flames at
	// its origin, until the fade ends.
	find_bones(r, c->mesh && c->mesh->kind == KMESH_CHARACTER ? c->mesh : nullptr);
	for (ParticleEmitter *e : r->emitters)
		if (e)
			e->host_handle = corpse_handle;
	// Starts the clock for corpse_fade; burn_time stays at 0 while the host lives.
	r->on_corpse = 1;
	r->burn_time = 0.0f;
	Corpse *corpse = static_cast<Corpse *>(c);
	corpse->burn = r;
	corpse->corpse_flags |= CORPSE_BURNING;
}

// Not capped: a corpse at 15 seconds gives 1.25. A living host gives 0.
float fire_burn_fraction(const BurnRecord *r)
{
	return r ? r->burn_time / FIRE_CORPSE_FLAMES_SECONDS : 1.0f;
}

int fire_get_attacker(const BurnRecord *r)
{
	return r ? r->attacker_handle : -1;
}

void fire_frame()
{
	if (free_ring.next == nullptr)
		fire_level_reset();
	const bool tick = !spread_tick.valid() || spread_tick.elapsed();
	BurnRecord *next = nullptr;
	for (BurnRecord *r = used_ring.next; r != &used_ring; r = next) {
		// Taken first because fire_release moves the record to the free ring, and following its
		// link from there would never reach the used sentinel.
		next = r->next;
		if (!r->emitters[0] || !r->emitters[1] || !r->emitters[2] || !r->emitters[3])
			continue;
		Object *host = obj_from_handle(r->host_handle);
		if (!host) {
			fire_release(r, false);
			continue;
		}
		KMesh *mesh = host->mesh;
		const Vector3 spine = bone_pos(mesh, r->bone_spine);
		place(r->emitters[FIRE_EMITTER_GLOW], spine);
		// Past 12 seconds only the glow still follows the host, and the fire no longer spreads.
		if (r->burn_time <= FIRE_CORPSE_FLAMES_SECONDS) {
			const Vector3 legs =
				(bone_pos(mesh, r->bone_legs_left) + bone_pos(mesh, r->bone_legs_right)) * 0.5f;
			place(r->emitters[FIRE_EMITTER_LEGS], legs);
			place(r->emitters[FIRE_EMITTER_SPINE], spine);
			place(r->emitters[FIRE_EMITTER_HEAD], bone_pos(mesh, r->bone_head));
			if (spread_tick.valid() && spread_tick.elapsed())
				spread(host, spine);
		}
		if (r->sound >= 0)
			snd_update_3d(r->sound, host->pos, host->physics.vel, r->intensity);
		if (r->on_corpse) {
			r->burn_time += frame_time;
			if (corpse_fade(r, host, spread_tick.valid() && spread_tick.elapsed()))
				continue;
		} else if (host->type == OBJ_TYPE_ENTITY) {
			Entity *e = static_cast<Entity *>(host);
			if (!entity_is_dying(e)) {
				// Scaled by the frame time, so the loss per second does not depend on the frame
				// rate. No attacker is passed; fire_get_attacker gives the one in the record.
				obj_apply_damage(e->handle, fire_damage_of(e, frame_time), -1, 0, DAMAGE_TYPE_FIRE, nullptr,
						 -1, false);
				static const char *const deaths[] = {"death_generic", "death_leg_left", "death_leg_right"};
				// Drawn again each frame until the host is dying; after that no new draw is made.
				e->death_action = entity_action_by_name(deaths[os_rand() % 3]);
			}
		}
	}
	// Set again only after the loop, so one elapsed tick serves the records of the whole ring.
	if (tick)
		spread_tick.set(FIRE_SPREAD_MS);
}

int fire_used_count()
{
	int n = 0;
	if (used_ring.next)
		for (BurnRecord *r = used_ring.next; r != &used_ring; r = r->next)
			n++;
	return n;
}

void fire_render()
{
	if (!fire_debug_display || !used_ring.next)
		return;
	BurnRecord *next = nullptr;
	for (BurnRecord *r = used_ring.next; r != &used_ring; r = next) {
		next = r->next;
		Object *host = obj_from_handle(r->host_handle);
		if (!host) {
			fire_release(r, false);
			continue;
		}
		// Spine green, left leg white, right leg blue, head red. A bone of -1 puts its sphere at
		// the host's position, inside the larger cyan one.
		const struct {
			int bone;
			Color color;
		} marks[] = {{r->bone_spine, Color(0, 255, 0, 255)},
			     {r->bone_legs_left, Color(255, 255, 255, 255)},
			     {r->bone_legs_right, Color(0, 0, 255, 255)},
			     {r->bone_head, Color(255, 0, 0, 255)}};
		const GrMode mode = GrMode::make(0, 0, 0, 0, 0, 0);
		for (const auto &m : marks) {
			gr_set_color_ptr(m.color);
			gr_3d_wire_sphere(bone_pos(host->mesh, m.bone).unrotated(host->orient) + host->pos, 0.5f, mode);
		}
		gr_set_color_ptr(Color(0, 255, 255, 255));
		gr_3d_wire_sphere(host->pos, 1.5f, mode);
	}
}
