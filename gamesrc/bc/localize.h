#pragma once
// Localised strings. (Least form until strings.tbl is read.)

void xstr_init(int language);
const char *xstr_get(int number);
