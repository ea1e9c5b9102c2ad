#pragma once
// The face through which the core asks for the local path of a document's URL.
#include <string>

namespace bh::data {
class URL;
}  // namespace bh::data


namespace rendering {

class IURLResolver {
 public:
  // True with `path` set to an existing file or folder; false leaves `path` as it was.
  virtual bool Resolve(const bh::data::URL& url, std::string* path) const = 0;
  virtual ~IURLResolver() = default;
};

}  // namespace rendering
