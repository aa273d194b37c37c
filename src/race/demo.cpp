/*
 * Records races to demo files and plays them back. A recording writes a text header (version,
 * rider count, race length, laps, start tic, the track, then each rider's gear, number and name)
 * followed by binary blocks. Each block header holds the payload length XORed with the previous
 * block's length, the tic and a type byte, so the reader can walk the blocks forward and also step
 * back through them. Snapshots go into the riders' state histories and are flushed as one block
 * every kDemoBlockEvery tics. Playback parses the header and then, on each step, reads blocks up
 * to kDemoLookahead tics ahead into the Replay slots' histories; versions 4 and 5 instead hold
 * fixed-size records, one per tic, after the header. A recording is written under a temporary name
 * that replaces the target only when the recording stops.
 */
#include "race/demo.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bike/bike_def.h"
#include "bike/rider_snapshot.h"
#include "core/bytes.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "race/race_state.h"
#include "track/deformation.h"
#include "track/track.h"

namespace {

// Bounds the work of a single playback step; blocks left unread are read on later steps.
constexpr int kBlocksPerStep = 128;     // blocks one playback step reads at most
// Fixed records are read until the record tic passes race.tic plus this many tics.
constexpr int kFixedTicsAhead = 8;      // versions 4 and 5 read this far ahead
constexpr int kFixedRecordsPerStep = 128;
// An erode block of this many bytes or more is ignored by play_erode.
constexpr int kErodeTextBytes = 32;
// The longest save name demo_set_save_name accepts, with the extension counted.
constexpr size_t kMaxSaveNameChars = 63;
constexpr char kLapDemo[] = "lastlap.qxdemo";
constexpr char kFastLapDemo[] = "fastlap.qxdemo";
constexpr char kDemoExtension[] = ".qxdemo";


// Formats into a fixed buffer, which vsnprintf truncates at 1099 characters; callers keep names
// short with a precision such as %.200s.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    char text[1100];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A name as it may stand in the header: no field separator, no line breaks.
std::string clean_name(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != '|' && c != '\n' && c != '\r') out += c;
    return out;
}

// One header line of at most kDemoLineBytes - 1 bytes, without its line feed. False when no line
// feed ended it (the data ended, or the line is too long to be a header's).
bool read_header_line(Stream* stream, std::string& line, int64_t& offset) {
    line.clear();
    // The loop stops once the line holds kDemoLineBytes - 1 bytes. offset counts every byte
    // consumed, line feeds included, so after the header it is the file position of the first
    // block.
    while (int(line.size()) < kDemoLineBytes - 1) {
        int c = read_char(stream);
        if (c < 0) return false;
        ++offset;
        if (c == '\n') {
            // A carriage return before the line feed is dropped, so a header with CRLF line ends
            // parses the same.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        line += char(c);
    }
    return false;
}

// The numbers of the first line after "QX": as many as parse, each clamped to int.
int parse_numbers(const std::string& line, long long* values, int capacity) {
    // strtoll skips leading blanks, so "QX06 2 9000 3 0" gives 6, 2, 9000, 3 and 0; the version's
    // leading zero is harmless.
    if (line.compare(0, 2, "QX") != 0) return 0;
    const char* p = line.c_str() + 2;
    int count = 0;
    while (count < capacity) {
        char* end;
        long long v = strtoll(p, &end, 10);  // saturates on overflow
        if (end == p) break;
        // The clamp keeps the later int conversions defined even when strtoll saturated.
        values[count++] = std::clamp<long long>(v, INT_MIN, INT_MAX);
        p = end;
    }
    return count;
}

// Negative counts become 0 and counts above top become top; for example, -5 gives 0.
int clamp_count(long long v, int top) { return int(std::clamp<long long>(v, 0, top)); }

// A texture name from a demo is loaded as a file: it must be a plain name of the game data.
std::string checked_texture(const std::string& name, bool& refused) {
    // An empty name passes unchanged. refused is only ever set here, never cleared, so one refused
    // texture on any rider makes read_demo_header print its message once.
    if (name.empty() || is_plain_data_name(name.c_str())) return name;
    refused = true;
    return std::string();
}

// Splits on '|' into up to five fields; fields the line lacks keep their defaults. For example,
// "bike|a|b" sets the bike, body and bike textures and leaves the wheel and helmet defaults. Text
// after a fifth bar is ignored, and the bike name (field 0) is not checked.
void read_gear_line(const std::string& line, DemoRider& rider, bool& refused) {
    std::string* fields[5] = {&rider.bike, &rider.body_texture, &rider.bike_texture,
                              &rider.wheel_texture, &rider.helmet_texture};
    size_t start = 0;
    for (int i = 0; i < 5 && start <= line.size(); ++i) {
        size_t bar = line.find('|', start);
        size_t end = bar == std::string::npos ? line.size() : bar;
        *fields[i] = line.substr(start, end - start);
        start = end + 1;
    }
    for (int i = 1; i < 5; ++i) *fields[i] = checked_texture(*fields[i], refused);
}

// A null gear name gives an empty field.
std::string gear_name(const char* name) { return name ? clean_name(name) : std::string(); }

// The slot list of a recording: offline the simulated riders, online everyone but a local
// rider who is only warming up.
std::vector<int> recorded_slots(const RaceState& race) {
    // Slots are taken in slot order, so the i-th slot kept becomes ordinal i in the demo's
    // snapshot entries.
    std::vector<int> slots;
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        if (!race.slots[size_t(slot)].rider) continue;
        SlotKind kind = race.slots[size_t(slot)].kind;
        // Online, every slot with a rider is kept, of any kind, except a Human without a gate
        // position. Offline only Human and Robot slots are kept.
        bool take = race.online.connected
                        ? !(kind == SlotKind::Human && race.online.gate_position == kNoSlot)
                        : kind == SlotKind::Human || kind == SlotKind::Robot;
        if (take) slots.push_back(slot);
    }
    return slots;
}

