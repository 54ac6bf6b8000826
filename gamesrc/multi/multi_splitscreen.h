#pragma once
// The split-screen game: a deathmatch of two players on one machine, each with
// half of the screen. It has two game states of its own, its start (31) and
// the game (18), but nothing requests state 31 and no console word starts it,
// so it never runs: the rest of the program only asks multi_splitscreen_active
// (gamesrc/multi/multi.h), which stays false, and skips its split-screen
// branches. The running and start-requested flags are MultiState's
// splitscreen and splitscreen_pending.
//
// Declared with the other multiplayer entry points (gamesrc/multi/multi.h):
// multi_splitscreen_enter (state 31's enter), multi_splitscreen_level_start
// (the start, from the level start), multi_splitscreen_game_enter / _leave
// and multi_splitscreen_frame (state 18), multi_splitscreen_begin_respawn.
#include <cstdint>

struct Entity;

struct SplitscreenSettings {
	int32_t unused_a = 2, unused_b = 2; // kept with the record; nothing reads them
	int32_t kill_limit = 15;            // 0: none
	int32_t time_limit_minutes = 15;    // 0: none
	// Off: the weapons of computer-driven player slots would be taken away.
	uint8_t weapons = 1;
};
extern SplitscreenSettings splitscreen_settings;

constexpr int SPLITSCREEN_ANNOUNCERS = 11;
// The announcer entry that plays when the game ends.
constexpr int SPLITSCREEN_ANNOUNCE_GAME_OVER = 4;
// The sound a respawning player hears.
constexpr int SPLITSCREEN_RESPAWN_SOUND = 58;

struct SplitscreenAnnouncer {
	int sound = -1; // nothing sets the sounds
	int handle = -1;
	bool played = false;
};

struct SplitscreenGame {
	bool game_over = false;
	bool no_time_limit = false;
	bool no_kill_limit = false;
	int local_players = 2;
	int current = 0; // the local player whose controls are read
	float time_left = 0.0f;
	SplitscreenAnnouncer announcer[SPLITSCREEN_ANNOUNCERS];
};
extern SplitscreenGame splitscreen_game;

// The divider drawn between the halves (in 640 x 480 screen pixels).
constexpr int SPLITSCREEN_BAND_Y = 216, SPLITSCREEN_BAND_H = 16, SPLITSCREEN_BAND_ALPHA = 192;
constexpr int SPLITSCREEN_LINE_TOP_Y = 214, SPLITSCREEN_LINE_BOTTOM_Y = 231, SPLITSCREEN_LINE_H = 3;

// The frame's last step: time left goes down by seconds (0 while drawn as a
// background or paused); the time limit, or a local player's score at the kill
// limit, ends the game: the players stop firing and leave zoom, and the
// announcer's game-over entry plays.
void multi_splitscreen_tick(float seconds);
bool multi_splitscreen_game_over();
// The current player's entity (null when none).
Entity *multi_splitscreen_current_entity();
// Always 0.
int multi_splitscreen_value();
