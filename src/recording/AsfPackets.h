#pragma once
// The data packets of an ASF file: their fields, and the payloads they carry.

#include <cstdint>
#include <vector>

#include "recording/AsfFormat.h"

namespace tallowen::asf {

// The packet sizes a reader takes: every packet of a file has the same.
inline constexpr uint64_t kMinPacketBytes = 20, kMaxPacketBytes = 1 << 20;

// Reads the fields of a data packet of `size` bytes of which only `available` are at
// hand. A read past the packet's end, or a field that cannot be, marks it bad; a read
// past what is at hand marks it torn. Either way the reader takes nothing more.
class PacketReader {
 public:
  enum class Verdict { Whole, Torn, Bad };

  PacketReader(const uint8_t* data, int available, int size) : p_(data), available_(available), size_(size) {}
  bool ok() const { return verdict_ == Verdict::Whole; }
  Verdict verdict() const { return verdict_; }
  int pos() const { return pos_; }
  void fail() {
    if (ok()) verdict_ = Verdict::Bad;
  }
  // Whether the next `bytes` are at hand; they are known to lie inside the packet.
  bool have(int64_t bytes) {
    if (ok() && pos_ + bytes > available_) verdict_ = Verdict::Torn;
    return ok();
  }
  uint32_t take(int bytes) {
    if (!ok()) return 0;
    if (pos_ + bytes > size_) {
      verdict_ = Verdict::Bad;
      return 0;
    }
    if (!have(bytes)) return 0;
    const auto v = uint32_t(le(p_ + pos_, bytes));
    pos_ += bytes;
    return v;
  }
  // A field whose width is given by a two-bit length type: none, byte, word, dword.
  uint32_t takeTyped(uint32_t type) {
    static constexpr int widths[] = {0, 1, 2, 4};
    return take(widths[type & 3]);
  }
  void skip(int64_t bytes) {
    if (!ok()) return;
    if (bytes < 0 || pos_ + bytes > size_) {
      verdict_ = Verdict::Bad;
      return;
    }
    if (have(bytes)) pos_ += int(bytes);
  }

 private:
  const uint8_t* p_;
  int available_;
  int size_;
  int pos_ = 0;
  Verdict verdict_ = Verdict::Whole;
};

// One payload of a packet: a media object, or a piece of one.
struct Payload {
  int stream = 0;
  uint32_t object = 0;      // the media object's number, counting on modulo 256
  uint32_t offset = 0;      // where the piece goes in its object
  uint32_t objectSize = 0;  // of the whole object
  int64_t time = -1;        // presentation time in ms, preroll included; -1 when not given
  const uint8_t* data = nullptr;
  int length = 0;
};

// What a packet's parsing information and payload headers tell.
struct PacketScan {
  PacketReader::Verdict verdict = PacketReader::Verdict::Bad;
  int64_t latest = -1;    // latest presentation time (ms, preroll included), -1 when none is given
  int lengthFlagsAt = 0;  // error correction flags and data come before
  int properties = -1;    // the property flags byte, when it was at hand
};

// Reads a packet of `size` bytes of which only `available` are at hand (a file cut short
// by a crash); its payloads go to `payloads` when given, a compressed payload's
// sub-payloads as whole objects of their own.
PacketScan ScanPacket(const uint8_t* data, int available, int size, std::vector<Payload>* payloads = nullptr);

// The payloads of one whole packet of `size` bytes, in order; false when it does not parse.
inline bool ReadPayloads(const uint8_t* packet, int size, std::vector<Payload>& out) {
  return ScanPacket(packet, size, size, &out).verdict == PacketReader::Verdict::Whole;
}

// Samples per WMA frame, as its decoder derives them from the sample rate; 0 for a codec
// whose frames we do not know.
int64_t WmaFrameSamples(uint32_t formatTag, uint32_t sampleRate);

}  // namespace tallowen::asf
