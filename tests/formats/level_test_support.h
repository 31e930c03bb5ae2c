#pragma once
// Level test support: the three objects a level fills, a parse that returns the error text,
// and a watch over the warnings logged meanwhile.

#include "engine/formats/level.h"
#include "engine/world/assets.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "engine/core/log.h"

#include <string>
#include <vector>

namespace velko::test {

// What a level replaces: scene, sun and environment.
struct LevelDoc {
    Scene scene;
    Sun sun;
    Environment env;

    // Parses into this document; "" on success, else the error.
    std::string parse(Assets& assets, const std::string& text) {
        std::string err;
        if (parseLevel(scene, assets, text, sun, env, &err)) return std::string();
        return err.empty() ? std::string("(failed without a message)") : err;
    }
    std::string write(const Assets& assets) { return serializeLevel(scene, assets, sun, env); }

    // The entity named `name` (first in name order), or kNoEntity.
    Entity operator[](const std::string& name) const { return scene.find(name); }
    template <class T>
    T* get(const std::string& name) {
        return scene.world.get<T>(scene.find(name));
    }
};

// Log lines at warn level since construction.
class WarnWatch {
public:
    WarnWatch() : mStart(logHistory().size()) {}
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        const auto& h = logHistory();
        for (size_t i = mStart; i < h.size(); ++i)
            if (h[i].level == static_cast<int>(LogLevel::Warn)) out.push_back(h[i].text);
        return out;
    }

private:
    size_t mStart;
};

// "velko-level 1" followed by the given lines.
inline std::string level(const std::string& body) { return "velko-level 1\n" + body; }

}  // namespace velko::test
