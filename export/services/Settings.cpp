#include "export/services/Settings.h"

#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/base/WorkStationInfo.h"
#include "export/services/CryptComponent.h"
#include "export/services/OptionRows.h"
#include "export/services/RegistryAPI.h"
#include "platform/text/Cp1252.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// Encodings of the values

constexpr int32_t kTicked = 1;
constexpr int32_t kTrue = -1;

[[noreturn]] void invalidPropertyValue()
{
    throw VbError(380, "Invalid property value");
}

int32_t checkBoxValue(const QCheckBox* box)
{
    return box->isChecked() ? kTicked : 0;
}

int32_t optionValue(bool chosen)
{
    return chosen ? kTrue : 0;
}

// The whole number a number box's text holds (0 when it holds none); error 6 beyond 32 bits.
int32_t numberInBox(const QLineEdit* box)
{
    return db::Value(vb::Val(box->text().toStdString())).toLong();
}

// Sets a check box from its stored state: 0 unticks, 1 ticks, anything else is refused.
void setCheckBox(QCheckBox* box, int32_t value)
{
    if (value != 0 && value != kTicked)
        invalidPropertyValue();
    box->setChecked(value == kTicked);
}

// Chooses an option button or makes it not chosen. Qt keeps one button of an exclusive
// group chosen, while the option store allows both of a pair to be not chosen (hot mode
// does that), so the exclusivity is lifted for the moment of the change.
void setOption(QRadioButton* option, bool chosen)
{
    if (chosen || !option->isChecked()) {
        option->setChecked(chosen);
        return;
    }
    QButtonGroup* group = option->group();
    const bool groupExclusive = group != nullptr && group->exclusive();
    const bool autoExclusive = option->autoExclusive();
    if (groupExclusive)
        group->setExclusive(false);
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(autoExclusive);
    if (groupExclusive)
        group->setExclusive(true);
}

// A number box's number, refused outside the range the options dialog accepts for it.
int32_t boxNumber(int32_t value, int32_t lowest, int32_t highest)
{
    if (value < lowest || value > highest)
        invalidPropertyValue();
    return value;
}

int qLength(const std::string& utf8)
{
    return static_cast<int>(QString::fromStdString(utf8).length());
}

// ---------------------------------------------------------------------------------------
// Registry access for the settings key

db::Value readSetting(const char* name, int16_t type, const db::Value& current)
{
    return GetRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, name, type, current);
}

void writeSetting(const char* name, int16_t type, const db::Value& value)
{
    SetRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, name, type, value);
}

// ---------------------------------------------------------------------------------------
// The rows of OptionRows: a control's value as stored, and back

// The control of the row in the program's table.
template <class Control> Control* controlOf(Control* OptionControls::*slot)
{
    return optionControls().*slot;
}

// The value the row's control holds, as the registry keeps it.
int32_t savedValue(const OptionRow& row)
{
    return std::visit(
        [](auto slot) -> int32_t {
            auto* control = controlOf(slot);
            using Control = std::remove_pointer_t<decltype(control)>;
            if constexpr (std::is_same_v<Control, QCheckBox>)
                return checkBoxValue(control);
            else if constexpr (std::is_same_v<Control, QLineEdit>)
                return numberInBox(control);
            else
                return optionValue(control->isChecked());
        },
        row.control);
}

// Gives the row's control a stored value; a value the control cannot take is refused
// (error 380) and leaves it as it was.
void applyValue(const OptionRow& row, int32_t value)
{
    std::visit(
        [&](auto slot) {
            auto* control = controlOf(slot);
            using Control = std::remove_pointer_t<decltype(control)>;
            if constexpr (std::is_same_v<Control, QCheckBox>)
                setCheckBox(control, value);
            else if constexpr (std::is_same_v<Control, QRadioButton>)
                setOption(control, value != 0);
            else if constexpr (std::is_same_v<Control, QAction>)
                control->setChecked(value != 0);
            else
                control->setText(QString::number(boxNumber(value, row.lowest, row.highest)));
        },
        row.control);
}

bool isNumberBox(const OptionRow& row)
{
    return std::holds_alternative<QLineEdit * OptionControls::*>(row.control);
}

// Every row, the main window's group first, each group in the order LoadSettings reads it.
std::vector<const OptionRow*> rowsAsRead()
{
    std::vector<const OptionRow*> rows;
    for (const OptionRow& row : OptionRows())
        rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](const OptionRow* a, const OptionRow* b) {
        return std::pair(a->group, a->readStep) < std::pair(b->group, b->readStep);
    });
    return rows;
}

// Writes the rows of the group, each on its own.
void saveRows(OptionGroup group, StatementGuard& guard)
{
    for (const OptionRow& row : OptionRows()) {
        if (row.group == group)
            guard([&] { writeSetting(row.registryName, kRegistryNumber, savedValue(row)); });
    }
}

