/*
 * Rebuilds a solid from a versioned binary block, reading the fields strictly in stream order
 * because a skipped or extra read would shift everything after it. Textures and rooms come first,
 * then portals, vertices, faces and lightmap surfaces, since later records refer to earlier lists
 * by position. Counts are tested against the bytes left, and list positions against the list
 * sizes, before use. A failed test puts its text in one shared buffer and throws; the public
 * functions catch this and report failure by their return value. Scroll groups, room trees and
 * see-through planes need the finished faces, so they are completed after those are read.
 */
#include "g_solid/gsolid_read.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/face.h"
#include "g_solid/gpool.h"
#include "g_solid/gsolid.h"
#include "g_solid/lightmap.h"
#include "g_solid/room.h"
#include "g_solid/texanim.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/pcxutils.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/os.h"

namespace {

// Shared by all reads in the process. gsolid_read clears it at the start;
// gsolid_read_lightmap_surfaces called by itself does not, so an older message can still be here.
char last_error[200] = "";

// Thrown inside the reader for a damaged block.
struct Damaged {};

// Being noreturn lets callers use a value right after its test without an else branch. The format
// attribute has the compiler check the arguments against the format text.
[[noreturn]] void damaged(const char *format, ...) __attribute__((format(printf, 1, 2)));
void damaged(const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	std::vsnprintf(last_error, sizeof last_error, format, ap);
	va_end(ap);
	throw Damaged{};
}

// A texture named by the block: a name of no image kind the bitmap manager
// reads (or naming its in-memory bitmaps) cannot be loaded, so the face gets
// none rather than ending the program.
int load_texture(const char *name)
{
	const int type = bm_get_type(name);
	if (type == BM_TYPE_NONE || type == BM_TYPE_USER)
		return -1;
	// A PCX that cannot be read ends the program in the bitmap manager.
	int w, h, bits;
	if (type == BM_TYPE_PCX && pcx_read_header(name, &w, &h, &bits, nullptr, PATH_TYPE_SEARCH_ALL) != PCX_ERROR_NONE)
		return -1;
	return bm_load(name, -1, 1);
}

// Borrows the stream and adds checks to it. In the scalar readers min_version is the first block
// version that holds the field, and def the value taken for older blocks. They do not look at the
// stream's error state, so a caller must run check() before relying on what they returned.
struct Reader {
	DataStream *s;
	int version;

