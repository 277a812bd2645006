/*
 * Gives access to the notes of a shared directory through light objects that hold a pointer to it
 * and an index. A document comes from LNDocumentArray closed, and Open must succeed before GetItem
 * works, while GetUniversalID needs no opening. The checks all go through note(), which gives null
 * for an empty object.
 */
#include "platform/notes/LNDocument.h"

using notes_detail::result;

LNTextElement LNText::operator[](uint32_t index) const
{
    LNTextElement element;
    if (index < m_values.size())
        element.m_text = m_values[index];
    return element;
}

const notes::Note* LNNote::note() const
{
    // A default-constructed object has no directory, and the range check keeps the index within
    // the notes.
    if (!m_directory || m_index >= m_directory->notes().size())
        return nullptr;
    return &m_directory->notes()[m_index];
}

LNSTATUS LNNote::GetItem(const LNString& name, LNItem* item) const
{
    if (item == nullptr)
        return result(LNERR_BAD_ARGUMENT);
    const notes::Note* n = note();
    if (!n || !m_open)
        return result(LNERR_NOT_OPEN);
    const notes::Item* found = n->item(name.text());
    if (!found)
        return result(LNERR_ITEM_NOT_FOUND);
    item->m_item = *found;
    return LNNOERROR;
}

std::optional<LNUniversalNoteID> LNNote::GetUniversalID() const
{
    const notes::Note* n = note();
    if (!n || !n->unid)
        return std::nullopt;
    LNUniversalNoteID id;
    for (size_t i = 0; i < 4; ++i)
        id.Words[i] = (*n->unid)[i];
    return id;
}

LNSTATUS LNNote::Close()
{
    // Only the flag changes; the directory and index stay, so a document can be opened again.
    m_open = false;
    return LNNOERROR;
}

LNSTATUS LNDocument::Open(int /*options*/)
{
    const notes::Note* n = note();
    if (!n)
        return result(LNERR_NOT_OPEN);
    const std::string unid = n->unid ? notes::unidText(*n->unid) : std::string();
    // A configured fault returns before m_open is set, so a closed document stays closed.
    if (const LNSTATUS fault = notes::faultFor(m_directory->faults(), "OpenDocument", unid))
        return result(fault);
    m_open = true;
    return LNNOERROR;
}

LNDocument LNDocumentArray::operator[](uint32_t index) const
{
    LNDocument document;
    // Positions in the result are translated to positions in the directory: with indexes {4, 9},
    // index 1 gives note 9 and index 2 an empty document.
    if (index < m_indexes.size()) {
        document.m_directory = m_directory;
        document.m_index = m_indexes[index];
    }
    return document;
}
