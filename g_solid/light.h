#pragma once
// Level lights. (Least form until lighting lands.)

void light_invalidate_gathered();
// Frees every procedural texture and every lightmap.
void gsolid_free_level_textures();
