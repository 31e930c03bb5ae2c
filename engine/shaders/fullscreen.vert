// fullscreen.vert: one screen-covering triangle from gl_VertexID; vNdc in normalised
// device coordinates, on the far plane. Draw three vertices with an empty vertex array.
out vec2 vNdc;

void main() {
    float x = float(((gl_VertexID << 1) & 2) * 2 - 1);
    float y = float((gl_VertexID & 2) * 2 - 1);
    vNdc = vec2(x, y);
    gl_Position = vec4(x, y, 1.0, 1.0);
}
