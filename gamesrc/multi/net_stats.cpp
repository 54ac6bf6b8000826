/*
 * Counts one player's traffic and measures its round trip. Bytes are added to the newest slot of
 * each history, and a call once a frame moves those slots on, so counting and stepping share the
 * fill counts. On a server the same call sends pings, and the pong handler closes the cycle by
 * arming the wait for the next one.
 */
#include "gamesrc/multi/net_stats.h"

#include <cstring>

#include "gamesrc/multi/multi.h"
#include "ksdk/os/timer.h"

namespace {
void (*ping_sender)(Player *) = nullptr;

void shift(int32_t *h)
{
	memmove(h, h + 1, sizeof(int32_t) * (NET_STATS_HISTORY - 1));
	h[NET_STATS_HISTORY - 1] = 0;
}

// The newest slot of a history with fill entries.
int32_t &newest(int32_t *h, int fill)
{
	// With fill 0 this is slot 0, which stays the newest when fill becomes 1, so bytes counted
	// before the first frame join that frame.
	return h[fill > 0 ? fill - 1 : 0];
}
} // namespace

void net_stats_set_ping_sender(void (*send)(Player *))
{
	ping_sender = send;
}

void NetStats::count(int bytes, bool out, int type)
{
	(out ? bytes_out_total : bytes_in_total) += bytes;
	newest(out ? frame_out : frame_in, frame_fill) += bytes;
	newest(out ? second_out : second_in, second_fill) += bytes;
	// An out-of-range type still counts in the totals and histories above, but must not index the
	// per-type arrays.
	if (type < 0 || type >= MULTI_PACKET_TYPES)
		return;
	(out ? bytes_out_by_type : bytes_in_by_type)[type] += bytes;
	(out ? packets_out_by_type : packets_in_by_type)[type]++;
	if (type == MULTI_PACKET_OBJ_UPDATE)
		(out ? obj_update_sent : obj_update_received)++;
}

void NetStats::count_refused(int type)
{
	if (type >= 0 && type < MULTI_PACKET_TYPES)
		refused_by_type[type]++;
}

void NetStats::reset()
{
	bytes_out_total = bytes_in_total = 0;
	memset(frame_out, 0, sizeof frame_out);
	memset(frame_in, 0, sizeof frame_in);
	memset(second_out, 0, sizeof second_out);
	memset(second_in, 0, sizeof second_in);
	frame_fill = second_fill = 0;
	memset(bytes_out_by_type, 0, sizeof bytes_out_by_type);
	memset(bytes_in_by_type, 0, sizeof bytes_in_by_type);
	memset(packets_out_by_type, 0, sizeof packets_out_by_type);
	memset(packets_in_by_type, 0, sizeof packets_in_by_type);
	memset(refused_by_type, 0, sizeof refused_by_type);
	poses_refused = 0;
	reset_rate_window();
	second_timer.set(1000);
	ping_samples[0] = ping_samples[1] = 0;
	ping_count = 0;
	ping_timer.invalidate();
	ping_sent_at = -1;
}

void NetStats::reset_rate_window()
{
	rate_window.set(NET_STATS_RATE_WINDOW_MS);
	obj_update_sent = obj_update_received = 0;
	duplicate_samples = history_resyncs = history_overruns = 0;
}

void NetStats::frame(Player *player)
{
	if (frame_fill < NET_STATS_HISTORY) {
		frame_fill++;
	} else {
		shift(frame_out);
		shift(frame_in);
	}
	if (second_timer.elapsed()) {
		if (second_fill < NET_STATS_HISTORY) {
			second_fill++;
		} else {
			shift(second_out);
			shift(second_in);
		}
		second_timer.set(1000);
	}
	if (!multi_is_server())
		return;
	const int now = timer_get(1000);
	// After a reset the timer is invalid and no ping is outstanding, so the first ping is due at
	// once.
	const bool due = ping_sent_at < 0 && (!ping_timer.valid() || ping_timer.elapsed());
	// An unanswered ping would block the next one for ever; after more than 3000 ms another goes
	// out and the measurement restarts.
	const bool stale = ping_sent_at >= 0 && now - ping_sent_at > NET_STATS_PING_RETRY_MS;
	if (due || stale) {
		if (ping_sender)
			ping_sender(player);
		ping_sent_at = now;
		ping_timer.invalidate();
	}
}

void NetStats::record_ping()
{
	// A pong with no ping outstanding gives no sample, but still restarts the interval below.
	if (ping_sent_at >= 0) {
		const int rtt = timer_get(1000) - ping_sent_at;
		if (ping_count < 2) {
			ping_samples[ping_count++] = rtt;
		} else {
			ping_samples[0] = ping_samples[1];
			ping_samples[1] = rtt;
		}
	}
	ping_sent_at = -1;
	ping_timer.set(NET_STATS_PING_INTERVAL_MS);
}

int NetStats::average_ping() const
{
	if (ping_count <= 0)
		return 0;
	int sum = 0;
	for (int i = 0; i < ping_count; i++)
		sum += ping_samples[i];
	// Whole milliseconds, rounded down: samples 40 and 45 give 42.
	return sum / ping_count;
}
