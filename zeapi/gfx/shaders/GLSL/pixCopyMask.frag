#version 330 core
// The texture on unit 0 seen through the mask on unit 1 (the mask's alpha). The mask's coordinate counts
// its rows from the bottom, its texels run from the top like the picture's.
uniform sampler2DRect inputTex;
uniform sampler2DRect inputTex1;
in vec2 uv;
in vec2 maskUv;
out vec4 colour;
void main() {
  vec2 at = vec2(maskUv.x, float(textureSize(inputTex1).y) - maskUv.y);
  colour = texture(inputTex, uv) * texture(inputTex1, at).a;
}
