/*
 * Implements the toolkit's shared object base, its gadgets and its windows, which meet in the
 * global ui_state. UiWindow::process settles hover and selection, hands the key down the gadget
 * tree and then tries arrow navigation, while render draws the same tree. UiWindow::init must come
 * before gadgets are attached, since it drops any it finds. A destroy requested during a pass only
 * marks the window, because the running loops still walk its gadgets.
 */
#include "ksdk/ui/ui_window.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/console.h"
#include "ksdk/ui/ui_system.h"
#include "ksdk/os/kstring.h"

namespace {

int next_auto_id = -1;

// The system's references to an object that goes away.
void forget_object(UiObject *o)
{
	if (ui_state.tooltip_object == o) {
		ui_state.tooltip_object = nullptr;
		ui_state.tooltip_shown = false;
	}
	if (ui_state.last_pressed == o)
		ui_state.last_pressed = nullptr;
	if ((UiObject *)ui_state.drag_source == o)
		ui_state.drag_source = nullptr;
	if ((UiObject *)ui_state.drop_target == o)
		ui_state.drop_target = nullptr;
}

// Distance from c to the span of gsize pixels starting at g, zero inside it. For g 10 and gsize 5
// the span is 10 to 14, so 7 gives 3, 14 gives 0 and 15 gives 1.
int arrow_gap(int c, int g, int gsize)
{
	if (c < g)
		return g - c;
	if (c >= g + gsize)
		return c - gsize - g + 1;
	return 0;
}

} // namespace

int ui_next_auto_id()
{
	const int id = next_auto_id;
	next_auto_id = next_auto_id == INT_MIN ? -1 : next_auto_id - 1;
	return id;
}

int ui_mask_read(const uint8_t *pixels, int mask_w, int mask_h, int owner_w, int col, int row)
{
	if (!pixels || mask_w <= 0 || mask_h <= 0 || col < 0 || row < 0)
		return -1;
	// Rows are counted in the owner's width and only the flat index is checked: a 10 x 10 mask
	// under an owner 20 pixels wide gives index 85 for column 5 of row 4, and -1 from row 5 on.
	const int64_t index = (int64_t)row * owner_w + col;
	if (index >= (int64_t)mask_w * mask_h)
		return -1;
	return pixels[index];
}

// ---- UiObject ----

void UiObject::init(uint32_t k, int nx, int ny, int nw, int nh, int nid)
{
	kind = k;
	x = nx;
	y = ny;
	w = nw;
	h = nh;
	id = nid < 0 ? ui_next_auto_id() : nid;
	disabled = false;
	hidden = false;
	// Name, tooltips and callback are wiped here, so they must be set after init or attach.
	name[0] = 0;
	tooltips.clear();
	callback = nullptr;
	created = true;
}

void UiObject::destroy()
{
	tooltips.clear();
	created = false;
}

void UiObject::set_hidden(bool on)
{
	if (hidden == on)
		return;
	if (on && ui_state.focus == this) {
		UiGadget *f = ui_state.focus;
		ui_state.focus = nullptr;
		f->send_event(UI_EVENT_FOCUS_LOST, UI_PARAM_SELF);
	}
	hidden = on;
	send_event(on ? UI_EVENT_HIDDEN : UI_EVENT_SHOWN, UI_PARAM_SELF);
}

void UiObject::set_disabled(bool on)
{
	disabled = on;
	if (on && ui_state.focus == this) {
		UiGadget *f = ui_state.focus;
		ui_state.focus = nullptr;
		f->send_event(UI_EVENT_FOCUS_LOST, UI_PARAM_SELF);
	}
}

void UiObject::set_name(const char *text)
{
	snprintf(name, sizeof name, "%s", text ? text : "");
}

// ---- UiGadget ----

