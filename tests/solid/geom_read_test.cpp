// The geometry block reader: generated levels written at several versions read
// back to the same rooms, portals, faces and surfaces; the version gates of
// single fields; and damaged blocks (indexes past their lists, counts past the
// bytes, every truncation) give no solid and a reason.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "g_solid/gpool.h"
#include "g_solid/gsolid_read.h"
#include "g_solid/lightmap.h"
#include "g_solid/room.h"
#include "g_solid/texanim.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/test_level.h"
#include "tests/support/test_support.h"

namespace {

// Feeds geometry blocks to gsolid_read from memory and compares the solid that comes back, or the
// reason for refusing, with what was written. A block is encoded by GeomBlockWriter for one
// version, and the read helper must be given that same version. Whole generated levels test the
// round trip, while SmallBlock supplies a block of one quad whose records a test changes before
// encoding. Lightmap pages are shared between solids and outlive them, so the fixture clears them
// around each test, and the result of a read can depend on the pages already loaded.
class GeomReadTest : public ::testing::Test {
protected:
	TempDir dir;

	void SetUp() override
	{
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tga", 0);
		bm_init();
		// No lightmap pages before the block, as when a level is read (a
		// carve of an earlier test may have left some).
		lightmap_free_all();
	}
	void TearDown() override
	{
		lightmap_free_all();
		plat_run_exit_handlers();
	}

	static std::unique_ptr<GSolid> read(const std::vector<uint8_t> &bytes, int version)
	{
		DataStream s;
		s.open_memory(bytes.data(), int(bytes.size()), "geometry");
		// The version comes from the caller and not from the bytes, and has to be set before
		// reading because it decides which fields are expected.
		s.set_version(version);
		// The caller owns the solid returned. A refused block gives null, and gsolid_read_error
		// then holds the reason.
		return std::unique_ptr<GSolid>(gsolid_read(&s));
	}

	static std::string texture_name(int handle)
	{
		const BitmapEntry *e = bm_get_entry(handle);
		// A handle without an entry gives an empty name, so a comparison fails with a message
		// instead of following a null pointer.
		return e ? e->name : "";
	}
};

// A block of one room holding one quad, made from records a case may change.
struct SmallBlock {
	int version;
	std::string name = "solid";
	std::vector<std::string> textures = {"wall.tga"};
	std::vector<GeomRoom> rooms;
	std::vector<GeomBlockWriter::PortalRecord> portals;
	std::vector<std::pair<int, std::vector<int>>> links;
	std::vector<Vector3> vertices = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}};
	std::vector<GeomFace> faces;
	std::vector<GeomSurface> surfaces;

	explicit SmallBlock(int v) : version(v)
	{
		// The box leaves a margin of 1 around the quad, which spans 4 x 2 in the plane z = 0.
		GeomRoom r;
		r.box_min = Vector3{-1, -1, -1};
		r.box_max = Vector3{5, 3, 1};
		rooms.push_back(r);
		GeomFace f;
		f.texture = 0;
		f.room = 0;
		// One bit lies in the low byte and one above it, so a read that takes only a single byte
		// of flags gives 0x1 and can be told from a full one.
		f.flags = 0x101;
		f.corners = {{0, 0, 0, 0, 0}, {1, 1, 0, 1, 0}, {2, 1, 1, 1, 1}, {3, 0, 1, 0, 1}};
		faces.push_back(f);
	}
	std::vector<uint8_t> bytes() const
	{
		GeomBlockWriter w(version);
		w.header(name, 0xABCD);
		// The order of the calls is the order in the block. Surfaces come after the faces that
		// name them, so a face's surface index cannot be checked against the list until later in
		// the read.
		w.textures(textures).scrolls_early({}).rooms(rooms).detail_links(links).portals(portals);
		w.vertices(vertices).faces(faces).surfaces(surfaces).scrolls_late({});
		return w.bytes();
	}
};

