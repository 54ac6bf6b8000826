#include "gamesrc/interface/gadget.h"

#include <string>

#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"

// (Least form until the interface toolkit lands: a label is its text in one
// font, placed in 640 by 480 interface units.)

void Gadget::highlight()
{
	highlighted = true;
}

LabelGadget *LabelGadget::create(Gadget *, int x, int y, const char *text, int font)
{
	if (!text)
		return nullptr;
	if (font < 0)
		font = font_default();
	if (font < 0)
		return nullptr;
	LabelGadget *label = new LabelGadget;
	label->text = text;
	label->font = font;
	label->x = x;
	label->y = y;
	font_get_string_size(&label->width, &label->height, text, -1, font);
	return label;
}

void LabelGadget::draw()
{
	int sx = x * gr_screen_width() / 640;
	int sy = y * gr_screen_height() / 480;
	if (highlighted)
		gr_set_color(255, 255, 255, 255);
	else
		gr_set_color(180, 180, 180, 255);
	font_draw_string(sx, sy, text.c_str(), font, gr_mode_text);
}
