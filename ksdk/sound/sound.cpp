#include "ksdk/sound/sound.h"

namespace {
bool enabled = false;
int music_class = 1;
} // namespace

int snd_init(OsWindow *, int, int, int, bool, bool, bool, bool)
{
	enabled = false;
	return -1;
}

void snd_close()
{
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

void eax_set_environment_if_enabled(const char *)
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
