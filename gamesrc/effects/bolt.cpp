#include "gamesrc/effects/bolt.h"

#include "ksdk/math/vector.h"

void bolt_init() {}

BoltEmitter *bolt_create(BoltEmitter *bolt, int host_handle, int target_uid, const BoltInfo &info, bool on)
{
	bolt->info = info;
	bolt->host_handle = host_handle;
	bolt->target_uid = target_uid;
	bolt->target_handle = -1;
	bolt->on = on;
	return bolt;
}

bool bolt_room_visible(const BoltEmitter *)
{
	return false;
}

void bolt_process_all(BoltEmitter *) {}

void bolt_beam_corners(const Vector3 *, Vector3 *corner_a, Vector3 *corner_b, const Vector3 *, const Vector3 *point,
		       float)
{
	// Without bolts the edge has no width: both corners lie on the point.
	*corner_a = *point;
	*corner_b = *point;
}

void bolt_resolve_target(BoltEmitter *) {}
void bolt_destroy(BoltEmitter *bolt)
{
	delete bolt;
}

void bolt_render_room(Room *, bool) {}
