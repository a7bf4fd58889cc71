/*
 * Chooses the sound backend at compile time, so QV_HAVE_SDL decides, not the running machine.
 */
#include "console/sound.h"

namespace qv {

std::unique_ptr<Sound> makeSound(Console& console) {
#ifdef QV_HAVE_SDL
    return makeSdlSound(console);
#else
    return makeFallbackSound(console);
#endif
}

} // namespace qv
