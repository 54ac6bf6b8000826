/*
 * Carries out level events that act on sounds, music, messages, spawning, meshes, textures,
 * visibility, movers, monitors, sky, fog and navigation points. Class handlers cast the Event they
 * get down to its class, so each must be called only for an event of that class. On and off
 * handlers act at once or leave flags that the process handlers for sounds, hiding and the siren
 * finish on later passes, after the base step. Types without a class of their own go through the
 * two base dispatch functions. What a link number means depends on the handler: an object handle,
 * the uid of a level record or an index into the navigation points.
 */
#include "gamesrc/level/event_world.h"

#include <cmath>

#include "g_solid/gsolid.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_persona.h"
#include "gamesrc/item/item.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_effects.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/os/kstring.h"

namespace {

bool level_sight_blocked(const Vector3 &from, const Vector3 &to)
{
	// The details of the hit are thrown away; only whether the ray met something counts.
	CollideHit hit;
	return collide_ray(from, to, 3, &hit);
}
// One test shared by all UnHide events; setting null puts the level's own ray test back.
EventSightBlocked sight_blocked = level_sight_blocked;

// Can be null, with no local player for one, so the caller must check before reading the eye
// position.
Entity *player_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

bool level_is(const char *name)
{
	return cstr_compare_nocase(level_globals.level_filename.c_str(), name) == 0;
}

// A sound of a Play_Sound event: 2D without a minimum distance, else 3D at the event.
int play_event_sound(const EventPlaySound *e)
{
	if (e->min_distance > 0.0f)
		return snd_play_3d(e->sound, e->pos, 1.0f, Vector3{0, 0, 0}, 0);
	return snd_play(e->sound, 0, 0.0f, 1.0f);
}

int duration_ms(float seconds)
{
	// Written as a negated comparison so that NaN gives 0 too.
	if (!(seconds > 0.0f))
		return 0;
	// The cap keeps the cast inside int: 1,000,000 seconds or more gives 1,000,000,000 ms. Below
	// it the fraction of a millisecond is dropped, so 2.5 gives 2500.
	return seconds >= 1000000.0f ? 1000000000 : (int)(seconds * 1000.0f);
}

} // namespace

void event_set_sight_test(EventSightBlocked test)
{
	sight_blocked = test ? test : level_sight_blocked;
}

int event_message_persona_of(float value)
{
	// NaN fails both tests; the float range beyond int has no persona either.
	if (!(value >= -2147483648.0f && value < 2147483648.0f))
		return -1;
	// The cast drops the fraction toward zero: 2.9 names persona 2, and -0.5 names persona 0, not
	// none.
	return (int)value;
}

// ---- Messages ----

void event_message_on(Event *event)
{
	// Four ways to deliver the message, tried in order, and the first that applies ends the call:
	// no persona (voice and text together), a persona message, a speaking character, then a plain
	// voice with the text as a fallback.
	auto *e = static_cast<EventMessage *>(event);
	// Level data names the persona: one outside the table is no persona.
	const bool persona_known = e->persona >= 0 && e->persona < hud_persona_count;
	if (e->persona == -1 || !persona_known) {
		if (e->voice >= 0)
			snd_play(e->voice, 0, 0.0f, 1.0f);
		hud_msg_add(e->text.c_str(), nullptr, 0, 0);
		return;
	}
	if (e->persona_message) {
		// The text decides here: with an empty one nothing plays, even if a voice is set.
		if (!e->text.is_empty())
			hud_persona_message_play(e->text.c_str(), e->persona, e->voice);
		return;
	}
	if (e->speaker_uid > 0) {
		Entity *speaker = entity_find_by_uid(e->speaker_uid);
		if (!speaker || entity_is_dying(speaker))
			return;
		const int mode = speaker->ai.mode;
		// A speaker in any other AI mode stays silent, and the text is not shown in its place.
		if ((mode == 1 || mode == 2 || mode == 4 || mode == 8 || mode == 13 || mode == 14) && e->voice >= 0)
			entity_speak(speaker, e->voice, false);
		return;
	}
	// Triggering the event again while its line still plays is ignored, so the voice does not
	// overlap itself.
	if (e->playing_handle != -1 && snd_is_playing(e->playing_handle))
		return;
	e->playing_handle = e->voice >= 0 ? snd_play(e->voice, 0, 0.0f, 1.0f) : -1;
	const bool subtitles = player_local && player_local->subtitles_shown;
	// A voice that started is enough when subtitles are off. The text is considered only if no
	// sound started or the player has subtitles on.
	if (e->playing_handle != -1 && e->voice >= 0 && !subtitles)
		return;
	// Even then the text appears only in these two levels or for these two event uids.
	if (level_is("train01.bcl") || level_is("train02.bcl") || e->uid == 21068 || e->uid == 10091)
		hud_msg_add(e->text.c_str(), nullptr, 10000, 0);
}

