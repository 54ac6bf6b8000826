/*
 * Builds the front end's widgets and draws them as bitmaps, with captions and labels rendered into
 * bitmaps of their own. A create or set call loads or makes the images; from then on a screen
 * changes fields or calls the state methods, and draw turns the virtual position, summed up the
 * parent chain, into pixels through menu_scale_x and menu_scale_y. Text passes through measure, a
 * cleared bitmap and font_draw_to_bitmap, and a negative handle marks an absent image. The text
 * entry differs in rendering its text again on each draw, with a cursor phase that all entries
 * share.
 */
#include "gamesrc/interface/gadget.h"

#include <cmath>
#include <cstring>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"

float menu_scale_x = 1.0f;
float menu_scale_y = 1.0f;

RealTimestamp text_entry_blink_timer;
uint8_t text_entry_cursor_visible = 0;

namespace {

// Gadget text is user bitmaps of this format, which glyphs are copied into.
constexpr int TEXT_FORMAT = BM_FORMAT_4444;

// Captions are split into at most two lines from their first 31 characters.
constexpr int CAPTION_COPY = 32;
// Wrapped labels split at most this much text into at most four lines.
constexpr int WRAP_COPY = 256;
constexpr int WRAP_MAX_LINES = 4;

// A null or empty name yields -1 without a load attempt, which is how a button is given no normal
// image: draw_image later skips the negative handle.
int load_held(const char *name)
{
	if (!name || !name[0])
		return -1;
	const int handle = bm_load(name, -1, 0);
	if (handle >= 0)
		gr_bitmap_hold(handle);
	return handle;
}

// The new bitmap is cleared here because callers draw only the glyphs; everything around them must
// already be blank.
int make_text_bitmap(int w, int h)
{
	const int handle = bm_create(TEXT_FORMAT, w, h);
	if (handle >= 0) {
		gr_bitmap_hold(handle);
		bm_clear_bitmap(handle);
	}
	return handle;
}

void measure(const char *text, int font, int *w, int *h)
{
	*w = *h = 0;
	font_get_string_size(w, h, text, -1, font);
}

// A bitmap's whole w x h section stretched over the virtual rectangle.
void draw_image(int bitmap, int vx, int vy, int vw, int vh, int w, int h, GrMode mode)
{
	if (bitmap < 0)
		return;
	// The target rectangle is scaled to the screen while the source stays in bitmap pixels, so w
	// and h must not exceed the bitmap's own size.
	gr_bitmap_ex(bitmap, menu_px_x((float)vx), menu_px_y((float)vy), menu_px_x((float)vw), menu_px_y((float)vh), 0,
		     0, w, h, false, false, mode);
}

// Needs size to be at least 1. With size 32 it copies up to 31 characters and ends them with a
// zero; a null text becomes an empty one.
void copy_bounded(char *dest, size_t size, const char *text)
{
	if (!text)
		text = "";
	const size_t n = strnlen(text, size - 1);
	memcpy(dest, text, n);
	dest[n] = 0;
}

} // namespace

int menu_px_x(float v)
{
	return (int)(v * menu_scale_x);
}

int menu_px_y(float v)
{
	return (int)(v * menu_scale_y);
}

// Writes zeros over the newlines, so callers pass a copy. "\nA\n\nB" with n = 2 gives "A" and "B"
// and returns 2. "A\nB\nC" with n = 2 gives the same two lines: the last line taken is still cut
// at its newline, and the rest is dropped. A null text returns 0.
int text_split_lines(char *text, char **lines, int n)
{
	int count = 0;
	char *p = text;
	while (p && count < n) {
		while (*p == '\n')
			p++;
		// Reached when only newlines were left, so trailing ones add no empty line.
		if (!*p)
			break;
		lines[count++] = p;
		p = strchr(p, '\n');
		if (p)
			*p++ = 0;
	}
	for (int i = count; i < n; i++)
		lines[i] = nullptr;
	return count;
}

// ---- Gadget ----

void Gadget::highlight()
{
	highlighted = 1;
}

void Gadget::unhighlight()
{
	highlighted = 0;
}

