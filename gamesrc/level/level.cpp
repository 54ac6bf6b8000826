/*
 * Starts and unloads a level around the single level_globals record and answers small questions
 * about it. level_queue_load keeps the names for a later start; level_load_and_start resets the
 * record, lets level_load fill it, prepares the rooms, gives the local player an entity and only
 * then sets the loaded bit. level_unload takes everything down in a fixed order and also clears up
 * after a failed load. The queries on the level solid test it for null, so they can be called
 * between levels.
 */
#include "gamesrc/level/level.h"
#include "ksdk/gr/gas_region.h"
#include "ksdk/math/intersect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "g_solid/decal.h"
#include "g_solid/delvex.h"
#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "g_solid/render_cache.h"
#include "g_solid/room.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/effects/explosion.h"
#include "gamesrc/effects/impact.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/cockpit.h"
#include "gamesrc/player/player.h"
#include "ksdk/bink_player/bink_player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/sound/eax.h"
#include "ksdk/os/kstring.h"

LevelInfo level_globals;
// A reference, not a copy: what the start and the unload write to the record's status shows here
// at once.
uint32_t &level_status = level_globals.status;

namespace {
std::string queued_level;
std::string queued_save;
// The navigation list while no level solid exists (its nodes are not ours).
PtrArray no_nav_points;

// The game state that restores a saved game.
constexpr int GS_RESTORE_GAME = 9;

// The mark is written before the work it names, so the last mark in the trace tells which step was
// running.
void step(const char *name, const char *detail = nullptr)
{
	gameplay_trace(name, detail);
}

// The list holds untyped pointers, so each caller passes a function that casts to the real type
// before deleting. With a null function only the list itself is freed.
void free_list(PtrArray &list, void (*destroy)(void *))
{
	for (int i = 0; i < list.count; i++)
		if (destroy)
			destroy(list.at(i));
	list.free();
}
} // namespace

PtrArray &level_nav_points()
{
	// The reference points into the solid and dies with it, so fetch it again after a level change
	// instead of keeping it.
	if (level_globals.solid)
		return level_globals.solid->nav_nodes;
	return no_nav_points;
}

// Rewrites the lists in place, so it must run once per load: on a second run the handles stored by
// the first would be looked up as uids.
void level_nav_points_link_events()
{
	PtrArray &nav = level_nav_points();
	for (int i = 0; i < nav.count; i++) {
		auto *point = static_cast<NavNode *>(nav.data[i]);
		for (int k = 0; k < point->events.count; k++) {
			const Event *e = event_find_by_uid((int)(intptr_t)point->events.data[k]);
			if (!e) {
				// One uid that names no event leaves the point setting off none.
				point->events.count = 0;
				break;
			}
			// The slot carries the handle as an integer in pointer form; it must never be
			// dereferenced.
			point->events.data[k] = (void *)(intptr_t)e->handle;
		}
	}
}

void level_queue_load(const char *level_filename, const char *save_filename)
{
	queued_level = level_filename ? level_filename : "";
	queued_save = save_filename ? save_filename : "";
}

// The pointer is good only until the queued name next changes.
const char *level_queued_name()
{
	return queued_level.c_str();
}

const char *level_queued_save()
{
	return queued_save.c_str();
}

const char *level_current_name()
{
	return level_globals.level_filename.c_str();
}

void level_set_file_name(const char *level_filename)
{
	const char *name = level_filename ? level_filename : "";
	// The comparison has to come before the name is stored. "L1S1.bcl" over "l1s1.bcl" keeps the
	// checksum, while "l1s2.bcl" resets it.
	if (cstr_compare_nocase(name, level_globals.level_filename.c_str()) != 0)
		level_globals.level_checksum = 0;
	level_globals.level_filename = name;
}

void level_clear_server_level()
{
	level_globals.server_level_name = "";
}

bool level_is_training(const char *level_filename)
{
	if (!level_filename)
		return false;
	return cstr_compare_nocase(level_filename, "train01.bcl") == 0 || cstr_compare_nocase(level_filename, "train02.bcl") == 0;
}

