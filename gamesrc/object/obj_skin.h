#pragma once
// Named mesh skins: a skin replaces the textures of a mesh's materials, in the
// order of its texture slots. Clutter classes and entity classes keep theirs.
#include "ksdk/os/kstring.h"

struct KMesh;

constexpr int OBJ_SKIN_TEXTURES = 12;

struct ObjSkin {
	String name;
	// Texture names used, 0..12.
	int num_textures = 0;
	String textures[OBJ_SKIN_TEXTURES];
};

// Gives the mesh's own copy of its materials the skin's textures: material i
// takes texture i for i below both counts (a texture that cannot be loaded
// leaves its material as it is).
void obj_apply_skin(KMesh *mesh, const ObjSkin &skin);
// Applies the first of the count skins whose name is that name (any case):
// its index, -1 when none has it (nothing changes).
int obj_set_skin_by_name(KMesh *mesh, int count, const ObjSkin *skins, const char *name);