std::string temporary_demo_name(const std::string& name) { return name + ".tmp"; }

// Backups are numbered with two digits, from 00 upward.
std::string backup_name(int i) { return printed("@demos/default%02d.qxdemo", i); }

// The older default demos move up by one; the oldest kept is overwritten.
void rotate_backups(int backups) {
    // With k = 3, default01 moves to default02 (overwriting it), then default00 moves to
    // default01, and finally the default demo moves to default00.
    int k = std::clamp(backups, 0, kMaxDemoBackups);
    for (int i = k - 2; i >= 0; --i)
        replace_file(backup_name(i).c_str(), backup_name(i + 1).c_str());
    if (k > 0) replace_file(kDefaultDemoName, backup_name(0).c_str());
}

// Only the first damage report of a playback is printed; closing the playback resets the flag.
void report_damage(DemoPlayback& p, const char* text) {
    if (!p.damage_reported) print_message(text);
    p.damage_reported = true;
}

// The reported byte is the cursor position, where the rejected block header starts.
void end_damaged_playback(RaceState& race) {
    print_message(printed("Demo damaged at byte %lld; playback stopped",
                          (long long)race.demo.playback.cursor.position)
                      .c_str());
    demo_close_playback(race);
}

// The race tic a tic of the demo plays at; false when it lies outside any race.
bool playback_tic(const DemoPlayback& p, int64_t tic, int32_t* out) {
    // tic_offset shifts a ghost onto the current race. For example, a first block at tic 40 read
    // at race tic 1000 gives an offset of 960, so a recorded tic of 52 plays at 1012.
    int64_t t = tic + p.tic_offset;
    if (t < 0 || t > kMaxDemoTic) return false;
    *out = int32_t(t);
    return true;
}

void play_snapshots(RaceState& race, const DemoBlockHeader& block) {
    DemoPlayback& p = race.demo.playback;
    // A payload that is not a whole number of entries is skipped entirely.
    if (block.length % kDemoEntryBytes != 0) return;
    // The first snapshot block sets the time base: a ghost is shifted to the present, while a full
    // demo moves the race clock to the recorded tic.
    if (!p.first_tic_set) {
        p.first_tic_set = true;
        if (p.relative)
            p.tic_offset = int64_t(race.tic) - block.tic;
        else
            race.tic = block.tic;
    }
    const int riders = int(p.header.riders.size());
    // Each entry is an ordinal byte, then a u32 tic, then the snapshot bytes from offset 5.
    for (uint32_t at = 0; at < block.length; at += kDemoEntryBytes) {
        const uint8_t* entry = p.payload.data() + at;
        int ordinal = entry[0];
        if (ordinal >= riders) {
            report_damage(p, "Demo holds states of riders it does not name; they are skipped");
            continue;
        }
        int slot = p.ordinal_slot[size_t(ordinal)];
        int32_t tic;
        // Entries whose slot is not a Replay slot, or whose tic falls outside the race, are
        // dropped without a message.
        if (slot < 0 || slot >= kRiderSlots || race.slots[size_t(slot)].kind != SlotKind::Replay ||
            !playback_tic(p, int32_t(get_u32(entry + 1)), &tic))
            continue;
        RiderSnapshot snapshot;
        memcpy(snapshot.bytes, entry + 5, kSnapshotBytes);
        add_state_to_history(race, slot, snapshot, tic);
    }
}

