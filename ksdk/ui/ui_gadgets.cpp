/*
 * Carries out the input handling and drawing of the toolkit's gadgets and of the image holders
 * that buttons and statics use. A gadget's init attaches it to a window and sets its defaults, so
 * it comes before process and render. process takes the key of the pass and gives back 0 when it
 * used it, reading mouse edges, focus and drags from the shared ui_state. render then draws from
 * the state process left behind, with palette colours standing in where a gadget has no bitmap.
 * Clicks and changes reach the owner through send_event.
 */
#include "ksdk/ui/ui_gadgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ksdk/bmpman/anim.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/ui/ui_system.h"

namespace {

bool left_held()
{
	return ui_input()->button_down(MOUSE_LEFT);
}

bool right_held()
{
	return ui_input()->button_down(MOUSE_RIGHT);
}

// Cuts the text to 255 characters and treats null as an empty string, so the buffer always ends in
// a zero.
void copy_text(char (&out)[256], const char *text)
{
	snprintf(out, sizeof out, "%s", text ? text : "");
}

} // namespace

// ---- UiImage ----

void UiImage::set_bitmap(int handle)
{
	release();
	state = BITMAP;
	bitmap = handle;
}

// An image that holds just a bitmap keeps it, and the animation is drawn on top; anything else is
// released first. When the file can't be opened the result is null, and a bitmap that was there
// stays in use.
Anim *UiImage::set_animation_file(const char *name)
{
	if (state != BITMAP)
		release();
	const bool keeps_bitmap = state == BITMAP;
	Anim *a = new Anim;
	if (!name || a->open(name, 0) != 0) {
		delete a;
		return nullptr;
	}
	a->set_loop(0);
	a->set_flag2(0);
	a->set_flag4(keeps_bitmap ? 1 : 0);
	a->set_flag8(1);
	anim = a;
	owns_anim = true;
	state = keeps_bitmap ? BITMAP_AND_ANIM : ANIM;
	return a;
}

// Takes an animation that belongs to someone else. owns_anim stays false so that release() drops
// the pointer without deleting it.
void UiImage::share_animation(Anim *a)
{
	if (state == BITMAP) {
		state = BITMAP_AND_ANIM;
	} else {
		release();
		state = ANIM;
	}
	anim = a;
	owns_anim = false;
}

void UiImage::stop()
{
	// Stops an animation that stands alone; one laid over a bitmap is left running.
	if (state == ANIM && anim)
		anim->stop();
}

void UiImage::release()
{
	// A shared animation is only forgotten here. Clearing the pointer and the ownership flag
	// afterwards makes a second release harmless.
	if (owns_anim)
		delete anim;
	anim = nullptr;
	owns_anim = false;
	state = NONE;
}

// Draws the bitmap and then the animation over it. False tells the caller that nothing was drawn,
// so it can fall back to plain colours. A source_x of 0 or more shows only a w by h section of the
// picture; a negative one draws the whole picture without clipping.
bool UiImage::draw(int x, int y, int w, int h, int source_x, int source_y)
{
	if (state == NONE)
		return false;
	const bool clipped = source_x >= 0;
	int dx = x, dy = y;
	if (clipped) {
		gr_set_clip(x + source_x, y + source_y, w, h);
		int cx = 0, cy = 0, cw = 0, ch = 0;
		gr_get_clip(&cx, &cy, &cw, &ch);
		// Positions count from the clip's corner. With x 100 and source_x 20 the clip starts at
		// 120, so the picture is drawn at -20 and its column 20 lands on the section's left edge.
		dx = x - cx;
		dy = y - cy;
	}
	bool drew = false;
	if ((state == BITMAP || state == BITMAP_AND_ANIM) && bitmap >= 0) {
		ui_draw_bitmap(bitmap, dx, dy);
		drew = true;
	}
	if ((state == ANIM || state == BITMAP_AND_ANIM) && anim) {
		anim->set_position(dx, dy);
		if (!anim->is_playing()) {
			anim->play(1);
			// Walks the ring of the gadget's other images, so that starting one state's animation
			// stops the others. One that shares this very animation is passed over, or it would
			// stop what has just started.
			for (UiImage *o = next; o && o != this; o = o->next)
				if (o->anim && o->anim != anim)
					o->anim->stop();
		}
		gr_set_color(255, 255, 255, 255);
		anim->render(frame_time);
		drew = true;
	}
	if (clipped)
		gr_reset_clip();
	return drew;
}

// ---- UiButton ----

UiButton::UiButton()
{
	// Links the four state images in a ring, the last back to the first, which draw() follows to
	// stop the other animations.
	for (int i = 0; i < 4; i++)
		images[i].next = &images[(i + 1) % 4];
}

void UiButton::init(UiWindow *win, int nx, int ny, int nw, int nh, int nid, uint32_t nflags, bool is_owned)
{
	attach(win, UI_GADGET_BUTTON, nx, ny, nw, nh, nid, is_owned);
	flags = nflags;
	state = UI_BUTTON_IDLE;
	text[0] = 0;
	font = -1;
	key_timer.set(0);
	press_x = press_y = 0;
	colors = ui_button_colors;
	drag_types = accepted_types = 0;
	count = capacity = 0;
	quantity = 1;
	// A button that is its own destination makes ui_button_finish_drag leave the items where they
	// are; the owner sets another button or null to change that.
	drop_destination = this;
}

void UiButton::init_in(UiGadget *p, int nx, int ny, int nw, int nh, int nid, uint32_t nflags, bool is_owned)
{
	// A button made inside another gadget gets the repeat flag whatever flags are passed. A null
	// parent gives a null window.
	init(p ? p->get_window() : nullptr, nx, ny, nw, nh, nid, nflags | UI_BUTTON_REPEATS, is_owned);
	set_parent(p);
}

void UiButton::destroy()
{
	for (UiImage &i : images)
		i.release();
	UiGadget::destroy();
}

void UiButton::set_text(const char *t)
{
	copy_text(text, t);
}

void UiButton::set_toggled(bool on)
{
	if (on)
		flags |= UI_BUTTON_TOGGLED;
	else
		flags &= ~UI_BUTTON_TOGGLED;
}

void UiButton::set_repeats(bool on)
{
	if (on) {
		flags |= UI_BUTTON_REPEATS;
		// The zero time makes the first repeat due at once instead of after a wait left from
		// earlier use.
		repeat_timer.set(0);
	} else {
		flags &= ~UI_BUTTON_REPEATS;
	}
}

bool UiButton::set_state_bitmap(int index, const char *file)
{
	if (index < 0 || index > 3)
		return false;
	images[index].set_bitmap(ui_load_bitmap(__FILE__, file));
	return true;
}

