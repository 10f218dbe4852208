// The COM server of the outside components: class factories for the filters and their
// registration (class ids, and for filters their merit and pin types).
#include "platform/com/ComServer.h"
#include "platform/outside/OutsideClasses.h"

#include <array>

namespace {

const std::array<com::ClassEntry, 0> kClasses{};

}  // namespace

PRAVIX_COM_SERVER(kClasses)
