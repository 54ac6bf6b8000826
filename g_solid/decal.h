#pragma once
// Decals on level faces. (Least form until decals land.)

void decal_shutdown();