bool UiButton::set_state_animation(int index, const char *file)
{
	if (index < 0 || index > 3)
		return false;
	return images[index].set_animation_file(file) != nullptr;
}

bool UiButton::clear_state_image(int index)
{
	if (index < 0 || index > 3)
		return false;
	images[index].release();
	return true;
}

// True for the pass in which a left click or double click was reported, since process() leaves
// those states at its next call. Right clicks don't count.
bool UiButton::is_clicked() const
{
	return !is_hidden() && is_active() && (state == UI_BUTTON_CLICKED_LEFT || state == UI_BUTTON_DOUBLE_LEFT);
}

// A held button looks up again while the mouse is off it. On a repeating button the pass that
// reports a click counts as pressed too, so the face doesn't flicker at each repeat.
bool UiButton::is_drawn_pressed() const
{
	if (state == UI_BUTTON_KEY_PRESS)
		return true;
	if ((state == UI_BUTTON_HELD_LEFT || state == UI_BUTTON_HELD_RIGHT) && is_hovered())
		return true;
	return (state == UI_BUTTON_CLICKED_LEFT || state == UI_BUTTON_CLICKED_RIGHT) && (flags & UI_BUTTON_REPEATS);
}

// The dragged button must offer at least one type this one takes, and the whole quantity must fit.
// With capacity 5 and count 3, a quantity of 2 is taken and 3 is not; a negative capacity sets no
// limit.
bool UiButton::accepts_drag() const
{
	const UiButton *src = ui_state.drag_source;
	return src && (flags & UI_BUTTON_DRAG_DROP) && (src->drag_types & accepted_types) != 0 &&
	       (capacity < 0 || capacity >= count + src->quantity);
}

// The distance from the mouse to the button's corner at the press, which keeps the dragged picture
// under the same point. A button at x 100 pressed at 110 gives -10, so with the mouse at 300 it is
// drawn at 290.
void UiButton::grab_offset(int *dx, int *dy) const
{
	*dx = abs_x() - press_x;
	*dy = abs_y() - press_y;
}

void UiButton::click(bool right)
{
	state = right ? UI_BUTTON_CLICKED_RIGHT : UI_BUTTON_CLICKED_LEFT;
	send_event(right ? UI_EVENT_RIGHT_CLICKED : UI_EVENT_CLICKED, UI_PARAM_SELF);
}

// Starts the same timed press a hotkey does. The click event follows from process(), once the
// timer has run out.
void UiButton::start_key_press()
{
	key_timer.set(UI_KEY_PRESS_MS);
	state = UI_BUTTON_KEY_PRESS;
}

// Each count changes before its button's event goes out, so a handler reads the new number. The
// target is set first and the source cleared last, because handlers of both events may need to
// know the two ends of the drag.
void UiButton::drop_here()
{
	UiState &s = ui_state;
	UiButton *src = s.drag_source;
	if (!src)
		return;
	s.drop_target = this;
	if (capacity >= 0)
		count += src->quantity;
	send_event(UI_EVENT_DROPPED_ON, UI_PARAM_SELF);
	if (src->capacity >= 0)
		src->count -= src->quantity;
	src->send_event(UI_EVENT_ITEMS_DROPPED, UI_PARAM_SELF);
	s.drop_handled = true;
	s.drag_source = nullptr;
}

// Settles a drag by the source's own drop_destination. The source itself means nothing moves, and
// null means the items are dropped when the mouse is no longer over the source.
void ui_button_finish_drag()
{
	UiState &s = ui_state;
	UiButton *src = s.drag_source;
	if (!src)
		return;
	UiButton *dest = src->drop_destination;
	if (dest == src)
		return;
	if (!dest) {
		if (!src->is_hovered()) {
			src->count -= src->quantity;
			src->send_event(UI_EVENT_ITEMS_DROPPED, UI_PARAM_SELF);
		}
		return;
	}
	if (dest->count + src->quantity <= dest->capacity) {
		s.drop_target = dest;
		if (dest->capacity >= 0)
			dest->count += src->quantity;
		dest->send_event(UI_EVENT_DROPPED_ON, UI_PARAM_SELF);
		if (src->capacity >= 0)
			src->count -= src->quantity;
		src->send_event(UI_EVENT_ITEMS_DROPPED, UI_PARAM_SELF);
	}
}

void ui_button_draw_drag_image()
{
	UiButton *src = ui_state.drag_source;
	if (!src)
		return;
	int gx = 0, gy = 0;
	src->grab_offset(&gx, &gy);
	const int x = ui_state.mouse_x + gx, y = ui_state.mouse_y + gy;
	const Color *c = src->colors ? src->colors : ui_button_colors;
	gr_reset_clip();
	// Without a drag picture the button's face is drawn instead: a plain fill for the flat kinds,
	// otherwise a fill set in by 2 pixels with a bevel of that width round it.
	if (!src->images[UI_IMAGE_DRAG].draw(x, y, src->w, src->h, -1, 0)) {
		if (src->flags & (UI_BUTTON_FLAT | UI_BUTTON_ALWAYS_FLAT)) {
			ui_fill(x, y, src->w, src->h, c[2]);
		} else {
			ui_fill(x + 2, y + 2, src->w - 4, src->h - 4, c[2]);
			ui_draw_bevel(x, y, src->w, src->h, c[0], c[1], 2, 0);
		}
	}
	if (src->text[0]) {
		int tw = 0;
		const int bh = ui_text_box_height(src->text, src->font, &tw);
		ui_draw_text_shadowed(x + src->w / 2 - tw / 2, y + src->h / 2 - bh / 2, src->text, src->font, c[3], c[4]);
	}
}

