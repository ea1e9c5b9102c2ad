#include "tavcore/migration/XmlIntake.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace tav::migration {
namespace {

struct IntakeState {
  const XmlIntakeLimits* limits = nullptr;
  size_t elements = 0;
  size_t attributes = 0;
  size_t depth = 0;
  size_t textRun = 0;  // bytes of the text value being read
  std::string refusal;     // our own reason to stop
  std::string firstError;  // libxml2's first fatal complaint
  startElementNsSAX2Func startElement = nullptr;
  endElementNsSAX2Func endElement = nullptr;
  charactersSAXFunc characters = nullptr;
  cdataBlockSAXFunc cdataBlock = nullptr;
};

IntakeState* StateOf(void* context) {
  return static_cast<IntakeState*>(static_cast<xmlParserCtxt*>(context)->_private);
}

void Refuse(void* context, std::string reason) {
  IntakeState* state = StateOf(context);
  if (state->refusal.empty()) state->refusal = std::move(reason);
  xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

void OnStartElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                    int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                    const xmlChar** attributes) {
  IntakeState* state = StateOf(context);
  if (++state->elements > state->limits->maxElements) {
    Refuse(context, "more than " + std::to_string(state->limits->maxElements) + " elements");
    return;
  }
  if (++state->depth > state->limits->maxDepth) {
    Refuse(context, "elements nested deeper than " + std::to_string(state->limits->maxDepth));
    return;
  }
  state->attributes += static_cast<size_t>(std::max(attributeCount, 0));
  if (state->attributes > state->limits->maxAttributes) {
    Refuse(context, "more than " + std::to_string(state->limits->maxAttributes) + " attributes");
    return;
  }
  state->textRun = 0;
  if (state->startElement)
    state->startElement(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount,
                        defaulted, attributes);
}

void OnEndElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  IntakeState* state = StateOf(context);
  if (state->depth > 0) --state->depth;
  state->textRun = 0;
  if (state->endElement) state->endElement(context, localname, prefix, uri);
}

// The parser hands a long text over in pieces, and the tree joins them into one node.
bool TextWithinBound(void* context, int length) {
  IntakeState* state = StateOf(context);
  state->textRun += static_cast<size_t>(std::max(length, 0));
  if (state->textRun <= state->limits->maxTextBytes) return true;
  Refuse(context, "a text value longer than " + std::to_string(state->limits->maxTextBytes) + " bytes");
  return false;
}

void OnCharacters(void* context, const xmlChar* text, int length) {
  IntakeState* state = StateOf(context);
  if (TextWithinBound(context, length) && state->characters) state->characters(context, text, length);
}

void OnCdataBlock(void* context, const xmlChar* text, int length) {
  IntakeState* state = StateOf(context);
  if (TextWithinBound(context, length) && state->cdataBlock) state->cdataBlock(context, text, length);
}

void OnEntityDecl(void* context, const xmlChar* name, int, const xmlChar*, const xmlChar*, xmlChar*) {
  Refuse(context, std::string("the document declares the entity ") + reinterpret_cast<const char*>(name));
}

xmlParserInputPtr NoEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

void NoExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

void OnError(void* context, xmlError* error) {
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  IntakeState* state = StateOf(context);
  if (!state->firstError.empty()) return;
  std::string message = error->message ? error->message : "malformed XML";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  state->firstError = "line " + std::to_string(error->line) + ": " + message;
}

struct CtxtDeleter {
  void operator()(xmlParserCtxt* context) const {
    if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    xmlFreeParserCtxt(context);
  }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

struct XmlStream::Reader {
  XmlIntakeLimits limits;
  IntakeState state;
  Fd file;
  std::unique_ptr<xmlParserCtxt, CtxtDeleter> context;
  IsWalkedThrough walkedThrough;
  std::vector<char> piece;
  size_t total = 0;  // bytes read
  bool ended = false;

  void Stop(std::string why) {
    if (state.refusal.empty()) state.refusal = std::move(why);
    ended = true;
  }

