#pragma once
// The interface toolkit's objects: the common base of windows and gadgets, the
// gadget base with its tree links, and the top-level window.
//
// A window holds every gadget attached to it in attach order, and a tree of
// them: top-level gadgets and each gadget's children are sibling lists kept
// newest first. Events go to an object's callback; a gadget's event that its
// callback does not handle bubbles to its parent and then to the window, with
// the id of the gadget that sent it.
#include <cstdint>
#include <functional>
#include <vector>

#include "ksdk/gr/grmode.h"

class UiWindow;

// Kinds of UiObject.
constexpr uint32_t UI_KIND_GADGET = 0;
constexpr uint32_t UI_KIND_WINDOW = 1;

// Gadget kinds.
enum {
	UI_GADGET_CONTAINER = 1,
	UI_GADGET_BUTTON = 2,
	UI_GADGET_STATIC = 3,
	UI_GADGET_CHECKBOX = 4,
	UI_GADGET_RADIO = 5,
	UI_GADGET_INPUTBOX = 6,
	UI_GADGET_SLIDER = 7,
	UI_GADGET_LISTBOX = 8,
};

// Events, delivered as callback(event, id of the sender).
enum {
	UI_EVENT_DRAW_BACKGROUND = 0, // window: background drawn, before its gadgets
	UI_EVENT_DRAW_DONE = 1,       // window: after its gadgets
	UI_EVENT_DRAWN = 2,           // gadget and its children drawn
	UI_EVENT_FOCUS_GAINED = 3,
	UI_EVENT_FOCUS_LOST = 4,
	UI_EVENT_MOUSE_LEFT = 5,
	UI_EVENT_SELECTED = 7,  // became the window's selection by mouse
	UI_EVENT_UNSELECTED = 8,
	UI_EVENT_HIDDEN = 9,
	UI_EVENT_SHOWN = 10,
	UI_EVENT_CLICKED = 12,
	UI_EVENT_RIGHT_CLICKED = 13,
	UI_EVENT_DOUBLE_CLICKED = 14,
	UI_EVENT_RIGHT_DOUBLE_CLICKED = 15,
	UI_EVENT_ITEMS_DROPPED = 16,
	UI_EVENT_DROPPED_ON = 17,
	UI_EVENT_STATIC_CLICKED = 18,
	UI_EVENT_TOGGLED = 19,
	UI_EVENT_KEY = 20,
	UI_EVENT_TEXT_CHANGED = 21,
	UI_EVENT_CHAR_REFUSED = 22,
	UI_EVENT_SELECTION_CHANGED = 24,
	UI_EVENT_ENTRY_DOUBLE_CLICKED = 25,
};

// The param of send_event that stands for "the sender's id".
constexpr int UI_PARAM_SELF = -99999;
// The param of the window's drawing events.
constexpr int UI_PARAM_WINDOW_DRAW = -99998;

// Window flags.
constexpr uint32_t UI_WINDOW_BACKGROUND_MASK = 0x03; // 0 none, 1 fill, 2 raised frame, 3 double frame
constexpr uint32_t UI_WINDOW_ALLOW_ARROWS = 0x04;
constexpr uint32_t UI_WINDOW_ALLOW_WRAP = 0x08;
constexpr uint32_t UI_WINDOW_ALWAYS_SELECTION = 0x10;
constexpr uint32_t UI_WINDOW_MODAL = 0x20;
constexpr uint32_t UI_WINDOW_MODELESS = 0x40;
constexpr uint32_t UI_WINDOW_DESTROY_PENDING = 0x80000000u;

// A callback: non-zero when it handled the event.
using UiCallback = std::function<bool(int event, int id)>;

class UiObject;

struct UiTooltip {
	UiObject *owner = nullptr;
	char text[256] = "";
	int n = -1; // kept with the tooltip for its owner
	const Color *colors = nullptr;
	int x_offset = 0, y_offset = 0; // from the owner's absolute position
	int hotspot = -1;               // -1: any
};

class UiObject {
public:
	UiObject() = default;
	virtual ~UiObject() = default;
	UiObject(const UiObject &) = delete;
	UiObject &operator=(const UiObject &) = delete;

	virtual void destroy();
	virtual bool send_event(int event, int param) = 0;
	virtual void set_hidden(bool hidden);
	virtual void set_visible(bool visible) { set_hidden(!visible); }
	virtual bool is_hidden() const { return hidden; }

	// Stores the values; a negative id takes the next automatic id.
	void init(uint32_t kind, int x, int y, int w, int h, int id);
	void set_disabled(bool on);
	void set_enabled(bool on) { set_disabled(!on); }
	bool is_disabled() const { return disabled; }
	bool is_enabled() const { return !disabled; }
	void set_position(int nx, int ny)
	{
		x = nx;
		y = ny;
	}
	void get_position(int *ox, int *oy) const
	{
		*ox = x;
		*oy = y;
	}
	void set_size(int nw, int nh)
	{
		w = nw;
		h = nh;
	}
	void get_size(int *ow, int *oh) const
	{
		*ow = w;
		*oh = h;
	}
	uint32_t get_kind() const { return kind; }
	void set_name(const char *text);
	int get_id() const { return id; }

	bool created = false;
	uint32_t kind = UI_KIND_GADGET;
	int x = 0, y = 0, w = 0, h = 0;
	bool disabled = false;
	bool hidden = false;
	char name[256] = "";
	int id = 0;
	std::vector<UiTooltip> tooltips;
	UiCallback callback;
};

// The next automatic id: -1, -2, ... and -1 again after the most negative int.
int ui_next_auto_id();

