#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tallowen {

// Mixes two inputs that run on two clocks (a microphone and the monitor of an output,
// say) into one sound on the first one's timeline. The second is read at a rate that
// follows its clock: where its sound of a moment lies is told by when its blocks arrive,
// fitted over the last minute, so that the two stay aligned over hours without a block
// dropped or repeated; the rate changes by at most 0.2 % and the read position never
// jumps, so a correction is not heard. The sum goes through a limiter (instant attack,
// 200 ms release, at 0.98 of full scale): it never clips. Not thread-safe.
class DriftMixer {
 public:
  DriftMixer(int sampleRate, int channels);

  // Sound of each input, interleaved, as it arrives (`arrivalNs` on a steady clock).
  void addMain(const float* samples, int frames, int64_t arrivalNs);
  void addOther(const float* samples, int frames, int64_t arrivalNs);
  // The other input went away, or came back: the main one is mixed with silence meanwhile,
  // and the two are aligned afresh when it is back.
  void otherAway();

  // The mixed sound that is ready, appended to `out`: as far as both inputs have sound,
  // and whatever of the main one has waited longer than it may. Its frames.
  int take(std::vector<float>& out);
  // What of the main input has not been mixed yet, in frames.
  int64_t held() const { return int64_t(main_.size()) / channels_; }
  // How far the other input's sound is from where its clock puts it, in frames.
  double misalignment() const;
  // How many of the other input's frames are read for one of the main's; 0 until aligned.
  double ratio() const { return locked_ ? ratio_ : 0; }

 private:
  // Frames of an input against the steady clock, fitted to its arrivals.
  class ClockFit {
   public:
    explicit ClockFit(int rate) : nominal_(rate / 1e9) {}
    void add(int64_t arrivalNs, int64_t frames);
    void clear() { points_.clear(); }
    bool ready() const { return !points_.empty(); }
    // The frames the input had delivered at `ns`, and the moment it had delivered `frames`.
    double framesAt(double ns) const { return a_ + b_ * (ns - t0_); }
    double timeOf(double frames) const { return t0_ + (frames - a_) / b_; }
    double framesPerNs() const { return b_; }
    // How long the arrivals it is fitted to span.
    double spanNs() const { return points_.size() < 2 ? 0 : points_.back().ns - points_.front().ns; }

   private:
    struct Point {
      double ns, frames;
    };
    std::deque<Point> points_;
    double nominal_;
    double t0_ = 0, a_ = 0, b_ = 0;
  };

  float otherAt(double position, int channel) const;
  void put(const float* main, double position, bool withOther, std::vector<float>& out);
  void steer();

  int rate_;
  int channels_;
  float release_;  // of the limiter, each frame
  // Sound waiting, from `at` on: read from the front, cut off now and then.
  struct Queue {
    std::vector<float> samples;
    size_t at = 0;
    void append(const float* s, size_t n) { samples.insert(samples.end(), s, s + n); }
    size_t size() const { return samples.size() - at; }
    void drop(size_t n);
    void clear() { samples.clear(), at = 0; }
    const float* data() const { return samples.data() + at; }
  };
  Queue main_;
  int64_t mainNext_ = 0;  // the main input's frame that main_ begins with
  int64_t mainFrames_ = 0;
  Queue other_;
  int64_t otherFirst_ = 0;  // the other input's frame that other_ begins with
  int64_t otherFrames_ = 0;
  ClockFit mainClock_, otherClock_;
  bool locked_ = false;
  double position_ = 0;  // where in the other input the next frame is read
  double ratio_ = 1;
  float gain_ = 1;  // the limiter's
};

}  // namespace tallowen
