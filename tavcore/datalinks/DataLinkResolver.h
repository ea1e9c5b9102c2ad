#pragma once
// Fills the text placeholders of slides from live sources. The sources come with their own work;
// until then the controller does not start.
#include "tavcore/runtime/Controller.h"

namespace tav {

class IDataLinkResolver {
 public:
  virtual ~IDataLinkResolver() = default;
  virtual bool IsResolving() const = 0;
};

class DataLinkResolver final : public Controller, public IDataLinkResolver {
 public:
  DataLinkResolver();
  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  bool IsResolving() const override { return false; }
};

}  // namespace tav
