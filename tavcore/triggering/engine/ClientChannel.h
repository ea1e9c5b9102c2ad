#pragma once
// What the trigger engine, its handlers and resources ask of the host while a cue is prepared and
// played: each request is a numbered record handed to the host's TriggerTransfer callback, which
// answers by filling reply fields of the same record. The records' layout is the host contract.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavcore/rendering/SlideElement.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/TriggerTypes.h"

namespace bh::data {
class Action;
class Cue;
class Action_MessageType;
class MacrosDocument_Macro;
class Message;
class NetworkIdentifier;
class NetworkTriggerDataItem;
class Slide;
class SlideElementTextRenderInfo_Layer;
class Transition;
class TriggerSource;
class TriggerTransferRenderState;
}  // namespace bh::data

namespace tav {
struct StageSlideData;
}  // namespace tav

namespace tav::triggering {

class ITriggerHost;

// Text render layers per element, as the host describes them.
using ElementRenderInfoMap =
    std::unordered_map<TavUUID, std::vector<bh::data::SlideElementTextRenderInfo_Layer>, uuid::Hasher>;

// The host's copy function of a render request: (user, width, height, bytes per row, segment, pixels).
using HostCopyFunction = void (*)(uint64_t user, int32_t width, int32_t height, int32_t bytesPerRow,
                                  int32_t segment, const void* pixels);
// Called by the host while it handles a render request: where to draw, its copy function as a
// value, the segments of a scrolling layer, its user value.
using ElementRenderFunction = std::function<bool(rendering::TavPoint, rendering::TavIntSize, uint64_t copyFunction,
                                                 std::vector<int32_t>& segments, uint64_t user)>;

class IClientChannel {
 public:
  virtual ~IClientChannel() = default;
  virtual bool StartMonitoringResource(uint64_t resource, uint64_t element, uint64_t handle) = 0;
  virtual bool StopMonitoringResource(uint64_t resource, uint64_t element, uint64_t handle) = 0;
  // The host calls render before it returns; element and render are not kept.
  virtual bool RenderElement(const std::shared_ptr<rendering::ISlideElement>& element, int32_t layer, int32_t value,
                             const ElementRenderFunction& render) = 0;
  virtual bool RequestTextRenderInfo(const TavUUID* slide, const TavUUID* element, uint64_t handle,
                                     ElementRenderInfoMap& map) = 0;
  virtual std::unique_ptr<IClientChannel> Clone() const = 0;
};

// Request records; offsets are the host's.
struct RenderElementTransfer {
  int32_t operation = 2;
  int32_t unused = 0;
  const ResourceHostRecord* currentSlide = nullptr;
  const ResourceHostRecord* currentCue = nullptr;
  TavUUID owner{};
  TavUUID element{};
  int32_t layer = 0;
  int32_t value = 0;
  const void* state = nullptr;
  uint32_t stateLength = 0;
  uint32_t unused2 = 0;
  void* callback = nullptr;
  const ElementRenderFunction* completion = nullptr;
};
static_assert(offsetof(RenderElementTransfer, owner) == 24 && offsetof(RenderElementTransfer, element) == 40);
static_assert(offsetof(RenderElementTransfer, layer) == 56 && offsetof(RenderElementTransfer, state) == 64);
static_assert(offsetof(RenderElementTransfer, callback) == 80 && offsetof(RenderElementTransfer, completion) == 88);

struct MonitorTransfer {
  int32_t operation = 17;
  int32_t unused = 0;
  uint64_t resource = 0;
  uint64_t element = 0;
  uint64_t handle = 0;
};
static_assert(sizeof(MonitorTransfer) == 32);

struct TextRenderInfoTransfer {
  int32_t operation = 21;
  int32_t unused = 0;
  const TavUUID* slide = nullptr;
  const TavUUID* element = nullptr;
  uint64_t handle = 0;
  const char* stageMessage = nullptr;
  float remaining[3] = {};
  int32_t looping[3] = {};
  const ResourceHostRecord* currentSlide = nullptr;
  const ResourceHostRecord* currentCue = nullptr;
  void* reply = nullptr;
  uint32_t replyLength = 0;
};
static_assert(offsetof(TextRenderInfoTransfer, remaining) == 40 && offsetof(TextRenderInfoTransfer, looping) == 52);
static_assert(offsetof(TextRenderInfoTransfer, currentSlide) == 64 && offsetof(TextRenderInfoTransfer, reply) == 80);
static_assert(offsetof(TextRenderInfoTransfer, replyLength) == 88);

struct CCLISlideTransfer {
  int32_t operation = 11;
  int32_t width = 0;
  int32_t height = 0;
  int32_t unused = 0;
  const ResourceHostRecord* slide = nullptr;
  uint32_t replyLength = 0;
  uint32_t unused2 = 0;
  void* reply = nullptr;
};
static_assert(offsetof(CCLISlideTransfer, slide) == 16 && offsetof(CCLISlideTransfer, replyLength) == 24);
static_assert(offsetof(CCLISlideTransfer, reply) == 32);

struct AltSlideTransfer {
  int32_t operation = 10;
  int32_t unused = 0;
  const TavUUID* look = nullptr;
  const TavUUID* screen = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  const ResourceHostRecord* slide = nullptr;
  uint32_t replyLength = 0;
  uint32_t unused2 = 0;
  void* reply = nullptr;
};
static_assert(offsetof(AltSlideTransfer, width) == 24 && offsetof(AltSlideTransfer, slide) == 32);
static_assert(offsetof(AltSlideTransfer, replyLength) == 40 && offsetof(AltSlideTransfer, reply) == 48);

struct RemoteStageSlideTransfer {
  int32_t operation = 9;
  int32_t unused = 0;
  uint64_t value = 0;
  char* leading[3] = {};
  uint8_t data[16] = {};
  char* trailing[3] = {};
};
static_assert(offsetof(RemoteStageSlideTransfer, leading) == 16 && offsetof(RemoteStageSlideTransfer, data) == 40);
static_assert(offsetof(RemoteStageSlideTransfer, trailing) == 56 && sizeof(RemoteStageSlideTransfer) == 80);

struct MessageTransfer {
  int32_t operation = 6;
  uint32_t length = 0;
  const void* bytes = nullptr;
  uint32_t slideLength = 0;
  uint32_t unused = 0;
  void* slide = nullptr;
  uint32_t messageLength = 0;
  uint32_t unused2 = 0;
  void* message = nullptr;
};
static_assert(offsetof(MessageTransfer, slideLength) == 16 && offsetof(MessageTransfer, slide) == 24);
static_assert(offsetof(MessageTransfer, messageLength) == 32 && offsetof(MessageTransfer, message) == 40);

struct ElementHasTextTransfer {
  int32_t operation = 13;
  int32_t unused = 0;
  const TavUUID* element = nullptr;
  const char* text = nullptr;
  const ResourceHostRecord* currentSlide = nullptr;
  const char* stageMessage = nullptr;
  int32_t answer = 0;
};
static_assert(offsetof(ElementHasTextTransfer, stageMessage) == 32 && offsetof(ElementHasTextTransfer, answer) == 40);

struct MacroTransfer {
  int32_t operation = 15;
  int32_t unused = 0;
  const TavUUID* macro = nullptr;
  const char* name = nullptr;
  uint32_t replyLength = 0;
  uint32_t unused2 = 0;
  void* reply = nullptr;
};
static_assert(offsetof(MacroTransfer, replyLength) == 24 && offsetof(MacroTransfer, reply) == 32);

struct ActionTransfer {
  int32_t operation = 16;
  uint32_t length = 0;
  const void* bytes = nullptr;
};
static_assert(offsetof(ActionTransfer, bytes) == 8);

struct PropCueTransfer {
  int32_t operation = 5;
  int32_t unused = 0;
  const TavUUID* prop = nullptr;
  const char* name = nullptr;
  uint64_t value = 0;
  uint32_t replyLength = 0;
  uint32_t unused2 = 0;
  void* reply = nullptr;
  uint64_t valueBack = 0;
};
static_assert(offsetof(PropCueTransfer, prop) == 8 && offsetof(PropCueTransfer, name) == 16);
static_assert(offsetof(PropCueTransfer, value) == 24 && offsetof(PropCueTransfer, replyLength) == 32);
static_assert(offsetof(PropCueTransfer, reply) == 40 && offsetof(PropCueTransfer, valueBack) == 48);

struct StageDocumentTransfer {
  int32_t operation = 7;
  uint32_t replyLength = 0;
  void* reply = nullptr;
};
static_assert(offsetof(StageDocumentTransfer, replyLength) == 4 && offsetof(StageDocumentTransfer, reply) == 8);

struct PlaylistItemCueTransfer {
  int32_t operation = 14;
  int32_t flag = 0;
  const TavUUID* item = nullptr;
  const char* name = nullptr;
  int32_t second = 0;  // an 8-bit flag
  int32_t unused = 0;
  uint64_t handle = 0;
  uint32_t replyLength = 0;
  uint32_t unused2 = 0;
  void* reply = nullptr;
  uint64_t clientData = 0;
};
static_assert(offsetof(PlaylistItemCueTransfer, item) == 8 && offsetof(PlaylistItemCueTransfer, name) == 16);
static_assert(offsetof(PlaylistItemCueTransfer, second) == 24 && offsetof(PlaylistItemCueTransfer, handle) == 32);
static_assert(offsetof(PlaylistItemCueTransfer, replyLength) == 40 && offsetof(PlaylistItemCueTransfer, reply) == 48);
static_assert(offsetof(PlaylistItemCueTransfer, clientData) == 56);

// Request 19: the host may give a trigger its own client data (in and out at offset 40).
struct ClientContextTransfer {
  uint32_t operation = 19;
  uint64_t handle = 0;
  double value = 0;
  uint32_t actionLength = 0;
  const void* action = nullptr;
  uint64_t clientData = 0;
  uint32_t sourceLength = 0;
  const void* source = nullptr;
};
static_assert(offsetof(ClientContextTransfer, value) == 16 && offsetof(ClientContextTransfer, action) == 32);
static_assert(offsetof(ClientContextTransfer, clientData) == 40 && offsetof(ClientContextTransfer, source) == 56);

// Request 4: the host's effective transition of a layer.
struct EffectiveTransitionTransfer {
  int32_t operation = 4;
  int32_t layer = 0;
  uint32_t replyLength = 0;
  uint32_t unused = 0;
  void* reply = nullptr;  // bh::data::Transition bytes, the host's
};
static_assert(offsetof(EffectiveTransitionTransfer, replyLength) == 8 &&
              offsetof(EffectiveTransitionTransfer, reply) == 16);

// What the host hands its completion of a trigger data request; the host owns the bytes.
struct TriggerDataReply {
  int32_t status = 0;  // 0 success
  int32_t unused = 0;
  const void* bytes = nullptr;
  uint32_t length = 0;
  uint32_t unused2 = 0;
  uint64_t user = 0;
};
static_assert(offsetof(TriggerDataReply, bytes) == 8 && offsetof(TriggerDataReply, length) == 16);
static_assert(offsetof(TriggerDataReply, user) == 24);

// Answered later: the host calls completion(reply, user block) once.
struct TriggerDataTransfer {
  int32_t operation = 20;
  int32_t unused = 0;
  void (*completion)(const TriggerDataReply* reply, void* user) = nullptr;
  void* user = nullptr;
  uint64_t handle = 0;
  int32_t type = 0;
  int32_t unused2 = 0;
  const void* bytes = nullptr;
  int32_t length = 0;
};
static_assert(offsetof(TriggerDataTransfer, completion) == 8 && offsetof(TriggerDataTransfer, user) == 16);
static_assert(offsetof(TriggerDataTransfer, handle) == 24 && offsetof(TriggerDataTransfer, type) == 32);
static_assert(offsetof(TriggerDataTransfer, bytes) == 40 && offsetof(TriggerDataTransfer, length) == 48);

// (success, the item when it came and parsed, the host's user value). The item is the completion's
// to take (a swap, not a copy): nothing reads it after the call.
using TriggerDataCompletion = std::function<void(bool, bh::data::NetworkTriggerDataItem*, uint64_t)>;

// The one implementation: a value holding the operation's context and two identities.
class ClientChannel final : public IClientChannel {
 public:
  ClientChannel(const tav::ClientContext& context, std::shared_ptr<ITriggerHost> host,
                const ResourceHostRecord& currentSlide = {}, const ResourceHostRecord& currentCue = {})
      : context_(context), host_(std::move(host)), currentSlide_(currentSlide), currentCue_(currentCue) {}

