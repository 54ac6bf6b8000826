#pragma once
// Per-player traffic counters. (Least form: the totals and the per-type
// counters that sending and dispatching keep; the histories and rate
// windows come with object replication.)
#include <cstdint>

constexpr int MULTI_PACKET_TYPES = 55;
constexpr int MULTI_PACKET_OBJ_UPDATE = 38;

struct NetStats {
	int32_t bytes_out_total = 0;
	int32_t bytes_in_total = 0;
	int32_t obj_update_sent = 0;
	int32_t obj_update_received = 0;
	int32_t bytes_out_by_type[MULTI_PACKET_TYPES] = {};
	int32_t bytes_in_by_type[MULTI_PACKET_TYPES] = {};
	int32_t packets_out_by_type[MULTI_PACKET_TYPES] = {};
	int32_t packets_in_by_type[MULTI_PACKET_TYPES] = {};
	// Packets from this player that were dropped unhandled, by type.
	int32_t refused_by_type[MULTI_PACKET_TYPES] = {};

	// Adds bytes to the direction's total and, for a packet type of 0..54, to
	// that type's byte and packet counters.
	void count(int bytes, bool out, int type);
	// One more refused packet of the type (0..54; others are not counted).
	void count_refused(int type);
	void reset();
};
