// The renderer's camera views: yaw and pitch, look-at, first person, and the key-frame camera
// with its files.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/math.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "render/scene.h"
#include "track/track_files.h"

// Rows are stored row-major, and the columns come out as right, up and back. For example, yaw 0
// and pitch 0 give {-1,0,0, 0,1,0, 0,0,-1}: right is -x, up is +y, back is -z, so the camera looks
// along +z.
void yaw_pitch_matrix(float yaw, float pitch, float m[9]) {
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const float rows[9] = {-cy, -sp * sy, -cp * sy, 0, cp, -sp, sy, -sp * cy, -cp * cy};
    std::memcpy(m, rows, sizeof rows);
}

void look_at_matrix(const float eye[3], const float target[3], float m[9]) {
    // If the eye and the target coincide, the camera looks along -z. If it looks straight up or
    // down, the cross product with world up vanishes and right falls back to +x.
    const Vec3 forward = normalize_or(Vec3{target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]},
                                      Vec3{0, 0, -1});
    const Vec3 right = normalize_or(cross(forward, Vec3{0, 1, 0}), Vec3{1, 0, 0});
    const Vec3 up = cross(right, forward);
    const Vec3 back = -forward;
    const Vec3 axes[3] = {right, up, back};
    // Each axis fills a column, not a row, to match the layout Camera documents.
    for (int c = 0; c < 3; ++c) {
        m[0 * 3 + c] = float(axes[c].x);
        m[1 * 3 + c] = float(axes[c].y);
        m[2 * 3 + c] = float(axes[c].z);
    }
}

// `r` is read with a row stride of 4 (3x4). The eye is the body's position plus the rotated local
// point. For example, height 0.5 gives local (0, 0.779, -0.797).
void first_person_camera(const double* p, const double* r, float height, float angle_degrees,
                         Camera& out) {
    // The eye moves from the chest (0) up to the helmet (1), in the rider body's coordinates.
    const Vec3 a{0, 0.5, -0.4}, b{0, 1.058383, -1.1933695};
    const Vec3 local = a + (b - a) * double(clamp01(height));
    const Vec3 eye = to_vec3(p) + rotate(r, local);
    out.position[0] = float(eye.x);
    out.position[1] = float(eye.y);
    out.position[2] = float(eye.z);
    const double angle = angle_degrees * kPi / 180, c = std::cos(angle), s = std::sin(angle);
    // The body's first column is kept as right. Its second and third columns are rotated about it
    // by the angle to give the pitched up and back axes.
    for (int row = 0; row < 3; ++row) {
        const double x = r[row * 4 + 0], y = r[row * 4 + 1], z = r[row * 4 + 2];
        out.matrix[row * 3 + 0] = float(x);
        out.matrix[row * 3 + 1] = float(y * c - z * s);
        out.matrix[row * 3 + 2] = float(y * s + z * c);
    }
}

// This is the half-angle quaternion of the same yaw and pitch; yaw 0 and pitch 0 give (0,0,0,1).
CameraKeyFrame key_frame_of(const float position[3], float yaw, float pitch, float fov, int tic) {
    CameraKeyFrame key;
    std::memcpy(key.position, position, sizeof key.position);
    const float cy = std::cos(yaw / 2), sy = std::sin(yaw / 2), cp = std::cos(pitch / 2),
                sp = std::sin(pitch / 2);
    key.quaternion[0] = cy * sp;
    key.quaternion[1] = sy * cp;
    key.quaternion[2] = -sy * sp;
    key.quaternion[3] = cy * cp;
    key.fov = fov;
    key.tic = tic;
    return key;
}

namespace {

// The cubic from x1 at u = 0 to x2 at u = 1 with the tangents the neighbours give.
double key_cubic(double x0, double x1, double x2, double x3, double t0, double t1, double t2, double t3,
                 double u) {
    // The neighbours' slopes are rescaled to this segment's tic span. A repeated end key makes the
    // tangent 0, so the curve eases there. With values 0, 10, 20, 30 at even tics, m1 = m2 = 10
    // and the cubic reduces to a straight line.
    const double m1 = t1 == t0 ? 0 : ((x2 - x1) + (x1 - x0) * (t2 - t1) / (t1 - t0)) / 2;
    const double m2 = t3 == t2 ? 0 : ((x2 - x1) + (x3 - x2) * (t2 - t1) / (t3 - t2)) / 2;
    return x1 + m1 * u + (3 * (x2 - x1) - 2 * m1 - m2) * u * u + (m1 + m2 + 2 * (x1 - x2)) * u * u * u;
}

void quaternion_camera(const double q[4], float m[9]) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                         2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                         2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    // Rows 0 and 2 are negated, so the identity quaternion gives diag(-1,1,-1), the same matrix
    // yaw_pitch_matrix makes at zero.
    for (int i = 0; i < 9; ++i) m[i] = float(i < 3 || i >= 6 ? -r[i] : r[i]);
}

}  // namespace