void Gadget::enable()
{
	enabled = 1;
}

void Gadget::disable()
{
	enabled = 0;
}

void Gadget::set_text(const char *, int) {}

// Recurses up the parent chain, so a label at x 330 under a title at x 20 answers 350 and moves
// with the title. The chain must not loop.
int Gadget::abs_x() const
{
	return parent ? x + parent->abs_x() : x;
}

int Gadget::abs_y() const
{
	return parent ? y + parent->abs_y() : y;
}

// ---- BitmapGadget ----

void BitmapGadget::set(const char *name, int x_, int y_)
{
	x = x_;
	y = y_;
	bitmap = load_held(name);
	if (bitmap >= 0)
		bm_get_size(bitmap, &w, &h);
}

void BitmapGadget::draw()
{
	gr_set_color(255, 255, 255, 255);
	draw_image(bitmap, abs_x(), abs_y(), w, h, w, h, GR_MODE_BITMAP);
}

// ---- LabelGadget ----

void LabelGadget::create(Gadget *parent_, int x_, int y_, const char *text, int font)
{
	parent = parent_;
	x = x_;
	y = y_;
	measure(text, font, &text_w, &text_h);
	w = text_w;
	h = text_h;
	text_x = 1;
	text_y = 0;
	// Two columns wider than the text: with text_x = 1, one blank column stays on either side, so
	// a text 100 wide gets a bitmap 102 wide.
	bitmap = make_text_bitmap(text_w + 2, text_h);
	if (bitmap >= 0)
		font_draw_to_bitmap(text_x, text_y, bitmap, text, font);
	color = Color(0, 0, 0, 255);
}

// The box height decides the layout. With h = 40 and a line height of 12, n is 3 and the lines go
// to rows 0, 12 and 24; with h = 23, less than two lines, the text is drawn whole and unsplit at
// the top.
void LabelGadget::create_wrapped(Gadget *parent_, int x_, int y_, int w_, int h_, const char *text, int font)
{
	parent = parent_;
	x = x_;
	y = y_;
	w = w_;
	h = h_;
	bitmap = make_text_bitmap(w, h);
	// Only text_w matters from this call, as the test for an empty text below; text_h is replaced
	// by the line height.
	measure(text, font, &text_w, &text_h);
	const int line_height = font_get_height(font);
	text_h = line_height;
	text_x = 1;
	text_y = 0;
	color = Color(0, 0, 0, 255);
	if (bitmap < 0 || text_w <= 0)
		return;
	// The line_height test also keeps the division below from dividing by zero.
	if (line_height <= 0 || h < 2 * line_height) {
		font_draw_to_bitmap(1, 0, bitmap, text, font);
		return;
	}
	int n = h / line_height;
	if (n > WRAP_MAX_LINES)
		n = WRAP_MAX_LINES;
	char copy[WRAP_COPY];
	copy_bounded(copy, sizeof copy, text);
	char *lines[WRAP_MAX_LINES];
	text_split_lines(copy, lines, n);
	for (int i = 0; i < n && lines[i]; i++)
		font_draw_to_bitmap(1, i * line_height, bitmap, lines[i], font);
}

// Grows each dimension on its own: a 102 x 14 bitmap given a 150 x 12 text becomes 150 x 14. The
// gadget's w and h change only when that happens, so a shorter text leaves the box as it was.
void LabelGadget::set_text(const char *text, int font)
{
	measure(text, font, &text_w, &text_h);
	text_x = 1;
	text_y = 0;
	if (bitmap < 0)
		return;
	int bw = 0, bh = 0;
	bm_get_size(bitmap, &bw, &bh);
	if (text_w > bw || text_h > bh) {
		// The format has to be read before the release, after which the old handle can't be asked.
		// The hold taken at creation is given back first.
		const int format = bm_get_format(bitmap);
		gr_bitmap_release_hold(bitmap);
		bm_release(bitmap);
		const int nw = text_w > bw ? text_w : bw;
		const int nh = text_h > bh ? text_h : bh;
		bitmap = bm_create(format, nw, nh);
		// From here on bitmap is negative, so draw and later set_text calls return early and the
		// label stays blank.
		if (bitmap < 0)
			return;
		gr_bitmap_hold(bitmap);
		w = nw;
		h = nh;
	}
	// Wipes the previous text, which would otherwise show through around a shorter one.
	bm_clear_bitmap(bitmap);
	if (text_w > 0)
		font_draw_to_bitmap(text_x, text_y, bitmap, text, font);
}

