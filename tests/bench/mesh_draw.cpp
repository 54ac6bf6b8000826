// Meshes drawn on the OpenGL device at 800 x 600 (Mesa's software renderer
// here): 200 static meshes of 1,000 triangles and 20 skinned meshes of 2,000
// vertices (two bones a vertex) a frame. Reports the CPU time of the drawing
// calls (transform, light, project, write the buffers, submit) per frame and
// the frame rate of whole frames (clear, draw, flip).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/light.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_window.h"

namespace {

constexpr int W = 800, H = 600;

// A curved sheet of nx x ny vertices facing -z, one batch, one level.
struct Sheet {
	// The batch, level and list below hold raw pointers into these vectors and into the sheet
	// itself, so a sheet must stay where it was built and its vectors must not grow afterwards.
	std::vector<Vector3> pos, nrm;
	std::vector<float> uv;
	std::vector<MeshTriangle> tris;
	std::vector<MeshVertexWeights> weights;
	MeshBatch batch;
	MeshDetailLevel level;
	MeshDetailList list;

	Sheet(int texture, int nx, int ny, float size, bool skinned)
	{
		for (int y = 0; y < ny; y++)
			for (int x = 0; x < nx; x++) {
				// Runs from -0.5 to 0.5 across the sheet; nx and ny must be at least 2 or this
				// divides by zero.
				const float fx = float(x) / float(nx - 1) - 0.5f, fy = float(y) / float(ny - 1) - 0.5f;
				pos.push_back(Vector3{fx * size, fy * size, (fx * fx + fy * fy) * size * 0.5f});
				// This is the exact normal of the bowl above: with x = fx * size, the depth's
				// slope along x is fx, and likewise fy along y.
				Vector3 n{fx, fy, -1.0f};
				nrm.push_back(n / n.length());
				uv.push_back(fx + 0.5f);
				uv.push_back(fy + 0.5f);
				if (skinned)
					weights.push_back(MeshVertexWeights{{128, 128, 0, 0}, {0, 1, 0, 0}});
			}
		for (int y = 0; y + 1 < ny; y++)
			for (int x = 0; x + 1 < nx; x++) {
				// The corner at (x, y) and the one a row further on. For nx = 26 the first cell
				// has a = 0 and b = 26, giving triangles 0, 26, 27 and 0, 27, 1, both wound the
				// same way. Indices are 16-bit, which limits a sheet to 65,536 vertices.
				const uint16_t a = uint16_t(y * nx + x), b = uint16_t(a + nx);
				tris.push_back(MeshTriangle{{a, b, uint16_t(b + 1)}, 0});
				tris.push_back(MeshTriangle{{a, uint16_t(b + 1), uint16_t(a + 1)}, 0});
			}
		batch.render_mode = GrMode::make(1, 2, 3, 3, 5, 0);
		// Taken only once the vectors are full, since push_back may move their storage.
		batch.positions = pos.data();
		batch.normals = nrm.data();
		batch.uvs = uv.data();
		batch.triangles = tris.data();
		batch.weights = skinned ? weights.data() : nullptr;
		batch.vertex_count = uint16_t(pos.size());
		batch.triangle_count = uint16_t(tris.size());
		batch.texture = 0;
		level.batches = &batch;
		level.batch_count = 1;
		level.textures[0] = texture;
		level.texture_count = 1;
		list.level_count = 1;
		list.levels[0] = &level;
	}
};

struct Scene {
	std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_mesh_draw";
	OsWindow *window = nullptr;
	int texture = -1;

