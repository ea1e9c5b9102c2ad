#version 330 core
#define LOOK_VERTICAL_SQUEEZE
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
