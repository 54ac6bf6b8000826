#pragma once
// Weapon trails. (Least form until weapon effects land: there are no trails
// yet; only the trail bitmap is loaded.)

// Loads the beam-trail bitmap (called by weapon_init).
void trail_init_bitmap();
// The loaded bitmap, -1 before trail_init_bitmap.
int trail_bitmap();
struct Vector3;
// A trail behind the projectile from the muzzle along the direction. (Least
// form: trails are counted, not drawn.)
void trail_add(int projectile_handle, const Vector3 &muzzle, const Vector3 &direction, float speed);
// Trails added since the level reset.
int trail_count_added();
void trail_level_reset();
void trail_process_all();
void trail_render_all();
