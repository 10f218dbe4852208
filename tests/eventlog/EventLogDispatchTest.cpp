// IEventLog bound late: the log written by name and by DISPID is the log the vtable writes; a
// binary record's length may not pass the end of the bytes it comes with.
#include "eventlog/NXMisc.h"
#include "platform/com/Installer.h"
#include "tests/harness/Testing.h"
#include "tests/platform/com/LateBound.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

using namespace latebound;
namespace fs = std::filesystem;

namespace {

// Eight characters of date, a blank and eight of time. Binary records carry this stamp without the
// two blanks that follow it in text records.
constexpr std::size_t kTimeStampBytes = 17;     // "mm/dd/yy hh:mm:ss"
constexpr std::size_t kTextStampBytes = 19;     // with its two blanks
constexpr std::size_t kLengthBytes = 4;

// Binary mode keeps the bytes as they lie in the file, so sizes and offsets can be compared
// exactly.
std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wraps the array without copying it or taking it over. One array can therefore serve several
// calls, and the caller destroys it.
VARIANT Bytes(SAFEARRAY* array)
{
    VARIANT v;
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    return v;
}

}  // namespace

TEST(EventLogLateBound, TheLogWrittenLateIsTheLogWrittenEarly)
{
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(platform::install::RunInstallerStep(true).ok);
    {
        // The inner block ends before CoUninitialize, so both interface pointers are released
        // while COM is still initialized.
        ComPtr<IEventLog> log;
        ASSERT_EQ(log.CoCreateInstance(CLSID_EventLog, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        ComPtr<IDispatch> late;
        ASSERT_EQ(log.QueryInterface(&late), S_OK);
        const fs::path file = pravix::testing::TempDir("log") / "NXEventLog.log";
        ComBstr path(file.string());

        Call open;
        Invoke(open, late, 1, DISPATCH_METHOD, {Str(path.Get()), I4(0), I4(1)});
        EXPECT_EQ(open.hr, S_OK);
        Call second;
        // The name is written in lower case on purpose: looking up a member by name must ignore
        // case.
        Method(second, late, u"openeventlog", {Str(path.Get()), I4(0), I4(1)});
        // The object is already open through DISPID 1, so the late and the early call are both
        // refused, and the method's own result must reach the late caller.
        EXPECT_EQ(second.MemberResult(), log->OpenEventLog(path.Get(), 0, 1));
        EXPECT_EQ(second.MemberResult(), E_FAIL);

        ComBstr text("late line");
        Call line;
        Method(line, late, u"LogMessage", {Str(text.Get())});
        EXPECT_EQ(line.hr, S_OK);
        ASSERT_EQ(log->LogMessage(ComBstr("early line").Get()), S_OK);
        const std::string written = ReadFile(file);
        // Two stamps of 19 bytes and lines of 11 and 12 make 61 bytes.
        ASSERT_EQ(written.size(), 2 * kTextStampBytes + std::string("late line\r\nearly line\r\n").size());
        EXPECT_EQ(written.substr(kTextStampBytes, 11), "late line\r\n");

        // A binary record: the bytes in an array; a length beyond them is refused.
        SAFEARRAY* bytes = SafeArrayCreateBytes("abc", 3);
        Call binary;
        Invoke(binary, late, 4, DISPATCH_METHOD, {Bytes(bytes), I4(3)});
        EXPECT_EQ(binary.hr, S_OK);
        const std::size_t before = ReadFile(file).size();
        // 61 + 17 + 4 + 3 gives 85 bytes.
        EXPECT_EQ(before, written.size() + kTimeStampBytes + kLengthBytes + 3);
        EXPECT_EQ(ReadFile(file).substr(before - 3), "abc");
        // 4 is one more than the array holds, and -1 must not turn into a huge unsigned length.
        // Automation passes arguments in reverse order, so argument error 0 means the last one,
        // the length.
        for (LONG length : {4, -1}) {
            Call overrun;
            Invoke(overrun, late, 4, DISPATCH_METHOD, {Bytes(bytes), I4(length)});
            EXPECT_EQ(overrun.hr, DISP_E_OVERFLOW) << length;
            EXPECT_EQ(overrun.argError, 0u) << length;
        }
        Call notBytes;
        Invoke(notBytes, late, 4, DISPATCH_METHOD, {I4(7), I4(1)});
        EXPECT_EQ(notBytes.hr, DISP_E_TYPEMISMATCH);
        EXPECT_EQ(ReadFile(file).size(), before) << "nothing written for a refused call";
        // The test still owns the array after all the calls and frees it once, behind its last
        // use.
        SafeArrayDestroy(bytes);

        Call clear;
        Method(clear, late, u"ClearLogFile", {});
        EXPECT_EQ(clear.hr, S_OK);
        EXPECT_EQ(fs::file_size(file), 0u);
    }
    CoUninitialize();
}
