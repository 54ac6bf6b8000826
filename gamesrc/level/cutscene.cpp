/*
 * Loads cutscenes with their cameras, path nodes and paths from the level, and plays one at a
 * time. cutscene_start saves or silences parts of the game and begins the first shot;
 * cutscene_do_frame calls cutscene_advance, which moves the camera and steps from shot to shot
 * until cutscene_stop gives control back. The running cutscene holds the camera position and
 * orientation that the getters hand out. Path nodes must be loaded before the paths that refer to
 * them, because a path resolves its nodes as it is read.
 */
#include "gamesrc/level/cutscene.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_input.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_objects.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_control.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/grmode.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/timer.h"
#include "ksdk/sound/eax.h"

namespace {

// The objects are held by pointer, so a Cutscene stays at its address when the vector grows.
std::vector<std::unique_ptr<CutsceneCamera>> cameras;
std::vector<std::unique_ptr<Cutscene>> cutscenes;
// Paths keep pointers into this array, so its entries must not move while paths exist.
CutscenePathNode path_nodes[CUTSCENE_MAX_PATH_NODES];
CutscenePath paths[CUTSCENE_MAX_PATHS];
int node_count = 0;
int path_count = 0;
// Points into cutscenes without owning; null when none runs. It must be cleared before that list
// is emptied.
Cutscene *current = nullptr;
float saved_far_clip = GAMEPLAY_VIEW_FAR_CLIP_DEFAULT;

bool level_is(const char *name)
{
	return cstr_compare_nocase(level_globals.level_filename.c_str(), name) == 0;
}

Entity *local_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

Entity *vehicle_of(Entity *e)
{
	return e && entity_in_vehicle(e) ? entity_from_handle(e->host_handle) : nullptr;
}

// The entity's own control record and the one its keys fill while it drives
// (a driven vehicle keeps its wishes from frame to frame).
void reset_controls(Entity *e)
{
	player_controls_reset(&e->ai);
	player_controls_reset(player_driven_controls(e));
}

// Rounds to the nearest millisecond. The test is written as !(ms > 0.0) so that NaN, which fails
// every comparison, also gives 0, and a huge value is cut to TIMESTAMP_HALF before the cast to
// int.
int scaled_ms(float seconds)
{
	const double ms = std::round((double)seconds * (double)CUTSCENE_TIME_SCALE * 1000.0);
	// Level data is outside input: keep the timer inside its range.
	if (!(ms > 0.0))
		return 0;
	return ms > (double)TIMESTAMP_HALF ? TIMESTAMP_HALF : (int)ms;
}

// Resets the per-shot state and arms the timers. The shot timer covers all three phases: with a
// wait of 1, a path of 4 and a hold of 2 the shot lasts 7 units, of which the flight takes the 4
// after the first.
void start_shot(Cutscene *c, int i)
{
	CutsceneShot &shot = c->shots[i];
	// A uid that names no camera keeps the camera the cutscene had (the
	// player's view before the first).
	const int cam = cutscene_find_camera_index(shot.camera_uid);
	if (cam >= 0)
		c->current_camera = cam;
	c->shot_timer.set(scaled_ms(shot.wait_time + shot.path_time + shot.hold_time));
	c->current_shot = i;
	// Cleared first, so a shot without a usable path does not go on with the flight of the shot
	// before it.
	c->path = nullptr;
	c->path_start_timer.invalidate();
	c->path_timer.invalidate();
	if (!shot.path_name.is_empty()) {
		const CutscenePath *p = cutscene_find_path(shot.path_name.c_str());
		if (p && p->valid) {
			c->path = p;
			c->path_start_timer.set(scaled_ms(shot.wait_time));
		}
	}
	c->path_param = 0.0f;
	c->flying = false;
	// While no camera was ever found the index is -1, and the view that cutscene_start copied from
	// the player's camera stays.
	if (c->current_camera >= 0) {
		c->camera_pos = cameras[(size_t)c->current_camera]->pos;
		c->camera_orient = cameras[(size_t)c->current_camera]->orient;
	}
	if (shot.start_uid == -1)
		return;
	Object *o = obj_find_by_uid(shot.start_uid);
	if (!o)
		return;
	// A shot can set off a trigger, event or mover as it begins; an object of another type is
	// ignored.
	switch (o->type) {
	case OBJ_TYPE_TRIGGER: trigger_fire(static_cast<Trigger *>(o), -1, false); break;
	case OBJ_TYPE_EVENT: event_activate(o->handle, -1, -1); break;
	case OBJ_TYPE_MOVER: mover_activate(o->handle, -1, -1); break;
	default: break;
	}
}

// The orientation toward the look-at object.
void look_at(Cutscene *c, int uid)
{
	Object *o = obj_find_by_uid(uid);
	if (!o)
		return;
	Vector3 target;
	obj_get_root_bone_pos(o, &target);
	// For an entity the aim keeps the root bone's x and z but takes the height of the eyes.
	if (o->type == OBJ_TYPE_ENTITY)
		target.y = static_cast<Entity *>(o)->eye_pos.y;
	const Vector3 d = target - c->camera_pos;
	// A target exactly at the camera gives no direction, so the last orientation is kept.
	if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
		return;
	c->camera_orient.set_from_forward(d);
}

void fire_cutscene_over()
{
	// Copy the handles first: a triggered event may change the list.
	std::vector<int> handles;
	const PtrArray &events = event_list();
	for (int i = 0; i < events.count; i++) {
		const Event *e = static_cast<const Event *>(events.data[i]);
		if (e && e->event_type == EVENT_WHEN_CUTSCENE_OVER)
			handles.push_back(e->handle);
	}
	// Each handle is looked up again, so an event removed by an earlier one is passed over.
	for (int h : handles)
		if (Event *e = event_from_handle(h))
			event_trigger(e, -1, -1, true);
}

// Reads a count and checks that the payload can hold that many records of at
// least min_bytes each.
bool read_count(DataStream *s, int min_bytes, int *count)
{
	*count = s->read_int(0, 0);
	// The product is taken in 64 bits, so a large count cannot wrap and pass.
	return *count >= 0 && (int64_t)*count * min_bytes <= s->remaining();
}

// The smallest placement header (uid, two empty strings, vector, matrix, the
// hidden flag; the legacy text of old files).
int placement_bytes(int version)
{
	// The sum is 57 bytes from version 67 on and 59 before it; 100 placements thus need at least
	// 5700 bytes.
	return 4 + 2 + 12 + 36 + 2 + (version < 67 ? 2 : 0) + 1;
}

} // namespace

