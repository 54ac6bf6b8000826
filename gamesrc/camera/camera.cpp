#include "gamesrc/camera/camera.h"

#include "g_solid/ray.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "ksdk/math/intersect.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"

#include <vector>

CameraSlot camera_slots[CAMERA_SLOTS];

namespace {

bool valid_slot(int slot)
{
	return slot >= 0 && slot < CAMERA_SLOTS;
}

Entity *owner_entity(int slot)
{
	if (!valid_slot(slot) || !camera_slots[slot].owner)
		return nullptr;
	return entity_from_handle(camera_slots[slot].owner->entity_handle);
}

// The behind view's offset in the viewed entity's eye frame, and its turn.
struct Behind {
	Vector3 offset = {0, 0, -4};
	Matrix3 turn = mat_identity;
};
Behind behind[CAMERA_SLOTS];

// The dropped fixed positions (never empty once reset) and the one in use.
std::vector<Vector3> fixed_pos;
std::vector<Matrix3> fixed_orient;
size_t fixed_index = 0;
// The point the orbit mode circles.
Vector3 orbit_centre = {0, 0, 0};

// A quarter turn every two seconds.
constexpr float ORBIT_RADIANS_PER_SECOND = -0.7853982f;

void reset_fixed()
{
	fixed_pos.assign(1, Vector3{0, 0, 0});
	fixed_orient.assign(1, mat_identity);
	fixed_index = 0;
}

Entity *slot_camera(int slot)
{
	return valid_slot(slot) ? camera_slots[slot].camera : nullptr;
}

void apply_shake(int slot)
{
	Entity *cam = camera_slots[slot].camera;
	// The shake is the viewed entity's: looking through a monitor, the body's
	// shake does not move the monitor camera's picture.
	Entity *v = owner_entity(slot) ? player_get_view_entity(camera_slots[slot].owner) : nullptr;
	// A shake never started leaves the view alone.
	if (!cam || !v || !v->shake_timer.valid() || v->shake_timer.elapsed())
		return;
	float c = 1.0f - v->shake_amount;
	if (v->shake_timer.time_left() < 1000)
		v->shake_amount *= 0.6002401f;
	if (c < -1.0f)
		c = -1.0f;
	if (c > 1.0f)
		c = 1.0f;
	if (c >= 1.0f)
		return;
	Vector3 dir;
	vec_random_dir_cone(&dir, cam->eye_orient.fvec, c);
	Matrix3 m = cam->eye_orient;
	m.fvec = dir;
	m.orthonormalize();
	cam->eye_orient = m;
}

} // namespace

void camera_init()
{
	for (int i = 0; i < CAMERA_SLOTS; i++)
		camera_free(i);
	if (!game_settings.dedicated && player_local) {
		camera_create(player_local);
		plat_atexit(camera_shutdown);
	}
	reset_fixed();
}

void camera_shutdown()
{
	for (int i = 0; i < CAMERA_SLOTS; i++)
		camera_free(i);
}

bool camera_slot_in_use(int slot)
{
	return valid_slot(slot) && camera_slots[slot].owner != nullptr;
}

namespace {
// The free camera's speed term before its class gives one.
constexpr float CAMERA_SEED_DRAG = 4.0f;
} // namespace

int camera_create(Player *player)
{
	for (const CameraSlot &s : camera_slots)
		if (player && s.owner == player)
			return -1;
	int slot = 0;
	while (slot < CAMERA_SLOTS && camera_slots[slot].owner)
		slot++;
	if (slot == CAMERA_SLOTS)
		console_fatal_error(__FILE__, __LINE__, "Could not allocate camera!  No more slots!");
	Entity *cam = new Entity;
	cam->name = "camera";
	ObjCreateInfo info;
	info.mass = 1.0f;
	info.radius = 5.0f;
	info.physics_flags = 0x80;
	info.drag = CAMERA_SEED_DRAG;
	physics_init(&cam->physics, &info);
	cam->class_index = entity_class_by_name("freelook camera");
	if (cam->class_index >= 0 && cam->class_index < num_entity_classes) {
		EntityClass &c = entity_classes[cam->class_index];
		cam->info = cam->anim_class = &c;
		cam->eye_min = c.eye_min;
		cam->eye_max = c.eye_max;
		cam->movemode = movemode_by_name(c.movemode_name.c_str());
		// The free camera eases to its top speed as a walking body does; a
		// class with no top speed keeps the seed rather than divide by 0.
		if (c.max_vel != 0.0f)
			cam->physics.drag = c.acceleration * cam->physics.mass / c.max_vel;
	}
	cam->handle = 0;
	cam->type = 0;
	cam->speed_mode = 1;
	camera_slots[slot] = CameraSlot{cam, player, CAMERA_FIRST_PERSON};
	behind[slot] = Behind{};
	if (player)
		player->camera_slot = slot;
	return slot;
}

void camera_free(int slot)
{
	if (!valid_slot(slot))
		return;
	if (camera_slots[slot].camera)
		physics_free(&camera_slots[slot].camera->physics);
	delete camera_slots[slot].camera;
	camera_slots[slot] = CameraSlot{};
}

