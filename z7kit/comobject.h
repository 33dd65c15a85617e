#pragma once

// Reference counting and interface look-up around an implementation of
// Iz7kitExtract: the object lives until its last reference is released.

#include "iz7kitextract.h"

#include <atomic>

template<class T>
class ComObject final : public T
{
public:
    int32_t QueryInterface(const Z7kitGuid &iid, void **ppvObject) override
    {
        if (!ppvObject)
            return Z7KIT_E_NOINTERFACE;
        if (iid == IID_IUnknown_z7kit || iid == IID_Iz7kitExtract) {
            *ppvObject = static_cast<Iz7kitExtract *>(this);
            AddRef();
            return Z7KIT_S_OK;
        }
        *ppvObject = nullptr;
        return Z7KIT_E_NOINTERFACE;
    }

    uint32_t AddRef() override { return ++m_refs; }

    uint32_t Release() override
    {
        const uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<uint32_t> m_refs {1};
};