UiGadget::~UiGadget()
{
	if (ui_state.focus == this)
		ui_state.focus = nullptr;
	forget_object(this);
	if (!home)
		return;
	UiWindow *hw = home;
	auto &list = hw->gadget_list;
	list.erase(std::remove(list.begin(), list.end(), this), list.end());
	unlink_sibling();
	// Children left behind become top-level gadgets of the window.
	while (child) {
		// A child keeps its x and y, which from now on count from the window's corner instead of
		// this gadget's.
		UiGadget *c = child;
		child = c->sibling;
		c->parent = nullptr;
		c->sibling = hw->top;
		hw->top = c;
	}
	if (hw->hover == this)
		hw->hover = nullptr;
	if (hw->selected == this)
		hw->selected = nullptr;
	home = nullptr;
}

void UiGadget::destroy()
{
	if (ui_state.focus == this)
		ui_state.focus = nullptr;
	forget_object(this);
	// Without a window the gadget counts as hidden and inactive, so the base render and process
	// skip it while it stays linked.
	window = nullptr;
	UiObject::destroy();
}

bool UiGadget::send_event(int event, int param)
{
	// The id is filled in before the event bubbles; otherwise each parent would put in its own.
	if (param == UI_PARAM_SELF)
		param = id;
	if (callback && callback(event, param))
		return true;
	if (parent)
		return parent->send_event(event, param);
	if (window)
		return window->send_event(event, param);
	return false;
}

void UiGadget::set_hidden(bool on)
{
	UiObject::set_hidden(on);
	if (hidden && window) {
		if (window->hover == this)
			window->hover = nullptr;
		if (window->selected == this)
			window->selected = nullptr;
	}
}

bool UiGadget::is_hidden() const
{
	return !window || window->is_hidden() || (parent && parent->is_hidden()) || hidden;
}

int UiGadget::process(int key)
{
	if (is_inactive())
		return key;
	for (UiGadget *c = child; c;) {
		// The next sibling is read first because the call may unlink c, which clears its sibling
		// link.
		UiGadget *next = c->sibling;
		key = c->process(key);
		c = next;
	}
	return key;
}

int UiGadget::hit_value(int sx, int sy)
{
	if (parent)
		return parent->hit_value(sx, sy);
	return window ? window->mask_value(sx, sy) : -1;
}

void UiGadget::render()
{
	if (is_hidden())
		return;
	for (UiGadget *c = child; c;) {
		UiGadget *next = c->sibling;
		c->render();
		c = next;
	}
	send_event(UI_EVENT_DRAWN, UI_PARAM_SELF);
}

void UiGadget::attach(UiWindow *win, int kind_of_gadget, int nx, int ny, int nw, int nh, int nid, bool is_owned)
{
	if (home) {
		// Attached again: leave the old place first.
		auto &list = home->gadget_list;
		list.erase(std::remove(list.begin(), list.end(), this), list.end());
		unlink_sibling();
		if (home->hover == this)
			home->hover = nullptr;
		if (home->selected == this)
			home->selected = nullptr;
		home = nullptr;
	}
	UiObject::init(UI_KIND_GADGET, nx, ny, nw, nh, nid);
	window = win;
	home = win;
	parent = nullptr;
	child = nullptr;
	sibling = nullptr;
	if (win) {
		win->gadget_list.push_back(this);
		sibling = win->top;
		win->top = this;
	}
	gadget_kind = kind_of_gadget;
	owned = is_owned;
	hotkeys[0] = hotkeys[1] = -1;
	hotspot = 0;
}

void UiGadget::unlink_sibling()
{
	// The list that holds this gadget is found through parent, or through home when there is none,
	// so callers must unlink before they change either.
	UiGadget **link = parent ? &parent->child : (home ? &home->top : nullptr);
	if (link) {
		while (*link && *link != this)
			link = &(*link)->sibling;
		if (*link == this)
			*link = sibling;
	}
	sibling = nullptr;
}

