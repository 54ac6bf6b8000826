#pragma once
// Corpses. (Least form until entities land: there are no corpses.)

#include "g_solid/shadow.h"
#include "gamesrc/object/obj.h"

// Empties the corpse list.
void corpse_init();
void corpse_level_reset();
// Marks the corpses that were not rendered this frame.
void corpse_mark_unseen();

struct Entity;

// Corpse flag bits.
constexpr uint32_t CORPSE_UNSEEN = 0x10;   // not drawn last frame
constexpr uint32_t CORPSE_HUMANOID = 0x80; // of a humanoid class

// A corpse object, from the "Corpse pool". (Least form: what creation fills.)
struct Corpse : Object {
	int class_index = -1;
	// The death action whose last frame is its pose.
	String pose;
	// Level time of creation.
	float created = 0.0f;
	// Light colour of the floor it lies on.
	uint8_t ambient[3] = {64, 64, 64};
	// The fire record it took over from the entity (null when it does not burn).
	void *burn = nullptr;
	uint32_t corpse_flags = 0;
	// Its blob shadow, taken when it is made (no mesh: none).
	ShadowCaster shadow;
};

// Makes a corpse of the entity at that pose (its uid, team and the class's
// life move to the corpse, the entity is flagged for deletion); keep and
// pose_death_action are its two flags. Null for a null entity or a full pool.
Corpse *corpse_create(Entity *entity, const char *pose, const Vector3 &pos, const Matrix3 &orient, int keep,
		      int pose_death_action);

// Damage of type 7 objects. (Least form: nothing.)
void corpse_damage(Corpse *c, float amount, int responsible, int damage_type);
// Starts the fade. (Least form: nothing.)
void corpse_start_fade(Corpse *c);

// Its own part of deletion: releases what its record holds on the heap.
void corpse_delete(Corpse *c);
// Its frame work in the object pass.
void corpse_frame(Corpse *c);
// Draws it (the render list calls back through obj_render).
void corpse_render(Corpse *c);
// Contact hook after the physics touched something: 0 stop, 2 bounce, else go on.
int corpse_on_collide(Corpse *c);