class UiGadget : public UiObject {
public:
	UiGadget() = default;
	// A gadget still in a window's list leaves it (and its tree) first.
	~UiGadget() override;

	void destroy() override;
	bool send_event(int event, int param) override;
	void set_hidden(bool hidden) override;
	void set_visible(bool visible) override { set_hidden(!visible); }
	bool is_hidden() const override;
	virtual int process(int key);
	virtual int hit_value(int sx, int sy);
	virtual void render();
	virtual bool is_selectable() { return false; }

	void attach(UiWindow *window, int gadget_kind, int x, int y, int w, int h, int id, bool owned);
	void set_parent(UiGadget *parent);
	int abs_x(int add = 0) const;
	int abs_y(int add = 0) const;
	bool is_owned() const { return owned; }
	bool is_inactive() const;
	bool is_active() const { return !is_inactive(); }
	int get_gadget_kind() const { return gadget_kind; }
	UiWindow *get_window() const { return window; }
	UiGadget *get_parent() const { return parent; }
	UiGadget *first_child() const { return child; }
	UiGadget *next_sibling() const { return sibling; }
	void set_focus();
	void release_focus();
	bool is_selected() const;
	bool is_hovered() const;
	// index 0 or 1; any other index changes nothing.
	void set_hotkey(int key, int index);
	void clear_hotkeys() { hotkeys[0] = hotkeys[1] = -1; }
	bool is_hotkey(int key) const { return key > 0 && (key == hotkeys[0] || key == hotkeys[1]); }
	void set_hotspot(int value) { hotspot = value < 0 ? 0 : value; }
	int get_hotspot() const { return hotspot; }
	UiGadget *hit_test(int sx, int sy);
	// Replaces the gadget's one tooltip (hotspot -1: any).
	void set_tooltip(const char *text, int x_offset, int y_offset, int n);

	// Drawing forms over the gadget's absolute rectangle.
	void fill_face(Color color, int inset);
	void draw_bevel(Color top_left, Color bottom_right, int rings, int inset);
	void draw_raised_box(const Color *colors, int rings);
	void draw_sunken_box(const Color *colors, int rings);

	bool owned = false;
	int hotkeys[2] = {-1, -1};
	int gadget_kind = 0;
	int hotspot = 0;
	UiWindow *window = nullptr;
	UiGadget *parent = nullptr;
	UiGadget *child = nullptr;   // first child
	UiGadget *sibling = nullptr; // next sibling

private:
	friend class UiWindow;
	void unlink_sibling();
	// The window whose gadget list holds this gadget (kept through destroy,
	// which clears window but leaves the gadget listed until its window goes).
	UiWindow *home = nullptr;
};

class UiWindow : public UiObject {
public:
	UiWindow() = default;
	~UiWindow() override;

	void destroy() override;
	bool send_event(int event, int param) override;
	bool is_hidden() const override;

	void init(int x, int y, int w, int h, int id, uint32_t flags);
	// Reads a UI table file (ui_table.h) into this window; false, and nothing
	// made, when the file cannot be opened.
	bool load(const char *file, int path_type);
	virtual void render();
	virtual int process(int key);

	void set_mask_bitmap(const char *file);
	void set_mask_bitmap(int handle);
	void set_background_bitmap(const char *file);
	void set_background_bitmap(int handle) { background_bitmap = handle; }
	void add_tooltip(const char *text, int hotspot, int x_offset, int y_offset, int n);
	UiGadget *find_gadget_by_id(int id) const;
	UiGadget *find_gadget(const char *name) const;
	UiGadget *gadget_at(int sx, int sy);
	bool contains(int sx, int sy) const;
	int mask_value(int sx, int sy) const;
	bool is_covered() const;
	bool is_active() const { return !is_covered(); }
	uint32_t get_flags() const { return flags; }
	UiGadget *get_selection() const { return selected; }
	UiGadget *get_hover() const { return hover; }
	bool is_listed() const;
	const std::vector<UiGadget *> &gadgets() const { return gadget_list; }
	UiGadget *first_top_level() const { return top; }

	uint32_t flags = 0;
	int level = 0;
	UiGadget *top = nullptr; // first top-level gadget
	UiGadget *hover = nullptr;
	UiGadget *selected = nullptr;
	int mask_bitmap = -1;
	int background_bitmap = -1;
	const uint8_t *mask_pixels = nullptr;
	int mask_w = 0, mask_h = 0; // the locked mask's own size
	bool refresh = false;
	const Color *colors = nullptr;

private:
	friend class UiGadget;
	friend void ui_destroy_now(UiWindow *w);
	int arrow_navigation(int key);
	void destroy_now();
	std::vector<UiGadget *> gadget_list; // attach order
};

// Reads an 8-bit mask of mask_w x mask_h pixels at (col, row) of an owner whose
// rows are owner_w pixels long: -1 when there are no pixels or the index falls
// outside the mask's own size.
int ui_mask_read(const uint8_t *pixels, int mask_w, int mask_h, int owner_w, int col, int row);
// Locks a hotspot mask: true with its pixels and size when it has one byte a
// pixel; false (and unlocked again) for any other bitmap.
bool ui_mask_lock(int handle, const uint8_t **pixels, int *w, int *h);
// A bitmap the UI cannot do without: a file that does not load stops the
// program, reported from source.
int ui_load_bitmap(const char *source, const char *file);
// A tooltip of owner in the tooltip colours.
UiTooltip ui_tooltip(UiObject *owner, const char *text, int hotspot, int x_offset, int y_offset, int n);
