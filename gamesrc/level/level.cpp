#include "gamesrc/level/level.h"

#include <cstring>
#include <string>

LevelGlobals level_globals;
uint32_t level_status = 0;

namespace {
std::string queued_level;
std::string queued_save;
std::string current_level;
PtrArray nav_points; // NavNode *, owned by the level solid
} // namespace

PtrArray &level_nav_points()
{
	return nav_points;
}

void level_queue_load(const char *level_filename, const char *save_filename)
{
	queued_level = level_filename ? level_filename : "";
	queued_save = save_filename ? save_filename : "";
}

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
	return current_level.c_str();
}

int level_load_and_start(const char *level_filename, const char *, char *error_out, int error_size)
{
	current_level = level_filename ? level_filename : "";
	if (error_out && error_size > 0)
		error_out[0] = '\0';
	return -1;
}

void level_unload()
{
	nav_points.free();
	level_status &= ~LEVEL_STATUS_LOADED;
}

bool level_is_loaded()
{
	return (level_status & LEVEL_STATUS_LOADED) != 0;
}

void level_clear_names()
{
	current_level.clear();
	queued_level.clear();
	queued_save.clear();
	level_globals.start_marker = "";
}

void level_load_reset_names() {}
void level_text_init() {}
void level_text_clear() {}
void level_clear_server_level() {}
void level_page_in_textures() {}
void level_liquid_change_update() {}
void level_liquid_change_clear() {}

ClimbRegion *level_find_climb_region(const Vector3 *)
{
	return nullptr;
}

PushRegion *level_find_push_region(const Vector3 *)
{
	return nullptr;
}

void level_light_update_flicker(LevelLight *, float) {}
void level_sky_rotation(Matrix3 *) {}
