/*
 * Keeps a scrolling column of wrapped text entries and sizes the scroll bars that go with it.
 * wrap() measures an entry, layout() stacks the measured entries into pixel positions, and the
 * resulting totals set the range and marker of the bars. The offset lives both in the list and in
 * the bar's value: the raw setters write both, and process() takes a difference between them as a
 * move of the bar. Lookups by position are binary searches over tops and bottoms, so layout() has
 * to follow a change of height or order. Input and drawing therefore start by rewrapping the
 * entries marked as changed.
 */
#include "ksdk/ui/ui_listbox.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/ui/ui_system.h"
#include "ksdk/os/kstring.h"

// ---- entries ----

void UiTextListEntry::set_text(const char *t)
{
	if (!t)
		t = "";
	// A text over the limit is replaced as a whole by the fixed notice, not cut short.
	if (strlen(t) > (size_t)UI_LIST_TEXT_MAX)
		t = UI_LIST_TEXT_TOO_LONG;
	snprintf(storage, sizeof storage, "%s", t);
	text = storage;
}

// ---- scroll bar ----

void UiScrollbar::attach_to_listbox(UiListbox *lb, bool is_horizontal, int thickness, int nid, uint32_t nflags,
				    bool is_owned)
{
	// The bar sits one pixel beyond the list's bottom or right edge. The marker size and the 20
	// positions passed here are only placeholders; both are computed again below.
	if (is_horizontal)
		init(lb->get_window(), 0, lb->h + 1, lb->w, thickness, true, thickness, 20, nid, nflags, is_owned);
	else
		init(lb->get_window(), lb->w + 1, 0, thickness, lb->h, false, thickness, 20, nid, nflags, is_owned);
	set_parent(lb);
	if (is_horizontal)
		lb->hbar = this;
	else
		lb->vbar = this;
	visible_amount = is_horizontal ? lb->inner_width() : lb->inner_height();
	// One position for each offset from 0 to total minus visible: 300 pixels of content in a view
	// of 100 give 201 positions, values 0 to 200.
	positions = (is_horizontal ? lb->total_width() : lb->total_height()) - visible_amount + 1;
	page_step = visible_amount;
	update_marker();
}

// Recovers the content size from the two stored numbers, the inverse of set_total(): 100 visible
// and 201 positions give 300. The result is never below 1.
int UiScrollbar::total() const
{
	const int t = visible_amount + positions - 1;
	return t > 0 ? t : 1;
}

void UiScrollbar::set_total(int t)
{
	positions = t - visible_amount + 1;
	update_marker();
}

void UiScrollbar::set_visible_amount(int amount)
{
	// The total has to be read before visible_amount changes, because it is derived from that
	// field.
	const int t = total();
	visible_amount = amount;
	positions = t - amount + 1;
	page_step = amount;
	update_marker();
}

// The marker takes the same share of the bar as the view takes of the content: 100 of 300 on a bar
// 90 long gives 30. Content shorter than the view would give a ratio above 1, hence the clamp, and
// 7 pixels is the least size.
void UiScrollbar::update_marker()
{
	const int denominator = positions + visible_amount - 1;
	double ratio = denominator > 0 ? (double)visible_amount / denominator : 1.0;
	ratio = std::clamp(ratio, 0.0, 1.0);
	const int length = horizontal ? w : h;
	marker_size = std::max(7, (int)(ratio * length));
}

// ---- list box ----

UiListbox::~UiListbox()
{
	delete_entries();
}

void UiListbox::delete_entries()
{
	for (UiListEntry *e : entries)
		delete e;
	entries.clear();
	// The selection points into the deleted entries, so it must go with them. An empty list counts
	// as ordered again.
	selection = nullptr;
	in_order = true;
}

void UiListbox::init(UiWindow *win, int nx, int ny, int nw, int nh, int cw, int limit, int nid, uint32_t nflags,
		     bool is_owned)
{
	delete_entries();
	attach(win, UI_GADGET_LISTBOX, nx, ny, nw, nh, nid, is_owned);
	content_width = cw;
	height_limit = limit;
	flags = nflags;
	total_w = total_h = 0;
	background_bitmap = -1;
	margin_x = margin_y = 2;
	hoffset = voffset = 0;
	entry_spacing = 2;
	horizontal_step = 10;
	colors = ui_listbox_colors;
	line_width = nullptr;
	vbar = hbar = nullptr;
	typed_len = 0;
	typed_timer.set(0);
	// The bars are made last because attaching reads the list's size and totals and stores the bar
	// in vbar or hbar, which are set to null above.
	if (flags & UI_LIST_VSCROLL) {
		UiScrollbar *bar = new UiScrollbar;
		bar->attach_to_listbox(this, false, 11, -1, UI_SLIDER_ARROWS, true);
		bar->owned = true;
	}
	if (flags & UI_LIST_HSCROLL) {
		UiScrollbar *bar = new UiScrollbar;
		bar->attach_to_listbox(this, true, 11, -1, UI_SLIDER_ARROWS, true);
		bar->owned = true;
	}
}

