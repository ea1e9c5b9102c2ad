#pragma once
// A list of internal records kept parallel to a list of settings records: each update of the
// settings becomes removals, creations, moves and updates of the items, each told with the position
// the item had before the update (-1 for a new one), so the engine's inputs follow the host's lists.
#include <google/protobuf/repeated_ptr_field.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "tavcore/runtime/Log.h"

namespace tav {

template <typename P, typename I>
class ParallelProtoList {
 public:
  virtual ~ParallelProtoList() = default;

  void Update(const google::protobuf::RepeatedPtrField<P>& records) {
    std::vector<int> oldIndices(items_.size());
    for (size_t i = 0; i < oldIndices.size(); ++i) oldIndices[i] = static_cast<int>(i);
    for (size_t i = items_.size(); i-- > 0;) {
      bool kept = false;
      for (const P& record : records) {
        if (items_[i] && Matches(record, *items_[i])) {
          kept = true;
          break;
        }
      }
      if (kept) continue;
      std::unique_ptr<I> item = std::move(items_[i]);
      items_.erase(items_.begin() + static_cast<long>(i));
      const int old = oldIndices[i];
      oldIndices.erase(oldIndices.begin() + static_cast<long>(i));
      OnRemoveItem(old, item);
    }
    const int m = records.size();
    for (int j = 0; j < m; ++j) {
      const P record = records.Get(j);
      int found = -1;
      for (size_t p = 0; p < items_.size() && found < 0; ++p) {
        if (items_[p] && Matches(record, *items_[p])) found = static_cast<int>(p);
      }
      if (found >= 0) {
        if (found != j) {
          std::swap(items_[static_cast<size_t>(found)], items_[static_cast<size_t>(j)]);
          std::swap(oldIndices[static_cast<size_t>(found)], oldIndices[static_cast<size_t>(j)]);
        }
        continue;
      }
      std::unique_ptr<I> item;
      OnCreateItem(item, record);
      if (!item) tav::ReportHandledException("OnCreateItem overrides must not return nullptr");
      const size_t at = std::min(static_cast<size_t>(j), items_.size());
      items_.insert(items_.begin() + static_cast<long>(at), std::move(item));
      oldIndices.insert(oldIndices.begin() + static_cast<long>(at), -1);
    }
    if (static_cast<int>(items_.size()) != m) tav::ReportHandledException("Proto and internal list sizes must match.");
    if (static_cast<int>(oldIndices.size()) != m) {
      tav::ReportHandledException("Original index list must have an equal number of as the current proto list.");
    }
    OnBeginItemUpdates();
    for (int j = 0; j < m && j < static_cast<int>(items_.size()); ++j) {
      OnUpdateItem(oldIndices[static_cast<size_t>(j)], j, records.Get(j), items_[static_cast<size_t>(j)].get());
    }
  }

  size_t Size() const { return items_.size(); }
  I* At(size_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }

 protected:
  virtual bool Matches(const P& record, const I& item) = 0;
  virtual void OnCreateItem(std::unique_ptr<I>& out, const P& record) = 0;
  virtual void OnRemoveItem(int /*oldIndex*/, std::unique_ptr<I>& item) { item.reset(); }
  virtual void OnUpdateItem(int oldIndex, int newIndex, const P& record, I* item) = 0;
  virtual void OnBeginItemUpdates() {}

  std::vector<std::unique_ptr<I>> items_;
};

}  // namespace tav
