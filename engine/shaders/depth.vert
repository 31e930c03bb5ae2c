// depth.vert: positions for depth-only draws (shadow maps, selection mask); plain,
// instanced (model matrices only) or skinned. Programs specialised for one vertex path fix
// uInstanced and uSkinned (skinning.glsl) as constants, so a plain caster's vertices skip the
// joint fetches.
#include "skinning.glsl"

layout(location = 0) in vec3 aPos;
layout(location = 3) in vec2 aUV;
layout(location = 5) in vec4 aModel0;
layout(location = 6) in vec4 aModel1;
layout(location = 7) in vec4 aModel2;
layout(location = 8) in vec4 aModel3;

uniform mat4 uMVP;          // single draws: view-projection x model
uniform mat4 uViewProj;     // instanced draws
#ifndef uInstanced  // a compile-time constant in specialised programs
uniform int uInstanced;
#endif

out vec2 vUV;

void main() {
    vec4 p = uSkinned == 1 ? skinMatrix(uJointRow) * vec4(aPos, 1.0) : vec4(aPos, 1.0);
    if (uInstanced == 1)
        gl_Position = uViewProj * (mat4(aModel0, aModel1, aModel2, aModel3) * p);
    else
        gl_Position = uMVP * p;
    vUV = aUV;
}