void play_chat(const DemoPlayback& p, uint32_t length) {
    // The text is cut to the block length (capped at kDemoChatChars), then at the first NUL. Line
    // breaks become spaces so each chat block prints as one line.
    std::string text(reinterpret_cast<const char*>(p.payload.data()),
                     std::min<size_t>(length, kDemoChatChars));
    text = text.substr(0, text.find('\0'));
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    print_message(text.c_str());
}

// "erode %d" exactly, or nothing.
void play_erode(RaceState& race, const DemoPlayback& p, uint32_t length) {
    // The longest valid text, with the sign and every digit of an int, fits below this limit.
    if (length >= uint32_t(kErodeTextBytes)) return;
    std::string text(reinterpret_cast<const char*>(p.payload.data()), length);
    if (text.compare(0, 6, "erode ") != 0) return;
    char* end;
    errno = 0;
    long long value = strtoll(text.c_str() + 6, &end, 10);
    if (errno != 0 || value < INT_MIN || value > INT_MAX) return;
    // Printing the value again and comparing rejects anything but the canonical form. For example,
    // "erode 007" parses to 7 but prints as "erode 7", so the block is ignored; so are "+5" and
    // text after the number.
    if (printed("erode %d", int(value)) != text) return;
    race.erosion = int(std::clamp<long long>(value, 0, 100 * 1024));  // as --erode allows
    // A race recorded while this one plays keeps the ground it was ridden on.
    std::string setting = printed("erode %d", race.erosion);
    // The setting is appended only when a recording is open; append_demo_block does nothing when
    // no file is open.
    append_demo_block(race, DemoErode, setting.data(), uint32_t(setting.size()));
}

void play_deformation(RaceState& race, DemoPlayback& p, const DemoCursor& at, uint32_t length) {
    // A rewind reads blocks again; their ruts are already in the ground.
    if (at.position <= p.furthest_deformation) return;
    p.furthest_deformation = at.position;
    if (!race.track) return;
    // The packet is capped at kMaxPacketBytes and copied into the recording only when it decodes.
    int bytes = int(std::min<uint32_t>(length, kMaxPacketBytes));
    if (decode_erosion_packet(race.track->erosion, p.payload.data(), bytes, race.track->hf.extent))
        append_demo_block(race, DemoDeformation, p.payload.data(), uint32_t(bytes));
}

void play_blocks(RaceState& race) {
    DemoPlayback& p = race.demo.playback;
    for (int n = 0; n < kBlocksPerStep; ++n) {
        // next_tic is unknown until one block has been read, so the first step and the first step
        // after a seek always read at least one block.
        if (p.next_tic_known && p.next_tic > int64_t(race.tic) + kDemoLookahead) return;
        DemoBlockHeader block;
        DemoRead read = read_demo_block_header(p.reader, p.cursor, block);
        // A rejected block header ends playback.
        if (read == DemoRead::Damaged) return end_damaged_playback(race);
        // A short read means the file ends mid-header, for example because the demo is still being
        // written.
        if (read == DemoRead::Short) return;  // the next step tries again from here
        // The whole block is read, so a stream that cannot seek stays in step with the blocks.
        p.payload.resize(block.length);
        // On a short payload read the cursor does not move, so the next step reads the same block
        // again.
        if (!demo_read_at(p.reader, p.cursor.position + kDemoBlockHeaderBytes, p.payload.data(),
                          block.length))
            return;

        // A ghost is only shown: its race's ruts and erosion setting are not this race's.
        switch (block.type) {
            case DemoSnapshots: play_snapshots(race, block); break;
            case DemoChat: play_chat(p, block.length); break;
            case DemoErode:
                if (!p.relative) play_erode(race, p, block.length);
                break;
            case DemoDeformation:
                if (!p.relative) play_deformation(race, p, p.cursor, block.length);
                break;
            default: break;
        }
        // The next header starts after this block's header and payload. previous_length is kept so
        // the next header's length can be un-XORed.
        p.cursor.position += int64_t(block.length) + kDemoBlockHeaderBytes;
        p.cursor.previous_length = block.length;
        // The lookahead test at the top of the loop compares this block's tic, in race time,
        // against race.tic plus kDemoLookahead.
        p.next_tic = int64_t(block.tic) + p.tic_offset;
        p.next_tic_known = true;
    }
}

