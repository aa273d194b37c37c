#pragma once
// Demos: a race recorded as a text header naming the riders, followed by binary blocks that carry
// rider snapshots, chat, the erosion setting and terrain deformation packets. Playback reads the
// blocks a little ahead of the race and feeds the snapshots into the histories of replayed
// riders; it can seek backwards for the rewind key, and deformation is applied only the first
// time its block is read, so a rewind never digs a rut twice.
//
// Header (text, each line ending in a line feed):
//   "QX06 <riders> <race length in tics, 0 for laps> <laps> <start tic>"
//   the track's directory
//   per rider: "bike|body texture|bike texture|wheel texture|helmet texture", the number plate,
//   the rider's name and an empty line
// Blocks, back to back from the end of the header (all numbers little-endian):
//   0  u32  payload length XOR the previous block's payload length (0 before the first), so a
//           reader that knows one block's length can walk both ways
//   4  i32  tic
//   8  u8   type (DemoBlockType)
//   9       payload
// Versions 4 and 5 (read only) have no blocks: after the header, every tic holds one snapshot of
// each rider (26 bytes in version 4, 39 in version 5).
//
// Demo files come from anywhere, so everything read is bounded: the rider count, every line,
// every block length and tic, every ordinal. A damaged file ends playback with a message.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bike/rider.h"
#include "files/stream.h"

struct RaceState;
struct TrackList;

inline constexpr int kDemoVersion = 6;
inline constexpr int kDemoBlockHeaderBytes = 9;
inline constexpr int kDemoEntryBytes = 44;  // ordinal, stamp, snapshot
inline constexpr int kDemoLineBytes = 1024;
inline constexpr int kDemoNumberChars = 3;
inline constexpr int kDemoChatChars = 1023;
// A snapshot block holds at most 128 pending states of each of 160 riders.
inline constexpr uint32_t kMaxDemoBlockLength = 1u << 20;
// Tics in a demo are counted from a race reset; beyond this a tic can only be damage.
inline constexpr int32_t kMaxDemoTic = 1 << 30;
inline constexpr int32_t kDefaultDemoStartTic = 1792;  // 14 s
inline constexpr int kDemoSnapshotEvery = 4;            // tics between recorded snapshots
inline constexpr int kDemoBlockEvery = 16;              // tics between snapshot blocks
inline constexpr int kDemoLookahead = 64;               // tics playback reads ahead
inline constexpr int kMaxDemoBackups = 100;
inline constexpr char kDefaultDemoName[] = "@demos/default.qxdemo";

enum DemoBlockType : uint8_t {
    DemoSnapshots = 1,
    DemoChat = 2,
    DemoErode = 3,        // "erode %d": the erosion setting
    DemoDeformation = 5,  // an erosion packet
};

struct DemoRider {
    std::string bike;
    std::string body_texture, bike_texture, wheel_texture, helmet_texture;
    std::string number;
    std::string name;
};

struct DemoHeader {
    int version = kDemoVersion;
    int race_length_tics = 0;  // 0: a race run by laps
    int laps = 0;
    int start_tic = kDefaultDemoStartTic;
    std::string track;  // the track's directory
    std::vector<DemoRider> riders;
    int64_t length = 0;  // bytes of text: the first block starts here
};

// Writes the header as a version-6 demo. "|", line feeds and carriage returns are taken out of
// every name first, so a name can never break the layout.
bool write_demo_header(Stream* stream, const DemoHeader& header);

// Reads a header (versions 4, 5 and 6). False when the first line is not a demo's. Riders whose
// lines end early are left out; the rider count is at most 160.
bool read_demo_header(Stream* stream, DemoHeader& header);

// A demo open for reading, with the offset the stream stands at, so reads seek only when they
// must (a compressed demo plays forwards but cannot seek).
struct DemoReader {
    UniqueStream file;
    int64_t offset = 0;
};

// Reads `count` bytes at `position`. False on a short read (more may arrive later) or when the
// stream cannot seek there.
bool demo_read_at(DemoReader& reader, int64_t position, void* out, size_t count);

// Where the next block starts and the payload length of the block before it.
struct DemoCursor {
    int64_t position = 0;
    uint32_t previous_length = 0;
};

struct DemoBlockHeader {
    uint32_t length = 0;
    int32_t tic = 0;
    uint8_t type = 0;
};

enum class DemoRead { Ok, Short, Damaged };

// The header of the block at the cursor. Damaged: a length or tic no demo can hold.
DemoRead read_demo_block_header(DemoReader& reader, const DemoCursor& cursor,
                                DemoBlockHeader& block);

