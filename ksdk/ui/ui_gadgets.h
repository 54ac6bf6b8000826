#pragma once
// The toolkit's gadget kinds: button, check box, radio button, container,
// input box, slider (and its scroll-bar form), static, and the state image
// that buttons and statics draw.
#include <cstdint>

#include "ksdk/math/timestamp.h"
#include "ksdk/ui/ui_window.h"

class Anim;
class UiListbox;

// A state image: a bitmap, an animation, or a bitmap with an animation over it.
// The images of one gadget form a ring, so that starting one animation stops
// the others.
struct UiImage {
	enum : uint32_t { NONE = 0, BITMAP = 1, ANIM = 2, BITMAP_AND_ANIM = 3 };

	UiImage() = default;
	~UiImage() { release(); }
	UiImage(const UiImage &) = delete;
	UiImage &operator=(const UiImage &) = delete;

	void set_bitmap(int handle);
	// The image's own animation from a file; null (and the image as it was
	// without an animation) when the file cannot be opened.
	Anim *set_animation_file(const char *name);
	void share_animation(Anim *anim);
	void stop();
	void release();
	// Draws with the top-left corner at (x, y); with source_x >= 0 only the part
	// inside (x + source_x, y + source_y, w, h) shows. False when nothing drew.
	bool draw(int x, int y, int w, int h, int source_x, int source_y);

	uint32_t state = NONE;
	int bitmap = -1;
	Anim *anim = nullptr;
	UiImage *next = this;
	bool owns_anim = false;
};

// ---- button ----

constexpr uint32_t UI_BUTTON_FLAT = 0x01;
constexpr uint32_t UI_BUTTON_REPEATS = 0x02;
constexpr uint32_t UI_BUTTON_ALWAYS_FLAT = 0x04;
constexpr uint32_t UI_BUTTON_TINT = 0x08;
constexpr uint32_t UI_BUTTON_DRAG_DROP = 0x10;
constexpr uint32_t UI_BUTTON_TOGGLED = 0x20;
constexpr uint32_t UI_BUTTON_ARROW_UP = 0x40;
constexpr uint32_t UI_BUTTON_ARROW_DOWN = 0x80;
constexpr uint32_t UI_BUTTON_ARROW_LEFT = 0x100;
constexpr uint32_t UI_BUTTON_ARROW_RIGHT = 0x200;
constexpr uint32_t UI_BUTTON_RIGHT_MOUSE = 0x400;

constexpr int UI_REPEAT_FIRST_MS = 450;
constexpr int UI_REPEAT_NEXT_MS = 150;
constexpr int UI_KEY_PRESS_MS = 100;

enum UiButtonState {
	UI_BUTTON_IDLE = 0,
	UI_BUTTON_KEY_PRESS = 1,
	UI_BUTTON_HELD_LEFT = 2,
	UI_BUTTON_HELD_RIGHT = 3,
	UI_BUTTON_DRAGGING = 4,
	UI_BUTTON_DRAG_OVER = 5,
	UI_BUTTON_CLICKED_LEFT = 6,
	UI_BUTTON_CLICKED_RIGHT = 7,
	UI_BUTTON_DOUBLE_LEFT = 8,
	UI_BUTTON_DOUBLE_RIGHT = 9,
};

// Image indexes of a button.
enum { UI_IMAGE_NORMAL = 0, UI_IMAGE_HIGHLIGHTED = 1, UI_IMAGE_PRESSED = 2, UI_IMAGE_DISABLED = 3, UI_IMAGE_DRAG = 4 };

class UiButton : public UiGadget {
public:
	UiButton();
	void destroy() override;
	int process(int key) override;
	void render() override;
	bool is_selectable() override { return is_active() && !is_hidden(); }

	void init(UiWindow *window, int x, int y, int w, int h, int id, uint32_t flags, bool owned);
	void init_in(UiGadget *parent, int x, int y, int w, int h, int id, uint32_t flags, bool owned);
	void set_text(const char *text);
	const char *get_text() const { return text; }
	uint32_t get_flags() const { return flags; }
	void set_toggled(bool on);
	void toggle() { set_toggled(!(flags & UI_BUTTON_TOGGLED)); }
	bool is_toggled() const { return !disabled && (flags & UI_BUTTON_TOGGLED); }
	void set_repeats(bool on);
	// Index 0 Normal, 1 Highlighted, 2 Pressed, 3 Disabled; others refuse.
	bool set_state_bitmap(int index, const char *file);
	bool set_state_animation(int index, const char *file);
	bool clear_state_image(int index);
	bool is_clicked() const;
	bool is_clicked_once() const { return state == UI_BUTTON_CLICKED_LEFT; }
	bool is_double_clicked() const { return state == UI_BUTTON_DOUBLE_LEFT; }
	bool is_drawn_pressed() const;
	bool accepts_drag() const;
	void grab_offset(int *dx, int *dy) const;
	void click(bool right);
	void start_key_press();

