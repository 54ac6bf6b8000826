#pragma once
// The game constants of "game.tbl": game-wide tuning values and names that no
// other table owns. Read once by the start-up state; each value is then read
// directly by the subsystem that uses it.
class TableParser;

constexpr int GAME_CONSTANT_NAME_SIZE = 256;

struct GameConstants {
	float min_fall_damage_height = 0;
	float max_fall_damage_height = 0;
	float max_entity_jump_height = 0;
	// sqrt(2 * 9.8 * max_entity_jump_height), computed as the table is read.
	float entity_jump_speed = 0;
	float player_footstep_pan = 0;
	float player_step_distance = 0;
	float player_step_distance_climb = 0;
	// The level loaded when no level is queued.
	char first_level_filename[GAME_CONSTANT_NAME_SIZE] = "";
	float lava_damage_per_second = 0;
	float acid_damage_per_second = 0;
	float legs_pos_y = 0;
	float legs_pos_z = 0;
	float legs_fov = 0;
	char main_menu_music_filename[GAME_CONSTANT_NAME_SIZE] = "";
	// Empty when the table has none.
	char intro_movie_filename[GAME_CONSTANT_NAME_SIZE] = "";
	char default_player_weapon[GAME_CONSTANT_NAME_SIZE] = "";
	float multi_damage_modifier = 1.0f;
	float multi_player_acceleration = 0;
	// "+No Delvex Limit": a multiplayer server ignores the carve limit.
	bool no_delvex_limit = false;
};
extern GameConstants game_constants;

// Reads "game.tbl" from every path type (so a pack may supply it); a missing
// file or a malformed table stops the program.
void game_constants_load();
// Reads the keys of an opened table, in their fixed order.
void game_constants_read(TableParser &tp);
