// skinning.glsl: skin matrices from the joint texture. Row uJointRow holds this frame's
// joint matrices, the next row last frame's; each matrix is four RGBA32F texels (columns).
// Texture units: unit::kJoints in engine/render/texture_units.h.
#ifndef uSkinned  // a compile-time constant in specialised programs
uniform int uSkinned;                  // 1 when the draw is skinned
#endif
uniform int uJointRow;                 // this frame's row in uJointMatrices
uniform sampler2D uJointMatrices;      // read unfiltered

layout(location = 13) in uvec4 aJoints;
layout(location = 14) in vec4 aWeights;

mat4 jointMatrix(uint joint, int row) {
    int x = int(joint) * 4;
    return mat4(texelFetch(uJointMatrices, ivec2(x, row), 0),
                texelFetch(uJointMatrices, ivec2(x + 1, row), 0),
                texelFetch(uJointMatrices, ivec2(x + 2, row), 0),
                texelFetch(uJointMatrices, ivec2(x + 3, row), 0));
}

// Weighted sum of the four influences; the weights are used as they are, not normalised.
mat4 skinMatrix(int row) {
    return aWeights.x * jointMatrix(aJoints.x, row) + aWeights.y * jointMatrix(aJoints.y, row) +
           aWeights.z * jointMatrix(aJoints.z, row) + aWeights.w * jointMatrix(aJoints.w, row);
}
