/*
 * Parses a formula into a tree of shared, constant nodes and runs it against the notes of a
 * directory. The parser is recursive descent: each level calls the next tighter one, and a null
 * node at any depth makes the whole parse fail. Searching takes two steps: candidates() uses the
 * value index to name notes that might match, and evaluate() then decides on each of them. That
 * works only while candidates() never leaves out a matching note; listing too many costs time but
 * not correctness.
 */
#include "platform/notes/NotesFormula.h"

#include <algorithm>
#include <cctype>

namespace notes {

struct Formula::Node
{
    enum class Kind { Or, And, Not, IsAvailable, Equal, NotEqual };
    struct Operand
    {
        bool isName = false;
        std::string text; // the item name, or the text constant
    };

    Kind kind = Kind::Or;
    std::vector<std::shared_ptr<const Node>> children;
    std::string name; // IsAvailable
    Operand left;
    Operand right;
};

namespace {

using Node = Formula::Node;
using NodePtr = std::shared_ptr<const Node>;

// Keeps a reference to the text, which must therefore outlive the parser. A failed step does not
// put m_at back, so after a null result the parse has to be abandoned.
class Parser
{
public:
    explicit Parser(const std::string& text) : m_text(text) {}

    NodePtr parseAll()
    {
        NodePtr root = parseOr();
        skipBlanks();
        // Text left over after a complete formula makes it invalid, so a valid beginning alone is
        // not accepted.
        if (!root || m_at != m_text.size())
            return nullptr;
        return root;
    }

private:
    void skipBlanks()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }

    bool take(const std::string& token)
    {
        skipBlanks();
        // m_at never exceeds the text's size, so at the end this compares with an empty remainder
        // and fails without throwing.
        if (m_text.compare(m_at, token.size(), token) != 0)
            return false;
        m_at += token.size();
        return true;
    }

    bool takeWord(const std::string& word)
    {
        skipBlanks();
        if (m_at + word.size() > m_text.size() || lower(m_text.substr(m_at, word.size())) != lower(word))
            return false;
        m_at += word.size();
        return true;
    }

    std::optional<std::string> name()
    {
        skipBlanks();
        const size_t start = m_at;
        while (m_at < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_' || m_text[m_at] == '$'))
            ++m_at;
        if (m_at == start || std::isdigit(static_cast<unsigned char>(m_text[start])))
            return std::nullopt;
        return m_text.substr(start, m_at - start);
    }

    std::optional<Node::Operand> operand()
    {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == '"') {
            ++m_at;
            std::string value;
            while (m_at < m_text.size() && m_text[m_at] != '"') {
                // The backslash is skipped and the next character taken as it is, so a\"b inside
                // quotes yields a"b and does not end the text there.
                if (m_text[m_at] == '\\' && m_at + 1 < m_text.size())
                    ++m_at;
                value.push_back(m_text[m_at++]);
            }
            // The text ran out before a closing quote.
            if (m_at >= m_text.size())
                return std::nullopt;
            ++m_at;
            return Node::Operand{false, value};
        }
        if (auto item = name())
            return Node::Operand{true, *item};
        return std::nullopt;
    }

    NodePtr list(Node::Kind kind, NodePtr (Parser::*next)(), const char* separator)
    {
        NodePtr first = (this->*next)();
        if (!first)
            return nullptr;
        auto node = std::make_shared<Node>();
        node->kind = kind;
        node->children.push_back(first);
        while (take(separator)) {
            NodePtr child = (this->*next)();
            if (!child)
                return nullptr;
            node->children.push_back(child);
        }
        // A single term is returned unwrapped, so Or and And nodes have at least two children.
        // Since parseOr collects whole parseAnd results, A="1" | B="2" & C="3" becomes an Or of
        // A="1" and the And of the other two.
        return node->children.size() == 1 ? first : node;
    }

    NodePtr parseOr() { return list(Node::Kind::Or, &Parser::parseAnd, "|"); }
    NodePtr parseAnd() { return list(Node::Kind::And, &Parser::parseUnary, "&"); }

    NodePtr parseUnary()
    {
        if (take("!=")) // "!=" never starts a term
            return nullptr;
        if (take("!")) {
            // Takes one unary term only, so in !A="1" & B="2" the negation covers just the first
            // comparison.
            NodePtr child = parseUnary();
            if (!child)
                return nullptr;
            auto node = std::make_shared<Node>();
            node->kind = Node::Kind::Not;
            node->children.push_back(child);
            return node;
        }
        if (take("(")) {
            NodePtr inner = parseOr();
            if (!inner || !take(")"))
                return nullptr;
            return inner;
        }
        if (takeWord("@IsAvailable")) {
            std::optional<std::string> item;
            if (!take("(") || !(item = name()) || !take(")"))
                return nullptr;
            auto node = std::make_shared<Node>();
            node->kind = Node::Kind::IsAvailable;
            node->name = *item;
            return node;
        }
        auto left = operand();
        if (!left)
            return nullptr;
        auto node = std::make_shared<Node>();
        if (take("!="))
            node->kind = Node::Kind::NotEqual;
        else if (take("="))
            node->kind = Node::Kind::Equal;
        else
            return nullptr;
        auto right = operand();
        if (!right)
            return nullptr;
        node->left = *left;
        node->right = *right;
        return node;
    }

