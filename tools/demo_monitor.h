#pragma once
// The demo's security screen and the camera it shows: the screen's clutter
// class, its mesh (a frame and a panel drawn with "screen.tga", the texture a
// monitor's picture takes the place of), the camera's mesh, and their
// textures. Header only: the demo data writer and the tests share the names.
#include <string>
#include <vector>

#include "ksdk/gr/grmode.h"
#include "tests/support/clutter_tbl_writer.h"
#include "tests/support/k3m_writer.h"
#include "tools/demo_clutter.h"
#include "tools/demo_level.h"
#include "tools/demo_meshes.h"

namespace demo_monitor {

constexpr const char *SCREEN_MESH = "dl_screen.k3m";
constexpr const char *CAMERA_MESH = "dl_camera.k3m";
constexpr const char *FRAME_TEXTURE = "dl_screen_frame.tga";
// The panel's own texture until a monitor draws into it.
constexpr const char *SCREEN_TEXTURE = "screen.tga";
constexpr const char *CAMERA_TEXTURE = "dl_camera.tga";
// The monitor's picture, in pixels.
constexpr int SCREEN_W = 128, SCREEN_H = 96;

inline clutter_tbl::Clutter screen_class()
{
	clutter_tbl::Clutter c(demo_level::SCREEN_CLASS);
	c.set("$K3D Filename:", std::string("\"") + SCREEN_MESH + "\"")
		.set("$Material:", "\"Metal\"")
		.set("$Life:", "-1")
		// A switch too: the use key finds clutter through the switches' list.
		.set("$Flags:", "(\"is_screen\" \"is_switch\")")
		.opt("$Screen Width:", std::to_string(SCREEN_W))
		.opt("$Screen Height:", std::to_string(SCREEN_H))
		.opt("$Use:", "\"monitor\"\r\n+radius: " + std::to_string(demo_level::SCREEN_USE_RADIUS));
	return c;
}

// A box-built submesh whose boxes each name their texture (one batch per
// texture, in the order given).
inline k3m::Submesh textured_submesh(const std::string &name,
				     const std::vector<std::pair<demo_meshes::Box, std::string>> &boxes)
{
	k3m::Submesh s = demo_clutter::submesh(name, {boxes[0].first}, boxes[0].second);
	k3m::Level &level = s.levels[0];
	level.batches.clear();
	level.textures.clear();
	s.materials.clear();
	k3m::V3 lo = boxes[0].first.min, hi = boxes[0].first.max;
	for (size_t i = 0; i < boxes.size(); i++) {
		k3m::Batch batch;
		demo_meshes::add_box(batch, boxes[i].first);
		batch.weights.clear();
		batch.render_mode = GrMode::make(1, 2, 3, 3, 4, 0).word;
		batch.texture = int(i);
		level.batches.push_back(batch);
		level.textures.push_back({int(i), boxes[i].second});
		k3m::Material m;
		m.texture = boxes[i].second;
		s.materials.push_back(m);
		const demo_meshes::Box &b = boxes[i].first;
		lo = {std::min(lo.x, b.min.x), std::min(lo.y, b.min.y), std::min(lo.z, b.min.z)};
		hi = {std::max(hi.x, b.max.x), std::max(hi.y, b.max.y), std::max(hi.z, b.max.z)};
	}
	demo_clutter::bound(s, lo, hi);
	return s;
}

// A screen 1.1 m wide and 0.8 m high hung flat on a wall: the frame behind,
// the panel a centimetre in front of it, facing +z; the origin is the bottom
// middle of the back.
inline k3m::K3mWriter screen()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(textured_submesh(
		"screen", {{{{-0.55f, 0, -0.06f}, {0.55f, 0.8f, 0}}, FRAME_TEXTURE},
			   {{{-0.5f, 0.05f, 0}, {0.5f, 0.75f, 0.01f}}, SCREEN_TEXTURE}}));
	return w;
}

// A camera: a body 30 cm long along +z (the way it looks) and its lens.
inline k3m::K3mWriter camera()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(textured_submesh(
		"camera", {{{{-0.1f, -0.08f, -0.2f}, {0.1f, 0.08f, 0.1f}}, CAMERA_TEXTURE},
			   {{{-0.05f, -0.05f, 0.1f}, {0.05f, 0.05f, 0.15f}}, FRAME_TEXTURE}}));
	return w;
}

inline std::vector<demo_clutter::File> meshes()
{
	auto str = [](const k3m::Bytes &b) { return std::string(b.begin(), b.end()); };
	return {{SCREEN_MESH, str(screen().bytes())}, {CAMERA_MESH, str(camera().bytes())}};
}

inline std::vector<demo_clutter::Texture> textures()
{
	return {{FRAME_TEXTURE, demo_clutter::texture(40, 40, 45, 255, false)},
		{SCREEN_TEXTURE, demo_clutter::texture(20, 30, 60, 255, false)},
		{CAMERA_TEXTURE, demo_clutter::texture(200, 200, 190, 255, false)}};
}

} // namespace demo_monitor
