#pragma once
// The level: loading, unloading and the level's own records. (Least form until
// levels land: no level loads; the level names are kept.)

struct ClimbRegion;
struct LevelLight;
struct Vector3;
struct Matrix3;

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
// Flicker step of a level light.
void level_light_update_flicker(LevelLight *light, float frame_seconds);
// Rebuilds the sky rotation matrix from the sky axis and angle.
void level_sky_rotation(Matrix3 *rotation);