// Steps the button's state machine for one pass. An ordinary button goes from idle to held on the
// press and to clicked when released over it. A repeating one reports its click at the press, then
// again each time the repeat timer runs out while it is held. Events are sent from the clicked and
// double-click states, after which the pass ends.
int UiButton::process(int key)
{
	UiState &s = ui_state;
	// Clicked and double-click states last one pass. A repeating button whose mouse button is
	// still down goes back to held, where its repeat timer goes on; the rest return to idle. This
	// comes before the hidden check, so a hidden button doesn't keep an old click.
	if (state == UI_BUTTON_CLICKED_LEFT)
		state = (left_held() && (flags & UI_BUTTON_REPEATS)) ? UI_BUTTON_HELD_LEFT : UI_BUTTON_IDLE;
	else if (state == UI_BUTTON_CLICKED_RIGHT)
		state = (right_held() && (flags & UI_BUTTON_REPEATS)) ? UI_BUTTON_HELD_RIGHT : UI_BUTTON_IDLE;
	else if (state == UI_BUTTON_DOUBLE_LEFT || state == UI_BUTTON_DOUBLE_RIGHT)
		state = UI_BUTTON_IDLE;

	if (is_hidden())
		return key;
	const bool right_works = (flags & UI_BUTTON_RIGHT_MOUSE) != 0;
	if (is_inactive()) {
		if (is_hovered() && (s.mouse.lp || (s.mouse.rp && right_works)))
			ui_play_sound(2);
		if (is_hotkey(key))
			ui_play_sound(2);
		return key;
	}
	const bool repeats = (flags & UI_BUTTON_REPEATS) != 0;
	// Each pass is one step of the machine; a change of state goes round again.
	for (int guard = 0; guard < 16; guard++) {
		const bool hovered = is_hovered();
		switch (state) {
		case UI_BUTTON_IDLE: {
			// Hotkeys are ignored while an input box has the focus, so that typing a letter there
			// doesn't press a button. Enter on the selected button still works.
			const bool input_focus = s.focus && s.focus->gadget_kind == UI_GADGET_INPUTBOX;
			if ((is_hotkey(key) && !input_focus) || (is_selected() && key == UI_KEY_ENTER)) {
				key_timer.set(UI_KEY_PRESS_MS);
				state = UI_BUTTON_KEY_PRESS;
				// The key is used up here, so the returns further on in this pass give back 0.
				key = 0;
				continue;
			}
			if (!hovered)
				return key;
			if (s.mouse.ld) {
				state = UI_BUTTON_DOUBLE_LEFT;
				continue;
			}
			if (s.mouse.rd && right_works) {
				state = UI_BUTTON_DOUBLE_RIGHT;
				continue;
			}
			if (s.mouse.lp || (s.mouse.rp && right_works)) {
				const bool left = s.mouse.lp;
				// Remembered for grab_offset(), in case this press turns into a drag.
				press_x = s.mouse_x;
				press_y = s.mouse_y;
				if (repeats) {
					repeat_timer.set(UI_REPEAT_FIRST_MS);
					state = left ? UI_BUTTON_CLICKED_LEFT : UI_BUTTON_CLICKED_RIGHT;
				} else {
					state = left ? UI_BUTTON_HELD_LEFT : UI_BUTTON_HELD_RIGHT;
				}
				continue;
			}
			if (accepts_drag()) {
				state = UI_BUTTON_DRAG_OVER;
				continue;
			}
			return key;
		}
		case UI_BUTTON_KEY_PRESS:
			if (key_timer.elapsed()) {
				state = UI_BUTTON_CLICKED_LEFT;
				continue;
			}
			return key;
		case UI_BUTTON_HELD_LEFT:
		case UI_BUTTON_HELD_RIGHT: {
			const bool left = state == UI_BUTTON_HELD_LEFT;
			const bool released = left ? s.mouse.lr : s.mouse.rr;
			if (!hovered) {
				if (released) {
					state = UI_BUTTON_IDLE;
					continue;
				}
				// Leaving the button with the left button down starts a drag, provided it has
				// types to offer and enough items. A negative capacity means the count isn't
				// checked.
				if (left && (flags & UI_BUTTON_DRAG_DROP) && drag_types != 0 &&
				    (capacity < 0 || count >= quantity)) {
					s.drag_source = this;
					state = UI_BUTTON_DRAGGING;
				}
				return key;
			}
			if (released) {
				// A repeating button has already reported its click at the press, so its release
				// sends nothing more.
				state = repeats ? UI_BUTTON_IDLE : (left ? UI_BUTTON_CLICKED_LEFT : UI_BUTTON_CLICKED_RIGHT);
				continue;
			}
			if (repeats && repeat_timer.elapsed()) {
				repeat_timer.set(UI_REPEAT_NEXT_MS);
				state = left ? UI_BUTTON_CLICKED_LEFT : UI_BUTTON_CLICKED_RIGHT;
				continue;
			}
			return key;
		}
		case UI_BUTTON_DRAGGING:
			if (s.mouse.lr) {
				state = UI_BUTTON_IDLE;
				continue;
			}
			return key;
		case UI_BUTTON_DRAG_OVER:
			if (!hovered) {
				state = UI_BUTTON_IDLE;
				continue;
			}
			// Items land here only on release. Until then the state stays put so that render() can
			// highlight the target.
			if (!s.mouse.lr)
				return key;
			drop_here();
			state = UI_BUTTON_IDLE;
			continue;
		case UI_BUTTON_CLICKED_LEFT:
			click(false);
			return key;
		case UI_BUTTON_CLICKED_RIGHT:
			click(true);
			return key;
		case UI_BUTTON_DOUBLE_LEFT:
			send_event(UI_EVENT_DOUBLE_CLICKED, UI_PARAM_SELF);
			return key;
		case UI_BUTTON_DOUBLE_RIGHT:
			send_event(UI_EVENT_RIGHT_DOUBLE_CLICKED, UI_PARAM_SELF);
			return key;
		default:
			state = UI_BUTTON_IDLE;
			return key;
		}
	}
	return key;
}

namespace {

// Fills a triangle with one line per row or column, each growing to the middle and shrinking
// again. For a 20 by 20 button the margins are 6 and both spans 7, which gives lengths 0, 2, 4, 6,
// 6, 4, 2, 0. Left and up arrows anchor the lines at the far side, so their point faces the other
// way.
void draw_arrow(int ax, int ay, int w, int h, uint32_t flags, Color color)
{
	const int mx = (w - 4) / 4 + 2, my = (h - 4) / 4 + 2;
	const int left = ax + mx, top = ay + my;
	const int tw = w - 2 * mx - 1, th = h - 2 * my - 1;
	if (flags & (UI_BUTTON_ARROW_LEFT | UI_BUTTON_ARROW_RIGHT)) {
		// The span is the divisor below, so a button too small for an arrow gets none.
		if (th <= 0)
			return;
		for (int r = 0; r <= th; r++) {
			const int len = std::min(2 * r * tw / th, 2 * (th - r) * tw / th);
			if (flags & UI_BUTTON_ARROW_LEFT)
				ui_line(left + tw - len, top + r, left + tw, top + r, color);
			else
				ui_line(left, top + r, left + len, top + r, color);
		}
	} else {
		if (tw <= 0)
			return;
		for (int c = 0; c <= tw; c++) {
			const int len = std::min(2 * c * th / tw, 2 * (tw - c) * th / tw);
			if (flags & UI_BUTTON_ARROW_UP)
				ui_line(left + c, top + th - len, left + c, top + th, color);
			else
				ui_line(left + c, top, left + c, top + len, color);
		}
	}
}

} // namespace

