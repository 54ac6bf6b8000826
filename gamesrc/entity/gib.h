#pragma once
// Gibs and blood. (Least form until entities land: there are no blood smears.)

// Ages the blood smears by the frame time.
void gib_age_smears();

struct Room;
struct Vector3;
// Adds the room's blood smears to the level renderer's list (none exist yet).
void gib_render_room_smears(Room *room, bool camera_room);

struct Vector3;
// The blood splat at a wound: one particle sized by the damage and the splat
// clip (reference position: null for debris and shards). (Least form: nothing.)
void gib_spawn_blood_splat(const Vector3 &pos, Room *room, const Vector3 *reference, float damage);

// Blood of a hit at the point along the direction. (Least form until blood
// lands.)
void gib_spawn_blood(float damage, const Vector3 &point, const Vector3 &direction);
// Blood pools inside the box, or closer than the radius, go. (Least forms until
// blood lands: there are none.)
void gib_remove_smears_in_shape(const Vector3 *min, const Vector3 *max);
void gib_remove_smears_near(const Vector3 *pos, float radius);

struct Entity;
// The entity became a corpse: blood pools under its eyes or spine as its
// death asked. (Least form until blood pools land: nothing.)
void gib_on_corpse(Entity *entity);
