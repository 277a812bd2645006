/*
 * Turns the Bind and DecryptSessionKeys messages into flat bodies and back. The encoders append
 * words and arrays in a fixed order, and the decoders take them in the same order through one
 * Reader, so both halves of a pair must change together. Each decoder stops at its first failed
 * step and succeeds only when the body is used up exactly. After a failure the message may be
 * partly filled and must not be used.
 */
#include "platform/olvane/ZoSessionKeyWire.h"

#include "platform/kernel/LittleEndian.h"

#include <cstddef>

namespace olvane {
namespace {

using platform::getLe32;
using platform::putLe32;

// The count is written even for an absent array, so the size asked for is not lost. It is not
// compared with bytes.size(), so the caller must keep the two equal when the array is present.
void putArray(std::vector<BYTE>* out, const CountedArray& array)
{
    putLe32(out, array.count);
    putLe32(out, array.present ? 1 : 0);
    if (array.present)
        out->insert(out->end(), array.bytes.begin(), array.bytes.end());
}

// Keeps a reference to the body, which must outlive it. m_at moves only after a length check and
// so never passes the end.
class Reader
{
public:
    explicit Reader(const std::vector<BYTE>& body) : m_body(body) {}

    bool u32(uint32_t* value)
    {
        if (m_body.size() - m_at < 4)
            return false;
        *value = getLe32(m_body.data() + m_at);
        m_at += 4;
        return true;
    }
    bool bytes(size_t count, std::vector<BYTE>* out)
    {
        // Compares with what is left instead of adding to m_at, so a huge count cannot wrap round.
        // With 10 bytes left, a count of 0xFFFFFFFF is refused before any memory is taken for it.
        if (m_body.size() - m_at < count)
            return false;
        out->assign(m_body.begin() + static_cast<std::ptrdiff_t>(m_at),
                    m_body.begin() + static_cast<std::ptrdiff_t>(m_at + count));
        m_at += count;
        return true;
    }
    bool array(CountedArray* array)
    {
        uint32_t present = 0;
        if (!u32(&array->count) || !u32(&present) || present > 1)
            return false;
        array->present = present == 1;
        // An absent array must end up empty even when the caller reuses a message. A count of 16
        // with presence 0 takes 8 bytes of the body and leaves count 16 and no bytes.
        array->bytes.clear();
        return !array->present || bytes(array->count, &array->bytes);
    }
    bool atEnd() const { return m_at == m_body.size(); }

private:
    const std::vector<BYTE>& m_body;
    size_t m_at = 0;
};

} // namespace

std::vector<BYTE> encodeBindRequest(const BindMessage& message)
{
    std::vector<BYTE> out;
    putArray(&out, message.config);
    return out;
}

std::vector<BYTE> encodeBindReply(const BindMessage& message)
{
    std::vector<BYTE> out;
    putLe32(&out, message.status);
    putArray(&out, message.config);
    return out;
}

std::vector<BYTE> encodeDecryptRequest(const DecryptMessage& message)
{
    std::vector<BYTE> out;
    putLe32(&out, static_cast<uint32_t>(message.headers.size()));
    out.insert(out.end(), message.headers.begin(), message.headers.end());
    putArray(&out, message.key);
    putArray(&out, message.config);
    return out;
}

std::vector<BYTE> encodeDecryptReply(const DecryptMessage& message)
{
    std::vector<BYTE> out;
    putLe32(&out, message.status);
    putArray(&out, message.key);
    putArray(&out, message.config);
    return out;
}

bool decodeBindRequest(const std::vector<BYTE>& body, BindMessage* message)
{
    Reader in(body);
    return in.array(&message->config) && in.atEnd();
}

bool decodeBindReply(const std::vector<BYTE>& body, BindMessage* message)
{
    Reader in(body);
    return in.u32(&message->status) && in.array(&message->config) && in.atEnd();
}

bool decodeDecryptRequest(const std::vector<BYTE>& body, DecryptMessage* message)
{
    Reader in(body);
    uint32_t headerCount = 0;
    return in.u32(&headerCount) && in.bytes(headerCount, &message->headers) && in.array(&message->key) &&
           in.array(&message->config) && in.atEnd();
}

bool decodeDecryptReply(const std::vector<BYTE>& body, DecryptMessage* message)
{
    Reader in(body);
    return in.u32(&message->status) && in.array(&message->key) && in.array(&message->config) && in.atEnd();
}

} // namespace olvane