int fixed_snapshot_bytes(const DemoHeader& header) {
    // Version 4 snapshots have their own size; every other version played from fixed records uses
    // kSnapshotBytes.
    return header.version == 4 ? kSnapshotBytesV4 : kSnapshotBytes;
}

// Versions 4 and 5: one snapshot per rider for every tic from the first playback step on.
void play_fixed_records(RaceState& race) {
    DemoPlayback& p = race.demo.playback;
    // The first step ties record 0 to the current race tic.
    if (!p.fixed_started) {
        p.fixed_started = true;
        p.fixed_base_tic = race.tic;
        p.fixed_tic = race.tic;
    }
    const int riders = int(p.header.riders.size());
    if (riders == 0) return;
    const int size = fixed_snapshot_bytes(p.header);
    // A tic's record holds every rider's snapshot in ordinal order. With 3 riders of S bytes each,
    // tic t starts at header.length + (t - base) * 3S, and rider 1 starts S bytes after that.
    const int64_t record = int64_t(riders) * size;
    p.payload.resize(size_t(record));
    for (int n = 0; n < kFixedRecordsPerStep; ++n) {
        // Reading stops kFixedTicsAhead tics ahead of the race, or at kMaxDemoTic.
        if (p.fixed_tic > int64_t(race.tic) + kFixedTicsAhead || p.fixed_tic > kMaxDemoTic) return;
        int64_t position = p.header.length + (p.fixed_tic - p.fixed_base_tic) * record;
        // A short read leaves fixed_tic where it is, so the same record is tried again on the next
        // step.
        if (!demo_read_at(p.reader, position, p.payload.data(), size_t(record))) return;
        for (int ordinal = 0; ordinal < riders; ++ordinal) {
            int slot = p.ordinal_slot[size_t(ordinal)];
            if (slot < 0 || slot >= kRiderSlots || race.slots[size_t(slot)].kind != SlotKind::Replay)
                continue;
            RiderSnapshot snapshot;
            memcpy(snapshot.bytes, p.payload.data() + int64_t(ordinal) * size, size_t(size));
            add_state_to_history(race, slot, snapshot, int32_t(p.fixed_tic));
        }
        ++p.fixed_tic;
    }
}

bool seek_fixed_records(DemoPlayback& p, int32_t target) {
    // A seek before any playback step ties record 0 to race tic 0.
    if (!p.fixed_started) {
        p.fixed_started = true;
        p.fixed_base_tic = 0;
    }
    // A target before the first record lands on the first record.
    int64_t tic = std::max<int64_t>(target, p.fixed_base_tic);
    int64_t record = int64_t(p.header.riders.size()) * fixed_snapshot_bytes(p.header);
    uint8_t probe;
    // Reading one byte of the target record checks that it exists; if it does not, fixed_tic stays
    // unchanged and the seek fails. With no riders the records are empty and nothing is probed.
    if (record > 0 && !demo_read_at(p.reader, p.header.length + (tic - p.fixed_base_tic) * record,
                                    &probe, 1))
        return false;
    p.fixed_tic = tic;
    return true;
}

}  // namespace

