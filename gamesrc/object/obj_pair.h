#pragma once
// Collision pairs between objects. (Least form until pairs land: no pair is
// made, so objects pass through each other.)

struct Object;

// Empties the pair pool (object system start).
void obj_pairs_init();
// Makes the object's collision pairs with every other object it may touch.
void obj_add_pairs(Object *obj);
// Removes every pair of the object.
void obj_remove_pairs(Object *obj);
// The object-object tests of one physics iteration.
void obj_process_pairs();
