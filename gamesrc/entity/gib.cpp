#include "gamesrc/entity/gib.h"

void gib_age_smears() {}

void gib_render_room_smears(Room *, bool) {}

void gib_spawn_blood_splat(const Vector3 &, Room *, const Vector3 *, float) {}

void gib_spawn_blood(float, const Vector3 &, const Vector3 &) {}
void gib_remove_smears_in_shape(const Vector3 *, const Vector3 *) {}
void gib_remove_smears_near(const Vector3 *, float) {}

void gib_on_corpse(Entity *) {}