void UiButton::render()
{
	if (is_hidden())
		return;
	gr_reset_clip();
	// The palette holds three groups of five: normal, then pressed and highlighted together, then
	// disabled. Within a group entry 2 is the face, and 3 and 4 are the text and its shadow.
	const Color *c = colors ? colors : ui_button_colors;
	enum { NORMAL, HIGHLIGHTED, PRESSED, DISABLED } look;
	const Color *g;
	UiImage *img;
	if (is_inactive()) {
		look = DISABLED;
		g = c + 10;
		img = &images[UI_IMAGE_DISABLED];
	} else if (is_drawn_pressed() || ui_state.drag_source == this) {
		look = PRESSED;
		g = c + 5;
		img = &images[UI_IMAGE_PRESSED];
	} else if (state == UI_BUTTON_DRAG_OVER || (is_selected() && (is_hovered() || !left_held()))) {
		look = HIGHLIGHTED;
		g = c + 5;
		img = &images[UI_IMAGE_HIGHLIGHTED];
	} else {
		look = NORMAL;
		g = c;
		img = &images[UI_IMAGE_NORMAL];
	}
	const int ax = abs_x(), ay = abs_y();
	int shift = 0;
	// A picture replaces the drawn face, and the tint flag lays the face colour over it. Without
	// one the face is flat, sunken or raised. A button being dragged takes the pressed colours but
	// stays raised unless it is toggled.
	if (img->draw(ax, ay, w, h, -1, 0)) {
		if (flags & UI_BUTTON_TINT)
			fill_face(g[2], 0);
	} else if (flags & UI_BUTTON_ALWAYS_FLAT) {
		fill_face(g[2], 0);
	} else if (((look == DISABLED || look == PRESSED) && (is_drawn_pressed() || (flags & UI_BUTTON_TOGGLED))) ||
		   ((look == HIGHLIGHTED || look == NORMAL) && (flags & UI_BUTTON_TOGGLED))) {
		draw_sunken_box(g, 2);
		// Moves the text one pixel right and down to go with the sunken face.
		shift = 1;
	} else if (flags & UI_BUTTON_FLAT) {
		fill_face(g[2], 0);
	} else {
		draw_raised_box(g, 2);
	}
	if (text[0]) {
		int tw = 0;
		const int bh = ui_text_box_height(text, font, &tw);
		ui_draw_text_shadowed(ax + w / 2 - tw / 2 + shift, ay + h / 2 - bh / 2 + shift, text, font, g[3], g[4]);
	}
	if (flags & (UI_BUTTON_ARROW_UP | UI_BUTTON_ARROW_DOWN | UI_BUTTON_ARROW_LEFT | UI_BUTTON_ARROW_RIGHT))
		draw_arrow(ax, ay, w, h, flags, g[3]);
}

// ---- UiCheckbox and UiRadioButton ----

UiCheckbox::UiCheckbox() = default;

// The gadget covers the box and its label, so the label can be clicked too. A 16 pixel box, a
// label offset of 4 and 50 pixels of text make it 70 wide.
void UiCheckbox::size_from_label()
{
	int lw = 0, lh = 0;
	if (label[0])
		font_get_string_size(&lw, &lh, label, -1, font);
	w = box_w + label_x + lw;
	h = std::max(box_h, label_y + lh);
}

void UiCheckbox::init(UiWindow *win, int nx, int ny, int bw, int bh, const char *text, int lx, int ly, int f,
		      bool on, int nid, bool is_owned)
{
	attach(win, UI_GADGET_CHECKBOX, nx, ny, 0, 0, nid, is_owned);
	box_w = bw;
	box_h = bh;
	copy_text(label, text);
	label_x = lx;
	label_y = ly;
	font = f;
	checked = on;
	look = UI_LOOK_NORMAL;
	colors = ui_check_colors;
	for (int &b : bitmaps)
		b = -1;
	// The size was attached as 0 by 0 because it depends on the label and font, which are set by
	// now.
	size_from_label();
}

void UiCheckbox::choose()
{
	toggle();
	send_event(UI_EVENT_TOGGLED, UI_PARAM_SELF);
}

int UiCheckbox::process(int key)
{
	// The look is worked out afresh on every pass; the old one is kept to tell whether a press
	// began on this box.
	const int previous = look;
	look = UI_LOOK_NORMAL;
	if (is_hidden())
		return key;
	UiState &s = ui_state;
	if (is_inactive()) {
		look = UI_LOOK_DISABLED;
		if (s.mouse.lp && is_hovered())
			ui_play_sound(refusal_sound());
		if (is_hotkey(key))
			ui_play_sound(refusal_sound());
		return key;
	}
	if (is_hotkey(key) || (key == UI_KEY_ENTER && is_selected())) {
		choose();
		return 0;
	}
	// Only the selected box under the mouse reacts. may_press() can keep it from going down, in
	// which case it is just highlighted.
	if (is_hovered() && is_selected()) {
		if (left_held() && may_press()) {
			set_focus();
			look = UI_LOOK_PRESSED;
		} else {
			look = UI_LOOK_HIGHLIGHTED;
		}
	}
	// On the release pass the button is no longer held, so the look above is already highlighted;
	// the previous look proves that the press was here. A release elsewhere changes nothing.
	if (s.mouse.lr && previous == UI_LOOK_PRESSED && is_hovered())
		choose();
	return key;
}

void UiCheckbox::render()
{
	if (is_hidden())
		return;
	gr_reset_clip();
	// Four groups of four colours: normal, highlighted, pressed and disabled. In each come the
	// box, the mark, the label and the label's shadow.
	const Color *c = colors ? colors : ui_check_colors;
	const int ax = abs_x(), ay = abs_y();
	const Color *g;
	int bitmap;
	bool mark = checked;
	if (is_inactive()) {
		g = c + 12;
		bitmap = bitmaps[UI_CHECK_DISABLED];
		// Without a bitmap, a disabled box shows no mark even when it is checked.
		mark = false;
	} else if (look == UI_LOOK_PRESSED) {
		g = c + 8;
		bitmap = bitmaps[UI_CHECK_PRESSED];
	} else {
		g = look == UI_LOOK_HIGHLIGHTED ? c + 4 : c;
		bitmap = bitmaps[checked ? UI_CHECK_CHECKED : UI_CHECK_UNCHECKED];
	}
	if (bitmap >= 0) {
		ui_draw_bitmap(bitmap, ax, ay);
	} else {
		ui_fill(ax, ay, box_w, box_h, g[0]);
		// The mark is a cross from corner to corner of the box.
		if (mark) {
			ui_line(ax, ay, ax + box_w - 1, ay + box_h - 1, g[1]);
			ui_line(ax + box_w - 1, ay, ax, ay + box_h - 1, g[1]);
		}
	}
	if (label[0])
		ui_draw_text_shadowed(ax + box_w + label_x, ay + label_y, label, font, g[2], g[3]);
}

