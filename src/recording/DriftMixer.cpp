#include "recording/DriftMixer.h"

#include <algorithm>
#include <cmath>

namespace tallowen {

namespace {

// The arrivals a clock is fitted to: the last two minutes, at most this many blocks.
constexpr double kFitSpanNs = 120e9;
constexpr size_t kFitPoints = 600;
// How far from 1 the read rate may go, and how long a misalignment takes to be made up.
constexpr double kMostRateChange = 0.002;
constexpr double kCorrectionSeconds = 10;
// How long the main input's sound waits for the other's at most.
constexpr double kMostHeldSeconds = 1.2;
constexpr float kCeiling = 0.98f;
constexpr double kReleaseSeconds = 0.2;
// A clock's rate is told from its arrivals only once they span this long: over a few
// seconds, the jitter of when blocks arrive is larger than any drift.
constexpr double kRateFitNs = 20e9;
// The rate is steered this often, in frames.
constexpr int64_t kSteerFrames = 1024;

}  // namespace

void DriftMixer::Queue::drop(size_t n) {
  at += std::min(n, size());
  // Cut off what was read once it is most of what is kept.
  if (at > 65536 && at * 2 > samples.size()) {
    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(at));
    at = 0;
  }
}

void DriftMixer::ClockFit::add(int64_t arrivalNs, int64_t frames) {
  const auto ns = double(arrivalNs);
  points_.push_back({ns, double(frames)});
  while (points_.size() > 2 && (points_.size() > kFitPoints || ns - points_.front().ns > kFitSpanNs))
    points_.pop_front();
  t0_ = points_.front().ns;
  if (points_.size() < 8 || ns - t0_ < kRateFitNs) {
    // Too few arrivals to tell a clock from their jitter: the nominal rate.
    b_ = nominal_;
    a_ = 0;
    for (const Point& p : points_) a_ += p.frames - b_ * (p.ns - t0_);
    a_ /= double(points_.size());
    return;
  }
  double mx = 0, my = 0;
  for (const Point& p : points_) mx += p.ns - t0_, my += p.frames;
  mx /= double(points_.size());
  my /= double(points_.size());
  double sxx = 0, sxy = 0;
  for (const Point& p : points_) {
    const double dx = p.ns - t0_ - mx;
    sxx += dx * dx;
    sxy += dx * (p.frames - my);
  }
  b_ = sxx > 0 ? std::clamp(sxy / sxx, nominal_ * (1 - 0.01), nominal_ * (1 + 0.01)) : nominal_;
  a_ = my - b_ * mx;
}

DriftMixer::DriftMixer(int sampleRate, int channels)
    : rate_(sampleRate),
      channels_(std::clamp(channels, 1, 8)),
      release_(float(1 - std::exp(-1.0 / (kReleaseSeconds * sampleRate)))),
      mainClock_(sampleRate),
      otherClock_(sampleRate) {}

void DriftMixer::addMain(const float* samples, int frames, int64_t arrivalNs) {
  if (frames <= 0) return;
  main_.append(samples, size_t(frames) * size_t(channels_));
  mainFrames_ += frames;
  mainClock_.add(arrivalNs, mainFrames_);
}

void DriftMixer::addOther(const float* samples, int frames, int64_t arrivalNs) {
  if (frames <= 0) return;
  other_.append(samples, size_t(frames) * size_t(channels_));
  otherFrames_ += frames;
  otherClock_.add(arrivalNs, otherFrames_);
}

void DriftMixer::otherAway() {
  locked_ = false;
  other_.clear();
  otherFirst_ = otherFrames_ = 0;
  otherClock_.clear();
}

double DriftMixer::misalignment() const {
  if (!locked_) return 0;
  return otherClock_.framesAt(mainClock_.timeOf(double(mainNext_))) - position_;
}

float DriftMixer::otherAt(double position, int channel) const {
  // Four points around the position (Catmull-Rom): smooth at any rate.
  const auto i = int64_t(std::floor(position));
  const auto t = float(position - double(i));
  const float* s = other_.data();
  auto at = [&](int64_t frame) { return s[size_t(frame - otherFirst_) * size_t(channels_) + size_t(channel)]; };
  const float p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
  return p1 + 0.5f * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

void DriftMixer::put(const float* main, double position, bool withOther, std::vector<float>& out) {
  float mixed[8];
  float peak = 0;
  for (int c = 0; c < channels_; ++c) {
    mixed[c] = main[c] + (withOther ? otherAt(position, c) : 0.0f);
    peak = std::max(peak, std::abs(mixed[c]));
  }
  if (peak * gain_ > kCeiling) gain_ = kCeiling / peak;
  for (int c = 0; c < channels_; ++c) out.push_back(mixed[c] * gain_);
  gain_ += (1 - gain_) * release_;
}

void DriftMixer::steer() {
  // Where the other input's clock says its sound of this moment is, against where it is
  // read: the difference is made up over some seconds, never by a jump.
  const bool fitted = otherClock_.spanNs() >= kRateFitNs && mainClock_.spanNs() >= kRateFitNs;
  const double base =
      fitted ? std::clamp(otherClock_.framesPerNs() / mainClock_.framesPerNs(), 1 - kMostRateChange, 1 + kMostRateChange)
             : 1.0;
  const double correction = misalignment() / (kCorrectionSeconds * rate_);
  ratio_ = std::clamp(base + correction, 1 - kMostRateChange, 1 + kMostRateChange);
}

int DriftMixer::take(std::vector<float>& out) {
  const auto mostHeld = int64_t(kMostHeldSeconds * rate_);
  int taken = 0;
  while (main_.size() > 0) {
    if (!locked_ && mainClock_.ready() && otherClock_.ready()) {
      locked_ = true;
      position_ = otherClock_.framesAt(mainClock_.timeOf(double(mainNext_)));
      steer();
    }
    bool withOther = false;
    const double otherEnd = double(otherFirst_ + int64_t(other_.size()) / channels_);
    if (locked_ && position_ >= double(otherFirst_ + 1) && position_ + 2 < otherEnd) {
      withOther = true;
    } else if (locked_ && position_ < double(otherFirst_ + 1)) {
      withOther = false;  // the other input has no sound of this moment: it began later
    } else if (held() <= mostHeld) {
      break;  // its sound of this moment is still to come
    }
    put(main_.data(), position_, withOther, out);
    main_.drop(size_t(channels_));
    ++mainNext_;
    ++taken;
    if (locked_) {
      position_ += ratio_;
      if (mainNext_ % kSteerFrames == 0) steer();
    }
  }
  // What the other input has that will not be read again.
  if (locked_) {
    const auto keepFrom = int64_t(std::floor(position_)) - 2;
    if (keepFrom > otherFirst_) {
      const int64_t n = std::min<int64_t>(keepFrom - otherFirst_, int64_t(other_.size()) / channels_);
      other_.drop(size_t(n) * size_t(channels_));
      otherFirst_ += n;
    }
  }
  return taken;
}

}  // namespace tallowen
