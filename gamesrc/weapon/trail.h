#pragma once
// Weapon trails: every rail-gun shot leaves a short bright streak from the
// muzzle along the line of fire. While the shot flies the trail's front runs
// ahead; the trail widens and fades within a second. A pool of 16 trails;
// a shot that finds none free leaves no trail.

#include "ksdk/math/matrix.h"

constexpr int TRAIL_MAX = 16;
// Seconds a trail lives in single player and in a multiplayer game.
constexpr float TRAIL_LIFE_SINGLE = 0.8f;
constexpr float TRAIL_LIFE_MULTI = 1.0f;

struct Trail {
	Vector3 front = {0, 0, 0};
	Vector3 tail = {0, 0, 0};
	// Rows right, up, forward (the direction of fire).
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// Where the front started (the muzzle), units per second and seconds lived.
	Vector3 start = {0, 0, 0};
	float speed = 0.0f;
	float age = 0.0f;
	// The projectile it follows.
	int owner = -1;
	Trail *next = nullptr;
	Trail *prev = nullptr;
};

// Loads the trail bitmap (called by weapon_init).
void trail_init_bitmap();
// A trail behind the projectile from the muzzle along the direction; nothing
// when all 16 are in use.
void trail_add(int projectile_handle, const Vector3 &muzzle, const Vector3 &direction, float speed);
// The live trails, oldest first (null at the end).
Trail *trail_first();
Trail *trail_next(const Trail *t);
int trail_count_live();
// Level start: every trail free.
void trail_level_reset();
// Per frame: age, the front, and the end of old trails.
void trail_process_all();
// Draws the live trails (the translucent pass).
void trail_render_all();
// The half width and alpha (0..255) of a trail of that age.
void trail_shape(float age, bool multiplayer, float *half_width, int *alpha);
