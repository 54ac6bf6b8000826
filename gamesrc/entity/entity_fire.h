#pragma once
// Entity firing: whether a shot may leave the weapon in hand now, the muzzle
// it leaves from, how far it strays, what it costs, and the projectiles it
// makes; the shot counter that paces tracers.
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

struct Entity;
struct Weapon;

// Loudness radius of a shot for listeners.
constexpr float ENTITY_SHOT_NOISE_RADIUS = 40.0f;
// How far from the shooter's eye, beyond its physics radius, a shot replayed
// for another machine may start.
constexpr float ENTITY_REPLAY_EYE_REACH = 2.0f;

// Fires the weapon in hand. burst_shot: a follow-up shot of a burst (no fire
// timer); alt: alternate fire; out (may be null) gets the last projectile
// made. given_pos and given_orient (both null or both set) replace the muzzle:
// a server replaying another machine's shot passes them, and the shot is
// refused unless they are finite, the forward row is a unit vector and the
// position lies within the shooter's physics radius + 2 of its eye.
void entity_fire_primary(Entity *entity, bool burst_shot, bool alt, Weapon **out, const Vector3 *given_pos,
			 const Matrix3 *given_orient);
// Fires the secondary weapon (thrown or launched) at the AI's target or along
// the muzzle; burst_shot: a follow-up shot of a burst (no fire timer).
void entity_fire_secondary(Entity *entity, bool burst_shot);
// Half-angle of the spread cone of the next shot, degrees.
float entity_weapon_spread(Entity *entity, int weapon_type, bool burst_shot, bool alt);
// Whether a pose sent by another machine may stand for this shooter's muzzle.
bool entity_fire_pose_plausible(const Entity *entity, const Vector3 &pos, const Matrix3 &orient);

// Where a shot of the weapon starts and where it points; muzzle is the index
// into the class's muzzle points, primary picks the primary or secondary list.
void entity_get_fire_origin(Entity *entity, int weapon_type, Vector3 *pos, Matrix3 *orient, int muzzle, bool primary);
// The class's muzzle point (or a point just ahead of the eye): 0, or -1 when
// the class has no such point.
int entity_get_class_muzzle(Entity *entity, Vector3 *pos, Matrix3 *orient, int index, bool primary);
// An AI turns its shot onto its target when the target lies within the cone
// (dot product above 0.8) ahead of its eye; players keep their eye's aim.
void entity_aim_at_target(Entity *entity, const Vector3 &start, Matrix3 *orient);
// The class aims perfectly (its shots never stray).
bool entity_class_perfect_aim(const Entity *entity);

// The fire action for a shot: crouched in cover or attack 4, else 3 for
// alternate fire and 2 otherwise; and playing it.
int entity_fire_action_index(const Entity *entity, bool alt);
void entity_play_fire_animation(Entity *entity, bool alt);
// Plays the action (looping, with its sound) on the entity of that handle;
// nothing for a bad handle or a negative action.
void entity_play_action_by_handle(int entity_handle, int action);

// Where a shot of the weapon leaves the held model: the model's "muzzle_1"
// with the model in the hand (the muzzle index picks the hand), the hand's
// orientation turned onto the target; without a held model or hands, just
// ahead of the eye along its aim. 0, or -1 for the eye's stand-in.
int entity_get_weapon_mount(Entity *entity, int weapon_type, Vector3 *pos, Matrix3 *orient);
// Where the held model of the weapon in hand is placed for the hand point of
// that index: the hand's transform, moved so that the model's "grip_1" lies on
// the hand. -1 without such a hand or a held model.
int entity_get_weapon_muzzle(Entity *entity, int index, Vector3 *pos, Matrix3 *orient);
// Each frame while the weapon in hand fires a flame: its slot of the muzzle
// ring follows the muzzle (a player's flame that would start inside a wall
// stops the firing instead).
void entity_update_flame(Entity *entity);
// While the muzzle flash lasts: a player's weapon with a muzzle flash light
// lights its hand once (not under water); released when the flash is over.
void entity_update_muzzle_light(Entity *entity);
void entity_release_muzzle_light(Entity *entity);
// Each frame: the warm-up and nano shield effects advance, the spent shell
// (two for a double shot) leaves when its timer runs out, and the respawn
// effect plays out and is freed.
void entity_update_weapon_effects(Entity *entity);
// A spent shell flies from the weapon in hand, as debris of the weapon's shell
// mesh, where the local player's camera is near enough to see it (and, for a
// player's body, while the player's shell option is on).
void entity_eject_shell(Entity *entity);
// While the riot shield is the weapon in hand, the shield takes the pose of
// the held weapon.
void entity_update_riot_shield(Entity *entity);
// Starts the entity's shot-flash (muzzle-flash) timer at ms.
void entity_set_shot_flash(Entity *entity, int ms);
// A hit's reaction: the death action that suits it (6..15) and the flinch
// action of the hit zone (24..27; -1 leaves the flinch as it is).
void entity_set_hit_reaction(Entity *entity, int reaction, int anim_code);
// A hit knocks the entity's helmet off: it flies as debris along the
// hitter's forward axis and up (when the class has a "helmet" point and the
// entity a helmet mesh); the helmet-on bit is cleared either way. Nothing
// without both.
struct Debris;
struct Object;
Debris *entity_knock_off_helmet(Entity *entity, const Object *hitter);

// True when the entity's next shot is a tracer (false without an entity).
bool entity_shot_counter_expired(const Entity *entity);
// Counts one shot: below 0 the counter starts again at frequency and the
// result is true.
bool entity_shot_counter_tick(Entity *entity, int frequency);

// Every live remote charge the entity threw goes off on its next move (or,
// removed, is deleted); true when there was one.
bool entity_detonate_remote_charges(Entity *entity);
bool entity_remove_remote_charges(Entity *entity);
// Where a jeep's mounted gun fires from: the shared gun model posed at the
// jeep's gun point (turned as its gunner looks) and its muzzle, raised by 0.5.
// False for anything but a jeep, or before the gun model is loaded.
bool entity_get_jeep_gun_muzzle(Entity *jeep, Vector3 *pos, Matrix3 *orient);

// The driller: craters it may carve in all; how fast its bits spin at most
// (radians a second); the pause between carves while a bit bites (ms).
constexpr int ENTITY_DRILL_MAX_CARVES = 25;
constexpr float ENTITY_DRILL_MAX_SPIN = 10.995575f;
constexpr int ENTITY_DRILL_CARVE_MS = 750;
// Each frame for a driller class: its bits spin up while the weapon in hand
// fires and down otherwise, and bore while it fires (entity_drill); a driller
// that stops firing forgets its carve timer and silences its drill.
void entity_update_driller(Entity *entity);
// Each bit (one per hand point) probes ahead of its muzzle; a bit in the rock
// throws the weapon's impact clips and, once per carve pause, one crater is
// cut at the bits that bit, shaped by how many did. A worn-out driller (25
// craters) only whines and says so on the HUD.
void entity_drill(Entity *entity);
// The attached clutter 0 or 1 takes the pose of the class's clutter point
// (nothing while the point is unknown or the clutter is gone).
void entity_update_attached_clutter(Entity *entity, int which);
