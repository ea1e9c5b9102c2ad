// The shared libraries show a host their entry points and nothing of their internals.
#include <gtest/gtest.h>

#include <regex>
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
      {"libzeAPI.so",
       R"(^(ze[A-Z]\w*|kLayerIndexInspector|_Z\w*(ze[A-Z]|_[a-z]+Props|_(end|playback)BehaviorProps|_preroll(Image|Video|Audio|LiveVideo)Props|_audio|IBHRender)\w*|_ZNK6Legacy10Transition12ToTransitionEv)$)"},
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

// The inspector's triggers are members outside the interface: a host reaches them only by name.
TEST(SharedLibraries, TheEngineExportsTheInspectorTriggers) {
  const std::string symbols =
      tavtest::RunCommand("nm -DC --defined-only " + tavtest::SharedLibrary::Path("libzeAPI.so")).output;
  for (const char* name : {"zeBHRender::TriggerInspectorImage(_prerollImageProps const*, _triggerProps const*)",
                           "zeBHRender::TriggerInspectorVideo(_prerollVideoProps const*, _triggerProps const*)",
                           "zeBHRender::TriggerInspectorAudio(_prerollAudioProps const*, _triggerProps const*)",
                           "zeBHRender::TriggerInspectorLiveVideo(_prerollLiveVideoProps const*, _triggerProps const*)"}) {
    EXPECT_NE(symbols.find(name), std::string::npos) << name;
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
