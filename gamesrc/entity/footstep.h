#pragma once
// Footsteps: walking entities step with the sounds of the material under
// their feet. Entities seen from outside step on their animations' triggers
// ("footstep_left", "footstep_right"); a player seen in first person steps by
// the distance walked, left and right in turn with a stereo pan, and those
// steps alert nearby AI. A group's sounds are split in halves, one per foot.

struct Entity;

// Start-up: looks up the "Broken Glass Footstep" group.
void footstep_init();
// The entity's steps this frame, from the move pass: the foley group stepped
// with last this call, -1 when none.
int footstep_update(Entity *entity);
// The first-person variant, by distance (called by footstep_update).
int footstep_player_update(Entity *entity);
// One sound of a half of the foley group (the second half when second_half)
// at the entity: the group, -1 when it is missing or empty.
int footstep_play(Entity *entity, int group, bool second_half, float pan);
// The sounds of a half of the group (count / 2 from the start or from the
// middle; a half of fewer than two plays its first); false for a missing or
// empty group.
bool footstep_half(int group, bool second_half, const int **sounds, int *count);