// Reads the rows of the group back, each on its own. A check box, option button or tick
// is read with its control's current state as the default, so a missing value leaves the
// control as it is. A missing number leaves its box as it is; a stored number that the
// dialog would never accept is refused, so that a damaged value cannot make the clean-up
// keep everything or delete every backup.
void loadRows(OptionGroup group, StatementGuard& guard)
{
    for (const OptionRow* row : rowsAsRead()) {
        if (row->group != group)
            continue;
        guard([&] {
            const db::Value stored =
                readSetting(row->registryName, kRegistryNumber, isNumberBox(*row) ? db::Value() : savedValue(*row));
            if (!stored.isEmpty())
                applyValue(*row, stored.toLong());
        });
    }
}

// ---------------------------------------------------------------------------------------
// Key-building parameters of the installation

constexpr size_t kPrimeCount = 4;

struct KeyParameters
{
    int32_t numericKey = 0;
    std::array<int32_t, kPrimeCount> primes{};
    std::array<int32_t, kPrimeCount> offsets{};
    std::string separator;
    int32_t trailingNumber = 0;
};

const char* const kPrimeNames[kPrimeCount] = {"Prime1", "Prime2", "Prime3", "Prime4"};
const char* const kOffsetNames[kPrimeCount] = {"Offset1", "Offset2", "Offset3", "Offset4"};

bool isPrime(int32_t n)
{
    if (n < 2)
        return false;
    for (int32_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

bool valid(const KeyParameters& p)
{
    if (p.numericKey <= 0 || p.trailingNumber < 0 || qLength(p.separator) != 1)
        return false;
    for (size_t i = 0; i < kPrimeCount; ++i) {
        if (!isPrime(p.primes[i]) || p.offsets[i] <= 0 || p.offsets[i] > 255)
            return false;
        for (size_t j = 0; j < i; ++j)
            if (p.primes[i] == p.primes[j])
                return false;
    }
    return true;
}

// The stored parameters; false when the key or a value is missing or they do not hold.
bool loadKeyParameters(KeyParameters* p)
{
    const auto number = [](const char* name) {
        return GetRegistryValue(HKEY_LOCAL_MACHINE, kKeyParametersKey, name, kRegistryNumber, db::Value());
    };
    const db::Value key = number("NumericKey");
    const db::Value trailing = number("TrailingNumber");
    const db::Value separator =
        GetRegistryValue(HKEY_LOCAL_MACHINE, kKeyParametersKey, "Separator", kRegistryText, db::Value());
    if (key.isEmpty() || trailing.isEmpty() || separator.isEmpty())
        return false;
    p->numericKey = key.toLong();
    p->trailingNumber = trailing.toLong();
    p->separator = separator.toText();
    for (size_t i = 0; i < kPrimeCount; ++i) {
        const db::Value prime = number(kPrimeNames[i]);
        const db::Value offset = number(kOffsetNames[i]);
        if (prime.isEmpty() || offset.isEmpty())
            return false;
        p->primes[i] = prime.toLong();
        p->offsets[i] = offset.toLong();
    }
    return valid(*p);
}

uint32_t randomNumber()
{
    uint32_t n = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n) != 1)
        throw VbError(5, "Invalid procedure call or argument");
    return n;
}

KeyParameters newKeyParameters()
{
    static const int32_t kPrimes[] = {
        101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181, 191, 193, 197, 199,
        211, 223, 227, 229, 233, 239, 241, 251, 257, 263, 269, 271, 277, 281, 283, 293, 307, 311, 313, 317, 331,
        337, 347, 349, 353, 359, 367, 373, 379, 383, 389, 397, 401, 409, 419, 421, 431, 433, 439, 443, 449, 457,
        461, 463, 467, 479, 487, 491, 499, 503, 509, 521, 523, 541, 547, 557, 563, 569, 571, 577, 587, 593, 599,
        601, 607, 613, 617, 619, 631, 641, 643, 647, 653, 659, 661, 673, 677, 683, 691, 701, 709, 719, 727, 733,
        739, 743, 751, 757, 761, 769, 773, 787, 797, 809, 811, 821, 823, 827, 829, 839, 853, 857, 859, 863, 877,
        881, 883, 887, 907, 911, 919, 929, 937, 941, 947, 953, 967, 971, 977, 983, 991, 997};
    constexpr size_t kPrimeChoices = sizeof kPrimes / sizeof kPrimes[0];
    KeyParameters p;
    p.numericKey = static_cast<int32_t>(randomNumber() % 0x7FFFFFFFu) + 1;
    p.trailingNumber = static_cast<int32_t>(randomNumber() & 0x7FFFFFFFu);
    for (size_t i = 0; i < kPrimeCount; ++i) {
        int32_t prime = 0;
        do {
            prime = kPrimes[randomNumber() % kPrimeChoices];
        } while (std::find(p.primes.begin(), p.primes.begin() + i, prime) != p.primes.begin() + i);
        p.primes[i] = prime;
        p.offsets[i] = static_cast<int32_t>(randomNumber() % 9) + 1;
    }
    p.separator = std::string(1, static_cast<char>('!' + randomNumber() % ('~' - '!' + 1)));
    return p;
}

