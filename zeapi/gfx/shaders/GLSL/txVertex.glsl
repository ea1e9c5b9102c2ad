// The vertex stage of transitions: a scene object's quad (position, then its texture window in
// 0..1 of the picture on unit 0) placed by the object's matrix (row vectors).
uniform mat4 worldViewProj;
uniform sampler2DRect inputTex;
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
out vec2 uv;
void main() {
  uv = texCoord * vec2(textureSize(inputTex));
  gl_Position = vec4(position, 1.0) * worldViewProj;
}
