/*
 * Carries a game from its start through each level load to its end. game_load_level_state is the
 * main path: it unloads the old level, runs the resets through game_init_level, hands the queued
 * names to the loader, and then either lets game_start_level place and link the objects or lets
 * report_load_failure return the player to the main menu. The restoring flag, true when the
 * current state is GS_STORE_AND_LOAD_LEVEL, travels along that path and decides what the player
 * keeps. The resets must precede the load, and the linking must follow it, because links are
 * looked up among the loaded objects and events.
 */
#include "gamesrc/gameplay/gameplay_level.h"

#include <cstdio>
#include <cstring>

#include "g_solid/decal.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/delvex/delvex_debris.h"
#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "g_solid/shadow.h"
#include "g_solid/texanim.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/explosion.h"
#include "gamesrc/effects/glowball.h"
#include "gamesrc/effects/youfired.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_use.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/item/item.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/psnet.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/trail.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/dlight.h"
#include "ksdk/gr/gas_region.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/numeric.h"
#include "ksdk/os/os.h"
#include "gamesrc/gamewide/gamesound.h"
#include "ksdk/os/kstring.h"

bool game_in_progress = false;
bool game_level_loading = false;

namespace {

constexpr int TEXT_LEVEL_LOAD_ERROR = 831;
constexpr int TEXT_LEVEL_ERROR_TITLE = 832;
constexpr int TRIGGER_L20S2_DISABLED = 18344;
// Counts the terminating zero, so a level name has at most 259 characters.
constexpr int LEVEL_NAME_SIZE = 260;

// Turns a null table entry into an empty string, so callers can format the result without a check.
const char *localised(int id)
{
	const char *text = *xstr_get(nullptr, id);
	return text ? text : "";
}

void busy_tick()
{
	os_busy_tick();
}

// Wraps the call because the steps in the reset table take no argument.
void reset_gravity()
{
	physics_set_gravity(9.8f);
}

// One entry of the reset table; the name serves only the trace that run_step writes just before
// the call.
struct LevelStep {
	const char *name;
	void (*run)();
};

// The reset of every level-bound subsystem, in the order later resets rely
// on (objects go before the lists that point at them).
const LevelStep level_reset_steps[] = {
	{"level_liquid_change_clear", level_liquid_change_clear},
	{"os_busy_tick", busy_tick},
	{"ambient_sound_clear", ambient_sound_clear},
	{"obj_delete_all_but_persistent", obj_delete_all_but_persistent},
	{"os_busy_tick", busy_tick},
	{"entity_level_reset", entity_level_reset},
	{"physics_set_gravity", reset_gravity},
	{"os_busy_tick", busy_tick},
	{"item_level_reset", item_level_reset},
	{"ai_level_reset", ai_level_reset},
	{"os_busy_tick", busy_tick},
	{"waypoint_list_reset", waypoint_list_reset},
	{"hud_level_init", hud_level_init},
	{"delvex_applied_list_reset", delvex_applied_list_reset},
	{"delvex_level_init", delvex_level_init},
	{"kclip_level_reset", kclip_level_reset},
	{"debris_level_reset", debris_level_reset},
	{"light_init", light_init},
	{"dlight_reset_all", dlight_reset_all},
	{"delvex_crater_init", delvex_crater_init},
	{"event_level_reset", event_level_reset},
	{"corpse_level_reset", corpse_level_reset},
	{"os_busy_tick", busy_tick},
	{"gr_3d_light_list_clear", gr_3d_light_list_clear},
	{"warptex_free_all", warptex_free_all},
	{"mover_level_reset", mover_level_reset},
	{"monitor_level_reset", monitor_level_reset},
	{"delvex_debris_level_init", delvex_debris_level_init},
	{"cutscene_level_reset", cutscene_level_reset},
	{"player_level_start", player_level_start},
	{"camera_reset_fixed", camera_reset_fixed},
	{"clutter_level_reset", clutter_level_reset},
	{"os_busy_tick", busy_tick},
	{"youfired_reset_all", youfired_reset_all},
	{"fire_level_reset", fire_level_reset},
	{"trail_level_reset", trail_level_reset},
	{"shadow_init", shadow_init},
	{"room_uid_reset", room_uid_reset},
	{"explosion_level_init", explosion_level_init},
};

void run_step(const char *name, void (*run)())
{
	gameplay_trace(name);
	run();
}

// The busy callback of a level load: a multiplayer game keeps taking packets.
void load_busy_hook(int, int, int)
{
	if (multi_is_active())
		psnet_receive_all();
}

// Installs load_busy_hook for the length of a load, or passes a null callback to take it away.
// Each way out of game_load_level_state must switch it off again.
void set_busy_callback(bool on)
{
	gameplay_trace("os_busy_start", on ? "load" : "none");
	os_busy_start(on ? load_busy_hook : nullptr, 0, false);
}

// Null when there is no local player or its handle no longer leads to an entity; callers must
// check.
Entity *local_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

// The reasons a level could not load reach the player (a game) or the log
// (a dedicated server).
void report_load_failure(const char *error)
{
	char hud[LEVEL_NAME_SIZE + 32];
	snprintf(hud, sizeof hud, "Error loading level: %s", level_current_name());
	gameplay_trace("hud_msg_add", hud);
	hud_msg_add(hud, nullptr, 0, 0);
	if (timing_mode == 1)
		timing_mode = 0;

	// The table's text is a format with the level name: formatted by the
	// type-safe formatter, so a stray conversion in a translation shows
	// nothing instead of reading a missing argument.
	char message[1024];
	snprintf(message, sizeof message, "%s", format_debug_text(localised(TEXT_LEVEL_LOAD_ERROR), level_current_name()));
	if (error && error[0]) {
		// The first snprintf leaves at most 1023 characters, so at least one byte remains and a
		// long reason is cut off rather than written past the end.
		size_t used = strlen(message);
		snprintf(message + used, sizeof message - used, "\n%s", error);
	}

	if (game_settings.dedicated) {
		gameplay_trace("console_wait_key_and_exit", message);
		console_print(message);
		console_print("\n");
		console_wait_key_and_exit(true);
	}
	// A person who started the game from a terminal sees why the level did
	// not come, even with no menu to show the popup over (a dedicated
	// server's console is its terminal already).
	fprintf(stderr, "%s\n", message);
	fflush(stderr);
	console_print(message);
	console_print("\n");
	gameplay_trace("popup_open", message);
	popup_open(localised(TEXT_LEVEL_ERROR_TITLE), message, nullptr, 0);
	gamestate_set(GS_MAIN_MENU, false);
	game_level_loading = false;
}

// Every object in the handle table.
template <class Fn> void for_each_object(Fn fn)
{
	// Free slots hold null and are skipped. Objects already flagged with OF_DELETE are still
	// passed on, so a callback that must not touch them has to test the flag itself.
	for (Object *obj : obj_slots) {
		if (obj)
			fn(obj);
	}
}

} // namespace