void UiListbox::destroy()
{
	delete_entries();
	UiGadget::destroy();
}

int UiListbox::font_height(const UiListEntry *e)
{
	return font_get_height(e->font);
}

// Distance from the top of one line to the top of the next. It is held to at least 1 because the
// scrolling code divides by it.
int UiListbox::pitch(const UiListEntry *e)
{
	const int p = font_get_height(e->font) + e->line_spacing;
	return p > 0 ? p : 1;
}

// The line_width callback has the first say for a line, and 0 from it means no special width.
// After that comes the wrap flag, where a content width of 0 stands for the view's width;
// otherwise the limit is too large to matter.
int UiListbox::wrap_width(int line_y, int line_pitch) const
{
	if (line_width) {
		const int r = line_width(line_y, line_pitch);
		if (r != 0)
			return r;
	}
	if (flags & UI_LIST_WRAP)
		return content_width ? content_width : inner_width();
	return 999999;
}

// Breaks the text line by line and stores the entry's line count, width and height. Three lines of
// a 10 pixel font with spacing 2 have a height of 3 * 12 - 2 = 34, as no spacing follows the last
// line. line_y is relative to the view, since callers subtract voffset, and is what the line_width
// callback receives. The optional visit gets each line's number, start, length and indent.
void UiListbox::wrap(UiListEntry *e, int line_y,
		     const std::function<void(int, const char *, int, int)> &visit)
{
	const int line_pitch = font_get_height(e->font) + e->line_spacing;
	int n = 0, widest = 0, indent = e->first_indent;
	const char *p = e->text ? e->text : "";
	for (;;) {
		const int limit = wrap_width(line_y, line_pitch);
		int length = 0;
		const char *next = font_find_break(&length, p, limit - indent, e->font);
		if (!next)
			length = (int)strlen(p);
		length = std::clamp(length, 0, (int)strlen(p));
		int lw = 0, lh = 0;
		if (length > 0)
			font_get_string_size(&lw, &lh, p, length, e->font);
		if (visit)
			visit(n, p, length, indent);
		widest = std::max(widest, lw + indent);
		n++;
		// A break that does not move forward ends the loop, which would otherwise never finish.
		// Empty text still counts as one line.
		if (!next || next <= p)
			break;
		indent = e->other_indent;
		line_y += line_pitch;
		p = next;
	}
	e->lines = n;
	e->width = widest;
	e->height = n * line_pitch - e->line_spacing;
}

// Stacks the entries from the given index on; 0 or an index past the end redoes them all. Heights
// 10 and 34 with spacing 2 give tops 0 and 12 and a total of 46. widest only grows in a partial
// pass, so after a removal the full pass is needed to let it shrink.
void UiListbox::layout(size_t from)
{
	// Entries before from are in place; only the ones after them move.
	if (from == 0 || from > entries.size()) {
		from = 0;
		widest = 0;
	}
	int y = from > 0 ? entries[from - 1]->bottom() + entry_spacing : 0;
	for (size_t i = from; i < entries.size(); i++) {
		UiListEntry *e = entries[i];
		e->index = (int)i;
		e->y = y;
		y += e->height + entry_spacing;
		widest = std::max(widest, e->width);
	}
	total_h = entries.empty() ? 0 : y - entry_spacing;
	total_w = content_width ? std::min(widest, content_width) : widest;
}

void UiListbox::update_bars()
{
	if (vbar)
		vbar->set_total(total_h);
	if (hbar)
		hbar->set_total(total_w);
}

void UiListbox::enable_bars()
{
	if (vbar)
		vbar->set_disabled(!(total_h > inner_height()));
	if (hbar)
		hbar->set_disabled(!(total_w > inner_width()));
}

// The setters for indents, spacing and font only set the mark, so several changes to an entry cost
// one wrap, and positions are stale until this runs.
void UiListbox::rewrap_marked()
{
	bool any = false;
	for (UiListEntry *e : entries)
		if (e->rewrap) {
			wrap(e, e->y - voffset);
			e->rewrap = false;
			any = true;
		}
	if (any) {
		layout();
		update_bars();
	}
}

// Applies no limits and no alignment; callers have to pass an offset that already fits, or go
// through set_vertical_offset().
void UiListbox::set_voffset_raw(int v)
{
	voffset = v;
	// The bar shows the list's own offset, unclamped, so that the two agree.
	if (vbar)
		vbar->value = v;
}

