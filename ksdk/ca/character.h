#pragma once
// Base characters, skeletons and the animation pool. (Least form until meshes
// land.)

// Initialises the base-character table and the animation pool (start-up passes -1).
void character_system_init(int options);