UiRadioButton::UiRadioButton() = default;

void UiRadioButton::init(UiGadget *container, int nx, int ny, int bw, int bh, const char *text, int lx, int ly,
			 int f, int nid, bool is_owned)
{
	// The first gadget in the container starts checked. This has to be asked before set_parent()
	// adds the button, or the container would never look empty.
	const bool first = container && !container->first_child();
	UiCheckbox::init(container ? container->get_window() : nullptr, nx, ny, bw, bh, text, lx, ly, f, first, nid,
			 is_owned);
	// Replaces the kind the check box set, since choose() finds the rest of the group by it.
	gadget_kind = UI_GADGET_RADIO;
	set_parent(container);
}

void UiRadioButton::choose()
{
	if (parent) {
		// Clears every radio button under the same parent, this one included, so toggle() starts
		// from unchecked. Choosing the button that is already on therefore leaves it on. Siblings
		// of other kinds are untouched.
		for (UiGadget *g = parent->first_child(); g; g = g->next_sibling())
			if (g->gadget_kind == UI_GADGET_RADIO)
				static_cast<UiRadioButton *>(g)->checked = false;
	} else {
		checked = false;
	}
	toggle();
	send_event(UI_EVENT_TOGGLED, UI_PARAM_SELF);
}

// ---- UiContainer ----

UiContainer::UiContainer() = default;

void UiContainer::init(UiWindow *win, int nx, int ny, int nw, int nh, int nid, uint32_t style, bool is_owned)
{
	attach(win, UI_GADGET_CONTAINER, nx, ny, nw, nh, nid, is_owned);
	caption[0] = 0;
	frame_style = style;
	font = -1;
	colors = ui_container_colors;
}

void UiContainer::destroy()
{
	// The mask stays locked as long as its pixels are held, so it is unlocked before the handle is
	// forgotten.
	if (mask_pixels)
		bm_unlock(mask_bitmap);
	mask_pixels = nullptr;
	mask_w = mask_h = 0;
	mask_bitmap = -1;
	UiGadget::destroy();
}

void UiContainer::set_caption(const char *text)
{
	copy_text(caption, text);
}

void UiContainer::set_mask_bitmap(const char *file)
{
	set_mask_bitmap(ui_load_bitmap(__FILE__, file), file);
}

void UiContainer::set_mask_bitmap(int handle, const char *)
{
	// Setting the same mask again must not lock it a second time, as only one unlock follows.
	if (handle == mask_bitmap)
		return;
	if (mask_pixels)
		bm_unlock(mask_bitmap);
	mask_pixels = nullptr;
	mask_w = mask_h = 0;
	mask_bitmap = handle;
	// A container keeps no bitmap that is no mask.
	if (handle >= 0 && !ui_mask_lock(handle, &mask_pixels, &mask_w, &mask_h))
		mask_bitmap = -1;
}

void UiContainer::add_tooltip(const char *text, int hotspot_value, int x_offset, int y_offset, int n)
{
	tooltips.push_back(ui_tooltip(this, text, hotspot_value, x_offset, y_offset, n));
}

// A hidden or inactive container skips the base pass and hands the key back unused.
int UiContainer::process(int key)
{
	if (is_hidden() || is_inactive())
		return key;
	return UiGadget::process(key);
}

// Reads the mask at a screen point. The result is -1 without a mask or outside the container,
// where the right and bottom edges are exclusive.
int UiContainer::hit_value(int sx, int sy)
{
	const int ax = abs_x(), ay = abs_y();
	if (!mask_pixels || sx < ax || sy < ay || sx >= ax + w || sy >= ay + h)
		return -1;
	return ui_mask_read(mask_pixels, mask_w, mask_h, w, sx - ax, sy - ay);
}

void UiContainer::render()
{
	if (is_hidden())
		return;
	gr_reset_clip();
	const Color *c = colors ? colors : ui_container_colors;
	const Color light = c[0], dark = c[1];
	const int ax = abs_x(), ay = abs_y();
	if (caption[0]) {
		int cw = 0;
		const int ch = ui_text_box_height(caption, font, &cw);
		ui_draw_text_shadowed(ax + 10, ay - ch / 2 + 1, caption, font, c[2], c[3]);
		// The gap leaves room round the caption. At ax 100 with a caption 50 wide, the text covers
		// 110 to 160 and the edge is missing between 108 and 161.
		const int gap0 = ax + 8, gap1 = ax + cw + 11;
		const int r = ax + w - 1, b = ay + h - 1;
		// Top edge, broken round the caption.
		ui_line(ax, ay, gap0, ay, dark);
		ui_line(gap1, ay, r, ay, dark);
		ui_line(ax + 1, ay + 1, gap0, ay + 1, light);
		ui_line(gap1, ay + 1, r - 1, ay + 1, light);
		ui_line(ax, ay, ax, b, dark);
		ui_line(ax + 1, ay + 1, ax + 1, b - 1, light);
		ui_line(ax, b, r, b, light);
		ui_line(ax + 1, b - 1, r - 1, b - 1, dark);
		ui_line(r, ay, r, b, light);
		ui_line(r - 1, ay + 1, r - 1, b - 1, dark);
	} else if (frame_style & 1) {
		draw_bevel(dark, light, 1, 0);
		draw_bevel(light, dark, 1, 1);
	}
	UiGadget::render();
}

// ---- UiInputbox ----

namespace {

// Digits, capitals and small letters each form a class, and 0 means the character can't start a
// range.
int char_class(int c)
{
	if (c >= '0' && c <= '9')
		return 1;
	if (c >= 'A' && c <= 'Z')
		return 2;
	if (c >= 'a' && c <= 'z')
		return 3;
	return 0;
}

} // namespace

