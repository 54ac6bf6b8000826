#pragma once
// Turns a body's view onto a point with the mouse, as a hand does: the mouse
// sets how fast the body turns (the view has the body's turn inertia), so the
// hand slows the turn as the crosshair nears the point. The pointer is brought
// back to the middle of the screen every frame; each frame's motion is where
// it went from there, in whole counts.
#include <algorithm>
#include <cmath>

#include "gamesrc/entity/entity.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/controls.h"
#include "tests/support/os_test_support.h"

namespace mouse_aim {

// The player's body turns at up to 3 radians a second ("$Max Rot Vel:"); a
// count of mouse motion in a frame of 1/60 s asks for this share of that
// rate, about the vertical (half of it for the view's pitch).
constexpr float MAX_TURN_RATE = 3.0f;
constexpr float TURN_PER_COUNT = CONTROL_DEFAULT_SENSITIVITY * 100.0f * 60.0f / 65536.0f;
// The share of the way to the asked rate the body's turn goes in a frame, and
// how fast the hand wants the crosshair to close on the point (per second).
constexpr float TURN_TAKE = 0.153f;
constexpr float AIM_GAIN = 6.0f;

inline float heading_of(const Vector3 &v)
{
	return std::atan2(v.x, v.z);
}

inline float pitch_of(const Vector3 &v)
{
	return std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z));
}

// The view's heading and pitch a frame ago, from which the hand feels how
// fast it turns.
struct Hand {
	float last_heading = 0.0f, last_pitch = 0.0f;
	void start(const Entity *me)
	{
		last_heading = heading_of(me->eye_orient.fvec);
		last_pitch = pitch_of(me->eye_orient.fvec);
	}
};

// One frame's motion toward the point; the angles left to turn.
inline void turn_toward(Hand &h, const Entity *me, const Vector3 &at, float *yaw, float *pitch)
{
	const Vector3 ahead = me->eye_orient.fvec;
	const float heading = heading_of(ahead), pitch_now = pitch_of(ahead);
	const Vector3 to = at - me->eye_pos;
	*yaw = std::remainder(heading_of(to) - heading, 6.2831853f);
	*pitch = pitch_of(to) - pitch_now;
	const float rate_yaw = std::remainder(heading - h.last_heading, 6.2831853f) * 60.0f;
	const float rate_pitch = (pitch_now - h.last_pitch) * 60.0f;
	h.last_heading = heading;
	h.last_pitch = pitch_now;
	auto turn_wanted = [](float error, float rate) {
		const float wanted = std::clamp(error * AIM_GAIN, -MAX_TURN_RATE, MAX_TURN_RATE);
		return std::clamp(rate + (wanted - rate) / TURN_TAKE, -MAX_TURN_RATE, MAX_TURN_RATE) / MAX_TURN_RATE;
	};
	const int dx = (int)std::lround(turn_wanted(*yaw, rate_yaw) / TURN_PER_COUNT);
	const int dy = (int)std::lround(-turn_wanted(*pitch, rate_pitch) / (TURN_PER_COUNT * 0.5f));
	if (dx != 0 || dy != 0)
		push_motion(gr_screen_width() / 2 + dx, gr_screen_height() / 2 + dy, dx, dy);
}

} // namespace mouse_aim
