// Operations whose engine parts have not landed: each answers its failure value and logs one line.
#include "zeapi/facade/zeBHRender.h"

// clang-format off
void zeBHRender::SetMasterAudioLevel(zeTexObj*, double) {
  Unbuilt(__PRETTY_FUNCTION__);
}

void zeBHRender::SetIsConsideredForegroundForAudioInput(zeTexObj*, bool) {
  Unbuilt(__PRETTY_FUNCTION__);
}