// ---- Sound and music ----

void event_play_sound_on(Event *event)
{
	auto *e = static_cast<EventPlaySound *>(event);
	if (e->sound == -1)
		return;
	// A speaking character takes the sound over. This path leaves the handle, the playing flag and
	// the timer alone, so the duration does not cut the speech short.
	if (e->speaker_uid > 0) {
		if (Object *o = obj_find_by_uid(e->speaker_uid))
			if (o->type == OBJ_TYPE_ENTITY)
				entity_speak(static_cast<Entity *>(o), e->sound, false);
		return;
	}
	// The old sound must stop before its handle is overwritten, or nothing here could stop it
	// later.
	if (e->playing_handle != -1 && snd_is_playing(e->playing_handle))
		snd_stop(e->playing_handle);
	e->playing_handle = play_event_sound(e);
	if (e->duration > 0.0f)
		e->duration_timer.set(duration_ms(e->duration));
	// Set even if the start gave no handle; the process step then tries once more and clears the
	// flag if that fails too.
	e->playing = 1;
}

void event_play_sound_off(Event *event)
{
	auto *e = static_cast<EventPlaySound *>(event);
	// An off sound has priority over the speaker path: it replaces the running sound instead of
	// leaving silence.
	if (!e->off_sound_file.is_empty()) {
		e->sound = snd_load(e->off_sound_file.c_str(), e->min_distance, 1.0f, 1.0f);
		if (e->sound == -1)
			return;
		if (e->playing_handle != -1 && snd_is_playing(e->playing_handle))
			snd_stop(e->playing_handle);
		e->playing_handle = play_event_sound(e);
		if (e->duration > 0.0f)
			e->duration_timer.set(duration_ms(e->duration));
		e->playing = 1;
		return;
	}
	if (e->speaker_uid > 0) {
		if (Entity *speaker = entity_find_by_uid(e->speaker_uid))
			entity_stop_speaking(speaker);
		return;
	}
	if (e->playing_handle != -1) {
		// Disarms the timer along with the sound, so an old expiry is not left behind for the next
		// start.
		if (e->duration > 0.0f)
			e->duration_timer.invalidate();
		snd_stop(e->playing_handle);
		e->playing_handle = -1;
		e->playing = 0;
	}
}

void event_play_sound_process(Event *event)
{
	event_base_process(event);
	auto *e = static_cast<EventPlaySound *>(event);
	if (!e->playing)
		return;
	// Playing without a handle means the sound has still to be started, and loaded by file name
	// first if need be. Either failure clears the playing flag, so the load is not repeated on
	// each pass.
	if (e->playing_handle == -1) {
		if (e->sound == -1) {
			e->sound = snd_load(e->sound_file.c_str(), e->min_distance, 1.0f, 1.0f);
			if (e->sound == -1) {
				e->playing = 0;
				return;
			}
		}
		e->playing_handle = play_event_sound(e);
		if (e->playing_handle == -1) {
			e->playing = 0;
			return;
		}
	}
	if (e->min_distance > 0.0f)
		snd_update_3d(e->playing_handle, e->pos, Vector3{0, 0, 0}, 1.0f);
	// The timer is armed only for a positive duration, so it is asked only then; otherwise the
	// sound runs until it is turned off or ends.
	if (e->duration > 0.0f && e->duration_timer.elapsed())
		e->ops->turn_off(e);
}

void event_music_start_on(Event *event)
{
	const auto *e = static_cast<const EventMusicStart *>(event);
	gamestate_play_music(e->music_file.c_str(), e->flag != 0);
}

void event_music_stop_on(Event *event)
{
	const auto *e = static_cast<const EventMusicStop *>(event);
	// Half a millisecond is added because the conversion cuts off fractions: 0.2999 becomes 0.3004
	// and gives 300 ms rather than 299.
	gamestate_stop_music(duration_ms(e->fade + 0.0005f));
}