  // Reads and parses one more piece, the end of the file included; false once there is nothing
  // more to parse.
  bool Feed() {
    if (ended) return false;
    ssize_t n = read(file.fd, piece.data(), piece.size());
    while (n < 0 && errno == EINTR) n = read(file.fd, piece.data(), piece.size());
    if (n < 0) {
      Stop(std::string("cannot read the file: ") + std::strerror(errno));
      return false;
    }
    if (n == 0) {
      ended = true;
      if (total == 0) {
        Stop("the file is empty");
        return false;
      }
      xmlParseChunk(context.get(), nullptr, 0, 1);
      return true;
    }
    total += static_cast<size_t>(n);
    // The file may grow while it is read.
    if (total > limits.maxBytes) {
      Stop("the file is larger than " + std::to_string(limits.maxBytes) + " bytes");
      return false;
    }
    if (total > static_cast<size_t>(INT_MAX)) {
      Stop("the file is too large");
      return false;
    }
    xmlParseChunk(context.get(), piece.data(), static_cast<int>(n), 0);
    if (!state.refusal.empty() || !context->wellFormed || context->instate == XML_PARSER_EOF) ended = true;
    return true;
  }

  // Whether the parser is still inside an element (its end tag not yet read).
  bool IsOpen(const xmlNode* node) const {
    for (const xmlNode* open = context->node; open != nullptr; open = open->parent)
      if (open == node) return true;
    return false;
  }

  // An element is whole once its end tag is read; text once something follows it.
  bool IsWhole(const xmlNode* node) const {
    if (node->type == XML_ELEMENT_NODE) return !IsOpen(node);
    return node->next != nullptr || !IsOpen(node->parent);
  }

  // What is already read inside an open element nobody will look at again: each element on the
  // way from it to where the parser is keeps only its last child, which the parser may still be
  // adding to.
  void Prune(xmlNode* node) {
    for (xmlNode* open = context->node; open != nullptr; open = open->parent) {
      for (xmlNode* child = open->children; child != nullptr && child != open->last;) {
        xmlNode* next = child->next;
        xmlUnlinkNode(child);
        xmlFreeNode(child);
        child = next;
      }
      if (open == node) return;
    }
  }

  void SkipToEnd(xmlNode* node) {
    while (node->type == XML_ELEMENT_NODE && IsOpen(node)) {
      Prune(node);
      if (!Feed()) return;
    }
  }

  xmlNode* Hand(xmlNode* node) {
    if (node == nullptr) return nullptr;
    if (node->type == XML_ELEMENT_NODE && walkedThrough && walkedThrough(node)) return node;
    while (!IsWhole(node) && Feed()) {
    }
    return node;
  }

  // Why the document is refused, empty when it is not; asked once the parse has ended.
  std::string Refusal() const {
    if (!state.refusal.empty()) return state.refusal;
    if (!context->wellFormed || context->myDoc == nullptr)
      return state.firstError.empty() ? std::string("not a well-formed XML document") : state.firstError;
    return {};
  }

