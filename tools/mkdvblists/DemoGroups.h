// The "Demo" groups: the transponders of the simulated boards installed with the
// program (data/machine/demo.json, dvbs.json, dvbc.json), so that an automatic scan on
// those boards finds their services without the user choosing a region.
#pragma once

#include "common/DvbTypes.h"
#include "tools/mkdvblists/TransponderList.h"

namespace dvblists {

TransponderGroup DemoGroup(DVBSystemType system);

}  // namespace dvblists