// Moves the gadget to the front of p's children, or of the window's top level when p is null. x
// and y are not converted, so the gadget shifts on screen if the two origins differ.
void UiGadget::set_parent(UiGadget *p)
{
	if (p == this)
		return;
	unlink_sibling();
	parent = p;
	if (p) {
		sibling = p->child;
		p->child = this;
	} else if (home) {
		sibling = home->top;
		home->top = this;
	}
}

int UiGadget::abs_x(int add) const
{
	// destroy clears window, so home keeps the position resolvable. Offsets add up along the
	// parents: window at 100, parent at 20 and gadget at 5 give 125.
	const UiWindow *wn = window ? window : home;
	return (parent ? parent->abs_x() : (wn ? wn->x : 0)) + x + add;
}

int UiGadget::abs_y(int add) const
{
	const UiWindow *wn = window ? window : home;
	return (parent ? parent->abs_y() : (wn ? wn->y : 0)) + y + add;
}

// Being hidden plays no part here, so process still runs for a hidden gadget that is otherwise
// active.
bool UiGadget::is_inactive() const
{
	return !window || window->is_covered() || (parent && parent->is_inactive()) || disabled;
}

void UiGadget::set_focus()
{
	if (UiGadget *old = ui_state.focus)
		old->send_event(UI_EVENT_FOCUS_LOST, UI_PARAM_SELF);
	ui_state.focus = this;
	send_event(UI_EVENT_FOCUS_GAINED, UI_PARAM_SELF);
}

void UiGadget::release_focus()
{
	if (ui_state.focus != this)
		return;
	ui_state.focus = nullptr;
	send_event(UI_EVENT_FOCUS_LOST, UI_PARAM_SELF);
}

bool UiGadget::is_selected() const
{
	return window && window->selected == this;
}

bool UiGadget::is_hovered() const
{
	return window && window->hover == this;
}

void UiGadget::set_hotkey(int key, int index)
{
	if (index == 0 || index == 1)
		hotkeys[index] = key;
}

UiGadget *UiGadget::hit_test(int sx, int sy)
{
	// The last hit wins, and sibling lists run newest first, so of overlapping children the one
	// linked earliest is taken, the same one that render draws last. Children are tried before
	// this gadget's own rectangle, so they may lie outside it.
	UiGadget *found = nullptr;
	for (UiGadget *c = child; c; c = c->sibling)
		if (UiGadget *r = c->hit_test(sx, sy))
			found = r;
	if (found)
		return found;
	if (is_hidden())
		return nullptr;
	const int ax = abs_x(), ay = abs_y();
	if (sx < ax || sy < ay || sx >= ax + w || sy >= ay + h)
		return nullptr;
	int v = hit_value(sx, sy);
	// A container's own value decides first: non-zero is a hit, zero a miss. Only a negative one
	// makes it compare the value of its parent or window with its hotspot.
	if (gadget_kind == UI_GADGET_CONTAINER) {
		if (v >= 0)
			return v != 0 ? this : nullptr;
		v = parent ? parent->hit_value(sx, sy) : (window ? window->mask_value(sx, sy) : -1);
	}
	// Without a mask value the rectangle is enough. With one, the byte must equal the hotspot: for
	// hotspot 3 a pixel of 3 hits and a pixel of 0 misses.
	return (v < 0 || v == hotspot) ? this : nullptr;
}

void UiGadget::set_tooltip(const char *text, int x_offset, int y_offset, int n)
{
	tooltips.clear();
	UiTooltip t;
	t.owner = this;
	snprintf(t.text, sizeof t.text, "%s", text ? text : "");
	t.n = n;
	t.colors = ui_tooltip_colors;
	t.x_offset = x_offset;
	t.y_offset = y_offset;
	t.hotspot = -1;
	tooltips.push_back(t);
}

void UiGadget::fill_face(Color color, int inset)
{
	ui_fill(abs_x() + inset, abs_y() + inset, w - 2 * inset, h - 2 * inset, color);
}