  bool StartMonitoringResource(uint64_t resource, uint64_t element, uint64_t handle) override;
  bool StopMonitoringResource(uint64_t resource, uint64_t element, uint64_t handle) override;
  bool RenderElement(const std::shared_ptr<rendering::ISlideElement>& element, int32_t layer, int32_t value,
                     const ElementRenderFunction& render) override;
  bool RequestTextRenderInfo(const TavUUID* slide, const TavUUID* element, uint64_t handle,
                             ElementRenderInfoMap& map) override;
  std::unique_ptr<IClientChannel> Clone() const override { return std::make_unique<ClientChannel>(*this); }
  // The licence notice the host draws for a slide of that size; true only when a reply came and parsed.
  bool RequestCCLISlide(int32_t width, int32_t height, const ResourceHostRecord* slide, bh::data::Slide* target);
  // The slide a screen of the look shows instead of slide; true only when a reply came and parsed.
  bool RequestAltSlide(const TavUUID* look, const TavUUID* screen, int32_t width, int32_t height,
                       const ResourceHostRecord* slide, bh::data::Slide* target);

  // The remote stage texts of a slide: each text the host gives replaces the one in target; the
  // 16-byte value is always taken. value is the caller's, passed through.
  bool RequestRemoteStageSlideData(uint64_t value, StageSlideData& target);

