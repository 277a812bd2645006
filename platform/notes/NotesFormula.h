#pragma once
// The part of the Notes formula language that the library's searches understand:
//
//   formula  := or
//   or       := and { "|" and }
//   and      := unary { "&" unary }
//   unary    := "!" unary | "(" or ")" | "@IsAvailable" "(" name ")" | operand ("=" | "!=") operand
//   operand  := name | "text"            (inside text, "\" makes the next character plain)
//
// A name stands for an item's values (one empty text when the document lacks the
// item); "=" holds when any value of one side equals any of the other, text compared
// without case; "!=" is its negation. Names and @-words are matched without case.

#include "platform/notes/NotesDirectoryFile.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace notes {

class Formula
{
public:
    // Parses the text; nothing when it is outside the language above.
    static std::optional<Formula> parse(const std::string& text);

    // True when the formula holds for the note.
    bool matches(const Note& note) const;

    // The notes of the directory for which the formula holds, in directory order.
    // Notes are first narrowed through the directory's value index wherever an
    // equality with a non-empty text allows it.
    std::vector<size_t> search(const Directory& directory) const;

    struct Node;

private:
    std::shared_ptr<const Node> m_root;
};

} // namespace notes