void UiListbox::set_hoffset_raw(int v)
{
	hoffset = v;
	if (hbar)
		hbar->value = v;
}

UiListEntry *UiListbox::add(const char *text, int font, int first_indent, int other_indent, int line_spacing)
{
	UiListEntry *e = (flags & UI_LIST_PREALLOCATED) ? new UiListEntry : new UiTextListEntry;
	e->set_text(text);
	e->font = font;
	e->first_indent = first_indent;
	e->other_indent = other_indent;
	e->line_spacing = line_spacing;
	e->value = -1;
	e->colors = ui_entry_colors;
	// The entry is measured before it is inserted because the height limit below needs its height.
	wrap(e, total_h - voffset);
	size_t first_moved = 0;
	if (entries.empty()) {
		entries.push_back(e);
		in_order = true;
	} else {
		// Makes room by dropping entries from the front. remove() lays the list out again, so
		// total_h shrinks with each pass, and the loop also ends when the list is empty, even if
		// the new entry alone is over the limit.
		if (height_limit > 0)
			while (!entries.empty() && total_h + entry_spacing + e->height > height_limit)
				remove(entries.front());
		size_t at = entries.size();
		if (flags & UI_LIST_SORTED) {
			// True when the new text sorts before an entry, ignoring case. Both searches stop at
			// the first such entry, so equal texts stay in the order they were added.
			auto greater = [](const char *a, const UiListEntry *b) { return cstr_compare_nocase(a, b->text) < 0; };
			// Binary search is valid only while the entries are in sorted order. Once an unsorted
			// add has followed another entry, in_order is false and the place is found by a linear
			// scan.
			if (in_order) {
				at = (size_t)(std::upper_bound(entries.begin(), entries.end(), e->text, greater) -
					      entries.begin());
			} else {
				for (at = 0; at < entries.size() && !greater(e->text, entries[at]); at++) {
				}
			}
		} else {
			in_order = false;
		}
		entries.insert(entries.begin() + (long)at, e);
		first_moved = at;
	}
	layout(first_moved);
	update_bars();
	if (flags & UI_LIST_BOTTOM)
		set_voffset_raw(e->bottom() - inner_height());
	return e;
}

void UiListbox::remove(UiListEntry *e)
{
	auto it = std::find(entries.begin(), entries.end(), e);
	if (it == entries.end())
		return;
	// The entry leaves the vector and the selection before it is deleted, so that layout() and
	// later lookups cannot reach it.
	entries.erase(it);
	if (selection == e)
		selection = nullptr;
	delete e;
	layout();
	update_bars();
	const int old = voffset;
	// The view is anchored again on the entry now at the old offset, or on the last one if the
	// content has become shorter than that offset.
	UiListEntry *to = old > total_h ? last() : at_y(old, true);
	if (!to)
		set_voffset_raw(0);
	else
		set_voffset_raw((flags & UI_LIST_BOTTOM) ? to->bottom() - inner_height() : to->top());
}

bool UiListbox::remove_text(const char *text)
{
	if (!text || !text[0])
		return false;
	for (UiListEntry *e : entries)
		if (strcmp(e->text, text) == 0) {
			// remove() changes the vector being walked, so the loop has to end here; only the
			// first match goes.
			remove(e);
			return true;
		}
	return false;
}

void UiListbox::clear()
{
	delete_entries();
	layout();
	set_horizontal_offset(0);
	set_vertical_offset(0, false);
	update_bars();
}

// Strips spaces and tabs from both ends of the searched text, not from the entries. The comparison
// respects case, unlike the sort order.
UiListEntry *UiListbox::find(const char *text) const
{
	if (!text)
		return nullptr;
	while (*text == ' ' || *text == '\t')
		text++;
	char trimmed[256];
	snprintf(trimmed, sizeof trimmed, "%s", text);
	size_t n = strlen(trimmed);
	while (n > 0 && (trimmed[n - 1] == ' ' || trimmed[n - 1] == '\t'))
		trimmed[--n] = 0;
	for (UiListEntry *e : entries)
		if (strcmp(e->text, trimmed) == 0)
			return e;
	return nullptr;
}

// Sends no event; callers that want one send it themselves. Null clears the selection.
void UiListbox::select(UiListEntry *e, bool scroll)
{
	selection = e;
	if (scroll && e && !is_completely_visible(e))
		set_voffset_raw((flags & UI_LIST_BOTTOM) ? e->bottom() - inner_height() : e->top());
}

bool UiListbox::select_value(int value, bool scroll)
{
	for (UiListEntry *e : entries)
		if (e->value == value) {
			select(e, scroll);
			return true;
		}
	return false;
}

