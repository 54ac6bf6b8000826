#include "gamesrc/entity/fire.h"

#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/object/obj_helpers.h"

namespace {
// The fixed table of records; a free one has no host.
constexpr int BURN_RECORDS = 8;
BurnRecord records[BURN_RECORDS];
} // namespace

void fire_init() {}

void fire_level_reset()
{
	for (BurnRecord &r : records)
		r = BurnRecord{};
}
void fire_frame() {}

BurnRecord *fire_ignite(int entity_handle, int attacker_handle)
{
	Entity *e = entity_from_handle(entity_handle);
	if (!e)
		return nullptr;
	gameplay_trace("fire_ignite");
	if (e->burn)
		return static_cast<BurnRecord *>(e->burn);
	BurnRecord *r = nullptr;
	for (BurnRecord &free : records)
		if (free.host_handle == -1) {
			r = &free;
			break;
		}
	if (!r)
		return nullptr;
	r->host_handle = entity_handle;
	r->attacker_handle = attacker_handle;
	e->burn = r;
	return r;
}

void fire_release(BurnRecord *record, bool)
{
	if (!record)
		return;
	Object *host = obj_from_handle(record->host_handle);
	if (host && host->type == OBJ_TYPE_ENTITY && static_cast<Entity *>(host)->burn == record)
		static_cast<Entity *>(host)->burn = nullptr;
	else if (host && host->type == OBJ_TYPE_CORPSE && static_cast<Corpse *>(host)->burn == record)
		static_cast<Corpse *>(host)->burn = nullptr;
	*record = BurnRecord{};
}

void fire_move_to_corpse(BurnRecord *record, int corpse_handle)
{
	if (!record)
		return;
	Object *c = obj_from_handle(corpse_handle);
	if (!c || c->type != OBJ_TYPE_CORPSE) {
		fire_release(record, false);
		return;
	}
	if (Entity *e = entity_from_handle(record->host_handle); e && e->burn == record)
		e->burn = nullptr;
	record->host_handle = corpse_handle;
	record->on_corpse = 1;
	static_cast<Corpse *>(c)->burn = record;
}

int fire_get_attacker(const BurnRecord *record)
{
	return record ? record->attacker_handle : -1;
}
