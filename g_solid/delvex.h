#pragma once
// ---- The staged boolean carve ----
// (The game drives it through its carve events, gamesrc/delvex.)
// A boolean operation between a target solid (normally the level) and a shape
// solid, spread over eight steps: one gbool_do_step runs one step. Faces face
// the inside of their solid (the level's inside is open space, a shape's inside
// its volume), so operation 3 makes the shape's volume open space (a crater)
// and operation 1 fills it. The shape solid is never changed except for the
// vertex scratch words and the carve bits of its faces.
#include <cstdint>

#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

struct GSolid;
struct GFace;
struct FaceList;
struct Room;

// Keep values by [side][operation][class]: 0 leave, 1 drop, 2 keep, 3 keep reversed.
constexpr int GBOOL_LEAVE = 0;
constexpr int GBOOL_DROP = 1;
constexpr int GBOOL_KEEP = 2;
constexpr int GBOOL_KEEP_REVERSED = 3;
extern const int gbool_keep_table[2][8][5];

// Work bits of the carve's room update (bits 23 and 27-30 are in face.h).
constexpr uint32_t FACE_CARVE_PORTAL_HALF = 1u << 24;
constexpr uint32_t FACE_CARVE_PORTAL_TWIN = 1u << 25;
constexpr uint32_t FACE_CARVE_DROP = 1u << 26;

// Free pool entries a carve needs before it starts.
constexpr int GBOOL_MIN_FREE_FACES = 325;
constexpr int GBOOL_MIN_FREE_FACE_VERTICES = 1500;
constexpr int GBOOL_MIN_FREE_VERTICES = 1500;
constexpr int GBOOL_MIN_FREE_NODES = 50;
constexpr int GBOOL_NUM_STEPS = 8;
// Largest corner count of a face the carve leaves behind.
constexpr int GBOOL_MAX_FACE_VERTICES = 16;

// Level start, once the level's solid is loaded: readies the carve's own
// storage that grows with the level, so that the first crater does not pay for it.
void gbool_level_start();
// Starts a carve (pointers must stay valid until it ends); nothing starts when
// the pools are short. scale <= 0.0001 means no scaling.
void gbool_begin(GSolid *target, GSolid *shape, int operation, const Vector3 *position, const Matrix3 *orientation,
		 GSolid *receiving, int other_operation, float scale, float *area, const Vector3 *squash1,
		 const Vector3 *squash2);
// Runs the next step: true while steps remain.
bool gbool_do_step();
// gbool_begin and every step at once.
void gbool_run(GSolid *target, GSolid *shape, int operation, const Vector3 *position, const Matrix3 *orientation,
	       GSolid *receiving, int other_operation, float scale, float *area, const Vector3 *squash1,
	       const Vector3 *squash2);
// Puts the faces of a body solid into one room of the target in one call
// (liquid bodies): the body is cut by the room's faces and what lies in the
// room joins it, two-sided.
void gbool_join(GSolid *target, GSolid *body, Room *room);
bool gbool_in_progress();
// The next step to run, -1 when idle.
int gbool_step_index();
// After a carve of the target that ran to its end: the index in its vertex
// list of the first vertex the carve made (they follow every older one; the
// list's count when it made none); -1 otherwise.
int gbool_first_new_vertex(const GSolid *target);
const char *gbool_step_name(int step);
// 1: the carve's new faces get lightmaps in the last step (0 on a dedicated
// server); faces that are never drawn (portals, invisible, hidden) get none.
void gbool_set_new_face_lightmaps(uint8_t on);
// Whether a dropped solid face has more than two edges each shared with one
// kept solid face (the classification then is redone by rays).
bool gbool_need_reclassify(GSolid *target);

// The steps, run by gbool_do_step in this order.
void gbool_merge_faces(GSolid *target);
void gbool_find_pairs(GSolid *target);
void gbool_intersect_faces(GSolid *solid, bool join, int protected_side);
void gbool_classify_faces(GSolid *target);
void gbool_do_other_solid(GSolid *target);
void gbool_update_rooms(GSolid *target);
void gbool_remove_unused_verts(GSolid *target);
void gbool_light_new_faces(GSolid *target);

// Cuts both faces of a pair along the line where their planes meet.
void gbool_intersect_pair(GSolid *solid, GFace *a, GFace *b, bool join, int protected_side);
// The face was replaced by pieces: its decals and pending pairs move to them.
void gbool_retarget_pairs(GFace *face, GFace **pieces, int count);
// Splits the faces of the list that have more than 16 corners.
void gbool_split_large_faces(GSolid *solid, FaceList *list);
// The pending pairs (tests).
int gbool_pending_pairs();
// Tests: a function called before each pair is cut, with the number of pairs
// cut so far in this intersection (none: null).
void gbool_set_pair_hook(void (*hook)(int pairs_cut));
