#pragma once
// Reads a legacy XML document that came from outside: opened as a local regular file by our own
// reader (never a URL, never inflated, never a link, pipe or device), parsed without entity
// substitution, DTD loading, network access or XInclude, within bounds on size, element and
// attribute counts, nesting and single values. A document that declares an entity is refused
// outright.
#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <string>

namespace tav::migration {

struct XmlIntakeLimits {
  size_t maxBytes = size_t{128} << 20;  // counted as read
  size_t maxElements = 500000;
  size_t maxDepth = 256;
  // Each attribute costs the tree some hundred bytes however short it is written: this bounds the
  // tree of a document made of empty attributes, whatever its size within maxBytes.
  size_t maxAttributes = 2000000;
  // A text value, however many pieces the parser hands it over in (attributes keep libxml2's own
  // bound, which is the same).
  size_t maxTextBytes = 10000000;
};

struct XmlDocDeleter {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// The parsed tree, or null with why in *reason.
XmlDocPtr ReadXmlDocument(const char* path, const XmlIntakeLimits& limits, std::string* reason);

// libxml2's parser start-up, once per process (the instance does it too; this makes callers that
// run without an instance safe).
void EnsureXmlParserInitialised();

}  // namespace tav::migration
