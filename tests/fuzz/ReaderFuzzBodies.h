// The fuzz bodies of the program's readers, shared by their libFuzzer targets and by the
// replay test that runs every stored input in the ordinary build. Each takes one input,
// drives the reader and what reads its results, and returns false when a promise of the
// reader is broken (a crash, an overrun or a hang is the sanitizers' and the fuzzer's
// to catch). Inputs of readers that have an in-memory entry (the registry, INI texts) are read
// there; the others are written into a scratch folder first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravix::fuzz {

// `.lst` channel lists. Byte 0 picks the DVB system the reader expects; the rest is the
// file. Promises: the header checks in their order, whole records only, names that are
// UTF-8 and fit their fields, and a list that reads back the same after it is written.
bool FuzzChannelList(const std::uint8_t* data, std::size_t size);

// TV.dat, the analog channel table. The input is the file. Promises: no table from a file
// shorter than its header or a header counting no row; otherwise exactly the whole rows the
// header counts, the file holds and the table takes, each the file's own bytes, with names
// that are UTF-8 forms of their fields; a file called intact loses nothing when written
// back; and what was read is written whole and reads back the same.
bool FuzzAnalogChannelTable(const std::uint8_t* data, std::size_t size);

// Transponder lists (satlist.dat, terrlist.dat, cablist.dat). Byte 0 picks the system,
// bytes 1-2 a saved group index; the rest is the file. Promises: groups in file order
// inside the file, each readable at its position with exactly its rows, no group at any
// other position, and an initial group that exists.
bool FuzzTransponderList(const std::uint8_t* data, std::size_t size);

// The registry's text file, read in memory as the store reads HKLM.reg. Promises: keys nest
// within the bound and can be opened by name, no two names of a key are the same, a text cut
// inside its last line is told, and the tree written after a change reads back whole as the
// same tree with the change.
bool FuzzRegistryFile(const std::uint8_t* data, std::size_t size);

// INI text (the panel texts), read in memory. Promises: sections, keys and values are UTF-8,
// the profile-string call's copy cuts on a character boundary and terminates, a profile that
// is saved again reads back the same, and writing one key keeps every other one.
bool FuzzIniFile(const std::uint8_t* data, std::size_t size);

// PSI/SI sections (PAT, PMT, SDT, EIT, TDT/TOT, CAT) fed to the outside PSI parser and
// checked by the DVB engine. Byte 0 holds options; then sections, each with a two-byte
// prefix (length in the low 13 bits; bit 15: set the section length from the bytes, bit
// 14: write the right CRC). Promises: texts are UTF-8, texts copied into the callers'
// fixed records and buffers are terminated inside them, the table interface agrees with
// the tables, and the engine's check and CAT/TOT reading keep to the section.
bool FuzzSiSections(const std::uint8_t* data, std::size_t size);

// Board profiles (JSON). Promises: a profile is either refused with errors or complete
// and consistent, and an accepted profile's devices can be listed and read through the
// device-installation view with the buffer-size rules.
bool FuzzBoardProfile(const std::uint8_t* data, std::size_t size);

// recsche.dat, the schedule file. Promises: whole records only and never more than the header
// names, damage reported, each record the file's bytes with a file name whose UTF-8 form goes
// back to them; the next entry is one that has not ended and is not finished, weekly entries
// are re-dated to an occurrence that has not ended, overlaps look the same from both sides;
// and a list that was read is written and read back the same.
bool FuzzScheduleFile(const std::uint8_t* data, std::size_t size);

// ProgramSchedule.lst, the captured guide. Promises: whole records only; every event listed has
// a real local date and time and a plain duration, texts terminated and UTF-8, events in order
// of start; the event on air is one of them; the entry made of an event has its times and its
// name, and the recording named after it stays in its folder.
bool FuzzProgramSchedule(const std::uint8_t* data, std::size_t size);

// EIT and TDT sections (as for FuzzSiSections, without the option byte) through the outside
// parser into guide records and schedule entries: the parser's events have real starts, and
// the guide's promises above hold for them.
bool FuzzEitToSchedule(const std::uint8_t* data, std::size_t size);

// `FMChannels.lst`. Promises: the count at offset 40 bounds the records, whole records only
// and never past the file, every name terminated inside its field with its bytes kept, and
// a list that is saved reads back the same (a sound file byte for byte).
bool FuzzFmChannels(const std::uint8_t* data, std::size_t size);

}  // namespace pravix::fuzz
