#pragma once
// Event objects and the wait on them, as Windows offers them: CreateEventW, SetEvent,
// ResetEvent, WaitForSingleObject and CloseHandle. The registry's and the event log's
// change notifications signal such an event.
//
// Handles come from a process-wide table (safe to use from several threads) and are
// never reused, so a handle closed before is simply invalid. A manual-reset event stays
// signalled until ResetEvent; an auto-reset event is reset by the one wait it releases.
// Events are unnamed and live in their process.
//
// A change notification attaches a watch to the event instead of a thread of its own:
// the event counts as signalled once one of its watches sees a change. A wait looks at
// the watches itself, then sleeps on inotify over the files they name (and on SetEvent),
// so a change that any thread or process writes into those files wakes it. Nothing runs
// in the background, and the outcome of a wait never depends on how fast a watcher was.

#include "platform/kernel/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

using HANDLE = void*;

// A new event; lpEventAttributes and lpName must be null (no security, no names).
// Null when the event cannot be made.
HANDLE CreateEventW(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, const WCHAR* lpName);
// FALSE for a handle that is not an open event.
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
// WAIT_OBJECT_0 once the event is (or becomes) signalled, WAIT_TIMEOUT when
// dwMilliseconds passed first (0: only a look), WAIT_FAILED for a handle that is not an
// open event. INFINITE waits without limit.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Closes an event; its watches end with it. FALSE for a handle that is not an open event.
BOOL CloseHandle(HANDLE hObject);

namespace platform {

// Something an event waits for besides SetEvent. Its calls come from the waiting
// threads, one at a time per watch.
class EventWatch
{
public:
    virtual ~EventWatch() = default;
    // The files whose change may mean a change of what is watched (absolute paths); a
    // wait sleeps on their folders.
    virtual std::vector<std::string> files() const = 0;
    // True when what is watched changed since the last look: the event is signalled.
    virtual bool changed() = 0;
    // True when the watch is over (it fired once, or what it watched is gone); it is
    // then dropped from the event.
    virtual bool ended() const = 0;
};

// Attaches the watch to an open event; false for any other handle.
bool attachEventWatch(HANDLE hEvent, std::shared_ptr<EventWatch> watch);
// Makes the threads waiting on the event look at its watches again at once (a watch
// may have ended without any file changing).
void wakeEventWaiters(HANDLE hEvent);

} // namespace platform
