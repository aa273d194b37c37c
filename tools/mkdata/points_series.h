#pragma once
// The default points series: "Rabbit Hill Cup", two rounds of two motos each, the first on Rabbit
// Hill and the second on Sand Ridge, against nine computer riders.
#include <string>

std::string rabbit_hill_cup_text();
bool write_points_series(const std::string& out_dir, std::string& problem);
