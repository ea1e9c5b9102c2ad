#version 330 core
#define DEINTERLACE
#include "inputCommon.glsl"
#include "inputPacked.glsl"
