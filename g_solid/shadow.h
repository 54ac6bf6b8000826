#pragma once
// Blob shadows. A character near the eye gets a soft dark patch on the floor
// beneath it: a square pyramid of light opening downward from a point above
// the character is cut with the upward-facing level faces under it (and with
// the faces of the mover brushes in its room), and the pieces are drawn with
// "shadow01.tga" projected from above. At most eight shadows a frame, the
// rooms drawn this frame in their drawn order (the eye's room first).
//
// The solid knows nothing of characters: the game installs the hooks that
// name the casters of a room and the mover brushes standing in it.
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

struct KMesh;
struct Room;
struct GSolid;

constexpr int SHADOW_MAX_PER_FRAME = 8;
// Drawn up to this distance from the eye, at full strength up to the second.
constexpr float SHADOW_FAR = 13.0f;
constexpr float SHADOW_FULL = 7.5f;

// What a shadow is cast from: an object's radius, mesh, the node that centres
// the shadow, position and orientation.
struct ShadowCaster {
	float radius = 0.0f;
	KMesh *mesh = nullptr;
	int node = -1;
	Vector3 position = {0, 0, 0};
	Matrix3 orientation = mat_identity;
};

// One caster's volume for one frame: the part of the downward pyramid below
// the centre and above the bottom point. A point is inside when its signed
// distance to every plane is at most 0.0001.
struct ShadowVolume {
	// The pyramid's bottom, four sides and top; then the four upright sides of
	// the column under the texture's square: beyond it the clamped texture
	// repeats its clear border, so nothing there would show.
	Plane planes[10];
	Vector3 light_point;
	Vector3 centre;
	Vector3 bottom_point;
	Vector3 corners[4];
	// Right = the caster's right, up = world up, forward = up x right.
	Matrix3 frame;
	Vector3 box_min, box_max;
	float tangent = 0.0f;
	float texture_scale = 0.0f;
	float alpha = 0.0f;
};

// A mover brush standing in a room: its solid and pose.
struct ShadowMover {
	GSolid *solid = nullptr;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = mat_identity;
};

// Called for each room drawn this frame while fewer than eight shadows were
// drawn and the shadows option is on; the game casts the room's characters
// and corpses through shadow_cast.
extern void (*shadow_room_casters)(Room *room);
// Fills out with up to max mover brushes standing in the room: their count.
extern int (*shadow_room_movers)(Room *room, ShadowMover *out, int max);
constexpr int SHADOW_MAX_MOVERS = 32;

// At level start: loads "shadow01.tga"; no shadow drawn yet.
void shadow_init();
// Once a frame, right after the level is drawn: the shadows of the rooms the
// level renderer drew.
void shadow_do_frame();
// The caster record of an object from its radius, mesh, centring node,
// position and orientation.
void shadow_get_caster(float radius, KMesh *mesh, int node, const Vector3 &pos, const Matrix3 &orient,
		       ShadowCaster *out);
// The distance test: false at SHADOW_FAR or more from the eye; else the fade,
// 1 up to SHADOW_FULL and falling linearly to 0 at SHADOW_FAR.
bool shadow_distance_fade(const Vector3 &pos, float *fade);
// Casts one shadow into the room, its mover brushes and the rooms beyond the
// portals it overlaps. Counts toward the eight even when it draws nothing.
void shadow_cast(Room *room, const ShadowCaster &caster, float fade);
// Shadows counted this frame.
int shadow_count();
// The volume of a caster at a fade; false when no cone from the light point
// touches the caster's sphere.
bool shadow_make_volume(const ShadowCaster &caster, float fade, ShadowVolume *out);