void UiGadget::draw_bevel(Color top_left, Color bottom_right, int rings, int inset)
{
	ui_draw_bevel(abs_x(), abs_y(), w, h, top_left, bottom_right, rings, inset);
}

void UiGadget::draw_raised_box(const Color *colors, int rings)
{
	ui_draw_raised_box(abs_x(), abs_y(), w, h, colors, rings);
}

void UiGadget::draw_sunken_box(const Color *colors, int rings)
{
	ui_draw_sunken_box(abs_x(), abs_y(), w, h, colors, rings);
}

// ---- UiWindow ----

UiWindow::~UiWindow()
{
	// The memory goes now, pass or not.
	if (is_listed() || !gadget_list.empty())
		destroy_now();
	forget_object(this);
}

bool UiWindow::is_listed() const
{
	return ui_window_listed(this);
}

void UiWindow::destroy()
{
	// Freeing gadgets now would pull them from under the loops that walk them. The pending flag
	// hides the window at once, and process tears it down when the outermost pass ends.
	if (ui_state.in_window_pass || ui_state.pass_depth > 0) {
		if (is_listed())
			flags |= UI_WINDOW_DESTROY_PENDING;
		return;
	}
	destroy_now();
}

void UiWindow::destroy_now()
{
	if (mask_pixels)
		bm_unlock(mask_bitmap);
	mask_pixels = nullptr;
	mask_w = mask_h = 0;
	mask_bitmap = -1;
	background_bitmap = -1;
	while (!gadget_list.empty()) {
		UiGadget *g = gadget_list.front();
		gadget_list.erase(gadget_list.begin());
		// With home cleared, the gadget's destructor returns before it touches the window's lists,
		// which are being emptied here. Gadgets that are not owned are only unlinked, not deleted.
		g->home = nullptr;
		g->destroy();
		g->parent = g->child = g->sibling = nullptr;
		if (g->owned)
			delete g;
	}
	top = hover = selected = nullptr;
	auto &ws = ui_state.windows;
	ws.erase(std::remove(ws.begin(), ws.end(), this), ws.end());
	flags &= ~UI_WINDOW_DESTROY_PENDING;
	forget_object(this);
	UiObject::destroy();
}

bool UiWindow::send_event(int event, int param)
{
	if (param == UI_PARAM_SELF)
		param = id;
	return callback ? callback(event, param) : false;
}

bool UiWindow::is_hidden() const
{
	if (flags & UI_WINDOW_DESTROY_PENDING)
		return true;
	// init stamps the window with the level current at that time, so it shows only while
	// ui_state.level has that value.
	if (level != ui_state.level)
		return true;
	return hidden;
}

void UiWindow::init(int nx, int ny, int nw, int nh, int nid, uint32_t nflags)
{
	ui_init();
	if (is_listed() || !gadget_list.empty())
		destroy_now();
	UiObject::init(UI_KIND_WINDOW, nx, ny, nw, nh, nid);
	if (nflags & UI_WINDOW_MODAL)
		nflags &= ~UI_WINDOW_MODELESS;
	flags = nflags & ~UI_WINDOW_DESTROY_PENDING;
	level = ui_state.level;
	top = hover = selected = nullptr;
	colors = ui_window_colors;
	ui_state.windows.push_back(this);
}

// The lock stays held on success, so the caller owes a bm_unlock. On failure the outputs are left
// untouched.
bool ui_mask_lock(int handle, const uint8_t **out, int *w, int *h)
{
	uint8_t *pixels = nullptr, *palette = nullptr;
	const int format = bm_lock(handle, &pixels, &palette);
	if (format == 0)
		return false;
	int bw = 0, bh = 0;
	bm_get_size(handle, &bw, &bh);
	// Only one byte a pixel reads as hotspot values.
	if (!pixels || bm_bytes_per_pixel(format) != 1 || bw <= 0 || bh <= 0) {
		bm_unlock(handle);
		return false;
	}
	*out = pixels;
	*w = bw;
	*h = bh;
	return true;
}

