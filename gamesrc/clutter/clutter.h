#pragma once
// Clutter classes ("clutter.tbl") and clutter objects. (Least form: a class is
// its name, mesh, life and skins, and creation makes the object with them.)

#include "gamesrc/object/obj.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/ptrarray.h"

struct Clutter;

// Mesh kinds of a clutter class.
constexpr int CLUTTER_MESH_STATIC = 1;
constexpr int CLUTTER_MESH_CHARACTER = 2;
constexpr int CLUTTER_MESH_EFFECT = 3;

constexpr int CLUTTER_MAX_CLASSES = 450;
constexpr int CLUTTER_MAX_SKINS = 10;

// One clutter class of "clutter.tbl". (Least form: what creation and skins use.)
struct ClutterClass {
	String name;
	String mesh_name;
	int mesh_kind = 0;
	// Below 0: indestructible.
	float life = 100.0f;
	int num_skins = 0;
	String skins[CLUTTER_MAX_SKINS];
};
extern ClutterClass clutter_classes[CLUTTER_MAX_CLASSES];
extern int num_clutter_classes;
// Forgets every class.
void clutter_classes_clear();

// Empties the clutter list and reads "clutter.tbl".
void clutter_init();
// Index of the clutter class of that name, -1 when unknown.
int clutter_class_by_name(const char *name);
// The class at that index, or null.
const ClutterClass *clutter_class_get(int index);
// The clutter object of that handle, or null.
Clutter *clutter_from_handle(int handle);
void clutter_level_reset();
// Level-start set-up of switch and clock clutter.
void clutter_level_start();
// Pages in the level's clutter meshes.
void clutter_page_in();
// Moves the hands of the clock clutter.
void clutter_update_clocks();

// Switches a switch clutter between its two skins (the trigger and the
// activator are handles or -1). (Least form: clutter has no skins yet.)
void clutter_toggle_skin(int clutter_handle, int trigger_handle, int activator);

// A clutter object (prop), made on the heap. (Least form: class, skin and the
// level lights it switches.)
struct Clutter : Object {
	// Its class in "clutter.tbl"; -1 none.
	int class_index = -1;
	// Skin index, -1 for the mesh's own textures.
	int skin = -1;
	// Engine light handles of the level lights it controls.
	Array<int> lights;
};

// Makes a clutter of the class (level: it was placed by the level file);
// null for a class outside the table or when the object cannot be made. The
// name is the script name, or the class name when that is empty.
Clutter *clutter_create(int class_index, const char *name, int parent_handle, const Vector3 &pos,
			const Matrix3 &orient, bool level);
// Picks the class's skin of that name: its index, -1 when the class has none
// of that name (the clutter keeps its skin).
int clutter_set_skin(Clutter *c, const char *skin_name);
// Clutter made since the level reset.
int clutter_count();

// Its own part of deletion: releases what its record holds on the heap.
void clutter_delete(Clutter *c);
// Its own move in the object pass.
void clutter_move(Clutter *c);
// Draws it (the render list calls back through obj_render).
void clutter_render(Clutter *c);
// Contact hook after the physics touched something: 0 stop, 2 bounce, else go on.
int clutter_on_collide(Clutter *c);
// The damage branch of clutter. (Least form until clutter lands: it loses the
// amount.)
void clutter_damage(Clutter *c, float amount, int responsible, int damage_type, const Vector3 *hit_pos);
// Its class's "$Life:" (below 0: no cap; least form: no cap).
float clutter_class_life(const Clutter *c);
// Its class has the "collide_object" flag. (Least form: false.)
bool clutter_collides_with_objects(const Clutter *c);
// Its class's "$Use:" type (0 none).
int clutter_get_use_type(const Clutter *c);
