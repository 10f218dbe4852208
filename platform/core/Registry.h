// The registry: a tree of keys with typed values, kept in readable text files under
// PRAVIX_HOME/registry (one file per root). Names of keys and values compare without
// regard to case. Every change is written at once and atomically, under a file lock,
// so two processes can share the store.
//
// Results follow the registry conventions the program relies on: ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_MORE_DATA with the needed size
// when a buffer is too small, and a size query when no buffer is given.
#pragma once

#include "platform/core/WinTypes.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegRoot {
    LocalMachine,
    CurrentUser,
    ClassesRoot,  // the classes view: HKLM\Software\Classes
};

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr LONG ERROR_KEY_DELETED = 1018;

class RegKey {
public:
    RegKey() = default;
    ~RegKey() = default;
    RegKey(RegKey&&) noexcept = default;
    RegKey& operator=(RegKey&&) noexcept = default;

    // Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist.
    LONG Open(RegRoot root, std::string_view subKey);
    LONG Open(const RegKey& parent, std::string_view subKey);
    // Opens or creates the key and its missing parents; ERROR_INVALID_PARAMETER for a key
    // nested more than 512 levels deep.
    LONG Create(RegRoot root, std::string_view subKey, bool* created = nullptr);
    LONG Create(const RegKey& parent, std::string_view subKey, bool* created = nullptr);
    void Close();
    bool IsOpen() const { return open_; }

    // Win32 buffer semantics. `data` null: `*size` receives the needed size. REG_SZ data
    // is returned with its terminating zero, which the size counts; a REG_SZ is stored up
    // to the first zero of what was set.
    LONG QueryValue(std::string_view name, DWORD* type, void* data, DWORD* size) const;
    LONG SetValue(std::string_view name, DWORD type, const void* data, DWORD size);

    std::optional<std::string> QueryString(std::string_view name) const;
    std::optional<DWORD> QueryDword(std::string_view name) const;
    std::optional<std::vector<BYTE>> QueryBinary(std::string_view name) const;
    LONG SetString(std::string_view name, std::string_view value);
    LONG SetDword(std::string_view name, DWORD value);
    LONG SetBinary(std::string_view name, std::span<const BYTE> value);

    LONG DeleteValue(std::string_view name);
    // Deletes a direct subkey with everything below it.
    LONG DeleteSubKeyTree(std::string_view subKey);

    // Names in the order they were created.
    std::vector<std::string> SubKeyNames() const;
    std::vector<std::string> ValueNames() const;

    RegRoot Root() const { return root_; }
    const std::string& Path() const { return path_; }

private:
    RegRoot root_ = RegRoot::LocalMachine;
    std::string path_;  // backslash-separated, as given
    bool open_ = false;
};

// Deletes a key of a root with everything below it.
LONG RegDeleteTree(RegRoot root, std::string_view subKey);

// The registry file of a root (for tests and diagnostics).
std::string RegistryFilePath(RegRoot root);

}  // namespace platform