	// On failure this returns false at once and leaves the cleanup to the destructor, which copes
	// with a half-opened scene.
	bool open()
	{
		// The last argument of 0 keeps a value already set in the environment, so another video
		// driver can be chosen from outside. Has to come before the window is created.
		setenv("SDL_VIDEODRIVER", "offscreen", 0);
		setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
		std::filesystem::create_directories(dir);
		std::vector<uint8_t> px;
		for (int i = 0; i < 64 * 64; i++)
			px.insert(px.end(), {uint8_t(i & 255), 180, uint8_t((i * 7) & 255)});
		std::vector<uint8_t> file;
		tga_encode(file, px.data(), 64, 64, 24, false);
		// The temporary stream closes at the end of this statement, so the file is complete before
		// bm_load reads it.
		std::ofstream(dir / "skin.tga", std::ios::binary)
			.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
		file_system_init(dir.c_str(), false);
		file_register_path_type("", ".tga", 0);
		bm_init();
		window = plat_window_create("mesh draw bench", false);
		if (!window)
			return false;
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		if (!gr_d3d.device)
			return false;
		texture = bm_load("skin.tga");
		return texture >= 0;
	}

	~Scene()
	{
		// The device goes before the window it draws to; either may be absent if open stopped
		// early.
		if (gr_d3d.device)
			gr_close();
		gr_screen.mode = 0;
		if (window)
			plat_window_destroy(window);
		std::error_code ec;
		// The error_code form does not throw on a file system error, which matters in a
		// destructor.
		std::filesystem::remove_all(dir, ec);
	}
};

void BM_MeshFrame(benchmark::State &state)
{
	Scene s;
	if (!s.open()) {
		state.SkipWithError(s.window ? "no GL device" : plat_window_error());
		return;
	}
	// 26 x 21 vertices: 1,000 triangles; 50 x 40 vertices: 2,000.
	Sheet still(s.texture, 26, 21, 1.6f, false), skin(s.texture, 50, 40, 2.0f, true);
	// One base serves all 20 instances; being declared first, it outlives them.
	BaseCharacter base{};
	std::vector<std::unique_ptr<CharacterInstance>> insts;
	for (int i = 0; i < 20; i++) {
		insts.push_back(std::make_unique<CharacterInstance>());
		insts.back()->base = &base;
		// Bone 0 is shifted by 0, 0.1 or 0.2 and bone 1 stays put, so the evenly weighted vertices
		// move by about half that.
		insts.back()->skin[0] = Matrix43(Vector3{0, 0.1f * float(i % 3), 0}, mat_identity);
		insts.back()->skin[1] = mat43_identity;
	}
	light_set_ambient(0.2f, 0.2f, 0.2f);
	MeshRenderParams p;
	p.flags = MESH_RENDER_KEEP_TINT;
	p.color[0] = p.color[1] = p.color[2] = 160;

	double submit_seconds = 0.0;
	for (auto _ : state) {
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		gr_setup_3d(Vector3{0, 0, 0}, mat_identity, 90.0f, 1, 1);
		const auto t0 = std::chrono::steady_clock::now();
		for (int i = 0; i < 200; i++) {
			// 20 columns by 10 rows, one unit apart: x runs from -9.5 to 9.5 and y from -4.5 to
			// 4.5. The sheets are 1.6 wide, so neighbours overlap.
			const Vector3 at{float(i % 20) - 9.5f, float(i / 20) - 4.5f, 12.0f};
			mesh_render(&still.list, &at, &mat_identity, nullptr, &p);
		}
		for (int i = 0; i < 20; i++) {
			// Five columns by four rows, 2.2 apart for sheets 2.0 wide, and nearer than the static
			// ones.
			const Vector3 at{float(i % 5) * 2.2f - 4.4f, float(i / 5) * 2.2f - 3.3f, 8.0f};
			mesh_render(&skin.list, &at, &mat_identity, insts[size_t(i)].get(), &p);
		}
		// Flushed before the clock is read, so that geometry still waiting in the batch is counted
		// in the submit time.
		gr_direct3d_flush();
		submit_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		gr_flip();
	}
	const double frames = double(state.iterations());
	// A rate counter is divided by the elapsed time, which is wall time here because of
	// UseRealTime.
	state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
	state.counters["submit_ms"] = 1000.0 * submit_seconds / frames;
	// The ambient light is global state, so it is put back to black for whatever runs next.
	light_set_ambient(0, 0, 0);
}

} // namespace

BENCHMARK(BM_MeshFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
