// What the generator tells about its input: warnings for input it did not understand
// (each names the file and line) and counts of transponders it left out on purpose.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dvblists {

class Diagnostics {
public:
    // `where` is "file:line" or a file name; the message says what was wrong and what
    // the generator did about it.
    void Warn(std::string_view where, std::string_view message);
    // Counts one transponder or table left out on purpose ("DVB-T2 transponders"); summarised.
    void CountSkip(std::string_view reason);

    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::map<std::string, int>& skips() const { return skips_; }

private:
    std::vector<std::string> warnings_;
    std::map<std::string, int> skips_;
};

// A short, printable form of an outside text for a warning.
std::string QuoteForLog(std::string_view text);

}  // namespace dvblists
