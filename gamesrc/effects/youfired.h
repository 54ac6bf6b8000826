#pragma once
// The muzzle emitter ring: while a character fires a flame weapon its muzzle
// shows a pair of particle emitters ("youfired" and "youfiredtoo"; the
// "_multi" pair in a multiplayer game). Sixteen slots, the oldest reused.
struct Vector3;

constexpr int YOUFIRED_SLOTS = 16;

// Start-up: every slot empty, the next slot 0.
void youfired_init();
// Level init: frees the sixteen slots.
void youfired_reset_all();
// Takes the next slot (freeing what it held) for the host's muzzle: its index.
int youfired_create(int host_handle, const Vector3 &pos, const Vector3 &dir);
// Switches the current mode's pair, when both of its emitters exist.
void youfired_set_on(int slot, bool on);
// Moves the slot (when both single-player emitters exist); the direction is
// normalised.
void youfired_set_pos(int slot, const Vector3 &pos, const Vector3 &dir);
// Turns off and deletes the slot's emitters.
void youfired_free(int slot);
// Each frame: every complete current-mode pair follows its slot and steps.
void youfired_update_all();
// The slot's emitter i (0..3: the two single-player jets, then the two
// multiplayer ones), or null.
struct ParticleEmitter;
ParticleEmitter *youfired_emitter(int slot, int i);