TEST_F(GeomReadTest, GeneratedLevelReadsBackAtEveryVersion)
{
	// The versions stand on both sides of several gates: 76 is just below the wider flags of 77,
	// 127 just below the page index change at 128, and 199 and 200 differ in the header.
	for (int version : {76, 120, 127, 199, 200}) {
		// A page left from the previous round would shift the page numbers that versions before
		// 128 work out.
		lightmap_free_all();
		auto lv = make_test_level();
		GSolid *src = lv->solid();
		std::strcpy(src->name, "generated");
		// A lightmap page with two surfaces on the first two faces, and a scrolling group.
		Lightmap *page = new Lightmap(128, 128, false, nullptr);
		GFace *f0 = src->faces.head, *f1 = ilist_next(&src->faces, f0);
		for (GFace *f : {f0, f1}) {
			LightmapSurface *s = new LightmapSurface(src);
			s->page = page;
			// The two surfaces get x = 3 and x = 23 and are 10 wide, so they do not overlap on the
			// page.
			s->x = 3 + 20 * s->index;
			s->y = 5;
			s->width = 10;
			s->height = 12;
			s->density_u = 2.0f;
			s->density_v = 1.5f;
			s->box_min = f->box_min;
			s->box_max = f->box_max;
			s->plane = f->plane;
			s->axis_normal = 0;
			s->axis_u = 2;
			s->axis_v = 1;
			s->uv_offset = Vector2{0.25f, 0.5f};
			s->uv_scale = Vector2{0.01f, 0.02f};
			s->room_index = f->room->index;
			f->attributes.lightmap_surface = int16_t(s->index);
		}
		// The group number is what ties the face to the scrolling texture below. No face pointer
		// is stored, so the reader has to find the face again by this number.
		f1->attributes.face_group = 9;
		TexScroll *t = new TexScroll();
		t->face_group = 9;
		t->set_speed(0.5f, -1.0f);
		src->scroll_textures.add(t);
		lv->rooms[0]->cold = true;
		lv->rooms[1]->has_ambient = true;
		lv->rooms[1]->ambient = Color(10, 20, 30, 255);
		std::strcpy(lv->rooms[1]->name, "second");

		// The source solid and its page stay alive during the read, so page 0 is there for the new
		// surfaces to use.
		std::unique_ptr<GSolid> got = read(geom_block_of_solid(src, version), version);
		ASSERT_NE(got, nullptr) << version << ": " << gsolid_read_error();
		const int v = version;
		EXPECT_STREQ(got->name, "generated");
		ASSERT_EQ(got->rooms.count, src->rooms.count) << v;
		for (int i = 0; i < src->rooms.count; i++) {
			const Room *a = static_cast<const Room *>(src->rooms.data[i]);
			const Room *b = static_cast<const Room *>(got->rooms.data[i]);
			EXPECT_EQ(b->box_min, a->box_min) << v << " room " << i;
			EXPECT_EQ(b->box_max, a->box_max) << v << " room " << i;
			// Before 86 the expected value is the uid that was read, so nothing is asked of it.
			EXPECT_EQ(b->uid, v >= 86 ? a->uid : b->uid);
			EXPECT_EQ(b->sky, a->sky) << v << " room " << i;
			// For the fields gated like this one, the expected value falls back to the reader's
			// default when the version is too old to hold them, whatever the source room has.
			EXPECT_EQ(b->cold, v >= 101 && a->cold);
			EXPECT_EQ(b->has_liquid, v >= 83 && a->has_liquid) << v << " room " << i;
			if (b->has_liquid) {
				EXPECT_EQ(b->liquid_depth, a->liquid_depth);
			}
			EXPECT_EQ(b->detail, v >= 113 && a->detail) << v << " room " << i;
			EXPECT_EQ(b->see_through, v >= 117 && a->see_through);
			EXPECT_EQ(b->life, v >= 122 ? a->life : -1.0f);
			EXPECT_EQ(b->has_ambient, v >= 120 && a->has_ambient);
			if (b->has_ambient) {
				EXPECT_EQ(b->ambient, a->ambient);
			}
			EXPECT_STREQ(b->name, v >= 180 ? a->name : "");
			// Liquid surface faces are not part of the block, so they are left out of the expected
			// count too.
			int solid_faces = 0;
			for (const GFace *f = a->faces.head; f; f = f->room_next)
				solid_faces += !(f->attributes.flags & FACE_LIQUID);
			EXPECT_EQ(b->faces.count, solid_faces) << v << " room " << i;
			EXPECT_EQ(b->detail_rooms.count, v >= 113 ? a->detail_rooms.count : 0);
			// The tree is not compared with the source; the reader just has to have made one for
			// each room.
			EXPECT_NE(b->face_tree, nullptr);
		}
		ASSERT_EQ(got->portals.count, src->portals.count);
		for (int i = 0; i < src->portals.count; i++) {
			const Portal *a = static_cast<const Portal *>(src->portals.data[i]);
			const Portal *b = static_cast<const Portal *>(got->portals.data[i]);
			EXPECT_EQ(b->room_a->index, a->room_a->index);
			EXPECT_EQ(b->room_b->index, a->room_b->index);
			EXPECT_EQ(b->box_min, a->box_min);
			EXPECT_EQ(b->box_max, a->box_max);
		}
		// Faces in order, the liquid surface left out.
		GFace *a = src->faces.head, *b = got->faces.head;
		int n = 0;
		for (; a; a = ilist_next(&src->faces, a)) {
			if (a->attributes.flags & FACE_LIQUID)
				continue;
			ASSERT_NE(b, nullptr) << v << " face " << n;
			const GFaceAttributes &x = a->attributes, &y = b->attributes;
			// Versions before 77 keep only bit 0 of the flags.
			EXPECT_EQ(y.flags, v >= 77 ? x.flags : (x.flags & 1u)) << v << " face " << n;
			EXPECT_EQ(y.portal, x.portal);
			EXPECT_EQ(y.lightmap_surface, x.lightmap_surface);
			EXPECT_EQ(y.face_group, x.face_group);
			// A negative texture index in the source turns into the static texture's name; other
			// indexes give a name built from the number, so 3 becomes tex3.tga.
			EXPECT_EQ(texture_name(y.texture),
				  x.texture < 0 ? "misc-static.tga" : "tex" + std::to_string(x.texture) + ".tga");
			EXPECT_EQ(b->room->index, a->room->index);
			// The plane is compared through a point on it and its direction, with a tolerance,
			// whereas positions and texture coordinates must match exactly.
			EXPECT_NEAR(b->plane.distance(a->vertices->vertex->pos), 0.0f, 1e-4f);
			EXPECT_NEAR(b->plane.normal.dot(a->plane.normal), 1.0f, 1e-5f);
			ASSERT_EQ(face_num_vertices(b), face_num_vertices(a));
			GFaceVertex *p = a->vertices, *q = b->vertices;
			do {
				EXPECT_EQ(q->vertex->pos, p->vertex->pos);
				EXPECT_EQ(q->u, p->u);
				EXPECT_EQ(q->v, p->v);
				// Lightmap coordinates count only on a face that has a surface and read as 0
				// elsewhere.
				EXPECT_EQ(q->lightmap_u, x.lightmap_surface >= 0 ? p->lightmap_u : 0.0f);
				p = p->next;
				q = q->next;
			} while (p != a->vertices);
			b = ilist_next(&got->faces, b);
			n++;
		}
		// Both lists must end together; a face left over here would be one the reader made up.
		EXPECT_EQ(b, nullptr);
		ASSERT_EQ(got->lightmap_surfaces.count, 2);
		for (int i = 0; i < 2; i++) {
			const LightmapSurface *x = static_cast<const LightmapSurface *>(src->lightmap_surfaces.data[i]);
			const LightmapSurface *y = static_cast<const LightmapSurface *>(got->lightmap_surfaces.data[i]);
			EXPECT_EQ(y->x, x->x);
			EXPECT_EQ(y->y, x->y);
			EXPECT_EQ(y->width, x->width);
			EXPECT_EQ(y->height, x->height);
			EXPECT_EQ(y->density_u, x->density_u);
			EXPECT_EQ(y->box_max, x->box_max);
			EXPECT_EQ(y->flags, LIGHTMAP_OVERLAY_DYNAMIC);
			// Before 128 the page index counts from the pages already loaded: 0 + 1
			// names no page and falls back to page 0.
			EXPECT_EQ(y->page, page);
			// Before 110 the axes and the uv scale are not taken from the block. The source uses
			// axis 2 and scale 0.02, which differ from the defaults 1 and 1.0, so a mix-up shows.
			EXPECT_EQ(y->axis_u, v >= 110 ? 2 : 1);
			EXPECT_EQ(y->uv_scale.y, v >= 110 ? 0.02f : 1.0f);
			EXPECT_EQ(y->room_index, v >= 115 ? x->room_index : -1);
		}
		ASSERT_EQ(got->scroll_textures.count, v >= 94 ? 1 : 0);
		if (v >= 94) {
			// Only the second face carries group 9, so exactly one face is attached.
			EXPECT_EQ(static_cast<TexScroll *>(got->scroll_textures.data[0])->faces.count, 1);
		}
		EXPECT_EQ(got->box_min, src->box_min);
	}
}

