// ui_canvas.vert: interface quads from frame pixels (origin top-left, y down) to clip space.
layout(location = 0) in vec2 aPos;     // frame pixels
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;   // RGBA, not premultiplied
layout(location = 3) in vec2 aLocal;   // shape frame, pixels
layout(location = 4) in vec4 aP;       // shape parameters
layout(location = 5) in vec3 aE;       // xy: third triangle corner, z: shape kind
uniform vec2 uScreen;                  // frame size, pixels
out vec2 vUV;
out vec4 vColor;
out vec2 vLocal;
out vec4 vP;
out vec3 vE;
void main() {
    vUV = aUV;
    vColor = aColor;
    vLocal = aLocal;
    vP = aP;
    vE = aE;
    gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0);
}
