// The service-information side of the digital-TV engine: one object per DVB facade.
//
// For now this object keeps only the per-table state words and answers StartScan and
// StopAll by resetting them; the PAT/PMT/SDT acquisition with its request threads comes
// with the scan. The interface is the one the facade and the scan rely on.
#pragma once

#include "platform/core/Sync.h"

#include <array>

class CPhilipsDVB;

// The table kinds, also the index of each one's state word.
enum SIRequestType : int {
    SI_REQ_PAT = 0,
    SI_REQ_CAT = 1,
    SI_REQ_SDT = 4,
    SI_REQ_TOT = 9,
    SI_REQ_PMT = 12,
    SI_REQ_PROGRAMS = 13,
};

enum SITableState : int {
    SI_STATE_DONE = 0,
    SI_STATE_PENDING = 1,
    SI_STATE_RUNNING = 2,
    SI_STATE_FAILED = 3,
};

inline constexpr int kSiStateWords = 14;

class CPhilipsDVB_SI {
public:
    explicit CPhilipsDVB_SI(CPhilipsDVB* owner);
    virtual ~CPhilipsDVB_SI();
    CPhilipsDVB_SI(const CPhilipsDVB_SI&) = delete;
    CPhilipsDVB_SI& operator=(const CPhilipsDVB_SI&) = delete;

    // Resets every state word to pending; returns 0. Any thread.
    int StartScan();
    // Returns when no table request runs any more (none does yet) with every state word
    // pending; returns 0. Any thread.
    int StopAll();

    // The state word of a table kind (SI_STATE_PENDING for an index out of range).
    int GetTableState(int type);
    CPhilipsDVB* GetOwner() const { return m_pOwner; }

private:
    void SetAllStates(int state);

    CPhilipsDVB* m_pOwner;
    platform::Mutex m_Mutex;
    std::array<int, kSiStateWords> m_nState{};
};
