// Never part of the consumer's build: the check builds it on purpose and expects the engine's
// internal header not to be found through the engine's targets.
#include "engine/render/renderer_internal.h"