	void check()
	{
		if (s->error() != 0)
			damaged("the block ends early (at byte %d)", s->tell());
	}
	// A count of records of at least min_bytes each that the block can hold.
	int count(const char *what, int min_version, int min_bytes)
	{
		// The product is taken in 64 bits: 200,000,000 records of 12 bytes would overflow an int
		// and could pass the test. min_bytes is only a lower bound, so records can still run past
		// the end and need their own check().
		const int n = s->read_int(min_version, 0);
		check();
		if (n < 0 || (int64_t)n * min_bytes > (int64_t)s->remaining())
			damaged("%d %s do not fit the %d bytes left", n, what, s->remaining());
		return n;
	}
	int i32(int min_version = 0, int def = 0) { return s->read_int(min_version, def); }
	uint32_t u32(int min_version = 0, uint32_t def = 0) { return s->read_uint(min_version, def); }
	float f32(int min_version = 0, float def = 0.0f) { return s->read_float(min_version, def); }
	// Read as a signed byte and cast back, so a stored 0xFF arrives as -1 and is returned as 255.
	uint8_t u8(int min_version = 0, uint8_t def = 0) { return uint8_t(s->read_s8(min_version, int8_t(def))); }
	Vector3 vec(int min_version = 0, const Vector3 &def = Vector3{0.0f, 0.0f, 0.0f})
	{
		Vector3 v;
		s->read_vector(&v, min_version, def);
		return v;
	}
	Color colour(int min_version, const Color &def)
	{
		Color c;
		s->read_color(&c, min_version, def);
		return c;
	}
	void string(char *buffer, int capacity, int min_version = 0, const char *def = "")
	{
		s->read_string_buf(buffer, capacity, min_version, def);
		check();
	}
	// An index into a list of n; negative allowed when allow_none.
	int index(const char *what, int n, bool allow_none)
	{
		// With allow_none any negative number is returned unchanged, not just -1, so callers test
		// for < 0. Without it an empty list accepts nothing.
		const int i = i32();
		check();
		if ((i < 0 && !allow_none) || i >= n)
			damaged("%s %d outside the %d of the block", what, i, n);
		return i;
	}
};

void read_scrolls(Reader &r, GSolid *solid)
{
	// The 12 bytes are one int and two floats. The faces of a group are not looked up here,
	// because in newer blocks they have not been read yet.
	const int n = r.count("scrolling groups", 94, 12);
	for (int i = 0; i < n; i++) {
		TexScroll *t = new TexScroll();
		solid->scroll_textures.add(t);
		t->face_group = r.i32();
		const float u = r.f32();
		const float v = r.f32();
		t->set_speed(u, v);
	}
	r.check();
}

void read_textures(Reader &r, std::vector<int> *textures)
{
	char name[256];
	// A first number of zero or more is the count of a plain name list. A negative one marks the
	// form with embedded pixels, whose real count follows.
	int n = r.i32();
	r.check();
	if (n >= 0) {
		if ((int64_t)n * 2 > (int64_t)r.s->remaining())
			damaged("%d textures do not fit the %d bytes left", n, r.s->remaining());
		for (int i = 0; i < n; i++) {
			r.string(name, sizeof name);
			// Added even when loading gave -1, so that positions in the list keep matching the
			// texture indices stored in the faces.
			textures->push_back(load_texture(name));
		}
		return;
	}
	n = r.count("embedded textures", 0, 8);
	for (int i = 0; i < n; i++) {
		r.string(name, sizeof name);
		const int w = r.s->read_u16(), h = r.s->read_u16(), format = r.s->read_u16();
		r.check();
		// Two 16-bit sides multiplied can exceed an int, hence 64 bits. Once the size is known to
		// fit the bytes left, the cast to int for the seek loses nothing.
		const int64_t bytes = int64_t(w) * int64_t(h) * int64_t(bm_bytes_per_pixel(format));
		if (bytes > (int64_t)r.s->remaining())
			damaged("texture %s: %lld bytes of pixels, %d left", name, (long long)bytes, r.s->remaining());
		// The pixels are not used: the texture loads by name.
		if (bytes > 0 && r.s->seek(int(bytes), 1) != 0)
			damaged("texture %s: its pixels cannot be skipped", name);
		textures->push_back(load_texture(name));
	}
}

void read_rooms(Reader &r, GSolid *solid)
{
	const int v = r.version;
	// 24 bytes are the two box corners, the part that does not depend on the version. Room numbers
	// later in the block are positions in solid->rooms, so the order of creation here matters.
	const int n = r.count("rooms", 0, 24);
	char text[256];
	for (int i = 0; i < n; i++) {
		const int uid = r.i32(86, -1);
		const Vector3 lo = r.vec(), hi = r.vec();
		r.check();
		Room *room = new Room(solid, lo, hi);
		// -1 means the block holds no uid, and the room keeps the one it was constructed with.
		if (uid != -1)
			room->uid = uid;
		room->sky = r.u8(75, 0) != 0;
		room->cold = r.u8(101, 0) != 0;
		room->airless = r.u8(104, 0) != 0;
		room->third_flag = r.u8(104, 0) != 0;
		room->has_liquid = r.u8(83, 0) != 0;
		room->has_ambient = r.u8(120, 0) != 0;
		const bool detail = r.u8(113, 0) != 0;
		room_set_detail(room, solid, detail);
		room->see_through = r.u8(117, 0) != 0;
		room->life = r.f32(122, -1.0f);
		// Blocks older than 122 get -1, which leaves unbreakable as the constructor set it; so
		// does a stored 0.
		if (room->life > 0.0f)
			room->unbreakable = false;
		r.string(room->name, sizeof room->name, 180, "");
		// These fields are in the stream only when the flag is set, so reading them for a dry room
		// would consume the next room's data.
		if (room->has_liquid) {
			room->liquid_depth = r.f32();
			room->liquid_colour = r.colour(0, Color(0, 0, 0, 0));
			r.string(text, sizeof text);
			room->liquid_texture = load_texture(text);
			room->liquid_visibility = r.f32();
			room->liquid_kind = r.i32(89, 1);
			room->liquid_tint_alpha = r.i32(109, 60);
			room->liquid_specks = r.u8(116, 1) != 0;
			room->liquid_repeat_u = r.i32(116, 64);
			room->liquid_repeat_v = r.i32(116, 64);
			room->liquid_angle = r.f32(116, 180.0f);
			room->liquid_warp_type = r.i32(116, 0);
			room->liquid_scroll_u = r.f32(129, 0.0f);
			room->liquid_scroll_v = r.f32(129, 0.0f);
		}
		if (room->has_ambient)
			room->ambient = r.colour(120, Color(100, 100, 100, 255));
		r.check();
		(void)v;
	}
}

void read_links_and_portals(Reader &r, GSolid *solid)
{
	const int rooms = solid->rooms.count;
	// Does no range test of its own; the numbers passed in come from Reader::index, which has made
	// it.
	auto room_at = [&](int i) { return static_cast<Room *>(solid->rooms.data[i]); };
	const int links = r.count("detail links", 113, 8);
	for (int i = 0; i < links; i++) {
		Room *owner = room_at(r.index("detail link room", rooms, false));
		const int n = r.count("linked detail rooms", 0, 4);
		for (int k = 0; k < n; k++)
			owner->detail_rooms.add(room_at(r.index("linked detail room", rooms, false)));
	}
	const int portals = r.count("portals", 0, 32);
	for (int i = 0; i < portals; i++) {
		Room *a = room_at(r.index("portal room", rooms, false));
		Room *b = room_at(r.index("portal room", rooms, false));
		Portal *p = new Portal();
		portal_create(p, solid, a, b);
		// Stored after portal_create, so the block's box replaces whatever that call left there.
		p->box_min = r.vec();
		p->box_max = r.vec();
	}
	r.check();
}

void read_faces(Reader &r, GSolid *solid, const std::vector<GVertex *> &verts, const std::vector<int> &textures)
{
	const int v = r.version;
	const int n = r.count("faces", 0, 16);
	// Tested for the whole count before the first face is made, so a block too large for the pool
	// is refused early.
	if (n > face_pool_num_free())
		damaged("%d faces: the face pool has %d free", n, face_pool_num_free());
	const int rooms = solid->rooms.count;
	for (int i = 0; i < n; i++) {
		Plane plane;
		plane.normal = r.vec(167);
		plane.d = r.f32(167, 0.0f);
		GFaceAttributes a;
		const int tex = r.index("texture", int(textures.size()), true);
		// A face with no texture index gets this image, while an index whose texture failed to
		// load keeps the -1 from the list.
		a.texture = tex < 0 ? bm_load("misc-static.tga", -1, 1) : textures[size_t(tex)];
		const int surface = r.i32();
		// The range keeps the int16_t cast lossless. Whether the surface exists can't be tested
		// yet, as surfaces follow the faces; gsolid_read does that afterwards.
		if (surface < -1 || surface > 32767)
			damaged("face %d: lightmap surface %d", i, surface);
		a.lightmap_surface = int16_t(surface);
		a.face_group = r.i32(49, -1);
		// Two stored ints are read and dropped to keep the stream position right.
		r.i32(66, -1);
		r.i32(66, -1);
		const int portal = r.i32(63, 0);
		r.check();
		// The field is a portal index plus 2. With 3 portals 2 to 4 name one and 5 is refused; 0
		// and 1 name none.
		if (portal < 0 || portal - 2 >= solid->portals.count)
			damaged("face %d: portal field %d with %d portals", i, portal, solid->portals.count);
		a.portal = int16_t(portal);
		// From version 77 the flags are a full word. Versions 75 and 76 have a byte of which only
		// the lowest bit is kept, and older blocks give 0.
		if (v >= 77)
			a.flags = r.u32();
		else
			a.flags = r.u8(75, 0) & 1u;
		a.smoothing = r.i32(79, 0);
		const int room = r.index("face room", rooms, true);
		// A corner is a vertex index and two floats, 12 bytes, plus two lightmap floats, 20 bytes,
		// when the face has a surface.
		const int corners = r.count("face corners", 0, surface >= 0 ? 20 : 12);
		if (corners > face_vertex_pool_num_free())
			damaged("face %d: %d corners, the pool has %d free", i, corners, face_vertex_pool_num_free());
		GFace *f = gsolid_add_face(solid, &a);
		for (int k = 0; k < corners; k++) {
			GVertex *vx = verts[size_t(r.index("vertex", int(verts.size()), false))];
			const float u = r.f32(), tv = r.f32();
			float lu = 0.0f, lv = 0.0f;
			if (surface >= 0) {
				lu = r.f32();
				lv = r.f32();
			}
			face_add_vertex(f, vx, u, tv, lu, lv);
		}
		r.check();
		// Needs all corners in place. Blocks before 167 store no plane, so null is passed instead.
		// A face without a usable plane is dropped before it joins a room; its corners are already
		// read, so the next face starts at the right byte.
		if (!face_calc_plane(f, v >= 167 ? &plane : nullptr)) {
			gsolid_delete_face(solid, f, false);
			continue;
		}
		if (room >= 0)
			room_add_face(static_cast<Room *>(solid->rooms.data[room]), f);
	}
}

void see_through_planes(GSolid *solid)
{
	// Takes the plane of the largest face of each see-through detail room, the first one on ties.
	// Must run after read_faces, and sets the plane before room_check_invisible sees the room.
	for (int i = 0; i < solid->detail_rooms.count; i++) {
		Room *room = static_cast<Room *>(solid->detail_rooms.data[i]);
		if (room->see_through) {
			GFace *best = nullptr;
			float best_area = 0.0f;
			for (GFace *f = room->faces.head; f; f = f->room_next) {
				const float area = face_area(f);
				if (!best || area > best_area) {
					best = f;
					best_area = area;
				}
			}
			// A room without faces keeps the zero plane it was made with.
			if (best)
				room->see_through_plane = best->plane;
		}
		room_check_invisible(room, solid);
	}
}

} // namespace

