#include "ksdk/ca/character.h"

#include "ksdk/ca/anim.h"
#include "platform/plat_exit.h"

void character_system_init(int)
{
	anim_pool_init();
	plat_atexit(anim_pool_free_all);
}
