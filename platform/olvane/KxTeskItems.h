#pragma once
// The objects of the stand-in data-object layer below the session: iterators, mail
// users, inboxes, messages with their attachments and audio lists. Each is made over the
// opened message store and reads it when asked.

#include "platform/olvane/KxTesk.h"
#include "platform/olvane/KxTeskStore.h"

#include <functional>
#include <memory>
#include <vector>

namespace olvane {

using StorePtr = std::shared_ptr<MessageStore>;

// Makes item i of an iteration (0-based).
using TeskItemMaker = std::function<HRESULT(size_t index, IKxTeskPropertyManager** item)>;

// An iterator over count items, with the filter of SimpleFilter over the items' Get.
IKxTeskIterator* newTeskIterator(size_t count, TeskItemMaker maker);

// The mail user of a mailbox of the store.
IKxTeskMailUser* newTeskMailUser(const StorePtr& store, int64_t mailboxId);

// An iterator over the given mailboxes.
IKxTeskIterator* newMailUserIterator(const StorePtr& store, std::vector<int64_t> mailboxIds);

} // namespace olvane