bool game_level_name_from_outside(const char *name, char *out, int out_size)
{
	if (!out || out_size <= 0)
		return false;
	// Emptied before the first check of the name, so that an early refusal already leaves out
	// empty as promised.
	out[0] = 0;
	if (!name)
		return false;
	size_t length = strlen(name);
	if (length >= LEVEL_NAME_SIZE)
		return false;
	for (size_t i = 0; i < length; i++) {
		// Read as unsigned so that bytes from 128 up stay positive; as negative values they would
		// fall under the test for control characters.
		unsigned char c = (unsigned char)name[i];
		if (c < 32 || c == 127 || c == ':')
			return false;
	}
	char bare[LEVEL_NAME_SIZE];
	file_name_of(bare, name, sizeof bare);
	char stem[LEVEL_NAME_SIZE];
	file_strip_extension(stem, bare, sizeof stem);
	// Room is needed for the four characters of ".bcl" and the terminating zero: with an out_size
	// of 260 a stem of 255 characters still fits and one of 256 is refused.
	if (!stem[0] || strlen(stem) + 4 >= (size_t)out_size)
		return false;
	// Whatever extension came in is replaced: "L1S1.xyz" leaves as "L1S1.bcl". The finished name,
	// not the input, then goes through file_name_is_safe.
	snprintf(out, (size_t)out_size, "%s.bcl", stem);
	if (!file_name_is_safe(out)) {
		out[0] = 0;
		return false;
	}
	return true;
}

void game_new()
{
	// A game still running is ended first, so its level and multiplayer session are gone before
	// the flag is set for the new one.
	if (game_in_progress)
		game_end_level();
	console_print("-- Game Initializing --\n");
	game_in_progress = true;
	sr_clear_image();
}

