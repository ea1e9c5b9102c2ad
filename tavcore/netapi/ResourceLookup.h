#pragma once
// Stored macros, props, looks, masks, messages and their collections found by the text a network
// client sends (UUID, then name, then position; "collection/element" for a member) or by an action's
// identification. Lists are read in place: the caller holds the document's shared lock throughout.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tavcore/runtime/StringHelpers.h"
#include "tavcore/runtime/Uuid.h"
#include "uuid.pb.h"

namespace tav_data {

struct ResourceIdentification {
  bh::data::UUID uuid;
  std::string name;
  std::shared_ptr<const ResourceIdentification> parent;
};

}  // namespace tav_data

namespace tav {

inline constexpr int64_t kNotFound = -1;

// A position is a text of decimal digits alone, inside 32 bits. A text that only begins with digits
// (a UUID such as 1a2b3c4d-..., "2 songs") is an identifier that names nothing, never the item at
// its leading number: a client's start or trigger must not act on another item.
inline std::optional<int64_t> ReadPositionText(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return std::nullopt;
  return value;
}

struct DefaultResourceKeys {
  template <typename T>
  const bh::data::UUID& Uuid(const T& element) const {
    return element.uuid();
  }
  template <typename T>
  const std::string& Name(const T& element) const {
    return element.name();
  }
};

template <typename List>
int64_t FindByPositionText(const List& list, const std::string& text) {
  const auto position = ReadPositionText(text);
  if (!position || *position < 0 || *position >= static_cast<int64_t>(list.size())) return kNotFound;
  return *position;
}

template <typename List, typename Keys = DefaultResourceKeys>
int64_t FindByUuidThenName(const List& list, const std::string& uuid, const std::string& name, Keys keys = {}) {
  for (int64_t i = 0; i < static_cast<int64_t>(list.size()); ++i)
    if (uuid::TextEquals(keys.Uuid(list[static_cast<int>(i)]).string(), uuid)) return i;
  for (int64_t i = 0; i < static_cast<int64_t>(list.size()); ++i)
    if (keys.Name(list[static_cast<int>(i)]) == name) return i;
  return kNotFound;
}

template <typename List, typename Keys = DefaultResourceKeys>
int64_t FindResourceFlat(const std::string& text, const List& list, Keys keys = {}) {
  const int64_t found = FindByUuidThenName(list, text, text, keys);
  if (found != kNotFound) return found;
  if (text.find('/') != std::string::npos) return kNotFound;
  return FindByPositionText(list, text);
}

template <typename List>
int64_t FindByUuid(const List& list, const bh::data::UUID& uuid) {
  for (int64_t i = 0; i < static_cast<int64_t>(list.size()); ++i)
    if (uuid::Equals(list[static_cast<int>(i)].uuid(), uuid)) return i;
  return kNotFound;
}

// Collections hold items of elements, never of collections.
struct NoItemReference {
  template <typename Item>
  const bh::data::UUID& operator()(const Item&) const {
    return bh::data::UUID::default_instance();
  }
};

// ItemRef gives the UUID an item of a collection refers to.
template <typename Elements, typename Collections, typename ItemRef>
int64_t FindResource(const Elements& elements, const Collections& collections,
                     const tav_data::ResourceIdentification& identification, bool positions, ItemRef itemRef) {
  const int64_t byUuid = FindByUuid(elements, identification.uuid);
  if (byUuid != kNotFound) return byUuid;
  if (identification.parent) {
    const int64_t c = FindResource(collections, collections, *identification.parent, positions, NoItemReference{});
    if (c == kNotFound) return kNotFound;
    const auto& items = collections[static_cast<int>(c)].items();
    for (const auto& item : items) {
      const int64_t e = FindByUuid(elements, itemRef(item));
      if (e != kNotFound && elements[static_cast<int>(e)].name() == identification.name) return e;
    }
    if (!positions) return kNotFound;
    const int64_t at = FindByPositionText(items, identification.name);
    return at == kNotFound ? kNotFound : FindByUuid(elements, itemRef(items[static_cast<int>(at)]));
  }
  for (int64_t i = 0; i < static_cast<int64_t>(elements.size()); ++i)
    if (elements[static_cast<int>(i)].name() == identification.name) return i;
  return positions ? FindByPositionText(elements, identification.name) : kNotFound;
}

template <typename Elements, typename Collections, typename ItemRef>
int64_t FindResourceByText(const std::string& text, const Elements& elements, const Collections& collections,
                           ItemRef itemRef) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return FindResourceFlat(text, elements);
  const std::string collection = UrlDecode(text.substr(0, slash));
  const std::string element = UrlDecode(text.substr(slash + 1));
  auto parent = std::make_shared<tav_data::ResourceIdentification>();
  parent->uuid.set_string(collection);
  parent->name = collection;
  tav_data::ResourceIdentification identification;
  identification.uuid.set_string(element);
  identification.name = element;
  identification.parent = parent;
  const int64_t found = FindResource(elements, collections, identification, true, itemRef);
  return found != kNotFound ? found : FindResourceFlat(text, elements);
}

}  // namespace tav
