#pragma once
// The process-wide store of what the host hands in as documents and settings. Never destroyed: a
// later instance in the same process finds the values the previous one left.
#include <mutex>
#include <string>
#include <vector>

#include "tavcore/runtime/DataWrapper.h"

namespace bh::data {
class AudioInput;
class CCLIDocument;
class CopyrightLayout;
class DigitalAudio_Setup;
class MacroIcons;
class MacrosDocument;
class MessageDocument;
class Playlist;
class Preferences;
class PropDocument;
class Recording_SettingsDocument;
class ResolvedFeatureFlags;
class Stage_Document;
class Stage_ScreenAssignment;
class TavAudienceLook;
class TavMask;
class TavimoScreen;
class TavimoWorkspace;
class TimersDocument;
class Transition;
class VideoInput;
}  // namespace bh::data

class DocumentStateStore {
 public:
  static DocumentStateStore& Instance();

  // Spreads one workspace over properties 1 to 11 and raises the workspace event (with the message as
  // received) when at least one of them changed.
  class WorkspaceProperty {
   public:
    explicit WorkspaceProperty(DocumentStateStore& store) : store_(store) {}
    void Set(const bh::data::TavimoWorkspace& workspace);
    tav_data::Event<const bh::data::TavimoWorkspace&> changed;

   private:
    DocumentStateStore& store_;
    std::mutex setterLock_;
  };

  tav_data::DataWrapper<std::vector<bh::data::TavimoScreen>> tav_screens;
  tav_data::DataWrapper<std::vector<bh::data::TavAudienceLook>> audience_looks;
  tav_data::DataWrapper<bh::data::TavAudienceLook> live_audience_look;
  tav_data::DataWrapper<std::vector<bh::data::TavMask>> masks;
  tav_data::DataWrapper<std::vector<bh::data::VideoInput>> video_inputs;
  tav_data::DataWrapper<std::vector<bh::data::Stage_ScreenAssignment>> stage_layout_mappings;
  tav_data::DataWrapper<std::string> selected_library_name;
  tav_data::DataWrapper<bh::data::Recording_SettingsDocument> record_settings;
  tav_data::DataWrapper<bh::data::DigitalAudio_Setup> digital_audio_setup;
  tav_data::DataWrapper<std::vector<bh::data::AudioInput>> audio_inputs;
  tav_data::DataWrapper<double> audio_input_transition_time;
  WorkspaceProperty workspace{*this};
  tav_data::DataWrapper<bh::data::TimersDocument> timers_document;
  tav_data::DataWrapper<bh::data::Stage_Document> stage_document;
  tav_data::DataWrapper<bh::data::MacrosDocument> macros_document;
  tav_data::DataWrapper<bh::data::MessageDocument> message_document;
  tav_data::DataWrapper<bh::data::PropDocument> prop_document;
  tav_data::DataWrapper<bh::data::CCLIDocument> ccli_document;
  tav_data::DataWrapper<bh::data::CopyrightLayout> copyright_layout;
  tav_data::DataWrapper<bh::data::Transition> global_background_transition;
  tav_data::DataWrapper<bh::data::Transition> global_messages_transition;
  tav_data::DataWrapper<bh::data::Transition> global_foreground_transition;
  tav_data::DataWrapper<bh::data::Transition> global_props_transition;
  tav_data::DataWrapper<bh::data::Transition> global_audio_transition;
  tav_data::DataWrapper<bh::data::Preferences> preferences;
  tav_data::DataWrapper<bh::data::Playlist> audio_playlist;
  tav_data::DataWrapper<bh::data::Playlist> library_playlist;
  tav_data::DataWrapper<bh::data::Playlist> media_playlist;
  tav_data::DataWrapper<bh::data::Playlist> live_video_playlist;
  tav_data::DataWrapper<bh::data::MacroIcons> macro_icons;
  tav_data::DataWrapper<bh::data::ResolvedFeatureFlags> feature_flags;

  // Waits for the pending delivery of every property's event, in table order.
  void Shutdown();

 private:
  DocumentStateStore() = default;
};
