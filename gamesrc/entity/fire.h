#pragma once
// Burning entities. (Least form until burning lands: a record per burning
// entity with its attacker; no flames, damage or spread.)

// The fire record of a burning entity (or the corpse it became).
struct BurnRecord {
	int host_handle = -1;
	// Whoever set the fire; kills by the fire are credited to it.
	int attacker_handle = -1;
	int on_corpse = 0;
};

// Looks up the burning sound and emitters.
void fire_init();
void fire_level_reset();
// Burn damage, emitter strength and extinguishing of burning entities.
void fire_frame();
// Sets the entity on fire (its burn link holds the record); null when it cannot
// burn. (Least form: reported through gameplay_trace.)
BurnRecord *fire_ignite(int entity_handle, int attacker_handle);
// Stops the fire and clears the burn link of the entity or corpse that holds it.
void fire_release(BurnRecord *record, bool keep);
// Hands a dead entity's fire to its corpse; a missing corpse releases it.
void fire_move_to_corpse(BurnRecord *record, int corpse_handle);
int fire_get_attacker(const BurnRecord *record);
