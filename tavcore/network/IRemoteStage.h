#pragma once
// The remote stage service as the rest of the core feeds it: the actions hand it slides, layouts,
// assignments and the stage message, the trigger engine's periodic update the clock, timers and the
// video countdown, the host its password and version; the stage endpoint group asks it for pictures.
#include <cstdint>
#include <string>
#include <vector>

#include "tavcore/TavCoreTypes.h"

namespace bh::data {
class Stage_Document;
}  // namespace bh::data

namespace tav {

// One stage screen's layout, as a stage layout action names them (either by UUID or by name).
struct RemoteStageScreenAssignment {
  TavUUID layout_uuid{};
  std::string layout_name;
  TavUUID screen_uuid{};
  std::string screen_name;
};

class IRemoteStage {
 public:
  virtual ~IRemoteStage() = default;
  virtual void SetPassword(std::string password) = 0;
  virtual void SetApplicationVersion(const int32_t (&version)[4]) = 0;
  virtual void Start() = 0;
  // Forgets every client; what the service holds stays.
  virtual void Stop() = 0;
  virtual bool HasClients() const = 0;
  virtual void SetStageLayouts(const bh::data::Stage_Document& document) = 0;
  virtual void SetScreenAssignments(const std::vector<RemoteStageScreenAssignment>& assignments) = 0;
  // The RTF notes are taken over.
  virtual void SetSlides(const TavUUID& current, const std::string& currentText, const std::string& currentNotes,
                         std::string currentRtfNotes, const TavUUID& next, const std::string& nextText,
                         const std::string& nextNotes, std::string nextRtfNotes) = 0;
  virtual void ClearSlides() = 0;
  virtual void ClearCurrentSlide() = 0;
  virtual void SetStageMessage(const std::string& text) = 0;
  // Whole seconds since 1970-01-01 UTC.
  virtual void SetSystemTime(uint64_t seconds) = 0;
  virtual void ClearVideoCountdown() = 0;
  virtual void SetVideoCountdown(double seconds) = 0;
  // mode: 0 countdown, 1 countdown to a time of day, 2 elapsed time.
  virtual void UpdateTimer(const TavUUID& timer, double seconds, int32_t mode) = 0;
  // Clients fetch the chord chart again.
  virtual void ChordChartChanged() = 0;
  // The picture bytes a picture request names; empty when there are none.
  virtual std::string GetImage(const std::string& request) = 0;
};

}  // namespace tav