void LabelGadget::draw()
{
	if (bitmap < 0)
		return;
	// The disabled test comes first, so a gadget that is both disabled and highlighted is drawn
	// greyed.
	if (!enabled)
		gr_set_color(48, 48, 48, 128);
	else if (highlighted)
		gr_set_color(240, 240, 240, 255);
	else
		gr_set_color_ptr(color);
	draw_image(bitmap, abs_x(), abs_y(), w, h, w, h, GR_MODE_BITMAP);
}

// ---- TextEntryGadget ----

void TextEntryGadget::create(Gadget *parent_, int x_, int y_, const char *initial, int font_, int pixel_width)
{
	parent = parent_;
	x = x_;
	y = y_;
	w = max_width = pixel_width;
	h = font_get_height(font_);
	font = font_;
	copy_bounded(text, sizeof text, initial);
	measure(text, font, &text_w, &text_h);
	// Covers an initial text that measures 0 high: the bitmap still needs a full line of height
	// for what is typed later.
	if (text_h == 0)
		text_h = h;
	bitmap = make_text_bitmap(w, text_h);
	text_x = 1;
	text_y = 0;
	if (bitmap >= 0)
		font_draw_to_bitmap(text_x, text_y, bitmap, text, font);
	text_entry_blink_timer.set(0);
}

// Changes the buffer alone. No rendering is needed because draw measures and renders the text anew
// each time.
void TextEntryGadget::set_text(const char *new_text, int)
{
	copy_bounded(text, sizeof text, new_text);
}

// Appends first and measures afterwards, then takes the character back if it doesn't fit: adding
// 'c' to "ab" measures "abc_", and if that is wider than max_width the text returns to "ab".
bool TextEntryGadget::insert_char(int c)
{
	const size_t len = strlen(text);
	// At most 29 characters pass this test, so after the append the terminator lands at index 30
	// at the latest, and in the scratch copy '_' at 30 and its terminator at 31.
	if (len >= (size_t)MAX_CHARS)
		return false;
	text[len] = (char)c;
	text[len + 1] = 0;
	char with_cursor[BUFFER_SIZE + 1];
	memcpy(with_cursor, text, len + 1);
	with_cursor[len + 1] = '_';
	with_cursor[len + 2] = 0;
	int tw = 0, th = 0;
	measure(with_cursor, font, &tw, &th);
	if (tw > max_width)
		text[len] = 0;
	return true;
}

// Printable characters are tried first, then Backspace, then the raw keypad codes, so the table is
// reached only by keys whose ASCII value was not accepted. Backspace on an empty text still counts
// as taken.
bool TextEntryGadget::key(int key_code)
{
	const int c = key_to_ascii(key_code);
	if (c >= 32 && c < 127 && c != '%' && c != '\\')
		return insert_char(c);
	if (key_code == KEY_BACKSPACE) {
		const size_t len = strlen(text);
		if (len > 0)
			text[len - 1] = 0;
		return true;
	}
	static const struct {
		int code;
		char c;
	} keypad[] = {{71, '7'}, {72, '8'}, {73, '9'}, {75, '4'}, {76, '5'}, {77, '6'},
		      {79, '1'}, {80, '2'}, {81, '3'}, {82, '0'}, {83, '.'}};
	for (const auto &k : keypad)
		if (key_code == k.code)
			return insert_char(k.c);
	return false;
}

// Each entry's draw calls this, yet several entries in one frame flip the cursor only once,
// because the first flip arms the shared timer for another 400 ms. A timer not yet set counts as
// due.
void text_entry_cursor_blink()
{
	if (!text_entry_blink_timer.valid() || text_entry_blink_timer.elapsed()) {
		text_entry_cursor_visible = !text_entry_cursor_visible;
		text_entry_blink_timer.set(400);
	}
}

