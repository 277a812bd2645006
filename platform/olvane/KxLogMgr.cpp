// The log manager's class in its server library (KxLogMgr.so): the dual interface, its
// table of names for IDispatch, and the failure switches that tests set in the registry.

#include "platform/olvane/KxLogMgr.h"
#include "platform/com/ComDispatchObject.h"
#include "platform/com/DispatchTable.h"
#include "platform/ole/Bstr.h"
#include "platform/ole/SafeArray.h"
#include "platform/ole/Variant.h"
#include "platform/olvane/KxLogFile.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A DWORD switch of the log manager; 0 when it is not set or cannot be read.
DWORD switchValue(const char* name)
{
    // Qualified because this wrapper bears the same name and would otherwise hide the two-argument
    // function.
    return olvane::switchValue(kKxLogMgrSwitchesKey, name);
}

// A null text gives an empty field. The text is read up to its first null character, not by the
// length a BSTR carries.
std::string narrow(const OLECHAR* text)
{
    return text == nullptr ? std::string() : platform::utf16ToUtf8(std::u16string(text));
}

// The texts of a VT_ARRAY|VT_BSTR variant (VT_EMPTY: none); false for anything else.
bool insertionStrings(const VARIANT* strings, std::vector<std::string>* out)
{
    // A null pointer counts as no strings, which lets vtable callers of the event methods leave
    // the argument out.
    if (strings == nullptr || strings->vt == VT_EMPTY)
        return true;
    // The type must match exactly: a by-reference array is refused here, which is why invokeEvent
    // resolves references before it calls.
    if (strings->vt != (VT_ARRAY | VT_BSTR) || strings->parray == nullptr)
        return false;
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(strings->parray, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(strings->parray, 1, &upper)))
        return false;
    // Both bounds are inclusive. An array of two texts from 0 runs over 0 and 1; an empty one has
    // upper bound -1 and adds nothing.
    for (LONG i = lower; i <= upper; ++i) {
        BSTR item = nullptr;
        // Texts added before a failing element stay in out, so callers must drop the list when
        // this returns false, as they do by returning E_INVALIDARG.
        if (FAILED(SafeArrayGetElement(strings->parray, &i, &item)))
            return false;
        out->push_back(narrow(item));
        // SafeArrayGetElement hands out a copy of the BSTR, which is this loop's to free.
        SysFreeString(item);
    }
    return true;
}

