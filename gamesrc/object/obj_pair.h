#pragma once
// Collision pairs between objects. When an object comes into the world the
// rules decide, for every other object, whether the two can ever touch and how
// they are tested; each accepted pair is a node of the active list, and every
// physics iteration tests the pairs whose objects move.
#include <cstdint>

struct Object;

// How a pair is tested.
constexpr int PAIR_UNDEVIATING = 0x01; // a straight-flying weapon: dropped once it cannot reach the other
constexpr int PAIR_MESH_OF_A = 0x02;   // b's spheres against a's mesh
constexpr int PAIR_MESH_OF_B = 0x04;   // a's spheres against b's mesh
constexpr int PAIR_SOLID_OF_A = 0x08;  // b against the solid of debris a
constexpr int PAIR_SOLID_OF_B = 0x10;  // a against the solid of debris b
constexpr int PAIR_PUSH = 0x20;        // two entities that push each other
// none of these: sphere sets against each other.

struct ObjPair {
	ObjPair *next = nullptr;
	// a is the object whose pairs were being made.
	Object *a = nullptr;
	Object *b = nullptr;
	int32_t kind = 0;
};

constexpr int OBJ_PAIRS_MAX = 8192;

// Start-up: every node on the free list, none active.
void obj_pairs_init();
// Makes the object's collision pairs with every other object it may touch.
void obj_add_pairs(Object *obj);
// The pair of a and b when the rules accept it and a node is free; false when
// refused or when all nodes are in use (the pair is then missing).
bool obj_pair_add(Object *a, Object *b);
// The rules: true when refused; kind receives how an accepted pair is tested.
bool obj_pair_check(Object *a, Object *b, int *kind);
// Removes every pair of the object.
void obj_remove_pairs(Object *obj);
// The object-object tests of one physics iteration.
void obj_process_pairs();

// The active list (newest first) and its length.
ObjPair *obj_pairs_first();
int obj_pairs_active_count();
