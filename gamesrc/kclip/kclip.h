#pragma once
// Kclips ("kclip.tbl"). (Least form until effects land: no clip type is known.)

struct Room;
struct Vector3;
struct Matrix3;

// The clip type of that name; -1 when none.
int kclip_find(const char *name);
// Clears the clip types and reads "kclip.tbl".
void kclip_init();
void kclip_level_reset();
void kclip_page_in_splashes();
void kclip_process_all();
// Loads that clip type's effect mesh.
void kclip_preload_kfx(int clip_type);
// Loads the type's animated bitmap before it is first played.
void kclip_page_in(int clip_type);
// The clip type's damage factor.
float kclip_get_damage(int clip_type);
// Plays a clip; host is a handle or -1.
void kclip_play(int clip_type, Room *room, const Vector3 *prev_pos, const Vector3 *pos, float size, int host,
		const Matrix3 *orient, bool sound);

// Frees every live effect-mesh clip.
void kclip_level_clear();

// Adds the room's live clips to the level renderer's list (none play yet).
void kclip_render_room(Room *room, bool camera_room);
