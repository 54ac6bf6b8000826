#pragma once
// Cutscenes. (Least form until cutscenes land: none runs.)

// No cutscene running.
void cutscene_init();
void cutscene_level_reset();
bool cutscene_is_running();
// The frame of state 11 while a cutscene plays; requests state 11 when it ends.
void cutscene_do_frame(bool background);

// Stops the running cutscene, if any.
void cutscene_stop();
// Frees the level's cutscenes, cameras and paths.
void cutscene_free_all();

struct Vector3;
struct Matrix3;
// The running cutscene's camera position and orientation (least form: with no
// cutscene running, out is left as it is).
void cutscene_get_camera_pos(Vector3 *out);
void cutscene_get_camera_orient(Matrix3 *out);
