// The registry's text format in memory: the tree of one root as its file holds it, the reader
// that makes the tree of a file's text and the writer that makes the text of a tree. The store
// (Registry.cpp) reads and writes its files through these two.
//
// The text, one line each, blank lines and lines starting with ';' or '#' ignored:
//   [Key\Sub\Name]          a key (the root's own values stand under "[]")
//   "Name"=sz:"text"        a string, with \\ \" \n \r \t \xHH escapes
//   "Name"=dword:0000002a   a DWORD in hex
//   "Name"=hex:01,02        binary; hex(N):... for a value of another type N
//   @=...                   the key's unnamed value
// Names compare without regard to case; a later line for a name already read replaces it.
// A writer ends every line, the last one too, with a line break.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::regtext {

// How deep keys may nest, as in the registry the program was made for. The tree is read,
// written and freed recursively, so a bound keeps a damaged file from exhausting the stack.
inline constexpr std::size_t kMaxKeyDepth = 512;

struct Value {
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;  // REG_SZ: the UTF-8 text without terminator
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys;

    Key* Child(std::string_view n);
    const Key* Child(std::string_view n) const;
    Value* FindValue(std::string_view n);
    // The key at `parts` below this one, made with its missing parents when `create` (and
    // `*created` set when one was made); null when missing and not created.
    Key* Descend(const std::vector<std::string>& parts, bool create, bool* created = nullptr);
};

// A line the reader could not take.
struct BadLine {
    int number = 0;     // counting from 1
    std::string text;   // the line as it stands
};

struct ParsedText {
    Key root;
    std::vector<BadLine> badLines;
    // The text does not end with a line break: its last line may have been cut short.
    bool cutShort = false;

    // Something of the text could not be read whole.
    bool Damaged() const { return cutShort || !badLines.empty(); }
};

// The tree of a file's text. Never fails: what cannot be read is left out and listed.
ParsedText Parse(std::string_view text);
// The text of a tree, headed by a comment naming the root (`title`).
std::string Write(const Key& root, std::string_view title);

// A key path's parts ("A\\B" -> {"A", "B"}; empty parts are dropped).
std::vector<std::string> SplitPath(std::string_view path);

}  // namespace platform::regtext
