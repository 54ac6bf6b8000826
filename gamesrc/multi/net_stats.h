#pragma once
// Per-player traffic counters: totals, the bytes of the last 30 frames and
// the last 30 seconds each way, the obj_update counters of a 2 s rate window
// (from which a server learns a client's packet loss), per-type counters and
// the two last round-trip times.
#include <cstdint>

#include "ksdk/math/timestamp.h"

constexpr int MULTI_PACKET_TYPES = 55;
constexpr int MULTI_PACKET_OBJ_UPDATE = 38;
constexpr int NET_STATS_HISTORY = 30;
constexpr int NET_STATS_RATE_WINDOW_MS = 2000;
constexpr int NET_STATS_PING_INTERVAL_MS = 1200;
constexpr int NET_STATS_PING_RETRY_MS = 3000;

struct Player;

struct NetStats {
	int32_t bytes_out_total = 0;
	int32_t bytes_in_total = 0;
	// Bytes per frame and per second, the newest last, with their fill counts.
	int32_t frame_out[NET_STATS_HISTORY] = {};
	int32_t frame_in[NET_STATS_HISTORY] = {};
	int32_t frame_fill = 0;
	int32_t second_out[NET_STATS_HISTORY] = {};
	int32_t second_in[NET_STATS_HISTORY] = {};
	int32_t second_fill = 0;
	RealTimestamp second_timer;
	// The rate window and the counters that run in it.
	RealTimestamp rate_window;
	int32_t obj_update_sent = 0;
	int32_t obj_update_received = 0;
	int32_t duplicate_samples = 0;
	int32_t history_resyncs = 0;
	int32_t history_overruns = 0;
	int32_t bytes_out_by_type[MULTI_PACKET_TYPES] = {};
	int32_t bytes_in_by_type[MULTI_PACKET_TYPES] = {};
	int32_t packets_out_by_type[MULTI_PACKET_TYPES] = {};
	int32_t packets_in_by_type[MULTI_PACKET_TYPES] = {};
	// Packets from this player that were dropped unhandled, by type.
	int32_t refused_by_type[MULTI_PACKET_TYPES] = {};
	// Poses of this player's entity that the server did not take (too far
	// for the time, or out of order).
	int32_t poses_refused = 0;
	int32_t ping_samples[2] = {};
	int32_t ping_count = 0;
	RealTimestamp ping_timer;
	// Real-clock ms of the outstanding ping, -1 none.
	int32_t ping_sent_at = -1;

	NetStats() { reset(); }
	// Adds bytes to the direction's total, its newest frame and second, and
	// for a packet type of 0..54 to that type's byte and packet counters; an
	// obj_update also counts in the rate window.
	void count(int bytes, bool out, int type);
	// One more refused packet of the type (0..54; others are not counted).
	void count_refused(int type);
	void reset();
	void reset_rate_window();
	// Once a frame for a remote player: the frame and second histories move
	// on; a server pings the player when one is due.
	void frame(Player *player);
	// A pong arrived: the round trip of the outstanding ping is kept.
	void record_ping();
	int average_ping() const;
};

// The ping of the frame's work goes out through this (the ping packet
// belongs to the gameplay packets; nothing is sent until it is installed).
void net_stats_set_ping_sender(void (*send)(Player *player));
