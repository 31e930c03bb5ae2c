// mesh.vert: mesh vertices in world space with this and last frame's clip positions, for
// the G-buffer, forward and capture programs; plain, instanced or skinned.
#include "faces.glsl"
#include "skinning.glsl"

layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec3 aColor;
layout(location = 3) in vec2 aUV;
layout(location = 4) in vec4 aTangent;     // w = handedness, 0 when the mesh has none
layout(location = 5) in vec4 aModel0;      // instance model matrix, columns
layout(location = 6) in vec4 aModel1;
layout(location = 7) in vec4 aModel2;
layout(location = 8) in vec4 aModel3;
layout(location = 9) in vec4 aPrevModel0;  // instance model matrix of last frame
layout(location = 10) in vec4 aPrevModel1;
layout(location = 11) in vec4 aPrevModel2;
layout(location = 12) in vec4 aPrevModel3;

#ifndef uInstanced  // a compile-time constant in specialised programs
uniform int uInstanced;
#endif
uniform mat4 uModel;
uniform mat4 uNormalMat;       // transpose(inverse(uModel))
uniform mat4 uPrevModel;
uniform mat4 uViewProj;        // with the sub-pixel jitter
uniform mat4 uViewProjFlat;    // without jitter
uniform mat4 uPrevViewProj;    // last frame's, without jitter

out vec3 vWorld;               // world space
FACE out vec3 vNormal;         // world space, unit
FACE out vec3 vColor;
out vec2 vUV;
out vec4 vClip;                // unjittered clip position, for motion vectors
out vec4 vPrevClip;            // last frame's clip position
FACE out vec4 vTangent;        // world-space tangent, w = handedness

// MESH_EXTRA 1: the mesh's extra records (a second uv set, vertex-colour alpha), for the few
// meshes that have them (Mesh::extraVbo); the others' programs neither fetch nor pass them.
#ifndef MESH_EXTRA
#define MESH_EXTRA 0
#endif
#if MESH_EXTRA
layout(location = 15) in vec4 aExtra;  // second uv set (xy), vertex-colour alpha (z)
out vec4 vExtra;
#endif

void main() {
    mat4 model = uModel;
    mat4 prevModel = uPrevModel;
    mat3 normalMat = mat3(uNormalMat);
    if (uInstanced == 1) {
        model = mat4(aModel0, aModel1, aModel2, aModel3);
        prevModel = mat4(aPrevModel0, aPrevModel1, aPrevModel2, aPrevModel3);
        normalMat = transpose(inverse(mat3(model)));
    }
    if (uSkinned == 1) {
        mat4 skin = skinMatrix(uJointRow);
        model = model * skin;
        prevModel = prevModel * skinMatrix(uJointRow + 1);
        normalMat = normalMat * mat3(skin);
    }
    vec4 w = model * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = normalize(normalMat * aNormal);
    vColor = aColor;
    vUV = aUV;
    // A mirroring model matrix turns the bitangent cross(N, T) around: flip the handedness.
    float mirror = determinant(mat3(model)) < 0.0 ? -1.0 : 1.0;
    vTangent = vec4(normalize(mat3(model) * aTangent.xyz + vec3(1e-6)), aTangent.w * mirror);
    vClip = uViewProjFlat * w;
    vPrevClip = uPrevViewProj * (prevModel * vec4(aPos, 1.0));
    gl_Position = uViewProj * w;
#if MESH_EXTRA
    vExtra = aExtra;
#endif
}
