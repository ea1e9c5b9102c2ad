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

constexpr size_t kChunk = 1 << 20;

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
  state->startElement(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted,
                      attributes);
}

void OnEndElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  IntakeState* state = StateOf(context);
  if (state->depth > 0) --state->depth;
  state->textRun = 0;
  state->endElement(context, localname, prefix, uri);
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

// Reads the whole of a regular file, counting every byte, up to one byte past the limit (the file
// may grow while it is read).
bool ReadAllBytes(int fd, size_t limit, std::string* data, std::string* why) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    *why = std::string("cannot read the file: ") + std::strerror(errno);
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > limit) {
    *why = "the file is larger than " + std::to_string(limit) + " bytes";
    return false;
  }
  std::vector<std::string> blocks;
  size_t total = 0;
  const size_t blockSize = static_cast<size_t>(info.st_size) + 1;
  for (;;) {
    std::string block(std::min(blockSize, limit - total + 1), '\0');
    size_t filled = 0;
    while (filled < block.size()) {
      const ssize_t n = read(fd, block.data() + filled, block.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *why = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
      }
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    block.resize(filled);
    total += filled;
    if (total > limit) {
      *why = "the file is larger than " + std::to_string(limit) + " bytes";
      return false;
    }
    const bool atEnd = filled < blockSize;
    if (filled > 0) blocks.push_back(std::move(block));
    if (atEnd) break;
  }
  if (blocks.size() == 1) {
    *data = std::move(blocks.front());
    return true;
  }
  data->reserve(total);
  for (const std::string& block : blocks) data->append(block);
  return true;
}

}  // namespace

void EnsureXmlParserInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

XmlDocPtr ReadXmlDocument(const char* path, const XmlIntakeLimits& limits, std::string* reason) {
  EnsureXmlParserInitialised();
  auto fail = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return XmlDocPtr();
  };
  Fd file;
  // Without blocking: a FIFO with no writer would hold the call for ever, a device for as long as
  // it likes. Only a regular file is read.
  file.fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (file.fd < 0 && errno == ELOOP) return fail("the path is a symbolic link");
  if (file.fd < 0) return fail(std::string("cannot open the file: ") + std::strerror(errno));
  struct stat info {};
  if (fstat(file.fd, &info) != 0) return fail(std::string("cannot open the file: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  std::string data;
  std::string why;
  if (!ReadAllBytes(file.fd, limits.maxBytes, &data, &why)) return fail(why);
  if (data.size() > static_cast<size_t>(INT_MAX)) return fail("the file is too large");

  IntakeState state;
  state.limits = &limits;
  if (data.empty()) return fail("the file is empty");
  std::unique_ptr<xmlParserCtxt, CtxtDeleter> context(xmlNewParserCtxt());
  if (!context) return fail("out of memory");
  xmlParserInputBufferPtr bytes =
      xmlParserInputBufferCreateMem(data.data(), static_cast<int>(data.size()), XML_CHAR_ENCODING_NONE);
  if (bytes == nullptr) return fail("out of memory");
  xmlParserInputPtr input = xmlNewIOInputStream(context.get(), bytes, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    xmlFreeParserInputBuffer(bytes);
    return fail("out of memory");
  }
  inputPush(context.get(), input);
  // Per-parse settings only: the handler table belongs to this context, never to the process.
  xmlCtxtUseOptions(context.get(), XML_PARSE_NONET);
  // Process-wide defaults another library may have changed must not reach this parse.
  context->loadsubset = 0;
  context->validate = 0;
  context->replaceEntities = 0;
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
  xmlParseDocument(context.get());
  if (!state.refusal.empty()) return fail(state.refusal);
  if (!context->wellFormed || context->myDoc == nullptr)
    return fail(state.firstError.empty() ? std::string("not a well-formed XML document") : state.firstError);
  XmlDocPtr document(context->myDoc);
  context->myDoc = nullptr;
  return document;
}

}  // namespace tav::migration
