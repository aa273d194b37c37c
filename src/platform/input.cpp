#include "platform/input.h"

#include <cstddef>

namespace {

int ring_index(const EventQueue& queue, int i) { return (queue.head + i) % kEventQueueCapacity; }

}  // namespace

bool event_queue_push(EventQueue& queue, const InputEvent& event) {
    if (queue.count >= kEventQueueCapacity) return false;
    // Walk back from the newest event while it is stamped later than the new one, moving each
    // one place up; ties keep arrival order.
    int at = queue.count;
    while (at > 0 && queue.ring[size_t(ring_index(queue, at - 1))].stamp > event.stamp) {
        queue.ring[size_t(ring_index(queue, at))] = queue.ring[size_t(ring_index(queue, at - 1))];
        --at;
    }
    queue.ring[size_t(ring_index(queue, at))] = event;
    ++queue.count;
    return true;
}

bool event_queue_pop(EventQueue& queue, InputEvent* event) {
    if (queue.count == 0) return false;
    *event = queue.ring[size_t(queue.head)];
    queue.head = (queue.head + 1) % kEventQueueCapacity;
    --queue.count;
    return true;
}

bool event_queue_pop_until(EventQueue& queue, double time, InputEvent* event) {
    if (queue.count == 0 || queue.ring[size_t(queue.head)].stamp > time) return false;
    return event_queue_pop(queue, event);
}
