#pragma once
// Vehicle cockpits and vehicle views: a player driving a vehicle sees the
// vehicle's cockpit mesh at the eye instead of the first-person gun; its
// instrument textures show frames of animated bitmaps for the vehicle's
// armour and ammunition. A driller has four views.
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

struct Entity;
struct KMesh;
struct Player;

// The fighter chaingun's top spin (four turns a second), radians per second.
constexpr float COCKPIT_CHAINGUN_MAX_SPIN = 25.132742f;

// Start-up: looks up "Camera Change".
void cockpit_init();
// Frees the fighter chaingun's mesh and forgets the spins (level clean-up and
// exit).
void cockpit_level_clear();
// Lets the driver's cockpit animation run once more (level start and init).
void cockpit_clear_once();
// Draws the vehicle cockpit of the player (first person, riding a vehicle).
void cockpit_render(Player *player);
// The cockpit's frame, in place of the first-person gun's.
void cockpit_process(Player *player);
// The next of the four views and the "Camera Change" sound.
void player_cycle_vehicle_view(Player *player);
// View 0 and no stored view point (on entering a vehicle).
void player_reset_vehicle_view(Player *player);

// The fighter chaingun's mesh, made on first use (null when it cannot be
// loaded); cockpit_level_clear frees it.
KMesh *cockpit_chaingun_mesh();
// The player's chaingun spin after dt seconds, firing or not: its angle.
float cockpit_chaingun_advance(const Player *player, bool firing, float dt);
// Where the chaingun and its muzzle are for a cockpit mesh at the eye: the
// "chaingun_1" point, turned about the forward axis by the spin, and the
// "muzzle_1" point; false when the mesh lacks either.
bool cockpit_chaingun_pose(KMesh *cockpit, const Vector3 &eye, const Matrix3 &orient, float spin, Vector3 *gun_pos,
			   Matrix3 *gun_orient, Vector3 *muzzle);

// Instrument frames, 1-based: a gauge of n frames shows
// ceil(value / maximum x (n - 1)) + 1, within 1..n.
int cockpit_gauge_frame(float value, float maximum, int frames);
// The frame (1..10) of one digit of a value: place 0.001 thousands .. 1 ones;
// a negative value shows 0.
int cockpit_digit_frame(float value, float place);
// The chaingun's spin rate after dt seconds, firing or not.
float cockpit_chaingun_spin(float rate, bool firing, float dt);

// What the instruments show.
struct CockpitValues {
	float armour = 0, armour_max = 0;
	float primary = 0, primary_max = 0;
	float secondary = 0, secondary_max = 0;
	// Launcher lamps: frame offsets (1 ready, 2 off).
	int left_lamp = 2, right_lamp = 2;
};
// Instrument sets.
enum CockpitKind { COCKPIT_APC = 0, COCKPIT_FIGHTER = 1, COCKPIT_SUB = 2 };
// What the vehicle's instruments show: its armour, the rounds of its guns (none
// for a jeep without a gunner's seat, whose guns nobody can fire) and its
// launcher lamps.
CockpitValues cockpit_values(const Entity *vehicle);
// Swaps the instrument textures of the mesh's own materials for the frames
// that show the values; returns how many textures were set.
int cockpit_update_instruments(KMesh *mesh, int kind, const CockpitValues &values);
