// A record of the settings the program makes on BDA objects, in the order it makes them:
// every put_ of a locator and a tuning space, every setting on a tuner's control node,
// and every ITuner::put_TuneRequest. Tests read it to check what a tune sent and in
// which order. Entries look like "DVBTLocator::put_CarrierFrequency(474000)".
//
// Process-wide, thread-safe, bounded (the oldest entries go first).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bda {

void LogSetter(std::string_view object, std::string_view method, std::string_view value);
void LogSetter(std::string_view object, std::string_view method, long value);
std::vector<std::string> SetterLog();
void ClearSetterLog();

}  // namespace bda
