/*
 * Turns a T-SQL statement into SQLite's dialect by editing a flat list of tokens, without parsing
 * the grammar. tokenize cuts the text into pieces that join back to exactly the same text, four
 * passes change the tokens in place, and rewriteTsqlForSqlite glues the result together. Literals,
 * quoted names and comments are single tokens of their own kinds, which keeps the passes from
 * matching inside them. Tokens that a pass drops are emptied, not erased, so indices already found
 * stay valid. A construct that does not fit the expected shape is left as it was.
 */
#include "platform/db/TsqlForSqlite.h"

#include <vector>

namespace db {

namespace {

enum class TokenKind { Blank, Comment, Literal, QuotedName, Word, Symbol };

struct Token
{
    TokenKind kind;
    std::string text;
};

// Bytes from 0x80 up count as word characters, which keeps UTF-8 names whole. "@" counts too, so
// @top is one word and is not taken for TOP.
bool isWordChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '@' ||
           c == '#' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads up to and including the closing character; a doubled closing character
// inside stands for itself.
size_t scanQuoted(std::string_view s, size_t i, char close)
{
    // In 'it''s' the quote at index 3 is followed by another, so the scan jumps to 5 and returns
    // 7, just past the last quote. A "]" is the exception: the first one ends the name, as SQLite
    // reads brackets. Without a closing character the token runs to the end of the text.
    ++i;
    while (i < s.size()) {
        if (s[i] == close) {
            if (i + 1 < s.size() && s[i + 1] == close && close != ']') {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return s.size();
}

std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        size_t end = i + 1;
        TokenKind kind = TokenKind::Symbol;
        if (isBlank(c)) {
            while (end < s.size() && isBlank(s[end]))
                ++end;
            kind = TokenKind::Blank;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (end < s.size() && s[end] != '\n')
                ++end;
            kind = TokenKind::Comment;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const size_t close = s.find("*/", i + 2);
            end = close == std::string_view::npos ? s.size() : close + 2;
            kind = TokenKind::Comment;
        } else if (c == '\'') {
            end = scanQuoted(s, i, '\'');
            kind = TokenKind::Literal;
        } else if ((c == 'N' || c == 'n') && i + 1 < s.size() && s[i + 1] == '\'') {
            // The N prefix stays in the literal's token. This branch has to precede the isWordChar
            // one, which would take the N as a word of its own.
            end = scanQuoted(s, i + 1, '\'');
            kind = TokenKind::Literal;
        } else if (c == '"' || c == '`') {
            end = scanQuoted(s, i, c);
            kind = TokenKind::QuotedName;
        } else if (c == '[') {
            end = scanQuoted(s, i, ']');
            kind = TokenKind::QuotedName;
        } else if (isWordChar(c)) {
            while (end < s.size() && isWordChar(s[end]))
                ++end;
            kind = TokenKind::Word;
        }
        tokens.push_back({kind, std::string(s.substr(i, end - i))});
        i = end;
    }
    return tokens;
}

// The word must be given in upper case, because only the token's letters are folded.
bool is(const Token& t, std::string_view word)
{
    if (t.kind != TokenKind::Word || t.text.size() != word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = t.text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

bool isSymbol(const Token& t, char c)
{
    return t.kind == TokenKind::Symbol && t.text.size() == 1 && t.text[0] == c;
}

bool isNumber(const Token& t)
{
    if (t.kind != TokenKind::Word || t.text.empty())
        return false;
    for (char c : t.text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool significant(const Token& t)
{
    return t.kind != TokenKind::Blank && t.kind != TokenKind::Comment;
}

// Index of the next significant token after i, or tokens.size().
size_t nextSignificant(const std::vector<Token>& tokens, size_t i)
{
    for (++i; i < tokens.size(); ++i) {
        if (significant(tokens[i]))
            return i;
    }
    return tokens.size();
}

void rewriteGetDate(std::vector<Token>& tokens)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!is(tokens[i], "GETDATE"))
            continue;
        const size_t open = nextSignificant(tokens, i);
        if (open >= tokens.size() || !isSymbol(tokens[open], '('))
            continue;
        const size_t close = nextSignificant(tokens, open);
        if (close >= tokens.size() || !isSymbol(tokens[close], ')'))
            continue;
        // The whole call becomes one Word token, so later passes do not see its quotes, and a "+"
        // beside it is not taken for concatenation. 'localtime' is needed because SQLite's 'now'
        // is in UTC.
        tokens[i] = {TokenKind::Word, "datetime('now','localtime')"};
        for (size_t k = i + 1; k <= close; ++k)
            tokens[k] = {TokenKind::Blank, ""};
    }
}

void rewriteConcatenation(std::vector<Token>& tokens)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!isSymbol(tokens[i], '+'))
            continue;
        // Walks left over blanks and comments, leaving `before` one past the nearest significant
        // token. A literal on either side marks the "+" as joining text; SQLite's own "+" would
        // convert both sides to numbers.
        size_t before = i;
        while (before > 0 && !significant(tokens[before - 1]))
            --before;
        const bool literalBefore = before > 0 && tokens[before - 1].kind == TokenKind::Literal;
        const size_t after = nextSignificant(tokens, i);
        const bool literalAfter = after < tokens.size() && tokens[after].kind == TokenKind::Literal;
        if (literalBefore || literalAfter)
            tokens[i].text = "||";
    }
}

// RIGHT(x, n) -> substr(x, -(n)): RIGHT is a keyword (RIGHT JOIN) in SQLite, not a function.
void rewriteRight(std::vector<Token>& tokens)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!is(tokens[i], "RIGHT"))
            continue;
        const size_t open = nextSignificant(tokens, i);
        if (open >= tokens.size() || !isSymbol(tokens[open], '('))
            continue;
        // depth counts the parentheses opened inside the arguments, so in RIGHT(f(a, b), 3) only
        // the comma before the 3 is RIGHT's own.
        int depth = 0;
        size_t comma = 0;
        int commas = 0;
        for (size_t k = open + 1; k < tokens.size(); ++k) {
            if (isSymbol(tokens[k], '(')) {
                ++depth;
            } else if (isSymbol(tokens[k], ',') && depth == 0) {
                comma = k;
                ++commas;
            } else if (isSymbol(tokens[k], ')') && depth-- == 0) {
                // A call without exactly two arguments is left alone. A negative start makes
                // substr count from the end of the text, and the added parentheses negate an
                // expression as a whole: RIGHT(x,a+1) becomes substr(x, -(a+1)).
                if (commas == 1) {
                    tokens[i].text = "substr";
                    tokens[comma].text = ", -(";
                    tokens[k].text = "))";
                }
                break;
            }
        }
    }
}