void TextEntryGadget::draw()
{
	const bool active = highlighted && enabled;
	gr_set_color(active ? 240 : 192, active ? 240 : 192, active ? 240 : 192, 255);
	int th = 0;
	measure(text, font, &text_w, &th);
	if (text_w < 0)
		text_w = 0;
	if (text_w > max_width)
		text_w = max_width;
	if (bitmap >= 0) {
		bm_clear_bitmap(bitmap);
		font_draw_to_bitmap(text_x, text_y, bitmap, text, font);
	}
	text_entry_cursor_blink();
	// The cursor goes just past the last glyph: a text 40 wide with text_x = 1 puts it at column
	// 41. It is drawn over the text in the same bitmap, which the clear above wipes on the next
	// draw.
	if (bitmap >= 0 && active && text_entry_cursor_visible)
		font_draw_to_bitmap(text_x + text_w, text_y, bitmap, "_", font);
	if (bitmap < 0)
		return;
	gr_bitmap_ex(bitmap, menu_px_x((float)(abs_x() + text_x)), menu_px_y((float)(abs_y() + text_y)),
		     menu_px_x((float)(w - text_x)), menu_px_y((float)(h - text_y)), 0, 0, w, h, false, false,
		     GR_MODE_BITMAP);
}

// ---- ButtonGadget ----

void ButtonGadget::create(const char *normal, const char *selected, int x_, int y_, int hotkey_, const char *text,
			  int font)
{
	hotkey = hotkey_;
	x = x_;
	y = y_;
	normal_bitmap = load_held(normal);
	if (normal_bitmap >= 0)
		bm_get_size(normal_bitmap, &w, &h);
	selected_bitmap = load_held(selected);
	if (selected_bitmap >= 0 && normal_bitmap < 0)
		bm_get_size(selected_bitmap, &w, &h);
	// As large as the button itself, so draw can place the caption with the same rectangle as the
	// images. The images must therefore be loaded first to set w and h.
	text_bitmap = make_text_bitmap(w, h);
	measure(text, font, &text_w, &text_h);
	text_x = (w - text_w) / 2;
	text_y = (h - text_h) / 2;
	if (text_w <= 0 || text_bitmap < 0)
		return;
	char copy[CAPTION_COPY];
	copy_bounded(copy, sizeof copy, text);
	char *lines[2];
	// With fewer than two lines the caller's own text is drawn, not the copy, so a long one-line
	// caption is not cut to 31 characters.
	if (text_split_lines(copy, lines, 2) < 2) {
		font_draw_to_bitmap(text_x, text_y, text_bitmap, text, font);
		return;
	}
	// Two lines: each centred across, at one third and two thirds of the
	// height it leaves free.
	measure(lines[0], font, &text_w, &text_h);
	font_draw_to_bitmap((w - text_w) / 2, (h - text_h) / 3, text_bitmap, lines[0], font);
	measure(lines[1], font, &text_w, &text_h);
	text_x = (w - text_w) / 2;
	text_y = 2 * (h - text_h) / 3;
	font_draw_to_bitmap(text_x, text_y, text_bitmap, lines[1], font);
}

void ButtonGadget::set_text(const char *text, int font)
{
	measure(text, font, &text_w, &text_h);
	text_x = (w - text_w) / 2;
	text_y = (h - text_h) / 2;
	if (text_bitmap < 0)
		return;
	bm_clear_bitmap(text_bitmap);
	if (text_w > 0)
		font_draw_to_bitmap(text_x, text_y, text_bitmap, text, font);
}

// The order gives the look: normal image, then the selected overlay added on top, then the
// caption. Highlighting a disabled button changes nothing, since both greys are 96.
void ButtonGadget::draw()
{
	const int ax = abs_x(), ay = abs_y();
	gr_set_color(255, 255, 255, 255);
	draw_image(normal_bitmap, ax, ay, w, h, w, h, GR_MODE_BITMAP);
	int grey;
	if (highlighted && enabled) {
		draw_image(selected_bitmap, ax, ay, w, h, w, h, GR_MODE_BITMAP_ADD);
		grey = 240;
	} else if (highlighted) {
		grey = 96;
	} else {
		grey = enabled ? 192 : 96;
	}
	gr_set_color(grey, grey, grey, 255);
	draw_image(text_bitmap, ax, ay, w, h, w, h, GR_MODE_BITMAP);
	gr_set_color(255, 255, 255, 255);
}

