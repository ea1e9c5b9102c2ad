#include "tavcore/mediaservice/ProtoWalker.h"

#include <vector>

namespace media::decode {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

enum WireType { kVarint = 0, kFixed64 = 1, kDelimited = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

const char* wireName(int type) {
  static const char* const kNames[] = {"Varint", "SixtyFourBit", "LengthDelimited", "StartGroup", "EndGroup",
                                       "ThirtyTwoBit"};
  return kNames[type];
}

struct Fault {
  std::string text;
  std::vector<std::string> context{};  // innermost first
};

bool validUtf8(const std::uint8_t* p, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    std::uint8_t c = p[i];
    std::size_t extra;
    std::uint32_t value;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, value = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= size) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      value = value << 6 | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not UTF-8.
    static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

class Walker {
 public:
  Walker(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

  std::optional<Fault> message(const Descriptor& descriptor, const std::uint8_t* limit, int budget) {
    while (p_ < limit) {
      int type;
      std::uint32_t tag;
      if (auto fault = key(type, tag)) return fault;
      const FieldDescriptor* field = descriptor.FindFieldByNumber(static_cast<int>(tag));
      if (!field) {
        if (auto fault = skip(type, tag, budget)) return fault;
        continue;
      }
      if (auto fault = content(*field, type, budget)) {
        const auto* oneof = field->real_containing_oneof();
        fault->context.push_back(descriptor.name() + "." + (oneof ? oneof->name() : field->name()));
        return fault;
      }
    }
    // A field that ran past the message's own end.
    if (p_ != limit) return Fault{"delimited length exceeded"};
    return std::nullopt;
  }

 private:
  std::optional<Fault> key(int& type, std::uint32_t& tag) {
    std::uint64_t value;
    if (auto fault = varint(value)) return fault;
    if (value > 0xFFFFFFFFull) return Fault{"invalid key value: " + std::to_string(value)};
    type = static_cast<int>(value & 7);
    if (type > 5) return Fault{"invalid wire type value: " + std::to_string(type)};
    tag = static_cast<std::uint32_t>(value >> 3);
    if (tag == 0) return Fault{"invalid tag value: 0"};
    return std::nullopt;
  }

  std::optional<Fault> varint(std::uint64_t& out) {
    out = 0;
    for (int i = 0; i < 10; ++i) {
      if (p_ >= end_) return Fault{"invalid varint"};
      std::uint8_t byte = *p_++;
      if (i == 9 && byte > 1) return Fault{"invalid varint"};
      out |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
      if (!(byte & 0x80)) return std::nullopt;
    }
    return Fault{"invalid varint"};
  }

  std::optional<Fault> take(std::size_t size) {
    if (static_cast<std::size_t>(end_ - p_) < size) return Fault{"buffer underflow"};
    p_ += size;
    return std::nullopt;
  }

  std::optional<Fault> length(std::uint64_t& size) {
    if (auto fault = varint(size)) return fault;
    if (size > static_cast<std::uint64_t>(end_ - p_)) return Fault{"buffer underflow"};
    return std::nullopt;
  }

  static int wireTypeOf(const FieldDescriptor& field) {
    switch (field.type()) {
      case FieldDescriptor::TYPE_DOUBLE:
      case FieldDescriptor::TYPE_FIXED64:
      case FieldDescriptor::TYPE_SFIXED64: return kFixed64;
      case FieldDescriptor::TYPE_FLOAT:
      case FieldDescriptor::TYPE_FIXED32:
      case FieldDescriptor::TYPE_SFIXED32: return kFixed32;
      case FieldDescriptor::TYPE_STRING:
      case FieldDescriptor::TYPE_BYTES:
      case FieldDescriptor::TYPE_MESSAGE: return kDelimited;
      case FieldDescriptor::TYPE_GROUP: return kStartGroup;
      default: return kVarint;
    }
  }

  std::optional<Fault> scalar(int type) {
    std::uint64_t ignored;
    switch (type) {
      case kVarint: return varint(ignored);
      case kFixed64: return take(8);
      case kFixed32: return take(4);
      default: return std::nullopt;
    }
  }

  std::optional<Fault> content(const FieldDescriptor& field, int type, int budget) {
    int expected = wireTypeOf(field);
    bool packed = field.is_repeated() && field.is_packable() && type == kDelimited;
    if (type != expected && !packed) {
      return Fault{std::string("invalid wire type: ") + wireName(type) + " (expected " + wireName(expected) + ")"};
    }
    if (packed) {
      std::uint64_t size;
      if (auto fault = length(size)) return fault;
      const std::uint8_t* stop = p_ + size;
      while (p_ < stop) {
        if (auto fault = scalar(expected)) return fault;
      }
      if (p_ != stop) return Fault{"delimited length exceeded"};
      return std::nullopt;
    }
    if (expected != kDelimited) return scalar(expected);
    std::uint64_t size;
    if (auto fault = length(size)) return fault;
    if (field.type() == FieldDescriptor::TYPE_STRING) {
      if (!validUtf8(p_, size)) return Fault{"invalid string value: data is not UTF-8 encoded"};
      p_ += size;
      return std::nullopt;
    }
    if (field.type() == FieldDescriptor::TYPE_BYTES) {
      p_ += size;
      return std::nullopt;
    }
    if (budget == 0) return Fault{"recursion limit reached"};
    return message(*field.message_type(), p_ + size, budget - 1);
  }

  std::optional<Fault> skip(int type, std::uint32_t tag, int budget) {
    switch (type) {
      case kVarint:
      case kFixed64:
      case kFixed32: return scalar(type);
      case kDelimited: {
        std::uint64_t size;
        if (auto fault = length(size)) return fault;
        p_ += size;
        return std::nullopt;
      }
      case kEndGroup: return Fault{"unexpected end group tag"};
      default: break;
    }
    if (budget == 0) return Fault{"recursion limit reached"};
    for (;;) {
      int inner;
      std::uint32_t innerTag;
      if (auto fault = key(inner, innerTag)) return fault;
      if (inner == kEndGroup) {
        if (innerTag != tag) return Fault{"unexpected end group tag"};
        return std::nullopt;
      }
      if (auto fault = skip(inner, innerTag, budget - 1)) return fault;
    }
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace

std::optional<std::string> validate(const Descriptor& descriptor, const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kNothing = 0;
  if (!data) data = &kNothing;
  Walker walker(data, size);
  auto fault = walker.message(descriptor, data + size, kRecursionLimit);
  if (!fault) return std::nullopt;
  std::string text = "failed to decode Protobuf message: ";
  for (const auto& place : fault->context) text += place + ": ";
  return text + fault->text;
}

std::optional<std::string> decode(google::protobuf::Message& message, const std::uint8_t* data, std::size_t size) {
  message.Clear();
  if (auto fault = validate(*message.GetDescriptor(), data, size)) return fault;
  // What passed the walk is well formed; the library's parser only fills the message.
  if (!message.ParseFromArray(data, static_cast<int>(size))) return "failed to decode Protobuf message: buffer underflow";
  message.DiscardUnknownFields();
  return std::nullopt;
}

}  // namespace media::decode
