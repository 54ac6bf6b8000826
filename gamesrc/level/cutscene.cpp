#include "gamesrc/level/cutscene.h"

void cutscene_init() {}
void cutscene_level_reset() {}
bool cutscene_is_running() { return false; }
void cutscene_do_frame(bool) {}

void cutscene_stop() {}
void cutscene_free_all() {}

void cutscene_get_camera_pos(Vector3 *) {}
void cutscene_get_camera_orient(Matrix3 *) {}