int ui_load_bitmap(const char *source, const char *file)
{
	const int handle = bm_load(file, -1, 1);
	if (handle < 0) {
		char text[320];
		snprintf(text, sizeof text, "Could not load in \"%s\"!", file);
		console_fatal_error(source, __LINE__, text);
	}
	return handle;
}

UiTooltip ui_tooltip(UiObject *owner, const char *text, int hotspot, int x_offset, int y_offset, int n)
{
	UiTooltip t;
	t.owner = owner;
	snprintf(t.text, sizeof t.text, "%s", text ? text : "");
	t.n = n;
	t.colors = ui_tooltip_colors;
	t.x_offset = x_offset;
	t.y_offset = y_offset;
	t.hotspot = hotspot;
	return t;
}

void UiWindow::set_mask_bitmap(const char *file)
{
	set_mask_bitmap(ui_load_bitmap(__FILE__, file));
}

void UiWindow::set_mask_bitmap(int handle)
{
	if (handle == mask_bitmap)
		return;
	if (mask_pixels)
		bm_unlock(mask_bitmap);
	mask_pixels = nullptr;
	mask_w = mask_h = 0;
	mask_bitmap = handle;
	// If the bitmap is refused, the handle is kept but mask_pixels stays null: mask_value then
	// gives -1, hit tests that rely on it go by rectangle, and no unlock follows later.
	if (handle >= 0)
		ui_mask_lock(handle, &mask_pixels, &mask_w, &mask_h);
}

void UiWindow::set_background_bitmap(const char *file)
{
	set_background_bitmap(ui_load_bitmap(__FILE__, file));
}

void UiWindow::add_tooltip(const char *text, int hotspot, int x_offset, int y_offset, int n)
{
	tooltips.push_back(ui_tooltip(this, text, hotspot, x_offset, y_offset, n));
}

UiGadget *UiWindow::find_gadget_by_id(int gid) const
{
	// Negative ids, the automatic ones included, are not looked up. Among equal ids the gadget
	// attached last wins, while find_gadget returns the first with a matching name.
	if (gid < 0)
		return nullptr;
	UiGadget *found = nullptr;
	for (UiGadget *g : gadget_list)
		if (g->id == gid)
			found = g;
	return found;
}

UiGadget *UiWindow::find_gadget(const char *text) const
{
	if (!text)
		return nullptr;
	for (UiGadget *g : gadget_list)
		if (cstr_compare_nocase(g->name, text) == 0)
			return g;
	return nullptr;
}

UiGadget *UiWindow::gadget_at(int sx, int sy)
{
	UiGadget *found = nullptr;
	for (UiGadget *g = top; g; g = g->sibling)
		if (UiGadget *r = g->hit_test(sx, sy))
			found = r;
	return found;
}

bool UiWindow::contains(int sx, int sy) const
{
	return !is_hidden() && sx >= x && sy >= y && sx < x + w && sy < y + h;
}

int UiWindow::mask_value(int sx, int sy) const
{
	if (!mask_pixels || sx < x || sy < y || sx >= x + w || sy >= y + h)
		return -1;
	return ui_mask_read(mask_pixels, mask_w, mask_h, w, sx - x, sy - y);
}

// A visible modal window later in the list covers this one. With A, modal B and plain C in that
// order, A is covered while B and C are not. An unlisted window is covered only when disabled.
bool UiWindow::is_covered() const
{
	const auto &ws = ui_state.windows;
	auto it = std::find(ws.begin(), ws.end(), this);
	if (it != ws.end())
		for (++it; it != ws.end(); ++it)
			if (!(*it)->is_hidden() && ((*it)->flags & UI_WINDOW_MODAL))
				return true;
	return disabled;
}

