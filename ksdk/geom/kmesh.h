#pragma once
// Mesh instances and the mesh library. (Least form until meshes land.)

// Frees every character instance, effect mesh and static mesh (an exit handler).
void kmesh_shutdown();
