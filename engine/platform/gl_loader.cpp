#include "engine/platform/gl.h"

#include "engine/platform/gl_internal.h"

#include <EGL/egl.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstring>

namespace velko {

// The table itself: every entry null until the first load.
#define VELKO_GL_DEFINE_ENTRY(type, name) type name = nullptr;
VELKO_GL_REQUIRED_FUNCTIONS(VELKO_GL_DEFINE_ENTRY)
VELKO_GL_OPTIONAL_FUNCTIONS(VELKO_GL_DEFINE_ENTRY)
#undef VELKO_GL_DEFINE_ENTRY

namespace {

// One table slot: the entry point's name and the address of its pointer variable.
struct GlSlot {
    const char* name;
    void* variable;
};

#define VELKO_GL_SLOT(type, name) GlSlot{#name, reinterpret_cast<void*>(&velko::name)},
const GlSlot kSlots[] = {
    VELKO_GL_REQUIRED_FUNCTIONS(VELKO_GL_SLOT) VELKO_GL_OPTIONAL_FUNCTIONS(VELKO_GL_SLOT)};
#undef VELKO_GL_SLOT

static_assert(sizeof(kSlots) / sizeof(kSlots[0]) == kGlFunctionCount, "GL table size");
static_assert(sizeof(PFNGLCLEARPROC) == sizeof(void*), "function and data pointers differ");

// Function pointers are copied bytewise: converting void* to a function pointer type is
// only conditionally supported, a memcpy is exact.
void storeSlot(const GlSlot& slot, void* address) { std::memcpy(slot.variable, &address, sizeof(void*)); }

void* loadSlot(const GlSlot& slot) {
    void* address = nullptr;
    std::memcpy(&address, slot.variable, sizeof(void*));
    return address;
}

void* eglProc(const char* name) {
    void* address = nullptr;
    __eglMustCastToProperFunctionPointerType f = eglGetProcAddress(name);
    std::memcpy(&address, &f, sizeof(void*));
    return address;
}

// The exports of the GL library itself. Under glvnd eglGetProcAddress answers every name,
// so this is reached only with drivers that refuse the OpenGL 1.x names; the library is
// opened on first need and stays loaded, like the EGL library.
void* libraryProc(const char* name) {
    static void* library = [] {
        void* h = dlopen("libOpenGL.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (h == nullptr) h = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
        return h;
    }();
    return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace

void* resolveGlProc(const char* name, void* (*primary)(const char*), void* (*fallback)(const char*)) {
    void* address = primary(name);
    const auto value = reinterpret_cast<std::intptr_t>(address);
    const bool driverError = (value >= 0 && value <= 3) || value == -1;
    return driverError ? fallback(name) : address;
}

void* getGlProc(const char* name) { return resolveGlProc(name, eglProc, libraryProc); }

bool loadGl(GlGetProc getProc, const char** missing) {
    bool ok = true;
    for (int i = 0; i < kGlFunctionCount; ++i) {
        void* address = getProc(kSlots[i].name);
        storeSlot(kSlots[i], address);
        if (address == nullptr && i < kGlRequiredFunctionCount) {
            if (ok && missing != nullptr) *missing = kSlots[i].name;
            ok = false;
        }
    }
    return ok;
}

const char* glFunctionName(int index) {
    return index >= 0 && index < kGlFunctionCount ? kSlots[index].name : nullptr;
}

void* glFunctionAddress(int index) {
    return index >= 0 && index < kGlFunctionCount ? loadSlot(kSlots[index]) : nullptr;
}

}  // namespace velko
