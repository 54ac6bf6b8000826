#pragma once
// What the carve-event targets share: a fresh generated level made the
// loaded level for each input, the carve state reset around it, and the
// checks that nothing of the level's pools is lost once it is gone.
#include <memory>

#include "g_solid/decal.h"
#include "g_solid/gpool.h"
#include "g_solid/lightmap.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/delvex/delvex_debris.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "ksdk/math/rand.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/test_level.h"

class DelvexFuzzLevel {
public:
	DelvexFuzzLevel()
	{
		if (delvex_shape_count() == 0)
			delvex_shapes_init();
		faces_ = face_pool_num_free();
		vertices_ = vertex_pool_num_free();
		lv_ = make_test_level({.cells = 2, .liquid = true, .sky = false});
		level_globals.solid = lv_->solid();
		level_globals.default_hardness = 0;
		decal_free_list_init();
		multi_state = MultiState();
		multi_state.active = true; // a client
		delvex_applied_list_reset();
		delvex_level_init();
		delvex_crater_init();
		delvex_debris_level_init();
		os_srand(1);
	}
	~DelvexFuzzLevel()
	{
		while (delvex_do_carve()) {
		}
		// What the carve made of the level (debris owning cut-off pieces)
		// goes with it, as at a level unload.
		obj_delete_all_but_persistent();
		delvex_level_init();
		delvex_debris_level_init();
		level_globals.solid = nullptr;
		lv_.reset();
		decal_free_list_init();
		lightmap_free_all();
		multi_state = MultiState();
		FUZZ_CHECK(face_pool_num_free() == faces_ && vertex_pool_num_free() == vertices_);
	}
	// The carve driver's frames until the queue is empty (bounded).
	void run_frames()
	{
		for (int i = 0; i < 400 && (delvex_pending_count() > 0 || delvex_stage() >= 0); i++)
			delvex_do_frame(1.0f / 30.0f);
		FUZZ_CHECK(delvex_pending_count() == 0 && delvex_stage() == -1);
	}
	GSolid *solid() { return lv_->solid(); }

private:
	std::unique_ptr<TestLevel> lv_;
	int faces_ = 0, vertices_ = 0;
};
