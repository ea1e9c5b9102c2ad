#pragma once
// Plays the host for the trigger engine: keeps every operation and resource state it hears, as
// short text lines, and lets a test wait (bounded) for a line to arrive.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "action.pb.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/TriggerHost.h"

namespace tav::test {

class RecordingTriggerHost final : public triggering::ITriggerHost {
 public:
  // "op <handle> <state>"
  void OperationStateChanged(const ClientContext& context, int32_t state) override {
    Add("op " + std::to_string(context.triggerHandle) + " " + std::to_string(state));
  }
  // "res <layer> <state> <kind of update or ->" for resources, "layer <layer> <kind> <value>" for layers
  void ResourceStateChanged(const ResourceHostRecord& record, int32_t state, const ResourceUpdate* update) override {
    if (state == UPDATED && record.resource == uuid::Null() && record.hostType == 1 && update)
      return Add("layer " + std::to_string(record.layer) + " " + std::to_string(update->kind) + " " +
                 std::to_string(update->value));
    {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
    }
    Add("res " + std::to_string(record.layer) + " " + std::to_string(state) + " op " +
        std::to_string(record.owner.triggerHandle) + (update ? " value " + std::to_string(update->value) : ""));
  }
  // The records of the resource lines, in order.
  std::vector<ResourceHostRecord> Records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  void TransportStatusChanged(const ResourceHostRecord&, const void*) override {}
  // Requests go to the test's answer, when it set one; any thread.
  void TriggerTransfer(const ClientContext& context, void* record) override {
    if (transfer) transfer(context, record);
  }
  std::function<void(const ClientContext&, void*)> transfer;
  // The actions the host carries out, as their action type and serialized record; loop thread.
  void CommunicationAction(const bh::data::Action_CommunicationType& command) override {
    if (hostAction) hostAction(bh::data::Action::ACTION_TYPE_COMMUNICATION, command.SerializeAsString());
  }
  void AudioInputAction(const bh::data::Action_AudioInputType& input) override {
    if (hostAction) hostAction(bh::data::Action::ACTION_TYPE_AUDIO_INPUT, input.SerializeAsString());
  }
  std::function<void(int32_t, const std::string&)> hostAction;
  // Later-answered requests go to the test's answer, when it set one.
  bool AsyncTriggerTransfer(const ClientContext& context, void* record) override {
    if (!asyncTransfer) return false;
    asyncTransfer(context, record);
    return true;
  }
  std::function<void(const ClientContext&, void*)> asyncTransfer;

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines of one operation and of the resources it owns, in order.
  std::vector<std::string> LinesOf(uint64_t handle) const {
    std::vector<std::string> lines;
    const std::string tail = " op " + std::to_string(handle);
    const std::string head = "op " + std::to_string(handle) + " ";
    for (const auto& line : Lines())
      if (line.rfind(head, 0) == 0 || line.find(tail) != std::string::npos) lines.push_back(line);
    return lines;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    records_.clear();
  }
  bool WaitFor(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& l : lines_)
        if (l == line) return true;
      return false;
    });
  }

 private:
  void Add(std::string line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    changed_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<ResourceHostRecord> records_;
};

}  // namespace tav::test
