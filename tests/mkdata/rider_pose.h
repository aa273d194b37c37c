#pragma once
// The rider posed on a bike standing still and upright, as the game's skeleton places it, for
// tests that look at the skinned rider: the rider body unturned at the table's rider centre,
// hands on the grips, feet on the pegs.
#include "bike/bike_def.h"
#include "render/models.h"

BonePalette pose_rider(const BikeDef& d);
// The head's rotation for a rider at rest (a GL matrix, columns x, y, z of the head's axes).
void head_rotation(float m[16]);
