// Meshes drawn on the OpenGL device and read back: a static square facing the
// key light beside one that only the fill light reaches, and a skinned square
// moved by its bones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "g_solid/light.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/test_support.h"

namespace mesh_render_gl_test {

// Draws three white squares with mesh_render in one frame and compares the green value at chosen
// world points. Each Square owns its vertex data and the batch, level and list that point into it.
// The file system, bitmap manager, window and graphics must be up before the texture loads, and
// the view set by gr_setup_3d serves both the drawing and the later lookup of pixels.
constexpr int W = 320, H = 240;

// The batch, level and list hold raw pointers into this same object, so a copied or moved Square
// would still point at the old one. It must outlive the draws that use it.
struct Square {
	std::vector<Vector3> pos{{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
	std::vector<Vector3> nrm;
	std::vector<float> uv{0, 1, 0, 0, 1, 0, 1, 1};
	std::vector<MeshTriangle> tris{{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
	std::vector<MeshVertexWeights> weights;
	MeshBatch batch;
	MeshDetailLevel level;
	MeshDetailList list;

	// The normal only steers the lighting. Which side is visible comes from the triangles' corner
	// order, so a normal pointing away from the eye, like the key one, still gives a visible
	// square.
	Square(int texture, const Vector3 &normal) : nrm(4, normal)
	{
		batch.render_mode = GrMode::make(1, 2, 3, 3, 5, 0);
		batch.positions = pos.data();
		batch.normals = nrm.data();
		batch.uvs = uv.data();
		batch.triangles = tris.data();
		batch.vertex_count = 4;
		batch.triangle_count = 2;
		batch.texture = 0;
		level.batches = &batch;
		level.batch_count = 1;
		level.textures[0] = texture;
		level.texture_count = 1;
		list.level_count = 1;
		list.levels[0] = &level;
	}
};

TEST(MeshRenderGl, KeyLitSideBrighterThanFillSideAndSkinMovesWithItsBones)
{
	TempDir dir;
	std::vector<uint8_t> white(16 * 16 * 3, 255), file;
	ASSERT_EQ(tga_encode(file, white.data(), 16, 16, 24, false), 0);
	std::ofstream(dir.file("white.tga"), std::ios::binary)
		.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".tga", 0);
	bm_init();
	OsWindow *window = plat_window_create("mesh test", false);
	ASSERT_NE(window, nullptr) << plat_window_error();
	gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
	ASSERT_NE(gr_d3d.device, nullptr);
	const int tex = bm_load("white.tga");
	ASSERT_GE(tex, 0);

	const Vector3 key{0.455842f, 0.569802f, 0.683768f};
	Square fill_side(tex, Vector3{0, 0, -1}), key_side(tex, key), skinned(tex, Vector3{0, 0, -1});
	// The weights add up to 256, split over bones 0 and 1. Both bones get the same shift below, so
	// the blend moves each vertex by 2.5 whatever the split.
	skinned.weights.assign(4, MeshVertexWeights{{255, 1, 0, 0}, {0, 1, 0, 0}});
	skinned.batch.weights = skinned.weights.data();
	BaseCharacter base{};
	auto inst = std::make_unique<CharacterInstance>();
	inst->base = &base;
	inst->skin[0] = Matrix43(Vector3{2.5f, 0, 0}, mat_identity);
	inst->skin[1] = Matrix43(Vector3{2.5f, 0, 0}, mat_identity);

	light_set_ambient(0.1f, 0.1f, 0.1f);
	light_clear_gathered();
	MeshRenderParams p;
	p.flags = MESH_RENDER_KEEP_TINT;
	p.color[0] = p.color[1] = p.color[2] = 150;

	gr_set_color(0, 0, 0, 255);
	gr_clear();
	gr_setup_3d(Vector3{0, 0, 0}, mat_identity, 90.0f, 1, 1);
	const Vector3 at_fill{-2.5f, 1.2f, 6}, at_key{0, 1.2f, 6}, at_skin{-2.5f, -1.5f, 6};
	mesh_render(&fill_side.list, &at_fill, &mat_identity, nullptr, &p);
	mesh_render(&key_side.list, &at_key, &mat_identity, nullptr, &p);
	mesh_render(&skinned.list, &at_skin, &mat_identity, inst.get(), &p);
	// Batched triangles must reach the device before the pixels are read.
	gr_direct3d_flush();

	std::vector<uint32_t> px(size_t(W) * H);
	ASSERT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
	gr_screenshot("mesh_render", false, PATH_TYPE_SEARCH_ALL);
	std::ofstream(std::filesystem::temp_directory_path() / "mesh_render.tga", std::ios::binary)
		<< dir.read("mesh_render.tga");
	// Projects with the view still in force; the point must land on the screen, as the index is
	// not range checked.
	auto green = [&](const Vector3 &p3) {
		float sx = 0, sy = 0;
		EXPECT_TRUE(gr_project_point(p3, &sx, &sy));
		return int(px[size_t(std::lround(sy)) * W + size_t(std::lround(sx))] >> 8 & 255);
	};
	const int fill = green(at_fill), lit = green(at_key);
	// Fill: brightness 198, (198 + 150) x 0.5625 x 0.444 + 25.5 is about 112;
	// key: 1.3 x 150 x 1 + the fill's share + 25.5, capped at 255.
	EXPECT_NEAR(fill, 112, 6);
	EXPECT_GT(lit, fill + 80);
	// The skinned square stands 2.5 to the right of where it was placed.
	EXPECT_NEAR(green(at_skin + Vector3{2.5f, 0, 0}), fill, 6);
	// Unposed, the square would span x -3.5 to -1.5 and cover this point at x = -3; posed, it
	// spans -1 to 1 and leaves the black background.
	EXPECT_EQ(green(at_skin + Vector3{-0.5f, 0, 0}), 0);

	// The ambient light is global state, so it is put back to zero for later tests.
	light_set_ambient(0, 0, 0);
	gl_test_end(window);
}

} // namespace mesh_render_gl_test
