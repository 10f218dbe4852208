/*
 * Provides one shared schedule list without entries, so its user can run the ordinary queries and
 * needs no null check.
 */
#include "app/ui/ScheduleSource.h"

namespace {

class EmptySource final : public IScheduleSource {
public:
    void LoadOrCreate() override {}
    // The start and end outputs stay untouched.
    int FindNext(std::int64_t, std::int64_t*, std::int64_t*) override { return -1; }
    int Status(int) const override { return kScheduleFinish; }
    int SourceType(int) const override { return 0; }
    int WeekdayMask(int) const override { return 0; }
    bool SetStatus(int, int) override { return false; }
};

}  // namespace

IScheduleSource& EmptyScheduleSource()
{
    static EmptySource source;
    return source;
}
