/*
 * Mixes signed 8-bit channels into 32-bit accumulators, one per output side, and turns them into
 * 16-bit samples. Channels live in a vector at handle − 1, with freed handles reused; each playing
 * channel has a half per side (only the left in mono), linked into a list chosen by its level and
 * side. mixer_mix walks those lists from the loudest level down, mixing up to max_halves halves
 * and only advancing the rest, then keeps each right half in step with its left and removes
 * finished channels. Level changes and restarts wait for a zero crossing; mixer_init must run
 * first, and mixer_output_s16 reads what the last mixer_mix left.
 */
#include "sound/mixer.h"

#include <algorithm>
#include <cstring>

namespace {

// Positions and steps are fixed point with 31 fraction bits: a step of 2^31 is one source sample
// per output sample, 2^30 half of one.
constexpr int kFractionBits = 31;

MixerChannel* channel_of(Mixer& mixer, int handle) {
    // Handles are 1-based, so 0 is never valid; a freed slot has in_use false and also gives null.
    if (handle < 1 || handle > int(mixer.channels.size())) return nullptr;
    MixerChannel& c = mixer.channels[size_t(handle - 1)];
    return c.in_use ? &c : nullptr;
}

const MixerChannel* channel_of(const Mixer& mixer, int handle) {
    return channel_of(const_cast<Mixer&>(mixer), handle);
}

int sides(const Mixer& mixer) { return mixer.stereo ? 2 : 1; }

void unlink_half(Mixer& mixer, int index, int side) {
    MixerHalf& h = mixer.channels[size_t(index)].halves[size_t(side)];
    // The list is found from h.level, so a half must be unlinked while its level is still the one
    // it was linked with; relevel keeps that order.
    if (h.prev >= 0)
        mixer.channels[size_t(h.prev)].halves[size_t(side)].next = h.next;
    else if (mixer.heads[size_t(h.level)][size_t(side)] == index)
        mixer.heads[size_t(h.level)][size_t(side)] = h.next;
    if (h.next >= 0) mixer.channels[size_t(h.next)].halves[size_t(side)].prev = h.prev;
    h.prev = h.next = -1;
}

// Newest first.
void link_half(Mixer& mixer, int index, int side) {
    MixerHalf& h = mixer.channels[size_t(index)].halves[size_t(side)];
    int& head = mixer.heads[size_t(h.level)][size_t(side)];
    // New halves go in front, so within a level the latest played are reached first and take the
    // max_halves budget first.
    h.prev = -1;
    h.next = head;
    if (head >= 0) mixer.channels[size_t(head)].halves[size_t(side)].prev = index;
    head = index;
}

int half_level(const MixerChannel& c, int side) {
    // The left weight falls and the right rises as pan grows; weight times volume, shifted down 26
    // bits, is the level, the level_table row used.
    const int64_t weight = side == MixLeft ? int64_t(kMaxPan - c.pan) : int64_t(c.pan + 32768);
    return int((weight * c.volume) >> 26);
}

// A new volume or pan moves a playing channel's halves to their new lists.
void relevel(Mixer& mixer, int index) {
    MixerChannel& c = mixer.channels[size_t(index)];
    for (int side = 0; side < sides(mixer); ++side) {
        // Unlinked at the old level and relinked at the new one. A stopped channel also takes the
        // new level as last_level, so it has no pending change when played.
        if (c.playing) unlink_half(mixer, index, side);
        c.halves[size_t(side)].level = half_level(c, side);
        if (c.playing)
            link_half(mixer, index, side);
        else
            c.halves[size_t(side)].last_level = c.halves[size_t(side)].level;
    }
}

void take_out(Mixer& mixer, int index) {
    MixerChannel& c = mixer.channels[size_t(index)];
    if (!c.playing) return;
    for (int side = 0; side < sides(mixer); ++side) unlink_half(mixer, index, side);
    c.playing = false;
}

uint64_t step_for(int rate, int output_rate) {
    // The rate is read as unsigned 32-bit before the shift, so the result fits in 64 bits.
    // Example: 22050 on a 22050 Hz mixer gives 2^31, 11025 gives 2^30.
    return (uint64_t(uint32_t(rate)) << kFractionBits) / uint64_t(output_rate);
}

// Past the end: a looping channel wraps, any other is finished. True while it goes on.
bool wrap_or_finish(MixerChannel& c, MixerHalf& h, uint64_t end) {
    if (h.position < end) return true;
    if (c.looping) {
        // Modulo, not subtraction, brings a step that crosses the end several times back inside.
        h.position %= end;
        return true;
    }
    // A finished channel stays in the lists until the end of mixer_mix.
    c.finished = true;
    return false;
}

bool negative(int8_t s) { return s < 0; }

// Mixes (or, when `audible` is false, only advances) one half by `count` output samples.
void mix_half(Mixer& mixer, MixerChannel& c, MixerHalf& h, int side, int count, bool audible) {
    const int8_t* data = c.data->data();
    const uint64_t end = uint64_t(c.data->size()) << kFractionBits;
    const uint64_t step = c.step;
    bool pending = h.restart || h.level != h.last_level;
    if (!audible) {
        // A silent half takes a pending restart or level at once, since there is no click to hide,
        // and advances the whole batch in one step.
        if (h.restart) h.position = 0;
        h.restart = false;
        h.last_level = h.level;
        h.position += step * uint64_t(count);
        wrap_or_finish(c, h, end);
        return;
    }
    int32_t* acc = mixer.accumulators[size_t(side)].data();
    int i = 0;
    if (pending) {
        // The old level until the data crosses (or touches) zero, then the new one; a restart
        // jumps to the start at that moment.
        const bool start_negative = negative(data[h.position >> kFractionBits]);
        const int16_t* old_table = mixer.level_table[size_t(h.last_level)].data();
        while (i < count) {
            const int8_t s = data[h.position >> kFractionBits];
            if (s == 0 || negative(s) != start_negative) {
                pending = false;
                if (h.restart) h.position = 0;
                h.restart = false;
                h.last_level = h.level;
                break;
            }
            acc[i++] += old_table[uint8_t(s)];
            h.position += step;
            if (!wrap_or_finish(c, h, end)) return;
        }
    }
    // No crossing in this batch: the old level played all of it, and the change waits for the next
    // mix.
    if (pending) return;
    const int16_t* table = mixer.level_table[size_t(h.level)].data();
    while (i < count) {
        // Samples until the end of the data, so the inner loop needs no check.
        const uint64_t left = end - h.position;
        // Worked: end at 100 samples, position 98.5, step 1 sample: 1.5 left rounds up to 2,
        // reading 98 and 99 and leaving 100.5, which a loop wraps to 0.5.
        const uint64_t until_end = (left + step - 1) / step;
        const int run = int(std::min<uint64_t>(uint64_t(count - i), until_end));
        uint64_t p = h.position;
        for (int k = 0; k < run; ++k) {
            acc[i + k] += table[uint8_t(data[p >> kFractionBits])];
            p += step;
        }
        h.position = p;
        i += run;
        if (!wrap_or_finish(c, h, end)) return;
    }
}

}  // namespace

