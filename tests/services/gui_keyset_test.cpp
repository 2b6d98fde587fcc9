// The access keys dialog: choosing, confirming and leaving, and the administrator code panel.
#include "base/settings.h"
#include "services/keyfile.h"
#include "services/ui/vnt_keyset.h"
#include "support/testutil.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QtTest/QTest>
#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <map>

using namespace vnt;

namespace {

// The fixture replaces each ServiceHost callback with a lambda that reads or writes the fixture's
// members. Tests can then drive the dialog without real files or message boxes and check what it
// asked and stored.
class KeyDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only Wialon and AvtoGraf start with a stored file; the other services hold kNoKey.
        paths = {{ServiceKind::Wialon, "/keys/W1.key"}, {ServiceKind::Glonass, kNoKey}, {ServiceKind::FortMonitor, kNoKey},
                 {ServiceKind::Gelios, kNoKey}, {ServiceKind::AvtoGraf, "/keys/AG1.key"}};
        host.keyPath = [this](ServiceKind k) { return paths[k]; };
        host.setKeyPath = [this](ServiceKind k, const QString &p) { paths[k] = p; };
        host.workingDir = [] { return QStringLiteral("/work"); };
        // Every yes/no question is recorded, and the reply is whatever `answer` holds at that
        // moment.
        host.askYesNo = [this](const QString &t) {
            questions << t;
            return answer;
        };
        // Each file choice records the filter it was given and returns `picked`. An empty `picked`
        // is how the tests stand for a cancelled choice.
        host.pickFile = [this](const QString &filter, const QString &) {
            filters << filter;
            return picked;
        };
        host.showAdminPage = [this] { ++adminShown; };
    }
    TForm_VNT_Key *open()
    {
        // The dialog is created with new and never deleted by the tests. They watch it through a
        // QPointer until it goes null, which relies on the dialog deleting itself once it is
        // closed.
        auto *d = new TForm_VNT_Key(host);
        d->show();
        return d;
    }
    static QLabel *label(QWidget *d, const char *name) { return d->findChild<QLabel *>(QString::fromLatin1(name)); }

    ServiceHost host;
    std::map<ServiceKind, QString> paths;
    QStringList questions, filters;
    QString picked;
    bool answer = false;
    int adminShown = 0;
};

} // namespace

// Confirming without a change must write nothing back through setKeyPath, so the path map stays
// equal to its copy.
TEST_F(KeyDialogTest, ShowsStoredFilesAndConfirmWithoutChangesKeepsThem)
{
    QPointer<TForm_VNT_Key> d = open();
    EXPECT_EQ(d->windowTitle(), "Выбор файлов ключей систем мониторинга");
    EXPECT_EQ(label(d, "Label_Wialon")->text(), "W1.key");
    EXPECT_EQ(label(d, "Label_Wialon")->toolTip(), "/keys/W1.key");
    EXPECT_EQ(label(d, "Label_Glonass")->text(), "<- Выбрать файл");
    EXPECT_FALSE(d->findChild<QWidget *>("Panel_Kod")->isVisible());
    const auto before = paths;
    d->Image_OKClick();
    EXPECT_EQ(paths, before);
    ASSERT_TRUE(test::waitFor([&] { return d.isNull(); }));
}

