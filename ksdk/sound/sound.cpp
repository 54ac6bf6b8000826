#include "ksdk/sound/sound.h"

#include "ksdk/sound/ds.h"

namespace {
bool enabled = false;
int music_class = 1;
} // namespace

int snd_init(OsWindow *window, int sample_rate, int bits, int channels, bool opt1, bool opt2, bool opt3, bool eax)
{
	// The wish for the third-party device comes first; it is never here.
	if (opt3 && a3d_init(window) == 0) {
		enabled = false;
		return -1;
	}
	enabled = ds_init(window, sample_rate, bits, channels, opt1, opt2, eax) == 0;
	return enabled ? 0 : -1;
}

void snd_close()
{
	ds_close();
	enabled = false;
}

bool snd_enabled()
{
	return enabled;
}

void snd_pause_all(bool, int)
{
}

void snd_resume_all()
{
}

int snd_play(int, int, float, float)
{
	return -1;
}

void snd_stop(int)
{
}

void snd_stop_all()
{
}

void snd_read_sound_list()
{
}

void snd_set_listener(const Vector3 *, const Vector3 *, const Matrix3 *)
{
}

void gamesound_init()
{
}

int music_play(const char *, float)
{
	return -1;
}

void music_fade_out(int)
{
}

int music_get_current()
{
	return -1;
}

void music_set_class(int volume_class)
{
	music_class = volume_class;
}

void snd_movie_start(int, int)
{
}

void snd_movie_queue(const int16_t *, int)
{
}

void snd_movie_stop()
{
}