void game_start_new()
{
	game_new();
	gamestate_set(GS_LOAD_LEVEL, false);
}

void game_end_level()
{
	// Makes a second call harmless: without a game in progress nothing is unloaded or stopped.
	if (!game_in_progress)
		return;
	gameplay_trace("level_unload");
	// The level is unloaded while the split-screen and multiplayer state still stands; both are
	// taken down only afterwards.
	level_unload();
	if (multi_splitscreen_active()) {
		multi_splitscreen_clear();
		if (player_local)
			player_set_view_layout(player_local, 0);
	}
	if (multi_is_active())
		multi_stop();
	game_in_progress = false;
	snd_stop_all();
}

void game_load_level_state()
{
	// Read once at the top, since the state may be changed by a request made further down; the
	// value is passed on to the reset and to the level start.
	bool restoring = gamestate_current() == GS_STORE_AND_LOAD_LEVEL;
	game_level_loading = true;
	menu_music_stop();
	if (level_is_loaded()) {
		gameplay_trace("level_unload");
		level_unload();
	}
	kmesh_free_unused();
	// An empty queue means that nobody chose a level, so the game table's first level is loaded
	// without a save file.
	if (!level_queued_name()[0])
		level_queue_load(game_constants.first_level_filename, "");
	set_busy_callback(true);
	os_busy_tick();
	game_init_level(restoring);

	// A multiplayer client that must wait for its server loads nothing yet; the
	// state runs again in a later frame.
	if (multi_local_net_flags() & MULTI_NET_FLAG_HOLD_LOAD) {
		set_busy_callback(false);
		game_level_loading = false;
		return;
	}

	// The queued names are read only after game_init_level, because on a multiplayer client that
	// call may have queued the server's level in place of the earlier one.
	char level[LEVEL_NAME_SIZE], save[LEVEL_NAME_SIZE];
	snprintf(level, sizeof level, "%s", level_queued_name());
	snprintf(save, sizeof save, "%s", level_queued_save());
	char error[512] = "";
	gameplay_trace("level_load_and_start", level);
	int result = engine_services.level_load_and_start(level, save, error, (int)sizeof error);
	// Ends the text within the buffer whatever the loader wrote, since report_load_failure treats
	// it as a string.
	error[sizeof error - 1] = 0;
	// The load's progress callback goes whichever way the load went.
	set_busy_callback(false);
	if (result == 0) {
		game_start_level(restoring);
		game_level_loading = false;
		return;
	}
	report_load_failure(error);
}

void game_reset_level_systems(bool restoring)
{
	for (const LevelStep &s : level_reset_steps)
		run_step(s.name, s.run);

	// These three steps wipe what must survive a move between levels, so they run only for a fresh
	// start.
	if (!restoring) {
		run_step("player_level_init", player_level_init);
		run_step("disguise_level_init", disguise_level_init);
		run_step("event_goal_reset_flag", event_goal_reset_flag);
	}
}

void game_init_level(bool restoring)
{
	// Lets a level be loaded without an explicit new game: the first load starts one itself.
	if (!game_in_progress)
		game_new();
	console_print("-- Level Initializing --\n");
	game_reset_level_systems(restoring);

	if (multi_is_active())
		run_step("multi_level_init", multi_level_init);
	if (multi_splitscreen_active() || multi_splitscreen_pending())
		run_step("multi_respawn_level_init", multi_respawn_level_init);

	if (multi_is_client()) {
		// The server's level name arrives from the network: only a bare level
		// file name of this machine's data is looked at, and one that cannot
		// be made into one counts as missing.
		char name[LEVEL_NAME_SIZE];
		int differs = -1;
		if (game_level_name_from_outside(multi_server_level_name(), name, sizeof name)) {
			gameplay_trace("multi_file_checksum_mismatch", name);
			differs = multi_file_checksum_mismatch(name, multi_server_level_checksum());
		}
		// A result of -1 means the level could not be found or named here, and 1 that its checksum
		// differs from the server's. Any other result accepts the level and queues it without a
		// save file.
		if (differs == -1 || differs == 1) {
			int reason = differs == -1 ? MULTI_LEAVE_LEVEL_MISSING : MULTI_LEAVE_LEVEL_DIFFERS;
			gameplay_trace("multi_client_leave", differs == -1 ? "7" : "4");
			multi_client_leave(multi_local_player_id(), reason);
		} else {
			gameplay_trace("level_queue_load", name);
			level_queue_load(name, "");
		}
	}

	run_step("ai_unpause", ai_unpause);
	game_completed = false;
}

