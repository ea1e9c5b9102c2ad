#version 330 core
#include "fxVertex.glsl"