bool UiListbox::select_text(const char *text, bool scroll)
{
	UiListEntry *e = find(text);
	if (!e)
		return false;
	select(e, scroll);
	return true;
}

// Affects later adds only; entries already in the list are not sorted again.
void UiListbox::set_sorted(bool on)
{
	if (on)
		flags |= UI_LIST_SORTED;
	else
		flags &= ~UI_LIST_SORTED;
}

void UiListbox::set_first_indent(UiListEntry *e, int v)
{
	e->first_indent = v;
	e->rewrap = true;
}

void UiListbox::set_other_indent(UiListEntry *e, int v)
{
	e->other_indent = v;
	e->rewrap = true;
}

void UiListbox::set_line_spacing(UiListEntry *e, int v)
{
	e->line_spacing = v;
	e->rewrap = true;
}

void UiListbox::set_font(UiListEntry *e, int v)
{
	e->font = v;
	e->rewrap = true;
}

// ---- lookups ----

UiListEntry *UiListbox::at_y(int y, bool clamp) const
{
	if (entries.empty() || y >= total_h)
		return nullptr;
	if (y < 0)
		return clamp ? first() : nullptr;
	// The first entry whose bottom lies below y.
	auto it = std::upper_bound(entries.begin(), entries.end(), y,
				   [](int v, const UiListEntry *e) { return v < e->bottom(); });
	if (it == entries.end())
		return nullptr;
	if (!clamp && (*it)->top() > y)
		return nullptr;
	return *it;
}

UiListEntry *UiListbox::entry_at(int x, int y, bool clamp) const
{
	if (entries.empty() || x < 0 || x >= total_w)
		return nullptr;
	return at_y(y, clamp);
}

// The last entry whose top is at or above y. A row in a gap therefore gives the entry above it,
// where at_y() with clamp gives the one below.
UiListEntry *UiListbox::at_or_above(int y) const
{
	if (y < 0 || entries.empty())
		return nullptr;
	auto it = std::upper_bound(entries.begin(), entries.end(), y,
				   [](int v, const UiListEntry *e) { return v < e->top(); });
	return it == entries.begin() ? nullptr : *(it - 1);
}

bool UiListbox::is_visible(const UiListEntry *e) const
{
	return e && e->top() < voffset + inner_height() && e->bottom() > voffset;
}

bool UiListbox::is_completely_visible(const UiListEntry *e) const
{
	return e && e->top() >= voffset && e->bottom() <= voffset + inner_height();
}

// ---- offsets ----

void UiListbox::set_horizontal_offset(int x)
{
	// The upper limit is applied first and 0 last, so content narrower than the view rests at 0
	// and not at a negative offset.
	x = std::min(x, total_w - inner_width());
	set_hoffset_raw(std::max(x, 0));
}

// Rounds y up to the next line top, or to the next entry top when scrolling by entry. In an entry
// at 0 with three lines of pitch 12, y = 13 gives 24. Past the last entry's top the result is that
// top.
int UiListbox::top_rule(int y) const
{
	if (entries.empty())
		return 0;
	auto it = std::lower_bound(entries.begin(), entries.end(), y,
				   [](const UiListEntry *e, int v) { return e->top() < v; });
	if (it == entries.end())
		return last()->top();
	UiListEntry *e = *it;
	if ((flags & UI_LIST_BY_ENTRY) || e == first())
		return e->top();
	// e is the first entry starting at or after y, so a nearer line top can only be in the entry
	// before it.
	const UiListEntry *p = prev(e);
	for (int i = 0; i < p->lines; i++) {
		const int lt = p->top() + i * pitch(p);
		if (lt >= y)
			return lt;
	}
	return e->top();
}

// Rounds down so that a line's or entry's bottom meets the bottom of the view. For a view of 50
// and y = 19 the edge is at 69; line bottoms at 46, 58 and 70 give 58 - 50 = 8. The result is
// negative when the chosen bottom is less than a view's height from the start.
int UiListbox::bottom_rule(int y) const
{
	if (entries.empty())
		return 0;
	const int ih = inner_height();
	const int b = y + ih;
	auto it = std::upper_bound(entries.begin(), entries.end(), b,
				   [](int v, const UiListEntry *e) { return v < e->bottom(); });
	UiListEntry *e = it == entries.end() ? nullptr : *it;
	if (e && e == first())
		return (flags & UI_LIST_BY_ENTRY) ? e->bottom() - ih : e->top() + font_height(e) - ih;
	UiListEntry *before = e ? prev(e) : last();
	if (!(flags & UI_LIST_BY_ENTRY) && e) {
		for (int i = e->lines - 1; i >= 0; i--) {
			const int lb = e->top() + font_height(e) + i * pitch(e);
			if (lb <= b)
				return lb - ih;
		}
	}
	return before->bottom() - ih;
}

