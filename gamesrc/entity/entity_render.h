// The pieces of entity_render a caller can ask about without drawing: the
// parameters a body is drawn with and the weapon shown in its hands.
#pragma once

#include "ksdk/geom/mesh_render.h"

struct Entity;
struct Player;

// The mesh parameters entity_render draws the body with for this viewer
// (flags, LOD, ambient colour, power-up overlays) and its orientation; a
// stand-only body is put in its stand pose here.
MeshRenderParams entity_render_params(Entity *entity, const Player *viewer, Matrix3 *orient);
// The weapon type entity_render_weapons shows in the entity's hands, -1 none.
int entity_render_weapon_shown(const Entity *entity);
