// The API page of the main window without a service: the connect guard, the key question, the
// report button and the exchange switch.
#include "app/ui/vnt_main.h"
#include "services/ui/servicespanel.h"
#include "support/testutil.h"

#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

// The main window starts on the API page with no key stored and no object chosen, and each guard
// must stop at a message or question.
TEST(ServicesPage, GuardsBeforeAnyService)
{
    QTemporaryDir dir;
    // The data files are copied into a temporary directory, which is made the current directory
    // for the test's lifetime so the window reads them from there.
    test::copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt", "html/index.html", "cmdWialon.vnt"});
    test::ScopedCurrentDir cwd(dir.path());
    StartOptions o;
    o.intro = false;
    o.mode = "api";
    TForm_VNT_Main w(o);
    QStringList messages, questions;
    bool yes = false;
    // Messages and questions go to these lambdas instead of boxes. `yes` sets the reply to the
    // next question.
    w.setMessageSink([&](const QString &t) { messages << t; });
    w.setQuestionSink([&](const QString &t) {
        questions << t;
        return yes;
    });
    w.show();
    w.applyStartOptions();
    ServicesPanel *panel = w.servicesPanel();
    ASSERT_NE(panel, nullptr);
    for (const char *name : {"Rectangle_API_WIALON", "Glyph_API_WIALON", "Rectangle_API_GLONASS", "Glyph_API_GS",
                             "Rectangle_API_FM", "Glyph_API_FM", "Rectangle_API_Gelios", "Glyph_API_Gelios",
                             "Rectangle_API_AG", "Glyph_API_AG", "Rectangle_API_Seting", "Rectangle_API_RPT"})
        EXPECT_NE(w.findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(w.findChild<QWidget *>("Rectangle_API_WIALON")->toolTip(), "Устройство не подключено");

    // No key file: the question, and Yes opens the access keys dialog.
    panel->Rectangle_API_WIALONClick();
    // With the reply No, no Wialon dialog is created.
    EXPECT_EQ(questions.value(0), "Не выбран файл ключа \"W***.key\"!\nПродолжить?");
    EXPECT_EQ(panel->wialonDialog(), nullptr);
    yes = true;
    panel->Rectangle_API_OtherClick(ServiceKind::Gelios);
    EXPECT_EQ(questions.value(1), "Не выбран файл ключа \"GL***.key\"!\nПродолжить?");
    // The access keys dialog appears after the question returns, so the test polls for it by
    // object name instead of checking at once.
    ASSERT_TRUE(test::waitFor([&] { return w.findChild<QDialog *>("Form_VNT_Key") != nullptr; }));
    w.findChild<QDialog *>("Form_VNT_Key")->close();

    // Without a chosen crane, the report button only shows a message.
    panel->Image_API_RPTClick();
    EXPECT_EQ(messages.value(0), "Выберете кран для загрузки отчета!");

    // Without a chosen object, the exchange switch stays off. It adds the second message and sets
    // the status text.
    w.Rectangle_ON_OFFClick();
    EXPECT_FALSE(w.exchangeOn());
    EXPECT_EQ(messages.value(1), "Выберете объект для опроса!");
    EXPECT_EQ(w.findChild<QLabel *>("Label_Status")->text(), "Выберете объект!");
}