// Expands a list such as "a-c0-2_" into the characters themselves, sorted by code and without
// repeats: "012_abc". A range must stay in one class, so "A-z" or an unfinished "a-" gives false
// with out unchanged. A reversed range such as "c-a" adds nothing, and only the characters 32 to
// 126 are kept.
bool ui_parse_char_spec(const char *spec, char out[256])
{
	if (!spec)
		return false;
	bool have[128] = {};
	auto add = [&](int c) {
		if (c >= 32 && c <= 126)
			have[c] = true;
	};
	for (size_t i = 0; spec[i];) {
		const int c = (unsigned char)spec[i];
		// A character followed by two dashes stands for itself and a dash. This is tested before
		// ranges, which would otherwise refuse the second dash as an end.
		if (spec[i + 1] == '-' && spec[i + 2] == '-') {
			add(c);
			add('-');
			i += 3;
			continue;
		}
		if (spec[i + 1] == '-' && char_class(c) != 0) {
			const int e = (unsigned char)spec[i + 2];
			if (char_class(e) != char_class(c))
				return false;
			for (int k = c; k <= e; k++)
				add(k);
			i += 3;
			continue;
		}
		add(c);
		i++;
	}
	int n = 0;
	for (int c = 32; c <= 126; c++)
		if (have[c])
			out[n++] = (char)c;
	out[n] = 0;
	return true;
}

UiInputbox::UiInputbox() = default;

UiInputbox::~UiInputbox()
{
	delete cursor_anim;
}

void UiInputbox::init(UiWindow *win, int nx, int ny, int nw, int nh, int nid, uint32_t nflags, bool is_owned)
{
	attach(win, UI_GADGET_INPUTBOX, nx, ny, nw, nh, nid, is_owned);
	flags = nflags;
	text[0] = valid[0] = invalid[0] = 0;
	font = -1;
	colors = ui_inputbox_colors;
	max_length = UI_INPUT_DEFAULT_MAX;
	password_char = '*';
	vertical_justification = 1;
	margin = 2;
	text_y_offset = 0;
	cursor_y_offset = 1;
	cursor_w = 2;
	cursor_h = nh - 2;
	// Allows init to be called again: an animation from earlier use is freed before the cursor
	// goes back to a plain bar.
	delete cursor_anim;
	cursor_anim = nullptr;
	cursor_bitmap = normal_bitmap = disabled_bitmap = -1;
	filter = nullptr;
}

void UiInputbox::destroy()
{
	delete cursor_anim;
	// Nulled so that the destructor can delete it again without harm.
	cursor_anim = nullptr;
	UiGadget::destroy();
}

void UiInputbox::set_max_length(int n)
{
	max_length = std::clamp(n, 0, UI_INPUT_TEXT_MAX);
	// Cuts text that is now too long: with a limit of 3, "hello" becomes "hel". Shorter text keeps
	// its own end.
	text[std::min<size_t>(strlen(text), (size_t)max_length)] = 0;
}

bool UiInputbox::set_text(const char *t)
{
	if (!t) {
		text[0] = 0;
		return true;
	}
	// Text over the limit is refused whole and the old text stays; only typing works character by
	// character.
	if (strlen(t) > (size_t)max_length)
		return false;
	copy_text(text, t);
	return true;
}

bool UiInputbox::set_cursor_animation(const char *file)
{
	delete cursor_anim;
	cursor_anim = nullptr;
	Anim *a = new Anim;
	if (!file || a->open(file, 0) != 0) {
		delete a;
		return false;
	}
	a->set_loop(1);
	a->set_flag2(0);
	a->set_flag4(0);
	a->set_flag8(0);
	cursor_anim = a;
	// The cursor takes the animation's size, which also changes how much width is left for the
	// text.
	cursor_w = a->header().width;
	cursor_h = a->header().height;
	return true;
}

// The refused characters win over the accepted ones, and an empty list sets no limit. The filter
// is asked last and sees the text before the character is added. The caller drops c of 0 first,
// since strchr would find that at the end of either list.
bool UiInputbox::allows(int c) const
{
	if (invalid[0] && strchr(invalid, c))
		return false;
	if (valid[0] && !strchr(valid, c))
		return false;
	if (filter)
		return filter(text, c);
	return true;
}

int UiInputbox::process(int key)
{
	if (is_hidden())
		return key;
	UiState &s = ui_state;
	if (is_inactive()) {
		if (s.mouse.lp && is_hovered())
			ui_play_sound(4);
		return key;
	}
	if (s.mouse.lp && is_hovered())
		set_focus();
	// Keys go only to the box with the focus, which a click earlier in the same pass may just have
	// set.
	if (s.focus != this)
		return key;
	if (key == 0)
		return 0;
	// Sent for each key that reaches the focused box, before the text changes and even if the key
	// is then refused.
	send_event(UI_EVENT_KEY, UI_PARAM_SELF);
	int k = key;
	if (k == UI_KEY_ESC) {
		if (flags & UI_INPUT_IGNORE_ESC)
			return 0;
		// Esc empties the box as Home does, unless the flag makes the box swallow it without
		// effect.
		k = UI_KEY_HOME;
	}
	if (k == UI_KEY_HOME) {
		text[0] = 0;
		send_event(UI_EVENT_TEXT_CHANGED, UI_PARAM_SELF);
		return 0;
	}
	// The cursor stays at the end of the text, so all three keys rub out the last character.
	if (k == UI_KEY_BACKSPACE || k == UI_KEY_LEFT || k == UI_KEY_DELETE) {
		const size_t n = strlen(text);
		if (n == 0) {
			ui_play_sound(5);
		} else {
			text[n - 1] = 0;
			send_event(UI_EVENT_TEXT_CHANGED, UI_PARAM_SELF);
		}
		return 0;
	}
	if (k == UI_KEY_ENTER)
		return 0;
	if (k & (UI_KEY_CTRL | UI_KEY_ALT))
		return 0;
	static const int pad_from[] = {71, 72, 73, 75, 76, 77, 79, 80, 81, 82};
	static const int pad_to[] = {8, 9, 10, 5, 6, 7, 2, 3, 4, 11};
	// The low twelve bits hold the key and the bits above them are kept. Key 71, for example,
	// becomes 8 before it is turned into a character.
	const int scan = k & 0xFFF;
	for (int i = 0; i < 10; i++)
		if (scan == pad_from[i])
			k = (k & ~0xFFF) | pad_to[i];
	const int c = key_to_ascii(k);
	if (c == 0 || c == 255)
		return 0;
	// A character that isn't allowed is handed back, so other gadgets can still use it; the
	// refusals for length and width below swallow it.
	if (!allows(c))
		return key;
	const size_t n = strlen(text);
	if (n >= (size_t)max_length) {
		send_event(UI_EVENT_CHAR_REFUSED, UI_PARAM_SELF);
		return 0;
	}
	// A box that doesn't scroll measures the text with the new character first. At width 100 with
	// margin 2 and cursor width 2 the text may take 94 pixels.
	if (flags & UI_INPUT_NO_SCROLL) {
		char wider[258];
		snprintf(wider, sizeof wider, "%s%c", text, c);
		int tw = 0, th = 0;
		font_get_string_size(&tw, &th, wider, -1, font);
		if (tw > w - 2 * margin - cursor_w) {
			send_event(UI_EVENT_CHAR_REFUSED, UI_PARAM_SELF);
			return 0;
		}
	}
	text[n] = (char)c;
	text[n + 1] = 0;
	send_event(UI_EVENT_TEXT_CHANGED, UI_PARAM_SELF);
	return 0;
}

