/*
 * Keeps the listener's reverb values in one shared state and passes changes on to the platform's
 * reverb. An environment name is looked up in the table, its index picks a preset, and the
 * preset's values become the listener state. eax_init has to succeed first, since choosing a
 * preset and loading settings both fail while the reverb is off. Pausing swaps only the room
 * level, so the rest of the preset survives until eax_resume. The console handlers wrap these same
 * functions.
 */
#include "ksdk/sound/eax.h"

#include <cstdio>

#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/registry.h"
#include "ksdk/sound/ds.h"
#include "platform/plat_fs.h"
#include "ksdk/os/kstring.h"

// The position of a name is the preset number given to plat_snd_reverb_preset, so reordering the
// table changes what a name selects: "cave" is 8.
const char *const eax_environment_names[EAX_ENVIRONMENTS] = {
	"generic",     "paddedcell", "room",  "bathroom", "livingroom",      "stoneroom", "auditorium",
	"concerthall", "cave",       "arena", "hangar",   "carpetedhallway", "hallway",   "stonecorridor",
	"alley",       "forest",     "city",  "mountains", "quarry",         "plain",     "parkinglot",
	"sewerpipe",   "underwater", "drugged", "dizzy",  "psychotic",
};

namespace {

struct EaxState {
	bool on = false;
	bool paused = false;
	// Meaningful only while paused is set: the room level eax_resume puts back.
	int saved_room = 0;
	// The last name matched, kept even while the reverb is off so that eax_cmd_init can apply it.
	int current = -1;
	PlatSndReverb listener;
};
EaxState eax;

} // namespace

int eax_init()
{
	if (eax.on)
		return 0;
	if (!ds_get_eax_wanted())
		return -1;
	if (!plat_snd_reverb_open()) {
		// Clearing the wish makes later calls stop at the test above instead of trying to open the
		// reverb again.
		ds_disable_eax();
		eax.on = false;
		return -1;
	}
	eax.on = true;
	eax.paused = false;
	// Fills the listener values at once, so pausing or saving before an environment is named has
	// real numbers to work with.
	plat_snd_reverb_preset(0, &eax.listener);
	return 0;
}

void eax_off()
{
	if (!eax.on)
		return;
	plat_snd_reverb_close();
	eax.on = false;
}

bool eax_is_on()
{
	return eax.on;
}

int eax_set_environment(const char *name)
{
	if (!name)
		return -1;
	// The empty name skips the paused test. While paused, another name returns 0 before the
	// lookup, so it is neither checked nor remembered.
	if (!name[0])
		name = "generic";
	else if (eax.paused)
		return 0;
	for (int i = 0; i < EAX_ENVIRONMENTS; i++) {
		if (cstr_compare_nocase(name, eax_environment_names[i]) == 0) {
			// Recorded before the preset is applied: with the reverb off the call returns -1, yet
			// the choice is remembered.
			eax.current = i;
			return eax_set_environment_index(i);
		}
	}
	return -1;
}

int eax_set_environment_index(int index)
{
	if (!eax.on || index < 0 || index >= EAX_ENVIRONMENTS)
		return -1;
	// The preset goes into a local first, so a failure leaves the listener values as they were.
	PlatSndReverb r;
	if (!plat_snd_reverb_preset(index, &r))
		return -1;
	eax.listener = r;
	return 0;
}

int eax_get_environment()
{
	return eax.current;
}

void eax_set_environment_if_enabled(const char *name)
{
	if (ds_get_eax_wanted())
		eax_set_environment(name);
}

void eax_pause()
{
	// The paused test matters: a second pause would save -10000 as the level to restore, and the
	// room would stay silent after eax_resume.
	if (eax.on && !eax.paused) {
		eax.saved_room = eax.listener.room;
		eax.listener.room = -10000;
		plat_snd_reverb_set_room(-10000);
		eax.paused = true;
	}
}

void eax_resume()
{
	if (eax.on && eax.paused) {
		eax.listener.room = eax.saved_room;
		plat_snd_reverb_set_room(eax.saved_room);
		eax.paused = false;
	}
}

bool eax_is_paused()
{
	return eax.paused;
}

void eax_enable(bool on)
{
	if (on) {
		// A failed start turns the choice into off, so the stored setting becomes 0 rather than 1.
		if (eax_init() != 0)
			on = false;
	} else {
		// Pausing has to come first, because eax_pause does nothing once the reverb is off.
		eax_pause();
		eax_off();
	}
	reg_write_int(nullptr, "EAX", on ? 1 : 0);
}