TEST_F(GeomReadTest, FieldsByVersion)
{
	// Header order, and the flags byte before 77.
	for (int v : {199, 200}) {
		SmallBlock b(v);
		std::unique_ptr<GSolid> s = read(b.bytes(), v);
		ASSERT_NE(s, nullptr) << v << gsolid_read_error();
		EXPECT_STREQ(s->name, "solid");
		EXPECT_EQ(s->solid_word, 0xABCDu);
	}
	// The same 0x101 is written each time: 77 returns it whole, 76 only its lowest bit, and 74
	// none of it.
	for (auto [v, flags] : {std::pair{76, 0x1u}, std::pair{77, 0x101u}, std::pair{74, 0x0u}}) {
		std::unique_ptr<GSolid> s = read(SmallBlock(v).bytes(), v);
		ASSERT_NE(s, nullptr) << v;
		EXPECT_EQ(s->faces.head->attributes.flags, flags) << v;
	}
	// A texture index of -1 gives the static texture; no surface, no lightmap uv.
	SmallBlock b(150);
	b.faces[0].texture = -1;
	// The face has no surface, so this 7 must be dropped. Two steps from the first vertex is the
	// same corner, whose u of 1 is still read.
	b.faces[0].corners[2].lu = 7.0f;
	std::unique_ptr<GSolid> s = read(b.bytes(), 150);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(texture_name(s->faces.head->attributes.texture), "misc-static.tga");
	EXPECT_EQ(s->faces.head->vertices->next->next->lightmap_u, 0.0f);
	EXPECT_EQ(s->faces.head->vertices->next->next->u, 1.0f);
	// Names are cut to 62 and 31 characters and the block goes on after them.
	SmallBlock names(190);
	names.name = std::string(70, 'n');
	// Digits follow the 31 letters, so a cut one character too late would show. The second room's
	// short name proves that the reader skipped all 40 characters and not only the part it kept.
	names.rooms[0].name = std::string(31, 'r') + "123456789";
	names.rooms.push_back(names.rooms[0]);
	names.rooms[1].name = "next";
	s = read(names.bytes(), 190);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(std::string(s->name), std::string(62, 'n'));
	EXPECT_EQ(std::string(static_cast<Room *>(s->rooms.data[0])->name), std::string(31, 'r'));
	EXPECT_STREQ(static_cast<Room *>(s->rooms.data[1])->name, "next");
}

