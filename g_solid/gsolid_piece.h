#pragma once
// Moving a solid about its own origin (detached pieces and built solids).
#include "g_solid/gsolid.h"

// The average of the solid's vertex positions, (0, 0, 0) without vertices.
void gsolid_vertex_centroid(const GSolid *solid, Vector3 *out);
// Moves the solid so that the average of its vertex positions is its origin.
void gsolid_center_on_centroid(GSolid *solid);
// Every vertex moves by -offset; every face's plane and box are recomputed; the
// solid's box moves with it and its bounding sphere grows by the offset's
// length (its centre stays), so it still covers the solid.
void gsolid_translate(GSolid *solid, const Vector3 &offset);

// Detached pieces. Labels live in the faces' scratch label words (-1: no
// group) until the next whole-solid pass; vertex scratch words are used as
// visited marks while labelling.

// Labels every group of faces joined through shared vertices, in face-list
// order, and returns the number of groups.
int gsolid_label_groups(GSolid *solid);
// Labels the pieces cut loose from the level 0 .. count - 1 and returns their
// count: groups of solid faces of normal, non-sky rooms other than the largest
// (the level; the first found on ties) whose faces enclose matter.
int gsolid_find_pieces(GSolid *solid);
// The same after a carve, walking only near it: seeds are the vertices the
// carve made. The faces of the seeds' sets are flooded together until one set
// alone still grows and is larger than every set the last whole-solid search
// left beside the level, added to every face made since: that set holds the
// level. Without a finished set that encloses matter there are no pieces;
// otherwise, or when the walk would be as long as the whole solid's, or no
// whole-solid search came before, or pieces it found were not all copied out
// (gsolid_copy_piece), this is gsolid_find_pieces. Sound as long as
// every part the carve cuts from a set holds a face at a seed.
int gsolid_find_pieces_near(GSolid *solid, GVertex *const *seeds, int seed_count);
// How many faces the last of these two searches looked at (every face of the
// solid for a whole-solid search).
int gsolid_pieces_faces_looked_at();
// The box of the faces with that label (every face for -1), grown by the
// solid tolerance; zero without such faces.
void gsolid_group_box(const GSolid *solid, int label, Vector3 *min, Vector3 *max);
// Mass estimate over a 4 x 4 x 4 grid of the solid's box (the solid centred on
// its box): moves the solid so that its centre of mass is its origin, fills
// the solid's mass grid and returns the mass; half the box volume times the
// density when no matter is found (centre 0, inertia zero).
float gsolid_calc_mass_properties(GSolid *solid, Vector3 *centre_of_mass, Matrix3 *inverse_inertia, float density);
// A new solid holding the faces labelled label, which leave the source: faces
// of the lowest-index room among the piece's rooms are deleted; faces of other
// rooms stay as portal faces to that room, each with a reversed twin in it, so
// the hole belongs to that room. Lightmap surfaces go with the copies.
GSolid *gsolid_copy_piece(GSolid *solid, int label);
// Moves the solid so that the centre of its box (grown by the tolerance) is
// its origin and returns that centre ((0, 0, 0) without vertices); planes,
// bounding sphere and the faces' lightmap mappings follow.
void gsolid_piece_center(GSolid *solid, Vector3 *centre);
