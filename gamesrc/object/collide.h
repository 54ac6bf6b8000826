#pragma once
// Collision queries of the object layer: segments against the level solid.
// (Least form until the object queries land: the static level only.)
#include <cstdint>

#include "g_solid/collide.h"

// Ray flags of the object layer's queries.
constexpr int RAY_FIRST_HIT = 0x01;       // any hit, not the nearest
constexpr int RAY_IGNORE_BIT6 = 0x02;     // ignore faces with attribute bit 6
constexpr int RAY_IGNORE_BIT7 = 0x04;     // ignore faces with attribute bit 7
constexpr int RAY_ALPHA_BIT6 = 0x08;      // bit 6 faces hit only where the texel alpha is 128 or more
constexpr int RAY_ALPHA_BIT7 = 0x10;      // the same for bit 7 faces
constexpr int RAY_IGNORE_BREAKABLE = 0x20; // ignore glass
constexpr int RAY_LIQUID = 0x40;          // include liquid surfaces
constexpr int RAY_INVISIBLE = 0x80;       // include faces with attribute bit 13

// The level-query flags of ray flags: bit 0 stays, bits 1-4 move up by 4, bit 5
// to bit 10, bits 6-7 to bits 12-13.
uint32_t collide_ray_flags(int ray_flags);
// The segment against the static level solid only (the candidate list when one
// is gathered); the result's fraction is set to 1 first. True when something
// was hit; false without a level.
bool collide_ray_level(const Vector3 &start, const Vector3 &end, int ray_flags, CollideResult *result);
