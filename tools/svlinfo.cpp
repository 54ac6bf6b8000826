// Prints a save file: its header, the player record and each stored level's
// section counts, or the check that refuses it (exit 1). Without the game's
// tables the entity and item classes a save names are checked against the
// most classes a table can hold.
//
//   svlinfo FILE.svl
#include <cstdio>
#include <memory>
#include <string>

#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "ksdk/os/byteorder.h"
#include "gamesrc/save_restore/sr.h"

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: svlinfo FILE.svl\n");
		return 2;
	}
	num_entity_classes = MAX_ENTITY_CLASSES;
	num_item_classes = ITEM_MAX_CLASSES;
	auto img = std::make_unique<SaveImage>();
	std::string reason;
	if (!sr_load_save_file(argv[1], img.get(), &reason)) {
		printf("%s: refused: %s\n", argv[1], reason.c_str());
		return 1;
	}
	const SaveHeader &h = img->header;
	printf("header: version 0x%x, %d level(s), current %d \"%s\" (%s)\n", h.version, h.level_count, h.current_index,
	       h.level_names[h.current_index], h.display_name);
	printf("  play time %.2f s, countdown %.2f s, music \"%s\"\n", h.play_time, h.countdown, h.music);
	printf("  message log: %d entries, newest %d, %d lines\n", h.msglog_count, h.msglog_newest, h.msglog_lines);
	const PlayerSaveRecord &p = h.player;
	printf("player: \"%s\", entity uid %d, class %d, vehicle uid %d, difficulty %d, items 0x%08x, flags 0x%02x\n",
	       p.name, p.entity_uid, p.entity_class, p.vehicle_uid, p.difficulty, p.item_bits, p.flags);
	for (int i = 0; i < h.level_count; i++) {
		const SaveLevelBlock &b = img->blocks[i];
		printf("block %d: \"%s\", level time %.2f s, box (%g %g %g)-(%g %g %g)\n", i, b.level_name, b.level_time,
		       b.box_min.x, b.box_min.y, b.box_min.z, b.box_max.x, b.box_max.y, b.box_max.z);
		printf("  events: goal_create %d, alarm_siren %d, when_dead %d, cyclic_timer %d, make_invulnerable %d, "
		       "delayed %d\n",
		       b.n_goal_create, b.n_alarm_siren, b.n_when_dead, b.n_cyclic_timer, b.n_make_invuln,
		       b.n_delayed_events);
		printf("  goals %d, deleted events %d, triggers %d\n", b.n_goals, b.n_deleted_events, b.n_triggers);
		printf("  bolts %d, entities %d (+%d uids), items %d, clutter %d, movers %d, push regions %d, decals %d\n",
		       b.n_bolts, b.n_entities, b.n_entity_uids, b.n_items, b.n_clutter, b.n_movers, b.n_push_regions,
		       b.n_decals);
		printf("  weapons %d, smears %d, corpses %d, craters %d, broken glass %d\n", b.n_weapons, b.n_smears,
		       b.n_corpses, b.n_craters, b.n_glass);
		// Each saved entity: uid, class, life, weapon in hand and AI mode.
		for (int k = 0; k < b.n_entities && k < SAVE_MAX_ENTITIES; k++) {
			const uint8_t *r = b.entities[k];
			printf("  entity uid %d, class %d, life %.3f, weapon %d, mode %d\n", (int)le::get32(r),
			       (int)le::get16(r + 62), le::get16(r + 8) / 8.0, (int)(int8_t)r[60], (int)r[293]);
		}
		for (int k = 0; k < b.n_goals; k++) {
			char name[17];
			snprintf(name, sizeof name, "%s", b.goals[k].name);
			printf("  goal \"%s\" = %d\n", name, b.goals[k].value);
		}
	}
	return 0;
}
