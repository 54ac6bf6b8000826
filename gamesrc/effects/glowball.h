#pragma once
// Underwater motes: while the camera is under water, small glowing specks
// drift with the water in a box around the camera, pushed by the level's push
// regions or a slowly changing random drift, fading with distance.
#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

struct Room;

constexpr int GLOWBALL_MAX = 1024;
// Distance from the camera at which motes fade out, and the box around the
// camera that holds them (half-size, range x 1.1).
constexpr float GLOWBALL_RANGE = 6.0f;
constexpr float GLOWBALL_BOX = GLOWBALL_RANGE * 1.1f;

struct Mote {
	Vector3 pos = {0, 0, 0};
	Vector3 velocity = {0, 0, 0};
	float size = 0.02f;
	Color colour = Color(60, 90, 70, 255);
};

// At level start: loads "glowball.tga"; every mote at the origin at rest
// with its size and colour; the drift changes at the first frame.
void glowball_init();
// After the world is drawn: the motes around the view's camera, when the
// camera is in liquid.
void glowball_render();
// The same for a camera at eye looking along forward in room.
void glowball_render_at(const Vector3 &eye, const Vector3 &forward, Room *room);
// The motes (for tests) and how many the last frame drew.
Mote *glowball_motes();
int glowball_drawn_count();