// ---- Spawning, models, textures ----

namespace {

// A freshly made clutter becomes a loose piece of its own mesh at once: a
// random turn, no velocity, a life of the timer's seconds (none when not
// positive); the clutter itself goes.
void clutter_to_debris(Clutter *c, float timer_seconds)
{
	DebrisCreateInfo info;
	info.pos = c->pos;
	info.orient.set_random();
	info.velocity = {0, 0, 0};
	if (timer_seconds > 0.0f) {
		// Rounded to the nearest millisecond and capped before the cast, so a huge timer cannot
		// overflow int. 0.25 seconds gives 250.5, stored as 250.
		const double ms = (double)timer_seconds * 1000.0 + 0.5;
		info.life = ms > 1000000000.0 ? 1000000000 : (int)ms;
	} else {
		info.life = -1;
	}
	// Guards both reads of the class table. With an unknown class no debris is made, yet the
	// clutter is still deleted.
	const bool known = c->class_index >= 0 && c->class_index < num_clutter_classes;
	info.material = known ? clutter_classes[c->class_index].material : 0;
	info.debris_flags = 8;
	info.obj_flags = 0;
	if (known)
		debris_create(-1, clutter_classes[c->class_index].mesh_name.c_str(), c->physics.mass, info, 0, -1.0f);
	obj_flag_for_deletion(c);
}

} // namespace

void event_spawn_object_on(Event *event)
{
	const auto *e = static_cast<const EventSpawnObject *>(event);
	switch (e->kind) {
	case OBJ_TYPE_CLUTTER: {
		Clutter *c = clutter_create(e->class_index, "", -1, e->pos, e->orient, false);
		// The flag and the timer matter only for clutter; entities and items ignore them.
		if (c && e->flag == 1)
			clutter_to_debris(c, e->timer);
		break;
	}
	case OBJ_TYPE_ENTITY: entity_new(e->class_index, "", -1, e->pos, e->orient, 0, -1); break;
	case OBJ_TYPE_ITEM: item_spawn(e->class_index, "", 1, -1, e->pos, e->orient, -1, false, false); break;
	default: break;
	}
}

void event_switch_model_on(Event *event)
{
	const auto *e = static_cast<const EventSwitchModel *>(event);
	for (int i = 0; i < e->links.count; i++) {
		Object *o = obj_from_handle(e->links.data[i]);
		if (!o)
			continue;
		int kind = 0;
		if (o->type == OBJ_TYPE_ENTITY)
			kind = entity_mesh_kind_by_file(e->mesh_file.c_str());
		else if (o->type == OBJ_TYPE_CLUTTER)
			kind = clutter_class_field_by_name(e->mesh_file.c_str());
		if (kind == 0)
			return;
		// The old mesh is released only once the kind is known, so a file that names no kind
		// leaves the object with the mesh it has.
		obj_release_mesh(o);
		obj_load_mesh(o, e->mesh_file.c_str(), kind);
	}
}

void event_swap_textures_on(Event *event)
{
	const auto *e = static_cast<const EventSwapTextures *>(event);
	// Slot and bitmap are paired by position: slot1 takes bitmap1, slot2 takes bitmap2. Either
	// pair can be skipped without affecting the other.
	const int slots[2] = {e->slot1, e->slot2};
	const String *names[2] = {&e->bitmap1, &e->bitmap2};
	for (int i = 0; i < e->links.count; i++) {
		Object *o = obj_from_handle(e->links.data[i]);
		if (!o || !o->mesh)
			continue;
		int count = 0;
		MeshMaterial *materials = kmesh_get_materials(o->mesh, &count);
		if (!materials)
			continue;
		for (int k = 0; k < 2; k++) {
			// Level data gives the slots: a negative one names no material.
			if (slots[k] < 0 || slots[k] >= count || names[k]->is_empty())
				continue;
			const int bm = bm_load(names[k]->c_str(), -1, 1);
			// Written straight into the mesh's material array, first layer only. A bitmap that
			// fails to load leaves the old one in place.
			if (bm >= 0)
				materials[slots[k]].layers[0].bitmap = bm;
		}
	}
}

// ---- Showing and hiding ----