	uint32_t flags = 0;
	int state = UI_BUTTON_IDLE;
	char text[256] = "";
	RealTimestamp repeat_timer;
	RealTimestamp key_timer;
	int press_x = 0, press_y = 0;
	int font = -1;
	const Color *colors = nullptr;
	UiImage images[5];
	uint32_t drag_types = 0;
	uint32_t accepted_types = 0;
	int count = 0;
	int capacity = 0;
	int quantity = 1;
	UiButton *drop_destination = this;

private:
	void drop_here();
};

// Release of a drag anywhere but on an accepting button (the input pass).
void ui_button_finish_drag();
void ui_button_draw_drag_image();

// ---- check box and radio button ----

enum { UI_LOOK_NORMAL = 0, UI_LOOK_HIGHLIGHTED = 1, UI_LOOK_PRESSED = 2, UI_LOOK_DISABLED = 3 };
enum { UI_CHECK_UNCHECKED = 0, UI_CHECK_CHECKED = 1, UI_CHECK_PRESSED = 2, UI_CHECK_DISABLED = 3 };

class UiCheckbox : public UiGadget {
public:
	UiCheckbox();
	int process(int key) override;
	void render() override;
	bool is_selectable() override { return is_active() && !is_hidden(); }

	void init(UiWindow *window, int x, int y, int box_w, int box_h, const char *label, int label_x, int label_y,
		  int font, bool checked, int id, bool owned);
	void toggle() { checked = !checked; }
	void set_checked(bool on) { checked = on; }
	bool is_checked() const { return checked; }

	bool checked = false;
	int box_w = 0, box_h = 0;
	char label[256] = "";
	int font = -1;
	int label_x = 0, label_y = 0;
	int look = UI_LOOK_NORMAL;
	const Color *colors = nullptr;
	int bitmaps[4] = {-1, -1, -1, -1};

protected:
	void size_from_label();
	// What a click, a hotkey or Enter does: toggle, event 19.
	virtual void choose();
	virtual int refusal_sound() const { return 3; }
	virtual bool may_press() const { return true; }
};

class UiRadioButton : public UiCheckbox {
public:
	UiRadioButton();
	void init(UiGadget *container, int x, int y, int box_w, int box_h, const char *label, int label_x, int label_y,
		  int font, int id, bool owned);

protected:
	void choose() override;
	int refusal_sound() const override { return 2; }
	bool may_press() const override { return !checked; }
};

// ---- container ----

class UiContainer : public UiGadget {
public:
	UiContainer();
	void destroy() override;
	int process(int key) override;
	int hit_value(int sx, int sy) override;
	void render() override;

	void init(UiWindow *window, int x, int y, int w, int h, int id, uint32_t frame_style, bool owned);
	void set_caption(const char *text);
	void set_mask_bitmap(const char *file);
	void set_mask_bitmap(int handle, const char *name);
	void add_tooltip(const char *text, int hotspot, int x_offset, int y_offset, int n);
	const uint8_t *get_mask_pixels() const { return mask_pixels; }

	char caption[256] = "";
	uint32_t frame_style = 0;
	int mask_bitmap = -1;
	const uint8_t *mask_pixels = nullptr;
	int mask_w = 0, mask_h = 0;
	int font = -1;
	const Color *colors = nullptr;
};

// ---- input box ----

constexpr uint32_t UI_INPUT_PASSWORD = 0x01;
constexpr uint32_t UI_INPUT_IGNORE_ESC = 0x02;
constexpr uint32_t UI_INPUT_NO_SCROLL = 0x04;
constexpr int UI_INPUT_DEFAULT_MAX = 80;
constexpr int UI_INPUT_TEXT_MAX = 255;

