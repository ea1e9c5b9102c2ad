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
    // The host picks OpenGL where Direct3D 11 would fall back.
    "zeBHRender::RenderAPIAfterFallback(zeRenderAPIType)",
    // The functions of the public face beside the interface.
    "zeCreateBHRender(zeRenderCreateOptions const&)",
    "zeRenderAPIAfterFallback(zeRenderAPIType)",
    "zeDescribeOutput(zeBaseOutput*)",
    "zeDescribeInput(zeBaseInput*)",
    "zeEffectTransition(zeBHFX const*)",
    "zeDeleteEffect(zeBHFX*)",
    // The inspector's and the input preview's pictures, which the interface has no call for.
    "zeDescribeShownObject(IBHRender&, zeShownObjectKind)",
    "zeSnapshotShownObject(IBHRender&, zeShownObjectKind, int, int, int, int, zeINSETSf const*, void*)",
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

// Further names exported on purpose: the log functions, the enumerations' printers, and the classes
// the core derives from or keeps (outputs, inputs, clock sources and the devices' base), whole.
const char* const kEngineExtras[] = {
    "zeMessage(zeMessageType, char const*, ...)",
    "zeMessage(zeMessageType, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)",
    "operator<<(std::ostream&, zeEncoderType)",
    "operator<<(std::ostream&, zeErrorCode)",
    "operator<<(std::ostream&, zePreviewLocation)",
};
const char* const kEngineClasses[] = {"zeBaseOutput", "zeBaseInput", "zeRenderClockSource", "zeGfxGarbageCollectable"};

bool OfAnExportedClass(const std::string& name) {
  for (const std::string type : kEngineClasses) {
    if (name.rfind(type + "::", 0) == 0) return true;
    for (const std::string special : {"vtable for ", "typeinfo for ", "typeinfo name for "}) {
      if (name == special + type) return true;
    }
  }
  return false;
}

TEST(SharedLibraries, TheEngineExportsWhatTheCoreImportsAndNothingElse) {
  const std::set<std::string> exported = EngineExports();
  ASSERT_FALSE(exported.empty());
  for (const char* name : kEngineImports) EXPECT_EQ(exported.count(name), 1u) << "not exported: " << name;
  for (const char* name : kThumbnailRenderer) EXPECT_EQ(exported.count(name), 1u) << "not exported: " << name;
  std::set<std::string> known(std::begin(kEngineImports), std::end(kEngineImports));
  known.insert(std::begin(kThumbnailRenderer), std::end(kThumbnailRenderer));
  known.insert(std::begin(kEngineExtras), std::end(kEngineExtras));
  for (const std::string& name : exported) {
    EXPECT_TRUE(known.count(name) || OfAnExportedClass(name)) << "internal symbol exported: " << name;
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