void mixer_init(Mixer& mixer, int output_rate, bool stereo, int max_halves) {
    // The whole mixer is reset: channels, free handles and lists; heads of −1 mean empty lists.
    mixer = Mixer{};
    mixer.output_rate = std::max(1, output_rate);
    mixer.stereo = stereo;
    mixer.max_halves = std::max(0, max_halves);
    for (auto& h : mixer.heads) h = {-1, -1};
    // Each level scales by level / 32, truncated towards zero.
    for (int level = 0; level < kMixerLevels; ++level)
        for (int u = 0; u < 256; ++u) {
            // Rows are indexed by the sample's byte, and the casts turn that byte back into the
            // signed sample. Level 32 passes samples unchanged; at level 16, 100 becomes 50 and
            // −99 becomes −49 (truncation towards zero).
            const int s = int(int8_t(uint8_t(u)));
            mixer.level_table[size_t(level)][size_t(u)] = int16_t(s * level / 32);
        }
}

int mixer_create_channel(Mixer& mixer, const uint8_t* data, int length, int rate) {
    // Empty data or a negative rate gives handle 0, which every other operation ignores.
    if (length <= 0 || rate < 0) return 0;
    auto samples = std::make_shared<std::vector<int8_t>>();
    if (rate == 0 || rate == mixer.output_rate) {
        samples->resize(size_t(length));
        // XOR with 0x80 turns unsigned 8-bit samples into signed ones: 0x80 becomes 0, 0x00 −128,
        // 0xFF 127.
        for (int i = 0; i < length; ++i) (*samples)[size_t(i)] = int8_t(data[i] ^ 0x80);
    } else {
        // Once, to the output rate, by the nearest sample.
        const int64_t out = std::max<int64_t>(1, int64_t(length) * mixer.output_rate / rate);
        samples->resize(size_t(out));
        for (int64_t i = 0; i < out; ++i) {
            const int64_t from = std::min<int64_t>(length - 1, i * rate / mixer.output_rate);
            (*samples)[size_t(i)] = int8_t(data[from] ^ 0x80);
        }
    }
    int index;
    // The last freed handle is reused first.
    if (!mixer.free_handles.empty()) {
        index = mixer.free_handles.back() - 1;
        mixer.free_handles.pop_back();
    } else {
        index = int(mixer.channels.size());
        mixer.channels.emplace_back();
    }
    MixerChannel& c = mixer.channels[size_t(index)];
    c = MixerChannel{};
    c.in_use = true;
    c.data = std::move(samples);
    // The data is now at the output rate, so set_frequency with the output rate keeps the recorded
    // pitch and half of it halves the speed.
    c.rate = mixer.output_rate;
    c.step = step_for(c.rate, mixer.output_rate);
    if (!mixer.stereo) c.pan = kMinPan;
    // Both sides' levels are set even in mono, where only the left half is used.
    for (int side = 0; side < 2; ++side) c.halves[size_t(side)].level = half_level(c, side);
    return index + 1;
}

