// aerial.glsl: aerial perspective from the 32^3 volume over the view frustum (slice w at
// 32 w^2 km); distances in metres, uv in screen space.
// Texture units: unit::kAerial (lit set), unit::kReflAerial (reflections) in engine/render/texture_units.h.
uniform sampler3D uAerial;
#ifndef uUseAerial  // a compile-time constant in specialised programs
uniform int uUseAerial;         // 1 only while the physical atmosphere is in use
#endif
uniform float uAerialMaxKm;     // 32
uniform float uAerialScale;     // the environment's aerial distance scale

// (in-scattered light, transmittance) between the camera and `dist` metres.
vec4 aerialPerspective(float dist, vec2 uv) {
    if (uUseAerial == 0) return vec4(0.0, 0.0, 0.0, 1.0);
    // A small level can read as larger, while far geometry such as a sea out to the
    // horizon returns to true distances and meets the sky.
    float scale = mix(uAerialScale, 1.0, smoothstep(500.0, 5000.0, dist));
    float km = dist * 0.001 * scale;
    float w = sqrt(clamp(km / uAerialMaxKm, 0.0, 1.0));
    vec4 ap = textureLod(uAerial, vec3(uv, w), 0.0);
    float fade = clamp(w * 32.0, 0.0, 1.0);  // nothing at zero distance
    return vec4(ap.rgb * fade, mix(1.0, ap.a, fade));
}

vec3 applyAerial(vec3 color, float dist, vec2 uv) {
    if (uUseAerial == 0) return color;
    vec4 ap = aerialPerspective(dist, uv);
    return color * ap.a + ap.rgb;
}
