// The program's recorded audio: a headless time trial at full throttle, heard from the rider.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound_test_support.h"
#include "support/temp_dir.h"

namespace {

std::vector<int16_t> read_samples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1]) << 8));
    return out;
}

// The firing frequency of a window by its first strong autocorrelation peak, on the audio taken
// down to 11040 Hz; four-stroke firing rates from 1000 to 16000 rpm.
double window_pitch(const std::vector<int16_t>& audio, int from, int count) {
    std::vector<int16_t> low;
    for (int i = from; i + 8 <= from + count + 1400 * 8; i += 8) {
        int sum = 0;
        for (int k = 0; k < 8; ++k) sum += audio[size_t(i + k)];
        low.push_back(int16_t(sum / 8));
    }
    const int n = count / 8, lo = 82, hi = 1325;
    std::vector<double> r(size_t(hi + 1), -1);
    double top = -1;
    for (int lag = lo; lag <= hi; ++lag) {
        r[size_t(lag)] = autocorrelation(low, 0, n, lag);
        top = std::max(top, r[size_t(lag)]);
    }
    for (int lag = lo; lag <= hi; ++lag) {
        if (r[size_t(lag)] < 0.9 * top) continue;
        while (lag < hi && r[size_t(lag + 1)] >= r[size_t(lag)]) ++lag;
        return 11040.0 / lag;
    }
    return 0;
}

TEST(RecordedAudio, AHeadlessTimeTrialRecordsItsEngineTicByTic) {
    TempDir dir;
    const int tics = 12 * 128;
    write_text_file(dir / "throttle.txt", "1 x down\n");
    const std::string command = "XDG_DATA_HOME=" + (dir / "home") + " " + TARVEX_PROGRAM +
                                " --headless --time-trial --run-tics " + std::to_string(tics) +
                                " --record-audio " + (dir / "engine.raw") + " --input-script " +
                                (dir / "throttle.txt") + " >" + (dir / "out") + " 2>" + (dir / "err");
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << read_text_file(dir / "err");
    const std::vector<int16_t> audio = read_samples(dir / "engine.raw");
    ASSERT_EQ(audio.size() * 2, size_t(tics) * 1380);

    // Silent until the voice's first samples come round, then never silent again.
    const int window = kRecordRate / 20;
    int first_sound = -1;
    for (int w = 0; w + window <= int(audio.size()); w += window) {
        const double level = rms(audio, w, window);
        if (first_sound < 0 && level > 1000) first_sound = w;
        if (first_sound >= 0) {
            ASSERT_GT(level, 300) << "silent at " << double(w) / kRecordRate << " s";
        }
    }
    ASSERT_GE(first_sound, 0);
    EXPECT_LT(first_sound, kRecordRate / 2);
    EXPECT_LT(rms(audio, 0, kRecordRate / 20), 1);

    // Idling at the gate, then the throttle opens at 1 s: the pitch climbs through each gear
    // and falls at each shift.
    const double idle = window_pitch(audio, kRecordRate / 2, kRecordRate / 5);
    std::vector<double> pitch;
    std::string track;
    for (int w = kRecordRate * 3 / 2; w + kRecordRate / 5 + 12000 <= int(audio.size());
         w += kRecordRate / 10) {
        pitch.push_back(window_pitch(audio, w, kRecordRate / 5));
        track += std::to_string(int(pitch.back())) + " ";
    }
    int shifts = 0;
    for (size_t i = 8; i + 1 < pitch.size(); ++i) {
        const bool climbed = pitch[i] >= pitch[i - 1] && pitch[i - 1] >= pitch[i - 2] &&
                             *std::min_element(pitch.begin() + long(i) - 8, pitch.begin() + long(i)) <
                                 pitch[i] * 0.95;
        // A shift's drop may straddle two windows.
        const double after = std::min(pitch[i + 1], i + 2 < pitch.size() ? pitch[i + 2] : pitch[i + 1]);
        if (climbed && after < pitch[i] * 0.93) {
            ++shifts;
            i += 2;
        }
    }
    EXPECT_GE(shifts, 2) << "pitch (Hz) every 0.1 s: " << track;
    double mean = 0;
    for (double p : pitch) mean += p / double(pitch.size());
    EXPECT_GT(mean, idle * 1.5) << "idle " << idle << " Hz; " << track;
    if (std::getenv("TARVEX_SHOW_PITCH")) printf("pitch (Hz) every 0.1 s: %s\n", track.c_str());
}

}  // namespace
