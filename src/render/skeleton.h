#pragma once
// The rider as the drawing poses him: a copy of the seven bodies' places taken after the tics,
// the lean the drawing adds when the rider crouches over the bars, the nine-bone palette that
// skins the rider model (elbows and knees found by two-bone reaching, feet where the rider model
// put them) and the head turned toward where the rider goes. Plain arithmetic: no GL, and the
// physics bodies are never written.
#include "bike/bike_def.h"
#include "core/math.h"
#include "render/models.h"

inline constexpr int kFigureBodies = 7;  // frame, front and rear wheel, upper and lower fork, swingarm, rider
inline constexpr int kSkeletonBones = 9;

// One body's place: its position and its axes in the world (the columns of its rotation).
struct FigureBody {
    Vec3 position;
    Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Where a point given in the body's own coordinates is in the world.
inline Vec3 body_point(const FigureBody& body, Vec3 local) {
    return body.position + body.axes[0] * local.x + body.axes[1] * local.y + body.axes[2] * local.z;
}

// Everything drawing needs to know about one rider this frame.
struct RiderFigure {
    int bike = 0;  // index into the bike table: the pose points
    FigureBody bodies[kFigureBodies];
    Vec3 rider_velocity;  // the rider body's, for the head
    Vec3 feet[2];         // left, right, from the rider model's foot placement
    float leg_weights[2] = {0, 0};  // how far each foot is planted (0 on the peg)
    float throttle = 0;
    int down_tics = 0;  // 0 while riding
};

// The middle joint of a limb reaching from `root` toward `end` with bones of lengths a and b,
// bent toward `pole`. A target beyond 0.95 of the limb's reach is pointed at: the joint is placed
// as if the target were at that distance along the same line.
Vec3 two_bone_ik(Vec3 root, Vec3 end, double a, double b, Vec3 pole);

// While the rider crouches over the bars (his chest within 1.25 ft of the bars' line) he is
// drawn leaning further forward about his left hip. Changes the figure's rider body only.
void lean_for_drawing(RiderFigure& figure, const BikeDef& def);

// The nine-bone palette of the rider model for the figure as it stands.
BonePalette rider_skeleton(const RiderFigure& figure, const BikeDef& def);

// The head model's place: at the rider body's head point, looking where the rider goes within
// what a neck allows.
FigureBody head_pose(const RiderFigure& figure, const BikeDef& def);