int level_load_and_start(const char *level_filename, const char *save_filename, char *error_out, int error_size)
{
	if (error_out && error_size > 0)
		error_out[0] = 0;
	// Copies, because the arguments may point into stored names, such as the queued ones, that can
	// change while the level loads.
	std::string level = level_filename ? level_filename : "";
	std::string save = save_filename ? save_filename : "";

	// The intro movie follows the first campaign level when a new game starts
	// it, or when the training's last level leads into it.
	const int state = gamestate_current();
	// Decided before the load, while level_current_name still gives the previous level.
	const bool intro = cstr_compare_nocase(level.c_str(), "l1s1.bcl") == 0 && save.empty() &&
			   (state != GS_STORE_AND_LOAD_LEVEL || cstr_compare_nocase(level_current_name(), "train02.bcl") == 0);

	step("music_stop");
	music_stop();
	step("snd_resume_all");
	snd_resume_all();
	step("snd_mark_level_sounds");
	snd_mark_level_sounds();
	step("gr_level_textures_begin");
	gr_level_textures_begin();

	// With no level named, a save name has no level to belong to, so it is dropped too.
	if (level.empty()) {
		level = game_constants.first_level_filename;
		save.clear();
	}
	step("eax_resume");
	eax_resume();

	// These defaults go in before level_load, which fills the same record; set afterwards they
	// would wipe out the level's own values.
	LevelInfo &li = level_globals;
	li.fog_color = Color(100, 100, 100, 255);
	li.fog_near = 0.0f;
	li.fog_far = 100.0f;
	li.fog_far2 = 100.0f;
	li.debug_display = 0;
	li.sky_axis = 'x';
	li.sky_rotation_speed = 0.0f;
	li.sky_oriented = false;
	step("menu_music_set_restart");
	menu_music_set_restart();
	if (multi_is_active()) {
		step("multi_item_list_clear");
		multi_item_list_clear();
	}

	step("cutscene_stop");
	cutscene_stop();
	step("music_stop");
	music_stop();
	step("snd_pause_all");
	snd_pause_all(true, -1);
	step("snd_stop_all");
	snd_stop_all();
	step("level_text_load", level.c_str());
	level_text_load(level.c_str());

	step("level_load", level.c_str());
	if (level_load(level.c_str(), save.c_str(), error_out, error_size) != 0) {
		// A failed load may have left part of a level behind. The unload removes it, and the
		// status ends at 0.
		level_unload();
		return -1;
	}

	step("player_action_timer_start");
	player_action_timer_start(0);

	// The flag may still hold the previous level's answer, so it is cleared before the rooms are
	// searched.
	li.sky_room = false;
	if (li.solid) {
		step("room_init_from_level");
		for (int i = 0; i < li.solid->rooms.count; i++) {
			Room *room = (Room *)li.solid->rooms.at(i);
			room_make_liquid(room, li.solid);
			room_init_from_level(room);
			if (room->sky)
				li.sky_room = true;
		}
	}

	Player *player = player_local;
	// A client, a dedicated server and a player who already has an entity get none here.
	if (player && !multi_is_client() && player_has_no_entity(player) && !game_settings.dedicated) {
		Vector3 pos = li.player_start_pos;
		Matrix3 orient = li.player_start_orient;
		if (multi_is_server()) {
			step("multi_respawn_point_choose");
			// A failed choice may have written to the position or orientation, so both are set
			// back to the level's own start.
			if (multi_respawn_point_choose(&pos, &orient, player) < 0) {
				pos = li.player_start_pos;
				orient = li.player_start_orient;
			}
		}
		if (state != GS_STORE_AND_LOAD_LEVEL && state != GS_RESTORE_GAME && !multi_splitscreen_active()) {
			step("player_spawn_entity");
			player_spawn_entity(player, player->entity_class, &pos, &orient,
					    multi_is_active() ? player->multi_character : -1);
		}
	}

	step("light_receivers_set");
	light_receivers_set(li.solid, mover_brush_receivers());
	// Set only after the rooms, player and light receivers are ready. The plain assignment also
	// drops any other status bit.
	li.status = LEVEL_STATUS_LOADED;
	if (intro) {
		step("movie_play", game_constants.intro_movie_filename);
		movie_play(game_constants.intro_movie_filename);
	}
	return 0;
}

