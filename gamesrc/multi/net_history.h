#pragma once
// The received-state history of an entity that stands for a player in a
// multiplayer game: the samples the packets brought, played back a little
// late so that the entity moves smoothly. (Least form until multiplayer
// movement lands: the record and its reset; nothing adds samples yet.)

#include <cstdint>

#include "ksdk/math/curve.h"
#include "ksdk/math/vector.h"

constexpr int NET_HISTORY_SAMPLES = 20;
constexpr int NET_HISTORY_SHOTS = 32;
// Flag bits: the playback clock does not run yet; put the entity on the
// sampled position instead of moving it there.
constexpr uint32_t NET_HISTORY_CLOCK_STOPPED = 0x1;
constexpr uint32_t NET_HISTORY_SNAP = 0x2;

struct NetHistory {
	Vector3 positions[NET_HISTORY_SAMPLES] = {};
	Vector3 body_angles[NET_HISTORY_SAMPLES] = {};
	Vector3 aim_angles[NET_HISTORY_SAMPLES] = {};
	Vector3 velocities[NET_HISTORY_SAMPLES] = {};
	Vector3 control_inputs[NET_HISTORY_SAMPLES] = {};
	float scalars[NET_HISTORY_SAMPLES] = {};
	uint16_t stamps[NET_HISTORY_SAMPLES] = {};
	uint32_t flags = 0;
	uint16_t playback_clock = 0;
	// Real clock in microseconds; -1 none.
	int32_t last_clock_update = -1;
	int32_t count = 0;
	// Real clock in ms when the last sample arrived; -1 none.
	int32_t last_arrival = -1;
	int32_t arrival_intervals[NET_HISTORY_SAMPLES] = {};
	float average_interval = 0.0f;
	SplineCurve position_curve;
	SplineCurve second_curve;
	uint8_t shot_ids[NET_HISTORY_SHOTS] = {};
	uint16_t shot_stamps[NET_HISTORY_SHOTS] = {};
	int32_t shot_time = 0;
	int32_t shot_count = 0;

	NetHistory() { reset(); }
	// Forgets every sample and the shot record; the playback starts again.
	void reset();
};
