// The shared libraries show a host their entry points and nothing of their internals.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/Command.h"
#include "support/SharedLibrary.h"

namespace {

// Each library's dynamic symbols, checked against the names its version script admits.
struct LibraryCase {
  const char* file;
  const char* allowed;  // ECMAScript pattern over the symbol names
};

TEST(SharedLibraries, ExportOnlyEntryPoints) {
  const LibraryCase cases[] = {
      {"libTavCore.so",
       R"(^(tav[A-Z]\w*|Application\w+|MediaService\w+|(Un)?[Rr]egisterLogging|\w*analytics_recorder|analytics_record_event|_Z\d+tavLinkRegisterCallback\w*)$)"},
      {"libBHIPCCore.so",
       R"(^(tav_ipc_hub_\w+|\w*_hub|\w*remote_client|register_endpoint|set_client_registration_callback|write_data|tcp_\w+)$)"},
  };
  for (const LibraryCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::istringstream symbols(
        tavtest::RunCommand("nm -D --defined-only " + tavtest::SharedLibrary::Path(c.file)).output);
    const std::regex allowed(c.allowed);
    std::string address, type, name;
    while (symbols >> address >> type >> name) {
      EXPECT_TRUE(std::regex_match(name, allowed)) << "internal symbol exported: " << name;
    }
  }
}

// The engine's dynamic symbols, demangled (`nm -DC`): one name per line, without address and type.
std::set<std::string> EngineExports() {
  std::istringstream lines(
      tavtest::RunCommand("nm -DC --defined-only " + tavtest::SharedLibrary::Path("libzeAPI.so")).output);
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    const size_t type = line.find(' ');
    if (type != std::string::npos && type + 3 <= line.size()) names.insert(line.substr(type + 3));
  }
  return names;
}

// What the core imports by name: the facade's constructor, the records' constructors, the free
// functions, the inspector's constant and the members it calls outside the interface.
const char* const kEngineImports[] = {
    "zeBHRender::zeBHRender(zeRenderCreateOptions const&)",
    "zeRenderCreateOptions::zeRenderCreateOptions()",
    "zeNDIFinderSettings::zeNDIFinderSettings()",
    "_triggerProps::_triggerProps()",
    "_prerollImageProps::_prerollImageProps()",
    "_prerollVideoProps::_prerollVideoProps()",
    "_prerollAudioProps::_prerollAudioProps()",
    "_prerollLiveVideoProps::_prerollLiveVideoProps()",
    "_playbackBehaviorProps::_playbackBehaviorProps()",
    "_endBehaviorProps::_endBehaviorProps()",
    "_audioChannelInfo::_audioChannelInfo()",
    "_audioChannelRouting::_audioChannelRouting()",
    "_audioDeviceInfo::_audioDeviceInfo()",
    "_audioRoutingInfo::_audioRoutingInfo()",
    "zeAudioFormat::zeAudioFormat()",
    "zeSetExceptionCallback(void (*)(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&))",
    "zeSetLogCallback(void (*)(zeMessageType, char const*, void*), void*)",
    "zeSetHostGate(zeHostGate const*)",
    "zeHostCallOut(bool)",
    "zeSetExitWait(void (*)())",
    "zeInitializeGPUProfile(char16_t const*, char16_t const*)",
    "kLayerIndexInspector",
    "zeBaseOutput::IsAvailable() const",
    "zeBaseInput::GetNumModes() const",
    "zeBaseInput::GetMode(int)",
    "zeBaseInput::GetCurrentModeIndex() const",
    "zeBaseInput::HasSignal() const",
    "zeBaseInput::IsAvailable() const",
    "zeBaseInput::SupportsAlpha() const",
    "zeRenderClockSource::GetName[abi:cxx11]() const",
    "zeRenderClockSource::GetUUID[abi:cxx11]() const",
    "zeTexObj::GetSnapshot(long)",
    "zeBHFX::ToPublicTransition() const",
    "Legacy::Transition::ToTransition() const",
    "zeBHRender::TriggerInspectorImage(_prerollImageProps const*, _triggerProps const*)",
    "zeBHRender::TriggerInspectorVideo(_prerollVideoProps const*, _triggerProps const*)",
    "zeBHRender::TriggerInspectorAudio(_prerollAudioProps const*, _triggerProps const*)",
    "zeBHRender::TriggerInspectorLiveVideo(_prerollLiveVideoProps const*, _triggerProps const*)",
    // Layer commands and media-event registrations that are members only.
    "zeBHRender::SetMuted(bool, int, int, double)",
    "zeBHRender::SetHidden(bool, int, int, double)",
    "zeBHRender::SetBlendMode(int, int, double)",
    "zeBHRender::SetBlendMode(int, float, int, double)",
    "zeBHRender::SetOpacity(float, int, double)",
    "zeBHRender::SetVolume(double, int, int)",
    "zeBHRender::GetSnapshot(int, double, void*, int, int, zeINSETSf const*)",
    "zeBHRender::RemoveMediaDidEndObserverForLayer(int, int, void const*, void const*)",
    "zeBHRender::AddInterestingTimeObserverForLayer(int, int, void const*, void const*, double, void (*)(void const*, void const*, int, int, double))",
    "zeBHRender::RemoveInterestingTimeObserverForLayer(int, int, void const*, void const*)",
    "zeBHRender::AddTimeIntervalObserverForLayer(int, int, void const*, void const*, double, void (*)(void const*, void const*, int, int, double, double))",
    "zeBHRender::RemoveTimeIntervalObserverForLayer(int, int, void const*, void const*)",
    "zeBHRender::AddMediaWillEndObserverForLayer(int, int, void const*, void const*, double, void (*)(void const*, void const*, int, int))",
    "zeBHRender::RemoveMediaWillEndObserverForLayer(int, int, void const*, void const*)",
    "zeBHRender::AddMediaDidLoopObserverForLayer(int, int, void const*, void const*, void (*)(void const*, void const*, int, int, int))",
    "zeBHRender::RemoveMediaDidLoopObserverForLayer(int, int, void const*, void const*)",
};

