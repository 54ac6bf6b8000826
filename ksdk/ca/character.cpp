/*
 * Keeps the fixed table of loaded characters and fills, searches and empties its slots. Loading
 * runs from character_load through character_load_mesh to read_character_file, which walks the
 * chunks of one file and hands the bones to read_skeleton; skin_fits then checks the skin against
 * that skeleton before the tags are made. A slot is marked CHARACTER_IN_USE after all of this has
 * succeeded, and a failed load empties it again. Animations are registered later as indices into a
 * pool that characters share, so a release searches the other slots before giving a pool entry
 * back. Instances point at their slot and must be destroyed first.
 */
#include "ksdk/ca/character.h"
#include "ksdk/os/kstring.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ksdk/ca/anim.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "platform/plat_exit.h"

namespace {

BaseCharacter slots[MAX_BASE_CHARACTERS];


// Drops every pointer without freeing it, so the skin and the pool entries must have been released
// before. The root goes to -1 because 0 is a valid bone.
void clear(BaseCharacter *c)
{
	*c = BaseCharacter{};
	c->root_bone = -1;
}

// Reads the skeleton; false (with a message) when it is not a tree of at most
// 50 bones.
bool read_skeleton(FileHandle *f, BaseCharacter *c, int n)
{
	// Checked before the loop, which writes straight into the fixed bones array.
	if (n > CHARACTER_MAX_BONES) {
		console_printf("Character %s has %d bones; at most %d are allowed.\n", c->name, n, CHARACTER_MAX_BONES);
		return false;
	}
	for (int i = 0; i < n; i++) {
		CharacterBone &b = c->bones[i];
		// One byte longer than the field and zeroed, so bytes the read does not fill stay 0.
		char name[CHARACTER_BONE_NAME_SIZE + 1] = {};
		file_read(f, name, CHARACTER_BONE_NAME_SIZE);
		// Stored in lower case, which character_find_bone_by_substring depends on. The cast
		// matters: tolower is undefined for a negative char.
		for (int k = 0; k < CHARACTER_BONE_NAME_SIZE; k++)
			b.name[k] = char(std::tolower((unsigned char)name[k]));
		// A name that fills all 24 bytes loses its last character to the terminator.
		b.name[CHARACTER_BONE_NAME_SIZE - 1] = 0;
		Quaternion q;
		file_read_quaternion(f, &q, 0, quat_identity);
		// A zero rotation has no direction to normalise: the identity.
		if (!(quat_dot(q, q) > 0.0f))
			q = quat_identity;
		q.normalize();
		Vector3 pos;
		file_read_vector(f, &pos, 0, vec_zero);
		b.base.set_from_quat(q, pos);
		b.parent = file_read_int(f, 0, -1);
		// A parent may come later in the file than its child, so only the range can be checked
		// here; cycles are looked for once all bones are read.
		if (b.parent < -1 || b.parent >= n) {
			console_printf("Character %s: bone %d has no parent %d.\n", c->name, i, b.parent);
			return false;
		}
		if (b.parent == -1)
			c->root_bone = i;
	}
	if (file_error(f))
		return false;
	// Depths by walking up; a walk longer than the skeleton is a cycle.
	int depth[CHARACTER_MAX_BONES];
	int deepest = 0;
	// With n bones a valid walk takes at most n - 1 steps. Parents {1, -1, 1, 0} give the depths
	// 1, 0, 1, 2; a bone that is its own parent never reaches -1 and is caught by the count.
	for (int i = 0; i < n; i++) {
		int d = 0;
		for (int p = c->bones[i].parent; p >= 0; p = c->bones[p].parent) {
			if (++d > n) {
				console_printf("Character %s: the bones' parents form a cycle.\n", c->name);
				return false;
			}
		}
		depth[i] = d;
		if (d > deepest)
			deepest = d;
	}
	int placed = 0;
	// Collecting the bones depth by depth puts each parent before its children: the depths 1, 0,
	// 1, 2 give the order 1, 0, 2, 3.
	for (int d = 0; d <= deepest; d++)
		for (int i = 0; i < n; i++)
			if (depth[i] == d)
				c->bone_order[placed++] = uint8_t(i);
	// Set last, so a refused skeleton leaves the count at 0.
	c->bone_count = n;
	return true;
}

// What the skin asks of the skeleton and the scratch arrays.
bool skin_fits(const BaseCharacter *c)
{
	// A character without a skin or without detail levels has nothing to check.
	const Submesh *s = c->skin_submesh;
	if (!s || !s->detail)
		return true;
	for (int l = 0; l < s->detail->level_count; l++) {
		const MeshDetailLevel &level = *s->detail->levels[l];
		for (int i = 0; i < level.batch_count; i++) {
			const MeshBatch &b = level.batches[i];
			if (b.vertex_count > CHARACTER_MAX_BATCH_VERTICES) {
				console_printf("Character %s: a skin batch has %d vertices; at most %d are allowed.\n",
					       c->name, b.vertex_count, CHARACTER_MAX_BATCH_VERTICES);
				return false;
			}
			if (!b.weights)
				continue;
			// A vertex's weights end at the first zero, so the bone indices after it are not
			// looked at. Without a skeleton the count is 0 and any weighted vertex is refused.
			for (int v = 0; v < b.vertex_count; v++)
				for (int k = 0; k < 4 && b.weights[v].weight[k]; k++)
					if (b.weights[v].bone[k] >= c->bone_count) {
						console_printf("Character %s: a skin vertex names bone %d of %d.\n", c->name,
							       b.weights[v].bone[k], c->bone_count);
						return false;
					}
		}
	}
	return true;
}

bool read_character_file(BaseCharacter *c, const char *file_name)
{
	FileHandle f;
	if (file_open(&f, file_name, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) != 0)
		return false;
	StaticMesh *skin = new StaticMesh;
	// Stored before anything is read, so that character_release in character_load frees the skin
	// when a later step fails.
	c->skin = skin;
	std::memcpy(skin->name, file_name, sizeof skin->name);
	MeshLoadContext ctx;
	if (!mesh_read_header(&f, skin, &ctx, MESH_MAGIC_CHARACTER_FILE))
		return false;
	bool ok = true;
	while (ok && mesh_bytes_left(&f, &ctx) > 0) {
		const uint32_t id = file_read_uint(&f, 0, 0);
		const int size = file_read_int(&f, 0, 0);
		if (file_error(&f))
			return false;
		if (id == MESH_CHUNK_END)
			break;
		switch (id) {
		case MESH_CHUNK_SUBMESH:
			// The skin: every such chunk is read into the first submesh.
			if (skin->submesh_count < 1)
				return false;
			// A further submesh chunk replaces the earlier one, whose data has to be freed before
			// the entry is overwritten.
			if (skin->submeshes_read) {
				mesh_free_submesh(&skin->submeshes[0]);
				skin->submeshes[0] = Submesh();
				skin->entries[0] = SubmeshEntry();
			}
			skin->submeshes_read = 1;
			ok = mesh_read_submesh_entry(&f, &ctx, &skin->entries[0], &skin->submeshes[0]);
			break;
		case MESH_CHUNK_PROP_POINT:
			// A file with more prop points than its header announced is refused instead of written
			// past the count.
			ok = skin->prop_points_read < skin->prop_point_count &&
			     mesh_read_prop_point(&f, &skin->prop_points[skin->prop_points_read++]);
			break;
		case MESH_CHUNK_DUMMIES:
		case CHARACTER_CHUNK_WAIT:
			// Only the header: what follows is read as chunks.
			break;
		case CHARACTER_CHUNK_BONES: {
			const int n = file_read_int(&f, 0, 0);
			// The first chunk with a positive count supplies the skeleton. Any other is stepped
			// over: its size includes the 4 byte count already read, so size - 4 bytes remain.
			if (c->bone_count == 0 && n > 0)
				ok = read_skeleton(&f, c, n);
			else
				ok = size >= 4 && size - 4 <= mesh_bytes_left(&f, &ctx) && file_seek(&f, size - 4, 1) == 0;
			break;
		}
		default:
			// Unknown chunks are skipped by their size. A negative size would move the file
			// backwards, and one beyond the remaining bytes means a malformed file.
			ok = size >= 0 && size <= mesh_bytes_left(&f, &ctx) && file_seek(&f, size, 1) == 0;
			break;
		}
	}
	// The close comes first in the condition so that it also runs when a chunk failed.
	if (file_close(&f) != 0 || !ok)
		return false;
	skin->submesh_count = skin->submeshes_read ? 1 : 0;
	c->skin_submesh = skin->submeshes_read ? &skin->submeshes[0] : nullptr;
	return true;
}

// Reads the skin and the skeleton, and makes the tags.
bool character_load_mesh(BaseCharacter *c)
{
	char file_name[CHARACTER_NAME_SIZE];
	const char *dot = std::strrchr(c->name, '.');
	const size_t base = dot ? size_t(dot - c->name) : std::strlen(c->name);
	// The new name needs base + 5 bytes with its terminator, so the longest stem that fits in 68
	// is 63 characters. "hero.max" and "hero" both become "hero.k3c".
	if (base + 4 >= sizeof file_name)
		return false;
	std::memcpy(file_name, c->name, base);
	std::memcpy(file_name + base, ".k3c", 5);
	if (!read_character_file(c, file_name) || !skin_fits(c))
		return false;
	c->skin_mesh_count = 1;
	const StaticMesh *skin = c->skin;
	if (skin->dummy_count + skin->prop_point_count > CHARACTER_MAX_TAGS) {
		console_printf("Character %s has %d tags; at most %d are allowed.\n", c->name,
			       skin->dummy_count + skin->prop_point_count, CHARACTER_MAX_TAGS);
		return false;
	}
	for (int i = 0; i < skin->dummy_count; i++) {
		CharacterTag &t = c->tags[c->tag_count++];
		// The tag borrows the string inside the skin, so tags must not outlive it;
		// character_release frees the skin and clears the tags together.
		t.name = skin->dummies[i].name;
		t.transform.set_from_quat(skin->dummies[i].orient, skin->dummies[i].pos);
		// Node 0, the first bone when there is a skeleton.
		t.parent = 0;
	}
	for (int i = 0; i < skin->prop_point_count; i++) {
		CharacterTag &t = c->tags[c->tag_count++];
		t.name = skin->prop_points[i].name;
		// Prop points contribute a position only, so their tag is not rotated.
		t.transform = Matrix43(skin->prop_points[i].pos, mat_identity);
		t.parent = 0;
	}
	c->flags |= CHARACTER_SKIN_LOADED;
	return true;
}

const MeshDetailLevel *skin_level0(const BaseCharacter *c)
{
	const Submesh *s = c->skin_submesh;
	if (!s || !s->detail || s->detail->level_count <= 0)
		return nullptr;
	return s->detail->levels[0];
}

} // namespace

