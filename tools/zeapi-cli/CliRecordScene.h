#pragma once
// Records a composed scene: the compositor draws a JSON scene (zeapi/compositor/driver/zeSnapScene.h)
// frame by frame on the manual clock, a record output bound as a target preview over the whole
// workspace takes each frame, and its audio comes through the mixer from a 1 kHz tone client; or,
// with `flashBeep`, a white layer over the scene shows for one recorded frame each second while the
// client plays a 50 ms 1 kHz beep meant for the same engine time.
#include <string>

#include "zeapi/record/zeRecordOutput.h"

struct CliRecordScene {
  std::string glslDir;
  std::string sceneFile;
  zeOutputStreamProps props;
  long frames = 0;
  bool flashBeep = false;
  zeRecordOutput::StatusCallback status = nullptr;
};

// Throws on a scene that does not load or an engine that does not start; 0 once every frame is
// encoded and the files are closed.
int RecordComposedScene(const CliRecordScene& job);
