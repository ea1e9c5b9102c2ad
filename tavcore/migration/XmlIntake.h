#pragma once
// Reads a legacy XML document that came from outside: opened as a local regular file by our own
// reader (never a URL, never inflated, never a link, pipe or device), parsed without entity
// substitution, DTD loading, network access or XInclude, within bounds on size, element and
// attribute counts, nesting and single values. A document that declares an entity is refused
// outright.
#include <libxml/tree.h>

#include <cstddef>
#include <functional>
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
  // What is read and parsed at a time: the most a streamed walk holds of the tree ahead of it.
  size_t pieceBytes = size_t{64} << 10;
};

struct XmlDocDeleter {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// The parsed tree, or null with why in *reason.
XmlDocPtr ReadXmlDocument(const char* path, const XmlIntakeLimits& limits, std::string* reason);

// A document read piece by piece as a walk over it asks, within the same bounds as
// ReadXmlDocument and refused for the same reasons. The tree holds the elements still open with
// their attributes, what the last piece read brought that the walk has not reached, and the child
// the walk is on; a child the walk moves past is freed with whatever it still had to read. So a
// document of many slides costs the tree of one slide, not of the file.
class XmlStream {
 public:
  // Whether the walk goes through a child's children one by one (it is handed over at its start
  // tag, its children read as asked for) or takes it whole (handed over once it has ended).
  using IsWalkedThrough = std::function<bool(const xmlNode*)>;

  // Opened and read up to the root element's start tag; null with why in *reason.
  static std::unique_ptr<XmlStream> Open(const char* path, const XmlIntakeLimits& limits,
                                         IsWalkedThrough walkedThrough, std::string* reason);
  // Reads the whole document without building its tree: false with why when ReadXmlDocument
  // would refuse it.
  static bool Check(const char* path, const XmlIntakeLimits& limits, std::string* reason);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // The root element, which stays until the stream ends.
  xmlNode* Root() const;
  // The first child of an element the walk is in, null when it has none.
  xmlNode* FirstChild(xmlNode* parent);
  // The child after one the walk is done with, which is freed; null after the last.
  xmlNode* NextChild(xmlNode* child);
  // Reads the rest, keeping none of it; false with why when the document is refused or is not
  // well-formed.
  bool Finish(std::string* reason);

 private:
  struct Reader;
  explicit XmlStream(std::unique_ptr<Reader> reader);
  static std::unique_ptr<XmlStream> Start(const char* path, const XmlIntakeLimits& limits, bool buildsTree,
                                          IsWalkedThrough walkedThrough, std::string* reason);
  std::unique_ptr<Reader> reader_;

  friend XmlDocPtr ReadXmlDocument(const char* path, const XmlIntakeLimits& limits, std::string* reason);
};

// How a walk goes through the children of the elements it takes one child at a time: over the
// tree's own links in a document read whole, or from a stream as it reads.
class XmlWalk {
 public:
  explicit XmlWalk(XmlStream* stream = nullptr) : stream_(stream) {}
  xmlNode* First(xmlNode* parent) const { return stream_ ? stream_->FirstChild(parent) : parent->children; }
  xmlNode* Next(xmlNode* child) const { return stream_ ? stream_->NextChild(child) : child->next; }

 private:
  XmlStream* stream_;
};

// libxml2's parser start-up, once per process (the instance does it too; this makes callers that
// run without an instance safe).
void EnsureXmlParserInitialised();

}  // namespace tav::migration
