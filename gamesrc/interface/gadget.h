#pragma once
// The gadgets every front-end screen is built from: a bitmap, a text label, a
// one-line text entry, a button, a check button, a slider, a cycling text
// image and a group container.
//
// Screens own their gadgets as static objects, set their fields directly, place
// them in a virtual 640 x 480 space relative to a parent gadget and draw them
// every frame. A gadget only lays out, renders and changes its own state; hit
// tests and input dispatch are the screens'. Every bitmap a gadget loads or
// makes is held resident and kept for the whole run (a growing label's old
// bitmap is the one exception); an image whose handle is -1 is skipped when
// drawing.
//
// No class has a virtual destructor: gadgets are never deleted through a base
// pointer.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/timestamp.h"

// Render-mode words of the 2D interface: alpha-blended images (texture times
// the current colour), the same image added by its alpha (highlight
// overlays), and flat rectangles in the current colour.
inline constexpr GrMode GR_MODE_BITMAP = gr_mode_interface;
inline constexpr GrMode GR_MODE_BITMAP_ADD = gr_mode_interface_glow;
inline constexpr GrMode GR_MODE_RECT = gr_mode_flat_blend;

// Virtual units to pixels (1.0 each until the menus are set up for the screen).
extern float menu_scale_x;
extern float menu_scale_y;
// A virtual value in pixels, truncated toward zero.
int menu_px_x(float v);
int menu_px_y(float v);

// Cuts text in place at newline characters (runs of newlines count as one
// cut, leading ones are skipped) into at most n lines; every pointer after
// the last line is null. Returns the number of lines.
int text_split_lines(char *text, char **lines, int n);

// (mouse x, mouse y) in screen pixels; keyboard activation passes (-1, -1).
using GadgetHandler = void (*)(int x, int y);

class Gadget {
public:
	virtual void draw() {}
	virtual void highlight();
	virtual void unhighlight();
	virtual void enable();
	virtual void disable();
	// Replaces the text of a label or a text entry; nothing for other gadgets.
	virtual void set_text(const char *text, int font);

	// The position with every ancestor's added.
	int abs_x() const;
	int abs_y() const;

	Gadget *parent = nullptr;
	uint8_t highlighted = 0;
	uint8_t enabled = 1; // a disabled gadget is skipped by hit tests and drawn greyed
	int x = 10000, y = 10000; // relative to the parent; an unplaced gadget lies off screen
	int w = 0, h = 0;
	int hotkey = -1; // the key code that activates it, -1 for none
	GadgetHandler on_click = nullptr;
	GadgetHandler on_drag = nullptr; // while the mouse moves with the left button held over it
};

class BitmapGadget : public Gadget {
public:
	// Loads the bitmap (its size becomes the gadget's) at (x, y); the parent is the screen's to set.
	void set(const char *name, int x, int y);
	void draw() override;

	int bitmap = -1;
};

// A text rendered once into a bitmap of its own.
class LabelGadget : public Gadget {
public:
	// One line at (x, y), sized to the text.
	void create(Gadget *parent, int x, int y, const char *text, int font);
	// A w x h box holding up to four lines split at newlines (as many as the
	// height takes); one line when the height takes fewer than two.
	void create_wrapped(Gadget *parent, int x, int y, int w, int h, const char *text, int font);
	// Renders a new text; the bitmap grows to fit it but never shrinks.
	void set_text(const char *text, int font) override;
	void draw() override;

	Color color = Color(0, 0, 0, 255);
	int bitmap = -1;
	int text_x = 0, text_y = 0; // where the text sits in the bitmap
	int text_w = 0, text_h = 0; // the text's size (a wrapped label: its line height)
};

// One editable line of at most 30 characters that also fits a pixel width.
class TextEntryGadget : public LabelGadget {
public:
	static constexpr int BUFFER_SIZE = 32;
	static constexpr int MAX_CHARS = 30;

	void create(Gadget *parent, int x, int y, const char *text, int font, int pixel_width);
	// Copies at most 31 characters (the font is ignored).
	void set_text(const char *text, int font) override;
	// False when the text already holds 30 characters; a character that would
	// push the text and its cursor past the pixel width is dropped, and the
	// answer is still true.
	bool insert_char(int c);
	// Typing, Backspace and the keypad's digits and '.'; false for a key it
	// does not take. '%' and '\' are never typed.
	bool key(int key_code);
	void draw() override;

	char text[BUFFER_SIZE] = "";
	int max_width = 0;
	int font = -1;
};

// The cursor blink shared by every text entry: flips every 400 ms of real
// time, paused game or not.
extern RealTimestamp text_entry_blink_timer;
extern uint8_t text_entry_cursor_visible;
void text_entry_cursor_blink();

// A normal image, a selected overlay and a centred caption of one or two lines.
class ButtonGadget : public Gadget {
public:
	// Empty names load nothing; the size is the normal image's, else the selected one's.
	void create(const char *normal, const char *selected, int x, int y, int hotkey, const char *text, int font);
	// A new one-line caption, centred (the popup changes its captions this way).
	void set_text(const char *text, int font) override;
	void draw() override;

	int normal_bitmap = -1;
	int selected_bitmap = -1;
	int text_bitmap = -1;
	int text_x = 0, text_y = 0, text_w = 0, text_h = 0;
};

// A check button; the screens flip checked themselves.
class ToggleGadget : public ButtonGadget {
public:
	void create(const char *normal, const char *selected, const char *check, int x, int y, int hotkey,
		    const char *text, int font);
	void draw() override;

	int check_bitmap = -1;
	uint8_t checked = 0;
};

// A marker on a horizontal (wider than high) or vertical track.
class SliderGadget : public Gadget {
public:
	void create(Gadget *parent, const char *marker, const char *marker_highlighted, int x, int y, int w, int h,
		    float minimum, float maximum);
	void draw() override;
	// The value under the mouse (screen pixels), along the track's full length.
	void set_from_mouse(int mouse_x, int mouse_y);
	// Clamped to minimum .. maximum.
	void set_value(float v);
	float get_value() const { return value; }

	uint8_t vertical = 0;
	int marker_w = 0, marker_h = 0;
	float value = 0.0f;
	int marker_bitmap = -1;
	int marker_highlighted_bitmap = -1;
	float minimum = 0.0f, maximum = 0.0f;
};

// One of up to 16 pre-rendered texts, centred in its rectangle.
class CycleGadget : public Gadget {
public:
	static constexpr int MAX_IMAGES = 16;

	void set_rect(Gadget *parent, int x, int y, int w, int h);
	// A text of width 0, or a 17th, is not added.
	void add_text(const char *text, int font);
	void next();
	void prev();
	void draw() override;

	int images[MAX_IMAGES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
	int image_x[MAX_IMAGES] = {};
	int image_y[MAX_IMAGES] = {};
	int image_w[MAX_IMAGES] = {};
	int image_h[MAX_IMAGES] = {};
	int count = 0;
	int current = 0; // the screens read and write it; clamped when drawn
};

// A container whose bounds cover its children; highlighting or enabling it
// does the same to every child. It draws nothing.
class GroupGadget : public Gadget {
public:
	static constexpr int MAX_CHILDREN = 32;

	// The child takes the group's enabled and highlighted state; a 33rd is ignored.
	void add(Gadget *child);
	void highlight() override;
	void unhighlight() override;
	void enable() override;
	void disable() override;

	Gadget *children[MAX_CHILDREN] = {};
	int child_count = 0;
};
