#pragma once
// Keyboard.
//
// Key messages from the window become a state per key (held, when it went
// down, how long it was held, how often it went down and up) and a small
// queue of typed key codes with modifier bits, read by menus, the console and
// text entry. One lock guards both against the thread that hands out the
// window's messages.
//
// Key code: the PC keyboard's set-1 scan code of the key, plus 128 for the
// E0-prefixed (extended) keys; PrintScreen is 183. Queued codes add the
// modifier bits below.
#include <cstdint>

#include "ksdk/os/os.h"

constexpr int KEY_ESC = 1;
constexpr int KEY_BACKSPACE = 14;
constexpr int KEY_TAB = 15;
constexpr int KEY_ENTER = 28;
constexpr int KEY_LCTRL = 29;
constexpr int KEY_CONSOLE = 41; // the key left of 1
constexpr int KEY_LSHIFT = 42;
constexpr int KEY_RSHIFT = 54;
constexpr int KEY_LALT = 56;
constexpr int KEY_SPACE = 57;
constexpr int KEY_F1 = 59;
constexpr int KEY_RCTRL = 157;
constexpr int KEY_PRINTSCREEN = 183;
constexpr int KEY_RALT = 184;
constexpr int KEY_NUMLOCK = 197;
constexpr int KEY_HOME = 199;
constexpr int KEY_UP = 200;
constexpr int KEY_PAGEUP = 201;
constexpr int KEY_LEFT = 203;
constexpr int KEY_RIGHT = 205;
constexpr int KEY_END = 207;
constexpr int KEY_DOWN = 208;
constexpr int KEY_PAGEDOWN = 209;
constexpr int KEY_INSERT = 210;
constexpr int KEY_DELETE = 211;

// Modifier bits of a queued code: the state when the key went down.
constexpr int KEY_SHIFTED = 0x1000;
constexpr int KEY_ALTED = 0x2000;
constexpr int KEY_CTRLED = 0x4000;
constexpr int KEY_DEBUGGED = 0x0800; // the console key held while debug keys are on

constexpr int KEY_QUEUE_SLOTS = 16; // holds at most 15 codes

// Once: records the settings, turns key repeat on, flushes, registers the
// message handler with the window and key_shutdown with the exit handlers.
// Start-up calls it with (0, true, false).
void key_init(int layout, bool numlock_handling, bool fold_right_modifiers);
// Drops the queued codes and held keys; the queries answer neutrally after it.
void key_shutdown();
// The window's messages: focus changes flush, key messages mark keys.
void key_message_handler(const OsMessage &message);
void key_on_keydown(int scan, bool extended, uint32_t age_ms);
void key_on_keyup(int scan, bool extended, uint32_t age_ms);
// Updates the key's state and, on a press, the queue. age_ms: how long ago
// the key moved.
void key_mark(int code, bool down, uint32_t age_ms);

// The next queued code, removed; 0 when the queue is empty.
int key_inkey();
// True when a code is queued (the window's messages are read first).
bool key_pending();
// Waits until a code is queued and returns it; 0 when the program is asked to
// quit while waiting.
int key_getch();
// Writes a code into the queue.
void key_put(int code);
// Empties the queue and resets every key.
void key_flush();
void key_clear(int code);
bool key_is_down(int code);
// Presses (releases) since the last call, which clears the count.
int key_down_count(int code);
int key_up_count(int code);
// The part of the time since the key's last measurement that it was held, 0..1.
float key_down_time(int code);
// The character a queued code types on the US layout (Shift from its bit);
// 255 when none.
int key_to_ascii(int queued_code);
// The modifier bits for the keys held now.
int key_get_modifiers();
bool key_is_modifier(int code);
void key_debug_on();
void key_debug_off();
bool key_numlock_is_on();
void key_numlock_on();
void key_numlock_off();
int key_remap_layout(int code);