void game_teleport_object(Object *obj, const Vector3 *pos, const Matrix3 *orient)
{
	if (!obj)
		return;
	obj_set_position(obj, pos);
	// The old room belongs to the place just left. Clearing it makes obj_update_room look for the
	// room from the new position, and an object that ends up in no room is flagged for deletion.
	obj_set_room(obj, nullptr);
	obj_update_room(obj);
	if (!obj->room)
		obj_flag_for_deletion(obj);

	// Last, current and next position are all set to the same point, so the jump does not look
	// like movement to the physics. The box spans the radius on each side: with radius 0.5 at x =
	// 10 it runs from 9.5 to 10.5.
	obj->last_pos = *pos;
	obj->physics.pos = *pos;
	obj->physics.next_pos = *pos;
	obj->physics.box_min = vec_minus_scalar(*pos, obj->radius);
	obj->physics.box_max = vec_plus_scalar(*pos, obj->radius);
	obj->orient = *orient;
	obj->physics.orient = *orient;
	obj->physics.next_orient = *orient;

	// The local player keeps its fixed uid, by which other code can find it; everything else gets
	// a new one in place of the uid it brought along.
	if (obj->uid != OBJ_UID_LOCAL_PLAYER)
		obj->uid = obj_next_uid();

	if (obj->type == OBJ_TYPE_ENTITY && !(obj->flags & OF_DELETE)) {
		auto *e = static_cast<Entity *>(obj);
		entity_update_eye_position(e);
		if (entity_is_on_ground_mode(e))
			obj_drop_to_floor(e);
		entity_post_level_load(e);
	}
	// The journey is over. With the flag cleared the marker pass in game_start_level does not move
	// the object again, and the next level reset deletes it unless it is flagged anew.
	obj->flags &= ~OF_PERSISTENT;
}

