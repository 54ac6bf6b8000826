#pragma once
// Corpses: the body a dead character leaves, posed at the end of its death
// action. They lie where they fall, settle, cool, may be carried, and fade
// when too many lie about (at most 5 that may go stay unfaded).

#include <cstdint>

#include "g_solid/shadow.h"
#include "gamesrc/object/obj.h"
#include "ksdk/math/timestamp.h"

struct Entity;

constexpr int CORPSE_MAX_UNFADED = 5;
constexpr int CORPSE_SAVE_RECORD_SIZE = 532;
constexpr int CORPSE_SAVE_MAX = 32;
constexpr int CORPSE_SAVE_MAX_SPHERES = 13;

// Corpse flag bits (saved whole).
constexpr uint32_t CORPSE_FADING = 0x01;
constexpr uint32_t CORPSE_KEPT_BY_ENTITY = 0x02; // never faded (the entity's second flag word had bit 3)
constexpr uint32_t CORPSE_CUSTOM_POSE = 0x04;    // posed by the class's custom animation
constexpr uint32_t CORPSE_POSE_PENDING = 0x08;   // the death action is posed at the next update
constexpr uint32_t CORPSE_UNSEEN = 0x10;         // not drawn last frame
constexpr uint32_t CORPSE_DROPPED = 0x20;        // plays its corpse_drop landing when it hits something
constexpr uint32_t CORPSE_KEPT = 0x40;           // never faded (its creator asked)
constexpr uint32_t CORPSE_HUMANOID = 0x80;       // of a humanoid class
constexpr uint32_t CORPSE_BURNT = 0x100;         // drawn at brightness 0.46
constexpr uint32_t CORPSE_BURNING = 0x200;       // darkens toward 0.46 with the fire's progress
constexpr uint32_t CORPSE_SLIME = 0x400;         // the class drools slime
// Set by the carrier's drop the first time it rebuilds a three-sphere body.
constexpr uint32_t CORPSE_SPHERES_REBUILT = 0x800;

// A corpse object, from the "Corpse pool". The pool hands records out again
// as they were left, so its creators set every field.
struct Corpse : Object {
	// Links of the corpse list, in creation order.
	Corpse *list_next = nullptr;
	Corpse *list_prev = nullptr;
	// Level time of creation; the oldest corpse has the smallest.
	float created = 0.0f;
	// Fade-out alpha 1 .. 0 while fading.
	float fade = 1.0f;
	uint32_t corpse_flags = 0;
	// The dead entity's class.
	int class_index = -1;
	// The death action whose last frame is its pose.
	String pose;
	// Runs while the class's corpse emitter may keep emitting.
	Timestamp emitter_timer;
	// Starts at the class's body temperature and falls to 0 (heat vision).
	float body_temperature = 0.0f;
	// Animations on its mesh: the entity's stand state, the death action,
	// corpse_drop and corpse_carry (-1 none).
	int stand_anim = -1;
	int death_anim = -1;
	int drop_anim = -1;
	int carry_anim = -1;
	// 0 fell forward, 1 backward, 2 neither (by the death action's name).
	int death_direction = 2;
	// The helmet taken from the entity (null none), drawn at "helmet".
	KMesh *helmet_mesh = nullptr;
	// An item lying on it (kept at its root bone, deleted with it); -1 none.
	int item_handle = -1;
	// The fire burning on it (null when it does not burn).
	void *burn = nullptr;
	// The sound of the last landing, -1 none.
	int land_sound = -1;
	// Light colour it is drawn with (the entity's, or the floor's after a restore).
	uint8_t ambient[3] = {64, 64, 64};
	// Its blob shadow, taken from the entity.
	ShadowCaster shadow;
};

// Start-up: empties the corpse list.
void corpse_init();
void corpse_level_reset();
// After the frame is drawn: corpses not drawn get CORPSE_UNSEEN.
void corpse_mark_unseen();

// Makes a corpse of the entity at that pose (its uid, team, tint and the
// class's life move to the corpse, the entity is flagged for deletion, its
// mesh moves over unless the class names a corpse mesh); keep: never faded by
// the limit; pose_death_action: the death action is posed at the next update.
// Null for a null entity or a full pool (the body is then simply gone).
Corpse *corpse_create(Entity *entity, const char *pose, const Vector3 &pos, const Matrix3 &orient, int keep,
		      int pose_death_action);
// The corpse of a live handle, else null.
Corpse *corpse_from_handle(int handle);
// The corpse list in creation order (null at the end), and its length.
Corpse *corpse_first();
Corpse *corpse_next(const Corpse *c);
int corpse_count();

// The fade (1 s) starts unless it is kept, hidden or already fading.
void corpse_start_fade(Corpse *c);
bool corpse_is_fading(const Corpse *c);
// Kept from fading: CORPSE_KEPT_BY_ENTITY, CORPSE_KEPT or hidden (true for null).
bool corpse_is_kept(const Corpse *c);
// Corpses that may fade (neither fading nor kept), and the oldest of them.
int corpse_removable_count();
Corpse *corpse_oldest_removable();
// Each collision sphere's centre is the mesh prop point of the same index; the
// physics radius and the object radius follow.
void corpse_update_collision_spheres(Corpse *c);
// Poses the death animation again at its end (+0.3 s) on a character mesh
// (states and actions stopped first); the spheres follow. Nothing without one.
void corpse_pose_death(Corpse *c);
// Plays the animation afresh to its end (+0.3 s), states and actions stopped
// first; the spheres follow. Nothing without a character mesh.
void corpse_pose_to_end(Corpse *c, int anim);
// A corpse let go falls again: its actions stop and the death animation plays
// from its start (weight 1). Nothing without a death animation on a
// character mesh.
void corpse_replay_death(Corpse *c);

// Only explosive damage counts; below 0 life the corpse goes.
void corpse_damage(Corpse *c, float amount, int responsible, int damage_type);

// Its own part of deletion: its item goes, its fire is released, it is unlinked.
void corpse_delete(Corpse *c);
// Its frame work in the object pass.
void corpse_frame(Corpse *c);
// Draws it (the render list calls back through obj_render).
void corpse_render(Corpse *c);
// Draws it at another pose (a carried body at its carrier's carry point).
void corpse_render_at(Corpse *c, const Vector3 &pos, const Matrix3 &orient);
// Contact hook: a hard landing splats it, a dropped one plays its landing, and
// two of its spheres over ground bring it to rest. 0 stop, 1 continue.
int corpse_on_collide(Corpse *c);

// Save records (532 bytes) of the corpses without OF_PERSISTENT, in list order,
// at most 32; a body of more than 13 spheres keeps its first 13.
void corpse_save_all(uint8_t records[][CORPSE_SAVE_RECORD_SIZE], uint8_t *count);
// The corpses match the records (count 0: every one that is not persistent goes).
void corpse_restore_all(const uint8_t records[][CORPSE_SAVE_RECORD_SIZE], int count);
// A record as a save file holds it is fit to restore: class in the table,
// sphere count 0..13, names terminated, numbers finite.
bool corpse_save_record_valid(const uint8_t record[CORPSE_SAVE_RECORD_SIZE]);
// Level travel: the travelling corpse gets its character mesh back, or goes.
void corpse_restore_mesh(Corpse *c, const char *mesh_name);
