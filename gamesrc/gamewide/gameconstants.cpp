/*
 * Fills one global record of tuning values and names from a text table. The loader opens the
 * table, passes the parser to the reader and closes it; the reader can also be given a parser that
 * is already open. Keys are consumed strictly in sequence, so a new key must be added at the same
 * place in the code and in the table.
 */
#include "gamesrc/gamewide/gameconstants.h"

#include <cmath>

#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"

GameConstants game_constants;

namespace {

void game_constants_shutdown()
{
	game_constants.main_menu_music_filename[0] = 0;
	game_constants.default_player_weapon[0] = 0;
}

float required_float(TableParser &tp, const char *key)
{
	parse_required_string(tp, key);
	return parse_read_float(tp);
}

// The buffer must hold GAME_CONSTANT_NAME_SIZE bytes, since that size is passed on whatever the
// caller gives.
void required_name(TableParser &tp, const char *key, char *out)
{
	parse_required_string(tp, key);
	parse_read_delimited_string(tp, out, GAME_CONSTANT_NAME_SIZE, '"', '"');
}

} // namespace

void game_constants_read(TableParser &tp)
{
	GameConstants &g = game_constants;
	g.min_fall_damage_height = required_float(tp, "$Min Fall Damage Height:");
	g.max_fall_damage_height = required_float(tp, "$Max Fall Damage Height:");
	g.max_entity_jump_height = required_float(tp, "$Max Entity Jump Height:");
	// The launch speed that just reaches the height under a gravity of 9.8, from v * v = 2 * g *
	// h: a height of 1 gives about 4.43. It must follow the read of the height.
	g.entity_jump_speed = std::sqrt(2.0f * 9.8f * g.max_entity_jump_height);
	g.player_footstep_pan = required_float(tp, "$Player Footstep Pan:");
	g.player_step_distance = required_float(tp, "$Player Step Distance:");
	g.player_step_distance_climb = required_float(tp, "$Player Step Distance Climb:");
	required_name(tp, "$First Level Filename:", g.first_level_filename);
	g.lava_damage_per_second = required_float(tp, "$Lava Damage Per Second:");
	g.acid_damage_per_second = required_float(tp, "$Acid Damage Per Second:");
	g.legs_pos_y = required_float(tp, "$Legs Pos Y:");
	g.legs_pos_z = required_float(tp, "$Legs Pos Z:");
	g.legs_fov = required_float(tp, "$Legs FOV:");
	required_name(tp, "$Main Menu Music Filename:", g.main_menu_music_filename);
	// Cleared first, so that a second read of a table without this key does not keep the earlier
	// name.
	g.intro_movie_filename[0] = 0;
	if (parse_optional_string(tp, "$Intro Movie Filename:"))
		parse_read_delimited_string(tp, g.intro_movie_filename, GAME_CONSTANT_NAME_SIZE, '"', '"');
	required_name(tp, "$Default Player Weapon:", g.default_player_weapon);
	g.multi_damage_modifier = required_float(tp, "$Multi Damage Modifier:");
	g.multi_player_acceleration = required_float(tp, "$Multi Player Acceleration:");
	// The flag has no value: its presence alone sets true, and its absence sets false again.
	g.no_delvex_limit = parse_optional_string(tp, "+No Delvex Limit");
}

void game_constants_load()
{
	plat_atexit(game_constants_shutdown);
	TableParser tp;
	if (parse_open(tp, "game.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error("gameconstants", 231, "Unable to open game.tbl");
	game_constants_read(tp);
	parse_close(tp);
}
