// Objects of a generated level drawn on the OpenGL device through the level
// renderer's object entries: a lit crate (clutter with a static mesh) with a
// hit decal on its face, and a body (a corpse with a character mesh) with its
// blob shadow on the floor; read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/gsolid_read.h"
#include "g_solid/light.h"
#include "g_solid/meshdecal.h"
#include "g_solid/render.h"
#include "g_solid/render_cache.h"
#include "g_solid/shadow.h"
#include "gamesrc/entity/corpse.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/ca/character.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "tests/object/obj_fixture.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/test_level.h"
#include "tests/support/test_support.h"

namespace {

constexpr int W = 320, H = 240;

k3m::Batch box(k3m::V3 lo, k3m::V3 hi)
{
	return k3m::box_batch(lo, hi, GrMode::make(1, 2, 3, 3, 4, 0).word);
}

struct Rgb {
	int r, g, b;
	int sum() const { return r + g + b; }
};

class ObjRenderGl : public ObjTest {
protected:
	TempDir dir;
	OsWindow *window = nullptr;
	std::unique_ptr<GSolid> solid;

	void SetUp() override
	{
		ObjTest::SetUp();
		// The level's walls and floor (tex1..tex4), a white mesh skin, a red
		// hit mark and the shadow blob: black, opaque in the middle, clear by
		// 0.45 of the way out.
		const int colours[5][3] = {{0, 0, 0}, {200, 60, 60}, {60, 200, 60}, {60, 60, 200}, {200, 200, 60}};
		for (int t = 1; t < 5; t++)
			put_plain("tex" + std::to_string(t) + ".tga", colours[t][0], colours[t][1], colours[t][2]);
		put_plain("gray16x16.tga", 128, 128, 128);
		put_plain("glograd.tga", 128, 128, 128);
		put_plain("white.tga", 255, 255, 255);
		put_plain("hit.tga", 255, 0, 0);
		std::vector<uint8_t> blob(32 * 32 * 4, 0);
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++) {
				const float d = std::hypot(float(x) - 15.5f, float(y) - 15.5f) / 32.0f;
				blob[size_t(y * 32 + x) * 4 + 3] = uint8_t(d < 0.45f ? 220.0f * (1.0f - d / 0.45f) : 0.0f);
			}
		put("shadow01.tga", 32, 32, 32, blob);

		k3m::K3mWriter crate = k3m::simple_mesh();
		crate.submeshes[0].levels[0].batches = {box({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f})};
		crate.submeshes[0].levels[0].textures = {{0, "white.tga"}};
		// Positions are kept relative to the sphere centre, which stays at the origin here.
		crate.submeshes[0].sphere_radius = 1.2f;
		dir.write("crate.k3m", crate.bytes());
		// A body 1.8 tall on one bone.
		k3m::K3mWriter body = k3m::character({-1});
		k3m::Batch skin = box({-0.25f, 0, -0.25f}, {0.25f, 1.8f, 0.25f});
		for (size_t v = 0; v < skin.positions.size(); v++)
			skin.weights.insert(skin.weights.end(), {255, 1, 0, 0, 0, 0, 0, 0});
		body.submeshes[0].levels[0].batches = {skin};
		body.submeshes[0].levels[0].textures = {{0, "white.tga"}};
		body.submeshes[0].sphere_radius = 2.0f;
		dir.write("body.k3c", body.bytes());

		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tga .k3m .k3c .bca", 0);
		bm_init();
		character_system_init(-1);
		meshdecal_init();
		window = plat_window_create("object render test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		render_room_cache_init(4 << 20);
		render_room_collectors[RENDER_COLLECT_OBJECTS] = obj_render_room;
		shadow_room_casters = obj_shadow_room_casters;
		shadow_room_movers = obj_shadow_room_movers;
		light_set_ambient(0.35f, 0.35f, 0.35f);
	}

	void TearDown() override
	{
		render_room_collectors[RENDER_COLLECT_OBJECTS] = nullptr;
		shadow_room_casters = nullptr;
		shadow_room_movers = nullptr;
		light_set_ambient(0, 0, 0);
		obj_system_shutdown();
		kmesh_shutdown();
		render_flush_room_cache();
		solid.reset();
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		gl_test_end(window);
		ObjTest::TearDown();
	}

	void put(const std::string &name, int w, int h, int depth, const std::vector<uint8_t> &pixels)
	{
		std::vector<uint8_t> file;
		ASSERT_EQ(tga_encode(file, pixels.data(), w, h, depth, false), 0);
		dir.write(name, std::string(file.begin(), file.end()));
	}
	void put_plain(const std::string &name, int r, int g, int b)
	{
		std::vector<uint8_t> px;
		for (int i = 0; i < 16 * 16; i++)
			px.insert(px.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
		put(name, 16, 16, 24, px);
	}

	void load_level()
	{
		TestLevelSpec spec;
		spec.rooms = 1;
		spec.liquid = false;
		spec.detail = false;
		spec.see_through = false;
		auto lv = make_test_level(spec);
		const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), GSOLID_READ_MAX_VERSION);
		DataStream s;
		s.open_memory(block.data(), int(block.size()), "geometry");
		s.set_version(GSOLID_READ_MAX_VERSION);
		solid.reset(gsolid_read(&s));
		ASSERT_NE(solid, nullptr) << gsolid_read_error();
		level_globals.solid = solid.get();
	}