void UiWindow::render()
{
	if (is_hidden())
		return;
	gr_reset_clip();
	const Color *c = colors ? colors : ui_window_colors;
	if (background_bitmap >= 0) {
		ui_draw_bitmap(background_bitmap, x, y);
	} else {
		switch (flags & UI_WINDOW_BACKGROUND_MASK) {
		case 1:
			ui_fill(x, y, w, h, c[2]);
			break;
		case 2:
			ui_fill(x + 3, y + 3, w - 6, h - 6, c[2]);
			ui_draw_bevel(x, y, w, h, c[0], c[1], 3, 0);
			break;
		case 3:
			ui_fill(x + 5, y + 5, w - 10, h - 10, c[2]);
			ui_draw_bevel(x, y, w, h, c[0], c[1], 2, 0);
			ui_draw_bevel(x, y, w, h, c[3], c[3], 2, 2);
			ui_draw_bevel(x, y, w, h, c[1], c[0], 1, 4);
			break;
		default:
			break;
		}
	}
	send_event(UI_EVENT_DRAW_BACKGROUND, UI_PARAM_WINDOW_DRAW);
	for (UiGadget *g = top; g;) {
		UiGadget *next = g->sibling;
		g->render();
		g = next;
	}
	send_event(UI_EVENT_DRAW_DONE, UI_PARAM_WINDOW_DRAW);
}

int UiWindow::process(int key)
{
	// A covered or hidden window changes no hover or selection, but its gadgets are still offered
	// the key and decide for themselves, the base class through is_inactive.
	if (is_covered() || is_hidden()) {
		for (UiGadget *g = top; g;) {
			UiGadget *next = g->sibling;
			key = g->process(key);
			g = next;
		}
		return key;
	}
	UiState &s = ui_state;
	// Only the call that set the flag clears it, so a nested process does not end the outer pass
	// early.
	const bool outer = !s.in_window_pass;
	s.in_window_pass = true;
	const bool moved = s.delta_x != 0 || s.delta_y != 0 || s.mouse.lr || s.mouse.rr || refresh;
	refresh = false;
	UiGadget *now_hover = gadget_at(s.mouse_x, s.mouse_y);
	if ((flags & UI_WINDOW_ALWAYS_SELECTION) && !selected) {
		for (UiGadget *g : gadget_list)
			if (g->is_selectable()) {
				selected = g;
				break;
			}
	}
	const UiInputSource *in = ui_input();
	const bool held = in->button_down(0) || in->button_down(1);
	// Selection follows the mouse only after movement, certain mouse flags or a refresh request,
	// so a resting mouse does not undo a choice made with the arrow keys. While a button is held
	// it stays put.
	if (!held && moved) {
		UiGadget *next = (now_hover && now_hover->is_selectable())
					 ? now_hover
					 : ((flags & UI_WINDOW_ALWAYS_SELECTION) ? selected : nullptr);
		if (next != selected) {
			UiGadget *old = selected;
			if (old)
				old->send_event(UI_EVENT_UNSELECTED, UI_PARAM_SELF);
			selected = next;
			if (next)
				next->send_event(UI_EVENT_SELECTED, UI_PARAM_SELF);
		}
	}
	if (now_hover != hover) {
		UiGadget *old = hover;
		hover = now_hover;
		if (old)
			old->send_event(UI_EVENT_MOUSE_LEFT, UI_PARAM_SELF);
	}
	for (UiGadget *g = top; g;) {
		UiGadget *next = g->sibling;
		key = g->process(key);
		g = next;
	}
	if (!hover && contains(s.mouse_x, s.mouse_y) && s.mouse.lp) {
		if (s.focus)
			s.focus->release_focus();
		s.mouse.lp = false;
	}
	if (flags & (UI_WINDOW_ALLOW_ARROWS | UI_WINDOW_ALLOW_WRAP))
		key = arrow_navigation(key);
	// The flags are wiped once the mouse lies in this window, so windows processed later do not
	// react to the same input.
	if (hover || contains(s.mouse_x, s.mouse_y))
		s.mouse = UiMouseFlags{};
	if (outer)
		s.in_window_pass = false;
	// This must follow the reset of the pass flag and come last, since it frees the gadgets the
	// steps above use.
	if ((flags & UI_WINDOW_DESTROY_PENDING) && !s.in_window_pass && s.pass_depth == 0)
		destroy_now();
	return key;
}