bool write_demo_header(Stream* stream, const DemoHeader& header) {
    // The version is printed with two digits, for example "QX06", which parse_numbers reads back
    // as 6.
    bool ok = stream_printf(stream, "QX%02d %d %d %d %d\n", kDemoVersion, int(header.riders.size()),
                            header.race_length_tics, header.laps, header.start_tic) > 0;
    ok = ok && stream_printf(stream, "%s\n", clean_name(header.track).c_str()) >= 0;
    for (const DemoRider& r : header.riders) {
        // Each rider takes four lines: the gear fields joined by bars, the number, the name, and a
        // blank line. clean_name removes bars and line breaks so the fields cannot shift.
        ok = ok && stream_printf(stream, "%s|%s|%s|%s|%s\n%s\n%s\n\n", clean_name(r.bike).c_str(),
                                 clean_name(r.body_texture).c_str(),
                                 clean_name(r.bike_texture).c_str(),
                                 clean_name(r.wheel_texture).c_str(),
                                 clean_name(r.helmet_texture).c_str(),
                                 clean_name(r.number).c_str(), clean_name(r.name).c_str()) > 0;
    }
    return ok;
}

bool read_demo_header(Stream* stream, DemoHeader& header) {
    // The header is reset first, so a failed read leaves only defaults.
    header = DemoHeader{};
    int64_t offset = 0;
    std::string line;
    bool ended = read_header_line(stream, line, offset);
    long long numbers[5];
    int parsed = parse_numbers(line, numbers, 5);
    // A header needs "QX" and at least the version, the rider count and the race length, and the
    // version must be 4 to 6.
    if (parsed < 3 || numbers[0] < 4 || numbers[0] > 6) return false;
    header.version = int(numbers[0]);
    // The rider count is clamped to kRiderSlots, which bounds the rider loop and the ordinal_slot
    // table.
    const int riders = clamp_count(numbers[1], kRiderSlots);
    header.race_length_tics = clamp_count(numbers[2], kMaxDemoTic);
    if (parsed >= 4) header.laps = clamp_count(numbers[3], kMaxDemoTic);
    if (parsed >= 5) header.start_tic = clamp_count(numbers[4], kMaxDemoTic);

    bool refused = false;
    // If the first line or the track line is not ended by a line feed, no riders are read, but the
    // header still counts as read. header.riders may hold fewer riders than the count said, and
    // playback uses its size.
    if (ended && read_header_line(stream, header.track, offset)) {
        for (int i = 0; i < riders; ++i) {
            std::string gear, number, name, blank;
            if (!read_header_line(stream, gear, offset) ||
                !read_header_line(stream, number, offset) ||
                !read_header_line(stream, name, offset) || !read_header_line(stream, blank, offset))
                break;
            DemoRider rider;
            read_gear_line(gear, rider, refused);
            // The rider number is cut to kDemoNumberChars characters.
            rider.number = number.substr(0, kDemoNumberChars);
            rider.name = name;
            header.riders.push_back(std::move(rider));
        }
    }
    if (refused) print_message("Demo names textures outside the game data; riders wear the defaults");
    // Blocks, or fixed records, start at this offset.
    header.length = offset;
    return true;
}

bool demo_read_at(DemoReader& reader, int64_t position, void* out, size_t count) {
    // reader.offset mirrors the file position so sequential reads skip the seek; -1 means the
    // position is unknown.
    if (!reader.file || position < 0) return false;
    if (count == 0) return true;
    if (reader.offset != position) {
        if (!stream_seek(reader.file.get(), position)) {
            reader.offset = -1;
            return false;
        }
        reader.offset = position;
    }
    size_t got = read_bytes(reader.file.get(), out, count);
    // After a short read the next read seeks again, which also clears the end-of-file state, so a
    // demo that is still growing can be read on.
    reader.offset = got == count ? position + int64_t(got) : -1;
    return got == count;
}

DemoRead read_demo_block_header(DemoReader& reader, const DemoCursor& cursor,
                                DemoBlockHeader& block) {
    uint8_t bytes[kDemoBlockHeaderBytes];
    if (!demo_read_at(reader, cursor.position, bytes, sizeof bytes)) return DemoRead::Short;
    // The stored length is un-XORed with the previous block's length. A length over
    // kMaxDemoBlockLength, or a tic outside 0 to kMaxDemoTic, marks the header as damaged.
    block.length = get_u32(bytes) ^ cursor.previous_length;
    block.tic = int32_t(get_u32(bytes + 4));
    block.type = bytes[8];
    if (block.length > kMaxDemoBlockLength || block.tic < 0 || block.tic > kMaxDemoTic)
        return DemoRead::Damaged;
    return DemoRead::Ok;
}