void level_unload()
{
	LevelInfo &li = level_globals;
	step("delvex_do_carve");
	// Repeats until no carve work is left. This needs the solid, so it comes before the delete.
	while (delvex_do_carve()) {
	}
	step("ambient_sound_free_all");
	ambient_sound_free_all();
	// The level's gas volumes go with it (a new level clears the list too,
	// but nothing may outlive the level that made it).
	step("gr_3d_light_list_clear");
	gr_3d_light_list_clear();
	step("snd_stop_all");
	snd_stop_all();
	step("snd_level_unload");
	snd_level_unload(multi_is_active());
	step("render_flush_room_cache");
	render_flush_room_cache();
	step("light_receivers_free");
	light_receivers_free();
	// The lighting was handed the solid when the level started, so it must let go before the solid
	// is deleted.
	light_receivers_set(nullptr, nullptr);

	// Decals keep pointers to the solid's rooms: they go before the rooms do.
	step("decal_level_free", "before the solid");
	decal_level_free();
	step("gsolid_delete");
	delete li.solid;
	// From here the queries find no solid, and level_nav_points falls back to its own list.
	li.solid = nullptr;
	no_nav_points.free();

	step("level_records_free");
	free_list(li.emitters, [](void *p) { emitter_delete((ParticleEmitter *)p); });
	free_list(li.bolts, [](void *p) { bolt_destroy((BoltEmitter *)p); });
	// The lights' engine lights are dropped by the lighting code at level reset.
	level_lights_free_all();
	free_list(li.geo_regions, [](void *p) { delete static_cast<GeoRegion *>(p); });
	free_list(li.climb_regions, [](void *p) { delete static_cast<ClimbRegion *>(p); });
	free_list(li.push_regions, [](void *p) { delete static_cast<PushRegion *>(p); });
	impact_fx_clear_all();
	li.status = 0;

	// The level's own events are not deleted events of a saved level.
	event_set_record_deleted(false);
	step("obj_level_unload");
	obj_level_unload();
	// Switched on again at once, so that deletions in the next level are recorded.
	event_set_record_deleted(true);

	step("cockpit_level_clear");
	cockpit_level_clear();
	step("event_free_all");
	event_free_all();
	step("level_load_reset_names");
	level_load_reset_names();
	step("monitor_free_all");
	monitor_free_all();
	step("explosion_clear_all");
	explosion_clear_all();
	step("kclip_level_clear");
	kclip_level_clear();
	step("cutscene_free_all");
	cutscene_free_all();
	step("entity_free_jeep_gun_mesh");
	entity_free_jeep_gun_mesh();
	step("particle_level_clear");
	particle_level_clear();
	step("obj_free_static_light_data");
	obj_free_static_light_data();
	step("decal_level_free");
	decal_level_free();
	step("gsolid_free_level_textures");
	gsolid_free_level_textures();

	// The player outlives the level: its entity may be gone, its looping sound was stopped above,
	// and its camera may still refer to a room of the deleted solid.
	if (!game_settings.dedicated && player_local) {
		if (Entity *e = entity_from_handle(player_local->entity_handle))
			e->weapon_loop_sound = -1;
		camera_clear_room(player_local->camera_slot);
	}
	step("gr_release_textures");
	gr_release_textures(false);
}

bool level_is_loaded()
{
	return (level_status & LEVEL_STATUS_LOADED) != 0;
}

// The checksum stays as it is; the next real name given to level_set_file_name differs from the
// empty one and zeroes it.
void level_clear_names()
{
	level_globals.level_filename = "";
	queued_level.clear();
	queued_save.clear();
	level_globals.start_marker = "";
}

void level_page_in_textures()
{
	// Faces with a negative texture number have no bitmap to page in. Without a solid only the
	// decals are handled.
	if (GSolid *solid = level_globals.solid)
		for (GFace *f = solid->faces.head; f; f = f->solid_next)
			if (f->attributes.texture >= 0)
				gr_page_in_bitmap(f->attributes.texture);
	// The level's decals are drawn from the first frame too.
	decal_page_in();
}

Room *level_find_room_by_uid(int uid)
{
	return level_globals.solid ? gsolid_find_room_by_uid(level_globals.solid, uid) : nullptr;
}

bool level_has_liquid()
{
	GSolid *solid = level_globals.solid;
	for (int i = 0; solid && i < solid->rooms.count; i++)
		if (((Room *)solid->rooms.at(i))->has_liquid)
			return true;
	return false;
}

bool room_is_skybox(const Room *room)
{
	return room && room->sky;
}
void level_liquid_change_update() {}
void level_liquid_change_clear() {}

const Matrix3 *level_sky_orientation()
{
	// Returns the stored matrix itself, so the caller sees later changes to it. Nothing is
	// computed here; level_sky_rotation builds a matrix from the angle.
	const LevelInfo &li = level_globals;
	return li.sky_rotation_speed != 0.0f || li.sky_oriented ? &li.sky_rotation : nullptr;
}

void level_sky_rotation(Matrix3 *rotation)
{
	// Each case writes just two of the three rows, so the axis's own row must already be that of
	// the identity.
	rotation->set_identity();
	const float radians = level_globals.sky_angle * 3.14159265358979323846f / 180.0f;
	const float c = std::cos(radians), s = std::sin(radians);
	// At 90 degrees c is 0 and s is 1. About x, uvec becomes (0, 0, -1) and fvec (0, 1, 0); about
	// y, rvec becomes (0, 0, 1) and fvec (-1, 0, 0).
	switch (level_globals.sky_axis) {
	case 'x':
	case 'X':
		rotation->uvec = {0.0f, c, -s};
		rotation->fvec = {0.0f, s, c};
		break;
	case 'y':
	case 'Y':
		rotation->rvec = {c, 0.0f, s};
		rotation->fvec = {-s, 0.0f, c};
		break;
	case 'z':
	case 'Z':
		rotation->rvec = {c, -s, 0.0f};
		rotation->uvec = {s, c, 0.0f};
		break;
	default:
		break;
	}
}