// Limits y to the content, then aligns it unless the list scrolls by pixels; snap forces the
// alignment there too. Only pixel lists are limited again afterwards. Ten 10 pixel entries with
// spacing 2 are 118 high, so a view of 35 limits y to 83, which aligns to 84 and shows the last
// three whole.
void UiListbox::set_vertical_offset(int y, bool snap)
{
	y = std::min(y, total_h - inner_height());
	y = std::max(y, 0);
	if (!(flags & UI_LIST_BY_PIXELS) || snap) {
		y = (flags & UI_LIST_BOTTOM) ? bottom_rule(y) : top_rule(y);
		if (flags & UI_LIST_BY_PIXELS) {
			y = std::min(y, total_h - inner_height());
			y = std::max(y, 0);
		}
	}
	set_voffset_raw(y);
}

void UiListbox::scroll_up_line()
{
	if (entries.empty() || is_completely_visible(first()))
		return;
	const int ih = inner_height();
	int target;
	if (!(flags & UI_LIST_BOTTOM)) {
		// Looks at the row just above the view, so the target is the line holding that row, or the
		// line above it when the row falls in a gap.
		UiListEntry *e = at_or_above(voffset - 1);
		if (!e) {
			target = first()->top();
		} else if (flags & UI_LIST_BY_ENTRY) {
			target = e->top();
		} else {
			const int li = std::clamp((voffset - 1 - e->top()) / pitch(e), 0, std::max(e->lines - 1, 0));
			target = e->top() + li * pitch(e);
		}
	} else {
		const int row = voffset + ih - 1;
		UiListEntry *e = at_y(row, true);
		if (e && !(flags & UI_LIST_BY_ENTRY)) {
			// Adding line_spacing counts the gap above a line as part of that line: with a 10
			// pixel font and spacing 2, row 10 gives (2 + 10) / 12 = 1.
			const int li = std::clamp((e->line_spacing + row - e->top()) / pitch(e), 0, std::max(e->lines - 1, 0));
			if (li > 0) {
				set_vertical_offset(e->top() + (li - 1) * pitch(e) + font_height(e) - ih, false);
				return;
			}
		}
		if (e == first())
			return;
		UiListEntry *p = e ? prev(e) : last();
		target = p->bottom() - ih;
	}
	set_vertical_offset(target, false);
}

void UiListbox::scroll_down_line()
{
	if (entries.empty() || is_completely_visible(last()))
		return;
	if (!(flags & UI_LIST_BOTTOM)) {
		// One pixel further, rounded up, is the next line top: 12 becomes 13 and then 24. Snapping
		// is forced so that pixel lists also move by a line.
		set_vertical_offset(voffset + 1, true);
		return;
	}
	const int ih = inner_height();
	const int row = voffset + ih;
	UiListEntry *e = at_y(row, true);
	int target;
	if (!e) {
		target = last()->bottom() - ih;
	} else if (flags & UI_LIST_BY_ENTRY) {
		target = e->bottom() - ih;
	} else {
		const int li = std::clamp((row - e->top()) / pitch(e), 0, std::max(e->lines - 1, 0));
		target = e->top() + li * pitch(e) + font_height(e) - ih;
	}
	set_vertical_offset(target, false);
}

// Moves the view up by its own height and aligns the result here, since the raw setter does not.
// Top-aligned lists round up, so no line between the old and new views is passed over: offset 120
// less a view of 50 is 70, which becomes 72 at a pitch of 12.
void UiListbox::page_up_view()
{
	if (entries.empty())
		return;
	const int ih = inner_height();
	const bool bottom = (flags & UI_LIST_BOTTOM) != 0;
	int off = voffset - ih;
	off = std::max(off, bottom ? first()->height - ih : 0);
	if (flags & UI_LIST_BY_ENTRY) {
		if (!bottom) {
			if (UiListEntry *e = at_y(off, true))
				off = e->top();
		} else if (UiListEntry *e = at_y(off + ih - 1, true)) {
			off = e->bottom() - ih;
		}
	} else if (!bottom) {
		if (UiListEntry *e = at_y(off, true)) {
			int aligned = -1;
			for (int i = 0; i < e->lines && aligned < 0; i++)
				if (e->top() + i * pitch(e) >= off)
					aligned = e->top() + i * pitch(e);
			// No line of this entry starts at or after the offset, so the next entry's top is the
			// nearest line top.
			if (aligned < 0) {
				const UiListEntry *n = next(e);
				aligned = n ? n->top() : e->top();
			}
			off = aligned;
		}
	} else if (UiListEntry *e = at_y(off + ih - 1, true)) {
		const int li = std::clamp((off + ih - 1 - e->top()) / pitch(e), 0, std::max(e->lines - 1, 0));
		off = e->top() + li * pitch(e) + font_height(e) - ih;
	}
	set_voffset_raw(off);
}

