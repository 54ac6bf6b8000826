#pragma once
// Footsteps: walking entities step with the sounds of the material under
// their feet.

struct Entity;

// The entity's steps this frame, from the move pass. (Least form until
// footsteps land: no steps are heard.)
void footstep_update(Entity *entity);
