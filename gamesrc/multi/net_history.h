#pragma once
// The received-state history of an entity that stands for a player in a
// multiplayer game: the samples the packets brought, stamped with the
// sender's 16-bit millisecond clock, played back a little late (2.2 mean
// arrival intervals) so that the entity moves smoothly; and the shot record
// with which a server moves the targets back to where a shooter saw them.
#include <cstdint>

#include "ksdk/math/curve.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

struct Entity;
struct Weapon;

constexpr int NET_HISTORY_SAMPLES = 20;
constexpr int NET_HISTORY_SHOTS = 32;
// Flag bits: the playback clock does not run yet; put the entity on the
// sampled position instead of moving it there.
constexpr uint32_t NET_HISTORY_CLOCK_STOPPED = 0x1;
constexpr uint32_t NET_HISTORY_SNAP = 0x2;
// The physics flag of an entity whose pose comes from its history.
constexpr uint32_t NET_HISTORY_PHYSICS_FLAG = 0x8000;
// A sample this far from where the entity stands is snapped to.
constexpr float NET_HISTORY_SNAP_DISTANCE = 2.5f;
// The playback runs this many mean arrival intervals behind the newest sample.
constexpr float NET_HISTORY_DELAY_INTERVALS = 2.2f;

// a - b for 16-bit stamps, across the wrap (65535, not 65536, is added or
// taken away when one stamp is above 60535 and the other below 5000).
int multi_stamp_diff(uint16_t a, uint16_t b);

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
	// Real clock in microseconds; -1 none. (64 bits: 32 would wrap after 35
	// minutes of play and throw the clock far ahead.)
	int64_t last_clock_update = -1;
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
	// Appends a sample (the oldest drops out at 20), restarts the playback
	// when it fell too far behind, and rebuilds the position curve with one
	// point predicted by the entity's physics (entity may be null: no
	// prediction, the newest point is repeated).
	void add_sample(Entity *entity, const Vector3 &pos, const Vector3 &body, const Vector3 &aim,
			const Vector3 &vel, const Vector3 &control, uint16_t stamp, float scalar);
	// Once a frame: the playback clock runs with real time and waits at the
	// newest sample.
	void advance_clock(Entity *entity);
	// The sample before the stamp and how far towards the next one it lies;
	// false when the stamp is before the oldest sample.
	bool find_segment(uint16_t t, int *index, float *fraction, float *parameter) const;
	uint16_t newest_stamp() const { return count > 0 ? stamps[count - 1] : 0; }
};

// The pose of the entity at a stamp of its history.
void multi_history_position(Entity *entity, uint16_t t, Vector3 *pos, Vector3 *vel);
void multi_history_orientation(Entity *entity, uint16_t t, Matrix3 *orient, Vector3 *body, Vector3 *aim);
float multi_history_scalar(Entity *entity, uint16_t t);
// The physics step of a network-driven entity that is not the local one
// takes its turn and its move from the history at the playback clock.
void multi_history_apply_orient(Entity *entity);
void multi_history_apply_position(Entity *entity);

// A server's rewind of one fast shot: no rewind reaches further back than
// this many ms before each target's newest sample (the shooter's ping + 200;
// 0 or less: no limit). multi_apply_weapon_fire sets it around the shot.
void multi_rewind_set_limit(int ms);
int multi_rewind_count();
// Record i of the rewind table: its entity and rewound position.
bool multi_rewind_record(int i, int *handle, Vector3 *pos);
