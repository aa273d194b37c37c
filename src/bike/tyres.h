#pragma once
// The tyres' contact records. A simulated rider's records are filled every tic by its tyre
// contacts with the ground (bike/rider_contacts.h); a posed rider has no contact joints, so its
// records are brought up to date here by the cheaper probe, for the roost, the scripts and the
// HUD. The drivetrain, the assists and the roost read both the same way.
#include <cstdint>

struct Rider;
struct HeightField;

// Probes both wheels of a rider that is not simulated against the ground, at most once per tic:
// a wheel that touches gets its contact point, normal, depth and the tyre's velocity there; one
// that does not gets depth 0. Simulated riders keep the records their contacts made.
void probe_wheels(Rider& rider, const HeightField& ground, int32_t tic);