int eax_save_settings(const char *path)
{
	FILE *f = path ? plat_fs_open(path, "w") : nullptr;
	if (!f)
		return 0;
	// The order of these values is the file format; eax_load_settings reads them back in the same
	// order.
	const PlatSndReverb &r = eax.listener;
	fprintf(f, "%d\n%d\n%f\n%f\n%f\n%d\n%f\n%d\n%f\n%d\n%f\n%f\n%f\n%d\n", r.room, r.room_hf, r.room_rolloff,
		r.decay_time, r.decay_hf_ratio, r.reflections, r.reflections_delay, r.reverb, r.reverb_delay,
		r.environment, r.environment_size, r.environment_diffusion, r.air_absorption_hf, r.flags);
	fclose(f);
	return 1;
}

int eax_load_settings(const char *path)
{
	if (!eax.on)
		return 0;
	FILE *f = path ? plat_fs_open(path, "r") : nullptr;
	if (!f)
		return 0;
	// Reading stops at the first value that does not parse. With three good lines, room, room_hf
	// and room_rolloff change and the other eleven values stay.
	PlatSndReverb r = eax.listener;
	// A short or damaged file sets what it holds; the rest keeps its value.
	(void)(fscanf(f, "%d", &r.room) == 1 && fscanf(f, "%d", &r.room_hf) == 1 &&
	       fscanf(f, "%f", &r.room_rolloff) == 1 && fscanf(f, "%f", &r.decay_time) == 1 &&
	       fscanf(f, "%f", &r.decay_hf_ratio) == 1 && fscanf(f, "%d", &r.reflections) == 1 &&
	       fscanf(f, "%f", &r.reflections_delay) == 1 && fscanf(f, "%d", &r.reverb) == 1 &&
	       fscanf(f, "%f", &r.reverb_delay) == 1 && fscanf(f, "%d", &r.environment) == 1 &&
	       fscanf(f, "%f", &r.environment_size) == 1 && fscanf(f, "%f", &r.environment_diffusion) == 1 &&
	       fscanf(f, "%f", &r.air_absorption_hf) == 1 && fscanf(f, "%d", &r.flags) == 1);
	fclose(f);
	eax.listener = r;
	plat_snd_reverb_apply(r);
	return 1;
}

const PlatSndReverb &eax_listener()
{
	return eax.listener;
}

void eax_mute_buffer_room(int handle)
{
	DsChannelInfo c;
	// The platform call needs the voice, not the handle; a handle that no channel holds is
	// ignored.
	if (eax.on && ds_channel_info(handle, &c))
		plat_snd_voice_set_send(c.voice, false);
}

void eax_cmd_paused()
{
	if (console_mode_run)
		console_print(eax_is_paused() ? "EAX paused" : "EAX unpaused");
}

void eax_cmd_init()
{
	if (!console_mode_run)
		return;
	if (eax_init() != 0) {
		console_print("EAX failed to initialize properly");
		return;
	}
	// eax_init loads preset 0 when it starts the reverb, so the last named environment has to be
	// applied again; below 0 none was named.
	if (eax.current >= 0)
		eax_set_environment_index(eax.current);
	console_print("EAX initialized properly");
}

void eax_cmd_off()
{
	if (!console_mode_run)
		return;
	eax_off();
	console_print("EAX turned off");
}

void eax_console_set_environment(const char *name)
{
	if (eax_set_environment(name) == -1)
		console_printf("Unrecognized environment %s\n", name);
	else
		console_printf("Environement set to %s\n", name);
}

void eax_cmd_environment()
{
	if (!console_mode_run)
		return;
	console_get_arg(CONARG_WORD, false);
	eax_console_set_environment(console_arg_text);
}

void eax_cmd_environment_name()
{
	if (!console_mode_run)
		return;
	// The name comes from the listener values, not from eax.current, so it follows a loaded
	// settings file too. Such a file can hold an arbitrary number, hence the range test.
	if (!eax.on || eax.paused)
		console_print("Environment name: [none]\n");
	else if (eax.listener.environment >= 0 && eax.listener.environment < EAX_ENVIRONMENTS)
		console_printf("Environment name: %s\n", eax_environment_names[eax.listener.environment]);
	else
		console_print("Error getting environment\n");
}

int ds_init_a3d_in_place()
{
	return -1;
}

int a3d_init(OsWindow *)
{
	// On this failure snd_lib_init goes on to the plain driver.
	return -1;
}

void a3d_close()
{
}
