#include "ksdk/input/key.h"

#include <mutex>

#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_window.h"

namespace {

constexpr int KEY_COUNT = 256;
// The left Shift scan code with the E0 prefix: a fake Shift some keyboards
// send around other keys; never typed.
constexpr int KEY_FAKE_SHIFT = 170;

struct KeyState {
	uint8_t state[KEY_COUNT];
	uint32_t down_time[KEY_COUNT];
	uint32_t total_down[KEY_COUNT];
	uint32_t last_query[KEY_COUNT];
	int down_count[KEY_COUNT];
	int up_count[KEY_COUNT];
};

KeyState keys;
uint16_t queue[KEY_QUEUE_SLOTS];
int queue_head = 0; // next write
int queue_tail = 0; // next read
std::mutex key_lock;

bool initialised = false;
int layout_setting = 0;
bool numlock_handling = false;
bool fold_right = false;
bool key_repeat = true;
bool numlock_was_on = false;
bool debug_keys = false;

// The characters the US layout prints on each set-1 key, plain and shifted;
// 255 for none.
struct AsciiTables {
	uint8_t plain[128];
	uint8_t shifted[128];
	constexpr AsciiTables() : plain(), shifted()
	{
		for (int i = 0; i < 128; i++)
			plain[i] = shifted[i] = 255;
		place(2, "1234567890-=", "!@#$%^&*()_+");
		place(16, "qwertyuiop[]", "QWERTYUIOP{}");
		place(30, "asdfghjkl;'`", "ASDFGHJKL:\"~");
		place(43, "\\zxcvbnm,./", "|ZXCVBNM<>?");
		plain[55] = '*';
		plain[57] = shifted[57] = ' ';
	}
	constexpr void place(int first, const char *p, const char *s)
	{
		for (int i = 0; p[i]; i++) {
			plain[first + i] = (uint8_t)p[i];
			shifted[first + i] = (uint8_t)s[i];
		}
	}
};
constexpr AsciiTables ascii;

uint32_t now_ms()
{
	return (uint32_t)timer_get(1000);
}

bool valid_code(int code)
{
	return code >= 0 && code < KEY_COUNT;
}

// Call with the lock held.
void reset_key(int code, uint32_t now)
{
	keys.state[code] = 0;
	keys.down_time[code] = now;
	keys.last_query[code] = now;
	keys.total_down[code] = 0;
	keys.down_count[code] = 0;
	keys.up_count[code] = 0;
}

// Call with the lock held.
int modifiers_held()
{
	int bits = 0;
	if (keys.state[KEY_LSHIFT] || keys.state[KEY_RSHIFT])
		bits |= KEY_SHIFTED;
	if (keys.state[KEY_LALT] || keys.state[KEY_RALT])
		bits |= KEY_ALTED;
	if (keys.state[KEY_LCTRL] || keys.state[KEY_RCTRL])
		bits |= KEY_CTRLED;
	if (debug_keys && keys.state[KEY_CONSOLE])
		bits |= KEY_DEBUGGED;
	return bits;
}

// Call with the lock held. A full queue drops the code.
void queue_add(int code)
{
	int next = (queue_head + 1) % KEY_QUEUE_SLOTS;
	if (next == queue_tail)
		return;
	queue[queue_head] = (uint16_t)code;
	queue_head = next;
}

int fold(int code)
{
	if (!fold_right)
		return code;
	if (code == KEY_RSHIFT)
		return KEY_LSHIFT;
	if (code == KEY_RALT)
		return KEY_LALT;
	return code;
}

} // namespace

void key_init(int layout, bool numlock, bool fold_right_modifiers)
{
	if (initialised)
		return;
	layout_setting = layout;
	fold_right = fold_right_modifiers;
	key_repeat = true;
	key_flush();
	// The game switched NumLock off on systems whose keypad otherwise typed
	// digits into the game; the keyboard's lock state is the desktop's here,
	// so the handling stays off, as it did on every modern system.
	(void)numlock;
	numlock_handling = false;
	numlock_was_on = false;
	os_add_message_handler(key_message_handler);
	plat_atexit(key_shutdown);
	initialised = true;
}

void key_shutdown()
{
	if (!initialised)
		return;
	if (numlock_was_on)
		key_numlock_on();
	// Nothing typed before the stop is read after it.
	key_flush();
	initialised = false;
}

void key_message_handler(const OsMessage &m)
{
	switch (m.type) {
	case PlatEventType::FocusGained:
	case PlatEventType::FocusLost:
		// No key stays held across a switch to another application.
		key_flush();
		break;
	case PlatEventType::KeyDown:
		key_on_keydown(m.scan, m.extended, m.age_ms);
		break;
	case PlatEventType::KeyUp:
		key_on_keyup(m.scan, m.extended, m.age_ms);
		break;
	default:
		break;
	}
}

void key_on_keydown(int scan, bool extended, uint32_t age_ms)
{
	int code = fold((scan & 0x7f) + (extended ? 128 : 0));
	// PrintScreen is marked, press and release together, when it is let go,
	// so that it acts once whether or not the system reports its press.
	if (code == KEY_PRINTSCREEN)
		return;
	key_mark(code, true, age_ms);
}

void key_on_keyup(int scan, bool extended, uint32_t age_ms)
{
	int code = fold((scan & 0x7f) + (extended ? 128 : 0));
	if (code == KEY_PRINTSCREEN)
		key_mark(code, true, age_ms);
	key_mark(code, false, age_ms);
}

