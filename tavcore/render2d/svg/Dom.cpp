#include "tavcore/render2d/svg/Dom.h"

#include <expat.h>

#include <cstring>
#include <limits>

namespace bh2d::svg {
namespace {

constexpr size_t kBlockNodes = 1024;

bool NameIs(const Dom::Node* node, const char* name) {
  return !name || (node->type == Dom::Type::Element && node->name == name);
}

}  // namespace

struct DomBuilder {
  Dom* dom = nullptr;
  XML_Parser parser = nullptr;
  Dom::Node* current = nullptr;  // the open element
  Dom::Node* lastChild = nullptr;
  bool failed = false;

  void Append(Dom::Node* node) {
    node->parent = current;
    if (lastChild) {
      lastChild->nextSibling = node;
      node->previousSibling = lastChild;
    } else if (current) {
      current->firstChild = node;
    }
    lastChild = node;
  }

  static void OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<DomBuilder*>(user);
    Dom::Node* node = self->dom->NewNode();
    node->type = Dom::Type::Element;
    node->name = name;
    for (const XML_Char** a = attributes; a[0]; a += 2) node->attributes.emplace_back(a[0], a[1]);
    if (!self->current) {
      self->dom->root_ = node;
    } else {
      self->Append(node);
    }
    self->current = node;
    self->lastChild = nullptr;
  }

  static void OnEnd(void* user, const XML_Char*) {
    auto* self = static_cast<DomBuilder*>(user);
    // The element that closes is its parent's last child so far.
    self->lastChild = self->current;
    self->current = const_cast<Dom::Node*>(self->current->parent);
  }

  // expat hands one text over in pieces (at line ends and references): they join into one node.
  static void OnText(void* user, const XML_Char* text, int length) {
    auto* self = static_cast<DomBuilder*>(user);
    if (!self->current) return;
    if (self->lastChild && self->lastChild->type == Dom::Type::Text) {
      self->lastChild->name.append(text, static_cast<size_t>(length));
      return;
    }
    Dom::Node* node = self->dom->NewNode();
    node->type = Dom::Type::Text;
    node->name.assign(text, static_cast<size_t>(length));
    self->Append(node);
  }

  // Entities declared in the document's own subset expand; anything that would be read from
  // elsewhere stops the parse.
  static int OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    return XML_STATUS_ERROR;
  }
};

Dom::Node* Dom::NewNode() {
  if (blocks_.empty() || used_ == kBlockNodes) {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlockNodes);
    used_ = 0;
  }
  ++used_;
  return &blocks_.back().emplace_back();
}

const Dom::Node* Dom::build(const char* data, size_t size) {
  blocks_.clear();
  used_ = 0;
  root_ = nullptr;
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) return nullptr;
  DomBuilder builder;
  builder.dom = this;
  builder.parser = parser;
  XML_SetUserData(parser, &builder);
  XML_SetElementHandler(parser, &DomBuilder::OnStart, &DomBuilder::OnEnd);
  XML_SetCharacterDataHandler(parser, &DomBuilder::OnText);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetExternalEntityRefHandler(parser, &DomBuilder::OnExternalEntity);
  const bool ok = XML_Parse(parser, data, static_cast<int>(size), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!ok || !root_) {
    blocks_.clear();
    root_ = nullptr;
  }
  return root_;
}

const std::string* Dom::findAttr(const Node* node, const char* name) {
  for (const auto& [n, v] : node->attributes)
    if (n == name) return &v;
  return nullptr;
}

const Dom::Node* Dom::getFirstChild(const Node* node, const char* name) {
  const Node* child = node->firstChild;
  while (child && !NameIs(child, name)) child = child->nextSibling;
  return child;
}

const Dom::Node* Dom::getNextSibling(const Node* node, const char* name) {
  const Node* sibling = node->nextSibling;
  while (sibling && !NameIs(sibling, name)) sibling = sibling->nextSibling;
  return sibling;
}

}  // namespace bh2d::svg