void cutscene_init()
{
	current = nullptr;
}

void cutscene_free_all()
{
	current = nullptr;
	cameras.clear();
	cutscenes.clear();
}

void cutscene_level_reset()
{
	// Must come before the freeing: cutscene_free_all clears current, and cutscene_stop would then
	// return without giving back the view, the AI and the far clip.
	cutscene_stop();
	cutscene_free_all();
	node_count = 0;
	// Searches stop at the counts, so old node entries need no clearing.
	path_count = 0;
	for (CutscenePath &p : paths)
		p = CutscenePath{};
}

bool cutscene_is_running()
{
	return current != nullptr;
}

const Cutscene *cutscene_current()
{
	return current;
}

// Uses the same sum as the shot timer in start_shot; the two must stay alike.
int cutscene_shot_ms(const CutsceneShot &shot)
{
	return scaled_ms(shot.wait_time + shot.path_time + shot.hold_time);
}

// Case is ignored, and a level without an entry or a null name gives "", which cutscene_start
// takes as no music.
const char *cutscene_music_for_level(const char *level_filename)
{
	static const char *const table[][2] = {
		{"l6s3.bcl", "BCCS_02_FinalMix.wav"},  {"l7s4.bcl", "BCCS_03_FinalMix.wav"},
		{"l8s4.bcl", "BCCS_04_FinalMix.wav"},  {"l11s3.bcl", "BCCS_05_FinalMix.wav"},
		{"l13s3.bcl", "BCCS_06_FinalMix.wav"}, {"l14s3.bcl", "BCCS_07_FinalMix.wav"},
		{"l15s4.bcl", "BCCS_08_FinalMix.wav"}, {"l17s4.bcl", "BCCS_09_FinalMix.wav"},
		{"l20s3.bcl", "BCCS_10_FinalMix.wav"},
	};
	if (!level_filename)
		return "";
	for (const auto &row : table)
		if (cstr_compare_nocase(level_filename, row[0]) == 0)
			return row[1];
	return "";
}