bool key_frame_camera(const std::vector<CameraKeyFrame>& keys, double tic, Camera& out) {
    if (keys.empty()) return false;
    size_t next = 0;
    while (next < keys.size() && !(double(keys[next].tic) > tic)) ++next;
    // Before the first key, or at or after the last, the camera holds that end key. A zero
    // quaternion is passed on unnormalised.
    if (next == 0 || next == keys.size()) {
        const CameraKeyFrame& end = keys[next == 0 ? 0 : keys.size() - 1];
        std::memcpy(out.position, end.position, sizeof out.position);
        const double q[4] = {end.quaternion[0], end.quaternion[1], end.quaternion[2], end.quaternion[3]};
        const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        const double unit[4] = {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
        quaternion_camera(n > 0 ? unit : q, out.matrix);
        out.fov = end.fov;
        return true;
    }
    const CameraKeyFrame& k1 = keys[next - 1];
    const CameraKeyFrame& k2 = keys[next];
    // At either end of the list the neighbour repeats the inner key, which zeroes that tangent in
    // key_cubic.
    const CameraKeyFrame& k0 = next >= 2 ? keys[next - 2] : k1;
    const CameraKeyFrame& k3 = next + 1 < keys.size() ? keys[next + 1] : k2;
    const double t0 = k0.tic, t1 = k1.tic, t2 = k2.tic, t3 = k3.tic;
    const double u = t2 == t1 ? 0 : clamp01((tic - t1) / (t2 - t1));
    for (int c = 0; c < 3; ++c)
        out.position[c] = float(key_cubic(k0.position[c], k1.position[c], k2.position[c], k3.position[c],
                                          t0, t1, t2, t3, u));
    // The shorter way round: each quaternion on the same side as k2's.
    auto aligned = [&](const CameraKeyFrame& k, double q[4]) {
        // q and -q are the same rotation. A negative dot product with k2 means flipping the sign
        // to avoid turning the long way.
        double d = 0;
        for (int c = 0; c < 4; ++c) d += double(k.quaternion[c]) * k2.quaternion[c];
        for (int c = 0; c < 4; ++c) q[c] = d < 0 ? -k.quaternion[c] : k.quaternion[c];
    };
    double q0[4], q1[4], q3[4], q[4];
    aligned(k0, q0);
    aligned(k1, q1);
    aligned(k3, q3);
    double n = 0;
    for (int c = 0; c < 4; ++c) {
        q[c] = key_cubic(q0[c], q1[c], k2.quaternion[c], q3[c], t0, t1, t2, t3, u);
        n += q[c] * q[c];
    }
    n = std::sqrt(n);
    // A cubic through unit quaternions need not be unit, so it is renormalised. If it collapses to
    // zero, the identity is used.
    if (n > 0)
        for (double& c : q) c /= n;
    else
        q[3] = 1;
    quaternion_camera(q, out.matrix);
    // Only the position and the rotation follow the cubic; the fov moves linearly between k1 and
    // k2.
    out.fov = float(k1.fov + (k2.fov - k1.fov) * u);
    return true;
}

bool read_key_frames(Stream* stream, std::vector<CameraKeyFrame>& keys) {
    keys.clear();
    if (!stream) return false;
    char line[1024];
    while (read_line(stream, line, sizeof line)) {
        CameraKeyFrame k;
        float* q = k.quaternion;
        if (sscanf(line, "%f %f %f %f %f %f %f %f %d", &k.position[0], &k.position[1], &k.position[2],
                   &q[0], &q[1], &q[2], &q[3], &k.fov, &k.tic) != 9)
            return false;
        bool finite = true;
        for (float v : {k.position[0], k.position[1], k.position[2], q[0], q[1], q[2], q[3], k.fov})
            finite = finite && std::isfinite(v);
        if (!finite) return false;
        // The fov is clamped to 1..179 degrees. Non-finite values have already rejected the line.
        k.fov = clamp(k.fov, 1.0f, 179.0f);
        // Kept in tic order, a later key of an equal tic after the earlier.
        auto at = keys.end();
        while (at != keys.begin() && (at - 1)->tic > k.tic) --at;
        keys.insert(at, k);
    }
    return true;
}

std::string key_frames_text(const std::vector<CameraKeyFrame>& keys) {
    std::string text;
    // Each line holds nine fields, in the order read_key_frames expects. The fov is written with
    // two decimals and the rest with four, so a save-and-load loop rounds them.
    for (const CameraKeyFrame& k : keys)
        append_format(text, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d\n", double(k.position[0]),
                      double(k.position[1]), double(k.position[2]), double(k.quaternion[0]),
                      double(k.quaternion[1]), double(k.quaternion[2]), double(k.quaternion[3]),
                      double(k.fov), k.tic);
    return text;
}

std::string key_file_name(const std::string& name) {
    size_t begin = 0, end = name.size();
    while (begin < end && isspace((unsigned char)name[begin])) ++begin;
    while (end > begin && isspace((unsigned char)name[end - 1])) --end;
    const std::string file = "@keycam/" + name.substr(begin, end - begin);
    // The result is empty when the trimmed name is empty, contains '/', or is not accepted by
    // is_plain_data_name. For example, "  lap one " becomes "@keycam/lap one".
    if (begin == end || name.find('/', begin) < end || !is_plain_data_name(file.c_str())) return "";
    return file;
}
