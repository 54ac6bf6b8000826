/*
 * Draws and animates the cockpit around a player riding a vehicle in first person. cockpit_render
 * reads the vehicle into a CockpitValues, swaps the bitmap of each cockpit material whose texture
 * name is a known instrument, then draws the mesh, the muzzle flash and the reticle, with a
 * spinning chaingun added for fighters. Instrument bitmaps load on first use and stay, while the
 * chaingun mesh, its point indices and the players' spins last until cockpit_level_clear. The last
 * functions choose among the vehicle's views and store the resulting pose in the player, where the
 * driller's cockpit takes it from.
 */
#include "gamesrc/player/cockpit.h"

#include <algorithm>
#include <cmath>

#include <unordered_map>

#include "gamesrc/camera/camera.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"

namespace {

int camera_change_group = -1;
bool driver_once_done = false;

// The fighter's chaingun: its mesh (made on first use, freed at level
// clean-up), the cockpit mesh points it and its muzzle sit at (looked up once
// for each cockpit mesh), and each player's spin.
constexpr const char *CHAINGUN_MESH = "Fighter01_chaingun.k3d";
KMesh *chaingun_mesh = nullptr;
bool chaingun_mesh_tried = false;
KMesh *points_of = nullptr;
int chaingun_point = -1, chaingun_muzzle_point = -1;
// The angle is in radians and kept within one turn; the rate is in radians per second, from 0 to
// COCKPIT_CHAINGUN_MAX_SPIN.
struct Spin {
	float angle = 0.0f, rate = 0.0f;
};
std::unordered_map<const Player *, Spin> spins;

// An animated bitmap loaded on first use and kept: its handle (frame k,
// 1-based, is handle + k) and frame count.
struct Anim {
	const char *file;
	// -2 means not loaded yet. Another negative value is a failed load and is kept, so a missing
	// file is not asked for again every frame.
	int handle = -2;
	int frames = 0;
};

int load(Anim &a)
{
	// A handle kept from before the bitmaps were started again names
	// another bitmap now, or none.
	if (a.handle >= 0) {
		const char *name = bm_get_filename(a.handle);
		if (!name || cstr_compare_nocase(name, a.file) != 0)
			a.handle = -2;
	}
	if (a.handle == -2) {
		int fps = 0;
		a.handle = bm_load_animation(a.file, &a.frames, &fps, -1);
		if (a.handle < 0)
			a.frames = 0;
	}
	return a.handle;
}

// Armour, primary, secondary gauges: APCs and fighters share the first set.
Anim apc_gauges[3] = {{"apc_armor.kbm"}, {"apc_primary.kbm"}, {"apc_secondary.kbm"}};
Anim sub_gauges[2] = {{"sub_armor.kbm"}, {"sub_primary.kbm"}};
Anim digit_sets[3] = {{"apc_digits.kbm"}, {"Fighter01_digits.kbm"}, {"sub_digits.kbm"}};
// Left and right launcher lamps of the fighter and the sub.
Anim lamp_sets[2][2] = {{{"fighter01_lb.kbm"}, {"fighter01_rb.kbm"}}, {{"sub_lb.kbm"}, {"sub_rb.kbm"}}};

int gauge_texture(Anim &a, float value, float maximum)
{
	const int h = load(a);
	return h < 0 ? -1 : h + cockpit_gauge_frame(value, maximum, a.frames);
}

// The kind indexes digit_sets directly, so the order of the sets must follow the values of the
// COCKPIT_ constants.
int digit_texture(int kind, float value, float place)
{
	const int h = load(digit_sets[kind]);
	return h < 0 ? -1 : h + cockpit_digit_frame(value, place);
}

bool named(const char *texture, const char *name)
{
	return cstr_compare_nocase(texture, name) == 0;
}

// The texture an instrument of that name shows, -1 when the name is no
// instrument of this kind of cockpit.
int instrument(const char *name, int kind, const CockpitValues &v)
{
	const bool sub = kind == COCKPIT_SUB;
	if (named(name, "cockpit_armor.tga"))
		return gauge_texture(sub ? sub_gauges[0] : apc_gauges[0], v.armour, v.armour_max);
	if (named(name, "cockpit_primary.tga"))
		return gauge_texture(sub ? sub_gauges[1] : apc_gauges[1], v.primary, v.primary_max);
	if (!sub && named(name, "cockpit_secondary.tga"))
		return gauge_texture(apc_gauges[2], v.secondary, v.secondary_max);
	// These strings are compared with the texture names in the cockpit mesh, so changing the
	// spelling here alone would stop the digits from matching.
	static const char *const armour_digits[3] = {"cocpit_armor_digit1.tga", "cocpit_armor_digit2.tga",
						     "cocpit_armor_digit3.tga"};
	static const char *const primary_digits[4] = {"cocpit_primary_digit1.tga", "cocpit_primary_digit2.tga",
						      "cocpit_primary_digit3.tga", "cocpit_primary_digit4.tga"};
	static const char *const second_digits[3] = {"cocpit_second_digit1.tga", "cocpit_second_digit2.tga",
						     "cocpit_second_digit3.tga"};
	static const float hundreds[3] = {0.01f, 0.1f, 1.0f};
	static const float thousands[4] = {0.001f, 0.01f, 0.1f, 1.0f};
	for (int i = 0; i < 3; i++)
		if (named(name, armour_digits[i]))
			return digit_texture(kind, v.armour, hundreds[i]);
	// The sub's primary counter has three digits and the others have four, so the first digit
	// stands for hundreds on a sub and thousands elsewhere.
	for (int i = 0; i < (sub ? 3 : 4); i++)
		if (named(name, primary_digits[i]))
			return digit_texture(kind, v.primary, sub ? hundreds[i] : thousands[i]);
	for (int i = 0; !sub && i < 3; i++)
		if (named(name, second_digits[i]))
			return digit_texture(kind, v.secondary, hundreds[i]);
	// The bank lamps below exist only for the fighter and the sub.
	if (kind == COCKPIT_APC)
		return -1;
	Anim *lamps = lamp_sets[sub ? 1 : 0];
	if (named(name, "cocpit_armor_L_Bank.tga")) {
		const int h = load(lamps[0]);
		return h < 0 ? -1 : h + v.left_lamp;
	}
	if (named(name, "cocpit_armor_R_Bank.tga")) {
		const int h = load(lamps[1]);
		return h < 0 ? -1 : h + v.right_lamp;
	}
	return -1;
}

int kind_of(const Entity *vehicle)
{
	// A missing vehicle or class falls through to the APC kind; the sub flag wins over the fighter
	// flag.
	const uint32_t f = vehicle && vehicle->info ? vehicle->info->flags : 0;
	if (f & ECF_SUB)
		return COCKPIT_SUB;
	if (f & ECF_FIGHTER)
		return COCKPIT_FIGHTER;
	return COCKPIT_APC;
}

// A weapon's pool in the vehicle and its "$Max Ammo:".
void pool(const Entity *v, int weapon, float *value, float *maximum)
{
	*value = *maximum = 0.0f;
	// Both values stay zero for an unknown weapon, which cockpit_gauge_frame turns into the first
	// frame.
	if (weapon < 0 || weapon >= num_weapon_types)
		return;
	const int type = weapon_info[weapon].ammo_type;
	// A weapon without a valid ammo type still gets its maximum and so reads as empty.
	if (type >= 0 && type < AI_AMMO_TYPES)
		*value = (float)v->ai.ammo[type];
	*maximum = (float)weapon_info[weapon].max_ammo;
}

} // namespace