void UiInputbox::render()
{
	if (is_hidden())
		return;
	gr_reset_clip();
	const Color *c = colors ? colors : ui_inputbox_colors;
	const bool active = is_active();
	const Color *g = active ? c : c + 6;
	const int bitmap = active ? normal_bitmap : disabled_bitmap;
	const int ax = abs_x(), ay = abs_y();
	int area;
	if (bitmap < 0) {
		draw_sunken_box(g, 1);
		// The drawn border takes one pixel on each side, which a bitmap background doesn't.
		area = w - 2 * margin - cursor_w - 2;
	} else {
		ui_draw_bitmap(bitmap, ax, ay);
		area = w - 2 * margin - cursor_w;
	}
	char shown[256];
	const size_t n = strlen(text);
	if (flags & UI_INPUT_PASSWORD) {
		// Only the copy is masked; the real text is left alone.
		memset(shown, password_char, n);
		shown[n] = 0;
	} else {
		memcpy(shown, text, n + 1);
	}
	const char *tail = shown;
	int tw = 0, th = 0;
	font_get_string_size(&tw, &th, tail, -1, font);
	// Drops characters from the front until the rest fits, so the end being typed stays in view.
	// The last measured width is also where the cursor goes.
	while (*tail && tw > area) {
		tail++;
		font_get_string_size(&tw, &th, tail, -1, font);
	}
	gr_set_clip(ax + margin, ay + text_y_offset, w - 2 * margin, h - 2 * text_y_offset);
	const int clip_h = h - 2 * text_y_offset;
	const int fh = font_get_height(font);
	// Rows count from the top of the clip. Centred, a clip 20 high with lines of 12 starts the
	// text at 4; at the bottom one row is left free if the shadow is visible. Text taller than the
	// clip starts at 0.
	int ty = 0;
	if (vertical_justification == 2)
		ty = std::max(0, clip_h - fh - (g[4].a != 0 ? 1 : 0));
	else if (vertical_justification == 1)
		ty = std::max(0, clip_h / 2 - (font_get_line_height(font) + 1) / 2);
	ui_draw_text_shadowed(0, ty, tail, font, g[3], g[4]);
	if (active && ui_state.focus == this) {
		// The cursor has its own clip because its vertical offset differs from the text's.
		gr_set_clip(ax + margin, ay + cursor_y_offset, w - 2 * margin, h - cursor_y_offset);
		if (cursor_anim) {
			if (!cursor_anim->is_playing())
				cursor_anim->play(1);
			cursor_anim->set_position(tw, 0);
			gr_set_color(255, 255, 255, 255);
			cursor_anim->render(frame_time);
		} else if (cursor_bitmap >= 0) {
			ui_draw_bitmap(cursor_bitmap, tw, 0);
		} else {
			for (int i = 0; i < cursor_w; i++)
				ui_line(tw + i, 0, tw + i, cursor_h - 1, g[5]);
		}
	}
	gr_reset_clip();
}

// ---- UiSlider ----

UiSlider::UiSlider() = default;

void UiSlider::init(UiWindow *win, int nx, int ny, int nw, int nh, bool is_horizontal, int msize, int npositions,
		    int nid, uint32_t nflags, bool is_owned)
{
	const bool arrows = (nflags & UI_SLIDER_ARROWS) != 0;
	// The arrows are cut from the ends of the given area. A horizontal slider at x 10, 200 wide
	// and 20 high, gets a track at 31 that is 158 wide, with buttons at -21 and 159 from its left
	// edge, so the whole still spans 10 to 209.
	if (arrows) {
		if (is_horizontal) {
			nx += nh + 1;
			nw -= 2 * (nh + 1);
		} else {
			ny += nw + 1;
			nh -= 2 * (nw + 1);
		}
	}
	attach(win, UI_GADGET_SLIDER, nx, ny, nw, nh, nid, is_owned);
	increment = decrement = nullptr;
	if (arrows) {
		decrement = new UiButton;
		increment = new UiButton;
		if (is_horizontal) {
			decrement->init(win, -(nh + 1), 0, nh, nh, -1, UI_BUTTON_REPEATS | UI_BUTTON_ARROW_LEFT, true);
			increment->init(win, nw + 1, 0, nh, nh, -1, UI_BUTTON_REPEATS | UI_BUTTON_ARROW_RIGHT, true);
		} else {
			decrement->init(win, 0, -(nw + 1), nw, nw, -1, UI_BUTTON_REPEATS | UI_BUTTON_ARROW_UP, true);
			increment->init(win, 0, nh + 1, nw, nw, -1, UI_BUTTON_REPEATS | UI_BUTTON_ARROW_DOWN, true);
		}
		decrement->set_parent(this);
		increment->set_parent(this);
	}
	horizontal = is_horizontal;
	marker_size = msize;
	positions = npositions;
	value = 0;
	page_step = 1;
	drag_state = 0;
	colors = ui_slider_colors;
}

void UiSlider::set_value(int v)
{
	// The lower bound is applied last, so a slider with no positions stays at 0 instead of -1.
	value = std::max(0, std::min(v, positions - 1));
}

void UiSlider::marker_rect(int *mx, int *my, int *mw, int *mh) const
{
	// Spreads the positions over the room the marker can travel. With 11 positions, value 5, width
	// 158 and marker 18, it sits at half of 140, which is 70. Fewer than two positions would
	// divide by zero, so the marker stays at the start.
	const double t = positions < 2 ? 0.0 : (double)value / (double)(positions - 1);
	if (horizontal) {
		*mx = (int)(t * (w - marker_size));
		*my = 0;
		*mw = marker_size;
		*mh = h;
	} else {
		*mx = 0;
		*my = (int)(t * (h - marker_size));
		*mw = w;
		*mh = marker_size;
	}
}

