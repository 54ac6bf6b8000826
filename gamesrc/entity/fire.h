#pragma once
// Burning entities. (Least form until entities land: nothing burns.)

// Looks up the burning sound and emitters.
void fire_init();
void fire_level_reset();
// Burn damage, emitter strength and extinguishing of burning entities.
void fire_frame();
