// The vertex stage of effects: a full-target quad whose texture window runs 0..1 over the picture on
// unit 0, whatever its size (a pass may read a smaller or larger buffer than it writes).
uniform sampler2DRect inputTex;
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
out vec2 uv;
void main() {
  uv = texCoord * vec2(textureSize(inputTex));
  gl_Position = vec4(position, 1.0);
}