  // The message action's slide and message as the host makes them; true only when both came and parsed.
  bool RequestMessage(const bh::data::Action_MessageType& action, bh::data::Slide* slide, bh::data::Message* message);
  // Whether the host draws text into the element; false (answer untouched) without an answer.
  bool ElementHasText(const TavUUID* element, const std::string& text, bool* answer);

  // The macro's definition as the host knows it, parsed into target when given; true with a target.
  bool RequestMacro(const TavUUID* macro, const std::string& name, bh::data::MacrosDocument_Macro* target);
  // The host's client data for a trigger: what it leaves in clientData stays. A null clientData is
  // reported and the request still goes out, with 0. Always true.
  bool RequestClientContext(uint64_t handle, const bh::data::Action& action, const bh::data::TriggerSource& source,
                            double value, uint64_t* clientData);
  // The host's effective transition of a layer, parsed into target when one is given and a reply came.
  bool RequestEffectiveTransition(int32_t layer, bh::data::Transition* target);
  // Tells the host of an action a macro added.
  void SendAction(const bh::data::Action& action);
  // Tells the host a prop cue is about to show; its reply is not read (the prop comes from the
  // document). The host's value comes back in valueBack when given. False only without a target.
  bool RequestPropCue(const TavUUID* prop, const std::string& name, uint64_t value, bh::data::Cue* target,
                      uint64_t* valueBack);
  // Tells the host stage layouts are about to show; the layouts come from the document, so the
  // reply is not read.
  bool RequestStageDocument();
  // The cue of a playlist item as the host knows it; true only when a reply came and parsed, and
  // only then the host's client data goes to clientData.
  bool RequestPlaylistItemCue(int32_t flag, const TavUUID* item, const std::string& name, bool second,
                              uint64_t handle, bh::data::Cue* target, uint64_t* clientData);
  // Asks the host for the data a network identifier names; completion runs once when the host
  // answers, never when no host takes the request. False (nothing sent) without a completion or
  // without identifiers.
  bool RequestTriggerData(uint64_t handle, const bh::data::NetworkIdentifier& identifier, int32_t type,
                          TriggerDataCompletion completion);

  const tav::ClientContext& Context() const { return context_; }

 private:
  void Send(void* record) const;

  tav::ClientContext context_;
  std::shared_ptr<ITriggerHost> host_;
  ResourceHostRecord currentSlide_;
  ResourceHostRecord currentCue_;
};

// The render state of a render request, read property by property from the runtime state store.
bh::data::TriggerTransferRenderState CurrentRenderState();

}  // namespace tav::triggering