void cutscene_start(int uid)
{
	// Cutscenes tell the single-player story: a multiplayer game plays none.
	if (multi_is_active())
		return;
	Entity *player = local_entity();
	if (!player || entity_is_dying(player))
		return;
	music_stop();
	snd_pause_all(true, -1);
	snd_stop_all();
	eax_pause();
	// A waiting switch to the main menu is dropped in favour of the cutscene.
	if (gamestate_pending() == GS_MAIN_MENU)
		gamestate_cancel_request();
	fire_level_reset();

	Cutscene *c = cutscene_find(uid);
	if (!c || c->shot_count <= 0)
		return;
	current = c;
	// No camera yet. The player's current view is copied as a fallback in case the first shot
	// names an unknown camera.
	c->current_camera = -1;
	if (const Vector3 *p = camera_get_pos(player_local->camera_slot))
		c->camera_pos = *p;
	if (const Matrix3 *o = camera_get_orient(player_local->camera_slot))
		c->camera_orient = *o;
	start_shot(c, 0);
	const char *music = cutscene_music_for_level(level_globals.level_filename.c_str());
	if (music[0])
		snd_play_stream(music, 1.0f);

	entity_delete_carried_corpse(player);
	player_reset_zoom(player_local);
	player_local->scope_active = 0;
	// The walk reads obj_next from the flagged object, so it relies on that object staying in the
	// list for now.
	for (Object *o = obj_first(); o; o = obj_next(o))
		if (o->type == OBJ_TYPE_WEAPON)
			obj_flag_for_deletion(o);
	alarm_stop();
	// A key held as the cutscene starts is not read again until it ends: the
	// body, or the vehicle it drives, would go on through the whole cutscene.
	reset_controls(player);
	if (player->current_weapon >= 0)
		entity_stop_firing(player->handle, player->current_weapon);
	Entity *vehicle = vehicle_of(player);
	if (vehicle && vehicle->current_weapon >= 0)
		entity_stop_firing(vehicle->handle, vehicle->current_weapon);

	if (c->hide_player) {
		// On this level the player gets out first. The vehicle was looked up before that, so it is
		// still hidden below.
		if (vehicle && level_is("L7S3.bcl"))
			entity_leave_vehicle(player);
		obj_hide(player);
		if (vehicle)
			obj_hide(vehicle);
	}
	player_local->fov = c->fov;
	// Only these levels freeze the AI; cutscene_stop unpauses it on every level.
	if (level_is("L6S3.bcl") || level_is("L8S4.bcl") || level_is("L11S3.bcl") || level_is("L14S3.bcl"))
		ai_pause_all();
	// Removes each fighter01 whose first seat is empty or that has no seats. The seat count is
	// tested before seats[0] is read.
	if (level_is("L20S2.bcl")) {
		for (Object *o = obj_first(); o; o = obj_next(o)) {
			if (o->type != OBJ_TYPE_ENTITY)
				continue;
			Entity *e = static_cast<Entity *>(o);
			if (e->class_index >= 0 && e->class_index < num_entity_classes &&
			    cstr_compare_nocase(entity_classes[e->class_index].name.c_str(), "fighter01") == 0 &&
			    (e->num_seats <= 0 || e->seats[0].rider == -1))
				obj_flag_for_deletion(o);
		}
	}
	mesh_render_set_flag(1);
	// Kept for cutscene_stop to put back.
	saved_far_clip = gameplay_view_far_clip;
	gameplay_view_far_clip = CUTSCENE_FAR_CLIP;
}

// Undoes cutscene_start and does nothing when no cutscene runs, so cutscene_level_reset can call
// it freely. The field of view goes back to a fixed 90, not to an earlier value. With the local
// player or its entity gone, the global settings are still restored.
void cutscene_stop()
{
	if (!current)
		return;
	if (player_local) {
		camera_set_first_person(player_local->camera_slot);
		player_local->fov = 90.0f;
	}
	if (Entity *player = local_entity()) {
		obj_unhide(player);
		// On L7S3 the vehicle is left hidden.
		if (Entity *vehicle = vehicle_of(player))
			if (!level_is("L7S3.bcl"))
				obj_unhide(vehicle);
		reset_controls(player);
		// Stops the body dead, so it does not carry on with the motion it had before.
		player->physics.vel = Vector3{0, 0, 0};
		player->physics.rot_vel = Vector3{0, 0, 0};
	}
	current = nullptr;
	ai_unpause();
	eax_resume();
	mesh_render_set_flag(0);
	gameplay_view_far_clip = saved_far_clip;
}

