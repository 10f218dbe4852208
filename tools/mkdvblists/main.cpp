// mkdvblists: writes the transponder lists the DVB scan dialog offers, from the initial-scan
// tables of Linux DVB tools (Debian's dtv-scan-tables).
//   mkdvblists <scan-tables> <output-folder> [--report <file>]
// reads <scan-tables>/dvb-t, dvb-s and dvb-c (one table per region, satellite or cable
// network) and writes terrlist.dat, satlist.dat and cablist.dat into <output-folder>, each
// with the demo group of the simulated boards. Input it does not understand is reported
// and left out (on stderr, or into the report file with a count on stdout); a missing
// folder gives a list with the demo group only. Exit status: 0
// written (perhaps with warnings), 1 a list could not be written, 2 usage.
#include "platform/core/Files.h"
#include "tools/mkdvblists/DemoGroups.h"
#include "tools/mkdvblists/Diagnostics.h"
#include "tools/mkdvblists/TransponderList.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Enough to see what is wrong with a table without flooding a build log.
constexpr std::size_t kMaxPrintedWarnings = 200;

constexpr DVBSystemType kSystems[] = {DVB_Terrestrial, DVB_Satellite, DVB_Cable};

std::size_t CountRows(const std::vector<dvblists::TransponderGroup>& groups)
{
    std::size_t rows = 0;
    for (const auto& g : groups)
        rows += g.rows.size();
    return rows;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool withReport = argc == 5 && std::string(argv[3]) == "--report";
    if (argc != 3 && !withReport) {
        std::fprintf(stderr, "usage: mkdvblists <scan-tables> <output-folder> [--report <file>]\n"
                             "Reads <scan-tables>/dvb-t, dvb-s and dvb-c and writes terrlist.dat, satlist.dat\n"
                             "and cablist.dat into <output-folder>; with --report, what the tables hold that\n"
                             "was left out goes into <file> instead of stderr.\n");
        return 2;
    }
    const fs::path tables = argv[1];
    const fs::path outDir = argv[2];
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec || !fs::is_directory(outDir)) {
        std::fprintf(stderr, "mkdvblists: cannot create the folder %s: %s\n", outDir.c_str(),
                     ec ? ec.message().c_str() : "a file of that name exists");
        return 1;
    }

    std::ofstream report;
    if (withReport) {
        report.open(argv[4], std::ios::trunc);
        if (!report) {
            std::fprintf(stderr, "mkdvblists: cannot write the report %s\n", argv[4]);
            return 1;
        }
    }
    int status = 0;
    std::size_t reported = 0;
    std::size_t printed = 0;
    std::size_t suppressed = 0;
    for (const DVBSystemType system : kSystems) {
        dvblists::Diagnostics diag;
        auto tableGroups = dvblists::ReadScanFolder(tables / dvblists::ScanFolderName(system), system, diag);
        const auto groups = dvblists::ArrangeGroups(std::move(tableGroups), dvblists::DemoGroup(system), system);
        for (const auto& w : diag.warnings()) {
            if (report.is_open()) {
                report << w << '\n';
                ++reported;
            } else if (printed < kMaxPrintedWarnings) {
                std::fprintf(stderr, "mkdvblists: warning: %s\n", w.c_str());
                ++printed;
            } else {
                ++suppressed;
            }
        }

        const std::string fileName(dvblists::ListFileName(system));
        std::string error;
        const auto bytes = dvblists::SerializeTransponderList(system, groups, &error);
        if (!bytes || !platform::files::WriteAtomically(outDir / fileName, *bytes, &error)) {
            std::fprintf(stderr, "mkdvblists: %s not written: %s\n", fileName.c_str(), error.c_str());
            status = 1;
            continue;
        }
        std::string left;
        for (const auto& [reason, count] : diag.skips())
            left += (left.empty() ? "; left out: " : ", ") + reason + " " + std::to_string(count);
        std::printf("mkdvblists: %s: %zu groups, %zu transponders, %zu bytes%s; %zu entries not understood\n", fileName.c_str(),
                    groups.size(), CountRows(groups), bytes->size(), left.c_str(), diag.warnings().size());
    }
    if (suppressed > 0)
        std::fprintf(stderr, "mkdvblists: %zu more warnings not shown\n", suppressed);
    if (reported > 0)
        std::printf("mkdvblists: %zu scan-table entries left out, listed in %s\n", reported, argv[4]);
    if (report.is_open() && !report.flush()) {
        std::fprintf(stderr, "mkdvblists: cannot write the report %s\n", argv[4]);
        status = 1;
    }
    return status;
}
