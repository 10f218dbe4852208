// The path map: where the places the program names (its installation folder, the folder
// of its executable, the current directory, the Windows folder, drive roots) live on
// this machine, and how a program path ("ini\PanelData.ini", "c:\QualityProfil.dat")
// becomes a native file name.
//
// Every place maps into the user's Pravix folder, PRAVIX_HOME (default
// $XDG_DATA_HOME/pravix), which is private to the user (mode 0700, as are the folders made
// here inside it) and seeded from the installed data on first start:
//   PRAVIX_HOME/            installation folder, folder of the executable, first current directory
//   PRAVIX_HOME/windows/    the Windows folder
//   PRAVIX_HOME/c/          drive c:\ (and so on for other letters)
//   PRAVIX_HOME/registry/   the registry files
// Backslashes become separators and names are found case-insensitively. Names that come
// from outside (a file name typed or broadcast) go through SafeJoin and never leave their folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::paths {

namespace fs = std::filesystem;

// The registry key of the program, under HKLM, that holds AppDir.
inline constexpr std::string_view kProgramKey = "Software\\Norvalix Pravix";

// The user's Pravix folder; created when missing.
fs::path Home();
// Re-points the user's folder (tests do this per case); resets the current directory.
void SetHome(const fs::path& home);
// Counts the calls of SetHome: what was chosen from one home's settings (the simulated
// machine's profile) is chosen again from the next home's.
std::uint64_t HomeGeneration();
// The installed, read-only data: PRAVIX_DATA, else <folder of the binary>/../share/pravix.
fs::path DataDir();
// Folders of the real binaries: executables and shared libraries.
fs::path BinDir();
fs::path LibDir();
// A short private folder (mode 0700) for locks and local sockets of this user and home:
// <base>/<key of the home>, where the base is PRAVIX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/pravix,
// else pravix-<uid> in the temporary folder (TMPDIR, else /tmp). The base and the folder are used
// only when both are real folders of this user with mode 0700 (made so when missing); otherwise,
// since another user may have made them first, the folder is a new private one with a name
// nobody can foresee, noted in the home so that every process of the home finds the same.
fs::path RuntimeDir();

// Copies into Home() every file that Home() does not have yet: first those of the board
// profile `board` (DataDir()/boards/<board>/seed: the channel lists of the board's tuners),
// then those of DataDir()/seed. A board without files of its own, or a name that is not one
// plain name, gets the common seed only. Returns false when the seed could not be read or a
// file could not be written.
bool SeedHome(std::string_view board = {});
// The installed first-start data of a board profile (DataDir()/boards/<board>); nullopt when
// `board` is not one plain name.
std::optional<fs::path> BoardDataDir(std::string_view board);

// The places the program names.
// The folder of the executable that AppDir names, else Home().
fs::path InstallDir();
fs::path ExeDir();
fs::path WindowsDir();
fs::path DriveRoot(char letter);
fs::path CurrentDirectory();
bool SetCurrentDirectory(const fs::path& dir);

// Maps a program path (relative to the current directory, drive-absolute, or a native
// absolute path) to a native path, matching existing names case-insensitively.
fs::path Resolve(std::string_view programPath);
// Resolves `relative` inside `folder` (may contain backslashes and subfolders, but may
// not climb out of `folder`); nullopt when it would leave it.
std::optional<fs::path> ResolveIn(const fs::path& folder, std::string_view relative);
// `folder`/`name` for a single outside name; nullopt when the name is empty, is "." or
// "..", or holds a separator, a drive or a NUL.
std::optional<fs::path> SafeJoin(const fs::path& folder, std::string_view name);

// The part of a path after its last separator (either kind).
std::string FileNamePart(std::string_view path);
// A name reduced to [A-Za-z0-9._-], for lock and socket file names.
std::string SanitizeName(std::string_view name);

}  // namespace platform::paths