// One step of the running cutscene: the end of the shot is checked first, then the flight, then
// the look-at. A frame that changes shot does nothing more, so the new shot's path and aim start
// with the next one.
void cutscene_advance(float frame_seconds)
{
	Cutscene *c = current;
	if (!c)
		return;
	if (c->shot_timer.elapsed()) {
		const int next = c->current_shot + 1;
		if (next >= c->shot_count) {
			// Stopped before its events fire, so they find no cutscene running and the player's
			// view and controls already restored.
			cutscene_stop();
			fire_cutscene_over();
			gamestate_set(GS_IN_GAME, false);
			game_flush_input();
		} else {
			start_shot(c, next);
		}
		return;
	}
	if (c->path) {
		if (c->path_start_timer.elapsed()) {
			// Spent here, so that the flight begins only once per shot.
			c->path_start_timer.invalidate();
			c->path_param = 0.0f;
			c->flying = true;
			if (c->current_camera >= 0)
				c->camera_pos = cameras[(size_t)c->current_camera]->pos;
			c->path_timer.set(scaled_ms(c->shots[c->current_shot].path_time));
		}
		if (c->flying) {
			c->path_param += frame_seconds * CUTSCENE_TIME_SCALE;
			const float path_time = c->shots[c->current_shot].path_time;
			// The place along the curve from 0 to 1: a path_param of 1 on a path time of 4 gives
			// 0.25. A path time of zero goes straight to the end, and the negated test below turns
			// NaN into 0.
			float t = path_time > 0.0f ? c->path_param / path_time : 1.0f;
			if (!(t >= 0.0f))
				t = 0.0f;
			if (t > 1.0f)
				t = 1.0f;
			c->path->curve.evaluate(&c->camera_pos, t);
			// Checked after the curve is evaluated; the camera then keeps its last position for
			// the hold.
			if (c->path_timer.elapsed())
				c->flying = false;
		}
	}
	const int look = c->shots[c->current_shot].look_at_uid;
	// Comes after the flight because the aim is taken from the new camera position.
	if (look != -1)
		look_at(c, look);
}

// With below set, input and the cutscene clock are left alone while the world still simulates and
// draws. A floating camera is not replaced by the cutscene view, and it reads the player's
// controls so that it can be steered.
void cutscene_do_frame(bool below)
{
	if (player_local && camera_get_mode(player_local->camera_slot) != CAMERA_FLOATING)
		camera_set_cutscene(player_local->camera_slot);
	if (!below) {
		game_input_pump(gameplay_key_callback);
		if (player_local && camera_get_mode(player_local->camera_slot) == CAMERA_FLOATING)
			player_read_controls(player_local);
		if (!game_is_paused())
			cutscene_advance(frame_time);
	}
	game_simulate();
	gameplay_prerender();
	game_render(player_local, 0);
	const int w = gr_screen_width(), h = gr_screen_height();
	// The bottom edge of a centred 16:9 picture: at 1600 by 1200 it is 900 high with 150 above, so
	// the line is at 1050. At 1920 by 1080 it is at 1080, just off the screen.
	const int y = w * 9 / 16 + (h - w * 9 / 16) / 2;
	gr_set_color(0, 0, 0, 255);
	gr_rect(0, y, w, 2, gr_mode_flat);
}

void cutscene_get_camera_pos(Vector3 *out)
{
	// Without a running cutscene the caller's value is left untouched.
	if (current && out)
		*out = current->camera_pos;
}

void cutscene_get_camera_orient(Matrix3 *out)
{
	if (current && out)
		*out = current->camera_orient;
}

int cutscene_find_path_node(int uid)
{
	for (int i = 0; i < node_count; i++)
		if (path_nodes[i].uid == uid)
			return i;
	return -1;
}

int cutscene_find_camera_index(int uid)
{
	for (size_t i = 0; i < cameras.size(); i++)
		if (cameras[i]->uid == uid)
			return (int)i;
	return -1;
}

Cutscene *cutscene_find(int uid)
{
	for (auto &c : cutscenes)
		if (c->uid == uid)
			return c.get();
	return nullptr;
}

CutscenePath *cutscene_find_path(const char *name)
{
	if (!name)
		return nullptr;
	for (int i = 0; i < path_count; i++)
		if (cstr_compare_nocase(paths[i].name.c_str(), name) == 0)
			return &paths[i];
	return nullptr;
}

int cutscene_camera_count()
{
	return (int)cameras.size();
}
int cutscene_path_node_count()
{
	return node_count;
}
int cutscene_path_count()
{
	return path_count;
}
int cutscene_count()
{
	return (int)cutscenes.size();
}