bool camera_set_first_person(int slot)
{
	Entity *e = owner_entity(slot);
	Entity *cam = valid_slot(slot) ? camera_slots[slot].camera : nullptr;
	if (!e || !cam)
		return false;
	cam->host_handle = e->handle;
	cam->pos = e->eye_pos;
	cam->orient = e->orient;
	cam->eye_orient = e->eye_orient;
	cam->room = e->room;
	camera_slots[slot].mode = CAMERA_FIRST_PERSON;
	return true;
}

bool camera_set_third_person(int slot)
{
	Entity *e = owner_entity(slot);
	Entity *cam = valid_slot(slot) ? camera_slots[slot].camera : nullptr;
	if (!e || !cam)
		return false;
	cam->host_handle = e->handle;
	if (camera_slots[slot].mode == CAMERA_FLOATING) {
		// Leaving free flight keeps the camera exactly where it floated.
		behind[slot].offset = (cam->physics.pos - e->eye_pos).rotated(e->eye_orient);
		behind[slot].turn = Matrix3{};
		mat_multiply(e->eye_orient.transposed(), &behind[slot].turn, cam->physics.orient);
	} else {
		behind[slot] = Behind{};
	}
	camera_slots[slot].mode = CAMERA_BEHIND;
	return true;
}

void camera_update(int slot)
{
	Entity *cam = slot_camera(slot);
	Entity *body = owner_entity(slot);
	// The eye is the player's own, a monitor's camera or a set_view entity.
	Entity *v = body ? player_get_view_entity(camera_slots[slot].owner) : nullptr;
	if (!cam)
		return;
	// The free and positioned modes, and a view from another entity, may have
	// moved anywhere: their room is found afresh.
	bool search_room = v && v != body;
	switch (camera_slots[slot].mode) {
	case CAMERA_FIRST_PERSON:
		if (!v)
			break;
		cam->pos = v->eye_pos;
		cam->orient = v->orient;
		cam->eye_orient = v->eye_orient;
		apply_shake(slot);
		break;
	case CAMERA_BEHIND: {
		if (!v)
			break;
		cam->pos = v->eye_pos + behind[slot].offset.unrotated(v->eye_orient);
		Matrix3 o, eo;
		mat_multiply(v->orient, &o, behind[slot].turn);
		mat_multiply(v->eye_orient, &eo, behind[slot].turn);
		o.orthonormalize();
		eo.orthonormalize();
		cam->orient = o;
		cam->eye_orient = eo;
		break;
	}
	case CAMERA_FLOATING:
	case CAMERA_FREE: {
		Vector3 angles;
		physics_add_angles(&angles, cam->wanted_angles, cam->eye_angles, false);
		physics_matrix_from_angles(&cam->eye_orient, angles);
		search_room = true;
		break;
	}
	case CAMERA_CUTSCENE:
		cutscene_get_camera_pos(&cam->pos);
		cutscene_get_camera_orient(&cam->orient);
		cam->eye_pos = cam->pos;
		cam->eye_orient = cam->orient;
		apply_shake(slot);
		break;
	case CAMERA_FIXED: {
		if (fixed_pos.empty())
			reset_fixed();
		cam->pos = fixed_pos[fixed_index];
		const Object *target = obj_from_handle(player_debug_target);
		if (target && target->pos != cam->pos)
			cam->orient.set_from_forward(target->pos - cam->pos);
		else
			cam->orient = fixed_orient[fixed_index];
		cam->eye_orient = cam->orient;
		search_room = true;
		break;
	}
	case CAMERA_ORBIT: {
		Vector3 p;
		vec_rotate_about_axis(&p, cam->pos, frame_time * ORBIT_RADIANS_PER_SECOND, orbit_centre, {0, 1, 0});
		cam->pos = p;
		if (orbit_centre != p)
			cam->eye_orient.set_from_forward(orbit_centre - p);
		search_room = true;
		break;
	}
	default:
		break;
	}
	if (search_room)
		obj_set_room(cam, nullptr);
	obj_update_room(cam);
}

void camera_reset_fixed()
{
	reset_fixed();
}
void camera_set_fixed_list(const Vector3 *pos, const Matrix3 *orient, int count)
{
	if (count <= 0)
		return;
	fixed_pos.assign(pos, pos + count);
	fixed_orient.assign(orient, orient + count);
	fixed_index = 0;
}

void camera_update_all()
{
	for (int i = 0; i < CAMERA_SLOTS; i++)
		if (camera_slots[i].owner)
			camera_update(i);
}

void camera_all_to_first_person()
{
	for (int i = 0; i < CAMERA_SLOTS; i++)
		if (camera_slots[i].owner)
			camera_set_first_person(i);
}

// The camera keeps its last pose while nothing moves it: after the owner's
// body has died it goes on showing the place of the death.
const Vector3 *camera_get_pos(int slot)
{
	Entity *cam = slot_camera(slot);
	return cam ? &cam->pos : nullptr;
}