// The facade's other members outside the interface: the effect transition time, the inspector's
// media file, images through effects, identification and mask targets, the advanced statistics
// and the video list's inputs.
const char* const kFacadeMembers[] = {
    "zeBHRender::SetEffectTransitionDuration(double, int)",
    "zeBHRender::CreateMediaFile(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, zeMediaData*, std::vector<zeEffect, std::allocator<zeEffect> > const&, bool)",
    "zeBHRender::ApplyEffectsToImage(thumbnailUpdateRequestInfo const*)",
    "zeBHRender::IdentifyTargets(int, zeTarget const*)",
    "zeBHRender::SetMasks(int, zeTarget const*, double)",
    "zeBHRender::SetAdvancedStatsMask(unsigned int)",
    "zeBHRender::GetVideoInput(int)",
};

// The thumbnail renderer, a renderer of its own beside the facade that a host may make; the core
// does not.
const char* const kThumbnailRenderer[] = {
    "zeThumbnailRenderer::zeThumbnailRenderer(zeRenderCreateOptions const&)",
    "zeThumbnailRenderer::~zeThumbnailRenderer()",
    "zeThumbnailRenderer::Shutdown()",
    "zeThumbnailRenderer::MediaFileOpen(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, zeMediaData*, std::vector<zeEffect, std::allocator<zeEffect> > const&, int)",
    "zeThumbnailRenderer::MediaFileSnapshot(double, void*, int, int, zeINSETSf const*, int, int, zeAlphaType)",
    "zeThumbnailRenderer::MediaFileSnapshot(double, int, int, zeINSETSf const*, int, int, zeAlphaType, zeThumbnailRenderer::zeCompressionFormatType, std::function<void (std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)> const&)",
    "zeThumbnailRenderer::MediaFileClose(bool)",
};

