#include "ksdk/bmpman/bmpman.h"

void bm_init()
{
}
