#pragma once
// The motion record that every controllable entity carries (the first fields
// of its AI record): what the local controls, the AI or the network ask of it
// this frame. The entity physics turns it into motion.
#include <cstdint>

#include "ksdk/math/vector.h"

struct ControlInput {
	// Wished rotation: x pitch, y yaw, z roll; each -1..1.
	Vector3 rot_input = {0, 0, 0};
	// Wished movement in the entity's frame: x strafe (right positive), y
	// vertical (up positive), z forward; each -1..1.
	Vector3 move_input = {0, 0, 0};
	// 1: the entity turns directly by the pending amounts, without turn inertia
	// (the mouse drives them instead of the rotation).
	uint8_t direct_turn = 0;
	// Pending direct turns about x (pitch) and y (yaw), in radians.
	float pending_turn_x = 0.0f;
	float pending_turn_y = 0.0f;
};