// Parses a character specification ("a-z0-9_", "a--") into the characters it
// allows, in ASCII order (32..126). False, out unchanged, when malformed or null.
bool ui_parse_char_spec(const char *spec, char out[256]);

class UiInputbox : public UiGadget {
public:
	UiInputbox();
	~UiInputbox() override;
	void destroy() override;
	int process(int key) override;
	void render() override;
	bool is_selectable() override { return is_active() && !is_hidden(); }

	void init(UiWindow *window, int x, int y, int w, int h, int id, uint32_t flags, bool owned);
	// Null empties; a text longer than the max length is refused.
	bool set_text(const char *text);
	const char *get_text() const { return text; }
	bool set_valid_characters(const char *spec) { return ui_parse_char_spec(spec, valid); }
	bool set_invalid_characters(const char *spec) { return ui_parse_char_spec(spec, invalid); }
	bool set_cursor_animation(const char *file);
	// Held to 0..255 whatever is asked (the text buffer's room).
	void set_max_length(int n);
	int get_max_length() const { return max_length; }
	bool allows(int c) const;

	uint32_t flags = 0;
	char text[256] = "";
	char valid[256] = "";
	char invalid[256] = "";
	int font = -1;
	const Color *colors = nullptr;
	char password_char = '*';
	int vertical_justification = 1; // 0 top, 1 centre, 2 bottom
	int margin = 2;
	int text_y_offset = 0;
	int cursor_y_offset = 1;
	int cursor_w = 2, cursor_h = 0;
	Anim *cursor_anim = nullptr;
	int cursor_bitmap = -1;
	int normal_bitmap = -1, disabled_bitmap = -1;
	bool (*filter)(const char *text, int c) = nullptr;

private:
	int max_length = UI_INPUT_DEFAULT_MAX;
};

// ---- slider and scroll bar ----

constexpr uint32_t UI_SLIDER_ARROWS = 0x01;

class UiSlider : public UiGadget {
public:
	UiSlider();
	int process(int key) override;
	void render() override;

	void init(UiWindow *window, int x, int y, int w, int h, bool horizontal, int marker_size, int positions, int id,
		  uint32_t flags, bool owned);
	int get_value() const { return value; }
	// Held to 0 .. positions - 1.
	void set_value(int v);
	int get_positions() const { return positions; }
	void set_positions(int n) { positions = n; }
	void set_marker_size(int n) { marker_size = n; }
	void set_page_step(int n) { page_step = n; }
	// The marker's place relative to the slider.
	void marker_rect(int *mx, int *my, int *mw, int *mh) const;

	RealTimestamp repeat_timer;
	int drag_state = 0; // 0 none, 1 marker, 2 paging to the end, 3 to the start
	int grab = 0;
	int value_at_start = 0;
	int positions = 1;
	int value = 0;
	int marker_size = 0;
	int page_step = 1;
	bool horizontal = true;
	const Color *colors = nullptr;
	UiButton *increment = nullptr;
	UiButton *decrement = nullptr;
};


class UiScrollbar : public UiSlider {
public:
	void attach_to_listbox(UiListbox *listbox, bool horizontal, int thickness, int id, uint32_t flags, bool owned);
	void set_total(int total);
	void set_visible_amount(int amount);
	int total() const;
	int visible_amount = 0;

private:
	void update_marker();
};

// ---- static ----

class UiStatic : public UiGadget {
public:
	UiStatic();
	void destroy() override;
	int process(int key) override;
	void render() override;

	void init(UiWindow *window, int x, int y, int w, int h, int id, bool owned);
	void set_text(const char *text);
	const char *get_text() const { return text; }
	void set_section_size(int sw, int sh)
	{
		section_w = sw;
		section_h = sh;
	}
	void set_source_offset(int sx, int sy)
	{
		source_x = sx;
		source_y = sy;
	}
	// Index 0 Normal, 1 Disabled.
	bool set_state_bitmap(int index, const char *file);
	bool set_state_animation(int index, const char *file);
	bool clear_state_image(int index);

	char text[256] = "";
	int section_w = 0, section_h = 0;
	int source_x = 0, source_y = 0;
	int font = -1;
	const Color *colors = nullptr;
	UiImage images[2];
	int horizontal_justification = 0; // 0 left, 1 centre, 2 right
	int vertical_justification = 1;   // 0 top, 1 centre, 2 bottom
	int text_x = -1, text_y = -1;
};