// The installation's parameters, made at random and stored the first time they are
// needed (or when the stored ones do not hold), so that encryption and decryption agree
// on this installation. Throws VbError when they cannot be kept.
KeyParameters keyParameters()
{
    KeyParameters p;
    if (loadKeyParameters(&p))
        return p;
    p = newKeyParameters();
    CreateRegistryKey(HKEY_LOCAL_MACHINE, kKeyParametersKey);
    const auto store = [](const char* name, int32_t n) {
        SetRegistryValue(HKEY_LOCAL_MACHINE, kKeyParametersKey, name, kRegistryNumber, n);
    };
    store("NumericKey", p.numericKey);
    for (size_t i = 0; i < kPrimeCount; ++i) {
        store(kPrimeNames[i], p.primes[i]);
        store(kOffsetNames[i], p.offsets[i]);
    }
    store("TrailingNumber", p.trailingNumber);
    SetRegistryValue(HKEY_LOCAL_MACHINE, kKeyParametersKey, "Separator", kRegistryText, p.separator);
    // Parameters that did not reach the registry would give a key no later run can rebuild.
    KeyParameters stored;
    if (!loadKeyParameters(&stored))
        throw VbError(1001, "Unable to create the registry key");
    return stored;
}

std::string scramble(const std::string& text, int32_t numericKey, const KeyParameters& p)
{
    std::string c = platform::utf8ToCp1252(text);
    const size_t n = c.size();
    if (n == 0)
        return {};
    // The multipliers; a remainder is taken as VB's Mod gives it, then kept within 0..255
    // so that every code stays a character of the code page.
    int32_t m[kPrimeCount];
    for (size_t k = 0; k < kPrimeCount; ++k)
        m[k] = numericKey % p.primes[k] + p.offsets[k];
    const auto code = [&c](size_t i) { return static_cast<int32_t>(static_cast<unsigned char>(c[i - 1])); };
    const auto set = [&c](size_t i, int32_t v) { c[i - 1] = static_cast<char>(static_cast<unsigned char>(v & 0xFF)); };
    const auto mix = [](int32_t multiplier, int32_t value) { return ((multiplier * value) % 256 + 256) % 256; };

    for (size_t i = 2; i <= n; ++i)
        set(i, code(i) ^ code(i - 1) ^ mix(m[0], code(i - 1)));
    for (size_t i = n - 1; i >= 1; --i)
        set(i, code(i) ^ code(i + 1) ^ mix(m[1], code(i + 1)));
    for (size_t i = 3; i <= n; ++i)
        set(i, code(i) ^ code(i - 2) ^ mix(m[2], code(i - 1)));
    for (size_t i = n - 2; n >= 3 && i >= 1; --i)
        set(i, code(i) ^ code(i + 2) ^ mix(m[3], code(i + 1)));
    std::string result = platform::cp1252ToUtf8(c);
    OPENSSL_cleanse(c.data(), c.size());
    return result;
}

// The key text of this workstation: scrambled domain, user and computer names, each
// followed by the separator, then the trailing number.
std::string keyText()
{
    const KeyParameters p = keyParameters();
    const WorkStationInfo& info = objWorkStationInfo();
    return scramble(info.Domain(), p.numericKey, p) + p.separator + scramble(info.UserName(), p.numericKey, p) +
           p.separator + scramble(info.ComputerName(), p.numericKey, p) + p.separator +
           std::to_string(p.trailingNumber);
}

enum class Direction { Encrypt, Decrypt };

// The twins' common steps; every step that fails is passed over without a word.
std::string runCrypt(const std::string& input, Direction direction)
{
    if (input.empty())
        return {};
    StatementGuard guard([](const VbError&) {});
    std::unique_ptr<CryptComponent> crypt;
    std::string key;
    std::string result;
    guard([&] { crypt = std::make_unique<CryptComponent>(); });
    guard([&] { key = keyText(); });
    guard([&] { vb::Obj(crypt).setAlgorithmName("rijndael"); });
    guard([&] { vb::Obj(crypt).setKeySize(256); });
    guard([&] { vb::Obj(crypt).setSecretKey(key); });
    guard([&] { vb::Obj(crypt).setCharset("ISO 8859-1"); });
    guard([&] { vb::Obj(crypt).setEncoding("hex"); });
    guard([&] {
        result = direction == Direction::Encrypt ? vb::Obj(crypt).Encrypt(input) : vb::Obj(crypt).Decrypt(input);
    });
    if (!key.empty())
        OPENSSL_cleanse(key.data(), key.size());
    return result;
}

} // namespace

