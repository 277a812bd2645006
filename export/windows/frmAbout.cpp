/*
 * Shows the about box and switches the interface language of the loaded windows. forms::frmAbout()
 * creates the single box on first use and runs Form_Load, which sets the captions and fills the
 * language menu. A click on the language label opens that menu; the chosen entry's "Tag" becomes
 * lCurrentLCID, after which each loaded window gets its fonts and captions again. OK merely hides
 * the box, while closing it unloads and deletes it, so the next request builds a new one.
 */
#include "export/windows/frmAbout.h"

#include "export/base/App.h"
#include "export/base/ErrorHandling.h"
#include "export/base/LoadedForms.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/services/StringTable.h"
#include "export/services/modLanguage.h"
#include "export/windows/AutoInit.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdint>

namespace {

// Hands the widget back so that it can be created, named and stored in one expression.
template <class W> W* named(const char* name, W* w)
{
    w->setObjectName(name);
    return w;
}

// A logo drawn in place of a picture file: a coloured tile with a word on it.
QPixmap logo(const QColor& colour, const QString& word, int width, int height)
{
    QPixmap pixmap(width, height);
    // A new pixmap's content is undefined; the fill keeps the corners outside the rounded tile
    // transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, width, height), 8, 8);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    // As large as fits the tile, with a margin.
    for (int size = height / 3; size > 6; --size) {
        // A 96 by 96 tile starts at 32 pixels and shrinks until the word fits in 84. If nothing
        // fits, the last size tried, 7, stays in use.
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(word) <= width - 12)
            break;
    }
    painter.setFont(font);
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, word);
    return pixmap;
}

QString text(int32_t id)
{
    return QString::fromStdString(myLoadResString(id));
}

// The range is checked on the 64-bit value, since narrowing first would turn an oversized number
// into a different valid one.
int32_t toLong(double d)
{
    const int64_t n = vb::RoundHalfEven(d);
    if (n < INT32_MIN || n > INT32_MAX)
        throw VbError(6, "Overflow");
    return static_cast<int32_t>(n);
}

// The QPointer turns null by itself when the box is deleted, so no caller is left with a dangling
// pointer.
QPointer<frmAbout>& loadedBox()
{
    static QPointer<frmAbout> box;
    return box;
}

} // namespace

// With the leading sign space of Visual Basic's Str, 4, 0 and 5 give " 4.0 Build 5". The minor
// number goes through std::to_string so that no space follows the dot.
std::string AboutVersionText(int major, int minor, int revision)
{
    return vb::Str(major) + "." + std::to_string(minor) + " Build" + vb::Str(revision);
}

frmAbout::frmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmAbout");
    setWindowTitle("VELKAR  Export");

    picLogo = named("picLogo", new QLabel);
    picLogo->setPixmap(logo(QColor(0x1f, 0x5f, 0x9f), "Zorva", 96, 96));
    picProductLogo = named("picProductLogo", new QLabel);
    picProductLogo->setPixmap(logo(QColor(0x2f, 0x8f, 0x4f), "Olvane", 96, 48));

    lblVersionTitle = named("lblVersionTitle", new QLabel("Version:"));
    lblVersion = named("lblVersion", new QLabel);
    lblCopyright = named("lblCopyright", new QLabel);
    lblLegal1 = named("lblLegal1", new QLabel);
    lblLegal2 = named("lblLegal2", new QLabel);
    lblAddress1 = named("lblAddress1", new QLabel);
    lblAddress2 = named("lblAddress2", new QLabel);
    for (QLabel* line : {lblCopyright, lblLegal1, lblLegal2})
        line->setWordWrap(true);

    lblChangeLanguage = named("lblChangeLanguage", new QLabel("Change Language"));
    lblChangeLanguage->setStyleSheet("color: #0645ad; text-decoration: underline;");
    lblChangeLanguage->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter watches its mouse events instead.
    lblChangeLanguage->installEventFilter(this);

    cmdOK = named("cmdOK", new QPushButton("OK"));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });

    mnuSelectLanguage = named("mnuSelectLanguage", new QMenu("Select Language", this));
    // One entry exists from construction on; Form_Load relies on it when it fills index 0.
    addLanguageEntry();

    auto* version = new QHBoxLayout;
    version->addWidget(lblVersionTitle);
    version->addWidget(lblVersion, 1);

    auto* lines = new QVBoxLayout;
    lines->addLayout(version);
    lines->addSpacing(8);
    for (QLabel* line : {lblAddress1, lblAddress2})
        lines->addWidget(line);
    lines->addSpacing(8);
    for (QLabel* line : {lblCopyright, lblLegal1, lblLegal2})
        lines->addWidget(line);
    lines->addStretch(1);

    // The widgets above were made without a parent; installing this layout on the dialog and
    // adding them to it makes the dialog their owner.
    auto* layout = new QGridLayout(this);
    layout->addWidget(picLogo, 0, 0, Qt::AlignTop);
    layout->addLayout(lines, 0, 1, 1, 2);
    layout->addWidget(picProductLogo, 1, 0);
    layout->addWidget(lblChangeLanguage, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(cmdOK, 1, 2, Qt::AlignRight | Qt::AlignVCenter);
    layout->setColumnStretch(1, 1);
    setMinimumWidth(460);
}

