#pragma once
// In-engine cutscenes: a level's sequences of shots, each seen from a placed
// camera that may fly along a four-node Bezier path and keep turning to look at
// an object, while the world goes on simulating. A Cutscene event starts one
// by uid; while it runs the in-game state draws through cutscene_do_frame; the
// end of its last shot fires every When_Cutscene_Over event and returns to
// normal play.
//
// Time runs on a fixed scale: a duration of s seconds is armed as
// round(s x 982.7238) ms on the game clock, and the flight parameter grows by
// the frame time x 0.9827238.
#include "ksdk/math/curve.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"

class DataStream;

constexpr int CUTSCENE_MAX_SHOTS = 64;
constexpr int CUTSCENE_MAX_PATH_NODES = 64;
constexpr int CUTSCENE_MAX_PATHS = 32;
constexpr float CUTSCENE_TIME_SCALE = 0.9827238f;
// The renderer's far clip while a cutscene runs.
constexpr float CUTSCENE_FAR_CLIP = 31.25f;

struct CutsceneCamera {
	int uid = -1;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

struct CutscenePathNode {
	int uid = -1;
	Vector3 pos = {0, 0, 0};
};

// A path is valid only with four found nodes; any other is a still camera.
struct CutscenePath {
	String name;
	const CutscenePathNode *nodes[4] = {nullptr, nullptr, nullptr, nullptr};
	bool valid = false;
	BezierCurve4 curve;
};

struct CutsceneShot {
	int camera_uid = -1;
	// Seconds: before the flight, of the flight, after it.
	float wait_time = 0.0f;
	float path_time = 0.0f;
	float hold_time = 0.0f;
	// -1 none.
	int look_at_uid = -1;
	// A trigger fired, an event or a mover activated when the shot starts; -1 none.
	int start_uid = -1;
	// Empty for a still camera.
	String path_name;
};

struct Cutscene {
	int uid = -1;
	int shot_count = 0;
	CutsceneShot shots[CUTSCENE_MAX_SHOTS];
	int current_shot = 0;
	// Index in the camera list; -1 before any camera was found (the player's view).
	int current_camera = -1;
	Timestamp shot_timer;
	Timestamp path_start_timer;
	Timestamp path_timer;
	const CutscenePath *path = nullptr;
	Vector3 camera_pos = {0, 0, 0};
	Matrix3 camera_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// Seconds flown along the current path.
	float path_param = 0.0f;
	bool flying = false;
	bool hide_player = false;
	float fov = 90.0f;
};

// Start-up: no cutscene runs.
void cutscene_init();
// Level initialisation: stops a running cutscene, frees cameras and cutscenes,
// no path nodes and no paths.
void cutscene_level_reset();
// Level unload: frees every camera and cutscene.
void cutscene_free_all();

// Starts the cutscene of that uid (nothing while the local player has no
// living entity; an unknown uid or one without shots only silences the world).
void cutscene_start(int uid);
// Back to first-person play; nothing when no cutscene runs.
void cutscene_stop();
bool cutscene_is_running();
// The frame of the in-game state while a cutscene runs (below: under another state).
void cutscene_do_frame(bool below);
// The timed part of a cutscene frame: the shot and path timers, the flight and
// the look-at turn (frame_seconds of frame time). Ends the cutscene after the
// last shot.
void cutscene_advance(float frame_seconds);

// The running cutscene's camera pose (out unchanged when none runs).
void cutscene_get_camera_pos(Vector3 *out);
void cutscene_get_camera_orient(Matrix3 *out);
// The running cutscene, or null.
const Cutscene *cutscene_current();

// Lookups: the first match; -1 or null when none.
int cutscene_find_path_node(int uid);
int cutscene_find_camera_index(int uid);
Cutscene *cutscene_find(int uid);
CutscenePath *cutscene_find_path(const char *name);
int cutscene_camera_count();
int cutscene_path_node_count();
int cutscene_path_count();
int cutscene_count();

// The milliseconds a shot lasts on the game clock.
int cutscene_shot_ms(const CutsceneShot &shot);
// The cutscene music of a level file ("" for none).
const char *cutscene_music_for_level(const char *level_filename);

// The level chunk readers: cameras (0x0400), path nodes (0x5000), paths
// (0x6000), cutscenes (0x4000). Records beyond a table's size are read and
// dropped; a count the payload cannot hold fails the chunk.
bool level_read_cutscene_cameras(DataStream *s);
bool level_read_cutscene_path_nodes(DataStream *s);
bool level_read_cutscene_paths(DataStream *s);
bool level_read_cutscenes(DataStream *s);