std::string strScrambleKeyPart(const std::string& strText, int32_t lNumericKey)
{
    return scramble(strText, lNumericKey, keyParameters());
}

std::string strEncryptSecurePassword(const std::string& strPassword)
{
    return runCrypt(strPassword, Direction::Encrypt);
}

std::string strDecryptSecurePassword(const std::string& strEncrypted)
{
    return runCrypt(strEncrypted, Direction::Decrypt);
}

void SaveSettings(bool bSettingsFormOnly)
{
    if (bHotMode)
        return;
    StatementGuard guard([](const VbError& e) {
        ShowErrorMessage(ErrorLine("Error ", e, ModuleTail("SaveSettings", "Module1")), false);
    });
    OptionControls& w = optionControls();
    // The dialog's values are saved from its controls, which exist from here on.
    optionsDialogControls();

    if (guard.test([] { return !bRegistryKeyExists(HKEY_LOCAL_MACHINE, kSettingsKey); }))
        guard([] { CreateRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKey); });

    if (!bSettingsFormOnly) {
        guard([&] {
            const QString path = w.txtDatabasePath->text();
            writeSetting("BackupPath", kRegistryText, path.length() < 2 ? std::string(" ") : path.toStdString());
        });
        saveRows(OptionGroup::MainWindow, guard);
        guard([&] {
            writeSetting("MaxMessageAgeFilter", kRegistryNumber,
                         w.chkMessageTimeLimit->isChecked() ? numberInBox(w.txtLimitMessageAge) : 0);
        });
        guard([&] {
            // Only a password long enough to be used is kept, and only encrypted.
            writeSetting("ResourceFileIdentifier", kRegistryText,
                         bSecurePasswordIsSet() ? strEncryptSecurePassword(strSecureMessagePassword)
                                                : std::string("$7"));
        });
        guard([&] { writeSetting("DomainControllerManualSelection", kRegistryText, vb::Trim(strManualDC)); });
    }

    saveRows(OptionGroup::Dialog, guard);
}

void LoadSettings(bool bSettingsFormOnly)
{
    StatementGuard guard([](const VbError& e) {
        ShowErrorMessage(ErrorLine("Error ", e, ModuleTail("LoadSettings", "Module1")), false);
    });
    OptionControls& w = optionControls();

    if (bHotMode) {
        for (const OptionRow* row : rowsAsRead()) {
            if (row->hotMode != HotMode::Kept)
                guard([&] { applyValue(*row, row->hotMode == HotMode::On ? kTicked : 0); });
        }
        guard([] { QCoreApplication::processEvents(); });
        guard([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
        return;
    }

    if (guard.test([] { return !bRegistryKeyExists(HKEY_LOCAL_MACHINE, kSettingsKey); }))
        return;

    if (!bSettingsFormOnly) {
        guard([&] {
            const int16_t iAge = readSetting("MaxMessageAgeFilter", kRegistryNumber, 0).toInteger();
            if (iAge > 0) {
                w.chkMessageTimeLimit->setChecked(true);
                w.txtLimitMessageAge->setText(QString::number(iAge));
            } else {
                w.chkMessageTimeLimit->setChecked(false);
            }
        });
        guard([&] {
            w.txtDatabasePath->setText(QString::fromStdString(
                readSetting("BackupPath", kRegistryText, w.txtDatabasePath->text().toStdString()).toText()));
        });
        loadRows(OptionGroup::MainWindow, guard);
        guard([&] {
            const std::string stored = readSetting("ResourceFileIdentifier", kRegistryText, "").toText();
            // More than 7 characters is always decrypted; the box is ticked whatever that gives.
            if (qLength(stored) > 7) {
                strSecureMessagePassword = strDecryptSecurePassword(stored);
                w.chkIncludeSecureMessages->setChecked(true);
            } else {
                strSecureMessagePassword.clear();
                w.chkIncludeSecureMessages->setChecked(false);
            }
        });
        guard([&] { strManualDC = readSetting("DomainControllerManualSelection", kRegistryText, "").toText(); });
    }

    // The dialog is made only here: its own creation reads the dialog group too.
    optionsDialogControls();
    loadRows(OptionGroup::Dialog, guard);

    guard([&] {
        w.cmdChooseSubscribers->setEnabled(w.chkIncludeSubscriberMessages->isChecked() &&
                                           w.optIncludeMessagesForSelectedSubscribers->isChecked());
    });
    guard([&] {
        w.cmdChooseLists->setEnabled(w.chkIncludeDLMembershipInfo->isChecked() &&
                                     w.optIncludeMembershipForSelectedLists->isChecked());
    });
}