// The foundation's: the log functions, the enumerations' printers and the garbage-collectable
// base's constructors, destructor and assignment.
const char* const kFoundation[] = {
    "zeMessage(zeMessageType, char const*, ...)",
    "zeMessage(zeMessageType, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)",
    "operator<<(std::ostream&, zeEncoderType)",
    "operator<<(std::ostream&, zeErrorCode)",
    "operator<<(std::ostream&, zePreviewLocation)",
    "zeGfxGarbageCollectable::zeGfxGarbageCollectable()",
    "zeGfxGarbageCollectable::zeGfxGarbageCollectable(zeGfxGarbageCollectable const&)",
    "zeGfxGarbageCollectable::~zeGfxGarbageCollectable()",
    "zeGfxGarbageCollectable::operator=(zeGfxGarbageCollectable const&)",
};

// A clock source's operations, every one.
const char* const kClockSource[] = {
    "zeRenderClockSource::SetUUID(std::basic_string_view<char, std::char_traits<char> >)",
    "zeRenderClockSource::SetName(std::basic_string_view<char, std::char_traits<char> >)",
    "zeRenderClockSource::SetDeviceName(std::basic_string_view<char, std::char_traits<char> >)",
    "zeRenderClockSource::GetDeviceName[abi:cxx11]() const",
    "zeRenderClockSource::SetDefaultTime(int)",
    "zeRenderClockSource::SetInterlaced(bool)",
    "zeRenderClockSource::IsStable() const",
    "zeRenderClockSource::SetIsStable(bool)",
    "zeRenderClockSource::SetFramesPerSecond(float)",
    "zeRenderClockSource::SignalNextFrame()",
    "zeRenderClockSource::WaitNextFrame()",
    "zeRenderClockSource::Reset()",
};

// An input's operations beside the accessors the core imports.
const char* const kInput[] = {
    "zeBaseInput::zeBaseInput(inputDeviceType)",
    "zeBaseInput::~zeBaseInput()",
    "zeBaseInput::SetAvailable(bool)",
    "zeBaseInput::GetType() const",
    "zeBaseInput::HasAudio() const",
    "zeBaseInput::SetInputQueue(zePBuffer*)",
    "zeBaseInput::GetInputQueue() const",
    "zeBaseInput::SetSignalChangeMonitor(zeSignalChangeMonitor*)",
    "zeBaseInput::SetHasSignal(bool)",
    "zeBaseInput::AddClient(zeTexObjInput*)",
    "zeBaseInput::RemoveClient(zeTexObjInput*)",
    "zeBaseInput::ClearContext()",
    "zeBaseInput::AddRenderer(zeInputRenderer*)",
    "zeBaseInput::RemoveRenderer(zeInputRenderer*)",
    "zeBaseInput::AddMode(int, int, float, zeIOFieldDominance, std::basic_string_view<char, std::char_traits<char> >, zeIOPixelFormat)",
    "zeBaseInput::AddMode(zeIOMode const*)",
    "zeBaseInput::ClearModes()",
    "zeBaseInput::SetMode(int)",
    "zeBaseInput::GetCurrentMode()",
    "zeBaseInput::CopyFromOther(zeBaseInput*)",
    "zeBaseInput::SetStatusChangeCallback(void const*, void (*)(void const*, zeIODeviceStatus const*))",
    "zeBaseInput::ClearModeChangeCallback()",
    "zeBaseInput::CallStatusChangedCallback()",
    "zeBaseInput::CallStatusChangeCallback(zeIODeviceStatus const&)",
};

// An audio object's level, multiplier, auto-on, status and name accessors.
const char* const kAudioObject[] = {
    "zeAudioObj::GetAudioLevel() const",
    "zeAudioObj::InputModeTransition()",
    "zeAudioObj::SetVideoTransitionAudioMultiplier(double)",
    "zeAudioObj::GetVideoTransitionAudioMultiplier() const",
    "zeAudioObj::SetAutoOffAudioMultiplier(double)",
    "zeAudioObj::GetAutoOffAudioMultiplier() const",
    "zeAudioObj::SetAutoOnAudioMultiplier(double)",
    "zeAudioObj::GetAutoOnAudioMultiplier() const",
    "zeAudioObj::SetIsConsideredForegroundForAudioInput(bool)",
    "zeAudioObj::IsConsideredForegroundForAudioInput() const",
    "zeAudioObj::EnableDrivingAutoOn(bool)",
    "zeAudioObj::DrivesAutoOn() const",
    "zeAudioObj::GetQueueResampleState() const",
    "zeAudioObj::SetEnableStatusCallback(bool)",
    "zeAudioObj::GetStatusCallbackEnabled() const",
    "zeAudioObj::GetName[abi:cxx11]() const",
    "zeAudioObj::SetName(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)",
    "zeAudioObj::GetCurSampleRate() const",
};

