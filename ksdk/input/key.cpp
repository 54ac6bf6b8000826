#include "ksdk/input/key.h"

void key_init(int, bool, bool)
{
}
