#pragma once
// Documents of the Notes library stand-in and what is read from them: LNNote (items
// and the universal note id), LNDocument (a note that is opened and closed),
// LNDocumentArray (a search result), LNItem, and LNText with its elements. Every call
// returns an LNSTATUS (NotesStatus.h); objects hold a share of the directory they
// came from, so they stay valid after the database closes.

#include "platform/notes/LNString.h"
#include "platform/notes/NotesDirectoryFile.h"
#include "platform/notes/NotesStatus.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The universal note id: four 32-bit words in stored order, two of the file part, then
// two of the note part.
struct LNUniversalNoteID
{
    uint32_t Words[4] = {0, 0, 0, 0};
};

class LNItem
{
public:
    // The item's type: 1280 text, 1281 text list, 768 number; 0 for an empty item.
    uint16_t GetType() const { return m_item.type; }

private:
    friend class LNNote;
    friend class LNText;
    notes::Item m_item{0, {}};
};

class LNTextElement
{
public:
    operator LNString() const { return LNString(m_text); }

private:
    friend class LNText;
    std::string m_text;
};

// The values of an item read as text (any item type gives its values as stored).
class LNText
{
public:
    LNText() = default;
    explicit LNText(const LNItem& item) : m_values(item.m_item.values) {}

    uint32_t GetCount() const { return static_cast<uint32_t>(m_values.size()); }
    // The value at index; an empty element past the end.
    LNTextElement operator[](uint32_t index) const;

private:
    std::vector<std::string> m_values;
};

class LNNote
{
public:
    // Fills item with the note's item of that name (case ignored). LNERR_NOT_OPEN when
    // the note is not open, LNERR_ITEM_NOT_FOUND when it has no such item.
    LNSTATUS GetItem(const LNString& name, LNItem* item) const;
    // The note's universal id; nothing when it has none or the object is empty.
    std::optional<LNUniversalNoteID> GetUniversalID() const;
    LNSTATUS Close();
    bool IsOpen() const { return m_open; }

protected:
    friend class LNDatabase;
    friend class LNDocumentArray;
    const notes::Note* note() const;

    std::shared_ptr<const notes::Directory> m_directory;
    size_t m_index = 0;
    bool m_open = false;
};

class LNDocument : public LNNote
{
public:
    // Opens the document (options are unused). LNERR_NOT_OPEN for an empty object; the
    // directory file's OpenDocument faults apply.
    LNSTATUS Open(int options);
};

class LNNoteArray
{
public:
    uint32_t GetCount() const { return static_cast<uint32_t>(m_indexes.size()); }

protected:
    friend class LNDatabase;
    std::shared_ptr<const notes::Directory> m_directory;
    std::vector<size_t> m_indexes;
};

class LNDocumentArray : public LNNoteArray
{
public:
    // The document at index, not yet open; an empty document past the end.
    LNDocument operator[](uint32_t index) const;
};
