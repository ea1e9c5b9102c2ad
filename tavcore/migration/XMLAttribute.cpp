#include "tavcore/migration/XMLAttribute.h"

#include <new>

#include "tavcore/migration/CNumbers.h"

namespace tav {

XMLAttribute::XMLAttribute(const xmlNode* node, const char* name) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return;
  const auto* wanted = reinterpret_cast<const xmlChar*>(name);
  for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
    if (!xmlStrEqual(attribute->name, wanted)) continue;
    raw_ = xmlNodeListGetString(node->doc, attribute->children, 1);
    if (raw_ == nullptr) raw_ = xmlStrdup(reinterpret_cast<const xmlChar*>(""));
    if (raw_ == nullptr) throw std::bad_alloc();
    try {
      Value.assign(reinterpret_cast<const char*>(raw_));
    } catch (...) {
      xmlFree(raw_);
      throw;
    }
    return;
  }
}

XMLAttribute::~XMLAttribute() {
  if (raw_ != nullptr) xmlFree(raw_);
}

double XMLAttribute::ToDouble() const {
  return raw_ ? migration::CStrToD(reinterpret_cast<const char*>(raw_)) : 0.0;
}

int32_t XMLAttribute::ToLong() const { return raw_ ? migration::CStrToL32(reinterpret_cast<const char*>(raw_)) : 0; }

uint32_t XMLAttribute::ToUnsignedLong() const {
  return raw_ ? migration::CStrToUL32(reinterpret_cast<const char*>(raw_)) : 0;
}

std::string FirstChildText(const xmlNode* node) {
  const xmlNode* first = node ? node->children : nullptr;
  if (first == nullptr || (first->type != XML_TEXT_NODE && first->type != XML_CDATA_SECTION_NODE)) return {};
  return first->content ? reinterpret_cast<const char*>(first->content) : std::string();
}

bool FirstChildText(const xmlNode* node, std::string* text) {
  const xmlNode* first = node ? node->children : nullptr;
  if (first == nullptr || (first->type != XML_TEXT_NODE && first->type != XML_CDATA_SECTION_NODE)) return false;
  *text = first->content ? reinterpret_cast<const char*>(first->content) : "";
  return true;
}

}  // namespace tav