void character_system_init(int)
{
	// Characters left from an earlier start are released before the slots are cleared, since
	// clearing alone would lose their skins.
	character_release_all();
	for (BaseCharacter &c : slots)
		clear(&c);
	anim_pool_init();
	charinst_free_all();
	plat_atexit(character_system_shutdown);
}

void character_system_shutdown()
{
	// Instances go first: stopping their animations looks up pool slots in the character.
	// Characters go before the pool because their release still hands entries back to it.
	charinst_free_all();
	character_release_all();
	anim_pool_free_all();
}

BaseCharacter *character_load_from_charanim(const char *name, int table_flag)
{
	for (BaseCharacter &c : slots) {
		if ((c.flags & CHARACTER_IN_USE) && cstr_equal_nocase(c.name, name)) {
			// Finding the character already loaded adds the flag but never removes it.
			if (table_flag == 1)
				c.flags |= CHARACTER_FROM_TABLE;
			return &c;
		}
	}
	BaseCharacter *c = character_load(name);
	if (!c) {
		char text[200];
		std::snprintf(text, sizeof text, "Couldn't load character %s in charanim.tbl file.", name);
		// The code below uses c, so it relies on this call not returning.
		console_fatal_error(__FILE__, __LINE__, text);
	}
	if (table_flag == 1)
		c->flags |= CHARACTER_FROM_TABLE;
	return c;
}

