#pragma once
// Vertex attribute locations shared by the mesh code and the GLSL sources.
//
// Every vertex shader declares its inputs with these numbers (`layout(location = N)`):
//   0 aPos, 1 aNormal, 2 aColor, 3 aUV, 4 aTangent       per vertex (velko::Vertex, 60 bytes)
//   5..8  aModel0..aModel3                                 per instance: model matrix columns
//   9..12 aPrevModel0..aPrevModel3                         per instance: last frame's matrix
//   13 aJoints (uvec4, integer attribute), 14 aWeights    per vertex (velko::SkinWeights)
//   15 aExtra                                              per vertex (velko::VertexExtra), few meshes

namespace velko::attrib {

inline constexpr unsigned kPosition = 0;
inline constexpr unsigned kNormal = 1;
inline constexpr unsigned kColor = 2;
inline constexpr unsigned kUV = 3;
inline constexpr unsigned kTangent = 4;
inline constexpr unsigned kModel0 = 5;      // columns 0..3 at 5..8
inline constexpr unsigned kPrevModel0 = 9;  // columns 0..3 at 9..12
inline constexpr unsigned kJoints = 13;
inline constexpr unsigned kWeights = 14;
inline constexpr unsigned kExtra = 15;

}  // namespace velko::attrib
