// Sprites, a beam, two bolts and a two-triangle effect mesh drawn through the
// whole 3D path on the OpenGL device and read back pixel by pixel; the frame
// is kept as a screenshot for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/gl_test_support.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/effect_mesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_shapes.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_window.h"
#include "tests/support/test_support.h"

namespace {

constexpr int SPRITE_W = 256, SPRITE_H = 192;

void bolt_corners(const Vector3 *eye, Vector3 *a, Vector3 *b, const Vector3 *dir, const Vector3 *point, float width)
{
	const Vector3 side = dir->cross((*eye - *point).normalized_safe()).normalized_safe() * (width * 0.5f);
	*a = *point + side;
	*b = *point - side;
}

class SpritesGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;

	void SetUp() override
	{
		file_system_init(dir.path().c_str(), false);
		window = plat_window_create("sprites test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		gr_init(SPRITE_W, SPRITE_H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		gr_set_bolt_corners_hook(bolt_corners);
	}

	void TearDown() override
	{
		gr_set_bolt_corners_hook(nullptr);
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		gl_test_end(window);
	}

	// A 16 x 16 bitmap whose texels come from f(x, y) as 4-bit a, r, g, b.
	template <typename F>
	int bitmap(F f)
	{
		const int handle = bm_create(7, 16, 16);
		GrLock lock{};
		EXPECT_TRUE(gr_lock(handle, 0, &lock, 2));
		EXPECT_EQ(lock.format, 4);
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++)
				static_cast<uint16_t *>(lock.data)[size_t(y) * size_t(lock.pitch / 2) + size_t(x)] = f(x, y);
		gr_unlock(&lock);
		return handle;
	}

	std::vector<uint32_t> read()
	{
		std::vector<uint32_t> px(size_t(SPRITE_W) * SPRITE_H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, SPRITE_W, SPRITE_H, px.data()), 7);
		return px;
	}

	static Vector2 screen(const Vector3 &p)
	{
		Vector2 s{0, 0};
		EXPECT_TRUE(gr_project_point(p, &s.x, &s.y));
		return s;
	}

	void keep(const std::string &name)
	{
		gr_screenshot(name.c_str(), false, PATH_TYPE_SEARCH_ALL);
		std::ofstream(std::filesystem::temp_directory_path() / (name + ".tga"), std::ios::binary)
			<< dir.read(name + ".tga");
	}
};

bool near_colour(uint32_t got, int r, int g, int b, int tolerance = 3)
{
	return std::abs(int(got >> 16 & 255) - r) <= tolerance && std::abs(int(got >> 8 & 255) - g) <= tolerance &&
	       std::abs(int(got & 255) - b) <= tolerance;
}

