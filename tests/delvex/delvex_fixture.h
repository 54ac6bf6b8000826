#pragma once
// A generated level made the loaded level, with the carve shapes, the decal
// pool and the carve-event state reset around each test.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "g_solid/decal.h"
#include "g_solid/delvex.h"
#include "g_solid/lightmap.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/delvex/delvex_debris.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/math/rand.h"
#include "tests/support/game_reset.h"
#include "tests/support/test_level.h"

// A generated level made the loaded level with every carve state fresh (the
// carve shapes made once), and the level let go again with whatever carve
// still runs finished; other fixtures that carve use these too.
inline std::unique_ptr<TestLevel> delvex_test_level_load(const TestLevelSpec &spec)
{
	if (delvex_shape_count() == 0)
		delvex_shapes_init();
	test_reset_game_state();
	std::unique_ptr<TestLevel> lv = make_test_level(spec);
	level_globals.solid = lv->solid();
	// Full-size craters: no hardness.
	level_globals.default_hardness = 0;
	level_globals.delvex_texture = -1;
	decal_free_list_init();
	multi_state = MultiState();
	game_settings.dedicated = false;
	game_constants.no_delvex_limit = false;
	delvex_applied_list_reset();
	delvex_level_init();
	delvex_crater_init();
	delvex_debris_level_init();
	// As the loader does once the solid is read.
	delvex_level_loaded();
	os_srand(7);
	return lv;
}

inline void delvex_test_level_unload(std::unique_ptr<TestLevel> &lv)
{
	while (delvex_do_carve()) {
	}
	delvex_level_init();
	delvex_applied_list_reset();
	delvex_debris_level_init();
	level_globals.solid = nullptr;
	lv.reset();
	decal_free_list_init();
	lightmap_free_all();
	multi_state = MultiState();
}

class DelvexLevel : public ::testing::Test {
protected:
	std::unique_ptr<TestLevel> lv;

	void SetUp() override { load_level({.liquid = false}); }
	void TearDown() override { unload_level(); }

	void load_level(const TestLevelSpec &spec) { lv = delvex_test_level_load(spec); }
	void unload_level() { delvex_test_level_unload(lv); }

	Room *room(int i) { return lv->rooms[i]; }

	// Frames of the carve driver until nothing waits or runs; the frames run.
	int run_frames(int limit = 1000)
	{
		int n = 0;
		while (n < limit && (delvex_pending_count() > 0 || delvex_stage() >= 0)) {
			delvex_do_frame(1.0f / 30.0f);
			n++;
		}
		return n;
	}

	// The level's faces in list order: room, flags, texture, portal, and each
	// corner's position and texture coordinates, as raw bytes.
	std::string dump() const
	{
		std::string out;
		auto put = [&out](const void *p, size_t n) { out.append(static_cast<const char *>(p), n); };
		GSolid *s = lv->solid();
		for (GFace *f = s->faces.head; f; f = f->solid_next) {
			const int r = f->room ? s->rooms.find(f->room) : -1;
			put(&r, 4);
			put(&f->attributes.flags, 4);
			put(&f->attributes.texture, 4);
			put(&f->attributes.portal, 2);
			put(&f->plane, sizeof f->plane);
			GFaceVertex *fv = f->vertices;
			do {
				put(&fv->vertex->pos, sizeof(Vector3));
				put(&fv->u, 4);
				put(&fv->v, 4);
				fv = fv->next;
			} while (fv != f->vertices);
		}
		return out;
	}
};
