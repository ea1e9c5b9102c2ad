#version 330 core
#include "txVertex.glsl"
