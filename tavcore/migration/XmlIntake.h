#pragma once
// Reads a legacy XML document that came from outside: opened as a local file by our own reader
// (never a URL, never inflated), parsed without entity substitution, DTD loading, network access or
// XInclude, within bounds on size, element count and nesting. A document that declares an entity
// is refused outright.
#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <string>

namespace tav::migration {

struct XmlIntakeLimits {
  size_t maxBytes = size_t{128} << 20;  // counted as read, pipes included
  size_t maxElements = 500000;
  size_t maxDepth = 256;
  // Single values (attributes, text) stay within libxml2's own 10 MB bound.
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
