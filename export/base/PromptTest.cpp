// The prompt service without a display: the clipboard keeps what it held.

#include "export/base/Prompt.h"
#include "export/testing/CoreTestFixture.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

class PromptTest : public CoreTestFixture
{
};

TEST_F(PromptTest, ClipboardIsLeftAloneWithoutADisplay)
{
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    prompt::setScripted(false);
    QGuiApplication::clipboard()->setText("the user's own text");
    EXPECT_FALSE(prompt::SetClipboardText("a report")) << "nothing was copied, and the caller must not say so";
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "the user's own text");
    prompt::setScripted(true);
}

} // namespace