// One object behind two interfaces. The logging methods of both build a list of fields and end in
// write, which looks at the failure switches and then appends the line. Calls by name first pass
// through an invoke function, which converts the arguments, calls the same virtual method and lets
// finish turn a failure into an exception.
class KxLogMgr : public platform::ComDispatchObject<KxLogMgr, IKxLogMgrDispatch>, public IKxLogManager
{
    friend class platform::ComDispatchObject<KxLogMgr, IKxLogMgrDispatch>;

public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // IKxLogManager is a second base with its own vtable pointer, so the cast must pick that
        // subobject; returning plain this would give the caller the wrong vtable. Other
        // interfaces, and a null ppv, are left to the base class.
        if (riid == IID_IKxLogManager && ppv != nullptr) {
            *ppv = static_cast<IKxLogManager*>(this);
            AddRef();
            return S_OK;
        }
        return ComDispatchObject::QueryInterface(riid, ppv);
    }
    // Both bases declare AddRef and Release. These overriders send calls through either interface
    // to one shared count.
    ULONG AddRef() override { return ComDispatchObject::AddRef(); }
    ULONG Release() override { return ComDispatchObject::Release(); }

    // IKxLogManager
    HRESULT IsLevelEnabled(LONG, LONG lLevel, LONG* pbEnabled) override
    {
        // The application id plays no part in the answer. An unset switch reads as 0, so level 0
        // and up are enabled; with the switch at 11, level 10 gives 0 and level 11 gives 1. The
        // writing methods do not consult the minimum, so leaving out unwanted lines is up to the
        // caller.
        if (pbEnabled == nullptr)
            return E_POINTER;
        *pbEnabled = lLevel >= static_cast<LONG>(switchValue("MinimumLevel")) ? 1 : 0;
        return S_OK;
    }
    HRESULT RegisterApplication(BSTR bstrAppName, LONG* plAppId) override
    {
        if (plAppId == nullptr)
            return E_POINTER;
        // Checked before the name is stored, so a refused registration uses up no id.
        const HRESULT failure = switchedFailure("RegisterFails");
        if (failure != S_OK)
            return failure;
        // The id is the list's size after the push, so the first name gets 1 and the second 2.
        // Equal names are not merged.
        m_applications.push_back(narrow(bstrAppName));
        *plAppId = static_cast<LONG>(m_applications.size());
        // The id is already given out at this point: if the write fails, its code is returned with
        // *plAppId set and the name kept.
        return write({"Register", m_applications.back(), std::to_string(*plAppId)});
    }
    HRESULT LogEventType0(BSTR bstrComponent, LONG lA, LONG lB, VARIANT varStrings) override
    {
        return logComponentEvent(0, bstrComponent, lA, lB, varStrings);
    }
    HRESULT LogEventType1(BSTR bstrComponent, LONG lA, LONG lB, VARIANT varStrings) override
    {
        return logComponentEvent(1, bstrComponent, lA, lB, varStrings);
    }
    HRESULT LogEventType2(BSTR bstrComponent, LONG lA, LONG lB, VARIANT varStrings) override
    {
        return logComponentEvent(2, bstrComponent, lA, lB, varStrings);
    }
    HRESULT LogSourceEvent(BSTR bstrSource, LONG lEventId, VARIANT varStrings) override
    {
        return writeWithStrings({"SourceEvent", narrow(bstrSource), std::to_string(lEventId)}, varStrings);
    }
    HRESULT WriteTrace(LONG lThreadId, LONG lC, BSTR bstrComponent, LONG lAppId, LONG lLevel, LONG lA,
                       VARIANT varStrings) override
    {
        // The record's order is not the parameters' order: application and level come first, as in
        // a "Text" record, then the thread. Readers of the log depend on these positions.
        return writeWithStrings({"Trace", applicationName(lAppId), std::to_string(lLevel), std::to_string(lThreadId),
                                 std::to_string(lC), narrow(bstrComponent), std::to_string(lA)},
                                varStrings);
    }
    HRESULT WriteText(LONG lAppId, LONG lLevel, BSTR bstrText, LONG lExtra) override
    {
        return write(
            {"Text", applicationName(lAppId), std::to_string(lLevel), std::to_string(lExtra), narrow(bstrText)});
    }
    // Only reads its switch. It sets up no state, and the other methods do not check that it was
    // called.
    HRESULT Initialize() override { return switchedFailure("InitializeFails"); }
    HRESULT Operation29(LONG l1, LONG l2) override { return writeOperation(29, {l1, l2}); }
    HRESULT Operation30(LONG l1, LONG l2) override { return writeOperation(30, {l1, l2}); }
    HRESULT Operation31(LONG l1, LONG l2, LONG l3, LONG l4) override { return writeOperation(31, {l1, l2, l3, l4}); }
    HRESULT Operation32(LONG l1) override { return writeOperation(32, {l1}); }
    HRESULT Operation35(LONG l1, LONG l2, LONG l3, LONG l4) override { return writeOperation(35, {l1, l2, l3, l4}); }
    HRESULT Operation36(LONG l1, LONG l2, LONG l3, LONG l4) override { return writeOperation(36, {l1, l2, l3, l4}); }
    HRESULT Operation37(LONG l1) override { return writeOperation(37, {l1}); }
    HRESULT Operation44(LONG l1, LONG l2, LONG l3) override { return writeOperation(44, {l1, l2, l3}); }
    HRESULT Operation45(LONG l1) override { return writeOperation(45, {l1}); }

    // IKxLogMgrDispatch
    HRESULT WriteSimpleDiagnostic(LONG lLevel, LONG lAppId, BSTR bstrText, LONG lExtra) override
    {
        // The application id is written as a number even when a name is registered under it,
        // unlike in WriteText and WriteTrace.
        return write(
            {"Diagnostic", std::to_string(lLevel), std::to_string(lAppId), std::to_string(lExtra), narrow(bstrText)});
    }
    HRESULT LogInfoEvent(BSTR bstrSource, LONG lCategory, LONG lEventId, VARIANT* pStrings) override
    {
        return logEvent("Info", bstrSource, lCategory, lEventId, pStrings);
    }
    HRESULT LogWarningEvent(BSTR bstrSource, LONG lCategory, LONG lEventId, VARIANT* pStrings) override
    {
        return logEvent("Warning", bstrSource, lCategory, lEventId, pStrings);
    }
    HRESULT LogErrorEvent(BSTR bstrSource, LONG lCategory, LONG lEventId, VARIANT* pStrings) override
    {
        return logEvent("Error", bstrSource, lCategory, lEventId, pStrings);
    }