  xmlNode* Root() const { return context->myDoc ? xmlDocGetRootElement(context->myDoc) : nullptr; }
};

void EnsureXmlParserInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

XmlStream::XmlStream(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}

XmlStream::~XmlStream() = default;

std::unique_ptr<XmlStream> XmlStream::Open(const char* path, const XmlIntakeLimits& limits,
                                           IsWalkedThrough walkedThrough, std::string* reason) {
  return Start(path, limits, true, std::move(walkedThrough), reason);
}

bool XmlStream::Check(const char* path, const XmlIntakeLimits& limits, std::string* reason) {
  std::unique_ptr<XmlStream> stream = Start(path, limits, false, nullptr, reason);
  return stream && stream->Finish(reason);
}

std::unique_ptr<XmlStream> XmlStream::Start(const char* path, const XmlIntakeLimits& limits, bool buildsTree,
                                            IsWalkedThrough walkedThrough, std::string* reason) {
  EnsureXmlParserInitialised();
  auto fail = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return std::unique_ptr<XmlStream>();
  };
  auto reader = std::make_unique<Reader>();
  reader->limits = limits;
  reader->piece.resize(std::clamp<size_t>(limits.pieceBytes, 1, size_t{1} << 30));
  reader->walkedThrough = std::move(walkedThrough);
  // Without blocking: a FIFO with no writer would hold the call for ever, a device for as long as
  // it likes. Only a regular file is read.
  Fd& file = reader->file;
  file.fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (file.fd < 0 && errno == ELOOP) return fail("the path is a symbolic link");
  if (file.fd < 0) return fail(std::string("cannot open the file: ") + std::strerror(errno));
  struct stat info {};
  if (fstat(file.fd, &info) != 0) return fail(std::string("cannot open the file: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (static_cast<uint64_t>(info.st_size) > limits.maxBytes)
    return fail("the file is larger than " + std::to_string(limits.maxBytes) + " bytes");

  reader->context.reset(xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
  xmlParserCtxt* context = reader->context.get();
  if (context == nullptr) return fail("out of memory");
  // Per-parse settings only: the handler table belongs to this context, never to the process.
  xmlCtxtUseOptions(context, XML_PARSE_NONET);
  // Process-wide defaults another library may have changed must not reach this parse.
  context->loadsubset = 0;
  context->validate = 0;
  context->replaceEntities = 0;
  IntakeState& state = reader->state;
  state.limits = &reader->limits;
  context->_private = &state;
  xmlSAXHandler* sax = context->sax;
  state.startElement = sax->startElementNs;
  state.endElement = sax->endElementNs;
  sax->startElementNs = &OnStartElement;
  sax->endElementNs = &OnEndElement;
  state.characters = sax->characters;
  state.cdataBlock = sax->cdataBlock;
  sax->characters = &OnCharacters;
  sax->ignorableWhitespace = &OnCharacters;
  sax->cdataBlock = &OnCdataBlock;
  sax->entityDecl = &OnEntityDecl;
  sax->resolveEntity = &NoEntity;
  sax->externalSubset = &NoExternalSubset;
  sax->serror = &OnError;
  sax->warning = nullptr;
  sax->error = nullptr;
  sax->fatalError = nullptr;
  if (!buildsTree) {
    // The counting and the checks stay; nothing is added to the tree, which keeps its prolog only.
    state.startElement = nullptr;
    state.endElement = nullptr;
    state.characters = nullptr;
    state.cdataBlock = nullptr;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    sax->reference = nullptr;
    return std::unique_ptr<XmlStream>(new XmlStream(std::move(reader)));
  }
  while (reader->Root() == nullptr && reader->Feed()) {
  }
  if (reader->Root() == nullptr) {
    const std::string why = reader->Refusal();
    return fail(why.empty() ? std::string("not a well-formed XML document") : why);
  }
  return std::unique_ptr<XmlStream>(new XmlStream(std::move(reader)));
}

xmlNode* XmlStream::Root() const { return reader_->Root(); }

xmlNode* XmlStream::FirstChild(xmlNode* parent) {
  while (parent->children == nullptr && reader_->IsOpen(parent) && reader_->Feed()) {
  }
  return reader_->Hand(parent->children);
}

xmlNode* XmlStream::NextChild(xmlNode* child) {
  xmlNode* parent = child->parent;
  reader_->SkipToEnd(child);
  while (child->next == nullptr && reader_->IsOpen(parent) && reader_->Feed()) {
  }
  xmlNode* next = child->next;
  xmlUnlinkNode(child);
  xmlFreeNode(child);
  return reader_->Hand(next);
}

bool XmlStream::Finish(std::string* reason) {
  if (xmlNode* root = Root()) reader_->SkipToEnd(root);
  while (reader_->Feed()) {
  }
  std::string why = reader_->Refusal();
  if (why.empty()) return true;
  if (reason) *reason = std::move(why);
  return false;
}

XmlDocPtr ReadXmlDocument(const char* path, const XmlIntakeLimits& limits, std::string* reason) {
  std::unique_ptr<XmlStream> stream = XmlStream::Open(path, limits, nullptr, reason);
  if (!stream) return XmlDocPtr();
  XmlStream::Reader& reader = *stream->reader_;
  while (reader.Feed()) {
  }
  if (std::string why = reader.Refusal(); !why.empty()) {
    if (reason) *reason = std::move(why);
    return XmlDocPtr();
  }
  XmlDocPtr document(reader.context->myDoc);
  reader.context->myDoc = nullptr;
  return document;
}

}  // namespace tav::migration