namespace {

// The window's tree depth first: each top-level gadget followed by its children.
template <typename F>
void walk_tree(UiGadget *g, F &&f)
{
	for (; g; g = g->sibling) {
		f(g);
		walk_tree(g->child, f);
	}
}

} // namespace

int UiWindow::arrow_navigation(int key)
{
	if (key != UI_KEY_UP && key != UI_KEY_DOWN && key != UI_KEY_LEFT && key != UI_KEY_RIGHT)
		return key;
	UiGadget *found = nullptr;
	int best = 999999999;
	if (selected) {
		const int L = selected->abs_x(), T = selected->abs_y(), W = selected->w, H = selected->h;
		const int cx = (2 * L + W) / 2, cy = (2 * T + H) / 2;
		auto search = [&](int rx, int ry) {
			walk_tree(top, [&](UiGadget *g) {
				if (!g->is_selectable())
					return;
				const int gx = g->abs_x(), gy = g->abs_y(), gw = g->w, gh = g->h;
				int along, across;
				switch (key) {
				case UI_KEY_UP:
					across = arrow_gap(rx, gx, gw);
					along = ry - gh - gy;
					break;
				case UI_KEY_DOWN:
					across = arrow_gap(rx, gx, gw);
					along = gy - ry;
					break;
				case UI_KEY_LEFT:
					across = arrow_gap(ry, gy, gh);
					along = rx - gw - gx;
					break;
				default:
					across = arrow_gap(ry, gy, gh);
					along = gx - rx;
					break;
				}
				// Only targets within 45 degrees of the direction count, and the least sum of both
				// distances wins. With Right from point (50, 10), a gadget of height 20 at (70,
				// 30) has along 20 and across 20, giving 40; at (65, 30) along is 15 and it is
				// dropped. A tie keeps the one found first.
				if (along < across)
					return;
				const int d = along + across;
				if (d < best) {
					best = d;
					found = g;
				}
			});
		};
		switch (key) {
		case UI_KEY_UP:
			search(cx, T);
			break;
		case UI_KEY_DOWN:
			search(cx, T + H);
			break;
		case UI_KEY_LEFT:
			search(L, cy);
			break;
		default:
			search(L + W, cy);
			break;
		}
		// Wrapping repeats the search from the opposite window edge. The selected gadget takes
		// part, so it may be found again and stay selected.
		if (!found && (flags & UI_WINDOW_ALLOW_WRAP)) {
			switch (key) {
			case UI_KEY_UP:
				search(cx, y + h - 1);
				break;
			case UI_KEY_DOWN:
				search(cx, y);
				break;
			case UI_KEY_LEFT:
				search(x + w - 1, cy);
				break;
			default:
				search(x, cy);
				break;
			}
		}
	} else {
		for (UiGadget *g : gadget_list) {
			const int gx = g->abs_x(), gy = g->abs_y();
			int d;
			switch (key) {
			case UI_KEY_UP:
				d = (y + h) - (gy + g->h);
				break;
			case UI_KEY_DOWN:
				d = gy - y;
				break;
			case UI_KEY_LEFT:
				d = (x + w) - (gx + g->w);
				break;
			default:
				d = gx - x;
				break;
			}
			if (d < best) {
				best = d;
				found = g;
			}
		}
	}
	// No selection events are sent here, unlike for the mouse in process. The arrow key is used up
	// even when no gadget was found.
	if (found)
		selected = found;
	return 0;
}