// Needs the solid's rooms to be read already, because room numbers are tested against them. On
// damage it returns false with the text in last_error, and surfaces made up to then are not
// removed.
bool gsolid_read_lightmap_surfaces(DataStream *stream, GSolid *solid)
{
	Reader r{stream, stream->version()};
	try {
		const int v = r.version;
		const int n = r.count("lightmap surfaces", 0, 40);
		// Guarantees that page 0 exists, since unknown page numbers fall back to it below.
		if (n != 0 && lightmap_num_pages() == 0)
			new Lightmap(128, 128, false, nullptr);
		const int pages_before = lightmap_num_pages();
		for (int i = 0; i < n; i++) {
			int page = r.i32();
			if (v < 128)
				page += pages_before;
			if (page < 0 || page >= lightmap_num_pages())
				page = 0;
			LightmapSurface *s = new LightmapSurface(solid);
			s->page = lightmap_get_page(page);
			s->x = r.s->read_u8();
			s->y = r.s->read_u8();
			s->width = r.s->read_u8();
			s->height = r.s->read_u8();
			r.check();
			// The rectangle must lie inside its page: on a page 128 wide, x 100 with width 28 just
			// fits and width 29 is refused.
			if (s->x + s->width > s->page->width || s->y + s->height > s->page->height)
				damaged("lightmap surface %d: %d x %d at (%d, %d) outside its %d x %d page", i, s->width,
					s->height, s->x, s->y, s->page->width, s->page->height);
			// Older blocks hold four more vectors here, read only to get past them.
			if (v < 115)
				for (int k = 0; k < 4; k++)
					r.vec();
			s->density_u = r.f32();
			s->density_v = r.f32();
			s->box_min = r.vec();
			s->box_max = r.vec();
			s->plane.normal = r.vec(110);
			s->plane.d = r.f32(110, 0.0f);
			s->smooth = r.i32(110, 0) != 0;
			s->fullbright = r.i32(123, 0) != 0;
			s->axis_normal = r.i32(110, 0);
			s->axis_u = r.i32(110, 1);
			s->axis_v = r.i32(110, 2);
			r.check();
			for (int *axis : {&s->axis_normal, &s->axis_u, &s->axis_v})
				if (*axis < 0 || *axis > 2)
					damaged("lightmap surface %d: axis %d", i, *axis);
			s->uv_offset.x = r.f32(110, 0.0f);
			s->uv_offset.y = r.f32(110, 0.0f);
			s->uv_scale.x = r.f32(110, 1.0f);
			s->uv_scale.y = r.f32(110, 1.0f);
			// Only these versions carry the extra records. Each is two floats and two vectors, 32
			// bytes, and is skipped.
			if (v >= 110 && v <= 114) {
				const int discarded = r.count("old surface records", 0, 32);
				for (int k = 0; k < discarded; k++) {
					r.f32();
					r.f32();
					r.vec();
					r.vec();
				}
			}
			s->room_index = r.i32(115, -1);
			r.check();
			if (s->room_index < -1 || s->room_index >= solid->rooms.count)
				damaged("lightmap surface %d: room %d of %d", i, s->room_index, solid->rooms.count);
			s->flags = LIGHTMAP_OVERLAY_DYNAMIC;
		}
	} catch (const Damaged &) {
		return false;
	}
	return true;
}