// The check timer starts at the event's creation: one made without a level
// record starts it with its first switch.
void event_unhide_on(Event *event)
{
	auto *e = static_cast<EventUnHide *>(event);
	if (!e->check_timer.valid())
		e->check_timer.set(0);
	// Only a request: the process step does the showing, since it may have to wait for the player
	// to look away.
	e->unhide_pending = 1;
}

void event_unhide_off(Event *event)
{
	auto *e = static_cast<EventUnHide *>(event);
	if (!e->check_timer.valid())
		e->check_timer.set(0);
	// Does not cancel a pending unhide; the process step works through both requests.
	e->hide_pending = 1;
}

void event_unhide_process(Event *event)
{
	// The base step first, so that a delay set on the event completes.
	event_base_process(event);
	auto *e = static_cast<EventUnHide *>(event);
	if (e->unhide_pending && e->check_timer.elapsed()) {
		// Rearmed on each try, so links held back are tested again half a second later instead of
		// on every pass.
		e->check_timer.set(500);
		Entity *player = player_entity();
		// Without a player, or during a cutscene, nobody's view matters and all links are shown at
		// once.
		const bool test_sight = player && !cutscene_is_running();
		bool any_hidden = false;
		for (int i = 0; i < e->links.count; i++) {
			Object *o = obj_from_handle(e->links.data[i]);
			if (!o)
				continue;
			// A character stays hidden while the player could see the spot, so that it does not
			// pop into view. Friendliness 2, the three named characters and objects of other types
			// skip the sight test.
			if (o->type == OBJ_TYPE_ENTITY && test_sight && o->friendliness != 2 &&
			    cstr_compare_nocase(o->name.c_str(), "renata_fighter") != 0 &&
			    cstr_compare_nocase(o->name.c_str(), "lemke") != 0 &&
			    cstr_compare_nocase(o->name.c_str(), "marlowe") != 0 &&
			    !sight_blocked(player->eye_pos, o->pos)) {
				any_hidden = true;
				continue;
			}
			obj_unhide(o);
		}
		// The request stays open while even one link is held back. The next try walks the whole
		// list again, including links already shown.
		if (!any_hidden)
			e->unhide_pending = 0;
	}
	// With both requests pending, the block above has just set the shared timer to 500 ms, so the
	// hiding waits for a later pass.
	if (e->hide_pending && e->check_timer.elapsed()) {
		e->check_timer.set(500);
		for (int i = 0; i < e->links.count; i++)
			if (Object *o = obj_from_handle(e->links.data[i]))
				obj_hide(o);
		e->hide_pending = 0;
	}
}

// ---- Level appearance and the rest ----

void event_set_gravity_on(Event *event)
{
	physics_set_gravity(static_cast<const EventSetGravity *>(event)->gravity);
}

void event_play_kclip_on(Event *event)
{
	const auto *e = static_cast<const EventPlayKclip *>(event);
	if (e->clip != -1)
		kclip_play(e->clip, e->room, &e->pos, &e->pos, e->size, -1, nullptr, true);
}

void event_fullscreen_image_on(Event *event)
{
	// An event whose bitmap is still -1 has the same effect here as turning the image off.
	level_globals.fullscreen_image = static_cast<const EventDisplayFullscreenImage *>(event)->bitmap;
}

void event_fullscreen_image_off(Event *)
{
	level_globals.fullscreen_image = -1;
}

