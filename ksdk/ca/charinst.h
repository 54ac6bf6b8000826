#pragma once
// Character instances: one animated copy of a base character. It plays up to 16
// animations of its character's list, keeps the looping states in step on one
// common phase, lets one one-shot action lead, blends every playing animation
// into each bone's pose (cached per bone behind a stamp), applies orientation
// overrides and reports named triggers.
#include <cstdint>

#include "ksdk/ca/anim.h"
#include "ksdk/ca/character.h"
#include "ksdk/math/matrix.h"

constexpr int CHARINST_MAX_PLAYING = 16;

struct CharPlaying {
	int anim;     // index in the base character's animation list
	int time;     // ticks
	float weight; // 0: removed at the next update
};

struct CharBoneOverride {
	int16_t pose_stamp;
	int16_t skin_stamp;
	Matrix3 orient; // target orientation in model space
	uint8_t active;
	float factor; // how far the bone turns to the target
};

struct CharacterInstance {
	Matrix43 current[CHARACTER_MAX_BONES]; // each bone in model space
	// Each bone's base transform followed by its current one.
	Matrix43 skin[CHARACTER_MAX_BONES];
	uint8_t skin_toggle;
	int playing_count;
	CharPlaying playing[CHARINST_MAX_PLAYING];
	CharBoneOverride overrides[CHARACTER_MAX_BONES];
	int16_t stamp;
	int held_action;  // slot index; -1 none
	int lead_action;  // slot index; -1 none
	float phase;      // common phase of the looping states, 0 .. 1
	uint8_t trigger_flags[ANIM_MAX_TRIGGERS];
	int trigger_anim; // slot index of the state whose triggers are watched
	uint8_t frozen;
	BaseCharacter *base;
	CharacterInstance *next, *prev;

	// The bone's blended model-space pose (charinst_get_node_pose).
	Matrix43 get_bone_pose(int bone);
	// The animation the instance rests in: the held action (playing or
	// frozen on its last frame), -1 when it holds none.
	int current_state() const;
};

// A new instance on the base character, linked at the end of the global list.
CharacterInstance *charinst_create(BaseCharacter *base);
// Stops everything, unlinks and frees it.
void charinst_destroy(CharacterInstance *inst);
// Destroys every listed instance.
void charinst_free_all();
int charinst_count();

// The slot playing animation anim, or a new one (time 0, weight 0); -1 when the
// animation's data cannot be loaded or 16 are playing.
int charinst_start(CharacterInstance *inst, int anim);
void charinst_stop(CharacterInstance *inst, int anim);
// Plays (or fades, or with 0 stops) a looping state.
void charinst_set_weight(CharacterInstance *inst, int anim, float weight);
// Starts a one-shot action from its start; with hold it stays on its last frame.
void charinst_play_action(CharacterInstance *inst, int anim, float weight, bool hold);
void charinst_fade_out(CharacterInstance *inst, int anim);
void charinst_stop_all_states(CharacterInstance *inst);
void charinst_stop_all_actions(CharacterInstance *inst);
// Seconds.
float charinst_time_left(const CharacterInstance *inst, int anim);
float charinst_anim_length(const CharacterInstance *inst, int anim);
// True once per firing of the watched state's trigger of that name (exact).
bool charinst_check_trigger(CharacterInstance *inst, const char *name);
// Turns node's bone (a tag or dummy: its parent's) towards orient, and chain
// more bones up the hierarchy, each by falloff times the one below.
void charinst_set_override(CharacterInstance *inst, int node, const Matrix3 &orient, int chain, float falloff);

// Advances by dt seconds.
void charinst_update(CharacterInstance *inst, float dt);
// Model-space transform of a node (bones, tags, skin dummies); the identity
// for a node that does not exist.
void charinst_get_node_pose(CharacterInstance *inst, int node, Matrix43 *out);
// Every bone posed and the skin transforms refreshed.
void charinst_update_skin(CharacterInstance *inst);

// Where morphed skin positions are built: room for the largest skin batch.
Vector3 *charinst_morph_scratch();
