#include "render/log_labels.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/depth_sort.h"
#include "render/text.h"

void add_log_label(LogLabels& log, float x, float y, float z, const char* text) {
    // A place that is not a number could be neither sorted nor measured from.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    std::vector<LogLabel>& labels = log.labels;
    if (labels.size() == labels.capacity()) labels.reserve(std::max<size_t>(16, labels.capacity() * 2));
    LogLabel label;
    label.x = x;
    label.y = y;
    label.z = z;
    label.text.assign(text ? text : "", text ? strnlen(text, kLogLabelChars) : 0);
    labels.push_back(std::move(label));
}

void clear_log_labels(LogLabels& log) {
    log.labels.clear();
    log.order.clear();
}

float distance_to_last_log_label(const LogLabels& log, float x, float y, float z) {
    if (log.labels.empty()) return kNoLogLabelDistance;
    const LogLabel& last = log.labels.back();
    const double dx = double(x) - last.x, dy = double(y) - last.y, dz = double(z) - last.z;
    return float(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void order_log_labels(LogLabels& log, const float camera[3], const float matrix[9]) {
    const double z[3] = {matrix[2], matrix[5], matrix[8]};
    auto along = [&z](double x, double y, double zz) { return z[0] * x + z[1] * y + z[2] * zz; };
    // A label nearer than 2 ft (or behind the eye) would fill the view or show back to front.
    const int32_t nearest = depth_key(along(camera[0], camera[1], camera[2]) - 2);
    log.order.clear();
    for (size_t i = 0; i < log.labels.size(); ++i) {
        LogLabel& label = log.labels[i];
        label.sort_key = depth_key(along(label.x, label.y, label.z));
        if (label.sort_key < nearest) log.order.push_back(int(i));
    }
    radix_sort_by_key(log.order, log.scratch, [&log](int index) { return log.labels[size_t(index)].sort_key; });
}

namespace {

// The white box over the text with its pointer down to (0, 0), in text units: `width` wide and
// `lines` tall, from y = 1 up.
void draw_label_box(float width, float lines) {
    const float h = width / 2;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLE_FAN);
    glVertex3f(0, 1 + lines / 2, 0);
    glVertex3f(-h, lines + 1, 0);
    glVertex3f(-h, 1, 0);
    glVertex3f(-1, 1, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(h, 1, 0);
    glVertex3f(h, lines + 1, 0);
    glVertex3f(-h, lines + 1, 0);
    glEnd();
}

}  // namespace

void draw_log_labels(LogLabels& log, const float camera[3], const float matrix[9]) {
    order_log_labels(log, camera, matrix);
    if (log.order.empty()) return;
    const float z0 = matrix[2], z2 = matrix[8];
    // Turned about the vertical to face the camera; not normalised, so labels shrink as the
    // camera looks steeply down or up.
    const GLfloat face[16] = {z2, 0, -z0, 0, 0, 1, 0, 0, z0, 0, z2, 0, 0, 0, 0, 1};
    const bool culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    for (int index : log.order) {
        const LogLabel& label = log.labels[size_t(index)];
        const float width = text_width(label.text.c_str());
        const float lines = float(1 + std::count(label.text.begin(), label.text.end(), '\n'));
        glPushMatrix();
        glTranslatef(label.x, label.y, label.z);
        glMultMatrixf(face);
        glScalef(0.5f, 0.5f, 0.5f);
        draw_label_box(width, lines);
        // The first line fills the top of the box.
        glTranslatef(0, lines, 0);
        draw_text_centred(0, 0, 0, 1, -width, width, label.text.c_str());
        glPopMatrix();
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    if (culling) glEnable(GL_CULL_FACE);
}
