#include "gamesrc/camera/camera.h"

#include "g_solid/ray.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/level/level.h"
#include "ksdk/math/matrix.h"

namespace {

// Until players and their camera entities land, the local player's first-person
// camera has no entity to look from: it stands where the player would, at the
// level's player start (or the -startpos / -startdir of the command line) with
// the eye above it, so that a started level is seen from where play begins.
constexpr float STAND_IN_EYE_HEIGHT = 0.6f;

struct StandIn {
	bool placed = false;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Room *room = nullptr;
};
StandIn stand_in;

bool is_stand_in(int slot)
{
	return slot == 0 && stand_in.placed;
}

} // namespace

bool camera_is_stand_in(int slot)
{
	return is_stand_in(slot);
}

void camera_stand_in_turn(int slot, float radians)
{
	if (!is_stand_in(slot))
		return;
	const Matrix3 turn(stand_in.orient.uvec, radians);
	Matrix3 o = stand_in.orient;
	o.fvec.rotate(turn);
	o.rvec.rotate(turn);
	o.fvec.normalize();
	o.rvec.normalize();
	stand_in.orient = o;
}

void camera_stand_in_place(int slot, const Vector3 &pos)
{
	if (!is_stand_in(slot) || !level_globals.solid)
		return;
	stand_in.pos = pos + stand_in.orient.uvec * STAND_IN_EYE_HEIGHT;
	stand_in.room = gsolid_find_room_containing(level_globals.solid, stand_in.pos);
}

void camera_init()
{
	stand_in = StandIn{};
}

void camera_reset_fixed()
{
	// A level is about to be reset: the stand-in's room belongs to the old one.
	stand_in = StandIn{};
}
void camera_update_all() {}

void camera_all_to_first_person()
{
	stand_in = StandIn{};
	GSolid *solid = level_globals.solid;
	if (game_settings.dedicated || !solid)
		return;
	Vector3 pos = level_globals.player_start_pos;
	Matrix3 orient = level_globals.player_start_orient;
	if (game_settings.start_pos_set)
		pos = game_settings.start_pos;
	if (game_settings.start_dir_set && game_settings.start_dir.length() > 0.0f)
		orient.set_from_forward(game_settings.start_dir);
	pos = pos + orient.uvec * STAND_IN_EYE_HEIGHT;
	stand_in.pos = pos;
	stand_in.orient = orient;
	stand_in.room = gsolid_find_room_containing(solid, pos);
	stand_in.placed = true;
}

const Vector3 *camera_get_pos(int slot)
{
	return is_stand_in(slot) ? &stand_in.pos : nullptr;
}

const Matrix3 *camera_get_orient(int slot)
{
	return is_stand_in(slot) ? &stand_in.orient : nullptr;
}

Room *camera_get_room(int slot)
{
	return is_stand_in(slot) ? stand_in.room : nullptr;
}

Entity *camera_get_entity(int)
{
	return nullptr;
}

int camera_get_mode(int)
{
	return 0;
}

void camera_set_first_person(int) {}
void camera_set_floating(int) {}
void camera_set_third_person(int) {}
void camera_shake(int, float, float) {}

void camera_clear_room(int slot)
{
	if (is_stand_in(slot))
		stand_in.room = nullptr;
}
