#include "gamesrc/object/obj_pair.h"

void obj_pairs_init() {}
void obj_add_pairs(Object *) {}
void obj_remove_pairs(Object *) {}
void obj_process_pairs() {}
