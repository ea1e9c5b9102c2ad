#pragma once
// The workspace's picture fitted into an area: as wide as the area when the area is taller than
// the picture, else as high, centred, then shrunk by a margin on every side (whole pixels).
struct zeWorkspaceFit {
  int x = 0, y = 0, width = 0, height = 0;
};

zeWorkspaceFit zeFitWorkspace(float aspect, int width, int height, int margin);
