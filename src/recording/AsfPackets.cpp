#include "recording/AsfPackets.h"

#include <algorithm>

namespace tallowen::asf {

// One muxer begins every packet with the same error correction data and property flags:
// the repair compares them with a torn packet's.
PacketScan ScanPacket(const uint8_t* data, int available, int size, std::vector<Payload>* payloads) {
  PacketScan out;
  if (payloads) payloads->clear();
  PacketReader r(data, available, size);
  uint32_t flags = r.take(1);
  if (r.ok() && (flags & 0x80)) {  // error correction data first
    if (flags & 0x60) r.fail();
    r.skip(flags & 0x0f);
    out.lengthFlagsAt = r.pos();
    flags = r.take(1);
    if (flags & 0x80) r.fail();
  }
  const bool multiple = flags & 0x01;
  const uint32_t properties = r.take(1);
  if (r.ok()) out.properties = int(properties);
  if (((properties >> 6) & 3) != 1) r.fail();  // stream numbers are one byte
  const uint32_t packetLength = r.takeTyped(flags >> 5);
  r.takeTyped(flags >> 1);  // sequence
  const uint32_t padding = r.takeTyped(flags >> 3);
  r.take(4);  // send time
  r.take(2);  // duration
  if (packetLength > uint32_t(size) || padding > uint32_t(size)) r.fail();
  const int64_t end = packetLength ? int64_t(packetLength) : int64_t(size);

  int count = 1;
  uint32_t lengthType = 0;
  if (multiple) {
    const uint32_t payloadFlags = r.take(1);
    count = int(payloadFlags & 0x3f);
    lengthType = payloadFlags >> 6;
    if (count == 0) r.fail();
  }
  for (int i = 0; i < count && r.ok(); ++i) {
    Payload p;
    p.stream = int(r.take(1) & 0x7f);
    if (p.stream == 0) r.fail();  // stream number 0 does not exist
    p.object = r.takeTyped(properties >> 4);
    const uint32_t offset = r.takeTyped(properties >> 2);
    const uint32_t replicated = r.takeTyped(properties);
    int64_t delta = 0;
    const bool compressed = replicated == 1;
    if (compressed) {  // the offset field holds the time
      p.time = offset;
      delta = r.take(1);
    } else if (replicated >= 8) {
      p.offset = offset;
      p.objectSize = r.take(4);
      p.time = r.take(4);
      r.skip(int64_t(replicated) - 8);
    } else {
      p.offset = offset;
      r.skip(replicated);
    }
    const int64_t length = multiple ? int64_t(r.takeTyped(lengthType)) : end - r.pos() - int64_t(padding);
    if (!r.ok()) break;
    if (length < 0 || r.pos() + length > end) r.fail();
    if (!r.have(length)) break;
    const uint8_t* at = data + r.pos();
    int64_t latest = p.time;
    if (compressed) {
      // Sub-payloads, each a size byte and a whole object, one time delta apart.
      int64_t subs = 0;
      for (int64_t sub = 0; sub < length; ++subs) {
        const int n = at[sub];
        if (payloads) {
          if (sub + 1 + n > length) {
            r.fail();
            break;
          }
          Payload whole = p;
          whole.data = at + sub + 1;
          whole.length = n;
          whole.objectSize = uint32_t(n);
          whole.object = p.object + uint32_t(subs);
          whole.time = p.time + delta * subs;
          payloads->push_back(whole);
        }
        sub += 1 + n;
      }
      if (subs > 0) latest += delta * (subs - 1);
    } else if (payloads) {
      p.data = at;
      p.length = int(length);
      if (p.objectSize == 0) p.objectSize = uint32_t(length);
      payloads->push_back(p);
    }
    r.skip(length);
    out.latest = std::max(out.latest, latest);
  }
  if (r.pos() + (multiple ? int64_t(padding) : 0) > end) r.fail();
  out.verdict = r.verdict();
  // Every payload there, but not the padding after it.
  if (out.verdict == PacketReader::Verdict::Whole && available < size) out.verdict = PacketReader::Verdict::Torn;
  return out;
}

int64_t WmaFrameSamples(uint32_t formatTag, uint32_t sampleRate) {
  if (formatTag != 0x160 && formatTag != 0x161) return 0;
  if (sampleRate <= 16000) return 512;
  if (sampleRate <= 22050 || (sampleRate <= 32000 && formatTag == 0x160)) return 1024;
  return 2048;
}

}  // namespace tallowen::asf
