#pragma once
// Test support: captures the library's assertion reports for the life of the object, so a
// test can see what was reported (and nothing reaches the event log or a debugger).

#include "Common/Src/KxAssert.h"

#include <vector>

class KxAssertCapture : public CKxAssertSink
{
public:
    KxAssertCapture() : m_previous(KxSetAssertSink(this)) {}
    ~KxAssertCapture() override { KxSetAssertSink(m_previous); }
    KxAssertCapture(const KxAssertCapture&) = delete;
    KxAssertCapture& operator=(const KxAssertCapture&) = delete;

    int Report(const KxAssertion& assertion) override
    {
        m_reports.push_back(assertion);
        return 0;
    }

    const std::vector<KxAssertion>& reports() const { return m_reports; }
    // The texts of the reports, in order.
    std::vector<std::u16string> texts() const
    {
        std::vector<std::u16string> result;
        for (const KxAssertion& a : m_reports)
            result.push_back(a.text);
        return result;
    }

private:
    CKxAssertSink* m_previous;
    std::vector<KxAssertion> m_reports;
};