namespace {

template <class F> void each_linked_mover(const Event *e, F f)
{
	for (int i = 0; i < e->links.count; i++)
		if (Mover *m = mover_from_handle(e->links.data[i]))
			f(m);
}
// Links to emitters, and to bolts and push regions below, are uids of level records, not object
// handles; a uid that finds nothing is skipped.
template <class F> void each_linked_emitter(const Event *e, F f)
{
	for (int i = 0; i < e->links.count; i++)
		if (ParticleEmitter *em = level_find_emitter_by_uid(e->links.data[i]))
			f(em);
}
template <class F> void each_linked_bolt(const Event *e, F f)
{
	for (int i = 0; i < e->links.count; i++)
		if (BoltEmitter *b = level_find_bolt_by_uid(e->links.data[i]))
			f(b);
}
// The linked clutters whose class is a screen.
template <class F> void each_linked_screen(const Event *e, F f)
{
	for (int i = 0; i < e->links.count; i++) {
		Clutter *c = clutter_from_handle(e->links.data[i]);
		// The index is range-checked before the class table is read for the screen flag.
		if (c && c->class_index >= 0 && c->class_index < num_clutter_classes &&
		    (clutter_classes[c->class_index].flags & CCF_IS_SCREEN))
			f(c);
	}
}
template <class F> void each_linked_item(const Event *e, F f)
{
	for (int i = 0; i < e->links.count; i++)
		if (Object *o = obj_from_handle(e->links.data[i]))
			if (o->type == OBJ_TYPE_ITEM)
				f(static_cast<Item *>(o));
}

// Remove_Object on one link: an object goes; a uid of a level record switches
// the first kind that has it off.
void remove_linked(int link)
{
	// Handles are tried before uids, so a number that is valid as both removes the object and
	// leaves the level record alone.
	if (Object *o = obj_from_handle(link)) {
		obj_flag_for_deletion(o);
	} else if (ParticleEmitter *em = level_find_emitter_by_uid(link)) {
		emitter_turn_off(em);
	} else if (BoltEmitter *b = level_find_bolt_by_uid(link)) {
		bolt_turn_off(b);
	} else if (ambient_sound_find(link)) {
		ambient_sound_mute(link);
	} else if (LevelLight *light = level_find_light_by_uid(link)) {
		level_light_set_on(light, false);
	}
}

template <class F> void each_linked_push_region(const Event *e, F f)
{
	for (int i = 0; i < e->links.count; i++)
		if (PushRegion *r = level_find_push_region_by_uid(e->links.data[i]))
			f(r);
}

} // namespace

// True says the type was recognized, even if none of its links led to anything.
bool event_world_base_turn_on(Event *e)
{
	switch (e->event_type) {
	case EVENT_PARTICLE_STATE: each_linked_emitter(e, [](ParticleEmitter *em) { emitter_turn_on(em); }); return true;
	case EVENT_PUSH_REGION_STATE: each_linked_push_region(e, [](PushRegion *r) { r->enabled = true; }); return true;
	// The cutscene is found by the event's own uid; the links play no part.
	case EVENT_CUTSCENE: cutscene_start(e->uid); return true;
	case EVENT_REMOVE_OBJECT:
		for (int i = 0; i < e->links.count; i++)
			remove_linked(e->links.data[i]);
		return true;
	case EVENT_BOLT_STATE:
		each_linked_bolt(e, [](BoltEmitter *b) {
			// The target is looked up before each start, so the bolt does not come on with an
			// outdated one.
			bolt_resolve_target(b);
			bolt_turn_on(b);
		});
		return true;
	case EVENT_FORCE_MONITOR_UPDATE: each_linked_screen(e, [](Clutter *c) { monitor_invalidate(c->handle); }); return true;
	// On means the item may be picked up, so turning on clears the flag and turning off sets it.
	case EVENT_ITEM_PICKUP_STATE: each_linked_item(e, [](Item *it) { it->item_flags &= ~ITEM_FLAG_NO_PICKUP; }); return true;
	default: return false;
	}
}

// Remove_Object, cutscenes and forced monitor updates have no off action and return false like a
// type that is not handled here.
bool event_world_base_turn_off(Event *e)
{
	switch (e->event_type) {
	case EVENT_PARTICLE_STATE: each_linked_emitter(e, [](ParticleEmitter *em) { emitter_turn_off(em); }); return true;
	case EVENT_PUSH_REGION_STATE: each_linked_push_region(e, [](PushRegion *r) { r->enabled = false; }); return true;
	case EVENT_BOLT_STATE: each_linked_bolt(e, [](BoltEmitter *b) { bolt_turn_off(b); }); return true;
	case EVENT_ITEM_PICKUP_STATE: each_linked_item(e, [](Item *it) { it->item_flags |= ITEM_FLAG_NO_PICKUP; }); return true;
	default: return false;
	}
}

void event_mover_pause_on(Event *e)
{
	each_linked_mover(e, [](Mover *m) { mover_pause(m); });
}

void event_mover_pause_off(Event *e)
{
	each_linked_mover(e, [](Mover *m) { mover_resume(m); });
}

