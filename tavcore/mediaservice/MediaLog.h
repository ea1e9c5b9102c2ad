#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The service's own log records: level, target (module path), the emitting line and typed fields. Records go
// to one installed sink; without a sink they are dropped.
namespace media::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// A named value as its debug text; plain texts are shown in double quotes.
struct Field {
  Field(std::string n, std::string v, bool q = false) : name(std::move(n)), value(std::move(v)), quoted(q) {}
  Field(std::string n, std::int64_t number) : name(std::move(n)), value(std::to_string(number)) {}
  std::string name;
  std::string value;
  bool quoted = false;
};
inline Field text(std::string name, std::string value) { return Field(std::move(name), std::move(value), true); }

struct Record {
  Level level;
  std::string_view target;
  std::uint32_t line;
  std::string message;
  std::vector<Field> fields;
};

using Sink = std::function<void(const Record&)>;

// Replaces the sink; an empty function removes it. Safe against records emitted concurrently.
void setSink(Sink sink);
bool hasSink();
void emit(Level level, std::string_view target, std::uint32_t line, std::string message,
          std::vector<Field> fields = {});

}  // namespace media::log

#define MEDIA_LOG(level, target, message, ...) \
  ::media::log::emit(::media::log::Level::level, target, __LINE__, message, {__VA_ARGS__})