BaseCharacter *character_load(const char *name)
{
	for (BaseCharacter &c : slots) {
		if (c.flags & CHARACTER_IN_USE)
			continue;
		// Frees what an interrupted load may have left in the slot, such as a skin.
		character_release(&c);
		if (!name || std::strlen(name) >= size_t(CHARACTER_NAME_SIZE))
			return nullptr;
		std::snprintf(c.name, sizeof c.name, "%s", name);
		if (!character_load_mesh(&c)) {
			character_release(&c);
			return nullptr;
		}
		// Set last, so lookups by name never find a character that is half loaded.
		c.flags |= CHARACTER_IN_USE;
		return &c;
	}
	char text[240];
	std::snprintf(text, sizeof text,
		      "Error loading character %s.  No more base character room.\nPlease up the constance "
		      "MAX_BASE_CHARACTERS.",
		      name ? name : "");
	console_fatal_error(__FILE__, __LINE__, text);
}

int character_is_loaded(const char *name)
{
	if (!name)
		return 0;
	char stem[CHARACTER_NAME_SIZE];
	// Cuts at the last dot, so "hero.k3c" is compared as "hero" with the names the slots were
	// loaded under.
	const char *dot = std::strrchr(name, '.');
	const int base = dot ? int(dot - name) : int(std::strlen(name));
	std::snprintf(stem, sizeof stem, "%.*s", base, name);
	for (const BaseCharacter &c : slots)
		if ((c.flags & CHARACTER_IN_USE) && cstr_equal_nocase(c.name, stem))
			return 1;
	return 0;
}

int character_add_animation(BaseCharacter *c, const char *anim_name, int kind, int)
{
	const int slot = anim_add_use(anim_name);
	if (slot < 0)
		console_fatal_error(__FILE__, __LINE__, "Couldn't load skeleton!\n");
	// The kind is part of the match: one animation used both as a state and as an action gets two
	// entries with the same pool slot.
	for (int i = 0; i < c->anim_count; i++)
		if (c->anims[i] == slot && c->anim_kinds[i] == kind)
			return i;
	if (c->anim_count >= CHARACTER_MAX_ANIMS) {
		console_printf("Character %s: no room for animation %s (at most %d).\n", c->name, anim_name,
			       CHARACTER_MAX_ANIMS);
		return -1;
	}
	const int index = c->anim_count++;
	c->anims[index] = slot;
	c->anim_kinds[index] = uint8_t(kind);
	anim_load(anim_name);
	return index;
}

