#version 330 core
// A full-target quad; the fragment programs address the source by their own texel.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
void main() { gl_Position = vec4(position, 1.0); }