protected:
    void* answers(REFIID riid) override { return answersDual(riid, IID_IKxLogMgrDispatch); }

private:
    // The common end of every logging call. The switches are looked up on each call, so a change
    // takes effect on objects that already exist.
    HRESULT write(const std::vector<std::string>& fields)
    {
        // Cleared first, so that a code-less failure of an earlier call cannot colour the result
        // of this one.
        m_failedWithoutCode = false;
        if (switchValue("WriteFails") != 0) {
            const auto code = static_cast<HRESULT>(switchValue("WriteFailCode"));
            // Through the vtable a failure needs a failure code; through Invoke the
            // exception keeps the code it was switched to, 0 included.
            m_failedWithoutCode = code == S_OK;
            // A WriteFailCode of 0x80070005 is returned as it is. Both 0 and a success value such
            // as 1 become E_FAIL, but only 0 sets the flag above.
            return FAILED(code) ? code : E_FAIL;
        }
        return olvane::appendLogLine(fields);
    }

    HRESULT logEvent(const char* kind, BSTR source, LONG category, LONG eventId, VARIANT* strings)
    {
        std::vector<std::string> fields = {kind, narrow(source), std::to_string(category), std::to_string(eventId)};
        // Also cleared here, because refused strings return before write is reached and finish
        // would otherwise see the flag of the previous call.
        m_failedWithoutCode = false;
        if (!insertionStrings(strings, &fields))
            return E_INVALIDARG;
        return write(fields);
    }

    // The fields followed by the insertion strings.
    HRESULT writeWithStrings(std::vector<std::string> fields, const VARIANT& strings)
    {
        // The flag needs no clearing on this path: only IKxLogManager methods come here, and their
        // results do not go through finish.
        if (!insertionStrings(&strings, &fields))
            return E_INVALIDARG;
        return write(fields);
    }

    // The type is the digit in the calling method's name. LogEventType1 for component "C" with 2
    // and 3 gives the fields Event, 1, C, 2, 3, followed by the strings.
    HRESULT logComponentEvent(int type, BSTR component, LONG a, LONG b, const VARIANT& strings)
    {
        return writeWithStrings(
            {"Event", std::to_string(type), narrow(component), std::to_string(a), std::to_string(b)}, strings);
    }

    HRESULT writeOperation(int slot, std::initializer_list<LONG> values)
    {
        // The slot number becomes part of the record's kind: Operation29(5, 6) gives the fields
        // Operation29, 5 and 6.
        std::vector<std::string> fields = {"Operation" + std::to_string(slot)};
        for (const LONG value : values)
            fields.push_back(std::to_string(value));
        return write(fields);
    }

    // The name the application registered here under the id, or the id itself.
    std::string applicationName(LONG appId) const
    {
        // The lower bound keeps id 0 from wrapping to a huge index when 1 is subtracted. With two
        // names registered, 2 finds the second, while 0, 3 and -1 come back as their own digits.
        // An empty registered name gives an empty field, not the id.
        const bool known = appId >= 1 && static_cast<size_t>(appId) <= m_applications.size();
        return known ? m_applications[static_cast<size_t>(appId) - 1] : std::to_string(appId);
    }

    // S_OK when the switch is not set; the switched HRESULT, or E_FAIL for a value that is
    // no failure code.
    static HRESULT switchedFailure(const char* name)
    {
        // The cast makes values with the top bit set negative, which is what FAILED tests:
        // 0x80070005 is returned unchanged, while 5 becomes E_FAIL.
        const auto failure = static_cast<HRESULT>(switchValue(name));
        return failure == S_OK ? S_OK : FAILED(failure) ? failure : E_FAIL;
    }

    // Through Invoke a failed call is raised as an exception carrying its code; a write
    // switched to fail with code 0 raises one whose code is left 0.
    HRESULT finish(HRESULT hr, EXCEPINFO* excepInfo)
    {
        // Must run right after the logging method on the same object, since it relies on the flag
        // that call left behind.
        if (SUCCEEDED(hr))
            return hr;
        return platform::raiseDispatchException(excepInfo, m_failedWithoutCode ? S_OK : hr, u"KxLogMgr.KxLogMgr.1",
                                                u"The log could not be written.");
    }

    // Arguments arrive last first.
    static HRESULT numberArgument(DISPPARAMS* params, UINT fromLast, LONG* value)
    {
        // fromLast is an index into the reversed list: of four parameters, 3 is the first and 0
        // the last. *value is meaningful only when the conversion succeeded, so callers test the
        // result before they use it.
        VARIANT v;
        VariantInit(&v);
        const HRESULT hr = VariantChangeType(&v, &params->rgvarg[fromLast], 0, VT_I4);
        *value = v.lVal;
        VariantClear(&v);
        return hr;
    }
    static HRESULT textArgument(DISPPARAMS* params, UINT fromLast, VARIANT* text)
    {
        // Initialised before the conversion, so the caller can clear the variant whatever the
        // result. The caller owns the converted text and must keep the variant until its bstrVal
        // is no longer in use.
        VariantInit(text);
        return VariantChangeType(text, &params->rgvarg[fromLast], 0, VT_BSTR);
    }

    HRESULT invokeDiagnostic(DISPPARAMS* params, VARIANT*, EXCEPINFO* excepInfo)
    {
        LONG level = 0;
        LONG appId = 0;
        LONG extra = 0;
        VARIANT text;
        // The text goes first so that the variant is initialised before any path reaches the
        // VariantClear below. A failed conversion skips the remaining steps and returns its own
        // code, not an exception.
        HRESULT hr = textArgument(params, 1, &text);
        if (SUCCEEDED(hr))
            hr = numberArgument(params, 3, &level);
        if (SUCCEEDED(hr))
            hr = numberArgument(params, 2, &appId);
        if (SUCCEEDED(hr))
            hr = numberArgument(params, 0, &extra);
        if (SUCCEEDED(hr))
            hr = finish(WriteSimpleDiagnostic(level, appId, text.bstrVal, extra), excepInfo);
        VariantClear(&text);
        return hr;
    }

    // Shared by the three event kinds, which differ only in the method pointer. The parameters are
    // source, category, event id and strings, at indexes 3 down to 0.
    HRESULT invokeEvent(DISPPARAMS* params, EXCEPINFO* excepInfo,
                        HRESULT (KxLogMgr::*method)(BSTR, LONG, LONG, VARIANT*))
    {
        LONG category = 0;
        LONG eventId = 0;
        VARIANT source;
        HRESULT hr = textArgument(params, 3, &source);
        if (SUCCEEDED(hr))
            hr = numberArgument(params, 2, &category);
        if (SUCCEEDED(hr))
            hr = numberArgument(params, 1, &eventId);
        if (SUCCEEDED(hr)) {
            VARIANT strings;
            VariantInit(&strings);
            // Follows by-reference arguments, as script callers often pass them, and makes a copy
            // that is cleared after the call; the caller's own array stays untouched.
            hr = VariantCopyInd(&strings, &params->rgvarg[0]);
            if (SUCCEEDED(hr))
                hr = finish((this->*method)(source.bstrVal, category, eventId, &strings), excepInfo);
            VariantClear(&strings);
        }
        VariantClear(&source);
        return hr;
    }
    HRESULT invokeInfo(DISPPARAMS* params, VARIANT*, EXCEPINFO* excepInfo)
    {
        return invokeEvent(params, excepInfo, &KxLogMgr::LogInfoEvent);
    }
    HRESULT invokeWarning(DISPPARAMS* params, VARIANT*, EXCEPINFO* excepInfo)
    {
        return invokeEvent(params, excepInfo, &KxLogMgr::LogWarningEvent);
    }
    HRESULT invokeError(DISPPARAMS* params, VARIANT*, EXCEPINFO* excepInfo)
    {
        return invokeEvent(params, excepInfo, &KxLogMgr::LogErrorEvent);
    }

    // The table that links a name and DISPID to its handler. The handlers read rgvarg[0] to
    // rgvarg[3] without looking at cArgs, so the count of 4 has to agree with those indexes.
    static constexpr platform::DispatchMember<KxLogMgr> kMembers[] = {
        {u"WriteSimpleDiagnostic", DISPID_KxWriteSimpleDiagnostic, DISPATCH_METHOD, 4, &KxLogMgr::invokeDiagnostic},
        {u"LogInfoEvent", DISPID_KxLogInfoEvent, DISPATCH_METHOD, 4, &KxLogMgr::invokeInfo},
        {u"LogWarningEvent", DISPID_KxLogWarningEvent, DISPATCH_METHOD, 4, &KxLogMgr::invokeWarning},
        {u"LogErrorEvent", DISPID_KxLogErrorEvent, DISPATCH_METHOD, 4, &KxLogMgr::invokeError},
    };

    // Tells finish what the HRESULT alone cannot: that an E_FAIL from write stands for a switched
    // code of 0.
    bool m_failedWithoutCode = false;
    // Only ever appended to: an id is a position, so removing a name would shift later ids. Each
    // object has its own list, and its ids start again at 1.
    std::vector<std::string> m_applications; // by id, from 1
};

// Creation honours the "CreateFails" switch before making the object.
HRESULT createKxLogMgr(REFIID riid, void** ppv)
{
    // The same mapping as switchedFailure: 0 goes on to create the object, a failure code is
    // returned as it is, and any other value becomes E_FAIL.
    const auto failure = static_cast<HRESULT>(switchValue("CreateFails"));
    if (failure != S_OK)
        return FAILED(failure) ? failure : E_FAIL;
    return platform::createComObject<KxLogMgr>(riid, ppv);
}

// The class table keeps this object's address, so it needs static storage and must be declared
// first.
const platform::ComTypeLibInfo kTypeLib{LIBID_KxLogMgrLib,  1, 0, "KxLogMgr 1.0 Type Library", IID_IKxLogMgrDispatch,
                                        "IKxLogMgrDispatch"};

const platform::ComClassInfo kClasses[] = {
    {CLSID_KxLogMgr, "KxLogMgr.KxLogMgr.1", "KxLogMgr.KxLogMgr", "KxLogMgr Class", &kTypeLib, &createKxLogMgr},
};

} // namespace

VELKAR_COM_SERVER(kClasses)
