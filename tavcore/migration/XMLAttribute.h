#pragma once
// One attribute of a legacy XML element, looked up once and kept as text, with conversions that
// never fail: an absent or unreadable attribute gives a fixed default and the caller decides
// whether absence is worth a log line.
#include <libxml/tree.h>

#include <cstdint>
#include <string>

namespace tav {

class XMLAttribute {
 public:
  // Matched by local name, namespaces ignored. Attribute defaults a document type declares are not
  // read: only what the element itself carries counts.
  XMLAttribute(const xmlNode* node, const char* name);
  ~XMLAttribute();
  XMLAttribute(const XMLAttribute&) = delete;
  XMLAttribute& operator=(const XMLAttribute&) = delete;

  bool Exists() const { return raw_ != nullptr; }
  // 36 bytes, the length of an 8-4-4-4-12 text; the characters are not examined.
  bool HasUUIDLength() const { return raw_ != nullptr && Value.size() == 36; }
  bool Equals(const char* text) const { return raw_ != nullptr && Value == text; }
  // Present with a text: an empty value counts as absent.
  bool HasText() const { return raw_ != nullptr && !Value.empty(); }
  // True only for "1" and "true".
  bool ToBool() const { return raw_ != nullptr && (Value == "1" || Value == "true"); }
  double ToDouble() const;
  int32_t ToLong() const;
  uint32_t ToUnsignedLong() const;

  std::string Value;

 private:
  xmlChar* raw_ = nullptr;
};

// The text of a child element: the content of its first child node when that is text or CDATA,
// else empty.
std::string FirstChildText(const xmlNode* node);
// The same, false when the first child is not text (an empty element, an element, a comment).
bool FirstChildText(const xmlNode* node, std::string* text);

// Compares a node's name with a legacy class or element name, byte for byte.
inline bool NameIs(const xmlNode* node, const char* name) {
  return node->name != nullptr && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

inline const char* NodeName(const xmlNode* node) {
  return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

}  // namespace tav