// Exported beyond those, each for a reason zeapi/README.md gives: the functions of the public face
// (the core sees the engine's classes only by pointer, so it cannot reach the facade's constructor
// or an output's or input's accessors itself). No class is exported whole: no vtable or type
// information leaves the library.
const char* const kKeptExtras[] = {
    "zeCreateBHRender(zeRenderCreateOptions const&)",
    "zeRenderAPIAfterFallback(zeRenderAPIType)",
    "zeDescribeOutput(zeBaseOutput*)",
    "zeDescribeInput(zeBaseInput*)",
    "zeEffectTransition(zeBHFX const*)",
    "zeDeleteEffect(zeBHFX*)",
    "zeDescribeShownObject(IBHRender&, zeShownObjectKind)",
    "zeSnapshotShownObject(IBHRender&, zeShownObjectKind, int, int, int, int, zeINSETSf const*, void*)",
};

// Every name the groups give, once.
std::set<std::string> Named() {
  std::set<std::string> named;
  const auto add = [&](const auto& group) { named.insert(std::begin(group), std::end(group)); };
  add(kEngineImports);
  add(kFacadeMembers);
  add(kThumbnailRenderer);
  add(kFoundation);
  add(kClockSource);
  add(kInput);
  add(kAudioObject);
  add(kKeptExtras);
  return named;
}

// A missing name fails, and so does one exported that no group names.
TEST(SharedLibraries, TheEngineExportsWhatItsGroupsNameAndNothingElse) {
  const std::set<std::string> exported = EngineExports();
  ASSERT_FALSE(exported.empty());
  const std::set<std::string> named = Named();
  for (const std::string& name : named) EXPECT_EQ(exported.count(name), 1u) << "not exported: " << name;
  for (const std::string& name : exported) {
    EXPECT_TRUE(named.count(name)) << "internal symbol exported: " << name;
  }
}

// No class leaves the engine whole: nothing outside it derives from its classes, so neither a vtable
// nor type information is exported.
TEST(SharedLibraries, TheEngineExportsNoClassWhole) {
  const std::set<std::string> exported = EngineExports();
  ASSERT_FALSE(exported.empty());
  for (const std::string& name : exported) {
    EXPECT_FALSE(name.starts_with("vtable for ") || name.starts_with("typeinfo for ") ||
                 name.starts_with("typeinfo name for "))
        << "exported: " << name;
  }
}

TEST(SharedLibraries, LoadAsAHostLoadsThem) {
  // libTavCore.so must find the other two by name, beside it.
  EXPECT_NO_THROW(tavtest::SharedLibrary("libTavCore.so"));
}

TEST(ExampleHost, RunsAndReportsTheCore) {
  tavtest::CommandResult run = tavtest::RunCommand(std::string(TAVHOST_PATH) + " 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // The life cycle's lines, in order: start-up, the controllers that started, shut-down in reverse.
  size_t at = 0;
  for (const char* line :
       {"[info] Starting up...", "[info] BH2D Library Controller Started",
        "[info] FileSystemWatcher Controller Started", "[info] Startup complete.", " bytes) returned 0",
        "tavhost: the sidebar preview shows the slide", "[info] Shutting down...",
        "[info] Starting shutdown of controller class tav::FileSystemWatcher",
        "[info] Starting shutdown of controller class rendering::BH2DController",
        "[info] Shutdown complete."}) {
    const size_t found = run.output.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << run.output;
    at = found;
  }
}

}  // namespace