// The last two parameters are ignored. On success the caller gets a new solid; on damage the
// partly built one is deleted and null is returned, with the reason in gsolid_read_error.
GSolid *gsolid_read(DataStream *stream, GSolid *, int)
{
	last_error[0] = 0;
	Reader r{stream, stream->version()};
	const int v = r.version;
	GSolid *solid = new GSolid();
	try {
		if (v < GSOLID_READ_MIN_VERSION || v > GSOLID_READ_MAX_VERSION)
			damaged("version %d outside %d..%d", v, GSOLID_READ_MIN_VERSION, GSOLID_READ_MAX_VERSION);
		// From version 200 a leading word, which is discarded, and solid_word come before the
		// name; earlier blocks have the name first.
		if (v >= 200) {
			r.u32();
			solid->solid_word = r.u32();
			r.string(solid->name, 63);
		} else {
			r.string(solid->name, 63);
			solid->solid_word = r.u32();
		}
		r.check();
		std::vector<int> textures;
		read_textures(r, &textures);
		os_busy_tick();
		// Scroll groups sit here only in blocks after 180. Older ones have obsolete records in
		// this place, two ints, eight floats and a byte making 41 bytes, and keep their scroll
		// groups at the end.
		if (v > 180)
			read_scrolls(r, solid);
		else {
			const int n = r.count("obsolete records", 66, 41);
			for (int i = 0; i < n; i++) {
				r.i32();
				r.i32();
				for (int k = 0; k < 8; k++)
					r.f32();
				r.u8(0, 1);
			}
			r.check();
		}
		read_rooms(r, solid);
		os_busy_tick();
		read_links_and_portals(r, solid);
		const int nv = r.count("vertices", 0, 12);
		if (nv > vertex_pool_num_free())
			damaged("%d vertices: the vertex pool has %d free", nv, vertex_pool_num_free());
		// Maps the block's vertex numbers to the pool vertices, so the faces' corners can be
		// resolved.
		std::vector<GVertex *> verts;
		verts.reserve(size_t(nv));
		for (int i = 0; i < nv; i++)
			verts.push_back(gsolid_add_vertex(solid, r.vec()));
		r.check();
		os_busy_tick();
		read_faces(r, solid, verts, textures);
		os_busy_tick();
		see_through_planes(solid);
		// The inner call has caught its own exception and left the message, so a bare rethrow
		// reaches the cleanup below with the text intact.
		if (!gsolid_read_lightmap_surfaces(stream, solid))
			throw Damaged{};
		for (GFace *f = solid->faces.head; f; f = ilist_next(&solid->faces, f))
			if (f->attributes.lightmap_surface >= solid->lightmap_surfaces.count)
				damaged("a face names lightmap surface %d of %d", f->attributes.lightmap_surface,
					solid->lightmap_surfaces.count);
		os_busy_tick();
		gsolid_calc_bbox(solid);
		// Waits until read_faces has put the faces into their rooms.
		for (int i = 0; i < solid->rooms.count; i++)
			room_rebuild_tree(static_cast<Room *>(solid->rooms.data[i]));
		if (v <= 180)
			read_scrolls(r, solid);
		// Runs for both block layouts, once the groups and the faces are both present.
		for (int i = 0; i < solid->scroll_textures.count; i++)
			static_cast<TexScroll *>(solid->scroll_textures.data[i])->collect_faces(solid);
	} catch (const Damaged &) {
		console_printf("Geometry block damaged: %s\n", last_error);
		delete solid;
		return nullptr;
	}
	return solid;
}

const char *gsolid_read_error()
{
	// Points at the shared buffer, so the text changes with the next failing read. It is empty
	// after a successful gsolid_read.
	return last_error;
}
