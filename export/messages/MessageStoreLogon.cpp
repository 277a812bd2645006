/*
 * Attaches the program to the message store and then creates the first message database of the
 * run. InitMessageExport takes one of two routes by back end; both fill objTeskManager, then
 * objTeskSession, and log the session on. checkSession then tries the session out before any file
 * is touched. Each step needs the object made by the one before, so the order is fixed. A failed
 * step throws, and the single handler in InitMessageExport logs it, so the last progress line in
 * the log tells which step failed.
 */
#include "export/messages/MessageStoreLogon.h"
#include "export/messages/StoreCalls.h"

#include "TeskBridge/IGGotTesk.h"
#include "export/base/ErrorLine.h"
#include "export/base/ProcessExit.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/messages/MessageDatabase.h"
#include "export/services/OlvaneVersion.h"
#include "platform/com/ComRuntime.h"

CKxComPtr<IKxTeskManager> objTeskManager;
CKxComPtr<IKxTeskSession> objTeskSession;

namespace {

const char* const kModule = "modOlvaneMessages";
const char16_t* const kExchangeManagerProgId = u"KxTeskManager.KxTeskManager.1";

// Creates an in-process object by its ProgID, as CreateObject does.
template <class T> void createObject(const char16_t* progId, REFIID iid, CKxComPtr<T>& object)
{
    CLSID clsid{};
    T* created = nullptr;
    // An unknown ProgID and a failed creation give the same error 429.
    if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&created))))
        throw VbError(429, "ActiveX component can't create object");
    // The smart pointer holds a reference of its own, so the one from CoCreateInstance is given
    // back.
    object = created;
    created->Release();
}

// Takes an object as the manager interface; Nothing stays Nothing, another object is a
// type mismatch.
void takeManager(IDispatch* found)
{
    // Cleared first, so that a type mismatch leaves no manager from an earlier call behind.
    objTeskManager = nullptr;
    if (found == nullptr)
        return;
    IKxTeskManager* manager = nullptr;
    if (FAILED(found->QueryInterface(IID_IKxTeskManager, reinterpret_cast<void**>(&manager))))
        throw VbError(vberr::kTypeMismatch, "Type mismatch");
    objTeskManager = manager;
    manager->Release();
}

void createSession()
{
    LogLine("    Creating TESK Session");
    IKxTeskSession* session = nullptr;
    // The manager may be null here, as takeManager accepts Nothing; vb::Obj turns that into error
    // 91 instead of a call through a null pointer.
    checkStoreCall(vb::Obj(objTeskManager).CreateTeskSession(&session));
    takeReference(objTeskSession, session);
}

void attachThroughTeskBridge()
{
    LogLine("    Back end is Domino - attaching to TESK for message extraction services.");
    LogLine("    Creating instance of TeskBridge object");
    CKxComPtr<IGGotTesk> bridge;
    createObject(u"TeskBridge.GGotTesk.1", IID_IGGotTesk, bridge);
    LogLine("    Creatting TESK Manager");
    IDispatch* found = nullptr;
    const HRESULT hr = bridge->get_TeskMgr(&found);
    CKxComPtr<IDispatch> held;
    // The object goes into its holder before the result is checked, so it is released even when
    // checkStoreCall throws.
    takeReference(held, found);
    checkStoreCall(hr);
    takeManager(held);
    createSession();
    LogLine("    Logging onto TESK Session");
    checkStoreCall(vb::Obj(objTeskSession).Logon());
}

void attachToExchangeManager()
{
    LogLine("    Back end is Exchange - attaching to TESK for message extraction services.");
    LogLine("    Creating TESK Manager");
    createObject(kExchangeManagerProgId, IID_IKxTeskManager, objTeskManager);
    // Needed on this route only; a manager from the bridge goes straight to createSession.
    checkStoreCall(vb::Obj(objTeskManager).Initialize(nullptr));
    createSession();
    LogLine("    Logging on to TESK session");
    checkStoreCall(vb::Obj(objTeskSession).LogonEx(7));
}

// The session's own mail user creates a message: proof that the session may use the store.
void checkSession()
{
    LogLine("    Creating TESK Sender object");
    IKxTeskMailUser* sender = nullptr;
    checkStoreCall(vb::Obj(objTeskSession).get_CurrentUser(&sender));
    CKxComPtr<IKxTeskMailUser> held;
    takeReference(held, sender);
    // Logs without stopping: the vb::Obj below then raises error 91, which ends the attachment.
    if (!held)
        LogLine("    Sender is nothing!");
    LogLine("    Creating TESK Message");
    IKxTeskMessage* message = nullptr;
    checkStoreCall(vb::Obj(held).CreateMessage(&message));
    // Released without a save, so the check leaves nothing in the store.
    if (message != nullptr)
        message->Release();
}

} // namespace

bool InitMessageExport(std::string& path)
{
    try {
        // The program's thread is a single-threaded apartment; every store object lives there.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (bBackEndIsDomino())
            attachThroughTeskBridge();
        else
            attachToExchangeManager();
        LogLine("    Log on complete");
        checkSession();
        LogLine("    Creating the message backup target database:" + path);
        ReadMessageFileLimits();
        // Comes last because it begins by deleting the file at path: a failed log-on leaves an
        // existing file alone. It needs no logCopy, as the path is already logged above.
        return bCreateMessageDatabase(path);
    } catch (const ProcessExit&) {
        // Thrown on when the new database cannot be opened and the process is to end; the handler
        // below would turn it into a plain false.
        throw;
    } catch (...) {
        LogLine(ErrorLine("(error) attaching to TESK message store ", currentVbError(),
                          ModuleTail("InitMessageExport", kModule)));
        return false;
    }
}
