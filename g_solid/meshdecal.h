#pragma once
// Decals on meshes. (Least form until the level renderer lands.)

// Links the free lists of the mesh-decal pools.
void meshdecal_init();