// The index where the query that starts at `from` ends: the ")" closing the level it
// stands in, a ";" at its level, or the end of the statement (before trailing blanks).
size_t queryEnd(const std::vector<Token>& tokens, size_t from)
{
    int depth = 0;
    size_t end = tokens.size();
    for (size_t i = from; i < tokens.size(); ++i) {
        if (isSymbol(tokens[i], '('))
            ++depth;
        else if ((isSymbol(tokens[i], ')') || isSymbol(tokens[i], ';')) && depth == 0)
            return i;
        else if (isSymbol(tokens[i], ')'))
            --depth;
    }
    // Trailing blanks and comments stay behind the LIMIT; placed after a "--" comment, it would
    // become part of that comment.
    while (end > from && !significant(tokens[end - 1]))
        --end;
    return end;
}

void rewriteTop(std::vector<Token>& tokens)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!is(tokens[i], "SELECT"))
            continue;
        size_t top = nextSignificant(tokens, i);
        if (top < tokens.size() && (is(tokens[top], "DISTINCT") || is(tokens[top], "ALL")))
            top = nextSignificant(tokens, top);
        if (top >= tokens.size() || !is(tokens[top], "TOP"))
            continue;
        size_t count = nextSignificant(tokens, top);
        size_t last = count;
        // For TOP (3), count moves on to the number and last to the ")", so that both parentheses
        // fall into the range dropped below.
        if (count < tokens.size() && isSymbol(tokens[count], '(')) {
            count = nextSignificant(tokens, count);
            last = nextSignificant(tokens, count);
            if (last >= tokens.size() || !isSymbol(tokens[last], ')'))
                continue;
        }
        if (count >= tokens.size() || !isNumber(tokens[count]))
            continue;
        const size_t following = nextSignificant(tokens, last);
        // TOP n PERCENT and TOP n WITH TIES have no counterpart in LIMIT, so they stay as written.
        if (following < tokens.size() && (is(tokens[following], "PERCENT") || is(tokens[following], "WITH")))
            continue;
        // Copied now, because the loop below empties the token that holds the number.
        const std::string n = tokens[count].text;
        // Drop "TOP n" and the blanks after it.
        for (size_t k = top; k < following && k < tokens.size(); ++k)
            tokens[k] = {TokenKind::Blank, ""};
        const size_t end = queryEnd(tokens, following);
        // The insertion point is never before `following`, so i stays valid and the loop still
        // reaches nested SELECTs. With TOP 5 outside and TOP 1 in a subquery, " LIMIT 5" goes in
        // at the end first, then " LIMIT 1" before the subquery's ")".
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(end), Token{TokenKind::Word, " LIMIT " + n});
    }
}

} // namespace

std::string rewriteTsqlForSqlite(std::string_view sql)
{
    std::vector<Token> tokens = tokenize(sql);
    // TOP first: it finds the end of a query by its parentheses, which RIGHT rewrites.
    rewriteTop(tokens);
    rewriteGetDate(tokens);
    rewriteConcatenation(tokens);
    rewriteRight(tokens);
    std::string out;
    out.reserve(sql.size() + 32);
    for (const Token& t : tokens)
        out += t.text;
    return out;
}

} // namespace db