TEST_F(GeomReadTest, SurfacePagesAndDefaults)
{
	for (int i = 0; i < 5; i++)
		new Lightmap(16, 16, false, nullptr);
	// Before 128 the pages loaded before the block's surfaces (9 here) are added
	// to the stored index: -6 names page 3, and 3 names page 12, which is not
	// there, so page 0.
	SmallBlock b(120);
	for (int i = 0; i < 4; i++)
		new Lightmap(16, 16, false, nullptr);
	GeomSurface surf;
	surf.page = -6;
	surf.width = surf.height = 4;
	b.surfaces = {surf};
	b.faces[0].lightmap_surface = 0;
	std::unique_ptr<GSolid> s = read(b.bytes(), 120);
	ASSERT_NE(s, nullptr) << gsolid_read_error();
	const LightmapSurface *ls = static_cast<const LightmapSurface *>(s->lightmap_surfaces.data[0]);
	// 9 loaded pages and a stored index of -6 give page 3.
	EXPECT_EQ(ls->page->index, 3);
	b.surfaces[0].page = 3;
	// The nine pages remain from one read to the next, so the sum is 3 + 9 = 12, past the last
	// page, 11 being too high already with pages 0 to 8.
	s = read(b.bytes(), 120);
	EXPECT_EQ(static_cast<const LightmapSurface *>(s->lightmap_surfaces.data[0])->page->index, 0);
	// From 128 the index stands as it is; past the list it is page 0.
	b.version = 128;
	s = read(b.bytes(), 128);
	// The same stored 3 that fell back to page 0 at version 120 now names page 3 directly.
	EXPECT_EQ(static_cast<const LightmapSurface *>(s->lightmap_surfaces.data[0])->page->index, 3);
	b.surfaces[0].page = 40;
	s = read(b.bytes(), 128);
	EXPECT_EQ(static_cast<const LightmapSurface *>(s->lightmap_surfaces.data[0])->page->index, 0);
	// Version 100: axes 0, 1, 2, offset 0, scale 1.
	b.version = 100;
	b.surfaces[0].page = 0;
	s = read(b.bytes(), 100);
	ASSERT_NE(s, nullptr) << gsolid_read_error();
	// The earlier ls pointed into a solid that the assignments to s have released, so it is
	// fetched again.
	ls = static_cast<const LightmapSurface *>(s->lightmap_surfaces.data[0]);
	EXPECT_EQ(ls->axis_normal, 0);
	EXPECT_EQ(ls->axis_u, 1);
	EXPECT_EQ(ls->axis_v, 2);
	EXPECT_EQ(ls->uv_offset.x, 0.0f);
	EXPECT_EQ(ls->uv_scale.x, 1.0f);
	EXPECT_EQ(ls->uv_scale.y, 1.0f);
	// Surfaces without any page make a blank 128 x 128 one first.
	lightmap_free_all();
	// With no pages loaded, the stored index 0 has nothing to name until the reader makes the
	// blank page.
	s = read(b.bytes(), 100);
	ASSERT_EQ(lightmap_num_pages(), 1);
	EXPECT_EQ(lightmap_get_page(0)->width, 128);
}