void UiListbox::page_down_view()
{
	const int ih = inner_height();
	if (entries.empty() || voffset > total_h - ih)
		return;
	const bool bottom = (flags & UI_LIST_BOTTOM) != 0;
	// Top-aligned lists stop at total_h - 1, the last row at which at_y() still finds an entry.
	auto limited = [&](int off) {
		return bottom ? std::min(off, last()->bottom() - ih) : std::min(off, total_h - 1);
	};
	int off;
	if (flags & UI_LIST_BY_ENTRY) {
		UiListEntry *e = at_y(bottom ? voffset + ih - 1 : voffset, true);
		if (!e)
			e = last();
		// An entry taller than the view is left in one step. Paging from 0 by 50 inside an entry
		// 120 high would find the same entry and align back to 0.
		if (e->height <= ih || e == last()) {
			off = limited(voffset + ih);
			if (!bottom) {
				if (UiListEntry *a = at_y(off, true))
					off = a->top();
			} else if (UiListEntry *a = at_y(off + ih - 1, true)) {
				off = a->bottom() - ih;
			}
		} else {
			UiListEntry *n = next(e);
			off = bottom ? n->bottom() - ih : n->top();
		}
	} else {
		off = limited(voffset + ih);
		const int row = bottom ? off + ih - 1 : off;
		if (UiListEntry *a = at_y(row, true)) {
			const int li = std::clamp((row - a->top()) / pitch(a), 0, std::max(a->lines - 1, 0));
			off = bottom ? a->top() + li * pitch(a) + font_height(a) - ih : a->top() + li * pitch(a);
		}
	}
	set_voffset_raw(off);
}

float UiListbox::horizontal_fraction() const
{
	const int range = total_w - inner_width();
	return range > 0 ? (float)hoffset / (float)range : 0.0f;
}

namespace {

// The smallest and largest offsets the view rests at.
void vertical_range(const UiListbox &lb, uint32_t flags, int *lo, int *hi, int first_top, int first_line_bottom,
		    int first_bottom, int last_top, int last_line_top, int last_bottom)
{
	// The low end can be negative for a bottom-aligned list: a first line ending at 10 in a view
	// of 50 gives -40, which puts that line at the foot of the view.
	const int ih = lb.inner_height();
	if (flags & UI_LIST_BOTTOM) {
		*lo = ((flags & UI_LIST_BY_ENTRY) ? first_bottom : first_line_bottom) - ih;
		*hi = last_bottom - ih;
	} else {
		*lo = first_top;
		*hi = (flags & UI_LIST_BY_ENTRY) ? last_top : last_line_top;
	}
}

} // namespace

float UiListbox::vertical_fraction() const
{
	if (entries.empty())
		return 0.0f;
	int lo, hi;
	const UiListEntry *f = first(), *l = last();
	vertical_range(*this, flags, &lo, &hi, 0, f->top() + font_height(f), f->bottom(), l->top(),
		       l->top() + std::max(l->lines - 1, 0) * pitch(l), l->bottom());
	return hi > lo ? (float)(voffset - lo) / (float)(hi - lo) : 0.0f;
}

void UiListbox::set_horizontal_fraction(float t)
{
	t = std::clamp(t, 0.0f, 1.0f);
	set_horizontal_offset((int)(t * (float)(total_w - inner_width())));
}

void UiListbox::set_vertical_fraction(float t)
{
	if (entries.empty())
		return;
	t = std::clamp(t, 0.0f, 1.0f);
	int lo, hi;
	const UiListEntry *f = first(), *l = last();
	vertical_range(*this, flags, &lo, &hi, 0, f->top() + font_height(f), f->bottom(), l->top(),
		       l->top() + std::max(l->lines - 1, 0) * pitch(l), l->bottom());
	// The offset is aligned after scaling, so vertical_fraction() may not return the same value:
	// half of 0 to 108 is 54, which becomes 60 when line tops are 12 apart.
	const int off = (int)std::lround(lo + t * (float)(hi - lo));
	set_voffset_raw((flags & UI_LIST_BOTTOM) ? bottom_rule(off) : top_rule(off));
}

// ---- selection moves ----

