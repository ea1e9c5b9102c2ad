#pragma once
// The face through which the core asks for the local path of a document's URL.
#include <string>

#include "url.pb.h"

namespace rendering {

class IURLResolver {
 public:
  // True with `path` set to an existing file or folder; false leaves `path` as it was.
  virtual bool Resolve(const bh::data::URL& url, std::string* path) const = 0;
  virtual ~IURLResolver() = default;
};

}  // namespace rendering
