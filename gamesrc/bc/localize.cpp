#include "gamesrc/bc/localize.h"

void xstr_init(int) {}
const char *xstr_get(int) { return ""; }