// Triggers are stored in the pool animation, so every character using that animation sees them.
void character_add_anim_trigger(BaseCharacter *c, int anim, const char *name, float frames)
{
	if (!c || anim < 0 || anim >= c->anim_count || !name)
		return;
	if (std::strlen(name) >= size_t(ANIM_TRIGGER_NAME_SIZE)) {
		console_printf("Trigger name %s is longer than %d characters.\n", name, ANIM_TRIGGER_NAME_SIZE - 1);
		return;
	}
	SkeletalAnim *a = anim_get(c->anims[anim]);
	// All triggers are searched for the name before a free one is taken, so the name is not added
	// twice.
	for (const AnimTrigger &t : a->triggers)
		if (t.name[0] && std::strcmp(t.name, name) == 0)
			return;
	for (AnimTrigger &t : a->triggers) {
		if (!t.name[0]) {
			std::snprintf(t.name, sizeof t.name, "%s", name);
			// Fractions of a tick are cut off; frame 7.5 becomes 1200 ticks.
			t.time = int(frames * float(CHARACTER_TICKS_PER_FRAME));
			return;
		}
	}
}

int character_find_node(const BaseCharacter *c, const char *name)
{
	// The reserved mesh dummies have no names: they match nothing.
	if (!c || !name || !name[0])
		return -1;
	for (int i = 0; i < c->bone_count; i++)
		if (cstr_equal_nocase(c->bones[i].name, name))
			return i;
	for (int i = 0; i < c->tag_count; i++)
		if (c->tags[i].name && cstr_equal_nocase(c->tags[i].name, name))
			return c->bone_count + i;
	if (const MeshDetailLevel *l = skin_level0(c)) {
		const int d = mesh_detail_find_dummy(l, name);
		// With 20 bones and 5 tags, dummy 2 is node 27.
		if (d >= 0)
			return c->bone_count + c->tag_count + d;
	}
	return -1;
}

// Bone names were lowered on loading, so text with a capital letter finds nothing. An empty text
// matches the first bone.
int character_find_bone_by_substring(const BaseCharacter *c, const char *text)
{
	if (!c || !text)
		return -1;
	for (int i = 0; i < c->bone_count; i++)
		if (std::strstr(c->bones[i].name, text))
			return i;
	return -1;
}

int character_node_count(const BaseCharacter *c)
{
	const MeshDetailLevel *l = skin_level0(c);
	return c->bone_count + c->tag_count + (l ? l->dummy_count : 0);
}

void character_unload(BaseCharacter *c)
{
	character_release(c);
}

// Frees the skin, gives back the animations no other character uses and makes the slot free again
// by clearing its flags.
void character_release(BaseCharacter *c)
{
	if (!c)
		return;
	mesh_free(c->skin);
	c->skin = nullptr;
	for (int i = 0; i < c->anim_count; i++) {
		const int slot = c->anims[i];
		bool later = false;
		// Handles each pool slot once, at its last place in the list: for {4, 7, 4} the first 4 is
		// passed over, then 7 and 4 are dealt with.
		for (int k = i + 1; k < c->anim_count && !later; k++)
			later = c->anims[k] == slot;
		if (later)
			continue;
		bool shared = false;
		// When all characters are released in turn, a shared animation goes with the last of them.
		for (const BaseCharacter &other : slots) {
			if (&other == c || !(other.flags & CHARACTER_IN_USE))
				continue;
			for (int k = 0; k < other.anim_count && !shared; k++)
				shared = other.anims[k] == slot;
		}
		if (!shared)
			anim_release(slot, true);
	}
	clear(c);
}

void character_release_all()
{
	// A slot whose load ended the program midway holds a skin too.
	for (BaseCharacter &c : slots)
		if ((c.flags & CHARACTER_IN_USE) || c.skin)
			character_release(&c);
}

void character_mark_used(BaseCharacter *c)
{
	if (c)
		c->flags |= CHARACTER_RESIDENT;
}

void character_mark_all_resident()
{
	for (BaseCharacter &c : slots)
		if (c.flags & CHARACTER_IN_USE)
			c.flags |= CHARACTER_RESIDENT;
}

// Survivors keep their mark, so they also stay at the next call unless the flag is cleared
// elsewhere.
void character_free_nonresident()
{
	for (BaseCharacter &c : slots)
		if ((c.flags & CHARACTER_IN_USE) && !(c.flags & CHARACTER_RESIDENT))
			character_release(&c);
}
