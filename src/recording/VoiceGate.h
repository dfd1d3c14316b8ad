#pragma once

#include <functional>
#include <vector>

namespace tallowen {

// When a voice-operated recording holds its breath: below `thresholdDb` (of full scale)
// for `holdMs`, and how much of what came before the voice goes in with it.
struct VoiceGateSettings {
  static constexpr int kPreRollMs = 500;
  double thresholdDb = -40;
  int holdMs = 2000;
  bool operator==(const VoiceGateSettings&) const = default;
};

class Settings;

// The threshold and hold time the settings keep, within what the settings dialog offers;
// the defaults for speech where none is stored.
VoiceGateSettings StoredVoiceGate(const Settings& settings);

// Decides, 10 ms at a time (steps counted from its start), which of the input's sound goes into a voice-operated
// recording. Open, it keeps everything, and shuts once the sound has stayed below the
// threshold for the hold time; shut, it keeps the last half second in hand and opens at the
// first 10 ms above the threshold, handing that half second over first, so that the first
// syllable is whole. It does not care how large the blocks it is fed are.
class VoiceGate {
 public:
  struct Handlers {
    // Sound for the file, in order.
    std::function<void(const float* samples, int frames)> keep;
    // The gate shut after what was kept; `rest` frames of this block came after that.
    std::function<void(int rest)> shut;
    // The gate opens: `held` frames kept in hand (the half second before the voice, and
    // the 10 ms it came in) follow through `keep`, then the `rest` of this block.
    std::function<void(int held, int rest)> opened;
  };

  VoiceGate(const VoiceGateSettings& settings, int sampleRate, int channels, bool shut = false);

  void feed(const float* samples, int frames, const Handlers& handlers);
  bool shut() const { return shut_; }
  // Whatever was held in hand is forgotten: it is no longer just before what comes next.
  void forgetHeld() { held_ = 0; }

 private:
  void hold(const float* samples, int frames);
  int heldInOrder(const Handlers& handlers);

  const int channels_;
  const int step_;        // frames in 10 ms
  const int holdFrames_;
  const float threshold_;
  bool shut_ = false;
  long quiet_ = 0;          // frames below the threshold, while open
  int inStep_ = 0;          // frames of the 10 ms step being measured
  float stepPeak_ = 0;
  std::vector<float> ring_;  // the half second before, while shut
  int ringFrames_ = 0;
  int head_ = 0;  // where the next frame goes
  int held_ = 0;  // frames in the ring
};

}  // namespace tallowen