    const std::string& m_text;
    size_t m_at = 0;
};

std::vector<std::string> valuesOf(const Node::Operand& operand, const Note& note)
{
    if (!operand.isName)
        return {operand.text};
    const Item* item = note.item(operand.text);
    // A missing item and an item without values both count as one empty text, so Name = "" holds
    // for either.
    if (!item || item->values.empty())
        return {std::string()};
    return item->values;
}

bool anyEqual(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    for (const std::string& x : a) {
        const std::string lx = lower(x);
        for (const std::string& y : b) {
            if (lx == lower(y))
                return true;
        }
    }
    return false;
}

bool evaluate(const Node& node, const Note& note)
{
    switch (node.kind) {
    case Node::Kind::Or:
        return std::any_of(node.children.begin(), node.children.end(),
                           [&](const NodePtr& child) { return evaluate(*child, note); });
    case Node::Kind::And:
        return std::all_of(node.children.begin(), node.children.end(),
                           [&](const NodePtr& child) { return evaluate(*child, note); });
    case Node::Kind::Not:
        return !evaluate(*node.children.front(), note);
    case Node::Kind::IsAvailable:
        return note.item(node.name) != nullptr;
    case Node::Kind::Equal:
        return anyEqual(valuesOf(node.left, note), valuesOf(node.right, note));
    case Node::Kind::NotEqual:
        // Negates the whole comparison and does not look for some differing value: an item holding
        // "a" and "b" fails != "a", because one of its values is equal.
        return !anyEqual(valuesOf(node.left, note), valuesOf(node.right, note));
    }
    return false;
}

// The notes the formula can hold for, as far as the index tells: nothing means any note.
std::optional<std::vector<size_t>> candidates(const Node& node, const Directory& directory)
{
    switch (node.kind) {
    case Node::Kind::Equal: {
        // The index helps only when an item name faces a constant, on either side. Two names or
        // two constants leave item null, and the search falls back to all notes.
        const bool nameLeft = node.left.isName && !node.right.isName;
        const bool nameRight = node.right.isName && !node.left.isName;
        const Node::Operand* item = nameLeft ? &node.left : nameRight ? &node.right : nullptr;
        const Node::Operand* text = nameLeft ? &node.right : &node.left;
        // An empty text also matches a note without the item, which no index lists.
        if (!item || text->text.empty())
            return std::nullopt;
        return directory.notesWithValue(item->text, text->text);
    }
    case Node::Kind::And: {
        std::optional<std::vector<size_t>> best;
        for (const NodePtr& child : node.children) {
            auto found = candidates(*child, directory);
            // A match must satisfy every child, so any one child's list is enough and the shortest
            // is cheapest. With lists of 500 and 3 notes, only 3 are evaluated; children without a
            // list are passed over.
            if (found && (!best || found->size() < best->size()))
                best = std::move(found);
        }
        return best;
    }
    case Node::Kind::Or: {
        std::vector<size_t> all;
        for (const NodePtr& child : node.children) {
            auto found = candidates(*child, directory);
            // One alternative that could hold for any note makes the lists of the others useless
            // as a bound.
            if (!found)
                return std::nullopt;
            all.insert(all.end(), found->begin(), found->end());
        }
        // Sorting restores directory order and puts duplicates side by side for unique: {2, 5} and
        // {1, 5} become {1, 2, 5}.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }
    default:
        // Not cannot use the complement of its child's list, as that list may include notes that
        // do not match the child. IsAvailable also holds for an item without values, which the
        // value index does not list.
        return std::nullopt;
    }
}

} // namespace

std::optional<Formula> Formula::parse(const std::string& text)
{
    Parser parser(text);
    NodePtr root = parser.parseAll();
    if (!root)
        return std::nullopt;
    Formula formula;
    formula.m_root = std::move(root);
    return formula;
}

bool Formula::matches(const Note& note) const
{
    // Needs a formula obtained from parse, which sets the root only when it is not null.
    return evaluate(*m_root, note);
}

std::vector<size_t> Formula::search(const Directory& directory) const
{
    std::vector<size_t> found;
    const auto& notes = directory.notes();
    if (auto narrowed = candidates(*m_root, directory)) {
        for (size_t i : *narrowed) {
            // The whole formula is tested again, because the narrowed list may reflect just one
            // child of an And.
            if (evaluate(*m_root, notes[i]))
                found.push_back(i);
        }
    } else {
        for (size_t i = 0; i < notes.size(); ++i) {
            if (evaluate(*m_root, notes[i]))
                found.push_back(i);
        }
    }
    return found;
}

} // namespace notes
