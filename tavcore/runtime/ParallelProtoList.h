#pragma once
// A list of internal items kept in step with a list of settings records: one item per record at the
// same position. An update turns the change of the records into removals, creations, moves and
// updates, each told to the derived list, so that it can do the same to what the items stand for.
#include <google/protobuf/repeated_ptr_field.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tavcore/runtime/Log.h"

namespace tav {

template <typename P, typename I>
class ParallelProtoList {
 public:
  virtual ~ParallelProtoList() = default;

  void Update(const google::protobuf::RepeatedPtrField<P>& records);

  size_t Size() const { return items_.size(); }
  // Null for a position without an item (a record whose item could not be made) or out of range.
  I* At(size_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }

 protected:
  virtual bool Matches(const P& record, const I& item) = 0;
  virtual void OnCreateItem(std::unique_ptr<I>& out, const P& record) = 0;
  virtual void OnRemoveItem(int /*oldIndex*/, std::unique_ptr<I>& item) { item.reset(); }
  // `oldIndex` is -1 for an item made by this update, else its position before it.
  virtual void OnUpdateItem(int oldIndex, int newIndex, const P& record, I* item) = 0;
  virtual void OnBeginItemUpdates() {}

  std::vector<std::unique_ptr<I>> items_;

 private:
  bool MatchesAny(const google::protobuf::RepeatedPtrField<P>& records, const I* item) {
    if (item == nullptr) return false;
    for (const P& record : records)
      if (Matches(record, *item)) return true;
    return false;
  }
};

template <typename P, typename I>
void ParallelProtoList<P, I>::Update(const google::protobuf::RepeatedPtrField<P>& records) {
  std::vector<int> oldIndices(items_.size());
  for (size_t i = 0; i < oldIndices.size(); ++i) oldIndices[i] = static_cast<int>(i);

  for (size_t i = items_.size(); i-- > 0;) {
    if (MatchesAny(records, items_[i].get())) continue;
    std::unique_ptr<I> item = std::move(items_[i]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    const int oldIndex = oldIndices[i];
    oldIndices.erase(oldIndices.begin() + static_cast<std::ptrdiff_t>(i));
    OnRemoveItem(oldIndex, item);
  }

  const size_t count = static_cast<size_t>(records.size());
  for (size_t j = 0; j < count; ++j) {
    const P& record = records[static_cast<int>(j)];
    size_t found = items_.size();
    for (size_t p = 0; p < items_.size(); ++p)
      if (items_[p] && Matches(record, *items_[p])) {
        found = p;
        break;
      }
    if (found < items_.size()) {
      if (found != j && j < items_.size()) {
        std::swap(items_[found], items_[j]);
        std::swap(oldIndices[found], oldIndices[j]);
      }
      continue;
    }
    std::unique_ptr<I> created;
    OnCreateItem(created, record);
    if (!created) ReportHandledException("OnCreateItem overrides must not return nullptr");
    const size_t at = std::min(j, items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(created));
    oldIndices.insert(oldIndices.begin() + static_cast<std::ptrdiff_t>(at), -1);
  }

  if (items_.size() != count) ReportHandledException("Proto and internal list sizes must match.");
  if (oldIndices.size() != count)
    ReportHandledException("Original index list must have an equal number of as the current proto list.");

  OnBeginItemUpdates();
  for (size_t j = 0; j < count && j < items_.size(); ++j)
    OnUpdateItem(oldIndices[j], static_cast<int>(j), records[static_cast<int>(j)], items_[j].get());
}

}  // namespace tav
