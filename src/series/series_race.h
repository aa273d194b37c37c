#pragma once
// What a points series records of a race: its riders in finishing order, from the final order
// once the results are final, else from the running order as it stands.
#include <vector>

#include "series/series.h"

struct RaceState;

// The player's rider places when the results are final; before that only once it has finished
// without a cut penalty (a race left early keeps the player last).
std::vector<SeriesFinisher> series_finish_order(RaceState& race);
