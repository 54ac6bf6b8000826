#pragma once
// Face editing: the texture and texture coordinates that new faces get (every
// face a carve, the primitive builder or debris cutting makes passes through
// texture_apply), turning a solid inside out, and extruding a selection of faces.
// The texture settings are global; the game sets them before each carve.
#include "g_solid/gsolid.h"

// Texture application modes.
constexpr int TEXTURE_MODE_NONE = 1;
constexpr int TEXTURE_MODE_SET = 2;
constexpr int TEXTURE_MODE_FACE_PLANAR = 3;
constexpr int TEXTURE_MODE_AXIS_PLANAR = 4;

void texture_set_mode(GSolid *solid, int mode);
// Texels per unit of length times the texture's size in pixels (32: a texture
// covers size / 32 units).
void texture_set_scale(float scale);
// A negative handle is ignored.
void texture_set_wall(GSolid *solid, int handle);
void texture_set_ceiling(GSolid *solid, int handle);
void texture_set_floor(int handle);
// Every setting back to what it is at the program's start: mode 4, scale 32
// and no textures. A level starts from here, since a handle kept from the last
// level names a bitmap that level freed.
void texture_settings_reset();
// Sets the face's texture and, in the planar modes, the u and v of its corners
// (lightmap coordinates untouched). A texture without size gives u, v 0.
void texture_apply(GSolid *solid, GFace *face);

// face_reverse on every face of the solid.
void gsolid_flip_faces(GSolid *solid);
void gsolid_select_faces_clear(GSolid *solid);
// The selected vertices := every vertex of the selected faces, once each.
void gsolid_select_vertices_from_faces(GSolid *solid);
// Whether a selected face other than except that uses v has the edge w -> v.
bool gsolid_edge_reversed_in_selection(GSolid *solid, GFace *except, GVertex *v, GVertex *w);
// Detaches the selected faces from the rest along the selection's boundary:
// boundary vertices are doubled (the unselected faces take the copies) and a
// wall quad joins each boundary edge to its copy. The quads' planes are left
// to the caller, who moves the selected vertices away.
void gsolid_extrude_selection(GSolid *solid);
