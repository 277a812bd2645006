#pragma once
// Joining WAV files: the audio of several RIFF/WAVE files of one format, one after the
// other, as one WAV file. The wavcat program runs it for the message export, which
// joins the parts of a voice message around a short separator sound.

#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// Why a join was refused. Input: an input is missing, not a WAV file, truncated, or of
// another audio format than the first. Output: the output could not be written.
class WavJoinError : public std::runtime_error
{
public:
    enum class Kind { Input, Output };
    WavJoinError(Kind kind, const std::string& what) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Writes the audio of every input, in the given order, into one WAV file at output: the
// first input's format chunk, then one data chunk holding the data of all inputs. Every
// input is opened and checked before anything is written; the output is written under a
// temporary name in its own folder, synced and renamed onto output only when complete,
// so output is either the whole joined file or untouched (an earlier file stays).
// An output that is also one of the inputs is allowed. Throws WavJoinError naming the
// file concerned; no temporary file is left behind.
void joinWavFiles(const std::vector<std::string>& inputs, const std::string& output);

} // namespace tools
