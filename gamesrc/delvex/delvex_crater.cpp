#include "gamesrc/delvex/delvex_crater.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "g_solid/decal.h"
#include "g_solid/delvex.h"
#include "g_solid/g_edit.h"
#include "g_solid/gsolid.h"
#include "g_solid/gsolid_piece.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/render_cache.h"
#include "g_solid/room.h"
#include "g_solid/texanim.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/delvex/delvex_debris.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/psnet.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "platform/plat_exit.h"

namespace {

// The sounds of "sounds.tbl" a crater plays (three of each, picked at random).
constexpr int SOUND_CRATER_UNDERWATER = 22;
constexpr int SOUND_CRATER_ICE = 25;
constexpr int SOUND_CRATER = 6;

constexpr const char *ICE_TEXTURE = "ice_ice01.tga";

struct DelvexShape {
	String name;
	GSolid *solid = nullptr;
};

// A circular list with a sentinel and a count.
struct EventList {
	DelvexEventNode head;
	int count = 0;
	EventList() { head.next = head.prev = &head; }
	DelvexEventNode *first() { return head.next != &head ? head.next : nullptr; }
	void append(DelvexEventNode *n)
	{
		n->prev = head.prev;
		n->next = &head;
		head.prev->next = n;
		head.prev = n;
		count++;
	}
	void unlink(DelvexEventNode *n)
	{
		n->prev->next = n->next;
		n->next->prev = n->prev;
		n->next = n->prev = nullptr;
		count--;
	}
	void free_all()
	{
		while (DelvexEventNode *n = first()) {
			unlink(n);
			delete n;
		}
	}
};

EventList applied;
EventList pending;
bool running = false;
int smoke_type = -1;
int driller_smoke_type = -1;

DelvexShape shapes[DELVEX_MAX_SHAPES];
int shape_count = 0;

// The current carve. Its members are what the staged carve reads through
// pointers while it runs, so they live here.
struct CurrentCarve {
	int shape = -1;
	GSolid *shape_solid = nullptr;
	Vector3 position = {0, 0, 0};
	Matrix3 orientation = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	uint32_t flags = 0;
	float scale = 0.0f;
	Vector3 direction = {0, 0, 0};
	Vector3 squash1 = {0, 0, 0};
	Vector3 squash2 = {0, 0, 0};
	bool blast_mark = false;
	bool pieces_to_debris = false;
	float area = 0.0f;
	int stage = -1;
};
CurrentCarve cur;

int blast_mark_bitmap = -1;
Vector3 piece_boxes[DELVEX_MAX_PIECE_BOXES][2];
int piece_box_count = 0;

DelvexCraterRecord records[DELVEX_MAX_CRATERS];
DelvexCraterPlacement placements[DELVEX_MAX_CRATERS];
int record_count = 0;

// Crater points are packed against the level's box as it was loaded: carves
// grow the live box, and a restore must unpack against the same box that
// packed. Taken at the first crater of the level (before any carve), or at the
// replay of a restore (right after the load).
bool level_box_known = false;
Vector3 level_box_min, level_box_max;

GSolid *level_solid()
{
	return level_globals.solid;
}

void capture_level_box()
{
	if (level_box_known || !level_solid())
		return;
	level_box_min = level_solid()->box_min;
	level_box_max = level_solid()->box_max;
	level_box_known = true;
}

float shape_radius(int shape)
{
	GSolid *s = delvex_shape_get(shape);
	return s ? s->bsphere_radius : 0.0f;
}

int delvex_texture_for(uint32_t flags)
{
	if (flags & DELVEX_ICE)
		return bm_load(ICE_TEXTURE);
	return level_globals.delvex_texture;
}

Room *level_room(int index)
{
	GSolid *s = level_solid();
	if (!s || index < 0 || index >= s->rooms.count)
		return nullptr;
	return static_cast<Room *>(s->rooms.data[index]);
}

// The record's forms of the crater: the point, direction and orientation as
// the save gives them back. The live carve uses these too, so that a restore
// carves exactly what the game carved.
Vector3 unpacked_point(const uint16_t packed[3])
{
	Vector3 p;
	sr_unpack_pos(level_box_min, level_box_max, packed, &p);
	return p;
}

Vector3 unpacked_direction(const int16_t packed[3])
{
	// A zero direction (no blast mark) stays zero.
	if (packed[0] == 0 && packed[1] == 0 && packed[2] == 0)
		return vec_zero;
	Vector3 d;
	sr_unpack_dir(packed, &d);
	return d;
}

Matrix3 unpacked_orientation(const CompressedQuaternion &c)
{
	Quaternion q;
	q.set_from_compressed(c);
	Matrix3 m;
	q.to_matrix(&m);
	return m;
}

CompressedQuaternion packed_orientation(const Matrix3 &m)
{
	Quaternion q;
	q.set_from_matrix(m);
	CompressedQuaternion c;
	c.set_from_quat(q);
	return c;
}

void remove_record(int index)
{
	if (index < 0 || index >= record_count)
		return;
	for (int i = index; i + 1 < record_count; i++) {
		records[i] = records[i + 1];
		placements[i] = placements[i + 1];
	}
	record_count--;
	for (DelvexEventNode *n = pending.head.next; n != &pending.head; n = n->next)
		if (n->record > index)
			n->record--;
}

void queue_event(const DelvexEvent &event, int record, bool from_server)
{
	// Six wait at most; the oldest droppable one goes. A client never drops
	// what its server sent, or its level would differ from the server's.
	if (from_server && pending.count >= DELVEX_MAX_PENDING_FROM_SERVER) {
		console_printf("Carve event from the server dropped: %d are already waiting\n", pending.count);
		return;
	}
	if (pending.count >= DELVEX_MAX_PENDING) {
		for (DelvexEventNode *n = pending.head.next; n != &pending.head; n = n->next) {
			if (n->from_server)
				continue;
			// A dropped event is never carved, so its crater record goes
			// too: a restore must not carve a crater the game never had.
			const int r = n->record;
			delvex_pending_free(n);
			remove_record(r);
			break;
		}
	}
	const float size = shape_radius(event.shape) * event.scale;
	DelvexEventNode *node = new DelvexEventNode;
	node->event = event;
	node->record = record;
	node->from_server = from_server;
	pending.append(node);

	if ((event.flags & DELVEX_QUIET) || smoke_type < 0 || driller_smoke_type < 0)
		return;
	const int type = (event.flags & DELVEX_DRILLER) ? driller_smoke_type : smoke_type;
	for (ParticleEmitter *&slot : node->smoke) {
		slot = emitter_create(0, type, level_room(event.room), nullptr, false);
		if (!slot)
			continue;
		slot->min_radius = 0.7f * size;
		slot->max_radius = size;
		slot->pos = event.position;
		slot->spawn.start_color = Color(255, 255, 255, 200);
		emitter_turn_on(slot);
		emitter_spawn(slot);
	}
}

void collect_scroll_faces()
{
	GSolid *s = level_solid();
	if (!s)
		return;
	for (int i = 0; i < s->scroll_textures.count; i++)
		static_cast<TexScroll *>(s->scroll_textures.data[i])->collect_faces(s);
}

void stage_begin()
{
	GSolid *level = level_solid();
	const float radius = shape_radius(cur.shape);
	if (cur.blast_mark && !(cur.direction.x == 0.0f && cur.direction.y == 0.0f && cur.direction.z == 0.0f)) {
		DecalInfo info;
		info.pos = cur.position;
		info.orient.set_from_unit_forward(cur.direction);
		const float s = 2.0f * cur.scale * radius + 0.5f;
		info.extents = {s, s, s};
		info.bitmap = blast_mark_bitmap;
		info.room = gsolid_find_room(level, nullptr, cur.position, cur.position);
		info.flags = 512;
		info.solid = level;
		decal_create(&info);
	}
	if (cur.flags & DELVEX_PLAIN)
		gbool_begin(level, cur.shape_solid, 1, &cur.position, &cur.orientation, nullptr, 0, 0.0f, nullptr, nullptr,
			    nullptr);
	else
		gbool_begin(level, cur.shape_solid, 3, &cur.position, &cur.orientation, nullptr, 2, cur.scale, &cur.area,
			    &cur.squash1, &cur.squash2);
	cur.stage = 1;
}

void stage_pieces()
{
	GSolid *level = level_solid();
	// Only a part the carve cut can have come loose: the search starts at the
	// vertices the carve made. A carve that stopped (or never began) left the
	// level as it was: nothing came loose, and no search is made.
	const int from = gbool_first_new_vertex(level);
	if (from < 0) {
		cur.stage = 3;
		return;
	}
	const int first_new = std::min(from, level->vertices.count);
	const int count = gsolid_find_pieces_near(level, reinterpret_cast<GVertex *const *>(level->vertices.data) + first_new,
						  level->vertices.count - first_new);
	for (int i = 0; i < count; i++) {
		GSolid *piece = gsolid_copy_piece(level, i);
		if (!piece)
			continue;
		Vector3 centre;
		gsolid_piece_center(piece, &centre);
		if (piece_box_count < DELVEX_MAX_PIECE_BOXES) {
			Vector3 *box = piece_boxes[piece_box_count++];
			const Vector3 grow{0.5f, 0.5f, 0.5f};
			box[0] = piece->box_min + centre - grow;
			box[1] = piece->box_max + centre + grow;
		}
		if (!cur.pieces_to_debris || !delvex_piece_add(piece, centre))
			gsolid_delete(piece, 1);
	}
	if (count > 0) {
		if (cur.pieces_to_debris)
			delvex_process_pieces();
		render_flush_room_cache();
	}
	cur.stage = 3;
}

void stage_finish()
{
	const float size = cur.scale * shape_radius(cur.shape);
	obj_react_to_crater(cur.position, size, piece_boxes, piece_box_count, true);
	piece_box_count = 0;
	delvex_debris_fade_near(cur.position, size);
	glass_remove_shards_near(cur.position, size);
	cur.stage = -1;
}

bool finite3(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void write_vec(NetWriter &out, const Vector3 &v)
{
	out.f32(v.x);
	out.f32(v.y);
	out.f32(v.z);
}

Vector3 read_vec(NetReader &in)
{
	Vector3 v;
	v.x = in.f32();
	v.y = in.f32();
	v.z = in.f32();
	return v;
}

void write_orient(NetWriter &out, const Matrix3 &m)
{
	write_vec(out, m.rvec);
	write_vec(out, m.uvec);
	write_vec(out, m.fvec);
}

Matrix3 read_orient(NetReader &in)
{
	Matrix3 m;
	m.rvec = read_vec(in);
	m.uvec = read_vec(in);
	m.fvec = read_vec(in);
	return m;
}

void put16(uint8_t *p, uint16_t v)
{
	p[0] = uint8_t(v);
	p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t *p)
{
	return uint16_t(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t *p)
{
	return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

// ---- Lists ----

void delvex_applied_list_init()
{
	applied.free_all();
}

void delvex_applied_list_reset()
{
	applied.free_all();
}

void delvex_applied_list_add(const DelvexEvent &event)
{
	DelvexEventNode *n = new DelvexEventNode;
	n->event = event;
	applied.append(n);
}

int delvex_applied_count()
{
	return applied.count;
}

const DelvexEventNode *delvex_applied_list()
{
	return &applied.head;
}

void delvex_pending_list_init()
{
	while (DelvexEventNode *n = pending.first())
		delvex_pending_free(n);
}

void delvex_level_init()
{
	delvex_pending_list_init();
	running = false;
	// A level whose crater texture did not load carves untextured, not with
	// the handle the last level's craters used.
	texture_settings_reset();
	smoke_type = emitter_type_by_name("delvex smoke");
	driller_smoke_type = emitter_type_by_name("delvex smoke in driller");
}

void delvex_pending_free(DelvexEventNode *node)
{
	pending.unlink(node);
	for (ParticleEmitter *e : node->smoke)
		if (e)
			emitter_delete(e);
	delete node;
}

int delvex_pending_count()
{
	return pending.count;
}

const DelvexEventNode *delvex_pending_list()
{
	return &pending.head;
}

namespace {

// Where the carves of this level opened the level (every machine carves its
// own, a client its server's events too): a walking body climbs the walls of
// these hollows. The oldest place gives way to a new one when all are taken.
struct CarvedPlace {
	Vector3 position;
	float size;
};
CarvedPlace carved_places[DELVEX_MAX_CRATERS];
int carved_place_count = 0;
int carved_place_next = 0;

void note_carved_place(const Vector3 &position, float size)
{
	carved_places[carved_place_next] = {position, size};
	carved_place_next = (carved_place_next + 1) % DELVEX_MAX_CRATERS;
	if (carved_place_count < DELVEX_MAX_CRATERS)
		carved_place_count++;
}

} // namespace

float delvex_hollow_size_at(const Vector3 &point, float reach)
{
	float size = 0.0f;
	for (int i = 0; i < carved_place_count; i++) {
		const CarvedPlace &c = carved_places[i];
		const float r = c.size + reach;
		if (vec_dist_squared(point, c.position) <= r * r)
			size = std::fmax(size, c.size);
	}
	return size;
}

void delvex_crater_init()
{
	carved_place_count = 0;
	carved_place_next = 0;
	blast_mark_bitmap = bm_load("blastmark02.tga");
	delvex_pieces_init();
	cur.stage = -1;
	piece_box_count = 0;
	record_count = 0;
	level_box_known = false;
}

void delvex_level_loaded()
{
	GSolid *level = level_solid();
	if (!level)
		return;
	// One search of the whole level now gives the first crater's search its
	// bound, so that it too looks only near the crater. Lumps already loose stay
	// for that crater's search to find, as they always were.
	gsolid_find_pieces(level);
	gbool_level_start();
}

// ---- Shapes ----

void delvex_shapes_init()
{
	static bool exit_registered = false;
	if (!exit_registered) {
		exit_registered = true;
		plat_atexit([] {
			exit_registered = false;
			for (int i = 0; i < shape_count; i++) {
				if (shapes[i].solid)
					gsolid_delete(shapes[i].solid, 1);
				shapes[i].solid = nullptr;
				shapes[i].name = "";
			}
			shape_count = 0;
			applied.free_all();
			while (DelvexEventNode *n = pending.first())
				delvex_pending_free(n);
		});
	}
	delvex_shape_add("Holey01.k3d");
	delvex_shape_add("bit_driller_double.k3d");
	delvex_shape_add("bit_driller_single.k3d");
	delvex_shape_add("Holey_APC.k3d");
}

int delvex_shape_add(const char *name)
{
	const int found = delvex_shape_find(name);
	if (found >= 0)
		return found;
	if (shape_count >= DELVEX_MAX_SHAPES)
		return -1;
	GSolid *solid = gsolid_make_shape(name);
	if (!solid)
		return -1;
	shapes[shape_count].name = name;
	shapes[shape_count].solid = solid;
	return shape_count++;
}

int delvex_shape_find(const char *name)
{
	for (int i = 0; i < shape_count; i++)
		if (cstr_compare_nocase(shapes[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

GSolid *delvex_shape_get(int index)
{
	return index >= 0 && index < shape_count ? shapes[index].solid : nullptr;
}

int delvex_shape_count()
{
	return shape_count;
}

// ---- Queue and driver ----

void delvex_do_frame(float)
{
	if (!level_solid()) {
		while (DelvexEventNode *n = pending.first())
			delvex_pending_free(n);
		return;
	}
	for (DelvexEventNode *n = pending.head.next; n != &pending.head; n = n->next)
		for (ParticleEmitter *e : n->smoke)
			if (e)
				emitter_update(e);
	if (running) {
		if (!delvex_do_carve())
			running = false;
	} else if (DelvexEventNode *n = pending.first()) {
		running = true;
		delvex_start_event(n->event);
		delvex_pending_free(n);
	}
}

void delvex_start_event(const DelvexEvent &event)
{
	GSolid *level = level_solid();
	GSolid *shape = delvex_shape_get(event.shape);
	// Nothing to carve without a level or with a shape the table lacks.
	if (!level || !shape)
		return;
	cur.shape = event.shape;
	cur.shape_solid = shape;
	cur.position = event.position;
	cur.orientation = event.orientation;
	cur.flags = event.flags;
	cur.scale = event.scale;
	cur.direction = event.direction;
	cur.squash1 = event.squash1;
	cur.squash2 = event.squash2;
	cur.area = 0.0f;
	cur.blast_mark = !(event.flags & DELVEX_NO_BLAST_MARK);
	cur.pieces_to_debris = !(event.flags & DELVEX_QUIET);

	const int texture = delvex_texture_for(event.flags);
	texture_set_mode(level, TEXTURE_MODE_AXIS_PLANAR);
	texture_set_scale(32.0f);
	texture_set_wall(level, texture);
	texture_set_floor(texture);
	texture_set_ceiling(level, texture);

	cur.stage = 0;
	note_carved_place(event.position, event.scale * shape->bsphere_radius);
	if (multi_is_server()) {
		delvex_applied_list_add(event);
		multi_send_boolean(event);
	}
}

bool delvex_do_carve()
{
	if (cur.stage < 0)
		return false;
	switch (cur.stage) {
	case 0:
		stage_begin();
		break;
	case 1:
		if (!gbool_do_step())
			cur.stage = 2;
		break;
	case 2:
		stage_pieces();
		break;
	default:
		stage_finish();
		break;
	}
	collect_scroll_faces();
	return cur.stage >= 0;
}

int delvex_stage()
{
	return cur.stage;
}

// ---- Craters ----

bool delvex_create_crater(float size, int object_handle, Room *room, const Vector3 &point, const Vector3 &direction,
			  int shape_index, unsigned crater_flags)
{
	if (multi_is_client())
		return false;
	if (multi_is_server()) {
		const int limit = multi_state.delvex_limit;
		if (limit == 0)
			return false;
		if (!game_constants.no_delvex_limit && delvex_applied_count() >= limit)
			return false;
	}
	GSolid *level = level_solid();
	GSolid *shape = delvex_shape_get(shape_index);
	if (!room || !shape || !level || size < 1.0f)
		return false;
	capture_level_box();

	// The record's forms of the point, direction and orientation.
	DelvexCraterRecord rec;
	// A round into an earlier crater strikes beyond the box as loaded, where
	// the packing holds nothing (it gives the box's lowest corner): the record
	// keeps the nearest point the box holds, and the live carve the point
	// struck, so no hole is cut where nothing was shot.
	Vector3 held = point;
	for (int k = 0; k < 3; k++)
		held[k] = std::clamp(point[k], level_box_min[k], level_box_max[k]);
	sr_pack_pos(level_box_min, level_box_max, held, rec.point);
	const bool held_whole = held == point;
	sr_pack_dir(direction, rec.direction);

	DelvexEvent ev;
	ev.shape = shape_index;
	ev.room = level->rooms.find(room);
	// A room of another solid has no index a record could keep.
	if (ev.room < 0)
		return false;
	ev.direction = unpacked_direction(rec.direction);
	ev.flags = 0;
	ev.scale = (crater_flags & DELVEX_CRATER_UNIT_SCALE) ? 1.0f : size / shape->bsphere_radius;
	if (!level_classify_geo_regions(held_whole ? unpacked_point(rec.point) : point, &ev, true))
		return false;
	if (crater_flags & DELVEX_CRATER_UNIT_SCALE)
		ev.scale = 1.0f;

	Matrix3 orient;
	if (crater_flags & DELVEX_CRATER_OBJECT_ORIENT) {
		const Object *obj = obj_from_handle(object_handle);
		if (obj)
			orient = obj->orient;
		else
			orient.set_identity();
	} else {
		orient.set_random();
	}
	rec.orientation = packed_orientation(orient);
	ev.orientation = unpacked_orientation(rec.orientation);

	if (crater_flags & DELVEX_CRATER_QUIET)
		ev.flags |= DELVEX_QUIET;
	if (crater_flags & DELVEX_CRATER_NO_BLAST_MARK)
		ev.flags |= DELVEX_NO_BLAST_MARK;
	if (crater_flags & DELVEX_CRATER_DRILLER) {
		ev.flags |= DELVEX_DRILLER;
		ev.squash1 = vec_zero;
		ev.squash2 = vec_zero;
	}

	// What a restore would refuse to replay is not made live either.
	if (!delvex_event_is_valid(ev, "crater request"))
		return false;

	for (int i = 0; i < record_count; i++) {
		if (records[i].shape != shape_index || records[i].room != ev.room)
			continue;
		if (vec_dist_squared(unpacked_point(records[i].point), point) <= 0.04f)
			return false;
	}

	// At 128 records no hole is cut; the chunks and the sound still come, but
	// the request reports that no crater was made.
	bool carved = false;
	if (record_count < DELVEX_MAX_CRATERS) {
		rec.shape = (uint16_t)shape_index;
		rec.flags = (uint16_t)(ev.flags | DELVEX_QUIET);
		rec.room = ev.room;
		rec.scale = ev.scale;
		const int r = record_count++;
		records[r] = rec;
		placements[r].position = ev.position;
		placements[r].squash1 = ev.squash1;
		placements[r].squash2 = ev.squash2;
		queue_event(ev, r, false);
		carved = true;
	}
	if (game_settings.dedicated)
		return carved;

	if (!(crater_flags & DELVEX_CRATER_QUIET))
		delvex_debris_create(ev.position, ev.scale * shape->bsphere_radius, ev.direction,
				     delvex_texture_for(ev.flags), room);

	const int r = os_rand();
	int sound;
	Room *camera_room = camera_get_room(0);
	const Object *obj = obj_from_handle(object_handle);
	const int weapon_sound = obj && obj->type == OBJ_TYPE_WEAPON
					 ? weapon_get_delvex_sound(static_cast<const Weapon *>(obj)->info_index)
					 : -1;
	if (camera_room && room_point_in_liquid(camera_room, &point))
		sound = SOUND_CRATER_UNDERWATER + r % 3;
	else if (ev.flags & DELVEX_ICE)
		sound = SOUND_CRATER_ICE + r % 3;
	else if (weapon_sound >= 0)
		sound = weapon_sound;
	else
		sound = SOUND_CRATER + r % 3;
	snd_play_3d(sound, point, 1.0f, vec_zero, 0);
	return carved;
}

// ---- Records ----

int delvex_crater_count()
{
	return record_count;
}

const DelvexCraterRecord *delvex_crater_record(int index)
{
	return index >= 0 && index < record_count ? &records[index] : nullptr;
}

const DelvexCraterPlacement *delvex_crater_placement(int index)
{
	return index >= 0 && index < record_count ? &placements[index] : nullptr;
}

void delvex_record_write(const DelvexCraterRecord &r, uint8_t out[DELVEX_RECORD_BYTES])
{
	put16(out + 0, r.shape);
	put16(out + 2, r.flags);
	put32(out + 4, (uint32_t)r.room);
	for (int k = 0; k < 3; k++) {
		put16(out + 8 + 2 * k, r.point[k]);
		put16(out + 14 + 2 * k, (uint16_t)r.direction[k]);
	}
	put16(out + 20, (uint16_t)r.orientation.x);
	put16(out + 22, (uint16_t)r.orientation.y);
	put16(out + 24, (uint16_t)r.orientation.z);
	put16(out + 26, (uint16_t)r.orientation.w);
	uint32_t s;
	std::memcpy(&s, &r.scale, 4);
	put32(out + 28, s);
}

void delvex_record_read(const uint8_t in[DELVEX_RECORD_BYTES], DelvexCraterRecord *r)
{
	r->shape = get16(in + 0);
	r->flags = get16(in + 2);
	r->room = (int32_t)get32(in + 4);
	for (int k = 0; k < 3; k++) {
		r->point[k] = get16(in + 8 + 2 * k);
		r->direction[k] = (int16_t)get16(in + 14 + 2 * k);
	}
	r->orientation.x = (int16_t)get16(in + 20);
	r->orientation.y = (int16_t)get16(in + 22);
	r->orientation.z = (int16_t)get16(in + 24);
	r->orientation.w = (int16_t)get16(in + 26);
	const uint32_t s = get32(in + 28);
	std::memcpy(&r->scale, &s, 4);
}

void delvex_save_craters(uint8_t out[DELVEX_SAVE_BLOCK_BYTES])
{
	std::memset(out, 0, DELVEX_SAVE_BLOCK_BYTES);
	out[0] = (uint8_t)record_count;
	for (int i = 0; i < record_count; i++)
		delvex_record_write(records[i], out + 1 + i * DELVEX_RECORD_BYTES);
}

bool delvex_restore_craters(const uint8_t in[DELVEX_SAVE_BLOCK_BYTES])
{
	record_count = 0;
	if (in[0] > DELVEX_MAX_CRATERS) {
		console_printf("Crater records: the save holds %d, at most %d are kept; none restored\n", in[0],
			       DELVEX_MAX_CRATERS);
		return false;
	}
	for (int i = 0; i < in[0]; i++)
		delvex_record_read(in + 1 + i * DELVEX_RECORD_BYTES, &records[i]);
	record_count = in[0];
	return true;
}

void delvex_replay_craters()
{
	capture_level_box();
	// Records that cannot be carved in this level are dropped. While record i
	// is classified and carved, the count covers the records before it, whose
	// placements the geo rules read.
	const int total = record_count;
	int kept = 0;
	for (int i = 0; i < total; i++) {
		const DelvexCraterRecord rec = records[i];
		DelvexEvent ev;
		ev.shape = rec.shape;
		ev.flags = rec.flags;
		ev.room = rec.room;
		ev.position = unpacked_point(rec.point);
		ev.orientation = unpacked_orientation(rec.orientation);
		ev.direction = unpacked_direction(rec.direction);
		ev.scale = rec.scale;
		if (!delvex_event_is_valid(ev, "save"))
			continue;
		record_count = kept;
		level_classify_geo_regions(ev.position, &ev, false);
		if (ev.flags & DELVEX_DRILLER) {
			ev.squash1 = vec_zero;
			ev.squash2 = vec_zero;
		}
		records[kept] = rec;
		placements[kept].position = ev.position;
		placements[kept].squash1 = ev.squash1;
		placements[kept].squash2 = ev.squash2;
		record_count = ++kept;
		delvex_start_event(ev);
		while (delvex_do_carve()) {
		}
	}
	record_count = kept;
}

// ---- Outside input ----

bool delvex_event_is_valid(const DelvexEvent &ev, const char *source)
{
	const char *why = nullptr;
	GSolid *level = level_solid();
	GSolid *shape = delvex_shape_get(ev.shape);
	const Matrix3 &m = ev.orientation;
	if (!level)
		why = "no level";
	else if (ev.shape < 0 || ev.shape >= DELVEX_MAX_SHAPES || !shape)
		why = "no such shape";
	else if (ev.room < 0 || ev.room >= level->rooms.count)
		why = "no such room";
	else if (!finite3(ev.position) || !finite3(m.rvec) || !finite3(m.uvec) || !finite3(m.fvec) ||
		 !std::isfinite(ev.scale) || !finite3(ev.direction) || !finite3(ev.squash1) || !finite3(ev.squash2))
		why = "a number that is not finite";
	else {
		const float radius = shape->bsphere_radius;
		const float diagonal = (level->box_max - level->box_min).length();
		if (!(ev.scale > 0.0001f) || !(radius > 0.0f) || !(ev.scale <= diagonal / radius))
			why = "a scale out of range";
		else {
			const float grow = ev.scale * radius;
			for (int k = 0; k < 3 && !why; k++)
				if (!(ev.position[k] >= level->box_min[k] - grow && ev.position[k] <= level->box_max[k] + grow))
					why = "a position outside the level";
			// A squash vector is a plane's normal times its distance from the
			// origin, and the plane passes by the crater: no longer than the
			// farthest corner of the grown box. A direction is a unit vector or
			// zero (the crater request stores it so).
			Vector3 far;
			for (int k = 0; k < 3; k++)
				far[k] = std::fmax(std::fabs(level->box_min[k]), std::fabs(level->box_max[k])) + grow;
			const float reach = far.length();
			const float dir = ev.direction.length();
			// The carve divides by a squash vector's length: one shorter than
			// the geometric tolerance that is not zero cannot be a plane.
			auto squash_ok = [reach](const Vector3 &v) {
				const float len = v.length();
				return len <= reach && (len == 0.0f ? v.x == 0.0f && v.y == 0.0f && v.z == 0.0f : len >= 0.0001f);
			};
			if (!why && (!squash_ok(ev.squash1) || !squash_ok(ev.squash2)))
				why = "a squash vector out of range";
			if (!why && dir != 0.0f && std::fabs(dir - 1.0f) > 1e-3f)
				why = "a direction that is not a unit vector";
			const float tol = 1e-3f;
			if (!why && (std::fabs(m.rvec.dot(m.rvec) - 1.0f) > tol || std::fabs(m.uvec.dot(m.uvec) - 1.0f) > tol ||
				     std::fabs(m.fvec.dot(m.fvec) - 1.0f) > tol || std::fabs(m.rvec.dot(m.uvec)) > tol ||
				     std::fabs(m.rvec.dot(m.fvec)) > tol || std::fabs(m.uvec.dot(m.fvec)) > tol))
				why = "an orientation that is not orthonormal";
		}
	}
	if (!why)
		return true;
	console_printf("Carve event from the %s dropped: %s\n", source, why);
	return false;
}

// ---- Packets ----

void delvex_write_boolean(NetWriter &out, const DelvexEvent &ev)
{
	out.i32(ev.shape);
	write_vec(out, ev.position);
	write_orient(out, ev.orientation);
	out.u32(ev.flags);
	out.f32(ev.scale);
	write_vec(out, ev.direction);
	out.i32(ev.room);
	write_vec(out, ev.squash1);
	write_vec(out, ev.squash2);
}

bool delvex_read_boolean(NetReader &in, DelvexEvent *ev)
{
	ev->shape = in.i32();
	ev->position = read_vec(in);
	ev->orientation = read_orient(in);
	ev->flags = in.u32();
	ev->scale = in.f32();
	ev->direction = read_vec(in);
	ev->room = in.i32();
	ev->squash1 = read_vec(in);
	ev->squash2 = read_vec(in);
	return in.ok() && in.left() == 0;
}

void delvex_write_pregame_boolean(NetWriter &out, const DelvexEvent &ev)
{
	write_vec(out, ev.position);
	write_orient(out, ev.orientation);
	out.i32(ev.shape);
	out.f32(ev.scale);
	write_vec(out, ev.direction);
	out.i32(ev.room);
	write_vec(out, ev.squash1);
	write_vec(out, ev.squash2);
}

bool delvex_read_pregame_boolean(NetReader &in, DelvexEvent *ev)
{
	*ev = DelvexEvent{};
	ev->flags = DELVEX_QUIET;
	ev->position = read_vec(in);
	ev->orientation = read_orient(in);
	ev->shape = in.i32();
	ev->scale = in.f32();
	ev->direction = read_vec(in);
	ev->room = in.i32();
	ev->squash1 = read_vec(in);
	ev->squash2 = read_vec(in);
	return in.ok() && in.left() == 0;
}

void delvex_handle_boolean(NetReader &in, const NetAddress &, Player *)
{
	DelvexEvent ev;
	if (!delvex_read_boolean(in, &ev)) {
		console_printf("Carve event from the server dropped: a payload of %d bytes\n", in.size());
		return;
	}
	if (!delvex_event_is_valid(ev, "server"))
		return;
	if (!game_settings.dedicated)
		delvex_debris_create(ev.position, ev.scale * shape_radius(ev.shape), ev.direction,
				     delvex_texture_for(ev.flags), nullptr);
	queue_event(ev, -1, true);
}

void delvex_handle_pregame_boolean(NetReader &in, const NetAddress &, Player *)
{
	DelvexEvent ev;
	if (!delvex_read_pregame_boolean(in, &ev)) {
		console_printf("Carve event from the server dropped: a payload of %d bytes\n", in.size());
		return;
	}
	if (!delvex_event_is_valid(ev, "server"))
		return;
	// The payload has no flags: the ice of new faces comes from the geo
	// regions at the position, as when the server made the crater.
	DelvexEvent regions = ev;
	level_classify_geo_regions(ev.position, &regions, false);
	ev.flags |= regions.flags & DELVEX_ICE;
	multi_join_timer_start(8000);
	delvex_start_event(ev);
	while (delvex_do_carve()) {
	}
	psnet_receive_all();
}
