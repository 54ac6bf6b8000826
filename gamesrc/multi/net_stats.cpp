#include "gamesrc/multi/net_stats.h"

void NetStats::count(int bytes, bool out, int type)
{
	(out ? bytes_out_total : bytes_in_total) += bytes;
	if (type < 0 || type >= MULTI_PACKET_TYPES)
		return;
	(out ? bytes_out_by_type : bytes_in_by_type)[type] += bytes;
	(out ? packets_out_by_type : packets_in_by_type)[type]++;
	if (type == MULTI_PACKET_OBJ_UPDATE)
		(out ? obj_update_sent : obj_update_received)++;
}

void NetStats::count_refused(int type)
{
	if (type >= 0 && type < MULTI_PACKET_TYPES)
		refused_by_type[type]++;
}

void NetStats::reset()
{
	*this = NetStats{};
}
