#include "console/sound.h"

namespace qv {

std::unique_ptr<Sound> makeSound(Console& console) { return makeFallbackSound(console); }

} // namespace qv
