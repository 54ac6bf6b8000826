#pragma once
// Save and restore. (Least form until saving lands.)

struct Player;

void sr_quick_save_notice();
void sr_do_pending();
void sr_store_level_on_exit(Player *player);
