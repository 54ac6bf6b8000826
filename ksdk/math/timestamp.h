#pragma once
// Millisecond time stamps on the game clock (stops while the game is paused) and
// on the real clock (always runs). Both clocks are advanced once per frame by the
// same clamped frame milliseconds and wrap at TIMESTAMP_WRAP; a stamp reads as
// elapsed for half a wrap after its moment.

constexpr int TIMESTAMP_WRAP = 1072800000;
constexpr int TIMESTAMP_HALF = 536400000;

// Both start at 1 and never reset.
extern int game_clock;
extern int real_clock;
// The game clock runs only while this is exactly 0.
extern int game_clock_pause_count;

// Once per frame: the game clock (unless paused), then the real clock, by ms >= 0.
void timestamp_advance(int ms);
void timestamp_pause_game_clock();
void timestamp_resume_game_clock();

// The wrapped arithmetic shared by both stamp types, on a given clock value.
inline int timestamp_wrap_add(int now, int ms)
{
	if (ms >= 0)
		return ms > TIMESTAMP_WRAP - now ? ms - (TIMESTAMP_WRAP - now) : now + ms;
	int s = now + ms;
	return s < 0 ? s + TIMESTAMP_WRAP : s;
}
inline int timestamp_time_left(int stamp, int now)
{
	if (stamp < 0)
		return TIMESTAMP_WRAP;
	if (stamp > now) {
		int d = stamp - now;
		return d > TIMESTAMP_HALF ? d - TIMESTAMP_WRAP : d;
	}
	int e = now - stamp;
	return e > TIMESTAMP_HALF ? stamp - now + TIMESTAMP_WRAP : stamp - now;
}
// Set and its moment has come: no time left. (A stamp exactly one wrap behind the
// clock, stamp 0 with the clock at TIMESTAMP_WRAP, is the same moment and counts
// as elapsed.)
inline bool timestamp_elapsed(int stamp, int now)
{
	return stamp >= 0 && timestamp_time_left(stamp, now) <= 0;
}

// A moment on the game clock; -1 (any negative value) means not set.
struct Timestamp {
	int stamp = -1;

	void invalidate() { stamp = -1; }
	void clear() { stamp = -1; }
	// Expires ms from now (ms within +-TIMESTAMP_WRAP).
	void set(int ms) { stamp = timestamp_wrap_add(game_clock, ms); }
	// set(min + r mod (max - min + 1)) with r from the game's generator; a range with
	// max below min sets min.
	void set_random(int min, int max);
	bool valid() const { return stamp >= 0; }
	bool elapsed() const { return timestamp_elapsed(stamp, game_clock); }
	// Until the moment, in [-TIMESTAMP_HALF, TIMESTAMP_HALF]; TIMESTAMP_WRAP when not set.
	int time_left() const { return timestamp_time_left(stamp, game_clock); }
	int time_since() const { return -time_left(); }
};

// The same on the real clock.
struct RealTimestamp {
	int stamp = -1;

	void invalidate() { stamp = -1; }
	void set(int ms) { stamp = timestamp_wrap_add(real_clock, ms); }
	bool valid() const { return stamp >= 0; }
	bool elapsed() const { return timestamp_elapsed(stamp, real_clock); }
	int time_left() const { return timestamp_time_left(stamp, real_clock); }
	int time_since() const { return -time_left(); }
};
