#pragma once
// The control input record that every controllable entity carries: what the
// local controls (or the AI, or the network) ask of it this frame. The player
// code turns it into motion.
#include <cstdint>

#include "ksdk/math/vector.h"

struct ControlInput {
	// x pitch, y yaw, z roll; each -1..1.
	Vector3 rotation = {0, 0, 0};
	// x strafe (right positive), y vertical (up positive), z forward.
	Vector3 movement = {0, 0, 0};
	// 1 when the mouse drives the two mouse rates instead of the rotation.
	uint8_t mouse_look = 0;
	float mouse_yaw_rate = 0.0f;
	float mouse_pitch_rate = 0.0f;
};