CockpitValues cockpit_values(const Entity *v)
{
	CockpitValues out;
	if (!v)
		return out;
	const int kind = kind_of(v);
	out.armour = v->life;
	out.armour_max = v->info ? v->info->life : 0.0f;
	// A jeep's guns fire from its gunner's seat alone: one without that seat
	// shows no rounds for guns nobody in it can fire.
	const bool fires = !entity_is_jeep(v) || v->num_seats > 1;
	const int primary = v->info && fires ? v->info->default_primary : -1;
	const int secondary = v->info && fires ? v->info->default_secondary : -1;
	pool(v, primary, &out.primary, &out.primary_max);
	pool(v, secondary, &out.secondary, &out.secondary_max);
	if (kind == COCKPIT_FIGHTER) {
		// A lamp is set only when the wait has run out and rounds are left; alt_muzzle picks the
		// side, so at most one is set.
		if (v->ai.alt_fire_wait.elapsed() && out.secondary > 0.0f) {
			if (v->ai.alt_muzzle != 0)
				out.left_lamp = 1;
			else
				out.right_lamp = 1;
		}
	} else if (kind == COCKPIT_SUB && v->ai.fire_wait.elapsed() && out.primary > 0.0f) {
		if (v->ai.muzzle == 1) {
			out.left_lamp = 2;
			out.right_lamp = 1;
		} else {
			out.left_lamp = 1;
		}
	}
	return out;
}

