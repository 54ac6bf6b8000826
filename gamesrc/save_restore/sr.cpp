#include "gamesrc/save_restore/sr.h"

void sr_clear_image() {}
void sr_ponr_load() {}

bool sr_read_save_summary(const char *, SaveSummary *)
{
	return false;
}

void sr_quick_save_notice() {}
void sr_do_pending() {}
void sr_store_level_on_exit(Player *) {}

void sr_restore_travellers() {}
void sr_restore_level(const char *, Player *) {}
