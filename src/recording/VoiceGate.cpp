#include "recording/VoiceGate.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "settings/Settings.h"

namespace tallowen {

VoiceGateSettings StoredVoiceGate(const Settings& settings) {
  VoiceGateSettings voice;
  voice.thresholdDb = std::clamp(std::round(settings.voiceThresholdDb().value_or(voice.thresholdDb)), -70.0, -10.0);
  voice.holdMs = std::clamp(settings.voiceHoldMs().value_or(voice.holdMs), 500, 30000);
  return voice;
}

VoiceGate::VoiceGate(const VoiceGateSettings& settings, int sampleRate, int channels, bool shut)
    : channels_(std::max(channels, 1)),
      step_(std::max(sampleRate / 100, 1)),
      holdFrames_(int(int64_t(std::max(settings.holdMs, 0)) * sampleRate / 1000)),
      threshold_(float(std::pow(10.0, settings.thresholdDb / 20))),
      shut_(shut),
      // The half second before the voice, and the step in which it came.
      ring_(size_t((int64_t(VoiceGateSettings::kPreRollMs) * sampleRate / 1000 + step_) * channels_)),
      ringFrames_(int(ring_.size()) / channels_) {}

void VoiceGate::feed(const float* samples, int frames, const Handlers& handlers) {
  // The steps run on from block to block: where the input cuts its blocks changes nothing.
  int kept = 0;  // the start of what is to be kept of this block, while open
  int at = 0;
  while (at < frames) {
    const int n = std::min(step_ - inStep_, frames - at);
    const float* chunk = samples + size_t(at) * channels_;
    for (int i = 0; i < n * channels_; ++i) stepPeak_ = std::max(stepPeak_, std::fabs(chunk[i]));
    if (shut_) hold(chunk, n);
    at += n;
    inStep_ += n;
    if (inStep_ < step_) break;  // the step ends in the next block
    const bool loud = stepPeak_ >= threshold_;
    inStep_ = 0;
    stepPeak_ = 0;
    if (shut_) {
      if (!loud) continue;
      // What was held goes first: the half second before, and this step of voice.
      shut_ = false;
      quiet_ = 0;
      handlers.opened(held_, frames - at);
      heldInOrder(handlers);
      kept = at;
      continue;
    }
    quiet_ = loud ? 0 : quiet_ + step_;
    if (holdFrames_ == 0 || quiet_ < holdFrames_) continue;
    if (at > kept) handlers.keep(samples + size_t(kept) * channels_, at - kept);
    shut_ = true;
    held_ = 0;
    handlers.shut(frames - at);
    kept = frames;
  }
  if (!shut_ && kept < frames) handlers.keep(samples + size_t(kept) * channels_, frames - kept);
}

void VoiceGate::hold(const float* samples, int frames) {
  if (ringFrames_ == 0) return;
  for (int f = 0; f < frames; ++f) {
    std::copy_n(samples + size_t(f) * channels_, channels_, ring_.begin() + size_t(head_) * channels_);
    head_ = (head_ + 1) % ringFrames_;
  }
  held_ = std::min(held_ + frames, ringFrames_);
}

int VoiceGate::heldInOrder(const Handlers& handlers) {
  const int held = std::exchange(held_, 0);
  if (held == 0) return 0;
  const int first = (head_ - held + ringFrames_) % ringFrames_;
  const int tail = std::min(held, ringFrames_ - first);
  handlers.keep(ring_.data() + size_t(first) * channels_, tail);
  if (held > tail) handlers.keep(ring_.data(), held - tail);
  return held;
}

}  // namespace tallowen
