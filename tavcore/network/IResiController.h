#pragma once
// The Resi controller as the exports and the rest of the core see it. The bodies are the answers of
// a controller without its encoder process: nothing done, requests succeed.
#include <string>

#include "tavcore/TavCoreResults.h"
#include "tavcore/TavExportTypes.h"
#include "tavcore/network/ResiRecords.h"

namespace tav {

class IResiController {
 public:
  virtual ~IResiController() = default;
  virtual std::string WorkingFolder() const = 0;

  virtual void SetProcessLocation(std::string) {}
  virtual void SetAccessToken(std::string) {}
  virtual void BeginPluginRemoval() {}
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
  virtual TavResult RefreshDestinationGroups() { return kOk; }
  virtual TavResult AbortRemoteRequest() { return kOk; }
  virtual TavResult AbortFileUpload() { return kOk; }
  virtual void PrepareForShutdown() {}
  virtual void EnumerateEncoderProfiles(TavResiRecordFunction, void*) {}
  virtual void EnumerateDestinationGroups(TavResiRecordFunction, void*) {}
  // The cached encoder profile of that id, all zero when none has it. Its texts stay valid only
  // until the list is next replaced.
  virtual TavResiEncoderProfile FindEncoderProfile(const std::string& /*id*/) const { return {}; }
  virtual void StartStream(const std::string& /*folder*/, const std::string&, const std::string&,
                           const std::string&) {}
  virtual void StopStream() {}
};

}  // namespace tav