void cockpit_init()
{
	camera_change_group = foley_find("Camera Change");
	// The level clean-up is also registered for exit, so a chaingun mesh still held then is freed.
	plat_atexit(cockpit_level_clear);
}

// Can run more than once, since everything is put back to its first state. Clearing points_of
// matters because a new cockpit mesh could get the address of an old one and would then inherit
// its point indices.
void cockpit_level_clear()
{
	kmesh_free(chaingun_mesh);
	chaingun_mesh = nullptr;
	chaingun_mesh_tried = false;
	points_of = nullptr;
	chaingun_point = chaingun_muzzle_point = -1;
	spins.clear();
}

KMesh *cockpit_chaingun_mesh()
{
	// A failed load is remembered, so it is tried once between clean-ups and not on every frame.
	if (!chaingun_mesh && !chaingun_mesh_tried) {
		chaingun_mesh_tried = true;
		chaingun_mesh = kmesh_create_static(CHAINGUN_MESH);
	}
	return chaingun_mesh;
}

float cockpit_chaingun_advance(const Player *player, bool firing, float dt)
{
	// A player seen for the first time gets a new entry here, at rest and at angle zero.
	Spin &s = spins[player];
	s.rate = cockpit_chaingun_spin(s.rate, firing, dt);
	s.angle = std::fmod(s.angle + dt * s.rate, 6.2831855f);
	return s.angle;
}

// Takes the gun's position from the cockpit mesh but its orientation from orient and the spin. The
// outputs are written only when it returns true, which needs both points to exist in the mesh.
bool cockpit_chaingun_pose(KMesh *cockpit, const Vector3 &eye, const Matrix3 &orient, float spin, Vector3 *gun_pos,
			   Matrix3 *gun_orient, Vector3 *muzzle)
{
	if (!cockpit)
		return false;
	// The lookup by name runs only when the mesh changes; a point that was not found stays
	// negative and is not searched for again.
	if (points_of != cockpit) {
		points_of = cockpit;
		chaingun_point = kmesh_find_node_pub(cockpit, "chaingun_1");
		chaingun_muzzle_point = kmesh_find_node_pub(cockpit, "muzzle_1");
	}
	if (chaingun_point < 0 || chaingun_muzzle_point < 0)
		return false;
	Matrix3 at;
	kmesh_get_node_world_transform(cockpit, chaingun_point, &orient, &eye, &at, gun_pos);
	// Turned about the forward axis by the spin.
	const float c = std::cos(spin), sn = std::sin(spin);
	gun_orient->fvec = orient.fvec;
	// Right and up turn together, so the axes stay perpendicular: a quarter turn makes right the
	// old up and up the old left.
	gun_orient->rvec = orient.rvec * c + orient.uvec * sn;
	gun_orient->uvec = orient.uvec * c - orient.rvec * sn;
	Matrix3 muzzle_orient;
	kmesh_get_node_world_transform(cockpit, chaingun_muzzle_point, &orient, &eye, &muzzle_orient, muzzle);
	return true;
}

void cockpit_clear_once()
{
	driver_once_done = false;
}