const Matrix3 *camera_get_orient(int slot)
{
	Entity *cam = slot_camera(slot);
	return cam ? &cam->eye_orient : nullptr;
}

Room *camera_get_room(int slot)
{
	Entity *cam = slot_camera(slot);
	return cam ? cam->room : nullptr;
}

Entity *camera_get_entity(int slot)
{
	return slot_camera(slot);
}

int camera_get_mode(int slot)
{
	return valid_slot(slot) ? camera_slots[slot].mode : 0;
}

void camera_set_floating(int slot)
{
	Entity *cam = slot_camera(slot);
	if (!cam)
		return;
	camera_update(slot);
	camera_slots[slot].mode = CAMERA_FLOATING;
	cam->movemode = movemode_by_index(MM_FREELOOKCAM);
	if (entity_from_handle(cam->host_handle)) {
		cam->physics.pos = cam->pos;
		cam->physics.orient = cam->orient;
		// The flight starts looking where the view looked: the eye's angles split
		// by the move mode into the body's turn and the eye's own.
		float pitch, bank, heading;
		cam->eye_orient.get_angles(&pitch, &bank, &heading);
		const Vector3 world = {pitch, heading, bank};
		cam->wanted_angles = movemode_rotation_from_world(cam, world);
		cam->eye_angles = movemode_eye_rotation_from_world(cam, world);
	}
	cam->host_handle = -1;
	// The object pass skips the camera in the frame of the switch.
	cam->physics.flags |= PF_SKIP_ONCE;
}

void camera_set_free_mode4(int slot)
{
	Entity *cam = slot_camera(slot);
	if (!cam)
		return;
	camera_slots[slot].mode = CAMERA_FREE;
	cam->movemode = movemode_by_index(MM_DEADCAM);
	if (Entity *host = entity_from_handle(cam->host_handle)) {
		cam->physics.pos = host->eye_pos;
		cam->physics.orient = cam->orient;
		cam->wanted_angles = host->wanted_angles;
		cam->eye_angles = host->eye_angles;
		cam->host_handle = -1;
	}
	cam->physics.flags |= PF_SKIP_ONCE;
}

void camera_set_cutscene(int slot)
{
	if (slot_camera(slot))
		camera_slots[slot].mode = CAMERA_CUTSCENE;
}

void camera_next_fixed(int slot)
{
	if (!slot_camera(slot))
		return;
	if (fixed_pos.empty())
		reset_fixed();
	if (++fixed_index >= fixed_pos.size())
		fixed_index = 0;
	camera_slots[slot].mode = CAMERA_FIXED;
}

void camera_pick_random_fixed()
{
	if (fixed_pos.empty())
		reset_fixed();
	fixed_index = (size_t)os_rand() % fixed_pos.size();
	// The local view looks from it: picking one alone left the level's end
	// seen through the player's own eyes.
	const int slot = player_local ? player_local->camera_slot : -1;
	if (slot_camera(slot))
		camera_slots[slot].mode = CAMERA_FIXED;
}

bool camera_set_orbit(int slot)
{
	Entity *cam = slot_camera(slot);
	const Object *target = obj_from_handle(player_debug_target);
	if (!cam)
		return false;
	if (!target) {
		const char *text = "Orbit camera requries a target";
		gameplay_trace("hud_msg_add", text);
		hud_msg_add(text, nullptr, 0, 0);
		return false;
	}
	math_closest_on_line(target->pos, cam->pos, cam->eye_orient.fvec, &orbit_centre);
	camera_slots[slot].mode = CAMERA_ORBIT;
	return true;
}

void camera_drop_fixed()
{
	Entity *cam = player_local ? slot_camera(player_local->camera_slot) : nullptr;
	if (!cam)
		return;
	fixed_pos.assign(1, cam->pos);
	fixed_orient.assign(1, cam->eye_orient);
	fixed_index = 0;
	const char *text = "Fixed camera dropped, press ~4 to view from camera";
	gameplay_trace("hud_msg_add", text);
	hud_msg_add(text, nullptr, 0, 0);
}

void camera_orbit_local()
{
	if (player_local && camera_get_mode(player_local->camera_slot) != CAMERA_ORBIT)
		camera_set_orbit(player_local->camera_slot);
}

void camera_set_pos(int slot, const Vector3 &pos)
{
	Entity *cam = slot_camera(slot);
	if (!cam)
		return;
	cam->pos = pos;
	cam->physics.pos = pos;
	obj_update_room(cam);
}

void camera_set_orient(int slot, const Matrix3 &orient)
{
	Entity *cam = slot_camera(slot);
	if (!cam)
		return;
	cam->physics.orient = orient;
	cam->orient = orient;
	cam->eye_orient = orient;
}

void camera_shake(int slot, float amount, float seconds)
{
	Entity *e = owner_entity(slot);
	if (!e)
		return;
	e->shake_amount = amount;
	e->shake_duration = seconds;
	e->shake_timer.set((int)(seconds * 1000.0f));
}

void camera_clear_room(int slot)
{
	if (Entity *cam = slot_camera(slot))
		cam->room = nullptr;
}
