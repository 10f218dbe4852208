// mkmux: writes a looping DVB transport stream and its sidecar from a JSON description.
//   mkmux description.json out.ts     -> out.ts and out.ts.json
#include "tools/mkmux/DescriptionJson.h"
#include "tools/mkmux/MuxWriter.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkmux description.json out.ts\n"
                             "Writes a looping transport stream and out.ts.json describing it.\n");
        return 2;
    }
    // Pictures are drawn off screen unless the caller asks for a platform.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);

    std::string error;
    auto description = muxgen::LoadDescription(argv[1], error);
    if (!description) {
        std::fprintf(stderr, "mkmux: %s\n", error.c_str());
        return 1;
    }
    const auto result = muxgen::WriteMux(*description, argv[2]);
    if (!result.ok) {
        std::fprintf(stderr, "mkmux: %s: %s\n", argv[1], result.error.c_str());
        return 1;
    }
    std::printf("mkmux: %s: %lld packets, %d ms loop, %zu services\n", argv[2],
                static_cast<long long>(result.packetCount), result.resolved.durationMs, result.resolved.services.size());
    return 0;
}
