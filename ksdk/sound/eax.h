#pragma once
// Room reverberation (the listener's acoustic environment, by name) and the
// two stand-in device options that have no counterpart here.
//
// The environment names choose the reverb presets one to one; the room level
// is the reverb's overall level, which menus silence (pause) and restore.
#include "platform/plat_sound.h"

constexpr int EAX_ENVIRONMENTS = 26;
// The environment names, index = environment number.
extern const char *const eax_environment_names[EAX_ENVIRONMENTS];

// Starts the reverb when the driver was asked for it: 0, or -1 (the driver's
// wish is cleared) when the output has no effects.
int eax_init();
void eax_off();
bool eax_is_on();
// "" stands for "generic" and applies even while paused; another name does
// nothing while paused (0). -1 for an unknown name or when the reverb is off.
int eax_set_environment(const char *name);
int eax_set_environment_index(int index);
// The current environment number (the last one named), -1 before any.
int eax_get_environment();
void eax_set_environment_if_enabled(const char *name);
void eax_pause();
void eax_resume();
bool eax_is_paused();
// Switches the reverb on or off and stores the choice as the setting "EAX".
void eax_enable(bool on);
// The 14 listener values, one a line. 1, or 0 when the file does not open
// (load: or when the reverb is off).
int eax_save_settings(const char *path);
int eax_load_settings(const char *path);
// The listener values now in effect.
const PlatSndReverb &eax_listener();
// Takes one playing sound (a channel handle) out of the room's reverb.
void eax_mute_buffer_room(int handle);

// Console words (their handlers; each acts in run mode).
void eax_cmd_paused();
void eax_cmd_init();
void eax_cmd_off();
void eax_cmd_environment();
void eax_cmd_environment_name();
// The environment word's work for one argument.
void eax_console_set_environment(const char *name);

// The third-party positional audio device, as the device itself or as the
// maker of the plain device: not present on this system, so both fail.
int ds_init_a3d_in_place();
int a3d_init(struct OsWindow *window);
void a3d_close();
