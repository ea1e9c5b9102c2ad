#version 330 core
#define LOOK_ZOOM_IN
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