void UiListbox::select_previous()
{
	if (entries.empty())
		return;
	if (flags & UI_LIST_NO_SELECT) {
		scroll_up_line();
		return;
	}
	if (selection == first())
		return;
	// With nothing selected, the move starts from the entry at the edge of the view the list is
	// aligned to.
	UiListEntry *e = selection
				 ? prev(selection)
				 : at_y((flags & UI_LIST_BOTTOM) ? voffset + inner_height() - 1 : voffset, true);
	if (!e)
		e = last();
	selection = e;
	if (!is_completely_visible(e))
		set_voffset_raw(e->top());
	send_event(UI_EVENT_SELECTION_CHANGED, UI_PARAM_SELF);
}

void UiListbox::select_next()
{
	if (entries.empty())
		return;
	if (flags & UI_LIST_NO_SELECT) {
		scroll_down_line();
		return;
	}
	if (selection == last())
		return;
	UiListEntry *e = selection
				 ? next(selection)
				 : at_y((flags & UI_LIST_BOTTOM) ? voffset + inner_height() - 1 : voffset, true);
	if (!e)
		e = last();
	selection = e;
	// Moving down lines up the entry's bottom with the view's bottom, while select_previous()
	// lines up the tops, so the view follows the selection from either side.
	if (!is_completely_visible(e))
		set_voffset_raw(e->bottom() - inner_height());
	send_event(UI_EVENT_SELECTION_CHANGED, UI_PARAM_SELF);
}

void UiListbox::select_page_up()
{
	if (entries.empty())
		return;
	// The view pages only if the selection is in it. The new selection is measured from the old
	// one, not from the view, and with no selection only the view moves.
	if (!selection || is_visible(selection))
		page_up_view();
	if (!selection)
		return;
	UiListEntry *e = at_y(std::max(0, selection->top() - inner_height()), true);
	if (e && e != selection) {
		selection = e;
		send_event(UI_EVENT_SELECTION_CHANGED, UI_PARAM_SELF);
	}
}

void UiListbox::select_page_down()
{
	if (entries.empty())
		return;
	if (!selection || is_visible(selection))
		page_down_view();
	if (!selection)
		return;
	UiListEntry *e;
	// In a taller entry one view height down could land on the same entry, so the selection steps
	// to the next one instead.
	if (selection->height <= inner_height())
		e = at_y(std::min(total_h - 1, selection->top() + inner_height()), true);
	else
		e = next(selection);
	if (e && e != selection) {
		selection = e;
		send_event(UI_EVENT_SELECTION_CHANGED, UI_PARAM_SELF);
	}
}

// ---- input and drawing ----

int UiListbox::process(int key)
{
	if (is_hidden())
		return key;
	// Must come before the hit tests and scrolling below, which rely on current heights and
	// positions.
	rewrap_marked();
	enable_bars();
	UiState &s = ui_state;
	if (is_inactive()) {
		if (s.mouse.lp && is_hovered())
			ui_play_sound(7);
		if (is_hotkey(key))
			ui_play_sound(7);
		return key;
	}
	key = UiGadget::process(key);
	// An arrow click takes precedence over a moved marker. The aligned offset is written back to
	// the bar, so the difference is gone on the next pass.
	if (hbar) {
		if (hbar->increment && hbar->increment->is_clicked())
			scroll_right();
		else if (hbar->decrement && hbar->decrement->is_clicked())
			scroll_left();
		else if (hbar->value != hoffset)
			set_horizontal_offset(hbar->value);
	}
	if (vbar) {
		if (vbar->increment && vbar->increment->is_clicked())
			scroll_down_line();
		else if (vbar->decrement && vbar->decrement->is_clicked())
			scroll_up_line();
		else if (vbar->value != voffset)
			set_vertical_offset(vbar->value, false);
	}
	if (s.mouse.lp && is_hovered()) {
		const int il = abs_x(margin_x), it = abs_y(margin_y);
		if (!(flags & UI_LIST_NO_SELECT) && s.mouse_x >= il && s.mouse_y >= it && s.mouse_x < il + inner_width() &&
		    s.mouse_y < it + inner_height()) {
			// Without clamp, a click in a gap or below the last entry gives null, which clears the
			// selection and reports the change. A double click is reported only on the entry
			// already selected.
			UiListEntry *e = at_y(s.mouse_y - it + voffset, false);
			if (e != selection) {
				selection = e;
				send_event(UI_EVENT_SELECTION_CHANGED, UI_PARAM_SELF);
			} else if (e && s.mouse.ld) {
				send_event(UI_EVENT_ENTRY_DOUBLE_CLICKED, UI_PARAM_SELF);
			}
		}
		set_focus();
	}
	if (typed_len > 0 && typed_timer.time_since() > UI_LIST_TYPE_AHEAD_MS)
		typed_len = 0;
	if (s.focus != this)
		return key;
	if (s.delta_z > 0)
		scroll_up_line();
	else if (s.delta_z < 0)
		scroll_down_line();
	switch (key) {
	// Without a key the type-ahead search must not run, or pending characters would select their
	// match again on each call.
	case 0:
		return 0;
	case UI_KEY_BACKSPACE:
	case UI_KEY_ENTER:
		typed_len = 0;
		return key;
	case UI_KEY_UP:
		select_previous();
		return 0;
	case UI_KEY_PAGE_UP:
		select_page_up();
		return 0;
	case UI_KEY_LEFT:
		scroll_left();
		return 0;
	case UI_KEY_RIGHT:
		scroll_right();
		return 0;
	case UI_KEY_DOWN:
		select_next();
		return 0;
	case UI_KEY_PAGE_DOWN:
		select_page_down();
		return 0;
	default:
		break;
	}
	if (typed_len < (int)sizeof typed) {
		// Shift is dropped so that the typed characters can be compared with lowercased entry
		// text. A key that gives a character is passed on without its shift flag.
		const int plain = key & ~UI_KEY_SHIFT;
		const int c = key_to_ascii(plain);
		if (c != 255) {
			typed[typed_len++] = (char)c;
			typed_timer.set(0);
			key = plain;
		}
	}
	if (typed_len > 0) {
		// Picks the first entry, from the top of the list, that begins with everything typed so
		// far: 's' then 'a' finds "Sand".
		for (UiListEntry *e : entries) {
			const char *t = e->text;
			int i = 0;
			while (i < typed_len && t[i] && (char)tolower((unsigned char)t[i]) == typed[i])
				i++;
			if (i == typed_len) {
				select(e, true);
				send_event(UI_EVENT_SELECTION_CHANGED, UI_PARAM_SELF);
				break;
			}
		}
	}
	return key;
}

