#pragma once
// Sound output, our layer over OpenAL Soft: one output device with one
// context, sample buffers, voices (sources) that play a buffer or a queue of
// buffers, the listener, one reverb slot, and the periodic timer that refills
// streamed sounds.
//
// The sound code above works in the units of the driver it was designed for:
// volumes and pans in hundredths of a decibel, positions in the game's
// left-handed frame (y up, z forward). They stay exact up to here and are
// converted only at the OpenAL call: a gain is 10^(mB / 2000) (-10000 and
// below is silence), a pan becomes a position on the unit arc in front of the
// listener, and z is negated on every position, velocity and orientation.
//
// Two kinds of device: the default output device, and, for tests, a loopback
// device that renders only when asked (plat_snd_render), so a test reads the
// samples it would hear.
//
// Main thread, except that the refill timer's callback may queue buffers on
// voices (the queue calls and plat_snd_voice_state are safe from it).
#include <cstdint>

// Opens the output device (the loopback one when plat_snd_use_loopback asked
// for it) with a 44100 Hz stereo mix, or the given rate when rate > 0. False
// when no device opens; the first time the default device does not open,
// "no sound device: running silent" goes to standard error, in place of the
// reports of OpenAL Soft and ALSA, which are kept off it while the device
// opens (ALSOFT_LOGLEVEL, when set, still turns OpenAL Soft's on). Opening an
// open layer is true and changes nothing.
bool plat_snd_open(int rate = 0);
void plat_snd_close();
bool plat_snd_is_open();
// Until changed, the next plat_snd_open makes a loopback device of rate Hz
// (float stereo, no head-related filters) instead of the default device.
void plat_snd_use_loopback(bool on, int rate = 44100);
// Loopback only: mixes frames sample frames of interleaved float stereo (left,
// right) into out. False without a loopback device.
bool plat_snd_render(float *out, int frames);

// Sample buffers: 8- or 16-bit PCM, mono or stereo, interleaved. 0 on failure.
unsigned plat_snd_buffer_create(const void *pcm, int bytes, int channels, int bits, int rate);
// Replaces the contents of a buffer that no voice holds or queues.
bool plat_snd_buffer_fill(unsigned buffer, const void *pcm, int bytes, int channels, int bits, int rate);
void plat_snd_buffer_delete(unsigned buffer);

// Voices. A voice plays one attached buffer (once or looping) or a queue of
// buffers; it is either 2D (a pan, no distance) or 3D (a position in the
// world, heard from the listener). 0 on failure.
unsigned plat_snd_voice_create();
void plat_snd_voice_delete(unsigned voice);
// Attaches a buffer (0: none, which also empties the queue). Stops the voice.
void plat_snd_voice_attach(unsigned voice, unsigned buffer);
// 2D: the voice follows the listener, pan in hundredths of a decibel
// (-10000 all left .. +10000 all right).
void plat_snd_voice_set_2d(unsigned voice, int pan_mb);
// 3D: position and velocity in the game's frame; full volume up to min,
// inverse fall-off with rolloff 2.0 beyond it, silent beyond max.
void plat_snd_voice_set_3d(unsigned voice, const float pos[3], const float vel[3], float min_dist, float max_dist);
// Volume in hundredths of a decibel (0 full, -10000 silent).
void plat_snd_voice_set_volume_mb(unsigned voice, int mb);
// Playback speed (1 = the buffer's own rate).
void plat_snd_voice_set_pitch(unsigned voice, float pitch);
float plat_snd_voice_pitch(unsigned voice);
// Plays from the current position (the start when stopped).
void plat_snd_voice_play(unsigned voice, bool looping);
void plat_snd_voice_pause(unsigned voice);
// Stops and rewinds.
void plat_snd_voice_stop(unsigned voice);
enum PlatSndState { PLAT_SND_INITIAL, PLAT_SND_PLAYING, PLAT_SND_PAUSED, PLAT_SND_STOPPED };
PlatSndState plat_snd_voice_state(unsigned voice);
// Queue: appends a buffer; takes back up to max buffers that have played (their
// names into out), returning how many.
bool plat_snd_voice_queue(unsigned voice, unsigned buffer);
int plat_snd_voice_unqueue(unsigned voice, unsigned *out, int max);
// Whether the voice feeds the reverb slot (on by default).
void plat_snd_voice_set_send(unsigned voice, bool on);

// The listener, in the game's frame: position, velocity, forward and up.
// Distances use rolloff 2.0 and Doppler factor 1.0. False when closed.
bool plat_snd_set_listener(const float pos[3], const float vel[3], const float fwd[3], const float up[3]);
// Holds every later listener and voice change until plat_snd_commit, which
// applies them together.
void plat_snd_defer();
bool plat_snd_commit();

// Reverb (one slot with a reverb effect). The parameters in the units of the
// room-acoustics interface the game was written for.
struct PlatSndReverb {
	int room = -1000;              // slot level, hundredths of a dB
	int room_hf = -100;            // hundredths of a dB
	float room_rolloff = 0.0f;
	float decay_time = 1.49f;      // seconds
	float decay_hf_ratio = 0.83f;
	int reflections = -2602;       // hundredths of a dB
	float reflections_delay = 0.007f;
	int reverb = 200;              // hundredths of a dB
	float reverb_delay = 0.011f;
	int environment = 0;
	float environment_size = 7.5f; // kept; the effect has no such setting
	float environment_diffusion = 1.0f;
	float air_absorption_hf = -5.0f; // hundredths of a dB
	int flags = 0x3f;
};
// Number of environments with a preset (0 .. this - 1).
constexpr int PLAT_SND_REVERB_PRESETS = 26;
// Makes the slot and its reverb. False when the device has no effects.
bool plat_snd_reverb_open();
void plat_snd_reverb_close();
// Loads preset index into the effect (the slot level becomes the preset's
// level) and gives its parameters. False for a bad index or when closed.
bool plat_snd_reverb_preset(int index, PlatSndReverb *out);
// Applies every parameter. False when closed.
bool plat_snd_reverb_apply(const PlatSndReverb &r);
// Only the slot level (room), hundredths of a dB.
bool plat_snd_reverb_set_room(int room_mb);
// The slot gain now in effect (0..1), for tests.
float plat_snd_reverb_slot_gain();

// Calls tick every ms milliseconds on one timer thread until stopped
// (tick null or ms 0). Restarting replaces the callback.
void plat_snd_set_timer(void (*tick)(), int ms);

// Gain of hundredths of a decibel, as applied (0 at -10000 and below).
float plat_snd_gain_of_mb(int mb);
