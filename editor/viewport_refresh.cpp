// When a viewport that is not realtime renders.

#include "editor/viewport_refresh.h"

namespace velko {

bool ViewportRefresh::due(bool realtime, uint64_t inputs, bool capturesPending) {
    if (!mKnown || inputs != mInputs) {
        mKnown = true;
        mInputs = inputs;
        mSettle = settleFrames;
        return true;
    }
    if (mSettle > 0) {
        --mSettle;
        return true;
    }
    return realtime || capturesPending;
}

}  // namespace velko
