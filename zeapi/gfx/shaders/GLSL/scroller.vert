#version 330 core
// A ticker segment placed by its matrix (row vectors); the element coordinate (0 to 1, from the
// picture's top left: a target's first row is clip space's bottom) goes along for the edge fades.
uniform mat4 worldViewProj;
uniform sampler2DRect inputTex;
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
out vec2 uv;
out vec2 element;
void main() {
  uv = texCoord * vec2(textureSize(inputTex));
  gl_Position = vec4(position, 1.0) * worldViewProj;
  element = gl_Position.xy * 0.5 + 0.5;
}