// ---- ToggleGadget ----

void ToggleGadget::create(const char *normal, const char *selected, const char *check, int x_, int y_, int hotkey_,
			  const char *text, int font)
{
	// Must come first: it sets the w and h with which draw stretches the check image, so that
	// image has to cover the button's size.
	ButtonGadget::create(normal, selected, x_, y_, hotkey_, text, font);
	check_bitmap = load_held(check);
}

void ToggleGadget::draw()
{
	const int ax = abs_x(), ay = abs_y();
	gr_set_color(255, 255, 255, 255);
	draw_image(normal_bitmap, ax, ay, w, h, w, h, GR_MODE_BITMAP);
	if (checked)
		draw_image(check_bitmap, ax, ay, w, h, w, h, GR_MODE_BITMAP_ADD);
	// Unlike a plain button, a toggle without a selected image keeps the dark caption even when
	// highlighted.
	if (highlighted && enabled && selected_bitmap >= 0) {
		draw_image(selected_bitmap, ax, ay, w, h, w, h, GR_MODE_BITMAP_ADD);
		gr_set_color(255, 128, 128, 255);
	} else {
		gr_set_color(128, 0, 0, 255);
	}
	draw_image(text_bitmap, ax, ay, w, h, w, h, GR_MODE_BITMAP);
}

// ---- SliderGadget ----

void SliderGadget::create(Gadget *parent_, const char *marker, const char *marker_highlighted, int x_, int y_, int w_,
			  int h_, float min_, float max_)
{
	parent = parent_;
	x = x_;
	y = y_;
	w = w_;
	h = h_;
	// A square track counts as horizontal.
	vertical = w < h;
	minimum = min_;
	maximum = max_;
	value = min_;
	marker_bitmap = load_held(marker);
	if (marker_bitmap >= 0)
		bm_get_header(marker, &marker_w, &marker_h);
	marker_highlighted_bitmap = load_held(marker_highlighted);
	if (marker_highlighted_bitmap >= 0 && marker_bitmap < 0)
		bm_get_header(marker_highlighted, &marker_w, &marker_h);
}

void SliderGadget::draw()
{
	// Equal bounds have no range to place the marker in: it sits at the start.
	const float range = maximum - minimum;
	// The marker travels the track less its own length: with bounds 0 to 10, value 5, w 200 and a
	// marker 20 wide, it sits 0.5 * 180 = 90 from the start and never overhangs the end.
	const float f = range != 0.0f ? (value - minimum) / range : 0.0f;
	float px = (float)abs_x(), py = (float)abs_y();
	if (vertical)
		py += f * (float)(h - marker_h);
	else
		px += f * (float)(w - marker_w);
	const int sx = menu_px_x(px), sy = menu_px_y(py);
	const int sw = menu_px_x((float)marker_w), sh = menu_px_y((float)marker_h);
	gr_set_color(255, 255, 255, 255);
	if (marker_bitmap >= 0)
		gr_bitmap_ex(marker_bitmap, sx, sy, sw, sh, 0, 0, marker_w, marker_h, false, false, GR_MODE_BITMAP);
	if (highlighted && enabled && marker_highlighted_bitmap >= 0)
		gr_bitmap_ex(marker_highlighted_bitmap, sx, sy, sw, sh, 0, 0, marker_w, marker_h, false, false,
			     GR_MODE_BITMAP_ADD);
}