	static Object *place(int type, const char *mesh, int kind, const Vector3 &pos)
	{
		ObjCreateInfo info;
		info.pos = pos;
		info.mesh_name = mesh;
		info.mesh_kind = kind;
		return obj_create(type, -1, -1, &info, 0, nullptr);
	}

	static Rgb at(const std::vector<uint32_t> &px, const Vector3 &p)
	{
		float sx = 0.0f, sy = 0.0f;
		EXPECT_TRUE(gr_project_point(p, &sx, &sy));
		const uint32_t c = px[size_t(std::lround(sy)) * W + size_t(std::lround(sx))];
		return Rgb{int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
	}
};

TEST_F(ObjRenderGl, LitCrateWithAHitMarkAndABodyWithItsShadow)
{
	load_level();
	Room *room = static_cast<Room *>(solid->rooms.data[0]);
	shadow_init();
	Object *crate = place(OBJ_TYPE_CLUTTER, "crate.k3m", OBJ_MESH_STATIC, {9, 0, 4});
	ASSERT_NE(crate, nullptr);
	ASSERT_NE(crate->mesh, nullptr);
	ASSERT_EQ(crate->room, room);
	auto *body = static_cast<Corpse *>(place(OBJ_TYPE_CORPSE, "body.k3c", OBJ_MESH_CHARACTER, {9, 0, 8}));
	ASSERT_NE(body, nullptr);
	ASSERT_NE(body->mesh, nullptr);
	body->corpse_flags = CORPSE_HUMANOID;
	// Centred at its hips.
	shadow_get_caster(0.6f, body->mesh, -1, body->pos + Vector3{0, 0.9f, 0}, body->orient, &body->shadow);

	// A hit on the crate's face toward the eye (its -x side), box 0.3 across.
	MeshDecalInfo hit;
	hit.mesh = crate->mesh;
	hit.bitmap = bm_load("hit.tga");
	hit.half_size = 0.15f;
	hit.orientation = Matrix3{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
	hit.position = Vector3{-0.6f, 0.5f, 0.2f};
	hit.back_point = Vector3{-0.3f, 0.5f, 0.2f};
	MeshDecal *mark = meshdecal_create(hit);
	ASSERT_NE(mark, nullptr);

	// From the room's near end, a little above, looking along +x and down.
	const float pitch = 0.3f;
	Matrix3 view;
	view.rvec = Vector3{0, 0, -1};
	view.uvec = Vector3{std::sin(pitch), std::cos(pitch), 0};
	view.fvec = Vector3{std::cos(pitch), -std::sin(pitch), 0};
	gr_set_color(0, 0, 0, 255);
	gr_clear();
	gr_setup_3d(Vector3{4.5f, 3.0f, 6.0f}, view, 90.0f, 1, 1);
	obj_clear_render_flags();
	render_level(solid.get(), room, 0, nullptr);
	shadow_do_frame();
	meshdecal_render(mark, crate->pos, crate->orient, GrMode::make(2, 2, 3, 3, 0, 0));
	gr_direct3d_flush();
	std::vector<uint32_t> px(size_t(W) * H);
	ASSERT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
	gr_screenshot("objects_drawn", false, PATH_TYPE_SEARCH_ALL);
	std::ofstream(std::filesystem::temp_directory_path() / "objects_drawn.tga", std::ios::binary)
		<< dir.read("objects_drawn.tga");

	EXPECT_TRUE(crate->flags & OF_RENDERED);
	EXPECT_TRUE(body->flags & OF_RENDERED);
	EXPECT_EQ(shadow_count(), 1);
	// The crate: white, its +z side facing the key light, its -x side (toward
	// the eye) only the fill; neither is the red of the room behind.
	const Rgb key = at(px, Vector3{9.0f, 0.5f, 4.5f}), fill = at(px, Vector3{8.5f, 0.2f, 3.7f});
	EXPECT_GT(key.sum(), fill.sum() + 45) << "key " << key.g << ", fill " << fill.g;
	EXPECT_NEAR(fill.r, fill.g, 8) << "white lit grey, not the wall";
	// The hit mark: red texels on the -x side.
	const Rgb mark_px = at(px, Vector3{8.5f, 0.5f, 4.2f});
	EXPECT_GT(mark_px.r, 200);
	EXPECT_LT(mark_px.g, 40);
	// The body stands out against the wall, and the floor beside it lies in
	// its shadow: darker than the floor well away from it.
	const Rgb near_feet = at(px, Vector3{8.6f, 0.0f, 8.0f}), away = at(px, Vector3{10.0f, 0.0f, 10.0f});
	EXPECT_LT(near_feet.r, away.r - 40) << near_feet.r << " vs " << away.r;
	const Rgb torso = at(px, Vector3{8.75f, 1.2f, 8.0f});
	EXPECT_NEAR(torso.r, torso.g, 8) << "the body's white skin, lit";
}

} // namespace
