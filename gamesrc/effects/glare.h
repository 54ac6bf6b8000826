#pragma once
// Glares. (Least form until effects land: there are no glares.)

// Empties the glare list and reads the glares of "effects.tbl".
void glare_init();
// Tests and draws the glares (the level's glare flag).
void glare_render_all(bool level_glare);
