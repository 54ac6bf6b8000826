/*
 * Reads the level's lights in two file layouts, creates an engine light for them and runs their
 * blinking. A LevelLight holds the settings and the blink state, and its engine_light is the
 * handle of the light that is drawn, or -1 for none. level_read_lights fills the records and calls
 * level_light_make_engine_light, which sets the starting phase that level_light_update_flicker
 * then advances. Kept lights belong to level_globals.lights until level_lights_free_all deletes
 * them.
 */
#include "gamesrc/level/level_light.h"

#include <cmath>

#include "g_solid/light.h"
#include "gamesrc/level/level.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/kstring.h"

namespace {

constexpr float DEG_TO_RAD = 3.14159265358979f / 180.0f;

// The smallest record a light chunk can hold, in each layout (empty strings).
constexpr int LIGHT_RECORD_MIN_BYTES = 4 + 2 + 12 + 36 + 2 + 1 + 4 + 4 + 4 + 8;
// The sums are 77 bytes for the newer layout and 44 for the old one.
constexpr int OLD_LIGHT_RECORD_MIN_BYTES = 4 + 2 + 12 + 2 + 2 + 1 + 2 + 2 + 4 + 12 + 1;

float random_period(float time, float variance)
{
	// Spreads the period evenly around the time: time 2, variance 0.5 and a random value of 0.75
	// give 2.25. A variance larger than the time could give a negative period, which the minimum
	// prevents.
	float p = time - variance + 2.0f * math_rand_float() * variance;
	return p < LEVEL_LIGHT_MIN_PERIOD ? LEVEL_LIGHT_MIN_PERIOD : p;
}

// The handle must not be -1; the callers check it first.
void set_colour(LevelLight *l, float intensity)
{
	light_set_color(l->engine_light, intensity, l->red, l->green, l->blue);
}

void read_colour(DataStream *s, LevelLight *l)
{
	Color c;
	s->read_color(&c, 0, Color(255, 255, 255, 255));
	// Scales bytes to the range 0 to 1, so 51 becomes 0.2.
	l->red = c.r / 255.0f;
	l->green = c.g / 255.0f;
	l->blue = c.b / 255.0f;
}

String scratch;

// The layout of files before version 67.
void read_old_record(DataStream *s, LevelLight *l)
{
	l->uid = s->read_int(0, -1);
	s->read_string_versioned(&scratch, 0, ""); // class name
	s->read_vector(&l->pos, 0, Vector3{0, 0, 0});
	s->read_string_versioned(&l->script_name, 0, "");
	s->read_string_versioned(&scratch, 0, ""); // legacy text
	s->read_bool(0, true);                       // editor-hidden
	s->read_string_versioned(&scratch, 0, "");
	// Only the word "Off", in any case, gives a dark light; any other text counts as on.
	l->mode = cstr_compare_nocase(scratch.c_str(), "Off") == 0 ? LEVEL_LIGHT_STEADY_OFF : LEVEL_LIGHT_STEADY_ON;
	s->read_string_versioned(&scratch, 0, "");
	l->type = LEVEL_LIGHT_POINT;
	read_colour(s, l);
	l->on_intensity = s->read_float(0, 1.0f);
	float start = s->read_float(0, 0.0f);
	float end = s->read_float(0, 0.0f);
	// The file holds two distances. A start of 10 and an end of 25 are kept as radius 10 and
	// old_range 15.
	l->radius = start;
	l->old_range = end - start;
	l->shadow1 = s->read_bool(0, true);
	l->flag_a = s->read_bool(51, false);
}

void read_record(DataStream *s, LevelLight *l)
{
	const int v = s->version();
	l->uid = s->read_int(0, -1);
	s->read_string_versioned(&scratch, 0, ""); // class name
	s->read_vector(&l->pos, 0, Vector3{0, 0, 0});
	s->read_matrix(&l->orient, 0, Matrix3({0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
	s->read_string_versioned(&l->script_name, 0, "");
	s->read_bool(0, true); // editor-hidden
	// Older files keep type and mode as two whole numbers; from version 98 a single word packs
	// them together with the switches.
	if (v < 98) {
		l->type = s->read_int(0, LEVEL_LIGHT_POINT);
		l->mode = s->read_int(0, LEVEL_LIGHT_STEADY_ON);
	} else {
		level_light_unpack_flags(l, s->read_uint(0, 0));
	}
	read_colour(s, l);
	l->radius = s->read_float(0, 0.0f);
	// Before version 120 the radius is stored in two parts that are added: 10 and 5 make 15.
	if (v < 120)
		l->radius += s->read_float(0, 0.0f);
	l->spot_angle = s->read_float(0, 0.0f);
	l->spot_angle_extra = s->read_float(0, 0.0f);
	l->spot_value = s->read_float(120, 0.0f);
	l->falloff = s->read_int(121, 0);
	l->tube_length = s->read_float(74, 0.0f);
	if (v < 98) {
		l->on_intensity = s->read_float(0, 1.0f);
		// The second colour replaces the one read above, which still had to be read to keep the
		// stream in step.
		read_colour(s, l);
		l->shadow1 = s->read_bool(0, true);
		l->flag_a = s->read_bool(0, true);
	} else {
		l->on_intensity = s->read_float(0, 1.0f);
		l->on_time = s->read_float(0, 0.0f);
		l->on_time_variance = s->read_float(0, 0.0f);
		l->off_intensity = s->read_float(0, 0.0f);
		l->off_time = s->read_float(0, 0.0f);
		l->off_time_variance = s->read_float(0, 0.0f);
	}
	// This comes last so that it overrides the on bit that files of versions 98 to 105 unpack from
	// the flags word.
	if (v < 106)
		l->on = 1;
}

} // namespace

// As an example, 0x212C sets shadow1, on and shadow2, and gives type 2 and mode 1.
void level_light_unpack_flags(LevelLight *l, uint32_t flags)
{
	l->flag_a = (flags & 0x1) != 0;
	l->fade = (flags & 0x2) != 0;
	l->shadow1 = (flags & 0x4) != 0;
	l->on = (flags & 0x8) != 0;
	l->type = (int)((flags >> 4) & 0xf);
	l->mode = (int)((flags >> 8) & 0xf);
	l->shadow2 = (flags & 0x2000) != 0;
}

bool level_read_lights(DataStream *s, int kind)
{
	int count = s->read_int(0, 0);
	// A negative count reads as an empty chunk and still returns true.
	if (count < 0)
		count = 0;
	const bool old = s->version() < 67;
	if ((int64_t)count * (old ? OLD_LIGHT_RECORD_MIN_BYTES : LIGHT_RECORD_MIN_BYTES) > s->remaining())
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		LevelLight scratch_light;
		// Any kind but 0 reads into a local record, which moves the stream on but leaves nothing
		// in the level's list.
		LevelLight *l = kind == 0 ? new LevelLight : &scratch_light;
		if (old)
			read_old_record(s, l);
		else
			read_record(s, l);
		if (kind == 0) {
			l->keep = 1;
			// Whatever the file says, a kept light has this switch off before its engine light is
			// made.
			l->flag_a = 0;
		}
		// This must be -1 before the call below, which would release any other value as an
		// existing light.
		l->engine_light = -1;
		// Old layouts make their light whatever the chunk and the setting.
		if (old || (kind == 0 && light_enabled()))
			level_light_make_engine_light(l);
		if (kind == 0 && l->keep && s->error() == 0)
			level_globals.lights.add(l);
		else if (kind == 0)
			delete l;
	}
	return true;
}

bool level_read_lights_chunk(DataStream *s)
{
	return level_read_lights(s, 0);
}

bool level_read_lights_dropped_chunk(DataStream *s)
{
	return level_read_lights(s, 1);
}

void level_light_make_engine_light(LevelLight *l)
{
	// Calling this again for the same light replaces its engine light, so changed settings can be
	// applied this way.
	if (l->engine_light != -1) {
		light_release(l->engine_light);
		l->engine_light = -1;
	}
	// A mode not listed below keeps this full intensity.
	float intensity = 1.0f;
	switch (l->mode) {
	case LEVEL_LIGHT_STEADY_OFF:
		intensity = l->off_intensity;
		l->lit = 0;
		break;
	case LEVEL_LIGHT_STEADY_ON:
		intensity = l->on_intensity;
		l->lit = 1;
		break;
	case LEVEL_LIGHT_BLINK_OFF:
		intensity = l->off_intensity;
		l->lit = 0;
		l->period = random_period(l->off_time, l->off_time_variance);
		break;
	case LEVEL_LIGHT_BLINK_ON:
		intensity = l->on_intensity;
		l->lit = 1;
		l->period = random_period(l->on_time, l->on_time_variance);
		break;
	default:
		break;
	}
	// shadow2 wins when both switches are set.
	const int shadow = l->shadow2 ? 2 : l->shadow1 ? 1 : 0;
	switch (l->type) {
	case LEVEL_LIGHT_POINT:
		l->engine_light = light_create_point(&l->pos, l->radius, intensity, l->red, l->green, l->blue, l->flag_a,
						     shadow, l->falloff);
		break;
	case LEVEL_LIGHT_SPOT:
		// The second angle is the sum of the two: 30 and an extra 10 give 30 and 40 degrees,
		// passed on in radians.
		l->engine_light = light_create_spot(&l->pos, &l->orient.fvec, l->spot_angle * DEG_TO_RAD,
						    (l->spot_angle + l->spot_angle_extra) * DEG_TO_RAD, l->radius,
						    intensity, l->red, l->green, l->blue, l->flag_a, shadow,
						    l->spot_value, l->falloff, 0);
		break;
	case LEVEL_LIGHT_TUBE: {
		// The tube is centred on the position and runs along the right axis: length 4 at the
		// origin gives ends at x = 2 and x = -2.
		const float h = l->tube_length * 0.5f;
		const Vector3 v = {l->orient.rvec.x * h, l->orient.rvec.y * h, l->orient.rvec.z * h};
		const Vector3 a = {l->pos.x + v.x, l->pos.y + v.y, l->pos.z + v.z};
		const Vector3 b = {l->pos.x - v.x, l->pos.y - v.y, l->pos.z - v.z};
		l->engine_light = light_create_tube(&a, &b, l->radius, intensity, l->red, l->green, l->blue, l->flag_a,
						    shadow, l->falloff);
		break;
	}
	default:
		break;
	}
	l->timer = 0.0f;
	// An unknown type creates no light and leaves the handle at -1.
	if (l->engine_light != -1)
		light_set_on(l->engine_light, l->on);
}

void level_light_update_flicker(LevelLight *l, float dt)
{
	// A light that is switched off keeps its timer and phase and carries on from there when
	// switched on again.
	if (l->mode == LEVEL_LIGHT_STEADY_OFF || l->mode == LEVEL_LIGHT_STEADY_ON || !l->on)
		return;
	l->timer += dt;
	if (l->timer < l->period) {
		if (l->fade && l->engine_light != -1) {
			const float t = l->timer / l->period;
			const float span = l->on_intensity - l->off_intensity;
			// With intensities 1 and 0.2, a period of 2 and a timer of 0.5, a lit light has faded
			// to 0.8 and an unlit one has risen to 0.4.
			set_colour(l, l->lit ? l->on_intensity - span * t : l->off_intensity + span * t);
		}
		return;
	}
	// Time beyond the period is dropped, so one call changes the phase at most once, however long
	// the frame.
	l->timer = 0.0f;
	l->lit = !l->lit;
	if (l->lit) {
		l->period = random_period(l->on_time, l->on_time_variance);
		if (l->engine_light != -1)
			set_colour(l, l->on_intensity);
	} else {
		l->period = random_period(l->off_time, l->off_time_variance);
		if (l->engine_light != -1)
			set_colour(l, l->off_intensity);
	}
}

void level_light_set_on(LevelLight *l, bool on)
{
	if (l->engine_light != -1)
		light_set_on(l->engine_light, on ? 1 : 0);
	// Stored even without an engine light, because the blinking and a later
	// level_light_make_engine_light both read it.
	l->on = on ? 1 : 0;
}

LevelLight *level_find_light_by_uid(int uid)
{
	PtrArray &lights = level_globals.lights;
	for (int i = 0; i < lights.count; i++) {
		LevelLight *l = static_cast<LevelLight *>(lights.at(i));
		if (l->uid == uid)
			return l;
	}
	return nullptr;
}

int level_light_engine_handle_by_uid(int uid)
{
	LevelLight *l = level_find_light_by_uid(uid);
	// A result of -1 means either that no light has the uid or that the light has no engine light.
	return l ? l->engine_light : -1;
}

// Pointers obtained from level_find_light_by_uid are invalid after this.
void level_lights_free_all()
{
	PtrArray &lights = level_globals.lights;
	for (int i = 0; i < lights.count; i++)
		delete static_cast<LevelLight *>(lights.at(i));
	lights.free();
}