QAction* frmAbout::addLanguageEntry()
{
    // Taken before the entry is appended, so it equals the entry's position in mnuLanguageList,
    // which the click handler uses to find it again.
    const int index = static_cast<int>(mnuLanguageList.size());
    QAction* entry = mnuSelectLanguage->addAction(QString());
    entry->setObjectName("mnuLanguageList");
    entry->setProperty("Index", index);
    connect(entry, &QAction::triggered, this, [this, index] { mnuLanguageList_Click(index); });
    mnuLanguageList.push_back(entry);
    return entry;
}

// CallAutoInit reaches this operation through the dialog's object name, so the two names must stay
// in step. Each caption has its own guard: one that fails keeps its old text and the others are
// still set.
void frmAbout::frmAbout_Auto_Init()
{
    StatementGuard guard([](const VbError&) {});
    guard([&] { setWindowTitle(text(1006)); });
    guard([&] { cmdOK->setText(text(2023)); });
    guard([&] { lblAddress1->setText(text(2024)); });
    guard([&] { lblAddress2->setText(text(2029)); });
    guard([&] { lblChangeLanguage->setText(text(2018)); });
    guard([&] { lblLegal2->setText(text(2030)); });
    guard([&] { lblLegal1->setText(text(2020)); });
    guard([&] { lblCopyright->setText(text(2019)); });
    guard([&] { lblVersionTitle->setText(text(2031)); });
    guard([&] { mnuSelectLanguage->setTitle(text(2026)); });
}

// Meant to run once per box, because a second run would append the entries after the first again.
void frmAbout::Form_Load()
{
    StatementGuard guard(
        [](const VbError& e) { ShowErrorMessage("Error in FormLoad routine:" + e.description, false); });
    guard([&] { frmAbout_Auto_Init(); });
    guard([&] {
        lblVersion->setText(QString::fromStdString(AboutVersionText(App::Major(), App::Minor(), App::Revision())));
    });
    guard([] { InitalizeLanguages(); });
    guard([&] {
        if (strAvailableLanguages.empty())
            throw VbError(9, "Subscript out of range");
        // A single empty code means there is no language list to translate, so the existing entry
        // gets a fixed caption and tag.
        if (strAvailableLanguages.size() == 1 && strAvailableLanguages[0].empty()) {
            mnuLanguageList[0]->setText(text(2032));
            mnuLanguageList[0]->setProperty("Tag", QStringLiteral("1033"));
            return;
        }
        for (size_t i = 0; i < strAvailableLanguages.size(); ++i) {
            // Three codes reuse entry 0 and add entries 1 and 2.
            QAction* entry = i == 0 ? mnuLanguageList[0] : addLanguageEntry();
            const std::string& code = strAvailableLanguages[i];
            entry->setText(QString::fromStdString(LanguageCodeToDisplayName(code)));
            entry->setProperty("Tag", QString::number(LanguageCodeToID(code)));
        }
    });
}

void frmAbout::cmdOK_Click()
{
    // The box stays loaded with its menu intact, and forms::frmAbout() returns this same object
    // next time.
    hide();
}

void frmAbout::lblChangeLanguage_Click()
{
    // Returns at once; the choice arrives later through the entry's triggered signal.
    mnuSelectLanguage->popup(QCursor::pos());
}

// The order matters: the language number is set first, then the language data is refreshed, and
// only then do the windows reload their captions. Errors are passed over step by step, so one
// failing window does not keep the rest from being relabelled.
void frmAbout::mnuLanguageList_Click(int Index)
{
    StatementGuard guard([](const VbError&) {});
    guard([&] { setCursor(Qt::WaitCursor); });
    guard([&] {
        const QString tag = mnuLanguageList.at(static_cast<size_t>(Index))->property("Tag").toString();
        lCurrentLCID = toLong(vb::Val(tag.toStdString()));
    });
    guard([] { InitalizeLanguages(); });
    for (QWidget* form : LoadedForms()) {
        guard([&] { SetFormFontsForLanguage(*form); });
        // A false result is ignored: a window without the operation still gets its fonts and
        // repaint.
        guard([&] { CallAutoInit(*form); });
        guard([&] {
            for (QWidget* control : form->findChildren<QWidget*>())
                control->update();
        });
    }
    guard([&] { unsetCursor(); });
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on release of the left button, and returning true ends the event there. Everything else
    // goes to QDialog.
    if (watched == lblChangeLanguage && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lblChangeLanguage_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmAbout::closeEvent(QCloseEvent* event)
{
    // The base class goes first because it settles whether the close is accepted; a refused close
    // leaves the box loaded.
    QDialog::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Unloaded at once (no longer a loaded window); Qt deletes it once its events are done.
    MarkFormUnloaded(*this);
    // The QPointer would clear itself only at the actual deletion, and until then
    // forms::frmAbout() would hand out a box about to vanish. The comparison leaves the pointer
    // alone if it names another box.
    if (loadedBox() == this)
        loadedBox() = nullptr;
    // Deletion is deferred because this object is still handling its own event.
    deleteLater();
}

namespace forms {

::frmAbout& frmAbout()
{
    QPointer<::frmAbout>& box = loadedBox();
    if (!box) {
        // Stored before Form_Load runs, so a request made during loading finds this box instead of
        // creating a second one.
        box = new ::frmAbout;
        box->Form_Load();
    }
    return *box;
}

// Unlike forms::frmAbout(), asking here never creates the box. A box hidden by OK still counts as
// loaded.
bool frmAboutLoaded()
{
    return !loadedBox().isNull();
}

} // namespace forms
