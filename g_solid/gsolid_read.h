#pragma once
// The geometry block of a level file (the level solid, and each mover brush):
// header, textures, scrolling groups, rooms with their liquids, detail links,
// portals, vertices, faces and lightmap surfaces, each field present from the
// file version that introduced it.
//
// Level files arrive in user-map packs, so every index is checked against its
// list and every count against the bytes left (and the solid pools' free
// entries) before anything is made; a damaged block gives no solid, and the
// reason is printed on the console.
struct GSolid;
class DataStream;

// The file versions the reader takes.
constexpr int GSOLID_READ_MIN_VERSION = 40;
constexpr int GSOLID_READ_MAX_VERSION = 200;

// Reads one block at the stream's version and returns the new solid (owned by
// the caller), or null when the block is damaged. The level loader passes its
// current solid and 1; neither changes what is read.
GSolid *gsolid_read(DataStream *stream, GSolid *existing = nullptr, int flag = 1);
// Reads the block's lightmap surfaces into the solid; false when damaged.
bool gsolid_read_lightmap_surfaces(DataStream *stream, GSolid *solid);
// Why the last read refused its block ("" after a good read).
const char *gsolid_read_error();
