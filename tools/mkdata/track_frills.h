#pragma once
// Rabbit Hill's track script ("frills.js") and the air horn it sounds as the gate drops.
#include <string>

bool write_rabbithill_frills(const std::string& dir, std::string& problem);
