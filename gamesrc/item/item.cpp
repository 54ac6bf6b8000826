#include "gamesrc/item/item.h"

void item_init() {}

int item_info_by_name(const char *)
{
	return -1;
}

int item_class_count()
{
	return 0;
}

bool item_table_read()
{
	return false;
}

const char *item_mesh_name(int)
{
	return "";
}

void item_level_reset() {}
void item_page_in() {}
void item_update_respawns() {}
void item_limit_dropped() {}

void item_delete(Item *) {}
void item_move(Item *) {}
void item_render(Item *) {}
int item_on_collide(Item *)
{
	return 0;
}
