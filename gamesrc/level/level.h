#pragma once
// The level: loading, unloading and the level's own records. (Least form until
// levels land: no level loads; the level names are kept.)
#include <cstdint>

#include <cstdint>

#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/ptrarray.h"

struct ClimbRegion;
struct GSolid;
struct LevelLight;

// The level's own records that the world step and the level start read.
// (Least form: empty until levels load.)
struct LevelGlobals {
	// The level solid; null while no level is loaded.
	GSolid *solid = nullptr;
	PtrArray lights;   // LevelLight *
	PtrArray emitters; // ParticleEmitter *
	PtrArray bolts;    // BoltEmitter *
	// The sky room turns at this speed (radians per second; 0 stands still).
	float sky_rotation_speed = 0.0f;
	float sky_angle = 0.0f;
	Matrix3 sky_rotation = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// A level change arrives either at the transition position and orientation
	// (the flag set) or at the event named by the start marker.
	bool transition = false;
	Vector3 transition_pos = {0, 0, 0};
	Matrix3 transition_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	String start_marker;
	// Distance fog: none while fog_far is 0. With fog_color_only the view is
	// only filled with the colour.
	float fog_near = 0.0f;
	float fog_far = 0.0f;
	uint8_t fog_r = 0, fog_g = 0, fog_b = 0;
	bool fog_color_only = false;
	// The level's glares show their glow.
	bool glare = false;
	// The picture of the Display_Fullscreen_Image event (-1 none).
	int fullscreen_image = -1;
};
extern LevelGlobals level_globals;

// Stores the names that the next level-loading state loads (either may be empty).
void level_queue_load(const char *level_filename, const char *save_filename);
// The queued level and save file names ("" when none).
const char *level_queued_name();
const char *level_queued_save();
// The name of the level that was last loaded or asked to load ("" when none).
const char *level_current_name();

// Loads the level (and the save, when one is named) and sets it running; 0 on
// success, -1 on failure with the error text (possibly empty) in error_out.
int level_load_and_start(const char *level_filename, const char *save_filename, char *error_out, int error_size);
// Frees the level and every level-bound list.
void level_unload();
// Bit 0 of the level status word.
bool level_is_loaded();
// Empties the current, queued-level, queued-save and start-marker names.
void level_clear_names();
// Empty the loader's names and the level text.
void level_load_reset_names();
void level_text_init();
void level_text_clear();
// Empties the level name received from a multiplayer server.
void level_clear_server_level();

void level_page_in_textures();
// Room liquid-depth changes.
void level_liquid_change_update();
void level_liquid_change_clear();
// The climb region of the level that contains the position, or null.
ClimbRegion *level_find_climb_region(const Vector3 *pos);

// A push region of the level: a sphere or a box that pushes the objects in it.
struct PushRegion {
	Vector3 centre = {0, 0, 0};
	// The radius squared for a sphere, the squared length of the half-size for a box.
	float extent_sq = 0.0f;
	Vector3 direction = {0, 0, 1};
	float strength = 0.0f;
	// 0x01, 0x02 ground only, 0x04, 0x08 falloffs, 0x10 radial, 0x20 spares
	// players, 0x40 launch; turbulence 0..15 in bits 16-19.
	uint32_t flags = 0;
};
// The first enabled push region that contains the position, or null.
PushRegion *level_find_push_region(const Vector3 *pos);
// Flicker step of a level light.
void level_light_update_flicker(LevelLight *light, float frame_seconds);
// Rebuilds the sky rotation matrix from the sky axis and angle.
void level_sky_rotation(Matrix3 *rotation);

// The level status word; bit 0 is set while a level is loaded (the loader
// sets it, level_unload clears it).
constexpr uint32_t LEVEL_STATUS_LOADED = 0x1;
extern uint32_t level_status;

// The level solid's navigation points, in file order (NavNode *). (Least form:
// empty until levels load; level_unload empties it.)
PtrArray &level_nav_points();
