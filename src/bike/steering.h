#pragma once
// The steering model: the steer input and the stability assists become one torque about the
// steering axis, on the front wheel and (opposite) on the frame. Signs are those of
// bike/rider_model.h: a positive torque turns the handlebars left.
//
// The normal model adds to the steer torque a roll damper and a leveling term that steer into
// the lean (with more damping after a landing and at low speed, and a hard damper past the roll
// limit), a lean-rate mode in which steer asks for a lean, and a guard that stops the front tyre
// from being turned far across its direction of travel. Arcade steering instead holds the lean
// the steer asks for with a motor on the frame and steers the bars to match.
#include "bike/rider.h"

struct RiderScene;

// The steering for one tic: the normal model, or arcade steering when the arcade flag is on.
// Nothing while the rider is down.
void steering_tic(const RiderScene& scene, Rider& rider);

// The front wheel's path against its line in the steering's frame, positive sliding to the left;
// 0 below 1 ft/s (the computer riders catch a slide with it too).
double front_slip_angle(const Rider& rider);

// Damps the front wheel's turning (everything but its spin) against the frame.
void steering_damping(Rider& rider);
