#pragma once
// Timing runs, started from the command line. -timedemo loads a level and turns
// the player once on the spot, one degree a frame, measuring the frame rate of
// every frame; -frameratetest does the same at the start position and then at
// every navigation point where a player fits, two degrees a frame. Results go to
// the console, to standard output and, after the local date and time, to
// "timedemo.txt": the mean of the per-frame rates, and beside it the frames over
// the seconds they took and how many the frame-time floor held. Then the
// program ends with exit code 0; a level that does not load ends a run from
// the command line with a line on standard error and exit code 1.
//
// While a run is active (timing mode 1) the state stack hands the frame of
// every state to timedemo_do_frame instead of the normal dispatch.

// 0 none, 1 a run is active, 2 -timedemo was given, 3 -frameratetest was given.
extern int timing_mode;
constexpr int TIMING_NONE = 0;
constexpr int TIMING_RUNNING = 1;
constexpr int TIMING_TIMEDEMO_GIVEN = 2;
constexpr int TIMING_FRAMERATE_GIVEN = 3;

// The longest level name a run keeps; a longer one is refused rather than cut,
// so a run never measures a level other than the one named.
constexpr int TIMEDEMO_LEVEL_NAME_MAX = 99;

// A navigation point is measured by the frame-rate test when a player fits it.
constexpr float TIMEDEMO_NAV_MIN_HEIGHT = 2.0f;
constexpr float TIMEDEMO_NAV_MIN_RADIUS = 0.5f;

// The command line's entry, called three times in a run: with the option's
// argument during the parse (stores the level name; without a usable name the
// usage goes to standard output and the program ends with code 0); with null
// after state 1 was requested (starts the run); and once more by the results
// frame (ends the program with code 0). While a name is stored, a second timing
// option of the same command line is ignored: the first one given runs.
void timedemo_cmdline(const char *level_name);
void frameratetest_cmdline(const char *level_name);
// Queues the level (no save) and starts a timing run: the level-loading state next.
void timedemo_start(const char *level_filename);
// The frame of every state while the timing mode is 1.
void timedemo_do_frame(int state);
// One measured frame: the world step, then the local player's view.
void timedemo_frame();
// Appends a line to "timedemo.txt" (CR LF line ends), after a line with the local
// date and time, except for the lines of a frame-rate test after its first point.
void timedemo_log(const char *text);
// Back to the state before any command line (tests).
void timedemo_reset();