TEST_F(SpritesGlTest, SpritesBeamsBoltsAndAnEffectMesh)
{
	const int orange = bitmap([](int, int) { return uint16_t(0xFF80); });
	const int white = bitmap([](int, int) { return uint16_t(0xFFFF); });
	const int green = bitmap([](int, int) { return uint16_t(0xF0F0); });
	// Blue in the left half, white in the right.
	const int halves = bitmap([](int x, int) { return uint16_t(x < 8 ? 0xF00F : 0xFFFF); });

	gr_set_color(0, 0, 0, 255);
	gr_clear();
	gr_setup_3d(vec_zero, mat_identity, 90.0f, 1, 1);
	const GrMode sprite_mode = GrMode::make(2, 2, 3, 3, 1, 0);

	// A sprite, and a second one turned by 45 degrees.
	gr_set_color(255, 255, 255, 255);
	gr_set_bitmap(orange);
	ASSERT_TRUE(gr_3d_bitmap({-6, 4, 10}, 0.0f, 1.5f, sprite_mode));
	gr_set_bitmap(orange);
	ASSERT_TRUE(gr_3d_bitmap({-2, 4.5f, 10}, 0.785398f, 1.0f, sprite_mode));

	// A beam from lower left.
	gr_set_bitmap(green);
	ASSERT_TRUE(gr_3d_beam({-8, -2, 10}, {-3, -5, 10}, 0.8f, sprite_mode));

	// A textured bolt, steady (half as bright), and a bolt of lines.
	const Vector3 chain[2] = {{3, 4, 10}, {5, 6, 10}};
	GrBolt bolt;
	bolt.bitmap = white;
	bolt.colour = Color(0, 255, 255, 255);
	bolt.width = 0.8f;
	bolt.slots[0] = {1.0f, {1, 5, 10}, chain, 2, {8, 5, 10}};
	gr_3d_bolt(bolt, vec_zero, true);
	const Vector3 line_chain[1] = {{4, -4, 10}};
	GrBolt lines;
	lines.colour = Color(255, 255, 0, 255);
	lines.slots[0] = {1.0f, {1, -6, 10}, line_chain, 1, {8, -6, 10}};
	gr_3d_bolt(lines, vec_zero, false);

	// The effect mesh: one quad of two triangles, in its own frame.
	MeshMaterial material;
	material.type = MESH_MATERIAL_ONE_LAYER;
	material.layers[0].bitmap = halves;
	EffectMesh mesh;
	mesh.material_count = 1;
	mesh.materials = &material;
	const int material_list[1] = {0};
	Vector3 verts[4] = {{-1.5f, -1.5f, 0}, {-1.5f, 1.5f, 0}, {1.5f, 1.5f, 0}, {1.5f, -1.5f, 0}};
	EffectFace faces[2];
	faces[0].vertices[0] = 0, faces[0].vertices[1] = 1, faces[0].vertices[2] = 2;
	faces[1].vertices[0] = 0, faces[1].vertices[1] = 2, faces[1].vertices[2] = 3;
	faces[0].material = faces[1].material = 0;
	// Per face the three u values, then the three v values.
	float uvs[12] = {0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 1};
	EffectObject object;
	object.owner = &mesh;
	object.flags = EFFECT_OBJECT_FULLY_LIT;
	object.vertex_count = 4;
	object.face_count = 2;
	object.faces = faces;
	object.material_count = 1;
	object.material_list = material_list;
	EffectObjectInstance inst;
	inst.object = &object;
	inst.vertices = verts;
	inst.uvs = uvs;
	inst.draw_position = {2, -1.5f, 10};
	gr_3d_effect_mesh_object(&inst, 0.0f);
	EXPECT_EQ(grclip_pool_in_use(), 0);
	EXPECT_EQ(gr_transform_depth(), 0);

	const std::vector<uint32_t> px = read();
	keep("sprites_scene");
	auto at = [&](const Vector3 &p) {
		const Vector2 s = screen(p);
		return px[size_t(int(s.y)) * SPRITE_W + size_t(int(s.x))];
	};
	auto expect_colour = [&](const Vector3 &p, int r, int g, int b, const char *what) {
		const uint32_t c = at(p);
		EXPECT_TRUE(near_colour(c, r, g, b)) << what << ": " << std::hex << c;
	};
	expect_colour({-6, 4, 10}, 255, 136, 0, "sprite centre");
	expect_colour({-6 + 1.3f, 4 + 1.3f, 10}, 255, 136, 0, "sprite corner");
	expect_colour({-6 + 1.7f, 4, 10}, 0, 0, 0, "beside the sprite");
	// The turned sprite reaches further along its diagonal than across.
	expect_colour({-2, 4.5f + 1.3f, 10}, 255, 136, 0, "turned sprite, corner now upwards");
	expect_colour({-2 + 0.9f, 4.5f + 0.9f, 10}, 0, 0, 0, "turned sprite, old corner");
	expect_colour({-5.5f, -3.5f, 10}, 0, 255, 0, "beam");
	expect_colour({-5.5f + 0.6f, -3.5f + 0.6f, 10}, 0, 0, 0, "beside the beam");
	expect_colour({2, 4.5f, 10}, 0, 128, 128, "textured bolt");
	expect_colour({6.5f, 5.5f, 10}, 0, 128, 128, "textured bolt, last segment");
	expect_colour({2, 5.5f, 10}, 0, 0, 0, "beside the bolt");
	expect_colour({2 - 0.75f, -1.5f, 10}, 0, 0, 255, "effect mesh, left half");
	expect_colour({2 + 0.75f, -1.5f + 1.0f, 10}, 255, 255, 255, "effect mesh, right half, upper triangle");
	expect_colour({2 + 0.75f, -1.5f - 1.0f, 10}, 255, 255, 255, "effect mesh, right half, lower triangle");
	expect_colour({2 + 1.7f, -1.5f, 10}, 0, 0, 0, "beside the mesh");
	// The line bolt: a yellow pixel within one of the segment's middle.
	const Vector2 mid = screen({2.5f, -5, 10});
	bool yellow = false;
	for (int dy = -1; dy <= 1; dy++)
		yellow |= near_colour(px[size_t(int(mid.y) + dy) * SPRITE_W + size_t(int(mid.x))], 255, 255, 0, 8);
	EXPECT_TRUE(yellow) << "line bolt";
}

} // namespace
