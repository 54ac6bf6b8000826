#pragma once
// The bomb-defuse mini-game (game state 24): a full-screen panel with a clock
// counting down, on which the player enters two random arrow sequences (four
// arrows, then seven) with the arrow keys or the mouse on the keypad. A wrong
// arrow restarts the sequence; the first sequence opens a door, the second
// defuses the bomb and ends the game. When the clock runs out the screen
// flashes white, the player dies and the game goes back to the main menu.

constexpr int BOMB_SEQ_A = 4;
constexpr int BOMB_SEQ_B = 7;
// Directions, in the order of the arrow images.
constexpr int BOMB_UP = 0, BOMB_RIGHT = 1, BOMB_LEFT = 2, BOMB_DOWN = 3;
// Sounds of the game sound table.
constexpr int BOMB_SOUND_RIGHT = 52, BOMB_SOUND_WRONG = 53, BOMB_SOUND_DOOR = 54, BOMB_SOUND_TICK = 55,
	      BOMB_SOUND_FIRST_DONE = 56, BOMB_SOUND_DEFUSED = 57;
constexpr float BOMB_DOOR_START = 193.0f, BOMB_DOOR_OPEN = 293.0f;
constexpr int BOMB_CUES = 3;
constexpr int BOMB_KEY_PAUSE = 69;

struct BombCue {
	const char *file;
	float threshold; // plays once the time left is below this
	int sound = -1, handle = -1;
	bool played = false;
};

struct BombDefuse {
	float time_limit = 0.0f, time_left = 0.0f;
	int seq_a[BOMB_SEQ_A] = {}, seq_b[BOMB_SEQ_B] = {};
	int phase = 0;   // 0: sequence A, 1: sequence B
	int entered = 0; // arrows of the current sequence entered
	float door = BOMB_DOOR_START;
	bool door_opening = false;
	bool paused = false, defused = false, failed = false, exploded = false, skip_draw = false;
	bool ended = false; // the end of the game was asked for
	float fade = 0.0f;
	int help_timer_ms = 0;
	int tick_handle = -1, success_handle = -1;
	BombCue cues[BOMB_CUES] = {{"L20S3_PAA_02.wav", 30.0f}, {"L20S3_PAA_03.wav", 10.0f}, {"atomic.wav", 0.001f}};
	float scale_x = 1.0f, scale_y = 1.0f;
};

// The state as it stands (for the tests and the panel's own drawing).
const BombDefuse &bombdefuse_state();
// The time limit of a difficulty (0..3; others as 0).
float bombdefuse_time_limit(int difficulty);
// The clock's text "00:00:30.26" of a time left.
void bombdefuse_clock_text(float t, char *out, int out_size);

void bombdefuse_enter(int prev_state);
void bombdefuse_frame(bool covered);
// One arrow for the current sequence from this frame's keys and click.
void bombdefuse_input_a();
void bombdefuse_input_b();
