// faces.glsl: FACE, the qualifier of the varyings a faceted mesh holds alike over each
// triangle (normal, colour, tangent). Programs built with FLAT_FACES 1 draw meshes whose
// triangles keep those on their last corner alone (Mesh::chunksShareFaceCorners): `flat`
// there, nothing anywhere else.
#ifndef FACE
#ifdef FLAT_FACES
#if FLAT_FACES
#define FACE flat
#endif
#endif
#endif
#ifndef FACE
#define FACE
#endif
