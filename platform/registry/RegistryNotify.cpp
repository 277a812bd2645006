// Change notifications on registry keys. The store gives every change a serial number
// (RegistryStore::changeStamp); a notification remembers the latest serials of its key
// (or subtree) when it is asked for and is attached as a watch to the caller's event
// (Event.h). A wait on the event compares the serials again whenever the store file
// changes, so a change made by any thread or process signals it, exactly once.

#include "platform/kernel/Event.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryHandles.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

constexpr DWORD kFilterKinds =
    REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;

class KeyChangeWatch : public EventWatch
{
public:
    KeyChangeWatch(HKEY handle, RegKeyId key, bool subtree, DWORD filter, const RegChangeStamp& stamp)
        : m_handle(handle), m_key(key), m_subtree(subtree), m_filter(filter), m_stamp(stamp),
          m_storePath(RegistryStore::currentPath())
    {
    }

    std::vector<std::string> files() const override { return {m_storePath}; }

    bool changed() override
    {
        if (m_fired)
            return false;
        KeyHandle open;
        RegChangeStamp now;
        // A closed handle and a deleted key end the notification with a signal.
        bool fired = resolveHandle(m_handle, &open) != ERROR_SUCCESS;
        if (!fired) {
            const LONG rc = RegistryStore::instance().changeStamp(m_key, m_subtree, &now);
            fired = rc == ERROR_KEY_DELETED || (rc == ERROR_SUCCESS && newer(now));
        }
        m_fired = fired;
        return fired;
    }

    bool ended() const override { return m_fired; }

private:
    // Serials only grow, so a change of a watched kind shows as a larger one (a deleted
    // sub-key may take a larger serial out of a subtree, which is no change of that kind).
    bool newer(const RegChangeStamp& now) const
    {
        return ((m_filter & REG_NOTIFY_CHANGE_NAME) != 0 && now.names > m_stamp.names) ||
               ((m_filter & REG_NOTIFY_CHANGE_LAST_SET) != 0 && now.values > m_stamp.values) ||
               ((m_filter & (REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_SECURITY)) != 0 &&
                now.security > m_stamp.security);
    }

    HKEY m_handle;
    RegKeyId m_key;
    bool m_subtree;
    DWORD m_filter;
    RegChangeStamp m_stamp;
    std::string m_storePath;
    std::atomic<bool> m_fired{false};
};

// The events of the notifications asked for on each open handle, so that closing the
// handle wakes their waits.
class PendingNotifications
{
public:
    void add(HKEY handle, HANDLE event, const std::shared_ptr<EventWatch>& watch)
    {
        std::lock_guard lock(m_mutex);
        auto& list = m_byHandle[handle];
        std::erase_if(list, [](const Entry& entry) { return entry.watch.expired(); });
        list.push_back(Entry{event, watch});
    }

    std::vector<HANDLE> take(HKEY handle)
    {
        std::lock_guard lock(m_mutex);
        std::vector<HANDLE> events;
        const auto it = m_byHandle.find(handle);
        if (it == m_byHandle.end())
            return events;
        for (const Entry& entry : it->second)
            events.push_back(entry.event);
        m_byHandle.erase(it);
        return events;
    }

private:
    struct Entry
    {
        HANDLE event;
        std::weak_ptr<EventWatch> watch;
    };
    std::mutex m_mutex;
    std::unordered_map<HKEY, std::vector<Entry>> m_byHandle;
};

PendingNotifications& pending()
{
    static PendingNotifications notifications;
    return notifications;
}

} // namespace

void keyHandleClosed(HKEY handle)
{
    for (HANDLE event : pending().take(handle))
        wakeEventWaiters(event);
}

} // namespace platform

LONG RegNotifyChangeKeyValue(HKEY hKey, BOOL bWatchSubtree, DWORD dwNotifyFilter, void* hEvent, BOOL fAsynchronous)
{
    if ((dwNotifyFilter & platform::kFilterKinds) == 0 ||
        (dwNotifyFilter & ~(platform::kFilterKinds | REG_NOTIFY_THREAD_AGNOSTIC)) != 0 ||
        (fAsynchronous && hEvent == nullptr))
        return ERROR_INVALID_PARAMETER;
    platform::KeyHandle key;
    LONG rc = platform::resolveHandle(hKey, KEY_NOTIFY, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    platform::RegChangeStamp stamp;
    rc = platform::RegistryStore::instance().changeStamp(key.id, bWatchSubtree != FALSE, &stamp);
    if (rc != ERROR_SUCCESS)
        return rc;
    auto watch =
        std::make_shared<platform::KeyChangeWatch>(hKey, key.id, bWatchSubtree != FALSE, dwNotifyFilter, stamp);
    HANDLE event = fAsynchronous ? hEvent : CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Known to the handle before it is attached: a close in between still wakes the wait.
    platform::RegKeyId hive = 0;
    if (!platform::isPredefined(hKey, &hive))
        platform::pending().add(hKey, event, watch);
    if (!platform::attachEventWatch(event, watch))
        return fAsynchronous ? ERROR_INVALID_HANDLE : ERROR_NOT_ENOUGH_MEMORY;
    if (fAsynchronous)
        return ERROR_SUCCESS;
    WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
    return ERROR_SUCCESS;
}
