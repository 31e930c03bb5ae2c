// The scene's audio sources driven through the mixer.
#include "engine/world/audio_sources.h"

#include "engine/world/assets.h"
#include "engine/world/audio.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "engine/core/log.h"

namespace velko {

namespace {

// Each looping source starts this much further into its sound than the one before it, so
// that copies of one ambience do not play in lockstep.
constexpr float kStaggerSeconds = 1.7f;

Vec3 worldPosition(const Scene& scene, Entity e) {
    const Mat4 m = scene.worldMatrix(e);
    const Vec3 t = m.translationPart();
    const float w = m[15];
    return w != 0.0f ? t / w : t;  // a projective w of 0 would give infinities
}

}  // namespace

void WorldAudio::start(const Scene& scene, const Assets& assets, Audio& audio) {
    // Runs before the ready check, so the list of old voices is emptied even when the mixer cannot
    // play anything now.
    stop(audio);
    if (!audio.ready()) return;
    const auto* pool = scene.world.findPool<AudioSource>();
    if (pool == nullptr || pool->size() == 0) return;

    float offset = 0.0f;
    for (size_t k = 0; k < pool->size(); ++k) {
        const Entity e = pool->ids[k];
        const AudioSource& src = pool->components[k];
        if (!src.playOnStart) continue;
        const Sound* sound = assets.sound(src.sound);
        if (sound == nullptr) {
            log(LogLevel::Warn, "Audio: no sound named \"%s\"", src.sound.c_str());
            continue;
        }
        PlayParams p;
        p.volume = src.volume;
        p.pitch = src.pitch;
        p.loop = src.loop;
        p.spatial = src.spatial;
        p.minDistance = src.minDistance;
        p.maxDistance = src.maxDistance;
        p.position = worldPosition(scene, e);
        p.startOffset = src.loop ? offset : 0.0f;
        // The step is added after the lookup, so a missing sound leaves no gap. With a looping, a
        // one-shot and another looping source the offsets are 0, 0 and 3.4 s.
        offset += kStaggerSeconds;  // whether or not it loops, and whether or not it plays
        const int id = audio.play(*sound, p);
        // An id of 0 means that no voice began, so there is nothing for update or stop to address
        // later.
        if (id != 0) mStarted.push_back({e, id});
    }
}

void WorldAudio::update(const Scene& scene, Audio& audio, const Camera& camera) {
    if (!audio.ready()) return;
    const Vec3 forward = camera.target - camera.position;
    const float len = length(forward);
    // A camera that sits on its own target has no direction; the zero vector is passed then
    // instead of dividing by a length near zero.
    audio.setListener(camera.position, len > 1e-12f ? forward / len : Vec3{}, camera.up);
    for (const Started& s : mStarted) {
        // The entity may have been destroyed, or have lost its component, since start. Its voice
        // is then neither moved nor stopped here and stays in the list until stop.
        if (!scene.world.alive(s.entity)) continue;
        const AudioSource* src = scene.world.get<AudioSource>(s.entity);
        if (src == nullptr || !src->spatial) continue;
        audio.setVoicePosition(s.voice, worldPosition(scene, s.entity));
    }
    audio.update();
}

void WorldAudio::stop(Audio& audio) {
    for (const Started& s : mStarted) audio.stop(s.voice);
    mStarted.clear();
}

// The id is not added to mStarted, so update never moves this voice and the caller must use the
// returned id to move or stop it.
int WorldAudio::playAt(Audio& audio, const Sound* sound, Vec3 position, float volume,
                       float pitch, bool spatial) {
    if (sound == nullptr || !audio.ready()) return 0;
    PlayParams p;
    p.volume = volume;
    p.pitch = pitch;
    p.loop = false;
    p.spatial = spatial;
    p.position = position;
    p.minDistance = 2.0f;
    p.maxDistance = 60.0f;
    p.startOffset = 0.0f;
    return audio.play(*sound, p);
}

}  // namespace velko