bool demo_step_back(DemoReader& reader, DemoCursor& cursor, int64_t first_block, int32_t* tic) {
    if (cursor.position <= first_block) return false;
    // The previous block starts previous_length plus one header before the cursor. Its stored
    // length field XOR its own length (the cursor's previous_length) gives the length of the block
    // before it.
    int64_t start = cursor.position - int64_t(cursor.previous_length) - kDemoBlockHeaderBytes;
    uint8_t bytes[8];
    if (start < first_block || !demo_read_at(reader, start, bytes, sizeof bytes)) {
        // When stepping back fails, the cursor rewinds to the first block with a zero previous
        // length.
        cursor = {first_block, 0};
        return false;
    }
    uint32_t before = get_u32(bytes) ^ cursor.previous_length;
    // The chain must end at the first block with a zero previous length; any other value there
    // means the chain does not hold. Example: with blocks of 10 and 20 bytes after first_block F,
    // stepping back from the end reaches F+H+10 with before 10, then F with before 0.
    if (before > kMaxDemoBlockLength || (start == first_block && before != 0)) {
        cursor = {first_block, 0};
        return false;
    }
    cursor = {start, before};
    *tic = int32_t(get_u32(bytes + 4));
    return true;
}

bool write_demo_block(DemoWriter& writer, uint8_t type, int32_t tic, const void* payload,
                      uint32_t length) {
    if (!writer.file || length > kMaxDemoBlockLength) return false;
    uint8_t header[kDemoBlockHeaderBytes];
    // XORing with the previous block's length is what lets demo_step_back walk backwards from any
    // block.
    put_u32(header, length ^ writer.previous_length);
    put_u32(header + 4, uint32_t(tic));
    header[8] = type;
    bool ok = write_bytes(writer.file.get(), header, sizeof header) == sizeof header &&
              (length == 0 || write_bytes(writer.file.get(), payload, length) == length);
    writer.previous_length = length;
    return ok;
}

bool demo_start_recording(RaceState& race, const DemoRecordingSetup& setup) {
    // Any recording still running is finished first.
    demo_stop_recording(race);
    DemoRecording& rec = race.demo.recording;
    const std::string track = race.track ? race.track->dir : std::string();
    std::string name;
    // A time trial records the track's lap demo and needs a track folder; any other race rotates
    // the backups and reuses the default name.
    if (race.time_trial) {
        if (track.empty()) return false;
        name = "@" + track + "/" + kLapDemo;
    } else {
        rotate_backups(setup.backups);
        name = kDefaultDemoName;
    }
    // The demo is written under a temporary name and takes its place only when it is finished,
    // so the demo it replaces survives until then (a crash leaves it, and the cut recording
    // beside it).
    UniqueStream file(stream_open(temporary_demo_name(name).c_str(), "wb"));
    if (!file) return false;

    DemoHeader header;
    header.race_length_tics = race.race_length_tics;
    header.laps = race.extra_laps;
    header.start_tic = race.start_tic;
    header.track = track;
    // rec.slots keeps the same slot order, so demo_record_step writes each slot under the ordinal
    // its header entry has.
    std::vector<int> slots = recorded_slots(race);
    for (int slot : slots) {
        const Rider& rider = *race.slots[size_t(slot)].rider;
        DemoRider r;
        r.bike = bike_name(rider.bike);
        r.body_texture = gear_name(rider.gear_names.body_texture);
        r.bike_texture = gear_name(rider.gear_names.bike_texture);
        r.wheel_texture = gear_name(rider.gear_names.wheel_texture);
        r.helmet_texture = gear_name(rider.gear_names.head_texture);
        r.number = gear_name(rider.gear_names.number);
        // Names are indexed by slot; a slot beyond the names list gets no name.
        if (size_t(slot) < setup.names.size()) r.name = setup.names[size_t(slot)];
        header.riders.push_back(std::move(r));
    }
    if (!write_demo_header(file.get(), header)) return false;

    // The recording state is reset only once the header is written; on the earlier returns
    // UniqueStream closes the file.
    rec = DemoRecording{};
    rec.writer.file = std::move(file);
    rec.name = name;
    rec.slots = std::move(slots);
    // Offline nothing else tells the player of the demo how deep the ruts go: the setting leads
    // the blocks, and every deformation packet follows as it is applied.
    if (!race.online.connected) {
        std::string erode = printed("erode %d", race.erosion);
        append_demo_block(race, DemoErode, erode.data(), uint32_t(erode.size()));
    }
    stream_flush(rec.writer.file.get());
    return true;
}

