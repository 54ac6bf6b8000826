#pragma once
// Cameras: each local player looks through a camera entity of the class
// "freelook camera" held in one of two slots. Until the local player's entity
// exists, slot 0 stands at the level's player start (camera_all_to_first_person).

struct Vector3;
struct Matrix3;
struct Room;
struct Entity;
struct Player;

constexpr int CAMERA_SLOTS = 2;
// View modes.
constexpr int CAMERA_FIRST_PERSON = 0;
constexpr int CAMERA_BEHIND = 1;
constexpr int CAMERA_FLOATING = 2;
constexpr int CAMERA_FREE = 4;
constexpr int CAMERA_CUTSCENE = 5;
constexpr int CAMERA_FIXED = 6;
constexpr int CAMERA_ORBIT = 7;

// A camera slot: its entity, the player owning it (null: free) and its mode.
struct CameraSlot {
	Entity *camera = nullptr;
	Player *owner = nullptr;
	int mode = 0;
};
extern CameraSlot camera_slots[CAMERA_SLOTS];

// Gives the player a camera: the slot index, -1 when it already owns one. A
// full table ends the program.
int camera_create(Player *player);
// Frees the slot's camera entity and the slot.
void camera_free(int slot);
bool camera_slot_in_use(int slot);
// Places the slot's camera for this frame by its mode.
void camera_update(int slot);

// Clears the camera slots and, except on a dedicated server, creates the local
// player's camera.
void camera_init();
// Frees every camera (at exit).
void camera_shutdown();
void camera_reset_fixed();
// The level's fixed positions replace the list (nothing for a count of 0).
void camera_set_fixed_list(const Vector3 *pos, const Matrix3 *orient, int count);
void camera_update_all();
// Every camera switches to first person.
void camera_all_to_first_person();
// The camera's position, orientation and room; null for an empty slot.
const Vector3 *camera_get_pos(int slot);
const Matrix3 *camera_get_orient(int slot);
Room *camera_get_room(int slot);
// The entity that carries the camera (it floats freely as its own entity); null
// when none.
Entity *camera_get_entity(int slot);
// The camera's view mode (0 first person).
int camera_get_mode(int slot);
bool camera_set_first_person(int slot);
void camera_set_floating(int slot);
bool camera_set_third_person(int slot);
void camera_shake(int slot, float amount, float seconds);
// Free flight that nothing moves, starting at the host's eye.
void camera_set_free_mode4(int slot);
// The running cutscene's camera pose.
void camera_set_cutscene(int slot);
// The next of the dropped fixed positions (wrapping), in fixed mode.
void camera_next_fixed(int slot);
// Circles the point of the view line nearest the debug target; false (with a
// HUD message, the mode kept) without a target.
bool camera_set_orbit(int slot);
// A random fixed position becomes the current one, and the local player's
// view looks from it.
void camera_pick_random_fixed();
// The fixed positions become the local player's camera pose alone.
void camera_drop_fixed();
// The local player's camera orbits, unless it already does.
void camera_orbit_local();
// Places and turns the camera directly (spectator and limbo views); the room
// follows the new position.
void camera_set_pos(int slot, const Vector3 &pos);
void camera_set_orient(int slot, const Matrix3 &orient);

// The camera forgets its room.
void camera_clear_room(int slot);