int UiSlider::process(int key)
{
	if (is_hidden())
		return key;
	UiState &s = ui_state;
	if (is_inactive()) {
		if (s.mouse.lp && is_hovered())
			ui_play_sound(6);
		if (is_hotkey(key))
			ui_play_sound(6);
		return key;
	}
	// The base pass comes first, so the arrow buttons are read after it. Each click or repeat they
	// report moves the value by one.
	key = UiGadget::process(key);
	if (decrement && decrement->is_clicked())
		value--;
	if (increment && increment->is_clicked())
		value++;
	const int mx = s.mouse_x - abs_x(), my = s.mouse_y - abs_y();
	const int coord = horizontal ? mx : my;
	int bx, by, bw, bh;
	marker_rect(&bx, &by, &bw, &bh);
	const int marker_at = horizontal ? bx : by;
	bool step = false;
	if (s.mouse.lp && is_hovered()) {
		repeat_timer.set(UI_REPEAT_FIRST_MS);
		// The press decides what holding will do: 1 drags the marker, 2 pages forward and 3 pages
		// back. While paging, the repeat timer gives more steps as long as the mouse is over the
		// slider.
		if (coord >= marker_at && coord < marker_at + marker_size) {
			drag_state = 1;
			value_at_start = value;
			grab = coord;
		} else {
			drag_state = coord < marker_at ? 3 : 2;
		}
		step = true;
	} else if (left_held() && is_hovered() && repeat_timer.elapsed()) {
		repeat_timer.set(UI_REPEAT_NEXT_MS);
		step = true;
	}
	if (step && is_hovered()) {
		if (drag_state == 3)
			value -= page_step;
		else if (drag_state == 2)
			value += page_step;
	}
	// A drag goes on even when the mouse leaves the slider, until the left button is up.
	if (drag_state == 1) {
		const int size = horizontal ? w : h;
		if (size != marker_size) {
			// Counts from where the drag began, so rounding errors don't add up. With 140 pixels
			// of travel and 11 positions, a move of 28 pixels shifts the value by 2. A marker as
			// long as the track has no travel and would divide by zero.
			const double d = (double)(coord - grab) * (positions - 1) / (double)(size - marker_size);
			value = value_at_start + (int)std::lround(d);
		}
		// A right press during a drag calls it off and puts the old value back.
		if (s.mouse.rp) {
			drag_state = 0;
			value = value_at_start;
		}
	}
	if (!left_held())
		drag_state = 0;
	return key;
}

void UiSlider::render()
{
	// Steps and drags may carry the value past either end; it is brought back into range here,
	// even for a hidden slider.
	value = std::min(value, positions - 1);
	value = std::max(value, 0);
	if (is_hidden())
		return;
	gr_reset_clip();
	const Color *c = colors ? colors : ui_slider_colors;
	// An inactive slider draws neither track nor marker. An active one fills the two sides of the
	// marker in different colours and skips a side with no width.
	if (is_active()) {
		const int ax = abs_x(), ay = abs_y();
		int mx, my, mw, mh;
		marker_rect(&mx, &my, &mw, &mh);
		if (horizontal) {
			if (mx > 0)
				ui_fill(ax, ay, mx, h, c[3]);
			if (w - mx - mw > 0)
				ui_fill(ax + mx + mw, ay, w - mx - mw, h, c[4]);
		} else {
			if (my > 0)
				ui_fill(ax, ay, w, my, c[3]);
			if (h - my - mh > 0)
				ui_fill(ax, ay + my + mh, w, h - my - mh, c[4]);
		}
		ui_draw_raised_box(ax + mx, ay + my, mw, mh, c, 2);
	}
	UiGadget::render();
}

// ---- UiStatic ----

UiStatic::UiStatic()
{
	// The normal and disabled images point at each other, so starting one's animation stops the
	// other's.
	images[0].next = &images[1];
	images[1].next = &images[0];
}

void UiStatic::init(UiWindow *win, int nx, int ny, int nw, int nh, int nid, bool is_owned)
{
	attach(win, UI_GADGET_STATIC, nx, ny, nw, nh, nid, is_owned);
	// The section is the part of the picture shown; it starts at the gadget's full size and at the
	// picture's corner.
	section_w = nw;
	section_h = nh;
	source_x = source_y = 0;
	text[0] = 0;
	font = -1;
	horizontal_justification = 0;
	vertical_justification = 1;
	text_x = text_y = -1;
	colors = ui_static_colors;
}

void UiStatic::destroy()
{
	images[0].release();
	images[1].release();
	UiGadget::destroy();
}

void UiStatic::set_text(const char *t)
{
	copy_text(text, t);
}

bool UiStatic::set_state_bitmap(int index, const char *file)
{
	if (index < 0 || index > 1)
		return false;
	images[index].set_bitmap(ui_load_bitmap(__FILE__, file));
	return true;
}

bool UiStatic::set_state_animation(int index, const char *file)
{
	if (index < 0 || index > 1)
		return false;
	Anim *a = images[index].set_animation_file(file);
	if (!a)
		return false;
	// Changes two settings set_animation_file() made: unlike a button's, this animation loops.
	a->set_loop(1);
	a->set_flag4(1);
	return true;
}

bool UiStatic::clear_state_image(int index)
{
	if (index < 0 || index > 1)
		return false;
	images[index].release();
	return true;
}

// Reports the press, not the release, and hands the key back because a static uses none.
int UiStatic::process(int key)
{
	if (!is_hidden() && is_active() && ui_state.mouse.lp && is_hovered())
		send_event(UI_EVENT_STATIC_CLICKED, UI_PARAM_SELF);
	return key;
}

void UiStatic::render()
{
	if (is_hidden())
		return;
	// Two groups of three colours, active then inactive: the background, the text and its shadow.
	const Color *c = colors ? colors : ui_static_colors;
	const bool inactive = is_inactive();
	const Color *g = inactive ? c + 3 : c;
	const int ax = abs_x(), ay = abs_y();
	if (!images[inactive ? 1 : 0].draw(ax, ay, section_w, section_h, source_x, source_y))
		ui_fill(ax, ay, w, h, g[0]);
	if (text[0]) {
		int tw = 0;
		const int bh = ui_text_box_height(text, font, &tw);
		int tx, ty;
		// An offset of 0 or more fixes the text from the gadget's corner and overrides the
		// justification, which counts 0 as left or top, 1 as centred and 2 as right or bottom.
		if (text_x >= 0)
			tx = ax + text_x;
		else if (horizontal_justification == 1)
			tx = ax + w / 2 - tw / 2;
		else if (horizontal_justification == 2)
			tx = ax + w - tw;
		else
			tx = ax;
		if (text_y >= 0)
			ty = ay + text_y;
		else if (vertical_justification == 0)
			ty = ay;
		else if (vertical_justification == 2)
			ty = ay + h - bh;
		else
			ty = ay + h / 2 - bh / 2;
		gr_reset_clip();
		ui_draw_text_shadowed(tx, ty, text, font, g[1], g[2]);
	}
	gr_reset_clip();
	UiGadget::render();
}
