#pragma once
// Debris objects. (Least form until objects land: there is no debris.)

// Empties the debris list.
void debris_init();
void debris_level_reset();