// Closing with no change asks nothing. After a file is picked, the single save question decides
// whether the new path is stored: No keeps AG1.key, Yes stores AG2.key.
TEST_F(KeyDialogTest, LeavingAsksOnlyAfterAChange)
{
    QPointer<TForm_VNT_Key> d = open();
    d->Image_CloseClick();
    EXPECT_TRUE(questions.isEmpty());
    ASSERT_TRUE(test::waitFor([&] { return d.isNull(); }));

    struct Row
    {
        bool yes;
        const char *stored;
    } rows[] = {{false, "/keys/AG1.key"}, {true, "/keys/AG2.key"}};
    for (const Row &r : rows) {
        questions.clear();
        answer = r.yes;
        picked = "/keys/AG2.key";
        d = open();
        d->Image_KeyClick(ServiceKind::AvtoGraf);
        // The filter passed to pickFile uses the "text|pattern|text|pattern" form for AG*.key and
        // all files.
        EXPECT_EQ(filters.last(), "Файл с ключем (AG*.key)|AG*.key|Все файлы (*.*)|*.*");
        EXPECT_EQ(label(d, "Label_AG")->text(), "AG2.key");
        EXPECT_TRUE(d->findChild<QPlainTextEdit *>("Memo_Log")->toPlainText().contains("Для АвтоГРАФ выбран файл AG2.key"));
        d->Image_CloseClick();
        EXPECT_EQ(questions, QStringList{"Данные изменены! Сохранить изменения?"});
        // Only the changed service's path may differ afterwards; the Wialon path stays as it was.
        EXPECT_EQ(paths[ServiceKind::AvtoGraf], QString::fromLatin1(r.stored));
        EXPECT_EQ(paths[ServiceKind::Wialon], "/keys/W1.key");
        ASSERT_TRUE(test::waitFor([&] { return d.isNull(); }));
        // The stored AvtoGraf path is reset so that the next row starts from the same state.
        paths[ServiceKind::AvtoGraf] = "/keys/AG1.key";
    }

    // A cancelled file choice changes nothing.
    picked.clear();
    questions.clear();
    d = open();
    // `picked` is empty here, so the label keeps its old file name and closing asks nothing.
    d->Image_KeyClick(ServiceKind::Wialon);
    EXPECT_EQ(label(d, "Label_Wialon")->text(), "W1.key");
    d->Image_CloseClick();
    EXPECT_TRUE(questions.isEmpty());
}

namespace {

// A Shift key event as the X11 platform delivers it (left: keycode 50, XK_Shift_L; right: 62,
// XK_Shift_R).
void shiftKey(QWidget *to, bool left, bool press)
{
    // Both Shift keys share Qt::Key_Shift, so only the native scan code and keysym passed here
    // tell left from right. The modifier is set on press and cleared on release, as a real key
    // event would have it.
    QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Shift, press ? Qt::ShiftModifier : Qt::NoModifier,
                left ? 50 : 62, left ? 0xffe1 : 0xffe2, 0);
    QApplication::sendEvent(to, &e);
}

} // namespace

// The code panel opens only on a double-click while the left Shift is held down. While it is
// shown, OK and Close are disabled. Entering today's code calls showAdminPage and closes the
// dialog.
TEST_F(KeyDialogTest, AdministratorPanelNeedsTheLeftShiftAndTheDaysCode)
{
    QPointer<TForm_VNT_Key> d = open();
    QWidget *admin = d->findChild<QWidget *>("Image_ADMIN");
    QWidget *panel = d->findChild<QWidget *>("Panel_Kod");
    QTest::mouseDClick(admin, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    // The right Shift is not the key.
    shiftKey(d, false, true);
    QTest::mouseDClick(admin, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_FALSE(panel->isVisible());
    shiftKey(d, false, false);
    // Left Shift pressed and released again: no longer held.
    shiftKey(d, true, true);
    shiftKey(d, true, false);
    QTest::mouseDClick(admin, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_FALSE(panel->isVisible());
    shiftKey(d, true, true);
    QTest::mouseDClick(admin, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(d->findChild<QWidget *>("Image_OK")->isEnabled());
    EXPECT_FALSE(d->findChild<QWidget *>("Image_Close")->isEnabled());

    auto *kod = d->findChild<QSpinBox *>("NumberBox_Kod");
    const int code = adminCode(QDate::currentDate());
    // code - 1, or 1 when the code is 0, always differs from the day's code within 0..9999, so
    // this value is always wrong.
    kod->setValue(code == 0 ? 1 : code - 1); // a wrong code: nothing happens
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(adminShown, 0);
    kod->setValue(code);
    ASSERT_TRUE(test::waitFor([&] { return d.isNull(); }));
    EXPECT_EQ(adminShown, 1);
}
