#pragma once
// Save and restore. (Least form until saving lands: no save is readable.)

struct Player;

// What a save file's header tells without loading it. (Least form: the level.)
struct SaveSummary {
	char level_filename[260] = "";
};

// Empties the in-memory save image.
void sr_clear_image();
// Reads the point-of-no-return table.
void sr_ponr_load();
// True when the file is a readable save; fills the summary when one is given.
bool sr_read_save_summary(const char *filename, SaveSummary *summary);
// Once per frame: draws the fading quick-save notice, or cancels a pending quick
// load whose file is not a readable save.
void sr_quick_save_notice();
// Once per frame: does a requested quick save or quick load.
void sr_do_pending();
// Stores the current level's state in the in-memory save image before a level change.
void sr_store_level_on_exit(Player *player);

// After a level load: brings back the objects that travelled with the player
// from the previous level. (Least form: none travel.)
void sr_restore_travellers();
// Applies the saved state of the loaded level, if the save holds it, to the
// objects just created (save_filename "auto.svl": the in-memory image).
// (Least form: no save holds a level.)
void sr_restore_level(const char *save_filename, Player *player);

// Save-file encodings. A position inside the box (both ends included) packs
// each axis to (p - min) x 65536 / (max - min), at most 65535, and an axis of no
// extent to 0; a position outside the box packs to all zeros.
#include <cstdint>
struct Vector3;
void sr_pack_pos(const Vector3 &box_min, const Vector3 &box_max, const Vector3 &pos, uint16_t out[3]);
void sr_unpack_pos(const Vector3 &box_min, const Vector3 &box_max, const uint16_t in[3], Vector3 *out);
// A direction, normalised, as three components x 32767 (truncated); a zero
// vector packs to zeros, and zeros unpack to (1, 0, 0), so a unit vector
// always comes back.
void sr_pack_dir(const Vector3 &dir, int16_t out[3]);
void sr_unpack_dir(const int16_t in[3], Vector3 *out);
