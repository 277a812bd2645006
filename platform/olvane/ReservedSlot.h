#pragma once
// A vtable slot of a server interface that the suite never calls: it keeps the members
// after it at the slots their callers use, and answers E_NOTIMPL.

#include "platform/kernel/WinTypes.h"

#define KX_RESERVED_SLOT(slot)                                                                                         \
    virtual HRESULT Reserved##slot()                                                                                   \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
