#include "recording/AsfPackets.h"

namespace tallowen::asf {

bool ReadPayloads(const uint8_t* data, int size, std::vector<Payload>& out) {
  out.clear();
  PacketReader r(data, size, size);
  uint32_t flags = r.take(1);
  if (r.ok() && (flags & 0x80)) {  // error correction data first
    if (flags & 0x60) return false;
    r.skip(flags & 0x0f);
    flags = r.take(1);
    if (flags & 0x80) return false;
  }
  const bool multiple = flags & 0x01;
  const uint32_t properties = r.take(1);
  if (((properties >> 6) & 3) != 1) return false;  // stream numbers are one byte
  const uint32_t packetLength = r.takeTyped(flags >> 5);
  r.takeTyped(flags >> 1);  // sequence
  const uint32_t padding = r.takeTyped(flags >> 3);
  r.take(4);  // send time
  r.take(2);  // duration
  if (packetLength > uint32_t(size) || padding > uint32_t(size)) return false;
  const int64_t end = packetLength ? int64_t(packetLength) : int64_t(size);

  int payloads = 1;
  uint32_t lengthType = 0;
  if (multiple) {
    const uint32_t payloadFlags = r.take(1);
    payloads = int(payloadFlags & 0x3f);
    lengthType = payloadFlags >> 6;
    if (payloads == 0) return false;
  }
  for (int i = 0; i < payloads && r.ok(); ++i) {
    Payload p;
    p.stream = int(r.take(1) & 0x7f);
    if (p.stream == 0) return false;
    p.object = r.takeTyped(properties >> 4);
    p.offset = r.takeTyped(properties >> 2);
    const uint32_t replicated = r.takeTyped(properties);
    int64_t delta = 0;
    const bool compressed = replicated == 1;
    if (compressed) {  // the offset field holds the time
      p.time = p.offset;
      p.offset = 0;
      delta = r.take(1);
    } else if (replicated >= 8) {
      p.objectSize = r.take(4);
      p.time = r.take(4);
      r.skip(int64_t(replicated) - 8);
    } else {
      r.skip(replicated);
    }
    const int64_t length = multiple ? int64_t(r.takeTyped(lengthType)) : end - r.pos() - int64_t(padding);
    if (!r.ok() || length < 0 || r.pos() + length > end) return false;
    const uint8_t* at = data + r.pos();
    r.skip(length);
    if (!r.ok()) return false;
    if (!compressed) {
      p.data = at;
      p.length = int(length);
      if (p.objectSize == 0) p.objectSize = uint32_t(length);
      out.push_back(p);
      continue;
    }
    // Sub-payloads, each a size byte and a whole object, one time delta apart.
    for (int64_t sub = 0; sub < length;) {
      const int n = at[sub];
      if (sub + 1 + n > length) return false;
      Payload s = p;
      s.data = at + sub + 1;
      s.length = n;
      s.objectSize = uint32_t(n);
      out.push_back(s);
      ++p.object;
      p.time += delta;
      sub += 1 + n;
    }
  }
  return r.ok() && r.pos() + (multiple ? int64_t(padding) : 0) <= end;
}

int64_t WmaFrameSamples(uint32_t formatTag, uint32_t sampleRate) {
  if (formatTag != 0x160 && formatTag != 0x161) return 0;
  if (sampleRate <= 16000) return 512;
  if (sampleRate <= 22050 || (sampleRate <= 32000 && formatTag == 0x160)) return 1024;
  return 2048;
}

}  // namespace tallowen::asf