int cockpit_gauge_frame(float value, float maximum, int frames)
{
	if (frames < 1)
		return 1;
	if (!(maximum > 0.0f))
		return 1;
	// Rounding up keeps the first frame for empty: with 11 frames, 0 of 100 gives 1, 1 of 100
	// gives 2, 50 gives 6 and 100 gives 11.
	const float f = std::ceil(value / maximum * (float)(frames - 1)) + 1.0f;
	// Written as a negated test so that NaN also ends up at frame 1, along with negative values.
	if (!(f >= 1.0f))
		return 1;
	// Compared as a float before the conversion, since converting a value too large for an int is
	// undefined.
	return f > (float)frames ? frames : (int)f;
}

int cockpit_digit_frame(float value, float place)
{
	if (!(value >= 0.0f))
		return 1;
	// The small addend makes up for place factors that are not exact: 300 x 0.01f comes to just
	// under 3 and would show digit 2 without it.
	const double scaled = std::floor((double)value * (double)place + 0.0001);
	// Digit d is frame d + 1: 250 at place 0.01 gives 2 and so frame 3.
	return (int)std::fmod(scaled, 10.0) + 1;
}

float cockpit_chaingun_spin(float rate, bool firing, float dt)
{
	// Spins up four times as fast as it runs down: full speed after a quarter of a second of
	// firing, standstill a second after it stops.
	rate += firing ? dt * 4.0f * COCKPIT_CHAINGUN_MAX_SPIN : -dt * COCKPIT_CHAINGUN_MAX_SPIN;
	return std::clamp(rate, 0.0f, COCKPIT_CHAINGUN_MAX_SPIN);
}

int cockpit_update_instruments(KMesh *mesh, int kind, const CockpitValues &values)
{
	if (!mesh)
		return 0;
	int count = 0, set = 0;
	MeshMaterial *materials = kmesh_get_materials(mesh, &count);
	for (int i = 0; i < count; i++) {
		const int texture = instrument(materials[i].layers[0].name, kind, values);
		if (texture < 0)
			continue;
		// Only the bitmap changes; the layer keeps its name, which is what finds the instrument
		// again next time. A material whose bitmap failed to load keeps the one it had.
		materials[i].layers[0].bitmap = texture;
		set++;
	}
	return set;
}

void cockpit_process(Player *player)
{
	Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	Entity *vehicle = e ? entity_from_handle(e->host_handle) : nullptr;
	if (!vehicle || !vehicle->cockpit_mesh)
		return;
	if (entity_is_vehicle_driver(e)) {
		// The flag is shared by all players: after one driver's cockpit has been processed, no
		// driver's is again until cockpit_clear_once. Riders who do not drive get theirs processed
		// on every call.
		if (driver_once_done)
			return;
		driver_once_done = true;
		kmesh_process_pub(vehicle->cockpit_mesh, 0.25f, 0, &e->eye_pos, &e->eye_orient, 1);
	} else {
		kmesh_process_pub(vehicle->cockpit_mesh, frame_time, 0, &e->eye_pos, &e->eye_orient, 1);
	}
}

