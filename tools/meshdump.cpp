// Prints what the engine reads from static mesh and skeletal animation files.
//
//   meshdump FILE.k3m                 submeshes, levels, batch array offsets,
//                                     materials, dummies and prop points
//   meshdump FILE.bca [TICK ...]      the header and every bone's weight,
//                                     rotation and translation at each tick
//                                     (default 0 2400 4800)
//   meshdump FILE.k3c [ANIM.bca ...] [SECONDS ...]
//                                     the skeleton and nodes; with animations
//                                     (the first played as a looping state, the
//                                     others as one-shot actions) the bone
//                                     matrices at each time (default 0, 0.25, 0.5
//                                     and 1 s), and a ray and a sphere cast down
//                                     onto the skin as posed at the second time
//   meshdump --demo FOLDER            writes demo.k3m, demo.bca, hero.k3c and
//                                     two animations into FOLDER and prints them,
//                                     with ray and sphere hits on the mesh
//
// Ticks are 1/4800 s. Textures are not read; each is an empty bitmap of its name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/anim.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/ca/character.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_collide.h"
#include "ksdk/kfile/kfile.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"

namespace {

// Only '/' separates folders. A bare file name yields ".", the current folder, so that mount has
// something to open.
std::string folder_of(const std::string &path)
{
	const size_t slash = path.find_last_of('/');
	return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The counterpart of folder_of: the part that is looked up once the folder is mounted.
std::string name_of(const std::string &path)
{
	const size_t slash = path.find_last_of('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Has to run before any load, since the loaders are given bare file names and not paths. Each dump
// function calls it for its own file's folder.
void mount(const std::string &folder)
{
	file_system_init(folder.c_str(), false);
	file_register_path_type("", ".k3m .k3c .bca", 0);
	bm_init(true);
}

// Gives the position of a batch array as bytes from the start of its level's data block, so the
// output does not depend on where the block was loaded. An absent array (null) prints as -1, which
// no real offset can be. The pointer must lie inside that level's block.
long offset(const MeshDetailLevel &l, const void *p)
{
	return p ? long(static_cast<const uint8_t *>(p) - l.data) : -1;
}

void print_v(const char *label, const Vector3 &v)
{
	std::printf("%s (%g, %g, %g)", label, double(v.x), double(v.y), double(v.z));
}

// Declared early because dump_mesh comes before the definitions. The target travels as const void
// * so that one cast_down can serve both static meshes and posed characters; the callback passed
// with it must be the one that casts it back to the right type.
void cast_down(const Vector3 &at, bool (*cast)(MeshCollideQuery *, MeshCollideResult *, const void *),
	       const void *target);
bool cast_static(MeshCollideQuery *q, MeshCollideResult *r, const void *mesh);

int dump_mesh(const std::string &path)
{
	mount(folder_of(path));
	const std::string name = name_of(path);
	StaticMesh *m = mesh_load(name.c_str());
	if (!m) {
		std::fprintf(stderr, "meshdump: %s is missing or not a static mesh file\n", path.c_str());
		return 1;
	}
	std::printf("mesh %s: version %d, %d submeshes, %d materials, %d prop points\n", m->name, m->version,
		    m->submesh_count, m->material_count, m->prop_point_count);
	for (int i = 0; i < m->submesh_count; i++) {
		const Submesh &s = m->submeshes[i];
		const MeshDetailList &d = *s.detail;
		std::printf("submesh %d \"%s\" parent \"%s\": %d levels, %d materials\n", i, s.name, s.parent_name,
			    d.level_count, s.material_count);
		print_v("  sphere", d.sphere_centre);
		std::printf(" radius %g;", double(d.sphere_radius));
		print_v(" box", d.box_min);
		print_v(" to", d.box_max);
		std::printf("\n");
		const SubmeshEntry &e = m->entries[i];
		// The names array is one ahead of the distances: distance k belongs to name k + 1, and
		// names[0] is not printed here.
		for (int k = 0; k < e.switch_count; k++)
			std::printf("  switch to \"%s\" at %g\n", e.names[k + 1], double(e.switch_distances[k]));
		for (int k = 0; k < d.level_count; k++) {
			const MeshDetailLevel &l = *d.levels[k];
			std::printf("  level %d: switch %g, flags 0x%x, block %d bytes, %d batches, %d textures, %d dummies, "
				    "%d morph vertices\n",
				    k, double(d.switch_distances[k]), l.flags, l.data_size, l.batch_count, l.texture_count,
				    l.dummy_count, l.morph_vertex_count);
			for (int b = 0; b < l.batch_count; b++) {
				const MeshBatch &x = l.batches[b];
				std::printf("    batch %d: %d vertices, %d triangles, texture %d, mode 0x%08x; offsets "
					    "positions %ld normals %ld uvs %ld triangles %ld planes %ld duplicates %ld "
					    "weights %ld morph map %ld\n",
					    b, x.vertex_count, x.triangle_count, x.texture, x.render_mode.word,
					    offset(l, x.positions), offset(l, x.normals), offset(l, x.uvs),
					    offset(l, x.triangles), offset(l, x.planes), offset(l, x.duplicates),
					    offset(l, x.weights), offset(l, x.morph_map));
			}
			for (int t = 0; t < l.texture_count; t++)
				std::printf("    texture %d: material %d, bitmap %d\n", t, l.texture_materials[t],
					    l.textures[t]);
			for (int t = 0; t < l.dummy_count; t++) {
				std::printf("    dummy %d \"%s\"", t, l.dummies[t].name);
				print_v(" at", l.dummies[t].pos);
				std::printf("\n");
			}
		}
		for (int k = 0; k < s.material_count; k++) {
			const MeshMaterial &mt = s.materials[k];
			std::printf("  material %d: texture \"%s\" (bitmap %d), self-illumination %g, flags 0x%x, option %d, "
				    "second map \"%s\"\n",
				    k, mt.layers[0].name, mt.layers[0].bitmap, double(mesh_material_self_illum(&mt, 0)),
				    mt.flags, mt.option, mt.second_map_name);
		}
	}
	for (int i = 0; i < m->prop_point_count; i++) {
		const MeshPropPoint &p = m->prop_points[i];
		std::printf("prop point %d \"%s\" parent %d", i, p.name, p.parent);
		print_v(" at", p.pos);
		std::printf(" radius %g\n", double(p.radius));
	}
	std::printf("hits (mesh space):\n");
	Vector3 centre;
	float radius;
	// The sphere covers the whole mesh, unlike the per-submesh spheres printed above, and sets
	// where the two test casts go.
	mesh_get_bounding_sphere(m, &centre, &radius);
	cast_down(centre, cast_static, m);
	// Four radii to the side the casts run past the bounding sphere, which shows the miss case.
	// The 0.25 sphere clears it too once 4r - 0.25 exceeds r, that is for a radius above about
	// 0.083.
	cast_down(centre + Vector3{radius * 4, 0, 0}, cast_static, m);
	mesh_unload_all();
	return 0;
}

int dump_anim(const std::string &path, const std::vector<int> &ticks)
{
	mount(folder_of(path));
	anim_pool_init();
	const std::string name = name_of(path);
	const int slot = anim_add_use(name.c_str());
	// Loading is judged by the data pointer: the slot number is not tested, and a null here covers
	// both a missing file and a rejected one.
	const uint8_t *data = anim_get_data(slot);
	if (!data) {
		std::fprintf(stderr, "meshdump: %s is missing or not an animation file\n", path.c_str());
		return 1;
	}
	const SkeletalAnim &a = *anim_get(slot);
	// Reads a 32-bit header word at a byte offset. Copying the bytes avoids an unaligned or
	// wrongly typed access into the raw file data; the value is taken in the machine's own byte
	// order.
	auto word = [&](int at) {
		int32_t v;
		std::memcpy(&v, data + at, 4);
		return v;
	};
	std::printf("animation %s: %d bytes, version %d, ticks %d to %d, ease in %d out %d, %d morph vertices, %d "
		    "morph keys\n",
		    a.name, a.data_size, word(4), word(16), word(20), word(36), word(40), word(28), word(32));
	// The offset table runs up to the first track.
	int bones = 0;
	// The file stores no bone count that is read here, so it is worked out from the first table
	// entry. Without at least one entry after the header there is nothing to read and the count
	// stays 0.
	if (a.data_size >= ANIM_HEADER_SIZE + 4) {
		const int64_t first = word(ANIM_HEADER_SIZE);
		const int64_t most = (a.data_size - ANIM_HEADER_SIZE) / 4;
		// With one 4-byte offset per bone, a first track 8 bytes past the header means two bones.
		// An offset at or before the header gives 0, and one beyond the file is cut to the number
		// of entries that fit. The 64-bit values keep the subtraction from overflowing on a
		// damaged offset.
		bones = int(first <= ANIM_HEADER_SIZE ? 0 : (first - ANIM_HEADER_SIZE) / 4 > most ? most : (first - ANIM_HEADER_SIZE) / 4);
	}
	for (int b = 0; b < bones; b++) {
		std::printf("bone %d:\n", b);
		// Ticks are passed on as given, not clamped or sorted, so a tick outside the animation
		// shows how the evaluators treat it.
		for (int t : ticks) {
			Quaternion q;
			Vector3 v;
			anim_eval_rotation(slot, b, t, &q);
			anim_eval_translation(slot, b, t, &v);
			// The weight is asked for twice, as a one-shot and as a looping animation, because the
			// same tick can give different results for the two.
			std::printf("  tick %5d: weight %.4f (looping %.4f), rotation (%.4f, %.4f, %.4f, %.4f)", t,
				    double(anim_bone_weight(slot, b, t, false)), double(anim_bone_weight(slot, b, t, true)),
				    double(q.x), double(q.y), double(q.z), double(q.w));
			print_v(", translation", v);
			std::printf("\n");
		}
	}
	if (anim_has_morph(slot)) {
		for (int t : ticks) {
			// Only the first eight morph vertices are sampled. The array is zeroed, so entries
			// that the evaluator does not fill print as (0, 0, 0).
			Vector3 p[8] = {};
			anim_eval_morph(slot, p, 8, t, nullptr, 0);
			std::printf("morph at tick %d:", t);
			for (const Vector3 &v : p)
				std::printf(" (%g, %g, %g)", double(v.x), double(v.y), double(v.z));
			std::printf("\n");
		}
	}
	anim_pool_free_all();
	return 0;
}

// The result is read only after a hit; on a miss its fields are never looked at, so a cast need
// not fill them in.
void print_hit(const char *what, bool hit, const MeshCollideResult &r)
{
	std::printf("%s: ", what);
	if (!hit) {
		std::printf("no hit\n");
		return;
	}
	std::printf("fraction %.4f", double(r.fraction));
	print_v(", point", r.point);
	print_v(", normal", r.normal);
	std::printf("\n");
}

// A ray and a sphere of radius 0.25 from 10 above the point down through it.
void cast_down(const Vector3 &at, bool (*cast)(MeshCollideQuery *, MeshCollideResult *, const void *),
	       const void *target)
{
	// A radius of 0 makes the query a plain ray. Both queries are built afresh, so nothing carries
	// over from the ray to the sphere.
	for (float radius : {0.0f, 0.25f}) {
		MeshCollideQuery q;
		// The path runs from 10 above to 10 below, so a surface level with the point lies at
		// fraction 0.5 of the way. On a flat floor there the sphere touches 0.25 sooner, after
		// 9.75 of 20 units, or 0.4875.
		q.start = at + Vector3{0, 10, 0};
		q.displacement = {0, -20, 0};
		q.radius = radius;
		MeshCollideResult r;
		const bool hit = cast(&q, &r, target);
		char what[96];
		std::snprintf(what, sizeof what, "  %s down at (%g, %g)", radius > 0 ? "sphere 0.25" : "ray", double(at.x),
			      double(at.z));
		print_hit(what, hit, r);
	}
}

// Matches the callback type of cast_down; target must be a StaticMesh.
bool cast_static(MeshCollideQuery *q, MeshCollideResult *r, const void *mesh)
{
	return mesh_collide_static(static_cast<const StaticMesh *>(mesh), q, r, true);
}

bool cast_character(MeshCollideQuery *q, MeshCollideResult *r, const void *inst)
{
	// The character collider takes a non-const instance while the shared callback type is const.
	// Dropping the const is legal because dump_character owns the instance and created it as
	// non-const.
	CharacterInstance *i = const_cast<CharacterInstance *>(static_cast<const CharacterInstance *>(inst));
	// The skin submesh is used without a null test, so callers have to check it first, as
	// dump_character does. The instance must also have been posed by charinst_update_skin, or the
	// cast meets an older pose.
	return mesh_collide_character(i->base->skin_submesh->detail, i, q, r, true);
}

void print_matrix(const Matrix43 &m)
{
	std::printf("right (%.3f, %.3f, %.3f) up (%.3f, %.3f, %.3f) forward (%.3f, %.3f, %.3f) at (%.3f, %.3f, %.3f)",
		    double(m.orient.rvec.x), double(m.orient.rvec.y), double(m.orient.rvec.z), double(m.orient.uvec.x),
		    double(m.orient.uvec.y), double(m.orient.uvec.z), double(m.orient.fvec.x), double(m.orient.fvec.y),
		    double(m.orient.fvec.z), double(m.pos.x), double(m.pos.y), double(m.pos.z));
}

// The times are taken by value because an empty list is replaced by the defaults below.
int dump_character(const std::string &path, const std::vector<std::string> &anims, std::vector<float> times)
{
	mount(folder_of(path));
	character_system_init(-1);
	const std::string name = name_of(path);
	BaseCharacter *c = character_load(name.c_str());
	if (!c) {
		std::fprintf(stderr, "meshdump: %s is missing or not a character file\n", path.c_str());
		return 1;
	}
	std::printf("character %s: %d bones (root %d), %d tags, %d nodes\n", c->name, c->bone_count, c->root_bone,
		    c->tag_count, character_node_count(c));
	// Bones are listed in bone_order, while the number printed is the bone's own index, so the
	// numbers need not ascend. Parents and the matrices further down use that same index.
	for (int i = 0; i < c->bone_count; i++) {
		const int b = c->bone_order[i];
		std::printf("  bone %d \"%s\" parent %d\n", b, c->bones[b].name, c->bones[b].parent);
	}
	for (int i = 0; i < c->tag_count; i++)
		std::printf("  tag %d \"%s\" on node %d\n", i, c->tags[i].name, c->tags[i].parent);
	// Without an animation there is nothing to pose, so any times given are ignored.
	if (anims.empty())
		return 0;
	CharacterInstance *inst = charinst_create(c);
	for (size_t i = 0; i < anims.size(); i++) {
		// Only the file name is used, so an animation is looked up in the folder mounted for the
		// character and not through its own path.
		const int a = character_add_animation(c, name_of(anims[i]).c_str(),
						      i == 0 ? CHARACTER_ANIM_STATE : CHARACTER_ANIM_ACTION);
		// The state contributes through a weight that is set once and stays, whereas an action has
		// to be started. Both calls need the index returned by character_add_animation, not the
		// position in the argument list.
		if (i == 0)
			charinst_set_weight(inst, a, 1.0f);
		else
			charinst_play_action(inst, a, 1.0f, false);
		std::printf("  animation %d: %s (%s, %.3f s)\n", a, anims[i].c_str(), i == 0 ? "state" : "action",
			    double(charinst_anim_length(inst, a)));
	}
	if (times.empty())
		times = {0.0f, 0.25f, 0.5f, 1.0f};
	float now = 0.0f;
	for (size_t i = 0; i < times.size(); i++) {
		const float t = times[i];
		// charinst_update takes a step and not an absolute time, so the times must ascend. The
		// defaults give steps of 0.25, 0.25 and 0.5 s; time 0 needs no step and shows the starting
		// pose.
		if (t > now)
			charinst_update(inst, t - now);
		now = t;
		// Must come after the step and before the casts, which read the skin matrices of this
		// instance.
		charinst_update_skin(inst);
		std::printf("at %.2f s (%d playing):\n", double(t), inst->playing_count);
		for (int b = 0; b < c->bone_count; b++) {
			std::printf("  bone %d: ", b);
			print_matrix(inst->current[b]);
			std::printf("\n");
		}
		// The casts run for one pose only: the second time, or the sole one when a single time was
		// given.
		if (i == 1 || times.size() == 1) {
		std::printf("hits on the skin posed at %.2f s:\n", double(t));
		Vector3 lo, hi;
		const MeshDetailList *d = c->skin_submesh ? c->skin_submesh->detail : nullptr;
		// The aim point comes from the first batch of the last detail level. Characters without a
		// skin, or with an empty last level, print no casts.
		if (d && d->level_count > 0 && d->levels[d->level_count - 1]->batch_count > 0) {
			const MeshBatch &b = d->levels[d->level_count - 1]->batches[0];
			// An empty batch has no triangle to aim at, so the casts go through the origin.
			lo = hi = vec_zero;
			if (b.vertex_count && b.triangle_count) {
				// One matrix, that of the first corner's first bone, moves all three corners, and
				// bone 0 stands in when the batch has no weights. The point is therefore the true
				// centre of the posed triangle only if the corners follow that bone alone; in the
				// demo floor they follow three different bones, so it is an approximation.
				Matrix43 m = inst->skin[b.weights ? b.weights[b.triangles[0].v[0]].bone[0] : 0];
				Vector3 p0, p1, p2;
				m.transform_point(&p0, b.positions[b.triangles[0].v[0]]);
				m.transform_point(&p1, b.positions[b.triangles[0].v[1]]);
				m.transform_point(&p2, b.positions[b.triangles[0].v[2]]);
				lo = (p0 + p1 + p2) / 3.0f;
			}
			cast_down(lo, cast_character, inst);
			// Fifty units away on x and z is well off a skin the size of the demo floor, which
			// gives the miss case.
			cast_down(lo + Vector3{50, 0, 50}, cast_character, inst);
		}
		}
	}
	charinst_destroy(inst);
	return 0;
}

// An existing file is replaced. Binary mode keeps newline bytes from being translated on Windows,
// and a failed open leaves the stream in a failed state, so the one test at the end covers that
// too.
bool save(const std::string &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary);
	out << bytes;
	return bool(out);
}

// A two-submesh mesh (three batches on the first level, a coarser second
// level, a muzzle dummy, a hand prop point) and a two-bone walk.
int demo(const std::string &folder)
{
	using namespace k3m;
	K3mWriter w = simple_mesh();
	// The qualified name is needed: with k3m opened above, plain Submesh could also mean the
	// engine's type. This reference and the one below point into vectors, so they hold only until
	// those vectors grow.
	k3m::Submesh &body = w.submeshes[0];
	Level &fine = body.levels[0];
	fine.batches = {strip(4, 0), strip(6, 1), strip(3, 0)};
	fine.textures = {{0, "body.tga"}, {1, "glass.tga"}};
	fine.dummies = {{"muzzle_1", {0, 0, 0, 1}, {0, 0.5f, 2}, 0}};
	Level coarse;
	coarse.batches = {strip(3, 0)};
	coarse.textures = {{0, "body.tga"}};
	// Growing levels may move its elements, so fine must not be used from here on.
	body.levels.push_back(coarse);
	// One distance for each level, so this list has to grow along with levels.
	body.switch_distances = {0, 30};
	body.materials = {{"body.tga", 0.1f, {0, 0, 0}, "", 0}, {"glass.tga", 0.0f, {0, 0, 0}, "env.tga", 2}};
	body.switches = {{"body_far", 80.0f}};
	k3m::Submesh wheel;
	wheel.name = "wheel";
	wheel.parent = "body";
	// The wheel takes its own copy of the coarse level; what is added to the body's second level
	// later does not reach it.
	wheel.levels = {coarse};
	wheel.sphere_centre = {2, 0, 0};
	wheel.materials = {{"tyre.tga", 0, {0, 0, 0}, "", 0}};
	// May move the body submesh, which is why the later code goes through w.submeshes[0] and not
	// through body.
	w.submeshes.push_back(wheel);
	w.prop_points = {{"hand_r", 1, {0.5f, 1, 0}, 0.1f}};

	using namespace bca;
	BcaWriter b;
	// At 4800 ticks a second these are 0.1 s in and 0.2 s out.
	b.ease_in = 480;
	b.ease_out = 960;
	b.tracks.resize(2);
	// Angles are in radians, so the second key is a quarter turn about y. This track has rotations
	// only and the next has translations only, so the dump also shows bones that lack one kind of
	// key.
	b.tracks[0].rotations = {turn(0, 0, 1, 0, 0), turn(4800, 0, 1, 0, 1.5707964f)};
	b.tracks[1].weight = 0.5f;
	b.tracks[1].translations = {{0, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {4800, {4, 0, 8}, {3, 0, 0}, {0, 0, 0}}};
	// The static mesh gets a floor to hit.
	w.submeshes[0].levels[1].batches.push_back(triangle({-2, 0, -2}, {-2, 0, 4}, {4, 0, -2}));
	// Goes with the floor triangle just added, on the body's second level alone.
	w.submeshes[0].levels[1].flags = MESH_LEVEL_PLANES;

	// A three-bone character standing on a skin floor, a swaying state and a
	// lifting action.
	K3mWriter hero = character({-1, 0, 1});
	Batch floor = triangle({-2, 0, -2}, {-2, 0, 4}, {4, 0, -2});
	// Eight numbers a vertex: four weights, then four bone indices. Each vertex names its bone
	// twice at 128, so the two halves add up to 256, and the three corners follow bones 0, 1 and 2
	// in turn. A vertex added to the floor needs eight more numbers here.
	floor.weights = {128, 128, 0, 0, 0, 0, 0, 0, 128, 128, 0, 0, 1, 1, 0, 0, 128, 128, 0, 0, 2, 2, 0, 0};
	hero.submeshes[0].levels[0].batches = {floor};
	hero.prop_points = {{"hand_r", 2, {0, 0.5f, 0}, 0.1f}};
	BcaWriter sway;
	// One track for each of the three bones, including the last, which gets no keys.
	sway.tracks.resize(3);
	// The last key equals the first, so this bone's turn joins up when the state loops.
	sway.tracks[0].rotations = {turn(0, 0, 1, 0, 0), turn(2400, 0, 1, 0, 0.5f), turn(4800, 0, 1, 0, 0)};
	sway.tracks[1].rotations = {turn(0, 1, 0, 0, 0), turn(4800, 1, 0, 0, 1.0f)};
	BcaWriter lift;
	// Ends at half a second, with 0.1 s of easing at each end, so the default times fall at its
	// start, middle, end and after it.
	lift.end = 2400;
	lift.ease_in = lift.ease_out = 480;
	lift.tracks.resize(3);
	lift.tracks[0].weight = 10.0f;
	lift.tracks[0].translations = {{0, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {2400, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}}};
	// The files have to be on disk before the dumps below, which load them by name like any other
	// input. The first failure stops the rest.
	if (!save(folder + "/hero.k3c", hero.bytes()) || !save(folder + "/sway.bca", sway.bytes()) ||
	    !save(folder + "/lift.bca", lift.bytes())) {
		std::fprintf(stderr, "meshdump: cannot write into %s\n", folder.c_str());
		return 1;
	}
	if (!save(folder + "/demo.k3m", w.bytes()) || !save(folder + "/demo.bca", b.bytes())) {
		std::fprintf(stderr, "meshdump: cannot write into %s\n", folder.c_str());
		return 1;
	}
	const int r = dump_mesh(folder + "/demo.k3m");
	std::printf("\n");
	// The ticks pick out the easing: 240 is halfway through the 480-tick ease in, and 4320 is
	// halfway through a 960-tick ease out ending at 4800. 4801 is one past the last key.
	const int a = dump_anim(folder + "/demo.bca", {0, 240, 2400, 4320, 4801});
	std::printf("\n");
	// The bitwise or does not short-circuit, so the character is dumped even if an earlier dump
	// failed, and the result is 1 if any of the three failed. The empty list selects the default
	// times.
	return r | a | dump_character(folder + "/hero.k3c", {folder + "/sway.bca", folder + "/lift.bca"}, {});
}

} // namespace

int main(int argc, char **argv)
{
	if (argc >= 3 && std::strcmp(argv[1], "--demo") == 0)
		return demo(argv[2]);
	if (argc < 2) {
		std::fprintf(stderr, "usage: meshdump FILE.k3m | FILE.bca [TICK ...] | FILE.k3c [ANIM.bca ...] [SECONDS ...] | --demo FOLDER\n");
		return 2;
	}
	const std::string path = argv[1];
	const size_t dot = path.find_last_of('.');
	// The comparison is case-sensitive, and anything other than .k3c or .bca, including a name
	// without a dot, is tried as a static mesh.
	const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
	if (ext == ".k3c") {
		std::vector<std::string> anims;
		std::vector<float> times;
		for (int i = 2; i < argc; i++) {
			const std::string a = argv[i];
			// Animations and times may be mixed in any order, since the suffix decides: "walk.bca
			// 0.5 wave.bca" gives two animations and one time. The order among the animations
			// still matters, as the first becomes the state. Text that is not a number reads as 0.
			if (a.size() > 4 && a.substr(a.size() - 4) == ".bca")
				anims.push_back(a);
			else
				times.push_back(float(std::atof(a.c_str())));
		}
		return dump_character(path, anims, times);
	}
	if (ext == ".bca") {
		std::vector<int> ticks;
		for (int i = 2; i < argc; i++)
			ticks.push_back(std::atoi(argv[i]));
		if (ticks.empty())
			ticks = {0, 2400, 4800};
		return dump_anim(path, ticks);
	}
	return dump_mesh(path);
}