TEST_F(GeomReadTest, SeeThroughRoomTakesItsLargestFacePlane)
{
	SmallBlock b(150);
	b.rooms[0].detail = true;
	b.rooms[0].see_through = true;
	b.vertices.push_back({0, 0, 5});
	b.vertices.push_back({0, 9, 5});
	b.vertices.push_back({0, 9, 0});
	// This face lies in the plane x = 0 with an area of 27.5, against 8 for the quad in z = 0.
	// Their normals are perpendicular, so the plane shows which face was chosen.
	GeomFace big;
	big.texture = 0;
	big.room = 0;
	big.corners = {{0}, {3}, {5}, {4}};
	GeomFace small = b.faces[0];
	// The larger face goes second, so simply taking the first face of the room would fail.
	b.faces = {small, big};
	std::unique_ptr<GSolid> s = read(b.bytes(), 150);
	ASSERT_NE(s, nullptr) << gsolid_read_error();
	const Room *r = static_cast<const Room *>(s->rooms.data[0]);
	EXPECT_TRUE(r->detail);
	EXPECT_EQ(r->see_through_plane.normal, ilist_next(&s->faces, s->faces.head)->plane.normal);
}

TEST_F(GeomReadTest, DamagedBlocksGiveNoSolid)
{
	// Each case spoils one thing in a block that is otherwise good, and the reason must name that
	// very thing, so a refusal for some other cause does not pass.
	struct Case {
		const char *what;
		std::function<void(SmallBlock &)> damage;
		const char *reason;
	} cases[] = {
		{"texture index", [](SmallBlock &b) { b.faces[0].texture = 1; }, "texture 1 outside"},
		{"face room", [](SmallBlock &b) { b.faces[0].room = 1; }, "face room 1 outside"},
		{"vertex index", [](SmallBlock &b) { b.faces[0].corners[1].vertex = 4; }, "vertex 4 outside"},
		{"negative vertex", [](SmallBlock &b) { b.faces[0].corners[1].vertex = -1; }, "vertex -1 outside"},
		{"portal field", [](SmallBlock &b) { b.faces[0].portal = 2; }, "portal field 2 with 0 portals"},
		{"portal room", [](SmallBlock &b) { b.portals = {{0, 3, {}, {}}}; }, "portal room 3"},
		{"detail link", [](SmallBlock &b) { b.links = {{0, {0, 7}}}; }, "linked detail room 7"},
		{"surface index", [](SmallBlock &b) { b.faces[0].lightmap_surface = 2; }, "lightmap surface 2 of 0"},
		{"surface outside its page",
		 [](SmallBlock &b) {
			 GeomSurface s;
			 // 120 + 20 = 140 reaches past the right edge of a page 128 wide.
			 s.x = 120;
			 s.width = 20;
			 b.surfaces = {s};
		 },
		 "outside its 128 x 128 page"},
		{"surface axis",
		 [](SmallBlock &b) {
			 GeomSurface s;
			 s.axis_u = 5;
			 b.surfaces = {s};
		 },
		 "axis 5"},
		{"surface room",
		 [](SmallBlock &b) {
			 GeomSurface s;
			 s.room_index = 4;
			 b.surfaces = {s};
		 },
		 "room 4 of 1"},
	};
	for (const Case &c : cases) {
		SmallBlock b(200);
		c.damage(b);
		EXPECT_EQ(read(b.bytes(), 200), nullptr) << c.what;
		// Only a part of the message is looked for, so the reader may add more around it.
		EXPECT_NE(std::string(gsolid_read_error()).find(c.reason), std::string::npos)
			<< c.what << ": " << gsolid_read_error();
	}

	// Counts past the bytes left are refused before anything is made.
	GeomBlockWriter w(200);
	w.header("big", 0);
	w.textures({});
	w.i32(0); // scrolls
	// The block ends right after this count, so not one of the claimed rooms can be there.
	w.i32(0x7FFFFFFF);
	EXPECT_EQ(read(w.bytes(), 200), nullptr);
	EXPECT_NE(std::string(gsolid_read_error()).find("2147483647 rooms"), std::string::npos) << gsolid_read_error();
	GeomBlockWriter e(200);
	e.header("embedded", 0);
	e.i32(-1);
	e.i32(1);
	e.str("big.tga");
	// 65535 x 65535 pixels of 4 bytes make 17179344900 bytes. That does not fit in 32 bits, so the
	// size must be computed in a wider type to be refused by its true value.
	e.u16(65535);
	e.u16(65535);
	e.u16(7);
	EXPECT_EQ(read(e.bytes(), 200), nullptr);
	EXPECT_NE(std::string(gsolid_read_error()).find("17179344900 bytes of pixels"), std::string::npos)
		<< gsolid_read_error();
	EXPECT_EQ(read(SmallBlock(30).bytes(), 30), nullptr) << "version below 40";

	// Every truncation of a good block is refused cleanly.
	SmallBlock good(200);
	GeomSurface s;
	s.width = s.height = 4;
	good.surfaces = {s};
	good.faces[0].lightmap_surface = 0;
	const std::vector<uint8_t> bytes = good.bytes();
	// The full block has to read first; otherwise the refusals below would say nothing about
	// truncation.
	ASSERT_NE(read(bytes, 200), nullptr) << gsolid_read_error();
	// n stops one short of the full size, so even a block lacking only its last byte must be
	// refused.
	for (size_t n = 0; n < bytes.size(); n++)
		ASSERT_EQ(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)), 200), nullptr) << n;
}