int mixer_duplicate_channel(Mixer& mixer, int handle) {
    const MixerChannel* from = channel_of(mixer, handle);
    if (!from) return 0;
    // The data is taken before creating, since creating may grow the vector and move the channel
    // `from` points at. The copy's one-byte placeholder is then replaced, so both handles share
    // one sample buffer and mixer_write to either is heard in both.
    std::shared_ptr<std::vector<int8_t>> data = from->data;
    const int copy = mixer_create_channel(mixer, reinterpret_cast<const uint8_t*>("\x80"), 1, 0);
    mixer.channels[size_t(copy - 1)].data = std::move(data);
    return copy;
}

void mixer_free_channel(Mixer& mixer, int handle) {
    MixerChannel* c = channel_of(mixer, handle);
    if (!c) return;
    // Unlinked before the reset, while its links are still there. A second free finds in_use false
    // and does nothing.
    take_out(mixer, handle - 1);
    *c = MixerChannel{};
    mixer.free_handles.push_back(handle);
}

void mixer_play(Mixer& mixer, int handle) {
    MixerChannel* c = channel_of(mixer, handle);
    if (!c) return;
    c->finished = false;
    if (c->playing) {
        // Playing: back to the start at the next zero crossing, so the jump does not click.
        for (MixerHalf& h : c->halves) h.restart = true;
        return;
    }
    // From silence there is nothing to click against: it starts at once, at its level.
    c->playing = true;
    for (int side = 0; side < sides(mixer); ++side) {
        MixerHalf& h = c->halves[size_t(side)];
        h.position = 0;
        h.restart = false;
        h.last_level = h.level;
        link_half(mixer, handle - 1, side);
    }
}

void mixer_stop(Mixer& mixer, int handle) {
    // Only marks the channel: the end of the next mixer_mix takes it out of the lists, and
    // meanwhile mixer_playing reports false.
    if (MixerChannel* c = channel_of(mixer, handle)) c->finished = true;
}

void mixer_set_frequency(Mixer& mixer, int handle, int hz) {
    MixerChannel* c = channel_of(mixer, handle);
    if (!c) return;
    // Negative rates become 0.
    c->rate = std::max(0, hz);
    c->step = step_for(c->rate, mixer.output_rate);
}

void mixer_set_volume(Mixer& mixer, int handle, int volume) {
    MixerChannel* c = channel_of(mixer, handle);
    if (!c) return;
    c->volume = std::clamp(volume, 0, kMaxVolume);
    relevel(mixer, handle - 1);
}

void mixer_set_pan(Mixer& mixer, int handle, int pan) {
    MixerChannel* c = channel_of(mixer, handle);
    if (!c) return;
    // Mono always keeps the minimum pan.
    c->pan = mixer.stereo ? std::clamp(pan, kMinPan, kMaxPan) : kMinPan;
    relevel(mixer, handle - 1);
}

