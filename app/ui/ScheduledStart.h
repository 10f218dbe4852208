// What the scheduled start needs of the source engines besides the DVB graph: switching the
// source as the panel's source rows do, tuning an analog TV channel through the analog capture
// wrapper and an FM station through the FM graph, and switching the analog teletext off. The
// main window holds MainWindowSourceEngines, which works with the engines the window has.
// UI thread.
#pragma once

#include "common/ScheduleRecord.h"

class CTVApplicationDlg;

class IScheduledSourceEngines {
public:
    virtual ~IScheduledSourceEngines() = default;
    // g_nSource becomes `source` and the window switches to it (SwitchSource).
    virtual void SwitchTo(unsigned source) = 0;
    // The analog tuner takes the entry's country, standard and input type, then its channel
    // (silent meanwhile), then its TV audio mode; the sound comes back unless muted.
    virtual void TuneAnalog(const ScheduleRecord& entry) = 0;
    // The running FM graph tunes `frequencyHz`.
    virtual void TuneFm(int frequencyHz) = 0;
    virtual void AnalogTeletextOff() = 0;
};

class MainWindowSourceEngines final : public IScheduledSourceEngines {
public:
    explicit MainWindowSourceEngines(CTVApplicationDlg& window) : m_Window(window) {}
    void SwitchTo(unsigned source) override;
    void TuneAnalog(const ScheduleRecord& entry) override;
    void TuneFm(int frequencyHz) override;
    void AnalogTeletextOff() override;

private:
    CTVApplicationDlg& m_Window;
};
