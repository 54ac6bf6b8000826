#include <gtest/gtest.h>

#include <algorithm>

#include "g_solid/render.h"
#include "g_solid/shadow.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"

namespace {

// The level renderer reaches the game's things of a room through the
// collectors the game installs, in the order it calls them.
TEST(RenderHooks, GameInstallsItsRoomCollectorsInOrder)
{
	game_wire_engine_hooks();
	const RenderRoomCollector want[RENDER_COLLECTOR_COUNT] = {bolt_render_room,	  obj_render_room,
								  kclip_render_room,	  gib_render_room_smears,
								  particle_render_room, emitter_render_room};
	for (int i = 0; i < RENDER_COLLECTOR_COUNT; i++)
		EXPECT_EQ(render_room_collectors[i], want[i]) << i;
	EXPECT_EQ(render_room_drawers[RENDER_DRAW_GLASS_SHARDS], glass_render_room_shards);
	// Blob shadows ask the game for the casters and mover brushes of each room drawn.
	EXPECT_EQ(shadow_room_casters, obj_shadow_room_casters);
	EXPECT_EQ(shadow_room_movers, obj_shadow_room_movers);
	shadow_room_casters = nullptr;
	shadow_room_movers = nullptr;
	std::fill(std::begin(render_room_collectors), std::end(render_room_collectors), nullptr);
	std::fill(std::begin(render_room_drawers), std::end(render_room_drawers), nullptr);
}

} // namespace
