// NXMisc through its class id: registration, the slot order of IEventLog, the log file's
// records and its size limit, and what happens when the file cannot be opened or written.
#include "eventlog/NXMisc.h"

#include "platform/com/Installer.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/ui/UiTesting.h"

#include "tests/harness/Testing.h"

#include <csignal>
#include <dlfcn.h>
#include <cstring>
#include <fstream>

#include <sys/resource.h>

#include <gtest/gtest.h>

using platform::RegKey;
using platform::RegRoot;
namespace fs = std::filesystem;

namespace {

// Ties COM's initialization to a lifetime, so CoUninitialize also runs when an assertion leaves a
// test early.
struct ComThread {
    ComThread() { CoInitialize(nullptr); }
    ~ComThread() { CoUninitialize(); }
};

// Registers the servers as the installer does, then makes an EventLog by its class id.
class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto installed = platform::install::RunInstallerStep(true);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against servers
        // that are not registered.
        ASSERT_TRUE(installed.ok) << (installed.problems.empty() ? "" : installed.problems.front());
        platform::ui::testing::ResetScripts();
    }

    // Each call makes a new object. ASSERT macros need a function returning void, so a failed
    // creation is reported with EXPECT and an empty pointer goes back to the caller.
    ComPtr<IEventLog> NewLog()
    {
        ComPtr<IEventLog> log;
        EXPECT_EQ(log.CoCreateInstance(CLSID_EventLog, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        return log;
    }

    // Reads without newline translation, so "\r\n" and null bytes arrive unchanged. A file that
    // cannot be opened reads as an empty string.
    static std::string ReadFile(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The first member is constructed first and destroyed last: COM is ready before SetUp runs the
    // installer, and the log pointers, being locals of the test bodies, are released before it
    // ends.
    ComThread com_;
    fs::path dir_ = pravix::testing::TempDir("log");
    // Built from dir_, so it must stay declared after it: members are initialized in the order of
    // their declaration.
    fs::path file_ = dir_ / "NXEventLog.log";
};

// The caller binds by slot: IDispatch takes 3 to 6, IEventLog's methods 7 to 10.
template <class... Args>
HRESULT CallSlot(IUnknown* object, int slot, Args... args)
{
    using Method = HRESULT (*)(IUnknown*, Args...);
    // The object's first word is the address of its method table. The entry is called as a plain
    // function with the object as first argument. The argument types come from the call itself and
    // nothing converts them, so callers write ULONG(0) or LONG(1) to match the method exactly.
    void** vtable = *reinterpret_cast<void***>(object);
    return reinterpret_cast<Method>(vtable[slot])(object, args...);
}

// A disk with `bytes` of room for the files of this process, for the scope: writes past it
// fail as on a full disk. The limit and the signal it raises are given back at the end.
class FileSizeLimit {
public:
    // Stores the size and changes nothing yet. Setting the limit can fail, so it is left to Set,
    // whose result a test can assert.
    explicit FileSizeLimit(std::uintmax_t bytes) : bytes_(bytes) {}
    ~FileSizeLimit()
    {
        // Gives back just what Set managed to change. The limit goes first, so the default signal
        // action is not back in force while the small limit still holds.
        if (set_)
            setrlimit(RLIMIT_FSIZE, &old_);
        if (handlerSet_)
            std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // To be called once per object: a second call would save the small limit and the ignored
    // signal as the old state.
    bool Set()
    {
        // By default this signal ends the process. When it is ignored, the write past the limit
        // returns an error instead, so this has to come before the limit is lowered.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        handlerSet_ = true;
        if (getrlimit(RLIMIT_FSIZE, &old_) != 0)
            return false;
        // Starts from the old values to leave the hard limit alone. An unprivileged process cannot
        // raise a lowered hard limit again, and the destructor could not restore it.
        rlimit small = old_;
        small.rlim_cur = static_cast<rlim_t>(bytes_);
        set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
        return set_;
    }

private:
    std::uintmax_t bytes_;
    rlimit old_{};
    bool set_ = false;
    bool handlerSet_ = false;
    void (*oldHandler_)(int) = SIG_DFL;
};

// Gives the moment at which local clocks show this time, so the expected stamps do not depend on
// the machine's time zone.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    // The tm structure counts years from 1900 and months from 0: March 2024 is stored as 124 and
    // 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime find out whether daylight saving time applies on that date.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace

TEST_F(EventLogTest, RegistersItsClassAsTheAutomationFrameworkDoes)
{
    const std::string clsid = "CLSID\\" + GuidToString(CLSID_EventLog);
    RegKey key;
    ASSERT_EQ(key.Open(RegRoot::ClassesRoot, clsid), ERROR_SUCCESS);
    EXPECT_EQ(key.QueryString(""), "EventLog Class");
    // An empty name stands for the key's default value. The value field is a std::string because
    // some entries are built from temporaries, to which a plain pointer would be left dangling.
    const struct {
        const char* subKey;
        const char* name;
        std::string value;
    } expected[] = {
        {"ProgID", "", "NXMisc.EventLog.1"},
        {"VersionIndependentProgID", "", "NXMisc.EventLog"},
        {"TypeLib", "", GuidToString(LIBID_NXMISCLib)},
        {"InprocServer32", "ThreadingModel", "Apartment"},
        {"InprocServer32", "", (platform::paths::LibDir() / "libNXMisc.so").string()},
    };
    for (const auto& e : expected) {
        RegKey sub;
        ASSERT_EQ(sub.Open(key, e.subKey), ERROR_SUCCESS) << e.subKey;
        EXPECT_EQ(sub.QueryString(e.name), e.value) << e.subKey;
    }
    // The key's presence is what counts here; no value is read from it.
    RegKey programmable;
    EXPECT_EQ(programmable.Open(key, "Programmable"), ERROR_SUCCESS);

    RegKey independent;
    // The name without a version leads through CurVer to the one with a version, and both must
    // resolve to the same class.
    ASSERT_EQ(independent.Open(RegRoot::ClassesRoot, "NXMisc.EventLog"), ERROR_SUCCESS);
    RegKey curVer;
    ASSERT_EQ(curVer.Open(independent, "CurVer"), ERROR_SUCCESS);
    EXPECT_EQ(curVer.QueryString(""), "NXMisc.EventLog.1");
    CLSID byProgId{};
    EXPECT_EQ(CLSIDFromProgID("NXMisc.EventLog", &byProgId), S_OK);
    EXPECT_EQ(byProgId, CLSID_EventLog);
    EXPECT_EQ(CLSIDFromProgID("NXMisc.EventLog.1", &byProgId), S_OK);
    EXPECT_EQ(byProgId, CLSID_EventLog);
}

TEST_F(EventLogTest, MethodsSitInTheirSlotsAfterIDispatch)
{
    auto log = NewLog();
    ASSERT_TRUE(log);
    ComBstr path(file_.string());
    ComBstr text("by slot");
    unsigned char bytes[] = {1, 2, 3};
    // Slot 7 opens the log, 9 writes text, 10 writes bytes and 8 empties the file, so a method
    // moved in the interface would show up here.
    EXPECT_EQ(CallSlot(log.Get(), 7, path.Get(), ULONG(0), LONG(1)), S_OK);
    EXPECT_EQ(CallSlot(log.Get(), 9, text.Get()), S_OK);
    EXPECT_EQ(CallSlot(log.Get(), 10, static_cast<unsigned char*>(bytes), int(3)), S_OK);
    std::string content = ReadFile(file_);
    EXPECT_NE(content.find("  by slot\r\n"), std::string::npos);
    // The last seven bytes are the length 3 as four bytes, lowest first, and the three data bytes.
    // The count is passed to std::string because the text contains nulls.
    EXPECT_EQ(content.substr(content.size() - 7, 7), std::string("\x03\0\0\0\x01\x02\x03", 7));
    EXPECT_EQ(CallSlot(log.Get(), 8), S_OK);
    EXPECT_EQ(fs::file_size(file_), 0u);
    // Starts at a value the call must overwrite, so the 0 checked below comes from the object.
    UINT typeInfoCount = 99;
    EXPECT_EQ(CallSlot(log.Get(), 3, &typeInfoCount), S_OK);
    EXPECT_EQ(typeInfoCount, 0u);
}

TEST_F(EventLogTest, TextAndBinaryRecordsReadBack)
{
    // The time stands still until it is advanced, which makes the stamps predictable to the
    // second.
    pravix::testing::ScopedManualClock clock(std::chrono::system_clock::from_time_t(LocalTime(2024, 3, 7, 8, 5, 9)));
    auto log = NewLog();
    ASSERT_EQ(log->OpenEventLog(ComBstr(file_.string()).Get(), 1000, 1), S_OK);
    EXPECT_EQ(log->LogMessage(ComBstr("Run Graph Succeeded").Get()), S_OK);
    EXPECT_EQ(log->LogMessage(ComBstr("").Get()), S_OK);  // nothing, not even a time stamp
    EXPECT_EQ(log->LogMessage(nullptr), S_OK);
    EXPECT_EQ(log->LogMessage(ComBstr("Caf\xC3\xA9").Get()), S_OK);  // é is one byte in the file's code page
    // 61 seconds change both the minute and the second: 08:05:09 becomes 08:06:10.
    clock.Advance(std::chrono::seconds(61));
    std::vector<unsigned char> payload(300);
    // The product is cut to one byte. As 7 is odd, the first 256 steps give each byte value once,
    // so nulls, carriage returns and line feeds are among the data and must be written unchanged.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(log->LogMessageBin(payload.data(), static_cast<int>(payload.size())), S_OK);
    // Unlike an empty text, an empty binary record is written: its stamp and a length of 0, 21
    // bytes together.
    EXPECT_EQ(log->LogMessageBin(payload.data(), 0), S_OK);

    const std::string content = ReadFile(file_);
    std::string expected = "03/07/24 08:05:09  Run Graph Succeeded\r\n";
    expected += "03/07/24 08:05:09  Caf\xE9\r\n";
    expected += "03/07/24 08:06:10";
    // 300 is 0x012C, stored lowest byte first as 2C 01 00 00.
    expected += std::string("\x2C\x01\0\0", 4);
    expected.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    expected += "03/07/24 08:06:10";
    expected += std::string("\0\0\0\0", 4);
    EXPECT_EQ(content, expected);
}

TEST_F(EventLogTest, SizeLimitIsAppliedWhenTheFileIsOpened)
{
    // A file is emptied when its size reaches the limit times 1024: 1000 KB is 1024000 bytes, so
    // 1023999 are kept.
    const struct {
        const char* what;
        ULONG limitKb;
        std::uintmax_t existingBytes;
        bool emptied;
    } cases[] = {
        {"exactly at the limit", 1000, 1024000, true},
        {"one byte under the limit", 1000, 1023999, false},
        {"limit 0 is 1000 KB, at it", 0, 1024000, true},
        {"limit 0 is 1000 KB, under it", 0, 1023999, false},
        {"a small limit", 1, 1024, true},
        {"an empty file", 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file_);
        {
            // The inner block closes the stream, so all the bytes are in the file before the log
            // measures it.
            std::ofstream out(file_, std::ios::binary);
            out << std::string(c.existingBytes, 'x');
        }
        auto log = NewLog();
        ASSERT_EQ(log->OpenEventLog(ComBstr(file_.string()).Get(), c.limitKb, 1), S_OK);
        ASSERT_EQ(log->LogMessage(ComBstr("line").Get()), S_OK);
        // Stamp, "line" and line end make 25 bytes. An emptied file holds just these, while one of
        // 1023999 bytes grows to 1024024.
        const std::uintmax_t recordBytes = 19 + 4 + 2;
        EXPECT_EQ(fs::file_size(file_), (c.emptied ? 0 : c.existingBytes) + recordBytes);
    }
    // While the object lives the file grows past the limit: the limit is an opening rule.
    fs::remove(file_);
    auto log = NewLog();
    ASSERT_EQ(log->OpenEventLog(ComBstr(file_.string()).Get(), 1, 1), S_OK);
    // Each record is 19 + 43 + 2 = 64 bytes, so the seventeenth passes 1024 and the hundred reach
    // 6400.
    for (int i = 0; i < 100; ++i)
        log->LogMessage(ComBstr("a line that takes the log past one kilobyte").Get());
    EXPECT_GT(fs::file_size(file_), 1024u);
}

TEST_F(EventLogTest, OnlyTheFirstOpeningCounts)
{
    const fs::path other = dir_ / "other.log";
    auto log = NewLog();
    ASSERT_EQ(log->OpenEventLog(ComBstr(file_.string()).Get(), 1000, 1), S_OK);
    EXPECT_EQ(log->OpenEventLog(ComBstr(other.string()).Get(), 1000, 1), E_FAIL);
    log->LogMessage(ComBstr("still the first").Get());
    // The refusal has to come before the second path is touched, or an empty file would be left
    // there.
    EXPECT_FALSE(fs::exists(other));
    EXPECT_NE(ReadFile(file_).find("still the first"), std::string::npos);

    // Before any opening, and with logging turned off by an empty path, nothing is written.
    auto unopened = NewLog();
    EXPECT_EQ(unopened->LogMessage(ComBstr("lost").Get()), S_OK);
    EXPECT_EQ(unopened->ClearLogFile(), S_OK);
    EXPECT_EQ(unopened->OpenEventLog(ComBstr("").Get(), 1000, 1), S_OK);
    EXPECT_EQ(unopened->LogMessage(ComBstr("lost").Get()), S_OK);
    EXPECT_EQ(ReadFile(file_).find("lost"), std::string::npos);
}

TEST_F(EventLogTest, ClearingEmptiesTheFileAndWritingGoesOnAtItsStart)
{
    auto log = NewLog();
    ASSERT_EQ(log->OpenEventLog(ComBstr(file_.string()).Get(), 1000, 1), S_OK);
    log->LogMessage(ComBstr("before").Get());
    EXPECT_EQ(log->ClearLogFile(), S_OK);
    log->LogMessage(ComBstr("after").Get());
    const std::string content = ReadFile(file_);
    // The new record is 26 bytes and the old one was 27. A write position left at the old end
    // would show as a gap in front of the new record.
    EXPECT_EQ(content.size(), 19u + 5 + 2);
    EXPECT_EQ(content.substr(19), "after\r\n");
}

TEST_F(EventLogTest, AFileThatCannotBeOpenedIsReportedAndTheBoxShownOnceUntilTheLogWorksAgain)
{
    // A log that works to begin with.
    ASSERT_EQ(NewLog()->OpenEventLog(ComBstr(file_.string()).Get(), 1000, 1), S_OK);
    // The file's folder is missing, which gives the path error expected below; opening must not
    // create the folder.
    const fs::path missing = dir_ / "no such folder" / "NXEventLog.log";
    // The capture server makes a new log object after every graph it destroys: only the
    // first failure shows the box, the later ones go to the debug output.
    for (int i = 0; i < 3; ++i) {
        // A new object is made on each pass, so the knowledge that the box was already shown has
        // to outlive the single objects.
        auto log = NewLog();
        EXPECT_EQ(log->OpenEventLog(ComBstr(missing.string()).Get(), 1000, 1), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
        // After a failed opening, writing still reports success, so a caller need not handle a
        // missing log.
        EXPECT_EQ(log->LogMessage(ComBstr("nowhere").Get()), S_OK);
        EXPECT_EQ(log->LogMessageBin(reinterpret_cast<unsigned char*>(const_cast<char*>("x")), 1), S_OK);
    }
    const auto boxes = platform::ui::testing::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to open Log file for writing");
    EXPECT_EQ(boxes[0].caption, "Log");
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_TRUE(pravix::testing::DebugLogged("Unable to open Log file for writing"));
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    // A failed opening is not kept: the object can be opened on a good path afterwards.
    auto log = NewLog();
    EXPECT_TRUE(FAILED(log->OpenEventLog(ComBstr(dir_.string()).Get(), 1000, 1)));  // a folder is no log file
    EXPECT_EQ(platform::ui::testing::ShownMessageBoxes().size(), 1u);
    // This success does two things: it shows that the same object can be opened after a failure,
    // and it lets the box appear again for the failure at the end.
    EXPECT_EQ(log->OpenEventLog(ComBstr(file_.string()).Get(), 1000, 1), S_OK);
    log->LogMessage(ComBstr("recovered").Get());
    EXPECT_NE(ReadFile(file_).find("recovered"), std::string::npos);

    // Once the log has worked again, a new failure is shown again.
    EXPECT_EQ(NewLog()->OpenEventLog(ComBstr(missing.string()).Get(), 1000, 1), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(platform::ui::testing::ShownMessageBoxes().size(), 2u);
}

TEST_F(EventLogTest, BinaryRecordsRefuseANullBufferOrANegativeLength)
{
    auto log = NewLog();
    ASSERT_EQ(log->OpenEventLog(ComBstr(file_.string()).Get(), 1000, 1), S_OK);
    unsigned char byte = 0x5A;
    EXPECT_EQ(log->LogMessageBin(nullptr, 16), E_POINTER);
    // A null buffer is refused even with length 0, although length 0 with a real buffer is a valid
    // record.
    EXPECT_EQ(log->LogMessageBin(nullptr, 0), E_POINTER);
    EXPECT_EQ(log->LogMessageBin(&byte, -1), E_INVALIDARG);
    EXPECT_EQ(log->LogMessageBin(&byte, INT32_MIN), E_INVALIDARG);
    // A refused record leaves nothing behind, not even its time stamp.
    EXPECT_EQ(fs::file_size(file_), 0u);
}

TEST_F(EventLogTest, ADamagedOrFullLogFileDoesNotStopTheCaller)
{
    // A log full of binary garbage is appended to as it is.
    {
        std::ofstream out(file_, std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            out.put(static_cast<char>(i * 31));
    }
    auto log = NewLog();
    ASSERT_EQ(log->OpenEventLog(ComBstr(file_.string()).Get(), 1000, 1), S_OK);
    log->LogMessage(ComBstr("after the garbage").Get());
    EXPECT_EQ(fs::file_size(file_), 4096u + 19 + 17 + 2);

    // A disk that is full: the writes fail, the caller goes on, the debug output says so once.
    HRESULT results[3];
    {
        // The limit equals the present size, so not one more byte fits. It holds for the files of
        // the whole process, so the results are just stored here and compared after the block has
        // lifted it.
        FileSizeLimit full(fs::file_size(file_));
        ASSERT_TRUE(full.Set());
        results[0] = log->LogMessage(ComBstr("does not fit").Get());
        unsigned char bytes[8] = {};
        results[1] = log->LogMessageBin(bytes, 8);
        results[2] = log->LogMessage(ComBstr("does not fit either").Get());
    }
    for (HRESULT hr : results)
        EXPECT_EQ(hr, S_OK);
    int reports = 0;
    // The comparison adds 1 for a matching line and 0 for others; three failed writes must add up
    // to one report.
    for (const auto& line : platform::DebugLines())
        reports += line.find("cannot write") != std::string::npos;
    EXPECT_EQ(reports, 1);
    // Both refused texts begin with these words, so one search covers them.
    EXPECT_EQ(ReadFile(file_).find("does not fit"), std::string::npos);
}

// A disk that fills in the middle of a record: what was written of it is taken back, so the file
// holds whole records only and the records after it can be read.
TEST_F(EventLogTest, ARecordTheDiskCannotHoldWholeIsTakenBack)
{
    auto log = NewLog();
    ASSERT_EQ(log->OpenEventLog(ComBstr(file_.string()).Get(), 1000, 1), S_OK);
    ASSERT_EQ(log->LogMessage(ComBstr("before").Get()), S_OK);
    const std::string before = ReadFile(file_);
    std::vector<unsigned char> payload(100, 0xAB);
    // The room is counted from the end of the first record. 10 bytes end inside the 17-byte stamp,
    // 21 end just before the data, 120 is one short of the 121-byte record, and 25 leave space for
    // the text stamp and six characters.
    const struct {
        const char* what;
        std::uintmax_t roomBytes;  // what still fits on the disk
        bool binary;
    } cases[] = {
        {"binary: part of the time stamp fits", 10, true},
        {"binary: the time stamp and the length fit", 21, true},
        {"binary: all but the last byte fits", 17 + 4 + 99, true},
        {"text: part of the line fits", 25, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The first record is 19 + 6 + 2 = 27 bytes, so the first case sets the limit at 37.
            FileSizeLimit full(before.size() + c.roomBytes);
            ASSERT_TRUE(full.Set());
            if (c.binary)
                EXPECT_EQ(log->LogMessageBin(payload.data(), static_cast<int>(payload.size())), S_OK);
            else
                EXPECT_EQ(log->LogMessage(ComBstr("a line longer than the room that is left").Get()), S_OK);
        }
        // Holds after each case, so the next one starts from the same 27 bytes with the same log
        // object.
        EXPECT_EQ(ReadFile(file_), before);
    }

    // With room again the records follow the last whole one.
    unsigned char bytes[3] = {7, 8, 9};
    ASSERT_EQ(log->LogMessageBin(bytes, 3), S_OK);
    ASSERT_EQ(log->LogMessage(ComBstr("after").Get()), S_OK);
    const std::string content = ReadFile(file_);
    // 27 bytes of the first record, 24 of the binary one and 26 of the last line make 77.
    ASSERT_EQ(content.size(), before.size() + 17 + 4 + 3 + 19 + 5 + 2);
    EXPECT_EQ(content.substr(0, before.size()), before);
    // The binary record must start directly at byte 27, which puts its length at byte 44.
    EXPECT_EQ(content.substr(before.size() + 17, 7), std::string("\x03\0\0\0\x07\x08\x09", 7));
    EXPECT_EQ(content.substr(content.size() - 7), "after\r\n");
}

TEST_F(EventLogTest, TheServerCanUnloadOnlyWithoutObjectsAndLocks)
{
    using Fn = HRESULT (*)();
    // With RTLD_NOLOAD the call returns a handle only if the library is already loaded, so the
    // test asks the loaded copy and does not bring in one of its own. The handle is given back at
    // the end.
    void* library = ::dlopen((platform::paths::LibDir() / "libNXMisc.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto canUnload = reinterpret_cast<Fn>(::dlsym(library, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK);
    {
        // The object lives to the end of this block; its release must bring the answer back to
        // S_OK.
        auto log = NewLog();
        EXPECT_EQ(canUnload(), S_FALSE);
    }
    EXPECT_EQ(canUnload(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_EventLog, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIid,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    factory->LockServer(TRUE);
    EXPECT_EQ(canUnload(), S_FALSE);
    factory->LockServer(FALSE);
    // The factory pointer is still held here, so holding a factory does not keep the server
    // loaded; a lock or a log object does.
    EXPECT_EQ(canUnload(), S_OK);
    ::dlclose(library);
}
