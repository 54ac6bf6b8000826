#pragma once
// The game's sound front end: 2D and positional sounds the game addresses by
// handle (30 slots, handle = slot | serial << 8), looping ambient emitters at
// fixed points (25), four volume classes, the listener, and one music stream;
// and the game's sound tables: "sounds.tbl" (entry i is sound index i) and the
// foley groups of "foley.tbl".
//
// While sound is off, the operations that load, play, move or query sounds and
// emitters fail at once; music, pause, stop-all and the per-frame step go to
// the library, which does nothing while it is not started.
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"
#include "ksdk/sound/sound.h"

class TableParser;
struct OsWindow;

constexpr int SND_INSTANCES = 30;
constexpr int SND_EMITTERS = 25;
constexpr int SND_CLASSES = 4;
// Emitters quieter than this are silent.
constexpr float SND_EMITTER_AUDIBLE = 0.1f;

int snd_init(OsWindow *window, int sample_rate, int bits, int channels, bool want_3d, bool want_a3d_in_place,
	     bool want_a3d_device, bool eax);
void snd_close();
bool snd_is_enabled();
void snd_set_enabled(bool on);
int snd_load(const char *name, float min_distance, float volume, float rolloff);
int snd_load_if_enabled(const char *name, float min_distance, float volume, float rolloff);
int snd_page_in(int sound);
int snd_play(int sound, int volume_class, float pan, float volume);
int snd_play_2d_only(int sound, int volume_class, float pan, float volume);
int snd_play_3d(int sound, const Vector3 &pos, float volume, const Vector3 &unused, int volume_class);
// As snd_play_3d, but the sound plays on until it is stopped.
int snd_play_3d_looping(int sound, const Vector3 &pos, float volume, int volume_class);
void snd_update_3d(int handle, const Vector3 &pos, const Vector3 &unused, float volume);
void snd_set_volume_pan(int handle, float volume, float pan);
void snd_calc_3d(int sound, const Vector3 &pos, float *pan, float *volume, float base_volume);
void snd_stop(int handle);
bool snd_is_playing(int handle);
void snd_stop_all();
void snd_pause_all(bool pause, int unused);
// The per-frame step: advances every fade.
void snd_resume_all();
void snd_set_class_volume(int volume_class, float volume);
float snd_get_class_volume(int volume_class);
void snd_set_listener(const Vector3 *pos, const Vector3 *vel, const Matrix3 *orient);
float snd_get_duration(int sound);
float snd_get_max_distance(int sound);
int snd_get_sound_count();
int snd_emitter_create(int sound, const Vector3 &pos, float volume);
void snd_emitter_set_volume(int emitter, float volume);
void snd_emitter_set_position(int emitter, const Vector3 &pos);
// The emitter's library channel (-1 silent), for tests.
int snd_emitter_channel(int emitter);
// The library channel of a handle (-1 for an invalid one), for tests.
int snd_channel_of(int handle);

// Music: one stream at a time. 0, or -1 when the file does not register or
// load (after asking for the second disc at most once, and only with a game
// disc) or its volume is too low to play.
int music_play(const char *filename, float volume);
int snd_play_stream(const char *filename, float volume);
bool music_is_playing();
void music_stop();
void music_stop_immediate();
void music_fade_out(int ms);
void snd_set_music_volume(float volume);
// The sound index of the music that plays, or -1.
int music_get_current();
// The volume class that music_play uses for the next file.
void music_set_class(int volume_class);

void snd_mark_level_sounds();
void snd_level_unload(bool keep_data);

// The console word that switches sound on or off (arguments true, false, or
// none to toggle).
void snd_cmd_enable();

// The tables.
constexpr int SOUNDS_TBL_MAX = 2048;
constexpr int FOLEY_MAX_GROUPS = 640;
constexpr int FOLEY_NAME_SIZE = 32;

void gamesound_init();
int gamesound_read_sounds_tbl();
int gamesound_parse_sound_ref(TableParser &tp);
void foley_read_tbl();
int foley_find(const char *name);
int foley_get_sound(int group, int member);
int foley_get_random_sound(int group);
// A random member of the group played at a point, or in the head: the
// handle, or -1 for no group or when the member does not start.
int foley_play_3d(int group, const Vector3 &pos, float volume = 1.0f, int volume_class = 0);
int foley_play(int group, int volume_class = 0, float pan = 0.0f, float volume = 1.0f);
int foley_get_count(int group);
int foley_get_material(int group);
const int *foley_get_sounds(int group);
void foley_page_in(int group);
int foley_group_count();
// Every group freed (at exit, and before a table is read again).
void foley_free_all();
