#pragma once
// The sound library. (Least form until the library lands: the start opens the
// driver, ksdk/sound/ds.h, and nothing else plays.)
#include <cstdint>

#include "ksdk/sound/eax.h"

struct OsWindow;
struct Vector3;
struct Matrix3;

int snd_init(OsWindow *window, int sample_rate, int bits, int channels, bool opt1, bool opt2, bool opt3, bool eax);
void snd_close();
bool snd_enabled();
void snd_pause_all(bool pause, int channels);
void snd_resume_all();
int snd_play(int sound, int volume_class, float pan, float volume);
void snd_stop(int handle);
void snd_stop_all();
void snd_read_sound_list();
void snd_set_listener(const Vector3 *pos, const Vector3 *vel, const Matrix3 *orient);

void gamesound_init();
int music_play(const char *filename, float volume);
void music_fade_out(int ms);
// The sound-table entry of the music that plays, or -1.
int music_get_current();
// The volume class that music_play uses for the next file.
void music_set_class(int volume_class);

// A movie's sound, handed over by the movie player as it decodes: a stream of
// interleaved signed 16-bit samples that plays at once (no 3D position, no
// volume class). Start gives the stream's rate and channel count; each queue
// appends frames sample frames; stop ends the stream and drops what is left.
void snd_movie_start(int sample_rate, int channels);
void snd_movie_queue(const int16_t *samples, int frames);
void snd_movie_stop();