void cockpit_render(Player *player)
{
	if (!player || camera_get_mode(player->camera_slot) != CAMERA_FIRST_PERSON)
		return;
	Entity *e = entity_from_handle(player->entity_handle);
	Entity *vehicle = e ? entity_from_handle(e->host_handle) : nullptr;
	if (!vehicle || !vehicle->cockpit_mesh)
		return;
	const int kind = kind_of(vehicle);
	// The textures must be swapped before the mesh is drawn, or the instruments would lag a frame
	// behind.
	cockpit_update_instruments(vehicle->cockpit_mesh, kind, cockpit_values(vehicle));
	// The driller's cockpit is drawn at the pose player_vehicle_view_point stored last, the others
	// at the rider's own eye.
	if (entity_is_driller(vehicle))
		kmesh_render(vehicle->cockpit_mesh, &player->vehicle_view_pos, &player->vehicle_view_orient, nullptr);
	else
		kmesh_render(vehicle->cockpit_mesh, &e->eye_pos, &e->orient, nullptr);
	// The muzzle flash, while the vehicle's flash timer runs; a fighter's is
	// drawn at its chaingun below.
	const int w = vehicle->current_weapon;
	const WeaponInfo *weapon = w >= 0 && w < num_weapon_types ? &weapon_info[w] : nullptr;
	// True only with a valid weapon, which the uses of weapon below rely on.
	const bool flash = weapon && weapon->muzzle_glare_3p >= 0 && vehicle->muzzle_flash_timer.valid() &&
			   !vehicle->muzzle_flash_timer.elapsed();
	const EntityClass *cls = vehicle->info;
	if (flash && kind != COCKPIT_FIGHTER && cls && cls->muzzle_point >= 0 && vehicle->mesh) {
		// The glare sits at a point of the vehicle's outer mesh, not of the cockpit mesh.
		Vector3 at;
		Matrix3 orient;
		kmesh_get_node_world_transform(vehicle->mesh, cls->muzzle_point, &vehicle->orient, &vehicle->pos, &orient,
					       &at);
		glare_draw_at(weapon->muzzle_glare_3p, at, orient, true);
	}
	if (kind == COCKPIT_FIGHTER) {
		const bool firing = w >= 0 && entity_weapon_is_firing(vehicle->handle, w);
		// Advances the spin by a whole frame, so drawing the same player's cockpit twice in a
		// frame would turn the gun twice as fast.
		const float spin = cockpit_chaingun_advance(player, firing, frame_time);
		Vector3 gun_pos, muzzle;
		Matrix3 gun_orient;
		KMesh *gun = cockpit_chaingun_mesh();
		if (cockpit_chaingun_pose(vehicle->cockpit_mesh, e->eye_pos, e->orient, spin, &gun_pos, &gun_orient,
					  &muzzle)) {
			if (gun)
				kmesh_render(gun, &gun_pos, &gun_orient, nullptr);
			// Needs only the pose, so the flash shows even when the gun's mesh could not be
			// loaded. Its random roll makes it flicker from frame to frame.
			if (flash && weapon->muzzle_flash_bitmap >= 0) {
				gr_set_bitmap(weapon->muzzle_flash_bitmap);
				gr_3d_bitmap(muzzle, math_rand_float() * 6.2831855f, weapon->muzzle_flash_radius, gr_mode_glow);
			}
		}
	}
	hud_draw_reticle(player);
}

void player_cycle_vehicle_view(Player *player)
{
	if (!player)
		return;
	player->vehicle_view = uint8_t((player->vehicle_view + 1) % 4);
	foley_play(camera_change_group);
}

// The stored point indices belong to one vehicle's mesh, so they have to be dropped before the
// player looks out of another vehicle.
void player_reset_vehicle_view(Player *player)
{
	if (!player)
		return;
	player->vehicle_view = 0;
	player->vehicle_view_pos = vec_zero;
	player->vehicle_view_orient = mat_identity;
	for (int &p : player->vehicle_view_points)
		p = -1;
}

// The caller passes a default pose in pos and orient; view 0 or a mesh without the named point
// leaves it as it is. Whatever results is stored in the player.
void player_vehicle_view_point(Player *player, Entity *vehicle, Vector3 *pos, Matrix3 *orient)
{
	if (!player || !vehicle)
		return;
	static const char *const names[3] = {"view_left", "view_rear", "view_right"};
	const int view = player->vehicle_view;
	if (view >= 1 && view <= 3 && vehicle->mesh) {
		int &point = player->vehicle_view_points[view - 1];
		// Only a positive index is reused; 0 or less is looked up again on each call.
		if (point <= 0)
			point = kmesh_find_prop_point_pub(vehicle->mesh, names[view - 1]);
		if (point >= 0)
			kmesh_get_node_world_transform(vehicle->mesh, point, &vehicle->orient, &vehicle->pos, orient, pos);
	}
	player->vehicle_view_pos = *pos;
	player->vehicle_view_orient = *orient;
}