// Turns pixels back into virtual units before comparing with the track. At scale 2, mouse_x 300 is
// 150; on a track at 100 and 200 wide that is 50 / 200 = 0.25, so bounds 0 to 8 give the value 2.
void SliderGadget::set_from_mouse(int mouse_x, int mouse_y)
{
	float f;
	if (vertical)
		f = (std::floor((float)mouse_y / menu_scale_y) - (float)abs_y()) / (float)h;
	else
		f = (std::floor((float)mouse_x / menu_scale_x) - (float)abs_x()) / (float)w;
	// (Also catches the NaN of a track of length 0.)
	if (!(f > 0.0f))
		f = 0.0f;
	if (f > 1.0f)
		f = 1.0f;
	value = minimum + (maximum - minimum) * f;
}

void SliderGadget::set_value(float v)
{
	if (v < minimum)
		v = minimum;
	if (v > maximum)
		v = maximum;
	value = v;
}

// ---- CycleGadget ----

void CycleGadget::set_rect(Gadget *parent_, int x_, int y_, int w_, int h_)
{
	parent = parent_;
	x = x_;
	y = y_;
	w = w_;
	h = h_;
}

// set_rect has to be called earlier, because the centring below uses w and h.
void CycleGadget::add_text(const char *text, int font)
{
	if (count >= MAX_IMAGES)
		return;
	const int i = count;
	measure(text, font, &image_w[i], &image_h[i]);
	// count has not moved yet, so the next text reuses this slot.
	if (image_w[i] <= 0)
		return;
	images[i] = make_text_bitmap(image_w[i], image_h[i]);
	if (images[i] >= 0)
		font_draw_to_bitmap(0, 0, images[i], text, font);
	image_x[i] = (w - image_w[i]) / 2;
	image_y[i] = (h - image_h[i]) / 2;
	count++;
}

void CycleGadget::next()
{
	if (count <= 0)
		return;
	// Wraps round: with three texts, 2 goes to 0, and prev takes 0 back to 2.
	current = current + 1 >= count ? 0 : current + 1;
}

void CycleGadget::prev()
{
	if (count <= 0)
		return;
	current = current - 1 < 0 ? count - 1 : current - 1;
}

void CycleGadget::draw()
{
	if (count <= 0)
		return;
	// Screens write current directly, so it is brought into range here, and stored, before it
	// indexes the arrays.
	if (current < 0)
		current = 0;
	if (current > count - 1)
		current = count - 1;
	const int grey = !enabled ? 96 : highlighted ? 255 : 192;
	gr_set_color(grey, grey, grey, 255);
	const int i = current;
	draw_image(images[i], abs_x() + image_x[i], abs_y() + image_y[i], image_w[i], image_h[i], image_w[i],
		   image_h[i], GR_MODE_BITMAP);
}

// ---- GroupGadget ----

void GroupGadget::add(Gadget *child)
{
	if (!child || child_count >= MAX_CHILDREN)
		return;
	children[child_count++] = child;
	child->enabled = enabled;
	child->highlighted = highlighted;

	const int cx = child->abs_x();
	if (cx < abs_x()) {
		if (w <= 0)
			w = child->w;
		else
			w += abs_x() - cx;
		// Stored after w is worked out, because abs_x() reads x. The child's absolute position is
		// turned back into one relative to the group's parent.
		x = parent ? cx - parent->abs_x() : cx;
	}
	if (abs_x() + w < cx + child->w)
		w = cx + child->w - abs_x();

	const int cy = child->abs_y();
	if (cy < abs_y()) {
		if (h <= 0)
			h = child->h;
		else
			h += abs_y() - cy;
		y = parent ? cy - parent->abs_y() : cy;
	}
	if (abs_y() + h < cy + child->h)
		h = cy + child->h - abs_y();
}

// The calls on the children are virtual, so a group inside a group passes the state on to its own
// children.
void GroupGadget::highlight()
{
	Gadget::highlight();
	for (int i = 0; i < child_count; i++)
		children[i]->highlight();
}

void GroupGadget::unhighlight()
{
	Gadget::unhighlight();
	for (int i = 0; i < child_count; i++)
		children[i]->unhighlight();
}

void GroupGadget::enable()
{
	Gadget::enable();
	for (int i = 0; i < child_count; i++)
		children[i]->enable();
}

void GroupGadget::disable()
{
	Gadget::disable();
	for (int i = 0; i < child_count; i++)
		children[i]->disable();
}
