#include "tavcore/host/HostCallbacks.h"

#include <atomic>
#include <cstring>

namespace tav {
namespace {

TavCoreInstanceCreateInfo g_slot{};
std::atomic<bool> g_slotOccupied{false};

void AppendVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void AppendLengthDelimited(std::string& out, uint32_t field, const std::string& bytes) {
  AppendVarint(out, (field << 3) | 2);
  AppendVarint(out, bytes.size());
  out += bytes;
}

}  // namespace

bool FillRecordSlot(const TavCoreInstanceCreateInfo& info) {
  if (g_slotOccupied.load()) return false;
  std::memcpy(&g_slot, &info, sizeof g_slot);
  g_slotOccupied.store(true);
  return true;
}

void EmptyRecordSlot() {
  g_slotOccupied.store(false);
  std::memset(&g_slot, 0, sizeof g_slot);
}

bool IsRecordSlotOccupied() { return g_slotOccupied.load(); }

const TavCoreInstanceCreateInfo& RecordSlot() { return g_slot; }

bool ReportHandledException(const std::string& text) {
  const TavCoreInstanceCreateInfo& slot = RecordSlot();
  TavSendDataResponseCallback function = slot.sendDataResponse;
  if (function == nullptr) return false;
  // SendDataResponse { handled_exception (6) { description (1) } }, message_id left 0.
  std::string description;
  AppendLengthDelimited(description, 1, text);
  std::string message;
  AppendLengthDelimited(message, 6, description);
  function(slot.sendDataResponseUser, reinterpret_cast<const uint8_t*>(message.data()),
           static_cast<int32_t>(message.size()));
  return true;
}

}  // namespace tav