bool level_read_cutscene_cameras(DataStream *s)
{
	int count = 0;
	if (!read_count(s, placement_bytes(s->version()), &count))
		return false;
	std::vector<Vector3> fixed_pos;
	std::vector<Matrix3> fixed_orient;
	for (int i = 0; i < count && s->error() == 0; i++) {
		LevelPlacement p;
		level_read_placement(s, &p);
		if (s->error() != 0)
			break;
		// On a level with fixed cameras the records become the camera system's fixed list, and no
		// cutscene camera is made from them.
		if (level_globals.fixed_cameras) {
			fixed_pos.push_back(p.pos);
			fixed_orient.push_back(p.orient);
			continue;
		}
		auto cam = std::make_unique<CutsceneCamera>();
		cam->uid = p.uid;
		cam->pos = p.pos;
		cam->orient = p.orient;
		cameras.push_back(std::move(cam));
	}
	if (!fixed_pos.empty())
		camera_set_fixed_list(fixed_pos.data(), fixed_orient.data(), (int)fixed_pos.size());
	return true;
}

bool level_read_cutscene_path_nodes(DataStream *s)
{
	int count = 0;
	if (!read_count(s, placement_bytes(s->version()), &count))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		LevelPlacement p;
		level_read_placement(s, &p);
		// Nodes beyond the array are still read, which keeps the stream in step, but are not
		// stored.
		if (s->error() != 0 || node_count >= CUTSCENE_MAX_PATH_NODES)
			continue;
		path_nodes[node_count].uid = p.uid;
		path_nodes[node_count].pos = p.pos;
		node_count++;
	}
	return true;
}

bool level_read_cutscene_paths(DataStream *s)
{
	int count = 0;
	// An empty name and no nodes.
	if (!read_count(s, 2 + 4, &count))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		String name;
		s->read_string_versioned(&name, 0, "");
		const int n = s->read_int(0, 0);
		// Each node uid takes 4 bytes, so the loop below is bounded by what the stream holds.
		if (n < 0 || (int64_t)n * 4 > s->remaining())
			return false;
		CutscenePath path;
		path.name = name;
		int found = 0;
		for (int k = 0; k < n; k++) {
			const int uid = s->read_int(0, -1);
			// Uids after the fourth are read only to move past them.
			if (k >= 4)
				continue;
			const int idx = cutscene_find_path_node(uid);
			if (idx >= 0) {
				// Needs the node chunk to be loaded already; an unknown uid leaves this slot empty
				// and the path invalid.
				path.nodes[k] = &path_nodes[idx];
				found++;
			}
		}
		// Four found nodes make a curve; anything less is a still camera.
		path.valid = found == 4;
		if (path.valid)
			path.curve.set_points(path.nodes[0]->pos, path.nodes[1]->pos, path.nodes[2]->pos, path.nodes[3]->pos);
		if (s->error() == 0 && path_count < CUTSCENE_MAX_PATHS)
			paths[path_count++] = path;
	}
	return true;
}

bool level_read_cutscenes(DataStream *s)
{
	int count = 0;
	// uid and shot count at least.
	if (!read_count(s, 4 + 4, &count))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		auto c = std::make_unique<Cutscene>();
		c->uid = s->read_int(0, -1);
		// Files older than version 143 do not hide the player, and those older than 146 get a
		// field of view of 90.
		c->hide_player = s->read_bool(143, false);
		c->fov = s->read_float(146, 90.0f);
		const int shots = s->read_int(0, 0);
		// camera uid, three times, look-at and start uids, an empty path name.
		constexpr int SHOT_BYTES = 4 + 12 + 4 + 4 + 2;
		// A shot takes at least 26 bytes, so 3 shots need 78.
		if (shots < 0 || (int64_t)shots * SHOT_BYTES > s->remaining())
			return false;
		for (int k = 0; k < shots && s->error() == 0; k++) {
			CutsceneShot shot;
			shot.camera_uid = s->read_int(0, -1);
			shot.wait_time = s->read_float(0, 0.0f);
			shot.path_time = s->read_float(0, 0.0f);
			shot.hold_time = s->read_float(0, 0.0f);
			shot.look_at_uid = s->read_int(0, -1);
			shot.start_uid = s->read_int(0, -1);
			s->read_string_versioned(&shot.path_name, 0, "");
			// Shots over the limit are read and dropped, so shot_count never passes the array.
			if (k < CUTSCENE_MAX_SHOTS)
				c->shots[c->shot_count++] = shot;
		}
		// A cutscene cut short by a read error is not kept. The function still returns true, as
		// false is only for impossible counts.
		if (s->error() == 0)
			cutscenes.push_back(std::move(c));
	}
	return true;
}
