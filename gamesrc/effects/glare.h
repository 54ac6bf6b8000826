#pragma once
// Glares: the visible light of lamps, muzzles and headlights. A corona sprite
// brightens when the viewer looks into the light and fades when something
// blocks it; a volumetric beam runs along the light's axis; a mirror image
// lies on shiny floors and water. Looking into a close, bright glare washes the
// local player's screen with its colour (the screen flash, player.h).
//
// Glare types come from the "#Glares" section of "effects.tbl" (at most 64).
// A placed glare is an object of type 10, usually hanging on a prop point of
// a clutter or entity mesh; muzzle flashes draw a type at a point without an
// object (glare_draw_at).

#include <cstdint>

#include "gamesrc/object/obj.h"
#include "ksdk/gr/grmode.h"
#include "ksdk/os/kstring.h"

class TableParser;
struct Room;
struct Player;
struct GFace;
struct MoverBrush;

constexpr int GLARE_MAX_TYPES = 64;

// One "#Glares" entry. Bitmaps are -1 when the type has none (or the name
// does not load): nothing of that kind is drawn.
struct GlareType {
	String name;
	Color light_color = Color(255, 255, 255, 255);
	int corona_bitmap = -1;
	// Half of "$Cone Angle:", degrees.
	float cone_half_angle = 0;
	float intensity = 0;
	float radius_scale = 0;
	float radius_distance = 0;
	float diminish_distance = 0;
	int volumetric_bitmap = -1;
	float volumetric_height = 0, volumetric_length = 0;
	int reflection_bitmap = -1;
};

extern GlareType glare_types[GLARE_MAX_TYPES];
extern int num_glare_types;

// Glare flags.
// The beam keeps the glare's own axis, not the fighter's aim.
constexpr uint32_t GLARE_BEAM_FIXED = 0x2;
// A reflection was drawn last frame.
constexpr uint32_t GLARE_REFLECTED = 0x10000000;
// Its sphere was in view this frame (set by the room pass, cleared after the
// glare pass).
constexpr uint32_t GLARE_IN_VIEW = 0x80000000;

// Local views a glare keeps its corona for (split screen has 2).
constexpr int GLARE_VIEWS = 2;

// A glare object, made on the heap.
struct Glare : Object {
	bool on = true;
	// The result of the last line-of-sight test.
	bool visible = true;
	// One of an entity's headlamp glares.
	bool headlamp = false;
	// What blocked the light last time, tested first next time.
	int blocking_handle = -1;
	MoverBrush *blocking_brush = nullptr;
	GFace *blocking_face = nullptr;
	float corona_intensity[GLARE_VIEWS] = {};
	float corona_size[GLARE_VIEWS] = {};
	int type = -1;
	uint32_t glare_flags = 0;
	// Links of the glare list.
	Glare *next_glare = nullptr;
	Glare *prev_glare = nullptr;
	Vector3 reflection_point = {-1000, -1000, -1000};
	// The player whose first-person gun carries it; null for world glares.
	Player *owner_player = nullptr;
	bool rod = false;
	Vector3 rod_ends[2] = {{0, 0, 0}, {0, 0, 0}};
};

// Start-up: the empty glare list and the types of "effects.tbl" (fatal when
// the file is missing).
void glare_init();
// Reads the "#Glares" section of an opened table: entries until "#End" or 64.
void glare_read_table(TableParser &tp);
// Forgets every type (exit handler, tests).
void glare_types_clear();
// The type of that name, ignoring case; -1 when none.
int glare_type_by_name(const char *name);

// A glare of the type at the host's prop point, hanging on it; beam_fixed
// keeps its beam along its own axis. Null for a type outside the table or
// when the object cannot be made.
Glare *glare_create_on_object(int host_handle, int prop_point, int glare_type, bool beam_fixed);
// A rod glare between two prop points of the host (fixed where they are at
// creation), placed at their midpoint.
Glare *glare_create_rod(int host_handle, int glare_type, int prop_point_1, int prop_point_2);
// A free glare.
Glare *glare_create(const Vector3 &pos, const Matrix3 &orient, int glare_type);
// Every glare whose parent is the host takes the type.
void glare_set_type_by_host(int host_handle, int glare_type);
void glare_toggle(Glare *g);
// Its beam keeps its own axis (false for null).
bool glare_is_flag1(const Glare *g);
// Its type draws a volumetric beam (the room pass submits it for drawing).
bool glare_has_beam(const Glare *g);
// The first glare of the list and the one after g (null at the end).
Glare *glare_first();
Glare *glare_next(const Glare *g);

// Its own part of deletion: unlinks it from the glare list.
void glare_delete(Glare *g);
// Its own move: a glare whose parent is gone is marked for deletion.
void glare_move(Glare *g);
// The volumetric beam (the render list calls back through obj_render).
void glare_render(Glare *g);
// The corona and reflection pass of one local view, after the world is drawn.
void glare_render_all(bool draw_reflections);

// Draws a type's beam and corona at once for the current view: no object, no
// occlusion, no smoothing (muzzle flashes). flicker turns the sprite at random.
void glare_draw_at(int glare_type, const Vector3 &pos, const Matrix3 &orient, bool flicker);
struct MuzzleFlash;
// Draws the muzzle-flash glare of a queued entry (the render list's callback).
void glare_draw_at(const MuzzleFlash *flash);

// The arithmetic of a corona, kept apart so that it can be checked without
// drawing. a: degrees between the view and the direction to the light; h:
// degrees between the light's axis and the direction to the eye; half: half
// the field of view.
struct GlareCorona {
	float intensity = 0, size = 0, flash = 0;
};
GlareCorona glare_corona(const GlareType &t, float d, float a, float h, float half);
// One frame of a hidden corona: both shrink (x 0.8, x 0.6) until one falls
// below 0.05, then both are 0.
void glare_fade(float *intensity, float *size);
// The line of sight from the glare to the eye: false when blocked (the
// blocker is remembered in the glare).
bool glare_line_of_sight(Glare *g, const Vector3 &from, const Vector3 &eye);