void UiListbox::render()
{
	if (is_hidden())
		return;
	rewrap_marked();
	enable_bars();
	gr_reset_clip();
	const Color *c = colors ? colors : ui_listbox_colors;
	const bool inactive = is_inactive();
	if (!(flags & UI_LIST_NO_BACKGROUND)) {
		if (background_bitmap >= 0)
			ui_draw_bitmap(background_bitmap, abs_x(), abs_y());
		else
			draw_sunken_box(inactive ? c + 3 : c, 1);
	}
	const int il = abs_x(margin_x), it = abs_y(margin_y);
	const int iw = inner_width(), ih = inner_height();
	const UiListEntry *under = nullptr;
	if (flags & UI_LIST_MOUSE_HIGHLIGHT)
		under = entry_at(ui_state.mouse_x - il + hoffset, ui_state.mouse_y - it + voffset, false);
	gr_set_clip(il, it, iw, ih);
	char line[256];
	// The first entry that reaches into the view.
	auto from = std::upper_bound(entries.begin(), entries.end(), voffset,
				     [](int v, const UiListEntry *e) { return v < e->bottom(); });
	// Entries are stacked in order, so drawing can stop at the first one that starts below the
	// view.
	for (auto at = from; at != entries.end() && (*at)->top() < voffset + ih; ++at) {
		UiListEntry *e = *at;
		if (!is_visible(e))
			continue;
		const Color *ec = e->colors ? e->colors : ui_entry_colors;
		Color text, shadow;
		// An inactive list overrides the entries' own colours, and selection comes before the
		// mouse highlight. Each state uses a pair, text and then shadow.
		if (inactive) {
			text = c[6];
			shadow = c[7];
		} else if (e == selection) {
			text = ec[2];
			shadow = ec[3];
		} else if (e == under) {
			text = ec[4];
			shadow = ec[5];
		} else {
			text = ec[0];
			shadow = ec[1];
		}
		const int fh = font_height(e), p = pitch(e);
		// Drawing goes through the same wrap() that measures, so the lines shown break where the
		// stored height assumes, given the same widths.
		wrap(e, e->top() - voffset, [&](int i, const char *start, int length, int indent) {
			const int lt = e->top() + i * p;
			// Unless the list scrolls by pixels, a line that does not fit the view whole is left
			// out.
			if (!(flags & UI_LIST_BY_PIXELS) && (lt < voffset || lt + fh > voffset + ih))
				return;
			const int n = std::min(length, (int)sizeof line - 1);
			memcpy(line, start, (size_t)n);
			line[n] = 0;
			ui_draw_text_shadowed(indent - hoffset, lt - voffset, line, e->font, text, shadow);
		});
	}
	// The clip is lifted first so that what the base class draws is not cut to the entry area; the
	// attached bars lie outside it.
	gr_reset_clip();
	UiGadget::render();
}
