#pragma once
// The race's side of the ruts: which riders' wheels sample the ground, where their packets go,
// and the deformation update of each tic.
#include "track/deformation.h"
#include "track/terrain_contact.h"

struct RaceState;
struct Rider;

// One simulated rider's wheels sample the ground after the world step. Online only a rider
// with a gate position digs (a warming-up rider leaves the ground alone).
void sample_ruts(RaceState& race, Rider& rider, const WheelErosionInput& front,
                 const WheelErosionInput& rear);

// What a wheel's sampler reads after the world step: the tyre record of this tic's contacts and
// the force the ground's contact joint exerted on the wheel during the step.
WheelErosionInput wheel_erosion_input(const WheelContact& wheel);

// sample_ruts from the rider's own tyre records.
void sample_rider_ruts(RaceState& race, Rider& rider);

// Before the world step: the wheels' joint forces of the last step are forgotten, so a wheel
// without a ground joint this tic (touching only another rider, say) reports no force.
void clear_wheel_forces(RaceState& race);

// Offline a finished packet is queued at once and written to the demo being recorded, so the
// demo replays the same ruts. Online the network client delivers it to the server, which relays
// it to every copy of the race.
void send_erosion_packet(RaceState& race, const ErosionPacket& packet);

// The tic's deformation update: with the erosion setting above 0, apply the queue's share with
// rate = setting / 1024, holding back events near the local rider (the Human rider in the
// highest slot).
void update_ruts(RaceState& race);
