/*
 * Turns a person's number into names, an alias and, in most cases, a mail address, by arithmetic
 * on two constant tables; nothing random or stored takes part, so a number gives the same person
 * in every run. The number first picks an ordinary first and last name, then its remainder by 20
 * may replace or remove parts for a special case. Last, the cycle number goes onto the alias and
 * the mailbox, and the mailbox, where there is one, gets the mail domain.
 */
#include "demo/DemoPeople.h"

#include <array>

namespace demo {

namespace {

struct Name
{
    const char* written; // as the directory shows it (UTF-8)
    const char* plain;   // in aliases and mail addresses
};

// 40 each; 7 and 13 share no factor with 40, so twenty neighbours never repeat a first name.
constexpr std::array<Name, 40> kFirstNames = {{
    {"Anna", "anna"},     {"Bernd", "bernd"},     {"Chloé", "chloe"},     {"Dmitri", "dmitri"}, {"Elena", "elena"},
    {"Farid", "farid"},   {"Grace", "grace"},     {"Hiroshi", "hiroshi"}, {"Ingrid", "ingrid"}, {"José", "jose"},
    {"Kwame", "kwame"},   {"Laura", "laura"},     {"Mateo", "mateo"},     {"Nadia", "nadia"},   {"Olaf", "olaf"},
    {"Priya", "priya"},   {"Quentin", "quentin"}, {"Rosa", "rosa"},       {"Stefan", "stefan"}, {"Tamara", "tamara"},
    {"Ulrich", "ulrich"}, {"Valérie", "valerie"}, {"Wei", "wei"},         {"Ximena", "ximena"}, {"Yusuf", "yusuf"},
    {"Zoë", "zoe"},       {"Aaron", "aaron"},     {"Birgit", "birgit"},   {"Carlos", "carlos"}, {"Daniela", "daniela"},
    {"Emeka", "emeka"},   {"Fiona", "fiona"},     {"Gustav", "gustav"},   {"Helen", "helen"},   {"Ivan", "ivan"},
    {"Jana", "jana"},     {"Kofi", "kofi"},       {"Lena", "lena"},       {"Marco", "marco"},   {"Nora", "nora"},
}};

// The plain spellings hold neither digits nor dots, such as "mueller" for "Müller". Keep it so:
// demoPerson joins them with a dot and appends a number, and aliases stay unique because the base
// never ends in a digit.
constexpr std::array<Name, 40> kLastNames = {{
    {"Schmidt", "schmidt"}, {"Okafor", "okafor"},       {"Müller", "mueller"},      {"Tanaka", "tanaka"},
    {"García", "garcia"},   {"Novak", "novak"},         {"Johansson", "johansson"}, {"Patel", "patel"},
    {"Rossi", "rossi"},     {"Kowalski", "kowalski"},   {"Dubois", "dubois"},       {"Nguyen", "nguyen"},
    {"Hansen", "hansen"},   {"Ivanova", "ivanova"},     {"Mensah", "mensah"},       {"Fischer", "fischer"},
    {"Costa", "costa"},     {"Lindqvist", "lindqvist"}, {"Haddad", "haddad"},       {"Brennan", "brennan"},
    {"Weber", "weber"},     {"Santos", "santos"},       {"Yilmaz", "yilmaz"},       {"Kim", "kim"},
    {"Moreau", "moreau"},   {"Berg", "berg"},           {"Ortiz", "ortiz"},         {"Walsh", "walsh"},
    {"Horvath", "horvath"}, {"Chen", "chen"},           {"Adeyemi", "adeyemi"},     {"Larsen", "larsen"},
    {"Romano", "romano"},   {"Meyer", "meyer"},         {"Singh", "singh"},         {"Petrov", "petrov"},
    {"Lambert", "lambert"}, {"Sato", "sato"},           {"Varga", "varga"},         {"Keller", "keller"},
}};

const char* const kMailDomain = "@zorvademo.example";

} // namespace

DemoPerson demoPerson(int n)
{
    // For n = 2 the indexes are 14 and 26, which gives Olaf Ortiz. The same pair comes back at n =
    // 42, since 294 % 40 and 546 % 40 are 14 and 26 again.
    const Name& first = kFirstNames[static_cast<size_t>(n * 7) % kFirstNames.size()];
    const Name& last = kLastNames[static_cast<size_t>(n * 13) % kLastNames.size()];
    DemoPerson person;
    person.firstName = first.written;
    person.lastName = last.written;
    person.displayName = std::string(first.written) + " " + last.written;
    std::string alias = std::string(first.plain) + "." + last.plain;
    // Kept apart from the alias because a case below may need another spelling for mail, or no
    // mailbox at all; an empty one leaves smtpAddress unset.
    std::optional<std::string> mailbox = alias;

    switch (n % 20) {
    case 3: // a shared desk, its alias with a "/"
        person.firstName = "Front";
        person.lastName = "Desk";
        person.displayName = "Sales / Front Desk";
        alias = "sales/frontdesk";
        mailbox = "frontdesk";
        break;
    case 5: // an apostrophe in the name and the alias
        person.firstName = "Seán";
        person.lastName = "O'Brien";
        person.displayName = "Seán O'Brien";
        alias = "sean.o'brien";
        mailbox = "sean.obrien";
        break;
    case 7: // a nickname in double quotes
        person.firstName = "Robert \"Bob\"";
        person.lastName = "Whitfield";
        person.displayName = "Robert \"Bob\" Whitfield";
        alias = "bob\"whitfield\"";
        mailbox.reset();
        break;
    case 9: // no first name
        person.firstName.reset();
        person.displayName = last.written;
        alias = last.plain;
        mailbox = alias;
        break;
    case 18: // no last name and no display name
        person.lastName.reset();
        person.displayName.reset();
        alias = first.plain;
        mailbox.reset();
        break;
    default:
        break;
    }
    // Beyond the first twenty people the bases repeat; a cycle number keeps aliases unique.
    if (n >= 20) {
        alias += std::to_string(n / 20);
        if (mailbox)
            *mailbox += std::to_string(n / 20);
    }
    person.alias = alias;
    if (mailbox)
        person.smtpAddress = *mailbox + kMailDomain;
    return person;
}

} // namespace demo