void game_start_level(bool restoring)
{
	LevelGlobals &lv = level_globals;
	// Runs before the marker pass on purpose: the teleport clears OF_PERSISTENT on the local
	// player's entity, so the pass below leaves it where the transition put it.
	if (restoring && lv.transition) {
		if (Entity *e = local_entity()) {
			game_teleport_object(e, &lv.transition_pos, &lv.transition_orient);
			obj_set_room(e, nullptr);
		}
	}
	if (restoring && lv.start_marker.length() > 0) {
		Event *marker = event_find_by_name(lv.start_marker.c_str());
		// Without the marker the travelling objects have no place to go, so this ends in a fatal
		// error instead of a partly placed level.
		if (!marker) {
			char text[LEVEL_NAME_SIZE + 64];
			snprintf(text, sizeof text, "Cannot find event marker named: %s", lv.start_marker.c_str());
			console_fatal_error("gameplay", __LINE__, text);
		}
		Vector3 base = marker->pos;
		for_each_object([&](Object *obj) {
			if (obj->flags & OF_PERSISTENT) {
				// The stored transition position is an offset from the marker: a marker at x = 100
				// and an offset of 3 put the object at 103.
				Vector3 at = {base.x + obj->transition_pos.x, base.y + obj->transition_pos.y,
					      base.z + obj->transition_pos.z};
				// A copy, because game_teleport_object writes the object's own orientation while
				// it still reads this argument.
				Matrix3 own = obj->orient;
				game_teleport_object(obj, &at, &own);
			}
		});
		decal_place_restored(lv.solid, &base);
		// Emptied once used, so that a later start does not place objects by this marker again.
		lv.start_marker = "";
	}
	if (!restoring)
		for_each_object([](Object *obj) { obj_set_room(obj, nullptr); });

	for_each_object([](Object *obj) {
		if (obj->type != OBJ_TYPE_ENTITY || (obj->flags & OF_DELETE))
			return;
		auto *e = static_cast<Entity *>(obj);
		// Links are stored as uids and turned into handles here, once all objects exist. A uid
		// that finds nothing gives -1. This has to follow the teleports, which hand out new uids.
		Object *linked = obj_find_by_uid(e->linked_object_uid);
		e->linked_object = linked ? linked->handle : -1;
		Event *event = event_find_by_uid(e->linked_event_uid);
		e->linked_event = event ? event->handle : -1;
		// A linked vehicle or turret is boarded; another linked character
		// is the watcher whose alarm this one answers. Only an Alarm event
		// becomes its alarm.
		Entity *ride = entity_from_handle(e->linked_object);
		// An entity linked to itself is neither boarded nor taken as a leader.
		if (ride && ride != e && (entity_is_vehicle(ride) || entity_is_turret(ride))) {
			e->ai.vehicle_uid = e->linked_object_uid;
			ai_board_start_vehicle(&e->ai);
		} else if (ride && ride != e) {
			e->ai.leader = ride->handle;
		}
		if (event && event->event_type == EVENT_ALARM)
			e->ai.alarm_event = event->handle;
		// Finds the pair of path nodes near the entity's start; the ground argument is true only
		// for one that neither flies nor swims.
		if (!(e->entity_flags & EF_NO_NAV_NODES)) {
			bool ground = !entity_is_flying(e) && !entity_is_swimming(e);
			ai_find_path_node(e->pos, e->radius, e->ai.height, ground, &e->nav_node_a, &e->nav_node_b, false);
		}
	});

	obj_alloc_static_light_data();
	obj_light_static_meshes();
	game_reset_level();
	weapon_page_in_player_weapons();
	ambient_sound_start_all();
	glowball_init();
	glass_level_init();

	// Whoever runs a server learns from its terminal what it serves and where,
	// or that nobody can reach it: the server carries on without its socket.
	if (game_settings.dedicated) {
		if (psnet_ready())
			console_printf("Hosting level %s (\"%s\") on UDP port %u\n", level_current_name(),
				       level_globals.level_name.c_str(), (unsigned)psnet_port());
		else
			console_printf("Level %s (\"%s\") is loaded, but UDP port %u could not be opened (is another "
				       "server on it?): nobody can join\n",
				       level_current_name(), level_globals.level_name.c_str(), (unsigned)psnet_port());
	}

	// A client goes to the join state first and does not enter play directly; a server announces
	// the level before its own state request.
	if (multi_is_client()) {
		gamestate_set(GS_MULTI_JOIN, false);
	} else {
		if (multi_is_server())
			multi_level_started();
		gamestate_set(multi_splitscreen_pending() ? GS_SPLITSCREEN_GAME : GS_IN_GAME, false);
	}

	if (game_is_paused())
		game_unpause(true);
	os_busy_tick();
	os_busy_tick();

	// Draws each monitor's view once at the start of the level; empty entries in the list are
	// skipped.
	for (int i = 0; i < monitor_count(); i++) {
		if (Monitor *m = monitor_get(i))
			monitor_render_view(m);
	}

	gameplay_level_start_hook();
	camera_all_to_first_person();
	if (multi_splitscreen_pending())
		multi_splitscreen_level_start();
	clutter_level_start();
	hud_use_indicators_level_start();

	Entity *e = local_entity();
	if (e && !multi_splitscreen_active())
		entity_set_skin(e, "hollis");

	gameplay_trace("console_run_script", "levelstart.kcs");
	console_run_script("levelstart.kcs");
}

void game_reset_level()
{
	level_page_in_textures();
	entity_preload_level_assets();
	weapon_page_in_player_weapons();
	item_page_in();
	clutter_page_in();
	hud_level_shutdown();
	kclip_page_in_splashes();
}

void gameplay_level_start_hook()
{
	snd_stop_all();
	// snd_stop_all silences the loop but leaves its stored handle. If the handle stayed, the
	// renderer would think the loop was still playing and would not start it under water.
	gameplay_stop_underwater_loop();
	if (player_local)
		player_local->flags &= ~PLAYER_FLAG_LEVEL_START_CLEAR;
	trigger_fire_auto();
	mover_level_start();
	// The automatic triggers have already fired by now, so the disabling affects this trigger only
	// from here on. The name is compared without regard to case.
	if (cstr_compare_nocase(level_current_name(), "L20S2.bcl") == 0) {
		if (Trigger *t = trigger_find_by_uid(TRIGGER_L20S2_DISABLED))
			trigger_disable(t);
	}
	ai_unpause();
}

void game_exit_cleanup()
{
	level_clear_names();
	level_clear_server_level();
	// game_load_level_state falls back on this name when nothing is queued, so after the cleanup
	// there is no default level left.
	game_constants.first_level_filename[0] = 0;
	level_load_reset_names();
	level_text_clear();
	multi_clear_server_name();
}
