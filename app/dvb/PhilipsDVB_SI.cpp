#include "app/dvb/PhilipsDVB_SI.h"

CPhilipsDVB_SI::CPhilipsDVB_SI(CPhilipsDVB* owner) : m_pOwner(owner)
{
    m_nState.fill(SI_STATE_PENDING);
}

CPhilipsDVB_SI::~CPhilipsDVB_SI()
{
    StopAll();
}

int CPhilipsDVB_SI::StartScan()
{
    StopAll();
    SetAllStates(SI_STATE_PENDING);
    return 0;
}

int CPhilipsDVB_SI::StopAll()
{
    SetAllStates(SI_STATE_PENDING);
    return 0;
}

int CPhilipsDVB_SI::GetTableState(int type)
{
    if (type < 0 || type >= kSiStateWords)
        return SI_STATE_PENDING;
    platform::WaitForSingleObject(m_Mutex, INFINITE);
    const int state = m_nState[static_cast<std::size_t>(type)];
    m_Mutex.Release();
    return state;
}

void CPhilipsDVB_SI::SetAllStates(int state)
{
    platform::WaitForSingleObject(m_Mutex, INFINITE);
    m_nState.fill(state);
    m_Mutex.Release();
}