void mixer_set_loop(Mixer& mixer, int handle, bool loop) {
    if (MixerChannel* c = channel_of(mixer, handle)) c->looping = loop;
}

int mixer_position(const Mixer& mixer, int handle) {
    const MixerChannel* c = channel_of(mixer, handle);
    // The left half's position in source samples; 0 while a restart is pending, since the channel
    // is about to go back to its start.
    if (!c || !c->playing || c->finished || c->halves[0].restart) return 0;
    return int(c->halves[0].position >> kFractionBits);
}

bool mixer_playing(const Mixer& mixer, int handle) {
    const MixerChannel* c = channel_of(mixer, handle);
    return c && c->playing && !c->finished;
}

int mixer_channel_length(const Mixer& mixer, int handle) {
    const MixerChannel* c = channel_of(mixer, handle);
    return c ? int(c->data->size()) : 0;
}

void mixer_write(Mixer& mixer, int handle, const uint8_t* data, int length, int offset) {
    MixerChannel* c = channel_of(mixer, handle);
    if (!c || length <= 0) return;
    const int size = int(c->data->size());
    int64_t at = offset;
    if (length > size) {
        // Only the last channel-length bytes would survive: write just those.
        at += length - size;
        data += length - size;
        length = size;
    }
    // The offset wraps into the channel, negative ones too, and the write wraps at the end.
    at %= size;
    if (at < 0) at += size;
    int8_t* out = c->data->data();
    for (int i = 0; i < length; ++i) {
        out[at] = int8_t(data[i] ^ 0x80);
        if (++at == size) at = 0;
    }
}

void mixer_mix(Mixer& mixer, int count) {
    if (count <= 0) return;
    const int nsides = sides(mixer);
    for (int side = 0; side < nsides; ++side) {
        std::vector<int32_t>& acc = mixer.accumulators[size_t(side)];
        // The accumulators grow to the largest batch and are never shrunk; only the first `count`
        // are cleared.
        if (int(acc.size()) < count) acc.resize(size_t(count));
        std::fill(acc.begin(), acc.begin() + count, 0);
    }
    // Loudest first; the halves beyond `max_halves` and the silent ones only move on.
    int mixed = 0;
    for (int level = kMixerLevels - 1; level >= 0; --level) {
        int at[2] = {mixer.heads[size_t(level)][0], mixer.heads[size_t(level)][1]};
        while (at[0] >= 0 || (nsides == 2 && at[1] >= 0)) {
            for (int side = 0; side < nsides; ++side) {
                const int index = at[side];
                if (index < 0) continue;
                MixerChannel& c = mixer.channels[size_t(index)];
                MixerHalf& h = c.halves[size_t(side)];
                // The next link is read first, and the two sides' lists are walked side by side.
                at[side] = h.next;
                if (c.finished) continue;
                // The budget counts halves, so in stereo a channel may be mixed on one side and
                // only advanced on the other; level 0 is never mixed, its table row being all
                // zeros.
                const bool audible = mixed < mixer.max_halves && level >= 1;
                if (audible) ++mixed;
                mix_half(mixer, c, h, side, count, audible);
            }
        }
    }
    // The right half follows the left; finished channels leave the lists.
    for (size_t index = 0; index < mixer.channels.size(); ++index) {
        MixerChannel& c = mixer.channels[index];
        if (!c.in_use || !c.playing) continue;
        if (nsides == 2) {
            // The right half takes the left's position and restart flag, so the two sides cannot
            // drift apart.
            c.halves[MixRight].position = c.halves[MixLeft].position;
            c.halves[MixRight].restart = c.halves[MixLeft].restart;
        }
        if (c.finished) take_out(mixer, int(index));
    }
}

void mixer_output_s16(const Mixer& mixer, int count, int16_t* out) {
    const int nsides = sides(mixer);
    for (int side = 0; side < nsides; ++side) {
        const int32_t* acc = mixer.accumulators[size_t(side)].data();
        for (int i = 0; i < count; ++i) {
            const int32_t v = acc[i];
            // Accumulators are clamped to ±126 and scaled by 256, so the output peaks at ±0x7F00
            // (32512); sides are interleaved, left first. Example: 100 becomes 25600 and 300
            // becomes 32512.
            out[i * nsides + side] = v < -126 ? int16_t(-0x7F00) : v > 126 ? int16_t(0x7F00)
                                                                          : int16_t(v * 256);
        }
    }
}