void demo_record_step(RaceState& race, bool force) {
    DemoRecording& rec = race.demo.recording;
    if (!rec.writer.file || !race.track) return;
    // Snapshots are taken every kDemoSnapshotEvery tics, or on every call when force is set.
    if (race.tic % kDemoSnapshotEvery != 0 && !force) return;
    const SnapshotSpace space = snapshot_space(race.track->hf);
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        const Rider* rider = race.slots[size_t(slot)].rider;
        SlotKind kind = race.slots[size_t(slot)].kind;
        // Every Human and Robot slot is snapshotted here, including slots the recording does not
        // write.
        if (!rider || (kind != SlotKind::Human && kind != SlotKind::Robot)) continue;
        RiderSnapshot snapshot;
        snapshot_pack(*rider, space, snapshot);
        add_state_to_history(race, slot, snapshot, race.tic);
    }
    // A block is written every kDemoBlockEvery tics, or when forced, from the states still
    // pending.
    if (race.tic % kDemoBlockEvery != 0 && !force) return;

    std::vector<uint8_t>& payload = rec.payload;
    payload.clear();
    for (size_t ordinal = 0; ordinal < rec.slots.size(); ++ordinal) {
        StateHistory& history = race.slots[size_t(rec.slots[ordinal])].history;
        // Pending states are written oldest first. For example, with pending 3 the entries come
        // from head-2, then head-1, then head.
        for (int age = history.pending - 1; age >= 0; --age) {
            const HistoryEntry& e = history_entry(history, history.head - age);
            uint8_t entry[kDemoEntryBytes];
            entry[0] = uint8_t(ordinal);
            put_u32(entry + 1, uint32_t(e.tic));
            memcpy(entry + 5, e.snapshot.bytes, kSnapshotBytes);
            payload.insert(payload.end(), entry, entry + kDemoEntryBytes);
        }
        // Clearing pending ensures each state is written only once.
        history.pending = 0;
    }
    // No block is written when no state is pending.
    if (payload.empty()) return;
    write_demo_block(rec.writer, DemoSnapshots, race.tic, payload.data(), uint32_t(payload.size()));
    stream_flush(rec.writer.file.get());
}

void append_demo_block(RaceState& race, DemoBlockType type, const void* payload,
                       uint32_t length) {
    // The block is stamped with the current race tic.
    write_demo_block(race.demo.recording.writer, type, race.tic, payload, length);
}

void demo_stop_recording(RaceState& race) {
    DemoRecording& rec = race.demo.recording;
    if (!rec.writer.file) return;
    // The states taken since the last block, and the riders as they are now, end the demo.
    demo_record_step(race, true);
    const std::string temporary = temporary_demo_name(rec.name);
    // If closing fails, the unfinished temporary file is removed and the demo being replaced is
    // kept.
    if (!stream_close(rec.writer.file.release())) {
        std::remove(home_path(temporary.c_str()).c_str());
        report_failed_save(printed("Couldn't finish writing %.200s", rec.name.c_str()));
    } else {
        // A save name applies only to the default demo, never to a time trial's lap demo.
        const bool named = !rec.save_name.empty() && rec.name == kDefaultDemoName;
        const std::string target = named ? std::string("@demos/") + rec.save_name : rec.name;
        if (!replace_file(temporary.c_str(), target.c_str()))
            report_failed_save(printed("Couldn't save the demo as %.200s", target.c_str()));
    }
    // The state is reset whether or not the save succeeded.
    rec = DemoRecording{};
}

const char* demo_set_save_name(RaceState& race, const char* argument) {
    DemoRecording& rec = race.demo.recording;
    // Save names are refused while online.
    if (!rec.writer.file || race.online.connected) return "Not currently recording a demo";
    const char* p = argument ? argument : "";
    while (*p == ' ' || *p == '\t') ++p;
    std::string word;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') word += *p++;
    size_t extension = strlen(kDemoExtension);
    // The extension is added unless the name already ends with it: "race" becomes "race.qxdemo",
    // while "race.qxdemo" stays as it is.
    if (word.size() < extension || word.compare(word.size() - extension, extension, kDemoExtension))
        word += kDemoExtension;
    if (word.size() > kMaxSaveNameChars) return "Name too long";
    // The name becomes a file in the demos folder and nowhere else.
    if (word.size() == extension || word.find_first_of("/\\") != std::string::npos ||
        word.find("..") != std::string::npos)
        return "Bad demo name";
    rec.save_name = word;
    return "Demo name updated";
}

