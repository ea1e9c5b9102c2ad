#pragma once
// The framed message of a channel: a packed little-endian 24-byte header, then the payload.
// The 64-bit total length sits at offset 4, so fields are copied out, never read through a cast.
#include <bit>
#include <cstdint>
#include <cstring>

#include "hub/BHIPCCore.h"

namespace hub {

enum class HubMessageType : uint32_t { Data = 0, ClientRegistered = 1, ClientUnregistered = 2 };

struct HubMessageHeader {
  static constexpr size_t kSize = 24;
  // Larger totals are taken for garbage: the connection that sent them is closed.
  static constexpr uint64_t kMaxTotalLength = 64ull << 20;

  uint32_t type = 0;
  uint64_t total_length = kSize;
  int32_t channel = 0;
  uint64_t client_id = 0;

  void Write(char* out) const {
    std::memcpy(out + 0, &type, 4);
    std::memcpy(out + 4, &total_length, 8);
    std::memcpy(out + 12, &channel, 4);
    std::memcpy(out + 16, &client_id, 8);
  }
  static HubMessageHeader Read(const char* in) {
    HubMessageHeader h;
    std::memcpy(&h.type, in + 0, 4);
    std::memcpy(&h.total_length, in + 4, 8);
    std::memcpy(&h.channel, in + 12, 4);
    std::memcpy(&h.client_id, in + 16, 8);
    return h;
  }
  bool LengthIsSound() const { return total_length >= kSize && total_length <= kMaxTotalLength; }
};

static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

}  // namespace hub