void event_skybox_state_on(Event *event)
{
	const auto *e = static_cast<const EventSkyboxState *>(event);
	// The axis and angle must be stored first: the rotation call below is passed only its output,
	// so it has to take them from the level state.
	level_globals.sky_axis = e->axis;
	level_globals.sky_angle = e->angle;
	// The angle turns the sky at once, whether or not it also spins.
	level_sky_rotation(&level_globals.sky_rotation);
	level_globals.sky_oriented = true;
}

void event_modify_rotating_mover_on(Event *event)
{
	const auto *e = static_cast<const EventModifyRotatingMover *>(event);
	each_linked_mover(e, [&](Mover *m) { mover_scale_speed(m, e->increase != 0, e->percent); });
}

void event_reverse_mover_on(Event *event)
{
	const auto *e = static_cast<const EventReverseMover *>(event);
	each_linked_mover(e, [&](Mover *m) {
		const bool forward = (m->mover_flags & 0x2000) != 0;
		// A mover that stands still is left alone, and a moving one is reversed only if its
		// direction matches the event's setting: 1 picks those going forward, 0 those going back.
		if (!mover_is_idle(m) && forward == (e->when_moving_forward != 0))
			mover_reverse(m);
	});
}

// ---- Monitors ----

void event_monitor_state_on(Event *event)
{
	const auto *e = static_cast<const EventMonitorState *>(event);
	each_linked_screen(e, [&](Clutter *c) {
		monitor_set_state(c->handle, e->state, e->one_shot, e->cycle_seconds);
		// The same link list holds both the screens and their cameras, so it is walked again for
		// each screen. Two screens and three entities make six camera additions.
		for (int i = 0; i < e->links.count; i++)
			if (Entity *camera = entity_from_handle(e->links.data[i]))
				monitor_add_camera(c->handle, camera->handle);
	});
}

// ---- The alarm siren ----

namespace {

constexpr int ALARM_SIREN_SOUND = 28;

int start_siren(const Event *e)
{
	return snd_play_3d(ALARM_SIREN_SOUND, e->pos, 1.0f, Vector3{0, 0, 0}, 0);
}

} // namespace

void event_alarm_siren_on(Event *event)
{
	auto *e = static_cast<EventAlarmSiren *>(event);
	// A siren already on gets neither a second sound nor another relay.
	if (e->on)
		return;
	e->siren = start_siren(e);
	// Its own relay, before the generic one: each link hears it twice.
	event_relay(e, -1, -1, true);
	e->on = 1;
}

void event_alarm_siren_off(Event *event)
{
	auto *e = static_cast<EventAlarmSiren *>(event);
	if (e->siren != -1)
		snd_stop(e->siren);
	e->siren = -1;
	// Must be cleared together with the handle: the process step restarts any siren that is on
	// without a sound.
	e->on = 0;
}

void event_alarm_siren_process(Event *event)
{
	event_base_process(event);
	auto *e = static_cast<EventAlarmSiren *>(event);
	// A restored siren has its on byte but no sound yet.
	if (e->on && e->siren == -1)
		e->siren = start_siren(e);
}

// ---- Fog ----

void event_fog_state_on(Event *)
{
	level_globals.fog_far = level_globals.fog_far2;
}

void event_fog_state_off(Event *)
{
	// The test keeps a second turn-off from saving -1 over the real distance. With a distance of
	// 200, the first off saves 200 and sets -1, the second does nothing, and turning on brings 200
	// back.
	if (level_globals.fog_far != -1.0f) {
		level_globals.fog_far2 = level_globals.fog_far;
		level_globals.fog_far = -1.0f;
	}
}

// ---- Navigation points ----

namespace {

// The links are indexes into the level's navigation point list (the loader
// made them so); one outside the list names no point.
template <class F> void each_linked_nav_point(const Event *e, F f)
{
	PtrArray &points = level_nav_points();
	for (int i = 0; i < e->links.count; i++) {
		const int index = e->links.data[i];
		if (index >= 0 && index < points.count)
			f(static_cast<NavNode *>(points.at(index)));
	}
}

} // namespace

// A point with radius 0 fits no one; on, it takes the level's radius back.
void event_enable_navpoint_on(Event *e)
{
	each_linked_nav_point(e, [](NavNode *n) { n->radius = n->radius_copy; });
}

// The saved radius is not touched, so turning off twice loses nothing.
void event_enable_navpoint_off(Event *e)
{
	each_linked_nav_point(e, [](NavNode *n) { n->radius = 0.0f; });
}