void key_mark(int code, bool down, uint32_t age_ms)
{
	code = key_remap_layout(code);
	if (!valid_code(code))
		return;
	if (code == KEY_NUMLOCK && numlock_handling)
		key_numlock_off();
	if (!initialised)
		return;
	std::lock_guard<std::mutex> hold(key_lock);
	uint32_t t = now_ms() - age_ms;
	if (!down) {
		keys.up_count[code]++;
		keys.state[code] = 0;
		if (t < keys.down_time[code])
			keys.total_down[code] = 0;
		else
			keys.total_down[code] += t - keys.down_time[code];
		return;
	}
	if (!keys.state[code]) {
		keys.down_time[code] = t;
		keys.down_count[code]++;
		keys.state[code] = 1;
	} else if (!key_repeat || code == KEY_ESC) {
		// A held key repeats in the queue, except Escape, which must not
		// close one menu after another.
		return;
	}
	if (code == KEY_FAKE_SHIFT)
		return;
	queue_add(code | modifiers_held());
}

int key_inkey()
{
	std::lock_guard<std::mutex> hold(key_lock);
	if (queue_head == queue_tail)
		return 0;
	int code = queue[queue_tail];
	queue_tail = (queue_tail + 1) % KEY_QUEUE_SLOTS;
	return code;
}

bool key_pending()
{
	os_poll();
	std::lock_guard<std::mutex> hold(key_lock);
	return queue_head != queue_tail;
}

int key_getch()
{
	for (;;) {
		if (key_pending())
			return key_inkey();
		if (os_quit_requested())
			return 0;
		os_sleep(1);
	}
}

void key_put(int code)
{
	std::lock_guard<std::mutex> hold(key_lock);
	// A write into a full queue would make it read as empty and lose every
	// code in it; the code is dropped instead.
	queue_add(code);
}

void key_flush()
{
	std::lock_guard<std::mutex> hold(key_lock);
	queue_head = queue_tail = 0;
	uint32_t now = now_ms();
	for (int i = 0; i < KEY_COUNT; i++)
		reset_key(i, now);
}

void key_clear(int code)
{
	if (!valid_code(code))
		return;
	std::lock_guard<std::mutex> hold(key_lock);
	reset_key(code, now_ms());
}

bool key_is_down(int code)
{
	if (!initialised || !valid_code(code))
		return false;
	return keys.state[code] != 0;
}

int key_down_count(int code)
{
	if (!initialised || !valid_code(code))
		return 0;
	std::lock_guard<std::mutex> hold(key_lock);
	int n = keys.down_count[code];
	keys.down_count[code] = 0;
	return n;
}

int key_up_count(int code)
{
	if (!initialised || !valid_code(code))
		return 0;
	std::lock_guard<std::mutex> hold(key_lock);
	int n = keys.up_count[code];
	keys.up_count[code] = 0;
	return n;
}

float key_down_time(int code)
{
	if (!initialised || !valid_code(code))
		return 0.0f;
	std::lock_guard<std::mutex> hold(key_lock);
	uint32_t now = now_ms();
	uint32_t interval = now - keys.last_query[code];
	keys.last_query[code] = now;
	if (interval <= 1) {
		keys.down_time[code] = now;
		return keys.state[code] ? 1.0f : 0.0f;
	}
	float r;
	if (keys.state[code]) {
		r = (float)(now - keys.down_time[code]) / (float)interval;
		keys.down_time[code] = now;
	} else {
		r = (float)keys.total_down[code] / (float)interval;
		keys.total_down[code] = 0;
	}
	// Presses that ended before a key went down again are counted in a later
	// interval; the share of one interval never exceeds all of it.
	return r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
}

int key_to_ascii(int queued_code)
{
	if (!initialised)
		return 255;
	int low = queued_code & 0xff;
	if (low >= 127)
		return 255;
	return (queued_code & KEY_SHIFTED) ? ascii.shifted[low] : ascii.plain[low];
}

int key_get_modifiers()
{
	std::lock_guard<std::mutex> hold(key_lock);
	return modifiers_held();
}

bool key_is_modifier(int code)
{
	return code == KEY_LCTRL || code == KEY_CONSOLE || code == KEY_LSHIFT || code == KEY_RSHIFT ||
	       code == KEY_LALT || code == KEY_RCTRL || code == KEY_RALT;
}

void key_debug_on()
{
	debug_keys = true;
}

void key_debug_off()
{
	debug_keys = false;
}

bool key_numlock_is_on()
{
	return plat_numlock_is_on();
}

void key_numlock_on()
{
	plat_numlock_set(true);
}

void key_numlock_off()
{
	plat_numlock_set(false);
}

int key_remap_layout(int code)
{
	switch (layout_setting) {
	case 1:
		return code == 86 ? 43 : code;
	case 2:
		switch (code) {
		case 16: return 30;
		case 30: return 16;
		case 17: return 44;
		case 44: return 17;
		case 39: return 50;
		case 50: return 51;
		case 51: return 39;
		default: return code;
		}
	case 3:
		if (code == 21)
			return 44;
		if (code == 44)
			return 21;
		return code;
	case 4:
		return code == 0 ? 30 : code;
	default:
		return code;
	}
}
