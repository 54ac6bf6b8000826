// A textured cube turning in front of, across and around the eye, drawn
// through the whole 3D path (view set-up, rotation, clipping, projection, the
// batch buffers) on the OpenGL device and read back pixel by pixel against a
// ray-cast picture of the same scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/gl_test_support.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/render_vertex.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_window.h"
#include "tests/support/test_support.h"

namespace gr3d_gl_test {

constexpr int W = 128, H = 96;
constexpr int TEX = 16; // texels per side; each quarter one colour

// Face f of the cube: its outward axis and the two axes its u and v run
// along, in the cube's own frame.
struct Face {
	Vector3 n, s, t;
};
const Face FACES[6] = {
	{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
	{{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
};

// The colour of quarter q (u >= 0.5 adds 1, v >= 0.5 adds 2) of face f: 24
// different colours, none black, each channel one of 0, 85, 170, 255 (the
// 16-bit textures keep them within a few steps).
void quarter_nibbles(int f, int q, int *r, int *g, int *b)
{
	const int k = f * 4 + q + 1;
	*r = (k & 3) * 5;
	*g = (k >> 2 & 3) * 5;
	*b = (k >> 4 & 3) * 5;
}
uint32_t quarter_argb(int id)
{
	int r, g, b;
	quarter_nibbles(id / 4, id % 4, &r, &g, &b);
	return 0xFF000000u | uint32_t(r * 17) << 16 | uint32_t(g * 17) << 8 | uint32_t(b * 17);
}

struct Cube {
	Vector3 centre;
	Matrix3 orient; // rows: the cube's axes in the world
	float half;
};

// Which quarter of which face the ray from origin along dir meets first (the
// way out when the origin is inside the cube); -1 when it misses.
int cast(const Cube &c, const Vector3 &origin, const Vector3 &dir)
{
	const Vector3 o = (origin - c.centre).rotated(c.orient) * (1.0f / c.half);
	const Vector3 d = dir.rotated(c.orient);
	float tmin = -1e30f, tmax = 1e30f;
	const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
	for (int i = 0; i < 3; i++) {
		if (std::fabs(ds[i]) < 1e-12f) {
			if (std::fabs(os[i]) > 1.0f)
				return -1;
			continue;
		}
		float t0 = (-1.0f - os[i]) / ds[i], t1 = (1.0f - os[i]) / ds[i];
		if (t0 > t1)
			std::swap(t0, t1);
		tmin = std::max(tmin, t0);
		tmax = std::min(tmax, t1);
	}
	if (tmax < tmin || tmax <= 0.0f)
		return -1;
	const float t = tmin > 0.0f ? tmin : tmax;
	const Vector3 p = o + d * t;
	int face = 0;
	float best = -1.0f;
	for (int f = 0; f < 6; f++) {
		const float along = p.dot(FACES[f].n);
		if (along > best)
			best = along, face = f;
	}
	const float u = (p.dot(FACES[face].s) + 1.0f) * 0.5f, v = (p.dot(FACES[face].t) + 1.0f) * 0.5f;
	return face * 4 + (u >= 0.5f ? 1 : 0) + (v >= 0.5f ? 2 : 0);
}

struct Scene {
	const char *name;
	Vector3 eye;
	Matrix3 look;
	float fov;
	Vector3 axis; // the cube turns about this axis, frame by frame
	float half;
};

class Gr3dGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;
	int textures[6] = {};

	void SetUp() override
	{
		// Six image files of our own, read through the bitmap manager.
		for (int f = 0; f < 6; f++) {
			std::vector<uint8_t> bgr;
			for (int y = 0; y < TEX; y++)
				for (int x = 0; x < TEX; x++) {
					int r, g, b;
					quarter_nibbles(f, (x >= TEX / 2 ? 1 : 0) + (y >= TEX / 2 ? 2 : 0), &r, &g, &b);
					bgr.insert(bgr.end(), {uint8_t(b * 17), uint8_t(g * 17), uint8_t(r * 17)});
				}
			std::vector<uint8_t> file;
			ASSERT_EQ(tga_encode(file, bgr.data(), TEX, TEX, 24, false), 0);
			std::ofstream(dir.file("cube" + std::to_string(f) + ".tga"), std::ios::binary)
				.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
		}
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tga", 0);
		bm_init();
		window = plat_window_create("3D test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		for (int f = 0; f < 6; f++) {
			textures[f] = bm_load(("cube" + std::to_string(f) + ".tga").c_str());
			ASSERT_FALSE(bm_is_placeholder(textures[f]));
		}
	}

	void TearDown() override
	{
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		gl_test_end(window);
	}

	// The cube's six faces through the 3D polygon call; the number of its
	// corners behind the eye.
	int draw(const Cube &c)
	{
		int behind = 0;
		for (int f = 0; f < 6; f++) {
			const Face &face = FACES[f];
			const float su[4] = {-1, 1, 1, -1}, tv[4] = {-1, -1, 1, 1};
			RenderVertex v[4];
			RenderVertex *list[4];
			for (int k = 0; k < 4; k++) {
				const Vector3 local = (face.n + face.s * su[k] + face.t * tv[k]) * c.half;
				gr_rotate_vertex(&v[k], c.centre + local.unrotated(c.orient));
				behind += (v[k].codes & GR_CODE_BEHIND) ? 1 : 0;
				v[k].u = (su[k] + 1.0f) * 0.5f;
				v[k].v = (tv[k] + 1.0f) * 0.5f;
				list[k] = &v[k];
			}
			gr_set_bitmap(textures[f]);
			// Point-sampled, clamped, opaque, depth-tested and written.
			gr_3d_poly(4, list, TMAP_FLAG_TEXTURED, GrMode::make(3, 1, 0, 0, 4, 0));
		}
		return behind;
	}

	std::vector<uint32_t> read()
	{
		std::vector<uint32_t> px(size_t(W) * H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
		for (uint32_t &p : px)
			p |= 0xFF000000u;
		return px;
	}

	static int expected_at(const Cube &c, float x, float y)
	{
		GrRay ray;
		gr_screen_ray(&ray, x, y);
		return cast(c, ray.origin, ray.direction);
	}

	// Keeps a frame where a person can look at it.
	void keep(const std::string &name)
	{
		gr_screenshot(name.c_str(), false, PATH_TYPE_SEARCH_ALL);
		std::ofstream(std::filesystem::temp_directory_path() / (name + ".tga"), std::ios::binary)
			<< dir.read(name + ".tga");
	}
};

bool same_colour(uint32_t a, uint32_t b)
{
	for (int shift = 0; shift < 24; shift += 8)
		if (std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 8)
			return false;
	return true;
}

TEST_F(Gr3dGlTest, TurningCubeMatchesItsRayCastPicture)
{
	const Scene scenes[] = {
		// Whole in view: nothing to clip.
		{"view3d_cube_whole", {0.0f, 0.0f, -6.0f}, Matrix3(0.05f, 0.0f, 0.0f), 60.0f, {1.0f, 1.0f, 0.5f}, 1.0f},
		// Close: across all four screen edges in every frame.
		{"view3d_cube_edges", {0.0f, 0.2f, -1.9f}, Matrix3(0.05f, 0.0f, 0.0f), 50.0f, {0.3f, 1.0f, 0.2f}, 1.0f},
		// Beside the eye, turned towards it: part of it behind the eye.
		{"view3d_cube_near", {1.65f, 0.3f, 0.0f}, Matrix3(0.05f, 0.1f, -0.5f), 90.0f, {0.0f, 1.0f, 0.0f}, 1.0f},
		// Around the eye: every face crosses behind it.
		{"view3d_cube_inside", {0.2f, 0.1f, -0.3f}, Matrix3(0.05f, 0.0f, 0.0f), 90.0f, {0.4f, 1.0f, -0.3f}, 1.0f},
	};
	for (const Scene &s : scenes) {
		SCOPED_TRACE(s.name);
		Vector3 axis = s.axis;
		axis.normalize();
		for (int frame = 0; frame < 6; frame++) {
			SCOPED_TRACE(::testing::Message() << "frame " << frame);
			const Cube cube{{0.0f, 0.0f, 0.0f}, Matrix3(axis, 0.4f + 0.5f * float(frame)), s.half};
			gr_set_color(0, 0, 0, 255);
			gr_clear();
			gr_setup_3d(s.eye, s.look, s.fov, 1, 1);
			const int behind = draw(cube);
			EXPECT_EQ(grclip_pool_in_use(), 0);
			const std::vector<uint32_t> px = read();
			if (frame == 1)
				keep(s.name);
			if (std::string(s.name) == "view3d_cube_near" || std::string(s.name) == "view3d_cube_inside") {
				EXPECT_GT(behind, 0) << "corners behind the eye";
			}

			// Pixels whose centre and eight points around it (0.75 pixel
			// away) see the same quarter, or all miss: those must show it.
			int checked = 0, cube_pixels = 0, wrong = 0;
			bool border[4] = {}; // left, right, top, bottom
			for (int y = 1; y < H - 1; y++)
				for (int x = 1; x < W - 1; x++) {
					const int id = expected_at(cube, float(x), float(y));
					bool clear = true;
					for (int dy = -1; dy <= 1 && clear; dy++)
						for (int dx = -1; dx <= 1 && clear; dx++)
							clear = expected_at(cube, float(x) + 0.75f * float(dx),
									    float(y) + 0.75f * float(dy)) == id;
					if (id >= 0) {
						border[0] |= x == 1;
						border[1] |= x == W - 2;
						border[2] |= y == 1;
						border[3] |= y == H - 2;
					}
					if (!clear)
						continue;
					checked++;
					cube_pixels += id >= 0;
					const uint32_t want = id >= 0 ? quarter_argb(id) : 0xFF000000u;
					const uint32_t got = px[size_t(y) * W + size_t(x)];
					if (!same_colour(got, want) && wrong++ < 5) {
						ADD_FAILURE() << "pixel " << x << "," << y << ": got " << std::hex << got
							      << ", want " << want;
					}
				}
			EXPECT_EQ(wrong, 0);
			EXPECT_GT(checked, W * H / 2);
			EXPECT_GT(cube_pixels, 200);
			if (std::string(s.name) == "view3d_cube_edges") {
				EXPECT_TRUE(border[0] && border[1] && border[2] && border[3]) << "crosses every edge";
			}
			if (std::string(s.name) == "view3d_cube_whole") {
				EXPECT_FALSE(border[0] || border[1] || border[2] || border[3]) << "wholly in view";
			}
		}
	}
}

} // namespace gr3d_gl_test
