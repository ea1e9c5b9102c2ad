#version 330 core
#include "inputCommon.glsl"
#include "inputRGB.glsl"
