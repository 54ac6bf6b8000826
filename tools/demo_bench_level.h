#pragma once
// The benchmark level's plan: one arena of the size of a small deathmatch
// level, its walls, floor and ceiling cut into small cells of several
// textures, a grid of pillars, a ring of guards standing round the player
// start and lamps over it. Header only: the level writer (make_demo_level)
// builds "bench01.bcl" from it, and the render benchmark and the timing run
// (-timedemo bench01) turn once on the spot at the start, as the game's
// timing run does, with several guards in view at every angle, the HUD and
// the player's gun drawn.
//
// World units are metres; y is up, z is forward (north), x is right (east).
#include "tools/demo_level.h"

namespace demo_bench_level {

constexpr const char *LEVEL_FILE = "bench01.bcl";
constexpr const char *LEVEL_NAME = "Bramble Arena";

constexpr demo_level::Box ARENA = {{-20, 0, -20}, {20, 8, 20}};
// Walls, floor and ceiling are cut into square cells of this side (the finest
// that keeps the level within the solid's box-tree nodes), so that a
// view from the middle takes in about as many triangles as a deathmatch
// level's view does.
constexpr float CELL = 0.67f;
// A block of this many cells on a side shares one texture; neighbouring blocks
// differ, so that the view holds many batches as a real level's does.
constexpr int TEXTURE_BLOCK = 2;
constexpr demo_level::Texture wall_textures[] = {demo_level::TEX_STONE_WALL, demo_level::TEX_MOSS_WALL,
						 demo_level::TEX_METAL, demo_level::TEX_ROCK};
constexpr demo_level::Texture floor_textures[] = {demo_level::TEX_FLOOR_TILES, demo_level::TEX_POOL_TILES,
						  demo_level::TEX_METAL, demo_level::TEX_ROCK};
constexpr demo_level::Texture ceiling_textures[] = {demo_level::TEX_CEILING, demo_level::TEX_METAL,
						    demo_level::TEX_STONE_WALL};

// Square pillars from floor to ceiling on a grid, their sides cut into cells
// as the walls are.
constexpr float PILLAR_SIDE = 1.2f;
constexpr float PILLAR_AT[] = {-14, -7, 7, 14}; // x and z of the grid lines

// Lamps over the arena.
constexpr demo_level::LightPlan lights[] = {
	{{0, 7, 0}, 16, 255, 230, 200},	   {{-12, 6, -12}, 14, 255, 200, 160}, {{12, 6, -12}, 14, 170, 200, 255},
	{{-12, 6, 12}, 14, 160, 255, 170}, {{12, 6, 12}, 14, 255, 170, 140},
};
constexpr float AMBIENT = 0.35f;

// The player starts by the middle (off the planes between the quarters) looking north.
constexpr float PLAYER_START[3] = {0.5f, 1.0f, -11.5f};

// Guards in a ring round the player start, each facing the middle, neutral
// and idle (they play their idle animations and leave the player be).
constexpr int GUARDS = 16;
constexpr float GUARD_RING = 5.0f;
constexpr int FIRST_GUARD_UID = 600;

} // namespace demo_bench_level