// Inputs the geometry fuzz target once kept for leaking (a version byte, then
// the block): each gives a solid or a reason, and every pool record it took
// comes back (the sanitizer build reports any other allocation left behind).
TEST_F(GeomReadTest, FormerFuzzLeaksGiveBackWhatTheyTook)
{
	for (const char *name : {"former-leak-d3e344ed.bin", "former-leak-dcfc6e1a.bin"}) {
		std::ifstream in(std::string(BC_SOURCE_DIR) + "/tests/data/geometry/" + name, std::ios::binary);
		ASSERT_TRUE(in) << name;
		const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
		ASSERT_GT(input.size(), 1u) << name;
		// The free counts are taken before the read and compared after it, so only records kept by
		// this input can make a difference.
		const int faces = face_pool_num_free(), corners = face_vertex_pool_num_free();
		const int vertices = vertex_pool_num_free(), nodes = bbox_pool_num_free();
		{
			// The first byte picks a version from 40 to 200: 0 gives 40, 160 gives 200, and 255
			// gives 40 + 94 = 134. The solid lives only in this inner block, so its records are
			// back in the pools before the counts are compared.
			const std::unique_ptr<GSolid> solid =
				read(std::vector<uint8_t>(input.begin() + 1, input.end()), 40 + input[0] % 161);
			// Either outcome is accepted, but a refusal must leave a reason that is not empty.
			if (!solid) {
				EXPECT_NE(gsolid_read_error()[0], 0) << name;
			}
		}
		EXPECT_EQ(face_pool_num_free(), faces) << name;
		EXPECT_EQ(face_vertex_pool_num_free(), corners) << name;
		EXPECT_EQ(vertex_pool_num_free(), vertices) << name;
		EXPECT_EQ(bbox_pool_num_free(), nodes) << name;
	}
}

} // namespace
