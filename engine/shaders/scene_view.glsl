// scene_view.glsl: where this frame's scene lies in the scene targets (G-buffer, depth, scene
// colour, occlusion, velocity, sky share). The scene is drawn in their lower left corner,
// which is smaller than they are under dynamic resolution; a pass that reads one of them at a
// place of the view goes through sceneUV (or sceneUVClamped, for taps that may leave the
// view). RendererCore::bindSceneTarget sets these uniforms with every scene target it binds
// (SceneView in engine/render/renderer_internal.h).

uniform vec2 uSceneUV;          // a uv of the view times this is the same place in a scene target
uniform vec2 uSceneMax;         // the uv of the corner's last texel centre; 2 along an axis the scene fills
uniform vec2 uSceneSize;        // the scene this frame, pixels
uniform vec2 uSceneTexel;       // one texel of the scene targets, uv units
uniform vec2 uSceneTargetSize;  // the scene targets' size, texels

// The place in a scene target of the view's uv `uv`.
vec2 sceneUV(vec2 uv) { return uv * uSceneUV; }
// The same for a tap that may lie beyond the view: kept inside the scene's corner (beyond it
// lies what earlier frames drew there).
vec2 sceneUVClamped(vec2 uv) { return min(uv * uSceneUV, uSceneMax); }
// The place in a scene target of a pixel of the scene passes' framebuffer (gl_FragCoord.xy).
vec2 scenePixelUV(vec2 fragCoord) { return fragCoord / uSceneTargetSize; }