// Moves the cursor back onto the block before it; its tic is returned. False at the first
// block (`first_block` is where that starts) or when the chain of lengths is damaged, which
// leaves the cursor on the first block.
bool demo_step_back(DemoReader& reader, DemoCursor& cursor, int64_t first_block, int32_t* tic);

struct DemoWriter {
    UniqueStream file;
    uint32_t previous_length = 0;
};

// Writes one block. False when the payload is too long or the write fails.
bool write_demo_block(DemoWriter& writer, uint8_t type, int32_t tic, const void* payload,
                      uint32_t length);

struct DemoRecording {
    DemoWriter writer;       // open while recording
    std::string name;        // the file being written
    std::vector<int> slots;  // recorded riders in slot order; a rider's ordinal is its index
    std::string save_name;   // set by "namedemo": the finished demo is renamed to it
    std::vector<uint8_t> payload;  // reused between blocks
};

struct DemoPlayback {
    DemoReader reader;  // open while playing
    DemoHeader header;
    DemoCursor cursor;
    // The slot each ordinal of the header is played into; kNoSlot leaves that rider out.
    std::array<int, kRiderSlots> ordinal_slot{};
    bool relative = false;       // stamps follow the race's clock (a ghost) instead of setting it
    bool first_tic_set = false;  // the first snapshot block has been read
    int64_t tic_offset = 0;      // added to every tic read
    bool next_tic_known = false;
    int64_t next_tic = 0;  // tic of the last block read: playback waits while it is far ahead
    int64_t furthest_deformation = -1;  // start of the furthest deformation block applied
    bool damage_reported = false;
    bool catching_up = false;  // a skip runs the race tic by tic: no roost is thrown meanwhile
    std::vector<uint8_t> payload;  // reused between blocks
    // Versions 4 and 5: the tic the demo's first record plays at, and the next tic to read.
    bool fixed_started = false;
    int64_t fixed_base_tic = 0;
    int64_t fixed_tic = 0;
};

struct DemoState {
    DemoRecording recording;
    DemoPlayback playback;
};

// What a recording needs besides the race.
struct DemoRecordingSetup {
    int backups = 0;                 // the demo_backups setting: older default demos kept
    std::vector<std::string> names;  // riders' names by slot; missing ones are empty
};

// Starts recording: "@demos/default.qxdemo" after moving older ones up by one
// ("default00.qxdemo" is the newest backup), or in the time trial the track's
// "lastlap.qxdemo". The file is written under a temporary name until the recording stops. Offline the erosion setting is written as the first block, so the demo
// replays the race's ruts. False when the file cannot be opened (nothing is recorded).
bool demo_start_recording(RaceState& race, const DemoRecordingSetup& setup);

// Every tic after the tic count moved on: every 4th tic a snapshot of each simulated rider goes
// into its history, every 16th tic the histories' new states are written as a block. `force`
// does both now (the end of a time-trial lap).
void demo_record_step(RaceState& race, bool force);

// Appends a block of chat, the erosion setting or a deformation packet at the current tic.
void append_demo_block(RaceState& race, DemoBlockType type, const void* payload,
                       uint32_t length);

// Writes the states not yet written and closes the recording, which then takes its name (or the
// save name pending). Call it while the riders still exist, so their last states are kept.
void demo_stop_recording(RaceState& race);

// The "namedemo" console command: the first word of `argument`, with ".qxdemo" added unless it
// ends so, becomes the name the recording is saved under in "@demos/". Returns the message.
const char* demo_set_save_name(RaceState& race, const char* argument);

// Opens a demo for playback: `name`, or without one "@demos/default.qxdemo" (in the time trial
// the track's "fastlap.qxdemo"). The track it names must be in `tracks`, except for the time
// trial's ghost, which plays on the current track. Ordinal i plays into slot i, or slot i + 1
// for the ghost, whose stamps follow the race's clock. False, with a message for a damaged
// file, when there is nothing to play.
bool demo_open_playback(RaceState& race, const char* name, const TrackList& tracks);

void demo_close_playback(RaceState& race);

// Reads the blocks due (up to 64 tics ahead of the race, at most 128 per call).
void demo_playback_step(RaceState& race);

// Moves playback back to the last block at or before target - 64 (the rewind key). False when
// nothing could be moved (no playback, or a fixed-record demo that does not reach the target).
bool demo_seek(RaceState& race, int32_t target_tic);

// The snapshot layout replayed riders are decoded with: 5, or the demo's own version.
int demo_snapshot_version(const RaceState& race);
