#include "gamesrc/interface/gadget.h"

void Gadget::highlight()
{
	highlighted = true;
}

LabelGadget *LabelGadget::create(Gadget *, int, int, const char *, int)
{
	return nullptr;
}

void LabelGadget::draw() {}