bool demo_open_playback(RaceState& race, const char* name, const TrackList& tracks) {
    demo_close_playback(race);
    // A time trial plays the track's fast lap as a ghost; any other race plays a full demo.
    const bool ghost = race.time_trial;
    std::string source;
    if (name && *name) {
        source = name;
    } else if (ghost) {
        if (!race.track || race.track->dir.empty()) return false;
        source = "@" + race.track->dir + "/" + kFastLapDemo;
    } else {
        source = kDefaultDemoName;
    }

    DemoPlayback& p = race.demo.playback;
    p.reader.file.reset(stream_open(source.c_str(), "rb"));
    if (!p.reader.file) {
        // A missing fast lap only means there is no ghost yet.
        if (!ghost) print_message(printed("Can't open demo %.200s", source.c_str()).c_str());
        return false;
    }
    if (!read_demo_header(p.reader.file.get(), p.header)) {
        print_message(printed("%.200s is not a demo", source.c_str()).c_str());
        demo_close_playback(race);
        return false;
    }
    // A full demo must be for an installed track; a ghost's track is not checked.
    if (!ghost && std::find(tracks.dirs.begin(), tracks.dirs.end(), p.header.track) ==
                      tracks.dirs.end()) {
        print_message(printed("Demo %.200s is for a track that is not installed (%.64s)",
                              source.c_str(), p.header.track.c_str())
                          .c_str());
        demo_close_playback(race);
        return false;
    }
    // Reading the header left the stream at header.length, so the reader's position is recorded as
    // that.
    p.reader.offset = p.header.length;
    p.cursor = {p.header.length, 0};
    p.relative = ghost;
    for (int ordinal = 0; ordinal < kRiderSlots; ++ordinal) {
        // Ghosts start at slot 1, so the last ordinal then has no slot and maps to kNoSlot.
        int slot = ordinal + (ghost ? 1 : 0);
        p.ordinal_slot[size_t(ordinal)] = slot < kRiderSlots ? slot : kNoSlot;
    }
    // A full demo takes over the race's length, extra laps and start tic; a ghost only sets how
    // many ghosts there are.
    if (ghost) {
        race.ghost_count = int(p.header.riders.size());
    } else {
        race.race_length_tics = p.header.race_length_tics;
        race.extra_laps = p.header.laps;
        race.start_tic = p.header.start_tic;
    }
    return true;
}

void demo_close_playback(RaceState& race) { race.demo.playback = DemoPlayback{}; }

void demo_playback_step(RaceState& race) {
    DemoPlayback& p = race.demo.playback;
    if (!p.reader.file) return;
    // Only the current version is read as blocks; every other accepted version is read as fixed
    // records.
    if (p.header.version == kDemoVersion)
        play_blocks(race);
    else
        play_fixed_records(race);
}

bool demo_seek(RaceState& race, int32_t target_tic) {
    DemoPlayback& p = race.demo.playback;
    if (!p.reader.file) return false;
    if (p.header.version != kDemoVersion) return seek_fixed_records(p, target_tic);
    // The seek lands kDemoLookahead tics before the target, so the next steps refill the history
    // up to it. Example: a target of 500 aims for a block at or before 500 - kDemoLookahead, never
    // below 0.
    const int64_t target = std::max<int64_t>(0, int64_t(target_tic) - kDemoLookahead);
    int32_t tic;
    // The loop steps back at least one block when there is one, and stops at the first block whose
    // race-time tic is at or before the target, or at the first block of the demo.
    while (demo_step_back(p.reader, p.cursor, p.header.length, &tic))
        if (int64_t(tic) + p.tic_offset <= target) break;
    // Clearing next_tic_known lets the next step read at least one block without the lookahead
    // test.
    p.next_tic_known = false;
    return true;
}

int demo_snapshot_version(const RaceState& race) {
    const DemoPlayback& p = race.demo.playback;
    // Without an open playback this reports 5.
    return p.reader.file ? p.header.version : 5;
}
