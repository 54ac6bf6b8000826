#pragma once
// The level: the level-wide record, starting a level from its file, unloading
// it, and small queries about the loaded level.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/ptrarray.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/level/level_text.h"

struct GSolid;
struct LevelLight;
struct Room;

// Everything level-wide: the level's names, its lighting, fog and sky, the
// level solid, the lists of the level's own records, its times and the player
// start. One instance; between levels the lists are empty, the solid is null
// and the status is 0.
struct LevelInfo {
	// The level file's version (40..200).
	int version = 0;
	String level_name;
	// The file name of the loaded level, as it was asked for.
	String level_filename;
	// From the level-info chunk ("none" when absent); the multiplayer
	// scoreboard prints them under the level name.
	String info_text1;
	String info_text2;
	// When set, the camera chunk fills the fixed-camera list instead of the
	// cutscene cameras.
	bool fixed_cameras = true;
	// Kept from the header; nothing reads it.
	uint32_t header_word_a = 0;
	// The texture of faces that carving creates (-1 none) and the default
	// carve hardness.
	int delvex_texture = -1;
	int default_hardness = 55;
	Color ambient_color = Color(0, 0, 0, 0);
	// Distance fog: none while fog_far is 0. With fog_color_only the view is
	// only filled with the colour.
	Color fog_color = Color(100, 100, 100, 255);
	float fog_near = 0.0f;
	float fog_far = 0.0f;
	float fog_far2 = 0.0f;
	bool fog_color_only = false;
	// With a debug flag the renderer draws extra markers.
	uint8_t debug_display = 0;
	// Some room of the solid is a sky room (which draws no distance fog).
	bool sky_room = false;
	// The sky room turns about this axis ('x', 'y' or 'z', either case) at
	// sky_rotation_speed degrees per second (0 stands still); sky_angle is in
	// degrees and sky_rotation the matrix built from it.
	char sky_axis = 'x';
	float sky_rotation_speed = 0.0f;
	float sky_angle = 0.0f;
	Matrix3 sky_rotation = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// A script set the sky's orientation (Skybox_State): the sky is drawn
	// turned by sky_rotation even while it stands still.
	bool sky_oriented = false;
	// Checksum of the level file for the multiplayer join check; 0 means not
	// computed.
	int level_checksum = 0;
	// The level a multiplayer server announced.
	String server_level_name;
	// The level solid; null while no level is loaded.
	GSolid *solid = nullptr;
	PtrArray lights;        // LevelLight *
	PtrArray emitters;      // ParticleEmitter *
	PtrArray bolts;         // BoltEmitter *
	PtrArray geo_regions;   // GeoRegion *
	PtrArray climb_regions; // ClimbRegion *
	PtrArray push_regions;  // PushRegion *
	// Bit 0 (LEVEL_STATUS_LOADED): a level is loaded and running. (The
	// countdown's end is a bit of the level flags word, level_flags.)
	uint32_t status = 0;
	// Seconds since the level started (kept across a restore from a save file),
	// seconds played (kept across level changes) and the countdown's seconds
	// left; the world step reads them as level_time, game_time and
	// level_countdown.
	float level_time = 0.0f;
	float play_time = 0.0f;
	float countdown = 0.0f;
	Vector3 player_start_pos = {0, 0, 0};
	Matrix3 player_start_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// A level change arrives either at the transition position and orientation
	// (the flag set) or at the event named by the start marker.
	bool transition = false;
	Vector3 transition_pos = {0, 0, 0};
	Matrix3 transition_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	String start_marker;
	// The level's glares show their glow.
	bool glare = false;
	// The picture of the Display_Fullscreen_Image event (-1 none).
	int fullscreen_image = -1;
};
using LevelGlobals = LevelInfo;
extern LevelInfo level_globals;

// Stores the names that the next level-loading state loads (either may be empty).
void level_queue_load(const char *level_filename, const char *save_filename);
// The queued level and save file names ("" when none).
const char *level_queued_name();
const char *level_queued_save();
// The name of the level that was last loaded or asked to load ("" when none).
const char *level_current_name();

// Starts a level: resets the level-wide state, loads the file (and the saved
// state, from save_filename or, when it is empty, from the in-memory image),
// prepares the rooms, gives the local player its entity at the player start
// and sets the level running. An empty level_filename starts the game table's
// first level without a save. 0 on success; -1 with the error text in
// error_out, and then nothing of the level stays loaded.
int level_load_and_start(const char *level_filename, const char *save_filename, char *error_out, int error_size);
// Frees the level and everything level-bound. A carve still in progress is
// finished first.
void level_unload();
// Bit 0 of the level status word.
bool level_is_loaded();
// True for the two training levels ("train01.bcl", "train02.bcl", any case);
// false for null.
bool level_is_training(const char *level_filename);
// Empties the current, queued-level, queued-save and start-marker names.
void level_clear_names();
// Empties the loader's names.
void level_load_reset_names();
// Empties the level name received from a multiplayer server.
void level_clear_server_level();
// Stores the level file name; a name other than the stored one (ignoring case)
// makes the cached level checksum 0.
void level_set_file_name(const char *level_filename);

// Makes the texture of every face of the level solid resident.
void level_page_in_textures();
// The first room of the level solid with that uid, or null.
Room *level_find_room_by_uid(int uid);
// Whether any room of the level solid has liquid.
bool level_has_liquid();
// The room's sky flag from the level file.
bool room_is_skybox(const Room *room);
// Room liquid-depth changes.
void level_liquid_change_update();
void level_liquid_change_clear();
// Flicker step of a level light.
void level_light_update_flicker(LevelLight *light, float frame_seconds);
// The rotation of the sky room: identity turned by the sky angle (degrees)
// about the sky axis; any other axis letter leaves the identity.
void level_sky_rotation(Matrix3 *rotation);
// The sky's orientation for the renderer: sky_rotation while the sky turns or
// a script has set its angle, else null (the sky as built).
const Matrix3 *level_sky_orientation();

// The level status word (level_globals.status); bit 0 is set while a level is
// loaded (the level start sets it, level_unload clears it).
constexpr uint32_t LEVEL_STATUS_LOADED = 0x1;
extern uint32_t &level_status;

// The level solid's navigation points, in file order (NavNode *, owned by the
// solid). Without a solid: a list of nodes its callers own, which
// level_unload empties.
PtrArray &level_nav_points();
// After a level load: each navigation point's event uids become the events'
// handles; a uid that names no event clears that point's list.
void level_nav_points_link_events();
