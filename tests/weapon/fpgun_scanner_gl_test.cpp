// The scanner view drawn on the OpenGL device: a living person 10 ahead and a
// corpse 18 ahead in the 64 x 64 corner, framed by the round black frame,
// read back pixel by pixel.
#include "tests/weapon/fpgun_fixture.h"

#include <cstdlib>
#include <memory>

#include "gamesrc/entity/corpse.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"
#include "tools/demo_fpgun.h"

namespace {

constexpr int SCAN_W = 320, SCAN_H = 240;

k3m::Batch scanner_box(k3m::V3 lo, k3m::V3 hi)
{
	return k3m::box_batch(lo, hi, GrMode::make(1, 2, 3, 3, 4, 0).word, true);
}

struct ScanRgb {
	int r, g, b;
};

class FpgunScannerGl : public FpgunTest {
protected:
	OsWindow *window = nullptr;

	void put_tga(const std::string &name, int w, int h, const std::vector<uint8_t> &bgra)
	{
		std::vector<uint8_t> file;
		ASSERT_EQ(tga_encode(file, bgra.data(), w, h, 32, false), 0);
		dir.write(name, std::string(file.begin(), file.end()));
	}

	void SetUp() override
	{
		// (The bitmaps are there before the fixture registers the test's folder.)
		put_tga("128BlackCircle.tga", 128, 128, demo_fpgun::black_circle_corner(128));
		put_tga("white.tga", 2, 2, std::vector<uint8_t>(16, 255));
		FpgunTest::SetUp();
		// A person-sized box about a body's middle.
		k3m::K3mWriter m = k3m::simple_mesh();
		m.submeshes[0].levels[0].batches = {scanner_box({-0.4f, -0.5f, -0.3f}, {0.4f, 1.6f, 0.3f})};
		m.submeshes[0].levels[0].textures = {{0, "white.tga"}};
		m.submeshes[0].sphere_radius = 1.1f;
		dir.write("scan/body.k3m", m.bytes());
		file_register_path_type("scan", ".k3m", 0);
		// Bitmaps read from their files (the fixture's are empty stand-ins).
		bm_close();
		bm_init(false);
		window = plat_window_create("scanner test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		gr_init(SCAN_W, SCAN_H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		player_local = p;
		p->view_w = SCAN_W;
		p->view_h = SCAN_H;
	}

	void TearDown() override
	{
		fpgun_release_view_bitmap(p);
		player_local = nullptr;
		FpgunTest::TearDown();
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		gl_test_end(window);
	}

	// A body of flesh at pos, drawn with the box (its own mesh is kept to be
	// given back).
	Entity *body_at(const Vector3 &pos, KMesh **own)
	{
		Entity *t = entity_new(p->entity_class, "", -1, pos, mat_identity, 0, -1);
		if (t) {
			*own = t->mesh;
			t->mesh = kmesh_create_static("body.k3m");
		}
		return t;
	}

	static ScanRgb at(const std::vector<uint32_t> &px, int x, int y)
	{
		const uint32_t c = px[size_t(y * SCAN_W + x)];
		return {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
	}
};


// The scanner shows flesh only, the living red and brighter the nearer, the
// dead purple; the frame's corners are black and its middle is the picture,
// whatever the world left in that corner's depth; a body cut by the picture's
// edge still shows.
TEST_F(FpgunScannerGl, ThePersonIsRedTheCorpsePurpleInsideTheRoundFrame)
{
	EntityClass &cls = entity_classes[p->entity_class];
	const uint8_t material = cls.material;
	cls.material = 3;
	e->pos = {10, 1, 0.5f};
	e->eye_pos = {10, 1.6f, 0.5f};
	e->eye_orient = mat_identity;
	KMesh *person_mesh = nullptr, *dead_mesh = nullptr;
	Entity *person = body_at({9.6f, 1.6f, 10.5f}, &person_mesh);
	Entity *dead = body_at({10.9f, 1.6f, 18.5f}, &dead_mesh);
	ASSERT_TRUE(person && dead);
	ASSERT_TRUE(person->mesh && dead->mesh);
	Corpse *corpse = corpse_create(dead, "", dead->pos, dead->orient, 1, 0);
	ASSERT_NE(corpse, nullptr);
	ASSERT_NE(corpse->mesh, nullptr);
	camera_update(p->camera_slot);
	const Vector3 *cp = camera_get_pos(p->camera_slot);
	ASSERT_NE(cp, nullptr);
	ASSERT_LT((*cp - e->eye_pos).length(), 0.5f) << "the camera is at the eye";
	// The holder's own body, at the eye, stays out of the picture.
	KMesh *own = e->mesh;
	e->mesh = nullptr;

	// The world: blue, with something close to the eye in the corner where
	// the scanner's picture goes (its depth is no matter to the picture).
	gr_set_clip(0, 0, SCAN_W, SCAN_H);
	gr_set_color(0, 0, 255, 255);
	gr_clear();
	gr_setup_3d(e->eye_pos, mat_identity, 90.0f, 1, 1);
	KMesh *near_thing = kmesh_create_static("body.k3m");
	ASSERT_NE(near_thing, nullptr);
	const Vector3 near_pos = e->eye_pos + Vector3{-0.85f, 0.0f, 1.0f};
	MeshRenderParams near_params;
	near_params.flags = MESH_RENDER_CLIP;
	kmesh_render(near_thing, &near_pos, &mat_identity, &near_params);
	gr_direct3d_flush();
	kmesh_free(near_thing);
	fpgun_render_scope(p);
	gr_direct3d_flush();
	std::vector<uint32_t> px(size_t(SCAN_W) * SCAN_H);
	ASSERT_EQ(gr_read_back_buffer(0, 0, SCAN_W, SCAN_H, px.data()), 7);
	std::vector<uint8_t> rgb;
	for (int y = 0; y < 64; y++)
		for (int x = 0; x < 64; x++) {
			const ScanRgb c = at(px, x, y);
			rgb.insert(rgb.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
		}
	png_write_rgb(test_output_path("scanner.png"), 64, 64, rgb.data());

	// The frame: black in the corners, and the screen beyond the 64 x 64
	// corner untouched.
	for (const auto &[x, y] : {std::pair{1, 1}, {62, 1}, {1, 62}, {62, 62}, {4, 4}}) {
		const ScanRgb c = at(px, x, y);
		EXPECT_LT(c.r + c.g + c.b, 20) << x << "," << y;
	}
	const ScanRgb beyond = at(px, 300, 220);
	EXPECT_EQ(beyond.b, 255);
	// The person: bright red, left of the middle (10 away: 226).
	const ScanRgb left = at(px, 24, 32);
	EXPECT_NEAR(left.r, 226, 8);
	EXPECT_LT(left.g + left.b, 10);
	// The corpse: purple, right of the middle (18 away: 81, 0, 81).
	const ScanRgb right = at(px, 44, 32);
	EXPECT_NEAR(right.r, 81, 8);
	EXPECT_NEAR(right.b, 81, 8);
	EXPECT_LT(right.g, 8);
	// Between them nothing: black.
	const ScanRgb gap = at(px, 36, 10);
	EXPECT_LT(gap.r + gap.g + gap.b, 20);
	EXPECT_GE(p->view_bitmap, 0) << "kept in the player's bitmap";

	e->mesh = own;
	cls.material = material;
	kmesh_free(person->mesh);
	person->mesh = person_mesh;
	kmesh_free(corpse->mesh);
	corpse->mesh = dead_mesh;
}

} // namespace
