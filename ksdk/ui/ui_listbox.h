#pragma once
// The toolkit's list box: a vertical stack of word-wrapped text entries with
// one selection, keyboard and mouse selection, type-ahead search, optional
// sorting, a content-height limit that drops the oldest entries, a view that
// may follow the bottom, and scroll bars kept in step with its offsets.
#include <cstdint>
#include <functional>
#include <vector>

#include "ksdk/math/timestamp.h"
#include "ksdk/ui/ui_gadgets.h"

constexpr uint32_t UI_LIST_WRAP = 0x001;
constexpr uint32_t UI_LIST_VSCROLL = 0x002;
constexpr uint32_t UI_LIST_HSCROLL = 0x004;
constexpr uint32_t UI_LIST_NO_SELECT = 0x008;
constexpr uint32_t UI_LIST_BY_ENTRY = 0x010;
constexpr uint32_t UI_LIST_BY_PIXELS = 0x020;
constexpr uint32_t UI_LIST_SORTED = 0x040;
constexpr uint32_t UI_LIST_BOTTOM = 0x080;
constexpr uint32_t UI_LIST_NO_BACKGROUND = 0x100;
constexpr uint32_t UI_LIST_MOUSE_HIGHLIGHT = 0x200;
constexpr uint32_t UI_LIST_PREALLOCATED = 0x400;

constexpr int UI_LIST_TYPE_AHEAD_MS = 1500;
constexpr int UI_LIST_TEXT_MAX = 254;
inline constexpr const char *UI_LIST_TEXT_TOO_LONG = "text too long for pc version";

// An entry that shows text its owner keeps.
class UiListEntry {
public:
	UiListEntry() = default;
	virtual ~UiListEntry() = default;
	UiListEntry(const UiListEntry &) = delete;
	UiListEntry &operator=(const UiListEntry &) = delete;
	virtual void set_text(const char *t) { text = t ? t : ""; }

	int top() const { return y; }
	int bottom() const { return y + height; }

	bool rewrap = false;
	int y = 0;	// top in the content
	int width = 0;	// widest line with its indent
	int height = 0;
	int first_indent = 0, other_indent = 0;
	int line_spacing = 0;
	int font = -1;
	int lines = 0;
	const char *text = "";
	int value = -1;
	const Color *colors = nullptr;
	int index = 0; // place in the list
};

// An entry with its own copy of the text.
class UiTextListEntry : public UiListEntry {
public:
	// A text longer than 254 characters shows UI_LIST_TEXT_TOO_LONG instead.
	void set_text(const char *t) override;
	char storage[256] = "";
};

class UiListbox : public UiGadget {
public:
	UiListbox() = default;
	~UiListbox() override;
	void destroy() override;
	int process(int key) override;
	void render() override;

	void init(UiWindow *window, int x, int y, int w, int h, int content_width, int height_limit, int id,
		  uint32_t flags, bool owned);
	UiListEntry *add(const char *text, int font = -1, int first_indent = 0, int other_indent = 0,
			 int line_spacing = 0);
	void remove(UiListEntry *entry);
	bool remove_text(const char *text);
	void clear();
	UiListEntry *find(const char *text) const;
	void select(UiListEntry *entry, bool scroll_into_view);
	bool select_value(int value, bool scroll);
	bool select_text(const char *text, bool scroll);
	UiListEntry *get_selection() const { return selection; }
	void clear_selection() { selection = nullptr; }
	void set_sorted(bool on);
	void set_first_indent(UiListEntry *e, int v);
	void set_other_indent(UiListEntry *e, int v);
	void set_line_spacing(UiListEntry *e, int v);
	void set_font(UiListEntry *e, int v);

	void scroll_up_line();
	void scroll_down_line();
	void scroll_left() { set_horizontal_offset(hoffset - horizontal_step); }
	void scroll_right() { set_horizontal_offset(hoffset + horizontal_step); }
	void page_up_view();
	void page_down_view();
	void set_horizontal_offset(int x);
	void set_vertical_offset(int y, bool snap);
	void set_horizontal_fraction(float t);
	void set_vertical_fraction(float t);
	float horizontal_fraction() const;
	float vertical_fraction() const;
	void scroll_right_page() { set_horizontal_offset(hoffset + inner_width()); }
	void scroll_left_page() { set_horizontal_offset(hoffset - inner_width()); }

	void select_previous();
	void select_next();
	void select_page_up();
	void select_page_down();

	int inner_width() const { return w - 2 * margin_x; }
	int inner_height() const { return h - 2 * margin_y; }
	int total_width() const { return total_w; }
	int total_height() const { return total_h; }
	bool is_empty() const { return entries.empty(); }
	int count() const { return (int)entries.size(); }
	UiListEntry *entry(int i) const { return i >= 0 && i < count() ? entries[(size_t)i] : nullptr; }
	UiListEntry *entry_at(int x, int y, bool clamp) const;
	int vertical_offset() const { return voffset; }
	int horizontal_offset() const { return hoffset; }
	bool is_visible(const UiListEntry *e) const;
	bool is_completely_visible(const UiListEntry *e) const;
	int typed_length() const { return typed_len; }
	// Lays an entry's lines out as at line y (content y less the offset): one
	// call of visit (line, start, length, indent) a line; the entry's line
	// count, width and height are set. Any number of lines.
	void wrap(UiListEntry *e, int line_y,
		  const std::function<void(int line, const char *start, int length, int indent)> &visit = {});

	uint32_t flags = 0;
	char typed[32] = {};
	int typed_len = 0;
	RealTimestamp typed_timer;
	int content_width = 0;
	int height_limit = 0;
	UiListEntry *selection = nullptr;
	int background_bitmap = -1;
	int margin_x = 2, margin_y = 2;
	int hoffset = 0, voffset = 0;
	int entry_spacing = 2;
	int horizontal_step = 10;
	UiScrollbar *vbar = nullptr, *hbar = nullptr;
	const Color *colors = nullptr;
	int (*line_width)(int line_y, int line_height) = nullptr;

private:
	friend class UiScrollbar;
	int wrap_width(int line_y, int pitch) const;
	// Places the entries from index from on (0: all) and sums the totals.
	void layout(size_t from = 0);
	void update_bars();
	void enable_bars();
	void rewrap_marked();
	void set_voffset_raw(int v);
	void set_hoffset_raw(int v);
	int top_rule(int y) const;
	int bottom_rule(int y) const;
	UiListEntry *at_y(int y, bool clamp) const;
	UiListEntry *at_or_above(int y) const;
	UiListEntry *prev(const UiListEntry *e) const { return e && e->index > 0 ? entries[(size_t)e->index - 1] : nullptr; }
	UiListEntry *next(const UiListEntry *e) const { return e ? entry(e->index + 1) : nullptr; }
	UiListEntry *first() const { return entries.empty() ? nullptr : entries.front(); }
	UiListEntry *last() const { return entries.empty() ? nullptr : entries.back(); }
	static int pitch(const UiListEntry *e);
	static int font_height(const UiListEntry *e);
	void delete_entries();

	std::vector<UiListEntry *> entries;
	int total_w = 0, total_h = 0;
	int widest = 0; // widest entry, before the content width's cap
	// Every entry so far went in by the sorted rule, so the list is in order.
	bool in_order = true;
};
